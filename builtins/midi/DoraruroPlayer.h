#pragma once

#include "builtins/midi/MidiNoteEffect.h"
#include "core/RealtimeHandOver.h"

#include <array>
#include <atomic>
#include <map>
#include <vector>

class DoraruroPlayerEditor; // the GUI layer's (gui/builtins)

// The Doraruro Player turns single keys into chords from a Doraruro chord
// preset (".rpc"): a mapped key plays its chord's notes, each further note
// optionally later by the strum time, and its release ends them. The input
// is monophonic (a new key first releases every key still held) and only
// chord notes come out, and the All Notes Off and All Sound Off that end
// them (each drops what waits on its channel).
//
// Threads. The key map is the message thread's; a load or a restored state
// publishes a new copy, which the audio thread takes at its next block. The
// strum is an atomic; held keys, waiting notes and the clock are the audio
// thread's.
class DoraruroPlayer : public MidiNoteEffect
{
public:
    static constexpr BuiltinInfo info{"Doraruro Player", BuiltinInfo::Kind::midiEffect, 0, 0, true, true};
    using Editor = DoraruroPlayerEditor;

    struct ChordEntry
    {
        juce::String name;
        std::vector<int> notes;
    };

    using KeyMap = std::map<int, ChordEntry>;

    // The notes a chord keeps from a file (a chord of more could not be
    // played within a block's MIDI buffer anyway).
    static constexpr int maxChordNotes = 128;
    // The longest strum taken from a file or a state.
    static constexpr double maxStrumMs = 10000.0;

    static juce::PluginDescription getDescription();

    explicit DoraruroPlayer (const juce::PluginDescription& description);
    ~DoraruroPlayer() override;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==========================================================================
    // Message thread.

    // Reads a chord-preset file; on failure an alert says why and nothing
    // changes.
    bool loadPresetFile (const juce::File& file);

    // Replaces the name, the strum and the map from a "doraruro" tree (the
    // file's form or the state's).
    void readPresetXml (const juce::XmlElement& root);
    std::unique_ptr<juce::XmlElement> createStateXml() const;

    void setStrumOffsetMs (double ms);
    double getStrumOffsetMs() const noexcept { return (double) strumSamples.load() / samplesPerMs; }
    juce::uint64 getStrumSamples() const noexcept { return strumSamples.load(); }

    const juce::String& getPresetName() const noexcept { return presetName; }
    const KeyMap& getKeyMap() const noexcept { return keyMap; }

private:
    struct PendingNote
    {
        juce::uint64 time;
        juce::uint8 status, note, velocity;
        int inputNote;
    };

    static constexpr int maxPendingNotes = 1024;

    void publishMap();
    void prepareEffect (double sampleRate, int maximumBlockSize) override;

    // The audio thread's; no allocation, lock or message.
    void renderMidi (int numSamples, const juce::MidiBuffer& input) noexcept override;
    void forgetNotes() noexcept override;
    // Chord notes still waiting for their strum.
    bool holdsNotes() const noexcept override { return numPending > 0; }
    void releaseHeldKeys (const juce::MidiBuffer& input) noexcept;
    void mapEvents (const KeyMap& map) noexcept;
    void sendDueNotes (juce::uint64 end) noexcept;
    void dropPendingOf (int inputNote) noexcept;
    void forgetChannel (int channel) noexcept;

    // What a key's chord has sounded so far (status with its channel, and
    // note), so that its release ends exactly those, whatever map or strum
    // came since.
    struct StartedNote
    {
        juce::uint8 status, note;
    };

    struct StartedChord
    {
        std::array<StartedNote, maxChordNotes> notes;
        int size = 0;
    };

    // Per input key: the channel it was pressed on (1..16), 0 while up.
    std::array<juce::uint8, 128> heldKeys{};
    std::array<PendingNote, maxPendingNotes> pendingNotes{};
    int numPending = 0;
    std::array<StartedChord, 128> startedChords{};

    juce::String presetName{"No preset loaded"};
    KeyMap keyMap;
    RealtimeHandOver<KeyMap> liveMap;
    const KeyMap noMap;

    double samplesPerMs = 44.1;
    std::atomic<juce::uint64> strumSamples{0};
    juce::uint64 sampleClock = 0;

    juce::MidiBuffer released;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DoraruroPlayer)
};
