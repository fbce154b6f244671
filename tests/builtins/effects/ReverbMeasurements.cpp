/*
 * Measures how fast a reverb dies away. Float channels rendered by impulseResponse go through
 * filtered, which narrows one to a band and widens it to double, the form rt60 fits its line to.
 * No state is kept between calls.
 */
#include "ReverbMeasurements.h"

#include "EffectTestSupport.h"

#include <cmath>

namespace ReverbMeasurements
{
double rt60 (const std::vector<double>& response, double sampleRate, double fromDb, double toDb)
{
    std::vector<double> energy (response.size() + 1, 0.0);

    // Running from the end makes energy[i] the energy still to come from sample i on: 2, 1 gives
    // 5, 1, 0.
    for (size_t i = response.size(); i-- > 0;)
        energy[i] = energy[i + 1] + response[i] * response[i];

    if (energy[0] <= 0.0)
        return 0.0;

    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    bool reachedEnd = false;

    for (size_t i = 0; i < response.size(); ++i)
    {
        // The tiny offset keeps the logarithm finite where the remaining energy is zero.
        const auto level = 10.0 * std::log10 (energy[i] / energy[0] + 1.0e-300);

        if (level > fromDb)
            continue;

        // The level never rises with i, so the first one below toDb ends the range.
        if (level < toDb)
        {
            reachedEnd = true;
            break;
        }

        const auto x = (double) i;
        n += 1.0;
        sx += x;
        sy += level;
        sxx += x * x;
        sxy += x * level;
    }

    // A line needs two points; with one, the slope's denominator would be 0.
    if (! reachedEnd || n < 2.0)
        return 0.0;

    const auto slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    // The slope is in dB per sample: -0.00125 at 48000 Hz gives 48000 samples, or 1 s.
    return -60.0 / slope / sampleRate;
}

std::vector<double> filtered (const std::vector<float>& response, juce::IIRCoefficients coefficients)
{
    juce::IIRFilter first, second;
    first.setCoefficients (coefficients);
    second.setCoefficients (coefficients);

    std::vector<double> out (response.size());

    for (size_t i = 0; i < response.size(); ++i)
        out[i] = second.processSingleSampleRaw (first.processSingleSampleRaw (response[i]));

    return out;
}

std::vector<std::vector<float>> impulseResponse (juce::AudioProcessor& effect, int settle, int length, Inputs inputs)
{
    juce::AudioBuffer<float> silence (2, settle);
    silence.clear();
    EffectTestSupport::render (effect, silence, 512);

    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    // Inputs::both passes this test and the next, so both channels get the impulse.
    buffer.setSample (0, 0, inputs != Inputs::right ? 1.0f : 0.0f);
    buffer.setSample (1, 0, inputs != Inputs::left ? 1.0f : 0.0f);
    EffectTestSupport::render (effect, buffer, 512);

    std::vector<std::vector<float>> channels;

    for (int ch = 0; ch < 2; ++ch)
        channels.emplace_back (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + length);

    return channels;
}

std::vector<float> sumOf (const std::vector<std::vector<float>>& channels)
{
    // The first channel sets the length, so there must be one, and the others must be no shorter.
    std::vector<float> sum (channels[0].size(), 0.0f);

    for (auto& channel : channels)
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] += channel[i];

    return sum;
}
} // namespace ReverbMeasurements
