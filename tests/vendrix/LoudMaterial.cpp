/*
 * Synthesises the stereo test signals and measures the results. Each material fills two channels
 * of equal length from the sample rate and, where chance is involved, from one generator seeded by
 * the caller, so the order of the random draws is part of the signal. The peak and finiteness
 * checks then judge a signal after processing.
 */
#include "LoudMaterial.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
constexpr double twoPi = 6.283185307179586;
// 12 dB as a gain: 10^(12/20) = 3.981.
constexpr float plus12Decibels = 3.9810717f;
} // namespace

const char* nameOf (LoudMaterial material)
{
    switch (material)
    {
        case LoudMaterial::sines:
            return "sines";
        case LoudMaterial::noiseBursts:
            return "noise bursts";
        case LoudMaterial::squareWaves:
            return "square waves";
        case LoudMaterial::hotPeaks:
            return "+12 dBFS peaks";
    }

    return "?";
}

StereoSignal makeLoudMaterial (LoudMaterial material, double sampleRate, int numSamples, unsigned seed)
{
    StereoSignal s;
    // New samples start at zero; the gaps between noise bursts rely on this, as they are skipped,
    // not written.
    s.left.resize ((size_t) numSamples);
    s.right.resize ((size_t) numSamples);

    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);

    switch (material)
    {
        case LoudMaterial::sines:
            for (int i = 0; i < numSamples; ++i)
            {
                auto t = i / sampleRate;
                // The swell runs from 0.1 to 1.1 and the partials add up to at most 1.5, so a
                // sample can reach 1.65 in magnitude but no more.
                auto swell = 0.6 + 0.5 * std::sin (twoPi * 1.3 * t);
                auto l = 0.7 * std::sin (twoPi * 110.0 * t) + 0.5 * std::sin (twoPi * 1234.5 * t) + 0.3 * std::sin (twoPi * 7000.0 * t);
                auto r = 0.7 * std::sin (twoPi * 110.0 * t + 1.0) + 0.5 * std::sin (twoPi * 987.0 * t) + 0.3 * std::sin (twoPi * 5200.0 * t + 2.0);
                s.left[(size_t) i] = (float) (swell * l);
                s.right[(size_t) i] = (float) (swell * r);
            }
            break;

        case LoudMaterial::noiseBursts:
        {
            std::uniform_real_distribution<float> level (0.05f, 2.5f);
            // At 48000 Hz a burst lasts 96 to 3840 samples.
            std::uniform_int_distribution<int> length ((int) (sampleRate * 0.002), (int) (sampleRate * 0.08));
            int i = 0;

            while (i < numSamples)
            {
                auto burstLevel = level (random);
                auto burstEnd = std::min (numSamples, i + length (random));

                for (; i < burstEnd; ++i)
                {
                    s.left[(size_t) i] = burstLevel * uniform (random);
                    s.right[(size_t) i] = burstLevel * uniform (random);
                }

                // The silence draws a length of its own and halves it, so at 48000 Hz it lasts 48
                // to 1920 samples. The limit to numSamples keeps i from passing the end.
                i = std::min (numSamples, i + length (random) / 2);
            }
            break;
        }

        case LoudMaterial::squareWaves:
            for (int i = 0; i < numSamples; ++i)
            {
                auto t = i / sampleRate;
                // On for 0.2 s, then silent for 0.1 s.
                auto on = std::fmod (t, 0.3) < 0.2;
                // 100 Hz on the left against 157 Hz on the right, so the two sides mostly flip at
                // different moments.
                s.left[(size_t) i] = on ? (std::fmod (t * 100.0, 1.0) < 0.5 ? 1.0f : -1.0f) : 0.0f;
                s.right[(size_t) i] = on ? (std::fmod (t * 157.0, 1.0) < 0.5 ? 1.0f : -1.0f) : 0.0f;
            }
            break;

        case LoudMaterial::hotPeaks:
        {
            // At 48000 Hz the peaks start 48 to 2400 samples apart, and the first comes after one
            // such gap.
            std::uniform_int_distribution<int> gap ((int) (sampleRate * 0.001), (int) (sampleRate * 0.05));

            for (int i = 0; i < numSamples; ++i)
            {
                auto tone = (float) (0.1 * std::sin (twoPi * 440.0 * i / sampleRate));
                s.left[(size_t) i] = tone;
                s.right[(size_t) i] = tone;
            }

            for (int i = gap (random); i < numSamples; i += gap (random))
            {
                // Single-sample clicks alternate with short bursts, on either side.
                auto burst = (i / 7) % 2 == 0 ? 1 : (int) (sampleRate * 0.0005);
                // Sign and side are separate draws, in this order; swapping them would change the
                // signal a seed gives.
                auto sign = uniform (random) < 0.0f ? -1.0f : 1.0f;
                auto& channel = uniform (random) < 0.0f ? s.left : s.right;

                for (int k = i; k < std::min (numSamples, i + burst); ++k)
                    channel[(size_t) k] = sign * plus12Decibels;
            }
            break;
        }
    }

    return s;
}

StereoSignal makeImpulse (int numSamples, int position, float height)
{
    StereoSignal s;
    s.left.assign ((size_t) numSamples, 0.0f);
    s.right.assign ((size_t) numSamples, 0.0f);
    // The position must lie within 0 to numSamples - 1; it is not checked here.
    s.left[(size_t) position] = height;
    s.right[(size_t) position] = height;
    return s;
}

float peakOf (const std::vector<float>& samples, size_t from)
{
    float p = 0.0f;
    // A NaN compares false and leaves p as it was, so a peak alone does not reveal one; allFinite
    // does. A start at or past the end gives 0.
    for (auto i = from; i < samples.size(); ++i)
        p = std::max (p, std::abs (samples[i]));
    return p;
}

float peakOf (const StereoSignal& s)
{
    return std::max (peakOf (s.left), peakOf (s.right));
}

bool allFinite (const StereoSignal& s)
{
    auto finite = [] (float x)
    { return std::isfinite (x); };
    return std::all_of (s.left.begin(), s.left.end(), finite) && std::all_of (s.right.begin(), s.right.end(), finite);
}
