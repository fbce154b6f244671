#pragma once

#include "builtins/framework/ParameterTable.h"
#include "builtins/midi/MidiNoteEffect.h"
#include "core/NoteTracker.h"

#include <array>
#include <atomic>
#include <random>

class VodeZazEditor; // the GUI layer's (gui/builtins)

// The plain mirror of VodeZaz's one parameter, the knob that picks a channel
// of the pool, taken from the parameter as it is bound (the table holds the
// default).
class VodeZazParameters : public EffectParameterRecord
{
public:
    static constexpr const char* channelId = "channel";

    explicit VodeZazParameters (juce::AudioProcessorValueTreeState& tree);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();

    std::atomic<float> channelKnob{};
};

// VodeZaz spreads the notes it receives over a pool of consecutive MIDI
// channels: one note per channel with a voice limit and stealing, one channel
// per chord, a channel picked by a knob or by controller 126 (optionally
// moving the sounding notes along), MPE member allocation, or an MPE
// keyboard's master controllers copied to the members. It keeps a record of
// every note it sent per channel, so a note-off reaches the channel that
// holds the note, and it handles the sustain pedal itself. An All Notes Off
// or All Sound Off goes to the whole pool and empties every record.
//
// Threads. The layer graph renders without the processor's callback lock, so
// the setters never touch the voice lists: they write atomics and ask for a
// reset, which the next block applies (ending every note it sent, then All
// Notes Off on every channel). The audio thread takes the settings once per
// block and keeps them within their limits. Change messages go through the
// processor's AudioThreadEvents: the audio thread never allocates, locks or
// posts.
class VodeZaz : public MidiNoteEffect
{
public:
    static constexpr BuiltinInfo info{"VodeZaz", BuiltinInfo::Kind::midiEffect, 0, 0, true, true};
    using Editor = VodeZazEditor;

    enum Mode
    {
        monoEP = 0,
        chord = 1,
        chordAutoReturn = 2,
        knob = 3,
        knobMoving = 4,
        cc126 = 5,
        cc126Moving = 6,
        mpeSynth = 7,
        mpeKeyboard = 8
    };

    // The records one channel keeps; a note placed on a full list ends that
    // list's oldest note first.
    static constexpr int maxVoicesPerList = 128;

    static constexpr const char* channelParameterId = VodeZazParameters::channelId;

    // The settings of a new VodeZaz, which a state without them takes too
    // (the mode starts as monoEP, random choice off).
    static constexpr int defaultPoolSize = 4;
    static constexpr int defaultFirstMidiChannel = 1;
    static constexpr int defaultVoicesPerChannel = 1;
    static constexpr int defaultMpeMasterChannel = 1;

    static juce::PluginDescription getDescription();

    explicit VodeZaz (const juce::PluginDescription& description);
    ~VodeZaz() override;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==========================================================================
    // The editor's setters (message thread); all but setPoolSize reset.
    void setMode (int m);
    void setFirstMidiChannel (int c);
    void setVoicesPerChannel (int v);
    void setPoolSize (int n);

    // Any thread. A release ends the held notes at the start of the next block.
    void setSustainPedalDown (bool down) noexcept;
    bool isSustainPedalDown() const noexcept { return pedalDown.load(); }

    // Tests make the random choices repeatable.
    void seedRandom (std::uint32_t seed) noexcept { randomEngine.seed (seed); }

    int getMode() const noexcept { return mode.load(); }
    int getPoolSize() const noexcept { return poolSize.load(); }
    int getFirstMidiChannel() const noexcept { return firstMidiChannel.load(); }
    int getVoicesPerChannel() const noexcept { return voicesPerChannel.load(); }

    // The editor writes these directly.
    std::atomic<int> mpeMasterChannel{defaultMpeMasterChannel};
    std::atomic<bool> randomMode{false};

    juce::AudioProcessorValueTreeState valueTreeState;

private:
    struct VoiceRecord
    {
        juce::uint8 note;
        juce::uint8 velocity;
        int stamp;
    };

    struct VoiceList
    {
        std::array<VoiceRecord, maxVoicesPerList> records;
        int size = 0;

        void removeAt (int index) noexcept;
    };

    void prepareEffect (double sampleRate, int maximumBlockSize) override;
    void resetEffect() noexcept override;
    // Message thread: the next block ends every note and starts afresh.
    void requestReset() noexcept { resetRequested.store (true); }

    //==========================================================================
    // The audio thread's; nothing here allocates, locks or posts.
    void renderMidi (int numSamples, const juce::MidiBuffer& input) noexcept override;
    void forgetNotes() noexcept override;
    bool holdsNotes() const noexcept override;
    // Applies a requested reset first; true when it did.
    bool takeSettings() noexcept;
    void endEverySentNote() noexcept;
    void handleEvent (const juce::uint8* data, int size, int position) noexcept;
    void copyToPool (const juce::uint8* data, int size, int position) noexcept;
    void assignNoteOn (int note, int velocity, int position) noexcept;
    void playOnCurrentChannel (int note, int velocity, int position) noexcept;
    void releaseNote (int note, int position) noexcept;
    void moveNotes (int fromChannel, int toChannel, int position) noexcept;
    void placeNote (int listIndex, int note, int velocity, int position) noexcept;
    void moveToNextChord() noexcept;
    int chooseAmong (const std::array<int, 16>& candidates, int numCandidates) noexcept;
    int channelOf (int listIndex) const noexcept;
    int listOf (int channel) const noexcept;
    int selectedChannel (float fraction) const noexcept;
    void emit (juce::uint8 status, int data1, int data2, int position) noexcept;
    void emitNoteOff (int channel, int note, int position) noexcept;

    //==========================================================================
    std::mt19937 randomEngine;
    VodeZazParameters parameters{valueTreeState};
    float lastKnobValue = 0.0f;

    NoteTracker heldNotes;
    std::atomic<bool> pedalDown{false};
    std::atomic<bool> pendingPedalRelease{false};
    // The input channels whose sustain press holds the pedal down (bit 0
    // for channel 1); the audio thread's.
    juce::uint16 sustainHolders = 0;
    std::atomic<bool> resetRequested{false};

    // Settings as the editor and the state write them.
    std::atomic<int> poolSize{defaultPoolSize};
    std::atomic<int> firstMidiChannel{defaultFirstMidiChannel};
    std::atomic<int> voicesPerChannel{defaultVoicesPerChannel};
    std::atomic<int> mode{monoEP};

    // The audio thread's copy of them for this block.
    int blockMode = monoEP, blockPoolSize = defaultPoolSize, blockFirst = defaultFirstMidiChannel, blockVoices = defaultVoicesPerChannel, blockMaster = defaultMpeMasterChannel;
    bool blockRandom = false;
    int appliedFirst = defaultFirstMidiChannel;
    int appliedPoolSize = defaultPoolSize;

    int currentChannel = 1;
    bool chordActive = false;
    bool wasPlaying = false;
    int eventCounter = 0;
    std::array<VoiceList, 16> voiceLists;
    std::array<int, 16> lastUsedStamp{};

    int blockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VodeZaz)
};
