#include "builtins/effects/dudirevo/DudiRevoProcessor.h"

#include "builtins/effects/common/TailLength.h"

using Parameters = DudiRevoParameters;

Parameters::DudiRevoParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* processorListener)
    : EffectParameterRecord (t, processorListener)
{
    useTable (parameterTable());
}

const EffectParameterTable& Parameters::parameterTable()
{
    // Hosts, macro links and the generic editor see the IDs as the names.
    static const EffectParameterTable table{
        PLEXA_PARAMETER_ROWS (PLEXA_DUDIREVO_PARAMETERS)};
    return table;
}

juce::Reverb::Parameters Parameters::toReverbParameters() const noexcept
{
    juce::Reverb::Parameters p;
    p.roomSize = roomSize.load (std::memory_order_relaxed);
    p.damping = damping.load (std::memory_order_relaxed);
    p.wetLevel = wetLevel.load (std::memory_order_relaxed);
    p.dryLevel = dryLevel.load (std::memory_order_relaxed);
    p.width = width.load (std::memory_order_relaxed);
    p.freezeMode = freezeMode.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
    return p;
}

//==============================================================================
DudiRevoProcessor::DudiRevoProcessor (const juce::PluginDescription& description)
    : BuiltinEffectProcessor (description, DudiRevoParameters::parameterTable(), "DudiRevo")
    , parameters (parameterTree, this)
{
}

DudiRevoProcessor::~DudiRevoProcessor() = default;

void DudiRevoProcessor::prepareToPlay (double sampleRate, int)
{
    // The parameters first, so the settings stand without a glide.
    reverb.setParameters (parameters.toReverbParameters());
    settingsChanged.store (false);
    reverb.setSampleRate (sampleRate > 0.0 ? sampleRate : 44100.0);
    holding = false;
}

void DudiRevoProcessor::reset()
{
    reverb.reset();
    holding = false;
}

double DudiRevoProcessor::getTailLengthSeconds() const
{
    // The framework's reverberator: its longest comb (1617 + 23 samples at
    // 44.1 kHz, scaled with the rate) loops at room size x 0.28 + 0.7, and
    // four allpasses (556 samples at most) follow.
    const auto wet = (double) parameters.wetLevel.load (std::memory_order_relaxed);

    if (parameters.freezeMode.load (std::memory_order_relaxed))
        return wet > 0.0 && holding.load (std::memory_order_relaxed) ? TailLength::endless : 0.0;

    // The framework's reverberator scales its wet output by 3. Its four
    // "allpasses" pass some frequencies up to 5/3 as loud as others, so once
    // a tone stops, the combs, ringing on at their own frequencies, can come
    // out up to (5/3)^4 (17.7 dB) louder than the tone played through them.
    const auto feedback = parameters.roomSize.load (std::memory_order_relaxed) * 0.28 + 0.7;
    const auto lift = 4.0 * 20.0 * std::log10 (5.0 / 3.0);
    return TailLength::heardFor (TailLength::ofLoop (1640.0 / 44100.0, feedback, 4.0 * 556.0 / 44100.0, 60.0 + lift), wet * 3.0);
}

void DudiRevoProcessor::parameterChanged (const juce::String& parameterID, float)
{
    for (auto* id : {DudiRevoParameters::roomSizeId, DudiRevoParameters::dampingId, DudiRevoParameters::wetLevelId, DudiRevoParameters::dryLevelId, DudiRevoParameters::widthId, DudiRevoParameters::freezeModeId})
        if (parameterID == id)
            settingsChanged.store (true, std::memory_order_release);
}

void DudiRevoProcessor::applyPendingSettings() noexcept
{
    if (settingsChanged.exchange (false, std::memory_order_acquire))
        reverb.setParameters (parameters.toReverbParameters());
}

void DudiRevoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    juce::ScopedNoDenormals noDenormals;
    applyPendingSettings();

    const auto numSamples = buffer.getNumSamples();

    // Frozen, the reverb takes nothing in; otherwise any sound is kept.
    if (reverb.getParameters().freezeMode < 0.5f && ! holding.load (std::memory_order_relaxed))
        for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
            if (buffer.findMinMax (ch, 0, numSamples) != juce::Range<float>())
                holding.store (true, std::memory_order_relaxed);

    if (buffer.getNumChannels() == 1)
    {
        reverb.processMono (buffer.getWritePointer (0), numSamples);
    }
    else if (buffer.getNumChannels() >= 2)
    {
        reverb.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples);

        for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, 0, numSamples);
    }
}
