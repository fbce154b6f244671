#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Measurements for audio assertions.
namespace TestAudio
{
// Frequency of a periodic signal from its rising zero crossings, located to a
// fraction of a sample by linear interpolation. 0 when fewer than two
// crossings are found.
double measureFrequency (const float* samples, int numSamples, double sampleRate);

// How many cents above (below, when negative) frequency the strongest
// component of the signal lies, searched in steps of one cent within
// rangeCents either way (a windowed DFT at each step). For tones whose
// fundamental is their strongest partial, where zero crossings mislead.
double strongestComponentCents (const float* samples, int numSamples, double sampleRate, double frequency, double rangeCents = 100.0);

double rms (const float* samples, int numSamples);
float peak (const float* samples, int numSamples);
double toDecibels (double gain);

// Index of the first sample whose magnitude exceeds threshold, -1 if none.
int firstSampleAbove (const float* samples, int numSamples, float threshold);

bool allFinite (const juce::AudioBuffer<float>& buffer);

// The integrated loudness of a stereo (or mono) buffer in LUFS, as a
// musician's loudness meter gives it: K-weighted (the shelf and the
// high-pass of ITU-R BS.1770), in 400 ms blocks overlapping by 75 %, gated
// at -70 LUFS and 10 LU under the ungated mean. -inf for silence and for
// buffers shorter than one block.
double integratedLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate);

// The largest magnitude of any sample of any channel.
float peak (const juce::AudioBuffer<float>& buffer);
} // namespace TestAudio
