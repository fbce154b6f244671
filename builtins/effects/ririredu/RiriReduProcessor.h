#pragma once

#include "builtins/effects/common/BuiltinEffect.h"
#include "builtins/effects/ririredu/RiriReduEngine.h"

class RiriReduEditor; // the GUI layer's (gui/builtins)

// The parameters, each once: its field, the field's type, its ID and its row
// (ParameterTable.h).
// clang-format off
#define PLEXA_RIRIREDU_PARAMETERS(field, unbound) \
    field (preDelay, float, "preDelay", decimalRow ("PreDelay", {0.0f, 1.0f}, 0.1f)) \
    field (preFilter, float, "preFilter", decimalRow ("PreFilter", {0.0f, 1.0f}, 0.85f)) \
    field (inputDiffusion1, float, "inputDiffusion1", decimalRow ("Diffusion1", {0.0f, 1.0f}, 0.75f)) \
    field (inputDiffusion2, float, "inputDiffusion2", decimalRow ("Diffusion2", {0.0f, 1.0f}, 0.625f)) \
    field (diffusion, float, "diffusion", decimalRow ("Diffusion", {0.0f, 1.0f}, 0.7f)) \
    field (decay, float, "decay", decimalRow ("Decay", {0.0f, 1.0f}, 0.75f)) \
    field (damping, float, "damping", decimalRow ("Damping", {0.0f, 1.0f}, 0.95f)) \
    field (dryWetMix, float, "dryWetMix", decimalRow ("Mix", {0.0f, 100.0f, 0.5f, 1.0f}, 25.0f, "%").scaled (0.01f))
// clang-format on

// RiriRedu's eight parameters: the plate's coefficients (0..1) and the mix
// as a fraction.
class RiriReduParameters : public EffectParameterRecord
{
public:
    PLEXA_PARAMETER_DECLARATIONS (RiriReduParameters, PLEXA_RIRIREDU_PARAMETERS)

    RiriReduParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processorListener);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();

    // A fraction, 0..1.
};

// The built-in "RiriRedu": a plate reverb on the mono sum of its inputs,
// mixed with the dry signal. The plate is made for the rate (it sounds at
// every rate as at 48 kHz); preparation and reset silence it.
//
// Threads. Parameter changes on any thread only write the record; the audio
// thread hands the record to the plate at the start of every block.
// processBlock allocates nothing: the dry copy is sized when the effect is
// made and prepared, and a longer block is worked in pieces.
class RiriReduProcessor : public BuiltinEffectProcessor
{
public:
    static constexpr BuiltinInfo info{"RiriRedu", BuiltinInfo::Kind::audioEffect, 2, 2, false, false, BuiltinInfo::Editions::currentOnly};
    using Editor = RiriReduEditor;

    explicit RiriReduProcessor (const juce::PluginDescription& description);
    ~RiriReduProcessor() override;

    // Sizes the dry copy for the block size, makes the plate for the rate
    // (allocates) and silences it.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    // Any thread the host resets from (real-time safe): the plate silent.
    void reset() override;
    // Any thread: the plate's decay at the current decay setting (its
    // lengths are in samples, whatever the rate).
    double getTailLengthSeconds() const override;

    // Audio thread: no allocation, no locks.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    RiriReduParameters& getEffectParameters() noexcept { return parameters; }
    const RiriReduEngine& getEngine() const noexcept { return *engine; }

    // Hands the record's coefficients to the plate (the audio thread does it
    // at every block start).
    void applyParameters() noexcept;

private:
    RiriReduParameters parameters;
    juce::AudioBuffer<float> dry;
    std::unique_ptr<RiriReduEngine> engine;
    // Whether the plate's last block came out above -120 dBFS: a plate
    // that no input reaches (no pre-filter) still rings with what it holds.
    std::atomic<bool> holdsSound{false};
    // Whether a low-pass's coefficient was still gliding at the last
    // block's end, for the tail on any thread.
    std::atomic<bool> gliding{false};

    // The tail at these low-pass settings and the others as they stand.
    double tailAt (float preFilter, float damping) const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RiriReduProcessor)
};
