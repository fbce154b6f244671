#include "builtins/effects/modchorus/ModDelayProcessor.h"

#include "builtins/effects/common/TailLength.h"

ModDelayParameters::ModDelayParameters (juce::AudioProcessorValueTreeState& t,
                                        juce::AudioProcessorValueTreeState::Listener* processorListener,
                                        int unitMode)
    : EffectParameterRecord (t, processorListener)
{
    useTable (parameterTable (unitMode));
}

const EffectParameterTable& ModDelayParameters::parameterTable (int unitMode)
{
    // Hosts see the IDs as the names. The two effects differ in the defaults
    // of depth and feedback only.
    const auto rows = [] (float depthPercent, float feedbackPercent) -> EffectParameterTable
    {
        return {PLEXA_PARAMETER_ROWS (PLEXA_MODDELAY_PARAMETERS)};
    };

    static const auto chorus = rows (20.0f, 0.0f);
    static const auto flanger = rows (25.0f, 40.0f);
    return unitMode == ModulatedDelayUnit::flanger ? flanger : chorus;
}

//==============================================================================
ModDelayProcessor::ModDelayProcessor (const juce::PluginDescription& description, int unitMode)
    : BuiltinEffectProcessor (description, ModDelayParameters::parameterTable (unitMode))
    // Only the fields follow the parameters (the processor hears none), so a
    // setting from a real-time thread only stores.
    , parameters (parameterTree, nullptr, unitMode)
    , unit (unitMode)
{
}

ModDelayProcessor::~ModDelayProcessor() = default;

void ModDelayProcessor::prepareToPlay (double sampleRate, int)
{
    unit.prepare (sampleRate);
    applyParameters();

    // Playback starts at the set mix rather than gliding there from where
    // the last playback left it.
    unit.mixCurrent = unit.mixTarget;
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
    const auto flanger = unit.mode == ModulatedDelayUnit::flanger;
    const auto longestMs = flanger ? unit.minDelayMs + (unit.maxDelayMs - unit.minDelayMs) * depth : unit.centreDelayMs + unit.halfRangeMs * depth;
    const auto shortestMs = flanger ? unit.minDelayMs : unit.centreDelayMs - unit.halfRangeMs * depth;

    // A delay under one sample reads the newest sample blended with the
    // oldest the line holds, so a share of each round goes the whole line
    // round: the loop's mean length is then far longer than its delay.
    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const auto shortest = (double) shortestMs * rate * 0.001;
    const auto lineLength = (double) unit.maxDelayMs * rate * 0.001;
    const auto blendedRound = shortest < 1.0 ? (shortest + (1.0 - shortest) * lineLength) / rate : 0.0;

    // Heard through the wet share, the comb's peaks up to 1 / (1 - feedback)
    // above the input.
    // A sweep spreads the comb's resonance: a shallow one leaves the loop
    // ringing up to the comb's lift on noise (1 / (1 - feedback^2) in power)
    // above what played, as after a change that stopped the sweep, and
    // what rings falls that much further.
    const auto feedback = (double) parameters.feedback.load (std::memory_order_relaxed);
    const auto lift = -10.0 * std::log10 (juce::jmax (1.0e-6, 1.0 - feedback * feedback)) * (1.0 - depth);
    const auto tail = TailLength::ofLoop (juce::jmax ((double) longestMs * 0.001, blendedRound), feedback, 0.0, 60.0 + lift);
    return TailLength::heardFor (tail, parameters.dryWetMix.load (std::memory_order_relaxed) / juce::jmax (1.0e-3, 1.0 - feedback));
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
