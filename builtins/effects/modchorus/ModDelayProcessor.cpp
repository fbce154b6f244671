#include "builtins/effects/modchorus/ModDelayProcessor.h"

#include "builtins/effects/common/TailLength.h"

namespace
{
ModDelayParameters::Defaults defaultsFor (int unitMode)
{
    return unitMode == ModulatedDelayUnit::flanger ? ModDelayParameters::flangerDefaults : ModDelayParameters::chorusDefaults;
}
} // namespace

ModDelayParameters::ModDelayParameters (juce::AudioProcessorValueTreeState& t,
                                        juce::AudioProcessorValueTreeState::Listener* processorListener,
                                        Defaults defaults)
    : EffectParameterRecord (t, processorListener)
    , modDepth (defaults.depthPercent * 0.01f)
    , feedback (defaults.feedbackPercent * 0.01f)
{
    listenProcessor ({rateId, depthId, feedbackId, mixId});
    listen<FloatListener> (rateId, &modFreq, 1.0f);
    listen<FloatListener> (depthId, &modDepth, 0.01f);
    listen<FloatListener> (feedbackId, &feedback, 0.01f);
    listen<FloatListener> (mixId, &dryWetMix, 0.01f);
}

EffectParameterTable ModDelayParameters::parameterTable (Defaults defaults)
{
    // Hosts see the IDs as the names.
    return {decimalParameter (rateId, nullptr, {0.1f, 10.0f, 0.0f, 1.0f}, 1.0f, "Hz"),
            decimalParameter (depthId, nullptr, {0.0f, 100.0f, 0.5f, 1.0f}, defaults.depthPercent, "%"),
            decimalParameter (feedbackId, nullptr, {0.0f, 99.5f, 0.5f, 1.0f}, defaults.feedbackPercent, "%"),
            decimalParameter (mixId, nullptr, {0.0f, 100.0f, 0.5f, 1.0f}, 50.0f, "%")};
}

//==============================================================================
ModDelayProcessor::ModDelayProcessor (const juce::PluginDescription& description, int unitMode)
    : BuiltinEffectProcessor (description, ModDelayParameters::parameterTable (defaultsFor (unitMode)))
    , parameters (parameterTree, this, defaultsFor (unitMode))
    , unit (unitMode)
{
}

ModDelayProcessor::~ModDelayProcessor() = default;

void ModDelayProcessor::prepareToPlay (double sampleRate, int)
{
    unit.prepare (sampleRate);
    applyParameters();
}

void ModDelayProcessor::releaseResources()
{
    unit.release();
}

void ModDelayProcessor::reset()
{
    unit.clear();
}

double ModDelayProcessor::getTailLengthSeconds() const
{
    // The longest delay the sweep reaches at the current depth: a flanger
    // sweeps up from its shortest delay, a chorus around its centre.
    const auto depth = juce::jlimit (0.0f, 1.0f, parameters.modDepth.load (std::memory_order_relaxed));
    const auto longestMs = unit.mode == ModulatedDelayUnit::flanger ? unit.minDelayMs + (unit.maxDelayMs - unit.minDelayMs) * depth
                                                                    : unit.centreDelayMs + unit.halfRangeMs * depth;
    return TailLength::ofLoop (longestMs * 0.001, parameters.feedback.load (std::memory_order_relaxed));
}

void ModDelayProcessor::applyParameters() noexcept
{
    unit.setModFrequency (parameters.modFreq.load (std::memory_order_relaxed));
    unit.depth = parameters.modDepth.load (std::memory_order_relaxed);

    const auto amount = parameters.feedback.load (std::memory_order_relaxed);
    unit.setLeftFeedback (amount);
    unit.setRightFeedback (amount);

    unit.mixTarget = parameters.dryWetMix.load (std::memory_order_relaxed);
}

void ModDelayProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    const juce::ScopedNoDenormals noDenormals;
    applyParameters();

    auto* const* channels = buffer.getArrayOfWritePointers();
    unit.renderBlock (buffer.getNumChannels(), buffer.getNumSamples(), channels, channels);
}
