#pragma once

// What the benchmarks that set a built-in beside a hosted plug-in share: the
// programme material both process, and setting a parameter by the text the
// plug-in shows for it.
#include <juce_audio_processors/juce_audio_processors.h>

#include <random>

namespace HostedPluginBench
{
// One second of stereo programme material: a bass line and chords swelling
// in level, with noise bursts like drum hits on top, peaking well above
// -12 dB.
inline juce::AudioBuffer<float> makeStimulus (double sampleRate)
{
    juce::AudioBuffer<float> buffer (2, (int) sampleRate);
    std::mt19937 random (42);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double twoPi = juce::MathConstants<double>::twoPi;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        auto t = i / sampleRate;
        auto swell = 0.5 + 0.3 * std::sin (twoPi * 0.7 * t);
        auto hit = std::exp (-30.0 * std::fmod (t, 0.25)) * 0.8;

        for (int ch = 0; ch < 2; ++ch)
        {
            auto tone = 0.6 * std::sin (twoPi * 55.0 * t + ch) + 0.3 * std::sin (twoPi * (440.0 + 3.0 * ch) * t)
                        + 0.2 * std::sin (twoPi * 659.3 * t);
            buffer.setSample (ch, i, (float) (swell * tone + hit * noise (random)));
        }
    }

    return buffer;
}

// Sets the parameter called name (letter case aside) to the normalised
// value whose text reads closest to value: plug-ins scale their parameters
// each their own way. False when there is no such parameter or no setting
// within tolerance.
inline bool setByText (juce::AudioPluginInstance& plugin, const juce::String& name, float value, float tolerance)
{
    for (auto* p : plugin.getParameters())
    {
        if (! p->getName (100).equalsIgnoreCase (name))
            continue;

        auto best = 0.0f, bestError = 1.0e9f;

        for (int step = 0; step <= 3000; ++step)
        {
            p->setValueNotifyingHost ((float) step / 3000.0f);
            auto error = std::abs (p->getCurrentValueAsText().getFloatValue() - value);

            if (error < bestError)
            {
                bestError = error;
                best = (float) step / 3000.0f;
            }
        }

        p->setValueNotifyingHost (best);
        return bestError < tolerance;
    }

    return false;
}
} // namespace HostedPluginBench
