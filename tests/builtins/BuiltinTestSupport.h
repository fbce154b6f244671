#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Shared by the built-in suites: instances are made through the catalogue's
// factory, as the engine makes them.
namespace BuiltinTestSupport
{
// The built-in with this catalogue name; fails the test (and returns null)
// when it cannot be made.
std::unique_ptr<juce::AudioPluginInstance> create (const juce::String& name);

// Tells the instance the rate and largest block, as a host does, then
// prepares it.
void prepare (juce::AudioPluginInstance& plugin, double sampleRate, int maximumBlockSize);

// Channels of the block a host hands the instance: the larger of its input
// and output channel counts.
int blockChannels (const juce::AudioPluginInstance& plugin);

// Runs buffer through the instance in blocks of blockSize samples, each with
// the MIDI events that fall into it (positions relative to the block).
// Returns the MIDI the instance left in the blocks, at absolute positions.
juce::MidiBuffer renderInBlocks (juce::AudioPluginInstance& plugin,
                                 juce::AudioBuffer<float>& buffer,
                                 const juce::MidiBuffer& midi,
                                 int blockSize);

// A looped 441 Hz tone at 44.1 kHz, beside two SFZ sets that play it on
// every key, "tone.sfz" with a release of 0.05 s and "tone-slow-release.sfz"
// with one of 0.5 s; written once per test process.
const juce::File& toneFile();

// Sets the parameter with this ID to a plain value, as a host does.
void setParameter (juce::AudioPluginInstance& plugin, const juce::String& id, float value);

// A VodeZaz setting changed as its editor would: the mode, the pool, the
// voices per channel, the first channel or the pedal button.
void changeSpreaderAtRandom (juce::AudioPluginInstance& vodeZaz, juce::Random& random);

// A Doraruro Player's settings changed as its editor would: half the time
// another strum (up to 150 ms), else another map (three-note chords on every
// other key, from a random first one, the root moved up to 4 semitones).
void changeChordMapOrStrum (juce::AudioPluginInstance& doraruroPlayer, juce::Random& random);

// The letters and digits of text: a test name from a built-in's name.
std::string alphanumeric (const char* text);

// Names a parameterised case by its name field.
template <typename Case>
std::string caseName (const testing::TestParamInfo<Case>& info)
{
    return alphanumeric (info.param.name);
}
} // namespace BuiltinTestSupport
