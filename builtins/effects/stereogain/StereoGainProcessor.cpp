#include "builtins/effects/stereogain/StereoGainProcessor.h"

#include "core/EngineEdition.h"

StereoGainParameters::StereoGainParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* processorListener)
    : EffectParameterRecord (t, processorListener)
{
    listenProcessor ({leftGainId, rightGainId, linkId});
    listen<FloatDecibelListener> (leftGainId, &leftGain, minimumDecibels);
    listen<FloatDecibelListener> (rightGainId, &rightGain, minimumDecibels);
    listen<BoolListener> (linkId, &linkLR);

    if (hasMonoSwitch())
    {
        listenProcessor ({monoId});
        listen<BoolListener> (monoId, &monoOut);
    }
}

bool StereoGainParameters::hasMonoSwitch() noexcept
{
    return ! EngineEdition::isAaxEngine;
}

juce::AudioProcessorValueTreeState::ParameterLayout StereoGainParameters::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    const juce::NormalisableRange<float> gainRange (minimumDecibels, maximumDecibels, 0.25f, 1.0f);

    parameters.push_back (makeEffectFloatParameter (leftGainId, TRANS ("Left"), gainRange, 0.0f, "dB"));
    parameters.push_back (makeEffectFloatParameter (rightGainId, TRANS ("Right"), gainRange, 0.0f, "dB"));
    parameters.push_back (makeEffectIntParameter (linkId, TRANS ("Link L/R"), 0, 1, 1, {}));

    if (hasMonoSwitch())
        parameters.push_back (makeEffectIntParameter (monoId, TRANS ("Mono Out"), 0, 1, 0, {}));

    return {parameters.begin(), parameters.end()};
}

void StereoGainParameters::attachControls (juce::Slider& leftKnob, juce::Slider& rightKnob, juce::Button& linkButton, juce::Button& monoButton)
{
    detachControls();
    attach (leftKnob, leftGainId);
    attach (rightKnob, rightGainId);
    attach (linkButton, linkId);

    if (hasMonoSwitch())
        attach (monoButton, monoId);
}

//==============================================================================
StereoGainProcessor::StereoGainProcessor (const juce::PluginDescription& description)
    : BuiltinEffectProcessor (description, StereoGainParameters::createParameterLayout())
    , parameters (parameterTree, this)
{
}

StereoGainProcessor::~StereoGainProcessor() = default;

void StereoGainProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();
    const auto left = parameters.leftGain.load (std::memory_order_relaxed);
    const auto right = parameters.rightGain.load (std::memory_order_relaxed);

    if (numSamples <= 0)
        return;

    if (buffer.getNumChannels() > 0)
        buffer.applyGainRamp (0, 0, numSamples, previousLeftGain, left);

    if (buffer.getNumChannels() > 1)
        buffer.applyGainRamp (1, 0, numSamples, previousRightGain, right);

    previousLeftGain = left;
    previousRightGain = right;

    if (parameters.monoOut.load (std::memory_order_relaxed) && buffer.getNumChannels() > 1)
    {
        auto* l = buffer.getWritePointer (0);
        auto* r = buffer.getWritePointer (1);

        for (int i = 0; i < numSamples; ++i)
            l[i] = r[i] = (l[i] + r[i]) * 0.5f;
    }
}
