// Plexa.vst3 loaded as a host loads it: through the framework's VST 3
// hosting, the code the product itself hosts plug-ins with.
#include "ProcessResources.h"
#include "Vst3TestSupport.h"
#include "XErrors.h"

#include "common/TestAudio.h"
#include "common/TestMessageLoop.h"
#include "common/TestPrograms.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

using namespace PlexaVst3;

TEST (Vst3Hosting, HostSeesAnInstrumentNamedPlexaWithOneStereoOutput)
{
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();

    auto type = describe();
    EXPECT_EQ (type.name, "Plexa");
    EXPECT_EQ (type.manufacturerName, "Corvantis");
    EXPECT_EQ (type.version, "1.10.2");
    EXPECT_EQ (type.category, "Instrument|Synth");
    EXPECT_EQ (type.pluginFormatName, "VST3");
    EXPECT_TRUE (type.isInstrument);
    EXPECT_EQ (type.numInputChannels, 0);
    EXPECT_EQ (type.numOutputChannels, 2);

    auto instance = create();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getBusCount (true), 0);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Main Output");
    EXPECT_EQ (instance->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_TRUE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());
}

TEST (Vst3Hosting, OnlyTheStereoMainOutputCanBeEnabled)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);

    struct Case
    {
        juce::AudioChannelSet output;
        bool accepted;
    };

    for (const auto& c : {Case{juce::AudioChannelSet::mono(), false},
                          Case{juce::AudioChannelSet::create5point1(), false},
                          Case{juce::AudioChannelSet::stereo(), true}})
    {
        SCOPED_TRACE (c.output.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.output);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted);
    }
}

TEST (Vst3Hosting, DefaultPatchPlaysNote69At440Hz)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);

    auto out = playNotes (*instance, {69}, 40);
    ASSERT_TRUE (TestAudio::allFinite (out));

    // Past the attack, both channels carry the centred sine.
    const int start = 8 * blockSize, length = out.getNumSamples() - start;

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        auto* samples = out.getReadPointer (ch, start);
        EXPECT_NEAR (TestAudio::measureFrequency (samples, length, sampleRate), 440.0, 0.5);
        EXPECT_GT (TestAudio::rms (samples, length), 0.01);
    }
}

// Each instance owns its engine; the process-wide services (settings, plug-in
// manager) come with the first instance and go with the last, and the
// module's threads (its message thread, each engine's layer pool) go with
// them.
TEST (Vst3Hosting, InstancesComeAndGoRepeatedlyLeavingNothingBehind)
{
    // The first load keeps the module in the host's cache for good; measure
    // from there.
    create().reset();
    pumpMessages();
    const auto baselineThreads = ProcessResources::countThreads();
    const auto baselineFiles = ProcessResources::countOpenFiles();

    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE (round);
        auto first = create();
        auto second = create();
        ASSERT_NE (first, nullptr);
        ASSERT_NE (second, nullptr);

        auto out = playNotes (*second, {69}, 12);
        EXPECT_NEAR (TestAudio::measureFrequency (out.getReadPointer (0, 4 * blockSize), 8 * blockSize, sampleRate), 440.0, 1.0);
        EXPECT_GT (ProcessResources::countThreads(), baselineThreads);

        first.reset();
        second.reset();

        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          { return ProcessResources::countThreads() <= baselineThreads; },
                                          5000))
            << ProcessResources::countThreads() << " threads, " << baselineThreads << " before:\n"
            << describeThreads (getpid());
        EXPECT_LE (ProcessResources::countOpenFiles(), baselineFiles);
    }
}

// The host embeds the main editor at no less than its minimum size.
TEST (Vst3Hosting, OpensTheMainEditor)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    pumpMessages();
    EXPECT_GE (editor->getWidth(), 900);
    EXPECT_GE (editor->getHeight(), 400);

    editor.reset();
    pumpMessages();
}

// A host opens and closes the editor while its audio thread plays, gives the
// instance new patches while the editor shows, resizes it, and deletes the
// instance right after the editor; nothing the editor hung on the engine is
// left behind.
TEST (Vst3Hosting, TheEditorComesAndGoesWhileAudioRuns)
{
    create().reset();
    pumpMessages();
    const auto baselineThreads = ProcessResources::countThreads();

    auto instance = create();
    ASSERT_NE (instance, nullptr);
    prepare (*instance);
    auto defaultPatch = readPatchState (*instance);
    ASSERT_NE (defaultPatch, nullptr);

    // Three instrument layers: the default one twice more.
    auto bigger = std::make_unique<juce::XmlElement> (*defaultPatch);
    auto* layer = bigger->getChildByName ("Layer");
    ASSERT_NE (layer, nullptr);
    addCopyAfter (*bigger, *layer);
    addCopyAfter (*bigger, *layer);

    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;
                           while (running)
                           {
                               midi.clear();
                               if (blocks % 20 == 0)
                                   midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
                               instance->processBlock (buffer, midi);
                               ++blocks;
                               std::this_thread::sleep_for (std::chrono::milliseconds (5));
                           } });

    // The host's loop (the editor's timers and repaints) runs while the
    // audio thread renders.
    auto renderWhileShown = [&]
    {
        const auto before = blocks.load();
        return runMessageLoopUntil ([&]
                                    { return blocks > before + 4; },
                                    20000);
    };

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        auto open = std::make_unique<OpenEditor> (*instance);
        auto* editor = open->editor.get();
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (waitForPluginWindow (*editor));

        // The main editor's own size, with the browser beside it (a host's
        // resize is not the preferred size a new editor opens at), which it
        // takes a moment after the host attached it at its minimum.
        EXPECT_TRUE (runMessageLoopUntil ([editor]
                                          { return editor->getWidth() == 1260 && editor->getHeight() == 690; },
                                          20000))
            << editor->getWidth() << " x " << editor->getHeight();

        writePatchState (*instance, round % 2 == 0 ? *bigger : *defaultPatch);
        EXPECT_TRUE (renderWhileShown());

        // The host resizes the editor within its limits, and the size
        // stays once what the resize set going has been delivered.
        editor->setSize (1000, 600);
        pumpMessages();
        EXPECT_TRUE (renderWhileShown());
        EXPECT_EQ (editor->getWidth(), 1000);
        EXPECT_EQ (editor->getHeight(), 600);

        // Closed as a host closes a plug-in's window (hidden and off the
        // desktop, the window system's answers handled, then deleted).
        open.reset();
    }

    const auto rendered = blocks.load();
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return blocks > rendered + 4; },
                                      5000));
    running = false;
    audio.join();

    auto patch = readPatchState (*instance);
    ASSERT_NE (patch, nullptr);
    EXPECT_EQ (patch->getNumChildElements(), bigger->getNumChildElements());

    // The instance goes right after its editor.
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor.reset();
        instance->releaseResources();
        instance.reset();
    }

    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return ProcessResources::countThreads() <= baselineThreads; },
                                      5000))
        << ProcessResources::countThreads() << " threads, " << baselineThreads << " before:\n"
        << describeThreads (getpid());
}
