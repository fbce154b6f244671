#pragma once

#include "builtins/framework/ParameterTable.h"
#include "builtins/midi/MidiEffectBase.h"
#include "core/Curves.h"
#include "core/TempoSyncedPhasor.h"

#include <atomic>
#include <memory>

class ReDidavEditor; // the GUI layer's (gui/builtins)

// The mirrors of RE Didav's two parameters. The processor's own listener is registered first, so
// the mirrors are current when it runs (the tree calls a parameter's
// listeners in reverse order of registration).
class ReDidavParameters : public EffectParameterRecord
{
public:
    ReDidavParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processorListener);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();

    std::atomic<int> beatDiv{};
    // A fraction, 0..1.
    std::atomic<float> depth{};
};

// RE Didav, a MIDI LFO: one cycle of a drawn curve over a musical length at
// the host's tempo, scaled by a depth and sent as controller (or channel
// pressure) values on one channel, one message per sample at most and only
// when the 7-bit value changes. Incoming MIDI passes.
//
// Threads. The editor writes the channel, the controller and the sync switch
// (atomics) and the curve popup refills the 1024-entry table in place; the
// parameter callbacks store the wanted depth, and the audio thread starts a
// 100 ms ramp towards it at its next block. The audio thread publishes the
// phase for the editor and announces every block through the change notice.
class ReDidav : public MidiEffectBase, private juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr BuiltinInfo info{"RE Didav", BuiltinInfo::Kind::midiEffect, 0, 0, true, true};
    using Editor = ReDidavEditor;

    static constexpr int channelPressure = 128;
    static constexpr int tableSize = 1024;

    static juce::PluginDescription getDescription();

    explicit ReDidav (const juce::PluginDescription& description);
    ~ReDidav() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The phase of the cycle (0..1) at the end of the last block.
    double getPhase() const noexcept { return phaseForDisplay.load (std::memory_order_relaxed); }

    // The editor reads and writes these directly.
    std::atomic<int> midiChannel{1};
    std::atomic<int> ccNumber{20};
    std::atomic<bool> syncToSongPos{true};

    PiecewiseCurve lfoCurve{PiecewiseCurve::triangle};
    FunctionTable curveTable{tableSize};

    juce::AudioProcessorValueTreeState valueTreeState;
    ReDidavParameters parameters;

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // The audio thread's; no allocation, lock or message.
    void takeDepth() noexcept;
    void send (int value, int position, juce::MidiBuffer& midi) noexcept;

    TempoSyncedPhasor phasor;
    std::atomic<int> divisionIndex{3};
    std::atomic<float> requestedDepth{1.0f};
    float currentDepth = 1.0f, targetDepth = 1.0f, depthStep = 0.0f;
    int rampSamplesLeft = 0;
    std::atomic<int> rampLength{0};
    // -1: nothing sent since the last restore or release; the state restore
    // asks the audio thread to forget.
    int lastSentValue = -1;
    std::atomic<bool> forgetLastSent{false};
    std::atomic<double> phaseForDisplay{0.0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReDidav)
};
