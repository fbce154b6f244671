#include "builtins/effects/ruvozedod/RuvozEdodProcessor.h"

#include "builtins/effects/common/TailLength.h"

RuvozEdodParameters::RuvozEdodParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* processorListener)
    : EffectParameterRecord (t, processorListener)
{
    useFields (parameterTable());
}

const EffectParameterTable& RuvozEdodParameters::parameterTable()
{
    // Hosts, macro links and the generic editor see the IDs as the names.
    static const EffectParameterTable table{
        PLEXA_PARAMETER_ROWS (PLEXA_RUVOZEDOD_PARAMETERS)};
    return table;
}

//==============================================================================
RuvozEdodProcessor::RuvozEdodProcessor (const juce::PluginDescription& description)
    : BuiltinEffectProcessor (description, RuvozEdodParameters::parameterTable())
    // Only the fields follow the parameters (the processor hears none), so a
    // setting from a real-time thread only stores.
    , parameters (parameterTree, nullptr)
{
    // At 44100 Hz until prepareToPlay.
    engine = RuvozEdodEngine::create (hostInfo);
    applyControls();
}

RuvozEdodProcessor::~RuvozEdodProcessor() = default;

void RuvozEdodProcessor::prepareToPlay (double sampleRate, int)
{
    hostInfo.setSampleRate (sampleRate);
    engine = RuvozEdodEngine::create (hostInfo);
    restartPending.store (false);
    applyControls();

    // The mix glides from one half again, as a new instance's does.
    mixSmoothed = initialMix;
}

void RuvozEdodProcessor::reset()
{
    restartPending.store (true);
}

double RuvozEdodProcessor::getTailLengthSeconds() const
{
    auto longest = 0.0;

    for (const auto& line : RuvozEdodEngine::lineTable)
        longest = juce::jmax (longest, (double) line.delay + line.variation);

    // The junction is orthogonal: each round loses only the feedback gain
    // (the low-passes lose more above their cutoff). Heard through the wet
    // share.
    const auto feedback = (double) parameters.feedback.load (std::memory_order_relaxed);
    return TailLength::heardFor (TailLength::ofLoop (longest, feedback), parameters.dryWetMix.load (std::memory_order_relaxed) * 0.01 / juce::jmax (1.0e-3, 1.0 - feedback));
}

void RuvozEdodProcessor::applyControls() noexcept
{
    engine->feedback = parameters.feedback.load (std::memory_order_relaxed);
    engine->cutoff = parameters.filterFreq.load (std::memory_order_relaxed);
}

void RuvozEdodProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    if (restartPending.exchange (false))
        engine->restart();

    applyControls();

    // The glide's input, formed once a block: a hundredth of the wet
    // fraction.
    const auto mixInput = parameters.dryWetMix.load (std::memory_order_relaxed) * 0.01f * 0.01f;
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto dryLeft = left[i], dryRight = right[i];
        auto wetLeft = 0.0f, wetRight = 0.0f;
        engine->compute (&dryLeft, &dryRight, &wetLeft, &wetRight);

        mixSmoothed = mixSmoothed * 0.99f + mixInput;
        left[i] = mixSmoothed * wetLeft + (1.0f - mixSmoothed) * dryLeft;
        right[i] = (1.0f - mixSmoothed) * dryRight + wetRight * mixSmoothed;
    }
}
