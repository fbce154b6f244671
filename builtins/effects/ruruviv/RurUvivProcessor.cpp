#include "builtins/effects/ruruviv/RurUvivProcessor.h"

#include "builtins/effects/common/TailLength.h"

using Parameters = RurUvivParameters;

Parameters::RurUvivParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* processorListener)
    : EffectParameterRecord (t, processorListener)
{
    startAtDefaults (parameterTable());
    listenProcessor ({preDelayId, crossoverHzId, lowReleaseId, midReleaseId, dampingHzId, eqRange1HzId, eqLevel1Id, eqRange2HzId, eqLevel2Id, dryWetMixId});
    listen<FloatListener> (preDelayId, &preDelay, 1.0f);
    listen<FloatListener> (crossoverHzId, &crossoverHz, 1.0f);
    listen<FloatListener> (lowReleaseId, &lowRelease, 1.0f);
    listen<FloatListener> (midReleaseId, &midRelease, 1.0f);
    listen<FloatListener> (dampingHzId, &dampingHz, 1.0f);
    listen<FloatListener> (eqRange1HzId, &eqRange1Hz, 1.0f);
    listen<FloatListener> (eqLevel1Id, &eqLevel1, 1.0f);
    listen<FloatListener> (eqRange2HzId, &eqRange2Hz, 1.0f);
    listen<FloatListener> (eqLevel2Id, &eqLevel2, 1.0f);
    // Kept in percent; the engine gets the fraction.
    listen<FloatListener> (dryWetMixId, &dryWetMix, 1.0f);
}

const EffectParameterTable& Parameters::parameterTable()
{
    // Hosts, macro links and the generic editor see the IDs as the names.
    static const EffectParameterTable table{
        decimalParameter (preDelayId, nullptr, {0.0f, 200.0f, 1.0f, 1.0f}, 60.0f, "ms"),
        decimalParameter (crossoverHzId, nullptr, {10.0f, 1000.0f, 1.0f, 1.0f}, 200.0f, "Hz"),
        decimalParameter (lowReleaseId, nullptr, {0.1f, 10.0f, 0.1f, 1.0f}, 3.0f, "sec"),
        decimalParameter (midReleaseId, nullptr, {0.1f, 10.0f, 0.1f, 1.0f}, 2.0f, "sec"),
        decimalParameter (dampingHzId, nullptr, {10.0f, 20000.0f, 1.0f, 1.0f}, 6000.0f, "Hz"),
        decimalParameter (eqRange1HzId, nullptr, {10.0f, 1000.0f, 1.0f, 1.0f}, 315.0f, "Hz"),
        decimalParameter (eqLevel1Id, nullptr, {-20.0f, 20.0f, 1.0f, 1.0f}, 0.0f, "dB"),
        decimalParameter (eqRange2HzId, nullptr, {10.0f, 20000.0f, 1.0f, 1.0f}, 1500.0f, "Hz"),
        decimalParameter (eqLevel2Id, nullptr, {-20.0f, 20.0f, 1.0f, 1.0f}, 0.0f, "dB"),
        decimalParameter (dryWetMixId, nullptr, {0.0f, 100.0f, 0.5f, 1.0f}, 50.0f, "%")};
    return table;
}

//==============================================================================
RurUvivProcessor::RurUvivProcessor (const juce::PluginDescription& description)
    : BuiltinEffectProcessor (description, RurUvivParameters::parameterTable(), "RurUviv")
    , parameters (parameterTree, this)
{
    // At 44100 Hz until prepareToPlay.
    engine = RurUvivEngine::create (hostInfo, controls);
    applyParameters();
}

RurUvivProcessor::~RurUvivProcessor() = default;

void RurUvivProcessor::prepareToPlay (double sampleRate, int)
{
    hostInfo.setSampleRate (sampleRate);

    engine.reset();
    controls = {};
    engine = RurUvivEngine::create (hostInfo, controls);
    applyParameters();
}

void RurUvivProcessor::reset()
{
    engine->clearState();
}

double RurUvivProcessor::getTailLengthSeconds() const
{
    // The release times are the lines' 60 dB decay; the longest loop (0.257
    // s) passes once before the decay sets in.
    const auto& p = parameters;
    const auto release = juce::jmax (p.lowRelease.load (std::memory_order_relaxed), p.midRelease.load (std::memory_order_relaxed));
    return TailLength::heardFor (p.preDelay.load (std::memory_order_relaxed) * 0.001 + 0.257 + release, p.dryWetMix.load (std::memory_order_relaxed) * 0.01);
}

void RurUvivProcessor::applyParameters() noexcept
{
    const auto& p = parameters;
    *controls.inDelay = p.preDelay.load (std::memory_order_relaxed);
    *controls.lfX = p.crossoverHz.load (std::memory_order_relaxed);
    *controls.rt60Low = p.lowRelease.load (std::memory_order_relaxed);
    *controls.rt60Mid = p.midRelease.load (std::memory_order_relaxed);
    *controls.hfDamping = p.dampingHz.load (std::memory_order_relaxed);
    *controls.eq1Freq = p.eqRange1Hz.load (std::memory_order_relaxed);
    *controls.eq1Level = p.eqLevel1.load (std::memory_order_relaxed);
    *controls.eq2Freq = p.eqRange2Hz.load (std::memory_order_relaxed);
    *controls.eq2Level = p.eqLevel2.load (std::memory_order_relaxed);
    *controls.mix = p.dryWetMix.load (std::memory_order_relaxed) * 0.01f;
    *controls.level = 0.0f;
}

void RurUvivProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    applyParameters();

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        float* channels[] = {left + i, right + i};
        engine->compute (1, channels, channels);
    }
}
