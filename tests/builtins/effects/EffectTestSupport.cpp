#include "EffectTestSupport.h"

#include "builtins/framework/InternalPluginFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace EffectTestSupport
{
std::unique_ptr<BuiltinEffectProcessor> createEffect (const juce::String& name)
{
    InternalPluginFormat format;
    juce::String error;
    auto instance = format.createInstanceByName (name, error);
    auto* effect = dynamic_cast<BuiltinEffectProcessor*> (instance.get());

    if (effect == nullptr)
    {
        ADD_FAILURE() << "cannot create " << name << " as an effect: " << error;
        return nullptr;
    }

    instance.release();
    return std::unique_ptr<BuiltinEffectProcessor> (effect);
}

void setParameter (BuiltinEffectProcessor& effect, const juce::String& id, float value)
{
    auto* parameter = effect.getParameterTree().getParameter (id);

    if (parameter == nullptr)
    {
        ADD_FAILURE() << "no parameter " << id;
        return;
    }

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

float getParameter (BuiltinEffectProcessor& effect, const juce::String& id)
{
    auto* parameter = effect.getParameterTree().getParameter (id);
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : std::nanf ("");
}

void render (juce::AudioProcessor& effect, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(),
                                        buffer.getNumChannels(),
                                        start,
                                        juce::jmin (blockSize, buffer.getNumSamples() - start));
        effect.processBlock (block, midi);
    }
}

std::vector<double> measureDelays (const float* output, const std::vector<int>& impulseTimes, int window)
{
    std::vector<double> delays;

    for (auto t : impulseTimes)
    {
        double sum = 0.0, weighted = 0.0;

        for (int k = 0; k < window; ++k)
        {
            sum += output[t + k];
            weighted += k * (double) output[t + k];
        }

        delays.push_back (sum > 0.0 ? weighted / sum : -1.0);
    }

    return delays;
}

double sineGainDb (juce::AudioProcessor& effect, double frequency, double sampleRate, int blockSize)
{
    const auto numSamples = (int) (0.5 * sampleRate);
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

    const juce::AudioBuffer<float> input (buffer);
    effect.reset();
    render (effect, buffer, blockSize);

    // Both signals through the same window, so the window's leakage cancels.
    auto amplitude = [&] (const float* samples)
    {
        double re = 0.0, im = 0.0;

        for (int i = numSamples / 2; i < numSamples; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * frequency * i / sampleRate;
            re += samples[i] * std::cos (phase);
            im += samples[i] * std::sin (phase);
        }

        return std::sqrt (re * re + im * im);
    };

    double sum = 0.0;

    for (int ch = 0; ch < 2; ++ch)
        sum += 20.0 * std::log10 (amplitude (buffer.getReadPointer (ch)) / amplitude (input.getReadPointer (ch)));

    return sum / 2.0;
}

float noisePeak (juce::AudioProcessor& effect, int seconds, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, 48000);
    auto peak = 0.0f;

    for (int second = 0; second < seconds; ++second)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        render (effect, buffer, 512);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return std::numeric_limits<float>::infinity();

        peak = juce::jmax (peak, buffer.getMagnitude (0, buffer.getNumSamples()));
    }

    return peak;
}

std::unique_ptr<juce::XmlElement> savedState (juce::AudioProcessor& effect)
{
    juce::MemoryBlock state;
    effect.getStateInformation (state);
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}

juce::MemoryBlock toBinary (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}
} // namespace EffectTestSupport
