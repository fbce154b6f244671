#pragma once

#include "builtins/framework/ParameterTable.h"
#include "builtins/midi/MidiNoteEffect.h"
#include "builtins/midi/PendingMidiEvents.h"
#include "core/Curves.h"

#include <array>
#include <atomic>
#include <random>

class RudidurIvaEditor; // the GUI layer's (gui/builtins)

// Plain mirrors of RudidurIva's seven parameters, taken from the parameters
// as they are bound (the table holds the defaults).
class RudidurIvaParameters : public EffectParameterRecord
{
public:
    explicit RudidurIvaParameters (juce::AudioProcessorValueTreeState& tree);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();

    std::atomic<float> triggerPercent{}, startDelay{}, gateTime{}, enterGateTime{}, exitGateTime{};
    std::atomic<int> enterVel{}, exitVel{};
};

// RudidurIva turns a gating controller's window and played notes into notes:
// entering and leaving the window send a fixed note's note-on, note-off or a
// whole note; played notes are ignored, passed (gated, by chance, through a
// velocity curve) or trigger notes of their pitch after a start delay and for
// a gate time, in milliseconds or note values at the host tempo. An All
// Notes Off or All Sound Off passes on and drops what waits on its channel.
//
// Threads. The settings are atomics the editor writes and the audio thread
// reads; the pending notes, the velocity memory and the timing are the audio
// thread's. Change messages go through the effect's AudioThreadEvents: the
// audio thread never allocates, locks or posts.
class RudidurIva : public MidiNoteEffect
{
public:
    static constexpr BuiltinInfo info{"RudidurIva", BuiltinInfo::Kind::midiEffect, 0, 0, true, true};
    using Editor = RudidurIvaEditor;

    static juce::PluginDescription getDescription();

    explicit RudidurIva (const juce::PluginDescription& description);
    ~RudidurIva() override;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    std::unique_ptr<juce::XmlElement> createStateXml();
    void applyStateXml (const juce::XmlElement* xml);

    // Any thread.
    void setNoteLearning (bool learning) noexcept;

    // A time parameter's value 0..1 as a note value at the current tempo.
    double noteValueToMs (float x) const noexcept;

    void seedRandom (std::uint32_t seed) noexcept { randomEngine.seed (seed); }

    //==========================================================================
    // The settings; the editor reads and writes them directly.
    juce::String presetName{"Preset: None"};
    std::atomic<int> triggerMode{1}, ccGatingMode{0};
    std::atomic<int> ccNum{64}, ccMin{64}, ccMax{127};
    std::atomic<bool> ccInRange{false}, ccPassThru{false}, velocityFromNoteOn{true};
    std::atomic<bool> startDelayBpmMode{false}, gateTimeBpmMode{false};
    std::atomic<int> enterMode{1}, enterNoteNum{60};
    std::atomic<bool> enterGateTimeBpmMode{false};
    std::atomic<int> exitMode{3}, exitNoteNum{67};
    std::atomic<bool> exitGateTimeBpmMode{false};
    std::atomic<bool> stateReloaded{false};

    PiecewiseCurve velCurve;
    FunctionTable velCurveTable{128};

    juce::AudioProcessorValueTreeState valueTreeState;
    RudidurIvaParameters parameters;

private:
    void prepareEffect (double sampleRate, int maximumBlockSize) override;

    //==========================================================================
    // The audio thread's; nothing here allocates, locks or posts.
    void renderMidi (int numSamples, const juce::MidiBuffer& input) noexcept override;
    void forgetNotes() noexcept override;
    bool holdsNotes() const noexcept override;
    void handleEvent (const juce::uint8* data, int size, int position) noexcept;
    // The note an edge left sounding (mode 1), or -1.
    int edgeAction (int mode, int note, int velocity, float gate, bool gateInBpm, int position) noexcept;
    void endGateNote (int& note, int position) noexcept;
    void trigger (int channel, int key, juce::uint8 velocity, int position) noexcept;
    bool draw() noexcept;
    int velocityByte (float input) const noexcept;
    double timeMs (float x, bool inBpm) const noexcept;
    void add (juce::uint8 status, int data1, int data2, int position) noexcept;

    std::array<std::array<float, 128>, 16> noteOnVelocities{};
    std::mt19937 randomEngine;
    PendingMidiEvents pendingEvents;
    juce::uint64 sampleCounter = 0;
    double samplesPerMs = 44.1;
    double currentBpm = 120.0;
    double wholeNoteMs = 2000.0;
    std::atomic<bool> learnPassThrough{false}, learnEnding{false};
    // Per input channel and key, its note-ons passed on and not yet ended.
    std::array<juce::uint8, 16 * 128> passedNotes{};
    // The gate's notes sounding (entering's and leaving's), -1 for none, and
    // the controller that gates them.
    int enterGateNote = -1, exitGateNote = -1;
    int gateController = -2;
    std::atomic<bool> stateApplied{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RudidurIva)
};
