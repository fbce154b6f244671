#pragma once

#include "builtins/effects/common/BuiltinEffect.h"
#include "builtins/effects/ruvozedod/RuvozEdodEngine.h"

class RuvozEdodEditor; // the GUI layer's (gui/builtins)

// The parameters, each once: its field, the field's type, its ID and its row
// (ParameterTable.h).
// clang-format off
#define PLEXA_RUVOZEDOD_PARAMETERS(field, unbound) \
    field (feedback, float, "feedback", decimalRow (nullptr, {0.0f, 100.0f, 0.5f, 1.0f}, 70.0f, "%").labelled ("Feedback").scaled (0.01f)) \
    field (filterFreq, float, "filterFreq", decimalRow (nullptr, {20.0f, 20000.0f, 1.0f, 1.0f}, 10000.0f, "Hz").labelled ("LP Cutoff")) \
    field (dryWetMix, float, "dryWetMix", decimalRow (nullptr, {0.0f, 100.0f, 0.5f, 1.0f}, 50.0f, "%").labelled ("Dry/Wet Mix"))
// clang-format on

// RuvozEdod's three parameters: feedback as a fraction, the low-pass cutoff
// in hertz and the dry/wet mix in percent.
class RuvozEdodParameters : public EffectParameterRecord
{
public:
    PLEXA_PARAMETER_DECLARATIONS (RuvozEdodParameters, PLEXA_RUVOZEDOD_PARAMETERS)

    RuvozEdodParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processorListener);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();
};

// The built-in "RuvozEdod": the eight-line modulated reverberator, blended
// with the dry input by a mix smoothed per sample (a one-pole glide of
// 0.99 a sample towards the mix, from one half when the effect is made).
//
// Threads. The engine is made for the rate in prepareToPlay (not playing).
// Parameter changes on any thread only write the record; the audio thread
// copies feedback and cutoff into the engine at every block start. reset()
// on any thread only asks for a fresh start, which the audio thread makes at
// its next block by starting the engine's lines again in the memory they
// have, so nothing writes into an engine while it is replaced and nothing
// is allocated while playing.
class RuvozEdodProcessor : public BuiltinEffectProcessor
{
public:
    static constexpr BuiltinInfo info{"RuvozEdod", BuiltinInfo::Kind::audioEffect, 2, 2, false, false};
    using Editor = RuvozEdodEditor;

    explicit RuvozEdodProcessor (const juce::PluginDescription& description);
    ~RuvozEdodProcessor() override;

    // A new engine for the rate (tail cleared), the parameters applied.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}

    // Any thread: the tail is cleared at the next block.
    void reset() override;
    // Any thread: the longest line's decay at the current feedback.
    double getTailLengthSeconds() const override;

    // Audio thread: no allocation, no locks.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    RuvozEdodParameters& getEffectParameters() noexcept { return parameters; }
    const DspHostInfo& getHostInfo() const noexcept { return hostInfo; }
    const RuvozEdodEngine& getEngine() const noexcept { return *engine; }
    float getMixSmoothed() const noexcept { return mixSmoothed; }

private:
    RuvozEdodParameters parameters;
    DspHostInfo hostInfo = createDspHostInfo();
    std::unique_ptr<RuvozEdodEngine> engine;
    static constexpr float initialMix = 0.5f;
    float mixSmoothed = initialMix;
    std::atomic<bool> restartPending{false};

    void applyControls() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuvozEdodProcessor)
};
