#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>
#include <vector>

// Renders kept as references in the repository: a test renders a fixed
// input through a processor at fixed settings and compares what comes out
// with what came out when the reference was written. A whole render is too
// large to keep, so each is kept as a digest: its levels, a hash of its
// bytes, and its projections on fixed pseudo-random sign sequences. The
// projections of a difference have the difference's mean square as their
// expected square, so the level of any change (not only one that moves the
// levels) is read back from two digests, to about a decibel.
namespace ReferenceRenders
{
// The fixed input: 2 seconds of stereo at 48 kHz, peaking at 0.5: half a
// second of noise, a sine sweep from 40 Hz to 16 kHz, clicks and then
// silence, where what rings on is heard.
const juce::AudioBuffer<float>& fixedInput();

constexpr double fixedRate = 48000.0;

struct Digest
{
    std::vector<double> rmsDecibels, peakDecibels; // per channel
    juce::String hash;
    std::vector<double> projections;
};

Digest digestOf (const juce::AudioBuffer<float>& render);

// The level of the difference between two renders, in decibels against
// the reference render's RMS level (full scale when that is silent);
// -infinity when their bytes are the same.
double differenceDecibels (const Digest& reference, const Digest& now);

// A file of digests by name, one a line. When PLEXA_WRITE_REFERENCE_RENDERS
// is set, check records what it is given and compares nothing, and write()
// replaces the file; a change meant to alter a sound is committed with the
// file so written.
class File
{
public:
    explicit File (const juce::File& file);

    static bool isWriting();

    // Fails (with the difference's level) when the render named name is
    // more than 100 dB below its reference level away from it, or has no
    // reference.
    void check (const juce::String& name, const juce::AudioBuffer<float>& render);

    // Writes the file when PLEXA_WRITE_REFERENCE_RENDERS is set: the
    // renders checked so far, and the references of the others.
    void write() const;

private:
    juce::File file;
    std::map<juce::String, juce::String> stored, written;
};

juce::String toText (const Digest& digest);
bool fromText (const juce::String& text, Digest& digest);
} // namespace ReferenceRenders
