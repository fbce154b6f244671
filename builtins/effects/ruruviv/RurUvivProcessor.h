#pragma once

#include "builtins/effects/common/BuiltinEffect.h"
#include "builtins/effects/ruruviv/RurUvivEngine.h"

class RurUvivEditor; // the GUI layer's (gui/builtins)

// RurUviv's ten parameters in their own units (the mix in percent; the
// processor scales it for the engine).
class RurUvivParameters : public EffectParameterRecord
{
public:
    static constexpr const char* preDelayId = "preDelay";
    static constexpr const char* crossoverHzId = "crossoverHz";
    static constexpr const char* lowReleaseId = "lowRelease";
    static constexpr const char* midReleaseId = "midRelease";
    static constexpr const char* dampingHzId = "dampingHz";
    static constexpr const char* eqRange1HzId = "eqRange1Hz";
    static constexpr const char* eqLevel1Id = "eqLevel1";
    static constexpr const char* eqRange2HzId = "eqRange2Hz";
    static constexpr const char* eqLevel2Id = "eqLevel2";
    static constexpr const char* dryWetMixId = "dryWetMix";

    RurUvivParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processorListener);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();

    std::atomic<float> preDelay{};
    std::atomic<float> crossoverHz{};
    std::atomic<float> lowRelease{};
    std::atomic<float> midRelease{};
    std::atomic<float> dampingHz{};
    std::atomic<float> eqRange1Hz{};
    std::atomic<float> eqLevel1{};
    std::atomic<float> eqRange2Hz{};
    std::atomic<float> eqLevel2{};
    std::atomic<float> dryWetMix{};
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
