/*
 * Helpers that build built-in effects by catalogue name, drive them with generated audio and
 * reduce the output to numbers a test can compare. Audio passes through `render` in consecutive
 * blocks that overwrite the caller's buffer, so effect state carries on from block to block and
 * from call to call. The measuring functions either render for themselves, as `sineGainDb` and
 * `noisePeak` do, or read samples already rendered, as `measureDelays` and `measureRt60` do. Those
 * that render expect an effect that is already prepared.
 */
#include "EffectTestSupport.h"

#include "builtins/registry/BuiltinRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace EffectTestSupport
{
std::unique_ptr<BuiltinEffectProcessor> createEffect (const juce::String& name)
{
    // Built on the first call and shared by later ones.
    static const auto catalogue = makeBuiltinCatalogue();
    juce::String error;
    auto instance = catalogue.create (name, error);
    auto* effect = dynamic_cast<BuiltinEffectProcessor*> (instance.get());

    // Also reached when the instance exists but is of another class; `instance` still owns it then
    // and deletes it on return.
    if (effect == nullptr)
    {
        ADD_FAILURE() << "cannot create " << name << " as an effect: " << error;
        return nullptr;
    }

    // Ownership moves only after the cast has succeeded, so exactly one pointer ever deletes the
    // object.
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

    // The host-facing setter takes a normalised 0 to 1 value, hence the conversion from the
    // parameter's own units.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

float getParameter (BuiltinEffectProcessor& effect, const juce::String& id)
{
    auto* parameter = effect.getParameterTree().getParameter (id);
    // An unknown id gives NaN, which compares unequal to everything, so an equality check on the
    // result fails.
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : std::nanf ("");
}

void render (juce::AudioProcessor& effect, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        // This buffer refers to the caller's samples rather than copying them, so the effect works
        // in place. The last block may be short: 1000 samples in blocks of 256 give 256, 256, 256
        // and 232.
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

        // Nothing checks bounds here: `output` must hold at least t + window samples for each
        // impulse time.
        for (int k = 0; k < window; ++k)
        {
            sum += output[t + k];
            weighted += k * (double) output[t + k];
        }

        // Outputs of 0.5 at k = 10 and 0.5 at k = 11 give 10.5 / 1.0 = 10.5 samples. A sum that is
        // not positive, as from silence, gives -1, which no real delay can be.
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

    // Copied before rendering, which overwrites `buffer`.
    const juce::AudioBuffer<float> input (buffer);
    effect.reset();
    render (effect, buffer, blockSize);

    // Both signals through the same window, so the window's leakage cancels.
    auto amplitude = [&] (const float* samples)
    {
        double re = 0.0, im = 0.0;

        // Skipping the first half leaves the effect 0.25 s to settle before it is measured.
        for (int i = numSamples / 2; i < numSamples; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * frequency * i / sampleRate;
            re += samples[i] * std::cos (phase);
            im += samples[i] * std::sin (phase);
        }

        // Combining the cosine and sine parts makes the result independent of any phase shift in
        // the effect. It is not scaled to a true amplitude, since only the ratio of two such
        // values is used.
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

        // Checked before the peak is taken, because a NaN can drop out of a maximum unnoticed.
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

double measureRt60 (const juce::AudioBuffer<float>& response, double sampleRate)
{
    const auto n = response.getNumSamples();
    // The extra zero at the end lets the last sample read index i + 1.
    std::vector<double> remaining ((size_t) n + 1, 0.0);

    // Summed from the tail, so each entry holds the energy from that sample to the end: energies
    // 4, 2, 1 become 7, 3, 1, 0.
    for (int i = n - 1; i >= 0; --i)
    {
        double energy = 0.0;

        for (int ch = 0; ch < response.getNumChannels(); ++ch)
            energy += (double) response.getSample (ch, i) * response.getSample (ch, i);

        remaining[(size_t) i] = remaining[(size_t) i + 1] + energy;
    }

    // An empty response stops here too, which keeps the index n - 1 below valid.
    if (remaining[0] <= 0.0)
        return 0.0;

    // A least-squares line through the curve in dB between -5 and -35 dB.
    double sumT = 0.0, sumL = 0.0, sumTT = 0.0, sumTL = 0.0;
    int count = 0;

    for (int i = 0; i < n; ++i)
    {
        // The tiny offset keeps the logarithm finite when no energy remains.
        const auto level = 10.0 * std::log10 (remaining[(size_t) i] / remaining[0] + 1.0e-300);

        // The curve never rises, so the samples kept between this test and the break form one
        // continuous stretch.
        if (level > -5.0)
            continue;

        if (level < -35.0)
            break;

        const auto t = i / sampleRate;
        sumT += t;
        sumL += level;
        sumTT += t * t;
        sumTL += t * level;
        ++count;
    }

    // Two points at different times are the least that keep the slope's denominator above zero.
    if (count < 2 || 10.0 * std::log10 (remaining[(size_t) n - 1] / remaining[0] + 1.0e-300) > -35.0)
        return 0.0;

    // The slope is in dB per second: -30 dB/s gives -60 / -30 = 2 s.
    const auto slope = (count * sumTL - sumT * sumL) / (count * sumTT - sumT * sumT);
    return slope < 0.0 ? -60.0 / slope : 0.0;
}

void fillNoise (juce::AudioBuffer<float>& buffer, juce::int64 seed, float level)
{
    juce::Random random (seed);

    // All channels draw in turn from one generator, so they differ from each other yet repeat
    // exactly for the same seed.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
}

float renderWhileChanging (juce::AudioProcessor& effect, int steps, const std::function<void (int step)>& change)
{
    std::atomic<bool> done{false};
    // Needs no atomic: only the audio thread touches it until `join`, after which this thread
    // reads it.
    float largest = 0.0f;

    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> block (2, 256);
                           juce::MidiBuffer midi;
                           // Raised for each block, so successive blocks carry different noise.
                           juce::int64 seed = 10;

                           while (! done.load())
                           {
                               fillNoise (block, seed++);
                               effect.processBlock (block, midi);

                               // Infinity sticks once stored, since the maximum of it and any
                               // finite sample is still infinity.
                               for (int ch = 0; ch < 2; ++ch)
                                   for (int i = 0; i < block.getNumSamples(); ++i)
                                       largest = std::isfinite (block.getSample (ch, i)) ? juce::jmax (largest, std::abs (block.getSample (ch, i)))
                                                                                         : std::numeric_limits<float>::infinity();
                           } });

    for (int step = 0; step < steps; ++step)
    {
        change (step);
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    done.store (true);
    // The thread refers to this function's locals and to the effect, so it must end before the
    // return.
    audio.join();
    return largest;
}

bool noSubnormals (const float* values, size_t count)
{
    // Zeros, infinities and NaNs are not subnormal and pass, as does an empty range.
    return std::none_of (values, values + count, [] (float v)
                         { return std::fpclassify (v) == FP_SUBNORMAL; });
}
} // namespace EffectTestSupport
