/*
 * Measures rendered audio for tests: pitch, level, onset, finiteness and loudness. Most functions
 * take one channel as a pointer and a length; allFinite, integratedLoudness and the second peak
 * take a whole buffer. integratedLoudness is the longest path: it filters each channel through the
 * two kWeighting stages, averages the squares in overlapping blocks and gates those blocks twice.
 */
#include "TestAudio.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace TestAudio
{
double measureFrequency (const float* samples, int numSamples, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (int i = 1; i < numSamples; ++i)
    {
        auto a = samples[i - 1], b = samples[i];

        if (a < 0.0f && b >= 0.0f)
        {
            // Linear interpolation places the crossing between two samples: with i = 5, a = -0.25
            // and b = 0.75 it lies at 4 + 0.25 / 1 = 4.25. The condition above makes b - a
            // positive.
            auto position = (i - 1) + (double) -a / (double) (b - a);

            if (crossings == 0)
                first = position;

            last = position;
            ++crossings;
        }
    }

    if (crossings < 2)
        return 0.0;

    // One period fewer than crossings lies between first and last: 11 crossings from 10 to 1010 at
    // 48000 Hz give 10 * 48000 / 1000 = 480 Hz.
    return (crossings - 1) * sampleRate / (last - first);
}

// Correlates the samples with a cosine and a sine at each whole-cent step around frequency and
// returns the offset with the most energy, positive when the sound is sharp. The Hann window keeps
// other components from leaking into the search. Silence returns -rangeCents, as the first step's
// zero beats -1 and no later one exceeds it.
double strongestComponentCents (const float* samples, int numSamples, double sampleRate, double frequency, double rangeCents)
{
    const auto twoPi = juce::MathConstants<double>::twoPi;
    std::vector<double> windowed ((size_t) numSamples);
    for (int n = 0; n < numSamples; ++n)
        windowed[(size_t) n] = samples[n] * (0.5 - 0.5 * std::cos (twoPi * n / numSamples));

    auto best = -1.0, bestCents = 0.0;

    for (auto cents = -rangeCents; cents <= rangeCents; cents += 1.0)
    {
        const auto w = twoPi * frequency * std::pow (2.0, cents / 1200.0) / sampleRate;
        double re = 0.0, im = 0.0;

        for (int n = 0; n < numSamples; ++n)
        {
            re += windowed[(size_t) n] * std::cos (w * n);
            im += windowed[(size_t) n] * std::sin (w * n);
        }

        if (const auto energy = re * re + im * im; energy > best)
        {
            best = energy;
            bestCents = cents;
        }
    }

    return bestCents;
}

double rms (const float* samples, int numSamples)
{
    if (numSamples <= 0)
        return 0.0;

    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += (double) samples[i] * samples[i];

    return std::sqrt (sum / numSamples);
}

float peak (const float* samples, int numSamples)
{
    float p = 0.0f;
    // std::max keeps p when the sample is a NaN, so a NaN doesn't show in the result; allFinite
    // finds those.
    for (int i = 0; i < numSamples; ++i)
        p = std::max (p, std::abs (samples[i]));
    return p;
}

double toDecibels (double gain)
{
    // Silence gets a finite floor instead of -infinity, so differences between two results stay
    // finite.
    return gain > 0.0 ? 20.0 * std::log10 (gain) : -1000.0;
}

int firstSampleAbove (const float* samples, int numSamples, float threshold)
{
    for (int i = 0; i < numSamples; ++i)
        if (std::abs (samples[i]) > threshold)
            return i;

    return -1;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;

    return true;
}

namespace
{
// One biquad section, direct form I.
struct Biquad
{
    // The feedback coefficients a1 and a2 are expected already divided by a0, since the recursion
    // has no term for it.
    double b0, b1, b2, a1, a2;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    double operator() (double x) noexcept
    {
        const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The two stages of the K-weighting at any rate: the head's high shelf
// (+4 dB above about 1.7 kHz) and the high-pass near 38 Hz, from their
// analogue prototypes through the bilinear transform.
std::pair<Biquad, Biquad> kWeighting (double sampleRate)
{
    const auto pi = juce::MathConstants<double>::pi;

    auto k = std::tan (pi * 1681.974450955533 / sampleRate);
    auto q = 0.7071752369554196;
    const auto vh = std::pow (10.0, 3.999843853973347 / 20.0);
    const auto vb = std::pow (vh, 0.4996667741545416);
    auto a0 = 1.0 + k / q + k * k;
    const Biquad shelf{(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};

    k = std::tan (pi * 38.13547087602444 / sampleRate);
    q = 0.5003270373238773;
    a0 = 1.0 + k / q + k * k;
    const Biquad highPass{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};

    return {shelf, highPass};
}
} // namespace

double integratedLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const auto numSamples = buffer.getNumSamples();
    // At 48 kHz a block is 19200 samples and the step 4800, so neighbouring blocks share three
    // quarters of their samples.
    const auto blockLength = (int) std::lround (0.4 * sampleRate);
    const auto step = blockLength / 4;

    if (numSamples < blockLength || buffer.getNumChannels() == 0)
        return -std::numeric_limits<double>::infinity();

    // The weighted signal's squares, summed over the channels (left and
    // right count alike).
    std::vector<double> squares ((size_t) numSamples, 0.0);

    for (int channel = 0; channel < juce::jmin (2, buffer.getNumChannels()); ++channel)
    {
        // Made anew for each channel, so that no filter state carries over from left to right.
        auto [shelf, highPass] = kWeighting (sampleRate);
        const auto* x = buffer.getReadPointer (channel);

        for (int n = 0; n < numSamples; ++n)
        {
            const auto y = highPass (shelf (x[n]));
            squares[(size_t) n] += y * y;
        }
    }

    std::vector<double> blocks;
    for (int start = 0; start + blockLength <= numSamples; start += step)
    {
        double sum = 0.0;
        for (int n = start; n < start + blockLength; ++n)
            sum += squares[(size_t) n];
        blocks.push_back (sum / blockLength);
    }

    const auto loudnessOf = [] (double meanSquare)
    { return -0.691 + 10.0 * std::log10 (meanSquare); };
    // Mean power of the blocks louder than gate, or 0 when none is. Blocks without power are
    // dropped before their logarithm is taken.
    const auto gatedMean = [&] (double gate)
    {
        double sum = 0.0;
        int count = 0;
        for (auto z : blocks)
            if (z > 0.0 && loudnessOf (z) > gate)
            {
                sum += z;
                ++count;
            }
        return count > 0 ? sum / count : 0.0;
    };

    const auto ungated = gatedMean (-70.0);
    if (ungated <= 0.0)
        return -std::numeric_limits<double>::infinity();

    // The second gate lies 10 below the loudness of the first pass. Blocks with powers 0.1 and
    // 0.001 average 0.0505, or about -13.7, so the gate is about -23.7; the quieter block, at
    // about -30.7, drops out and the result is about -10.7.
    const auto gated = gatedMean (loudnessOf (ungated) - 10.0);
    return gated > 0.0 ? loudnessOf (gated) : -std::numeric_limits<double>::infinity();
}

float peak (const juce::AudioBuffer<float>& buffer)
{
    float largest = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        largest = std::max (largest, peak (buffer.getReadPointer (channel), buffer.getNumSamples()));
    return largest;
}
} // namespace TestAudio
