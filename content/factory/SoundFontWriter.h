#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// Writes a SoundFont 2 file of one preset over one instrument: mono 16-bit
// samples, each with its key range, root key, loop and pitch correction, in
// the layout the SoundFont 2.01 format defines (RIFF "sfbk": an INFO list,
// "sdta" with "smpl", and the nine "pdta" records, each list closed by its
// terminal record).
namespace SoundFontWriter
{
struct Sample
{
    juce::String name;
    std::vector<float> data;        // -1..1
    int loopStart = 0, loopEnd = 0; // the first frame of the loop and the one after it
    int rootKey = 60;
    int pitchCorrection = 0; // cents
    int lowKey = 0, highKey = 127;
};

struct Instrument
{
    juce::String name;
    std::vector<Sample> samples;
    double sampleRate = 44100.0;
    // The volume envelope's attack and release, seconds.
    double attackSeconds = 0.005, releaseSeconds = 0.1;
};

bool write (const juce::File& file, const Instrument& instrument, juce::String& error);
} // namespace SoundFontWriter
