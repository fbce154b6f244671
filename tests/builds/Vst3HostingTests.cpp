// Plexa.vst3 loaded as a host loads it: through the framework's VST 3
// hosting, the code the product itself hosts plug-ins with.
#include "ProcessResources.h"
#include "Vst3TestSupport.h"

#include "common/TestAudio.h"
#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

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
            << ProcessResources::countThreads() << " threads, " << baselineThreads << " before";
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
