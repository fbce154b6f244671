// Loud stereo program material for the limiter tests: the kinds of signal
// that push a limiter past its ceiling if anything is wrong.
#pragma once

#include <cstddef>
#include <vector>

enum class LoudMaterial
{
    sines,       // three partials summing above full scale, swelling in level
    noiseBursts, // noise bursts of random level and length between silences
    squareWaves, // full-scale square waves switched on and off abruptly
    hotPeaks     // a quiet tone with isolated clicks and bursts at +12 dBFS
};

const char* nameOf (LoudMaterial material);

struct StereoSignal
{
    std::vector<float> left, right;
};

// A fixed seed gives the same signal every run.
StereoSignal makeLoudMaterial (LoudMaterial material, double sampleRate, int numSamples, unsigned seed = 1);

// An impulse of the given height at one position, silence elsewhere.
StereoSignal makeImpulse (int numSamples, int position, float height);

// The largest magnitude from the given sample on, of one channel or both.
float peakOf (const std::vector<float>& samples, std::size_t from = 0);
float peakOf (const StereoSignal& s);
bool allFinite (const StereoSignal& s);
