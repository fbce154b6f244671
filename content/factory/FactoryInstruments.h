#pragma once

#include "SampleSynthesis.h"

#include <juce_core/juce_core.h>

// The factory library's instruments. The sampler's: each a sample set (a
// sample map and its WavPack samples) in a bank folder below the library's
// "Samples" folder, with several velocity layers that meet without
// overlapping, a sample every few keys and loops where the sound sustains.
// The SoundFont Player's: a drawbar organ as a SoundFont file.
namespace FactoryInstruments
{
// Where a patch finds an instrument: the bank folder and the set's name
// (the map's name without ".sfz").
struct SampleSet
{
    juce::String bank, name;
    // What a patch's layer adds to play the set at the library's level: the
    // sets whose notes add up most in two hands are kept lower in their
    // files, so that a default sampler layer takes a seven-note chord.
    float patchGainDb = 0.0f;
};

const SampleSet feltPiano{"Keys", "Felt Piano"};
const SampleSet tinePiano{"Keys", "Tine Piano", 1.8f};
const SampleSet roundBass{"Bass", "Round Bass", 3.4f};
const SampleSet warmPad{"Pads", "Warm Pad", 1.4f};
const SampleSet pluckedStrings{"Plucked", "Plucked Strings"};
const SampleSet studioKit{"Drums", "Studio Kit"};

// The keys of the drum kit, as the kit's map and its key-zone set place
// them (the general MIDI drum keys).
struct DrumKey
{
    int key;
    const char* name;
};
const std::vector<DrumKey>& drumKeys();

// The SoundFont Player's organ, a SoundFont file below the library folder.
constexpr const char* drawbarOrganFile = "SoundFonts/Drawbar Organ.sf2";

// Renders every instrument into libraryFolder: the sample sets below its
// "Samples", the SoundFont beside them. False, with the reason, when a file
// could not be written.
bool writeAll (const juce::File& libraryFolder, juce::String& error);

// Writes samples (-1..1), mono or stereo, as a 16-bit WavPack file.
bool writeWavPack (const juce::File& file, const std::vector<float>& samples, double sampleRate);
bool writeWavPack (const juce::File& file, const SampleSynthesis::StereoSamples& samples, double sampleRate);
} // namespace FactoryInstruments
