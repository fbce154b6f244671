#pragma once

#include "builtins/effects/common/BuiltinEffect.h"
#include "builtins/effects/zevove/ZeVoveEngine.h"

class ZeVoveEditor; // the GUI layer's (gui/builtins)

// The parameters, each once: its field, the field's type, its ID and its row
// (ParameterTable.h).
// clang-format off
#define PLEXA_ZEVOVE_PARAMETERS(field, unbound) \
    field (damping, float, "damping", decimalRow (nullptr, {0.0f, 1.0f, 0.01f, 1.0f}, 0.5f).labelled ("Damping")) \
    field (density, float, "density", decimalRow (nullptr, {0.0f, 0.96f, 0.01f, 1.0f}, 0.75f).labelled ("Density")) \
    field (bandwidth, float, "bandwidth", decimalRow (nullptr, {0.0f, 1.0f, 0.01f, 1.0f}, 1.0f).labelled ("Bandwidth")) \
    field (decay, float, "decay", decimalRow (nullptr, {0.0f, 1.0f, 0.01f, 1.0f}, 0.75f).labelled ("Decay")) \
    field (predelay, float, "predelay", decimalRow (nullptr, {0.0f, 1.0f, 0.01f, 1.0f}, 0.0f).labelled ("Predelay")) \
    field (roomSize, float, "roomSize", decimalRow (nullptr, {0.0f, 1.0f, 0.01f, 1.0f}, 0.8f).labelled ("Room Size")) \
    field (dryWetMix, float, "dryWetMix", decimalRow (nullptr, {0.0f, 1.0f, 0.01f, 1.0f}, 0.5f).labelled ("Mix")) \
    field (earlyLateMix, float, "earlyLateMix", decimalRow (nullptr, {0.0f, 1.0f, 0.01f, 1.0f}, 0.5f).labelled ("Early/Late Mix"))
// clang-format on

// ZeVove's eight parameters, each a plain 0..1 value (density 0..0.96).
class ZeVoveParameters : public EffectParameterRecord
{
public:
    PLEXA_PARAMETER_DECLARATIONS (ZeVoveParameters, PLEXA_ZEVOVE_PARAMETERS)

    ZeVoveParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processorListener);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();
};

// The built-in "ZeVove": the plate-style reverberator with early
// reflections, predelay up to 200 ms and a room size that sets the tank's
// lengths (a new size empties the tank, so the tail stops).
//
// Threads. The engine is one single-threaded record. Parameter changes on
// any thread only write the record; the audio thread copies it into the
// engine at every block start, and takes a new room size there (emptying
// the tank between two blocks, never during one). reset() on any thread
// only asks the audio thread to clear the lines at its next block.
// prepareToPlay (not playing) sets the engine up for a new rate or block
// size directly. processBlock allocates nothing and takes no lock.
class ZeVoveProcessor : public BuiltinEffectProcessor
{
public:
    static constexpr BuiltinInfo info{"ZeVove", BuiltinInfo::Kind::audioEffect, 2, 2, false, false};
    using Editor = ZeVoveEditor;

    explicit ZeVoveProcessor (const juce::PluginDescription& description);
    ~ZeVoveProcessor() override;

    // Sets the engine up for the rate, the lines cleared, when the rate or
    // the block size differs from the prepared ones; otherwise the tail
    // carries on.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}

    // Any thread: the tail is cleared at the next block.
    void reset() override;
    // Any thread: the tank's decay at the current size and decay, after
    // the pre-delay and the diffusers.
    double getTailLengthSeconds() const override;

    // Audio thread: no allocation, no locks.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    ZeVoveParameters& getEffectParameters() noexcept { return parameters; }
    const ZeVoveEngine& getEngine() const noexcept { return engine; }

private:
    ZeVoveParameters parameters;
    ZeVoveEngine engine;
    int preparedBlockSize = 0;
    float appliedRoomSize = 0.8f;
    std::atomic<bool> resetPending{false};

    // The record into the engine's controls; a changed room size empties
    // the tank.
    void applyControls() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZeVoveProcessor)
};
