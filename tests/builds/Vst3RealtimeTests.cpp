// Plexa.vst3 with its editor open while a host automates its knobs through
// the parameter changes of each block, as JUCE's VST 3 hosting delivers
// them: the plug-in's wrapper applies them on the host's audio thread, where
// the host also switches processing off and on now and then. The
// watch replaces the allocator and the lock functions for the whole
// process (the plug-in's module included), so this suite has a binary of
// its own.
#include "RawVst3Host.h"
#include "RealtimeWatch.h"
#include "Vst3TestSupport.h"
#include "XErrors.h"

#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <atomic>
#include <iostream>
#include <thread>

using namespace PlexaVst3;

namespace
{
// Automates the first four knobs for 2,400 blocks on an audio thread of the
// host's while the host's message thread runs (with the editor open: it
// repaints and its controls follow the knobs), and returns what the watch
// counted over the last 2,000.
RealtimeWatch::Counts automateKnobs (juce::AudioPluginInstance& instance)
{
    const auto knobs = instance.getParameters();

    if (knobs.size() < 4)
    {
        ADD_FAILURE() << "too few knobs";
        return {};
    }

    // Now and then the host also switches processing off and on, on its
    // audio thread, as hosts pause a running plug-in.
    auto* component = static_cast<Steinberg::Vst::IComponent*> (instance.getPlatformSpecificData());
    void* queried = nullptr;

    if (component == nullptr || component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, &queried) != Steinberg::kResultOk)
    {
        ADD_FAILURE() << "no audio processor";
        return {};
    }

    auto* vstProcessor = static_cast<Steinberg::Vst::IAudioProcessor*> (queried);
    RealtimeWatch::learnMessageQueue();

    std::atomic<bool> finished{false};
    std::thread audio ([&]
                       {
                           RealtimeWatch::watchThisThread();
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;

                           for (int b = 0; b < 2400; ++b)
                           {
                               if (b == 400)
                                   RealtimeWatch::startCounting();

                               // The host's automation for this block, which its
                               // hosting hands to the plug-in's process call. The
                               // host's framework code locks its own queues: of
                               // the locks only those the module takes count, and
                               // every allocation and post (a post through the
                               // plug-in's own copy of the framework shows as the
                               // allocation of its message).
                               const RealtimeWatch::ScopedLocksNotCounted frameworkLocks;

                               for (int k = 0; k < 4; ++k)
                                   knobs[k]->setValueNotifyingHost ((float) ((b + 17 * k) % 100) / 99.0f);

                               if (b % 100 == 50)
                               {
                                   vstProcessor->setProcessing (false);
                                   vstProcessor->setProcessing (true);
                               }

                               buffer.clear();
                               instance.processBlock (buffer, midi);
                           }

                           RealtimeWatch::stopCounting();
                           finished.store (true); });

    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return finished.load(); },
                                      120000));
    audio.join();
    vstProcessor->release();
    return RealtimeWatch::getCounts();
}
} // namespace

// Host automation with and without the editor: the audio thread allocates
// nothing, posts nothing, and the plug-in's own code there takes no lock,
// such as the framework's guard of the message thread's id, which the
// framework's own thread check takes and the message thread takes all the
// time. (The framework's wrapper locks its parameters' listener lists around
// the changes a host delivers; those locks are not the plug-in's.)
TEST (Vst3Realtime, KnobsAutomatedWithOrWithoutTheEditorAllocatePostAndLockNothingOfTheirOwnOnTheAudioThread)
{
    for (const auto withEditor : {true, false})
    {
        SCOPED_TRACE (withEditor ? "editor open" : "no editor");
        auto instance = create();
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (RealtimeWatch::watchModule ("/Plexa.so"));
        prepare (*instance);

        std::unique_ptr<OpenEditor> open;

        if (withEditor)
        {
            open = std::make_unique<OpenEditor> (*instance);
            ASSERT_NE (open->editor, nullptr);
            ASSERT_TRUE (waitForPluginWindow (*open->editor));
        }

        const auto counts = automateKnobs (*instance);
        EXPECT_EQ (counts.allocations, 0) << RealtimeWatch::describeFirstEvents();
        EXPECT_EQ (counts.posts, 0) << RealtimeWatch::describeFirstEvents();
        EXPECT_EQ (counts.moduleLocks, 0) << counts.locksSharedWithOtherThreads << " of them on mutexes other threads take\n"
                                          << RealtimeWatch::describeFirstEvents();

        open.reset();

        instance->releaseResources();
        instance.reset();
        pumpMessages();
    }
}

// The knobs automated as a host automates them, through a raw host: four
// knobs linked to the layer's level and pan, the master's level and another
// knob, two points of each in every block. The audio thread drives the links
// itself: it allocates nothing, posts nothing, and the plug-in's own code
// there takes no lock; what the framework's wrapper still takes inside the
// module (its callback lock, once per piece) is printed.
TEST (Vst3Realtime, KnobLinksDrivenAtTheirPointsAllocatePostAndLockNothingOfTheirOwn)
{
    auto patch = readDefaultPatch();
    ASSERT_NE (patch, nullptr);
    EXPECT_TRUE (addKnobLink (*patch, 0, "inst/1/mixLevel"));
    EXPECT_TRUE (addKnobLink (*patch, 1, "inst/1/panPos", true));
    EXPECT_TRUE (addKnobLink (*patch, 2, "master/volume", false, true));
    EXPECT_TRUE (addKnobLink (*patch, 3, "macro/5"));
    EXPECT_TRUE (addKnobLink (*patch, 4, "inst/1/directSend"));
    const auto state = componentStateOf (*patch);

    RawVst3::Module module;
    RawVst3::RunLoop runLoop;
    RawVst3::Instance instance (*module.factory, runLoop);
    ASSERT_TRUE (instance.isValid());
    ASSERT_TRUE (instance.setComponentState (state.getData(), state.getSize()));
    ASSERT_TRUE (RealtimeWatch::watchModule ("/Plexa.so"));

    RawVst3::ParameterChanges changes;
    RawVst3::EventList events;
    events.addNoteOn (0, 60, 0.8f);

    for (int k = 0; k < 4; ++k)
    {
        const auto id = instance.findParameterId (("Macro" + std::to_string (k + 1)).c_str());
        ASSERT_GE (id, 0);
        changes.addPoint ((Steinberg::Vst::ParamID) id, 0, 0.0);
        changes.addPoint ((Steinberg::Vst::ParamID) id, 0, 0.0);
    }

    RealtimeWatch::learnMessageQueue();
    std::atomic<bool> finished{false};
    constexpr int warmUp = 200, counted = 2000;
    std::thread audio ([&]
                       {
                           RealtimeWatch::watchThisThread();

                           for (int b = 0; b < warmUp + counted; ++b)
                           {
                               if (b == warmUp)
                                   RealtimeWatch::startCounting();

                               for (int k = 0; k < 4; ++k)
                               {
                                   changes.setPoint (k, 0, 64 + k, (double) ((b + 17 * k) % 100) / 99.0);
                                   changes.setPoint (k, 1, 300 + k, (double) ((b + 31 * k) % 100) / 99.0);
                               }

                               instance.render (blockSize, &changes, b == 0 ? &events : nullptr);
                           }

                           RealtimeWatch::stopCounting();
                           finished.store (true); });

    while (! finished.load())
        runLoop.pump (5);

    audio.join();
    const auto counts = RealtimeWatch::getCounts();
    EXPECT_EQ (counts.allocations, 0) << RealtimeWatch::describeFirstEvents();
    EXPECT_EQ (counts.posts, 0) << RealtimeWatch::describeFirstEvents();
    EXPECT_EQ (counts.moduleLocks, 0) << RealtimeWatch::describeFirstEvents();
    std::cout << "The framework's wrapper took " << counts.moduleFrameworkLocks << " locks in " << counted << " blocks ("
              << (double) counts.moduleFrameworkLocks / counted << " a block: its callback lock, once for each of the block's 3 pieces); all locks on the audio thread: " << counts.locks << std::endl;
}
