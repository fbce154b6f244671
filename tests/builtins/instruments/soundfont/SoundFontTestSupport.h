#pragma once

#include "builtins/instruments/soundfont/SF2Sound.h"
#include "builtins/instruments/soundfont/SfontSynth.h"

#include <vector>

// SF2 files written by the tests, and a synthesiser to render sounds with.
namespace SoundFontTestSupport
{
struct Generator
{
    juce::uint16 operation;
    juce::uint16 amount;
};

Generator gen (int operation, int amount);
Generator range (int operation, int lo, int hi);

struct Zone
{
    std::vector<Generator> generators;
    int modulators = 0;
};

struct Preset
{
    juce::String name;
    int number = 0, bank = 0;
    std::vector<Zone> zones;
};

struct Instrument
{
    juce::String name;
    std::vector<Zone> zones;
};

struct SampleHeader
{
    juce::String name;
    juce::uint32 start = 0, end = 0, loopStart = 0, loopEnd = 0, sampleRate = 44100;
    juce::uint8 rootKey = 60;
    juce::int8 correction = 0;
};

// The parts of a minimal SoundFont 2 file: RIFF "sfbk" with an INFO list,
// "sdta" with "smpl" and the nine "pdta" chunks; every list gets its closing
// record.
struct Sf2Layout
{
    std::vector<juce::int16> samples;
    std::vector<Preset> presets;
    std::vector<Instrument> instruments;
    std::vector<SampleHeader> headers;
    bool withSmpl = true;
};

juce::MemoryBlock makeSf2 (const Sf2Layout& layout);
juce::File writeSf2 (const juce::File& file, const Sf2Layout& layout);

// One looped sine of frequency Hz recorded at sampleRate (a whole number of
// periods between loop points), root key and correction as given; one
// instrument zone (loop continuous) with the extra generators before its
// sample, one preset "Sine" (0/0) naming it.
Sf2Layout sineSf2 (double frequency, juce::uint32 sampleRate, int rootKey, int correction = 0, std::vector<Generator> instrumentGenerators = {});

// Renders numSamples of synth at its rate with midi (absolute positions)
// into a stereo buffer.
juce::AudioBuffer<float> render (sfont::Synth& synth, const juce::MidiBuffer& midi, int numSamples, int blockSize = 256);

// A loaded sound: regions read, samples loaded.
template <typename SoundType>
juce::ReferenceCountedObjectPtr<SoundType> loadSound (const juce::File& file)
{
    juce::ReferenceCountedObjectPtr<SoundType> sound (new SoundType (file));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    sound->loadRegions();
    sound->loadSamples (formats);
    return sound;
}
} // namespace SoundFontTestSupport
