#pragma once

#include "builtins/effects/common/BuiltinEffect.h"
#include "builtins/effects/zevove/ZeVoveEngine.h"

class ZeVoveEditor; // the GUI layer's (gui/builtins)

// ZeVove's eight parameters, each a plain 0..1 value (density 0..0.96).
class ZeVoveParameters : public EffectParameterRecord
{
public:
    static constexpr const char* dampingId = "damping";
    static constexpr const char* densityId = "density";
    static constexpr const char* bandwidthId = "bandwidth";
    static constexpr const char* decayId = "decay";
    static constexpr const char* predelayId = "predelay";
    static constexpr const char* roomSizeId = "roomSize";
    static constexpr const char* dryWetMixId = "dryWetMix";
    static constexpr const char* earlyLateMixId = "earlyLateMix";

    ZeVoveParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processorListener);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();

    std::atomic<float> damping{};
    std::atomic<float> density{};
    std::atomic<float> bandwidth{};
    std::atomic<float> decay{};
    std::atomic<float> predelay{};
    std::atomic<float> roomSize{};
    std::atomic<float> dryWetMix{};
    std::atomic<float> earlyLateMix{};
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
