#pragma once

#include "builtins/effects/common/BuiltinEffect.h"
#include "builtins/effects/ruruviv/RurUvivEngine.h"

class RurUvivEditor; // the GUI layer's (gui/builtins)

// The parameters, each once: its field, the field's type, its ID and its row
// (ParameterTable.h). The mix is kept in percent; the engine gets the
// fraction.
// clang-format off
#define PLEXA_RURUVIV_PARAMETERS(field, unbound) \
    field (preDelay, float, "preDelay", decimalRow (nullptr, {0.0f, 200.0f, 1.0f, 1.0f}, 60.0f, "ms").labelled ("Predelay")) \
    field (crossoverHz, float, "crossoverHz", decimalRow (nullptr, {10.0f, 1000.0f, 1.0f, 1.0f}, 200.0f, "Hz").labelled ("Crossover Freq")) \
    field (lowRelease, float, "lowRelease", decimalRow (nullptr, {0.1f, 10.0f, 0.1f, 1.0f}, 3.0f, "sec").labelled ("Low Release")) \
    field (midRelease, float, "midRelease", decimalRow (nullptr, {0.1f, 10.0f, 0.1f, 1.0f}, 2.0f, "sec").labelled ("Mid Release")) \
    field (dampingHz, float, "dampingHz", decimalRow (nullptr, {10.0f, 20000.0f, 1.0f, 1.0f}, 6000.0f, "Hz").labelled ("Damping Freq")) \
    field (eqRange1Hz, float, "eqRange1Hz", decimalRow (nullptr, {10.0f, 1000.0f, 1.0f, 1.0f}, 315.0f, "Hz").labelled ("EQ Range 1")) \
    field (eqLevel1, float, "eqLevel1", decimalRow (nullptr, {-20.0f, 20.0f, 1.0f, 1.0f}, 0.0f, "dB").labelled ("EQ Level 1")) \
    field (eqRange2Hz, float, "eqRange2Hz", decimalRow (nullptr, {10.0f, 20000.0f, 1.0f, 1.0f}, 1500.0f, "Hz").labelled ("EQ Range2")) \
    field (eqLevel2, float, "eqLevel2", decimalRow (nullptr, {-20.0f, 20.0f, 1.0f, 1.0f}, 0.0f, "dB").labelled ("EQ Level 2")) \
    field (dryWetMix, float, "dryWetMix", decimalRow (nullptr, {0.0f, 100.0f, 0.5f, 1.0f}, 50.0f, "%").labelled ("Dry/Wet Mix"))
// clang-format on

// RurUviv's ten parameters in their own units (the mix in percent; the
// processor scales it for the engine).
class RurUvivParameters : public EffectParameterRecord
{
public:
    PLEXA_PARAMETER_DECLARATIONS (RurUvivParameters, PLEXA_RURUVIV_PARAMETERS)

    RurUvivParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processorListener);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();
};

// The built-in "RurUviv": a stereo feedback-delay-network reverb with a
// pre-delay, decay times below and above a crossover, high-frequency
// damping and two output equalisers; its output level stays at 0 dB.
//
// Threads. The engine is made for one sample rate and replaced by
// prepareToPlay (message thread, not playing), so every preparation starts
// the reverberation silent and fades the output in. Parameter changes on any
// thread only write the record; the audio thread copies the record into the
// engine's controls at the start of every block, so nothing writes through
// a control table that is being replaced. processBlock allocates nothing
// and takes no lock.
class RurUvivProcessor : public BuiltinEffectProcessor
{
public:
    static constexpr BuiltinInfo info{"RurUviv", BuiltinInfo::Kind::audioEffect, 2, 2, false, false};
    using Editor = RurUvivEditor;

    explicit RurUvivProcessor (const juce::PluginDescription& description);
    ~RurUvivProcessor() override;

    // A new engine for the rate (buffers sized for it, state cleared) with
    // every parameter applied.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    // The rendering thread (or one that does not play): every line and
    // filter silent, as a new engine starts.
    void reset() override;
    // Any thread: the longer of the two release times after the pre-delay.
    double getTailLengthSeconds() const override;
    void releaseResources() override {}

    // Audio thread: no allocation, no locks.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    RurUvivParameters& getEffectParameters() noexcept { return parameters; }
    const DspHostInfo& getHostInfo() const noexcept { return hostInfo; }
    const RurUvivControls& getControls() const noexcept { return controls; }

    // Writes the record into the engine's controls, the level at 0 dB (the
    // audio thread does it at every block start).
    void applyParameters() noexcept;

private:
    RurUvivParameters parameters;
    DspHostInfo hostInfo = createDspHostInfo();
    RurUvivControls controls;
    std::unique_ptr<RurUvivEngine> engine;
    // The engine's wet share at the last block's end (it glides from 0 in a
    // new or reset engine), for the tail on any thread.
    std::atomic<float> wetShareNow{0.0f};
    // Whether the lines' decay gains and damping glided on at the last
    // block's end.
    std::atomic<bool> linesGlidingNow{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RurUvivProcessor)
};
