// Plexa.vst3 with its editor open while a host automates its knobs through
// the parameter changes of each block, as JUCE's VST 3 hosting delivers
// them: the plug-in's wrapper applies them on the host's audio thread, where
// the host also switches processing off and on now and then. The
// watch replaces the allocator and the lock functions for the whole
// process (the plug-in's module included), so this suite has a binary of
// its own.
#include "RealtimeWatch.h"
#include "Vst3TestSupport.h"
#include "XErrors.h"

#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <atomic>
#include <thread>

using namespace PlexaVst3;

TEST (Vst3Realtime, KnobsAutomatedWithTheEditorOpenAllocateAndPostNothingOnTheAudioThread)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);
    prepare (*instance);

    auto open = std::make_unique<OpenEditor> (*instance);
    ASSERT_NE (open->editor, nullptr);
    ASSERT_TRUE (waitForPluginWindow (*open->editor));

    const auto knobs = instance->getParameters();
    ASSERT_GE (knobs.size(), 4);

    // Now and then the host also switches processing off and on, on its
    // audio thread, as hosts pause a running plug-in.
    auto* component = static_cast<Steinberg::Vst::IComponent*> (instance->getPlatformSpecificData());
    ASSERT_NE (component, nullptr);
    void* queried = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, &queried), Steinberg::kResultOk);
    auto* vstProcessor = static_cast<Steinberg::Vst::IAudioProcessor*> (queried);
    RealtimeWatch::learnMessageQueue();

    std::atomic<bool> finished { false };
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
                               // hosting hands to the plug-in's process call. Both
                               // sides' framework code locks its own queues; what
                               // is counted is every allocation and post (a post
                               // through the plug-in's own copy of the framework
                               // shows as the allocation of its message).
                               const RealtimeWatch::ScopedLocksNotCounted frameworkLocks;

                               for (int k = 0; k < 4; ++k)
                                   knobs[k]->setValueNotifyingHost ((float) ((b + 17 * k) % 100) / 99.0f);

                               if (b % 100 == 50)
                               {
                                   vstProcessor->setProcessing (false);
                                   vstProcessor->setProcessing (true);
                               }

                               buffer.clear();
                               instance->processBlock (buffer, midi);
                           }

                           RealtimeWatch::stopCounting();
                           finished.store (true);
                       });

    // The host's message thread runs meanwhile: the editor repaints and its
    // controls follow the knobs.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return finished.load(); }, 120000));
    audio.join();

    const auto counts = RealtimeWatch::getCounts();
    EXPECT_EQ (counts.allocations, 0) << RealtimeWatch::describeFirstEvents();
    EXPECT_EQ (counts.posts, 0) << RealtimeWatch::describeFirstEvents();

    vstProcessor->release();
    open.reset();
    instance->releaseResources();
    instance.reset();
    pumpMessages();
}
