#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Measurements for audio assertions.
namespace TestAudio
{
// Frequency of a periodic signal from its rising zero crossings, located to a
// fraction of a sample by linear interpolation. 0 when fewer than two
// crossings are found.
double measureFrequency (const float* samples, int numSamples, double sampleRate);

double rms (const float* samples, int numSamples);
float peak (const float* samples, int numSamples);
double toDecibels (double gain);

// Index of the first sample whose magnitude exceeds threshold, -1 if none.
int firstSampleAbove (const float* samples, int numSamples, float threshold);

bool allFinite (const juce::AudioBuffer<float>& buffer);
} // namespace TestAudio
