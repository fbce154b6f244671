#pragma once

#include <juce_core/juce_core.h>

// The factory library's sampler instruments: each a sample set (a sample
// map and its WavPack samples) in a bank folder below the library's
// "Samples" folder, with several velocity layers, a sample every few keys
// and loops where the sound sustains.
namespace FactoryInstruments
{
// Where a patch finds an instrument: the bank folder and the set's name
// (the map's name without ".sfz").
struct SampleSet
{
    juce::String bank, name;
};

const SampleSet feltPiano{"Keys", "Felt Piano"};
const SampleSet tinePiano{"Keys", "Tine Piano"};
const SampleSet roundBass{"Bass", "Round Bass"};
const SampleSet warmPad{"Pads", "Warm Pad"};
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

// Renders every instrument into samplesFolder (the library's "Samples").
// False, with the reason, when a file could not be written.
bool writeAll (const juce::File& samplesFolder, juce::String& error);

// Writes mono samples (-1..1) as a 16-bit WavPack file.
bool writeWavPack (const juce::File& file, const std::vector<float>& samples, double sampleRate);
} // namespace FactoryInstruments
