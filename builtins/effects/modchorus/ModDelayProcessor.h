#pragma once

#include "builtins/effects/common/BuiltinEffect.h"
#include "builtins/effects/common/ModulatedDelayUnit.h"

class ModDelayEditor; // the GUI layer's (gui/builtins)

// The parameters, each once: its field, the field's type, its ID and its row
// (ParameterTable.h).
// clang-format off
#define PLEXA_MODDELAY_PARAMETERS(field, unbound) \
    field (modFreq, float, "modFreq", decimalRow (nullptr, {0.1f, 10.0f, 0.0f, 1.0f}, 1.0f, "Hz").labelled ("Rate")) \
    field (modDepth, float, "modDepth", decimalRow (nullptr, {0.0f, 100.0f, 0.5f, 1.0f}, depthPercent, "%").labelled ("Depth").scaled (0.01f)) \
    field (feedback, float, "feedback", decimalRow (nullptr, {0.0f, 99.5f, 0.5f, 1.0f}, feedbackPercent, "%").labelled ("Feedback").scaled (0.01f)) \
    field (dryWetMix, float, "dryWetMix", decimalRow (nullptr, {0.0f, 100.0f, 0.5f, 1.0f}, 50.0f, "%").labelled ("Mix").scaled (0.01f))
// clang-format on

// The four parameters of the chorus and the flanger: the rate in hertz, and
// depth, feedback and mix as fractions of their percentages. The two effects
// differ in the defaults of depth and feedback only.
class ModDelayParameters : public EffectParameterRecord
{
public:
    PLEXA_PARAMETER_DECLARATIONS (ModDelayParameters, PLEXA_MODDELAY_PARAMETERS)

    // unitMode: the ModulatedDelayUnit mode of the effect.
    ModDelayParameters (juce::AudioProcessorValueTreeState& tree,
                        juce::AudioProcessorValueTreeState::Listener* processorListener,
                        int unitMode);

    // The parameters of the chorus or the flanger (by ModulatedDelayUnit
    // mode): ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable (int unitMode);
};

// A ModulatedDelayUnit as an effect: Vidir Avuvuv runs it as a chorus,
// ZeradaZid as a flanger.
//
// Parameter changes arrive on any thread and only write the record's fields;
// the audio thread hands them to the unit at the start of each block, so the
// unit is never written by two threads.
class ModDelayProcessor : public BuiltinEffectProcessor
{
public:
    ModDelayProcessor (const juce::PluginDescription& description, int unitMode);
    ~ModDelayProcessor() override;

    // Sizes the delay lines and restarts the oscillator, then applies the
    // parameters again.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void reset() override;
    // Any thread: the longest delay's repeats, 60 dB down.
    double getTailLengthSeconds() const override;

    // Audio thread: no allocation, no locks.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    ModDelayParameters& getEffectParameters() noexcept { return parameters; }
    const ModulatedDelayUnit& getUnit() const noexcept { return unit; }

private:
    ModDelayParameters parameters;
    ModulatedDelayUnit unit;

    void applyParameters() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModDelayProcessor)
};

// The built-in "Vidir Avuvuv": a stereo chorus.
class VidirAvuvuvProcessor : public ModDelayProcessor
{
public:
    static constexpr BuiltinInfo info{"Vidir Avuvuv", BuiltinInfo::Kind::audioEffect, 2, 2, false, false};
    using Editor = ModDelayEditor;

    explicit VidirAvuvuvProcessor (const juce::PluginDescription& description)
        : ModDelayProcessor (description, ModulatedDelayUnit::chorus)
    {
    }
};

// The built-in "ZeradaZid": a stereo flanger.
class ZeradaZidProcessor : public ModDelayProcessor
{
public:
    static constexpr BuiltinInfo info{"ZeradaZid", BuiltinInfo::Kind::audioEffect, 2, 2, false, false};
    using Editor = ModDelayEditor;

    explicit ZeradaZidProcessor (const juce::PluginDescription& description)
        : ModDelayProcessor (description, ModulatedDelayUnit::flanger)
    {
    }
};
