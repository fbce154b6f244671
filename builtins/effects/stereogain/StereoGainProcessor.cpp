#include "builtins/effects/stereogain/StereoGainProcessor.h"

#include "core/EngineEdition.h"

#include <algorithm>

StereoGainParameters::StereoGainParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* processorListener)
    : EffectParameterRecord (t, processorListener)
{
    useTable (parameterTable());
}

bool StereoGainParameters::hasMonoSwitch() noexcept
{
    return ! EngineEdition::isAaxEngine;
}

const EffectParameterTable& StereoGainParameters::parameterTable()
{
    static const EffectParameterTable table = []
    {
        const juce::NormalisableRange<float> gainRange (minimumDecibels, maximumDecibels, 0.25f, 1.0f);
        EffectParameterTable rows{PLEXA_PARAMETER_ROWS (PLEXA_STEREOGAIN_PARAMETERS)};

        if (! hasMonoSwitch())
            rows.erase (std::remove_if (rows.begin(), rows.end(), [] (const EffectParameterInfo& row)
                                        { return juce::String (row.id) == monoOutId; }),
                        rows.end());

        return rows;
    }();
    return table;
}

namespace
{
// A gain that changed since the last block glides across this one: each
// sample takes one step, so the change is heard from the block's first
// sample (a block that starts at a host's automation point hears it at its
// point) and the last sample has the new gain. Audio thread: no allocation.
void rampGain (float* samples, int numSamples, float from, float to) noexcept
{
    if (from == to)
    {
        if (to != 1.0f)
            juce::FloatVectorOperations::multiply (samples, to, numSamples);

        return;
    }

    const auto step = (to - from) / (float) numSamples;

    for (int i = 0; i < numSamples; ++i)
        samples[i] *= from + step * (float) (i + 1);
}
} // namespace

//==============================================================================
StereoGainProcessor::StereoGainProcessor (const juce::PluginDescription& description)
    : BuiltinEffectProcessor (description, StereoGainParameters::parameterTable())
    // Only the fields follow the parameters (the processor hears none), so a
    // setting from a real-time thread only stores.
    , parameters (parameterTree, nullptr)
{
}

StereoGainProcessor::~StereoGainProcessor() = default;

void StereoGainProcessor::prepareToPlay (double, int)
{
    previousLeftGain = parameters.leftGain.load();
    previousRightGain = parameters.rightGain.load();
    previousMono = parameters.monoOut.load();
}

void StereoGainProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();
    const auto left = parameters.leftGain.load (std::memory_order_relaxed);
    const auto right = parameters.rightGain.load (std::memory_order_relaxed);
    const auto mono = parameters.monoOut.load (std::memory_order_relaxed);

    if (numSamples <= 0)
        return;

    if (buffer.getNumChannels() > 1 && mono != previousMono)
    {
        // A switch of the fold fades across the block from the last block's
        // gains and fold to the new ones: switched at once, one setting's
        // gains would be heard folded as the other's (a channel turned up as
        // the fold that halved it ends).
        auto* l = buffer.getWritePointer (0);
        auto* r = buffer.getWritePointer (1);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto share = (float) (i + 1) / (float) numSamples;
            auto oldLeft = l[i] * previousLeftGain, oldRight = r[i] * previousRightGain;
            auto newLeft = l[i] * left, newRight = r[i] * right;

            if (previousMono)
                oldLeft = oldRight = (oldLeft + oldRight) * 0.5f;
            else
                newLeft = newRight = (newLeft + newRight) * 0.5f;

            l[i] = oldLeft + (newLeft - oldLeft) * share;
            r[i] = oldRight + (newRight - oldRight) * share;
        }
    }
    else
    {
        if (buffer.getNumChannels() > 0)
            rampGain (buffer.getWritePointer (0), numSamples, previousLeftGain, left);

        if (buffer.getNumChannels() > 1)
            rampGain (buffer.getWritePointer (1), numSamples, previousRightGain, right);

        if (mono && buffer.getNumChannels() > 1)
        {
            auto* l = buffer.getWritePointer (0);
            auto* r = buffer.getWritePointer (1);

            for (int i = 0; i < numSamples; ++i)
                l[i] = r[i] = (l[i] + r[i]) * 0.5f;
        }
    }

    previousLeftGain = left;
    previousRightGain = right;
    previousMono = mono;
}
