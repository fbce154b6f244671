#include "TestAudio.h"

#include <cmath>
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
            auto position = (i - 1) + (double) -a / (double) (b - a);

            if (crossings == 0)
                first = position;

            last = position;
            ++crossings;
        }
    }

    if (crossings < 2)
        return 0.0;

    return (crossings - 1) * sampleRate / (last - first);
}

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
    for (int i = 0; i < numSamples; ++i)
        p = std::max (p, std::abs (samples[i]));
    return p;
}

double toDecibels (double gain)
{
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
} // namespace TestAudio
