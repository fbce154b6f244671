// Real plug-ins through JUCE's hosting: the project's own test tone plug-ins
// (VST3 and VST2) and Debian's zam plug-ins. A plug-in of the project that
// cannot be found or loaded fails the test; Debian's are skipped (with the
// reason) on a machine without them.
#include "common/TestAudio.h"
#include "common/TestPlugins.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

const juce::File testPluginFolder (PLEXA_TEST_PLUGIN_DIR);

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format, const juce::File& file)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, file.getFullPathName());

    if (types.isEmpty())
    {
        ADD_FAILURE() << "no plug-in found in " << file.getFullPathName();
        return nullptr;
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        ADD_FAILURE() << "could not load " << file.getFullPathName() << ": " << error;

    return instance;
}

// Renders blocks with a note-on of note 69 at the start; returns the left
// channel after the first block.
std::vector<float> renderNote (juce::AudioPluginInstance& plugin, int numBlocks)
{
    plugin.setPlayConfigDetails (0, 2, sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (juce::jmax (2, plugin.getTotalNumOutputChannels()), blockSize);
    std::vector<float> left;

    for (int block = 0; block < numBlocks; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);

        buffer.clear();
        plugin.processBlock (buffer, midi);

        if (block > 0)
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }

    plugin.releaseResources();
    return left;
}

void expectTestToneAt440 (juce::AudioPluginInstance& plugin)
{
    EXPECT_EQ (plugin.getName(), "Plexa Test Tone");
    EXPECT_TRUE (plugin.getPluginDescription().isInstrument);

    auto left = renderNote (plugin, 40);
    EXPECT_NEAR (TestAudio::measureFrequency (left.data(), (int) left.size(), sampleRate), 440.0, 1.0);
    EXPECT_NEAR (TestAudio::peak (left.data(), (int) left.size()), 0.25f, 0.01f);
}
} // namespace

TEST (PluginHosting, TestToneVst3PlaysA440)
{
    juce::VST3PluginFormat format;
    auto plugin = loadPlugin (format, testPluginFolder.getChildFile ("vst3/PlexaTestTone.vst3"));
    ASSERT_NE (plugin, nullptr);
    expectTestToneAt440 (*plugin);
}

TEST (PluginHosting, TestToneVst2PlaysA440OnOneStereoBus)
{
    juce::VSTPluginFormat format;
    auto plugin = loadPlugin (format, testPluginFolder.getChildFile ("vst2/PlexaTestTone.so"));
    ASSERT_NE (plugin, nullptr);

    // With the pin flags at their real values the two outputs form one
    // stereo bus instead of two mono ones.
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getNumberOfChannels(), 2);
    expectTestToneAt440 (*plugin);
}

// Debian's zam plug-ins are built against the original VST2 layouts; loading
// one exercises the speaker-arrangement exchange that used to double free.
TEST (PluginHosting, DebianVst2EffectLoadsAndPassesAudio)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::zamEq2Vst2);
    juce::VSTPluginFormat format;
    auto plugin = loadPlugin (format, SystemPlugins::fileOf (SystemPlugins::zamEq2Vst2));
    ASSERT_NE (plugin, nullptr);

    auto out = TestAudio::passSineThrough (*plugin, 1000.0, 0.5f, sampleRate, blockSize, 20);

    // A flat equaliser passes the tone through at its pitch and level.
    EXPECT_NEAR (TestAudio::measureFrequency (out.data(), (int) out.size(), sampleRate), 1000.0, 1.0);
    EXPECT_NEAR (TestAudio::rms (out.data() + blockSize * 10, blockSize * 10), 0.5 / std::sqrt (2.0), 0.05);
}
