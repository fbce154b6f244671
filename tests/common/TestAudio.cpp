#include "TestAudio.h"

#include <cmath>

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
