#pragma once

#include "builtins/midi/MidiNoteEffect.h"
#include "core/EventBus.h"
#include "core/KeyNotes.h"
#include "core/NoteTracker.h"
#include "core/PedalRoutes.h"

#include <array>
#include <atomic>

class MidiFilterEditor; // the GUI layer's (gui/builtins)

// MIDI Filter: lets one input channel through, converts channel messages to
// another channel, keeps notes inside a key range, transposes a second key
// window, passes, drops or emulates the sustain pedal (held or latched), and
// drops pitch bend, aftertouch, system messages and listed controllers.
//
// For every incoming key (per input channel) it remembers what each of its
// note-ons was sent as, so each note-off follows its note-on whatever the
// transposition, the channel conversion, the key range and the channel
// filter have become in between; and for every input channel the channels
// its pedals (sustain, sostenuto, soft) went down on, so each release goes
// there whatever the channels, the controller list and the sustain mode
// have become. An All Notes Off or All Sound Off ends what came in on its
// channel (even one no longer let through), passes whatever the controller
// list says, and lets go of the emulated pedal.
//
// Threads. The settings are atomics the editor writes one at a time and the
// audio thread reads at its next event. The note record and the held notes
// are the audio thread's; the emulated pedal state is an atomic because the
// editor's pedal button sets it too. Note numbers for the note boxes'
// learning and change messages go through the filter's own
// AudioThreadEvents: the audio thread never allocates, locks or posts.
class MidiFilter : public MidiNoteEffect
{
public:
    static constexpr BuiltinInfo info{"MIDI Filter", BuiltinInfo::Kind::midiEffect, 0, 0, true, true};
    using Editor = MidiFilterEditor;

    static constexpr int numFilteredCCs = 6;

    enum SustainMode
    {
        passSustain = 0,
        suppressSustain = 1,
        emulateSustain = 2,
        emulateSustainLatched = 3
    };

    static juce::PluginDescription getDescription();

    explicit MidiFilter (const juce::PluginDescription& description);
    ~MidiFilter() override;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==========================================================================
    // False when the emulated pedal is already in that state. A release
    // ends the notes it held at the start of the next block. Any thread.
    bool setSustainPedalDown (bool down) noexcept;
    bool isSustainPedalDown() const noexcept { return pedalDown.load(); }

    //==========================================================================
    // The settings; the editor reads and writes them directly.
    std::atomic<int> sustainMode{passSustain};
    std::atomic<int> lokey{0};
    std::atomic<int> hikey{127};
    std::atomic<int> midiChannel{0};
    std::atomic<int> convChannel{0};
    std::atomic<int> transposeOffset{0};
    std::atomic<int> tposeLokey{0};
    std::atomic<int> tposeHikey{127};
    std::atomic<bool> suppressAllNoteEvents{false};
    std::atomic<bool> suppressMultipleNoteOns{false};
    std::atomic<bool> suppressSystemMessages{true};
    std::atomic<bool> suppressPitchBend{false};
    std::atomic<bool> suppressAfterTouch{false};
    std::atomic<bool> passFilteredCCs{false};
    std::array<std::atomic<int>, numFilteredCCs> filteredCC;

    // Every incoming note number (event id = key), for the note boxes.
    EventBroadcaster noteEvents;

private:
    void prepareEffect (double, int) override {}

    //==========================================================================
    // The audio thread's; nothing here allocates, locks or posts.
    void renderMidi (int numSamples, const juce::MidiBuffer& input) noexcept override;
    void forgetNotes() noexcept override;
    bool holdsNotes() const noexcept override;
    void handleEvent (const juce::uint8* data, int size, int position) noexcept;
    void handleSustain (bool press, int inputChannel) noexcept;
    void handleNote (juce::uint8* bytes, int channel, int key, bool isNoteOn, int position) noexcept;
    void releasePedalHeldNotes (int position) noexcept;
    void changePedal (bool down) noexcept;
    NoteTracker& heldOn (int channel) noexcept { return heldNotes[(size_t) (channel - 1)]; }
    void emit (const juce::uint8* data, int size, int position) noexcept;
    void emitNoteOff (const KeyNotes::Note& note, int position) noexcept;
    // A pedal message as it goes out; a press is recorded for its release.
    void emitPedal (const juce::uint8* bytes, int inputChannel, int position) noexcept;
    void endKeyNotes (int channel, int key, int position) noexcept;
    bool isListedController (int number) const noexcept;

    // Keys per input channel; the emulated pedal holds all of them alike.
    ChannelNoteTrackers heldNotes;
    std::atomic<bool> pedalDown{false};
    std::atomic<bool> pendingPedalRelease{false};
    // The input channels whose sustain press holds the emulated pedal down
    // (bit 0 for channel 1); 0 while it is up or latched.
    juce::uint16 pedalHolders = 0;
    KeyNotes keyNotes;
    PedalRoutes pedalRoutes;
    int lastSustainMode = passSustain;
    int blockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiFilter)
};
