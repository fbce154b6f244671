#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

// What the reverbs' suites measure from impulse responses.
namespace ReverbMeasurements
{
// The reverberation time (60 dB) of an impulse response by Schroeder's
// backward integration: the least-squares slope of the integrated energy
// between -5 and -35 dB, extended to 60 dB. 0 when the energy never falls
// that far.
double rt60 (const std::vector<double>& response, double sampleRate, double fromDb = -5.0, double toDb = -35.0);

// A band of the response: each sample through the filter, twice.
std::vector<double> filtered (const std::vector<float>& response, juce::IIRCoefficients coefficients);

// The impulse response of a prepared effect: first settle frames of silence
// (so its glides end), then a unit impulse on the inputs named (both, or
// channel 0 or 1 alone) and length frames more, rendered in blocks of 512.
// One vector per output channel.
enum class Inputs
{
    both,
    left,
    right
};

std::vector<std::vector<float>> impulseResponse (juce::AudioProcessor& effect, int settle, int length, Inputs inputs = Inputs::both);

// The sum of the channels' responses.
std::vector<float> sumOf (const std::vector<std::vector<float>>& channels);
} // namespace ReverbMeasurements
