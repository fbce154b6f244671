#pragma once

#include "core/OpenNotes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <initializer_list>

// The notes and pedals a MIDI effect has sent and not yet ended, per channel,
// so that whatever changes inside the effect (a setting, a loaded state, the
// bypass, a reset, a panic) it can end exactly what it started, on the
// channel it started it, once per note-on, and never sends a note-off for a
// note it did not start.
//
// It also keeps the notes and pedals that went through the effect untouched
// while it was bypassed. The effect never saw them go down, so it could not
// end them: their releases (and a panic's ends of the notes) go out as they
// come, ahead of the effect, once it is switched on again. A pedal the effect
// sent that is still held at its input when it is bypassed carries on the
// same way.
//
// Pedals (sustain, sostenuto, soft) the effect sent down come up on their
// channel: when a pedal comes up at the effect's input and the effect has
// not let go of the same pedal on that channel by then (a setting or state
// made it swallow the release), the release goes out there; and once a pedal
// is up on every input channel, every channel the effect still holds it down
// on gets its release. An effect that merges input channels (one output
// channel takes the pedals of several) leaves out the first: there a pedal
// comes up only with the last release of those that hold it, which the
// effect sends itself or leaves to the second. An All Notes Off or All Sound
// Off at the input ends what the effect sent on that channel, whether or not
// the effect passes it on.
//
// Whatever the effect's own records lost on the way (a setting, a state or
// a mode that changed under held keys), nothing it sent outlives what holds
// it: once no key and no pedal is held at the effect's input and the effect
// holds nothing of its own (a latch, an emulated pedal, notes waiting to go
// out, a phrase playing), every note it sent and every pedal it sent down
// ends there (endWhatNothingHolds()).
//
// Every processed block's input goes through takeInput() and its output
// through pass(); a bypassed block through passBypassed(). The effect asks
// for an end of everything from any thread with requestEndAll(), and the
// next block sends it ahead of its own events. Audio thread
// otherwise; nothing here allocates once the effect has reserved its
// buffers.
class SentNotes
{
public:
    // keepsNotes false: an effect that passes notes as they come and only
    // maps controllers; its notes are neither counted nor ended, only its
    // pedals are looked after.
    explicit SentNotes (bool keepsNotes = true);

    // Before the first block: the effect merges input channels (above).
    void setMergesChannels (bool merges) noexcept { mergesChannels = merges; }

    static bool isNoteOn (const juce::uint8* data, int size) noexcept { return OpenNotes::isNoteOn (data, size); }
    static bool isNoteOff (const juce::uint8* data, int size) noexcept { return OpenNotes::isNoteOff (data, size); }
    static bool isPanic (const juce::uint8* data, int size) noexcept { return OpenNotes::isPanic (data, size); }

    // The settings that decide which notes an effect sends and which
    // note-offs end them, packed into one number (at most eight, each taken
    // modulo 256, a byte each) so that a change of any shows.
    static juce::int64 packSettings (std::initializer_list<int> values) noexcept
    {
        jassert (values.size() <= sizeof (juce::uint64));
        juce::uint64 packed = 0;

        for (auto value : values)
            packed = (packed << 8) | (juce::uint64) (value & 0xff);

        return (juce::int64) packed;
    }

    // Any thread: the next block (from its takeInput(), or a bypassed one)
    // first ends every note and pedal sent so far, and everything passed
    // while bypassed (a restart).
    void requestEndAll() noexcept { endAllRequested.store (true); }

    // Any thread: the next pass() first ends every note sent so far (a
    // change of what the effect plays; passed notes still end with their
    // own note-offs, pedals with their own releases).
    void requestEndOfSentNotes() noexcept { endSentRequested.store (true); }

    // A processed block's input, before the effect reads it: the releases of
    // what passed while bypassed are taken out (they go out with the next
    // pass(), untouched), and an All Notes Off or All Sound Off ends the
    // passed notes of its channel there. work is the effect's own reserved
    // buffer.
    void takeInput (juce::MidiBuffer& input, juce::MidiBuffer& work) noexcept;

    // Replaces destination with source's events and what takeInput() took,
    // in time order: note-ons are counted, a note-off that ends nothing is
    // dropped, an All Notes Off or All Sound Off first ends, at its place,
    // every note sent on its channel before it, and the pedals follow the
    // rules above. A requested end comes first, at sample 0 (over several
    // blocks when it is long).
    void pass (const juce::MidiBuffer& source, juce::MidiBuffer& destination) noexcept;

    // After a restart, before takeInput(): every pedal held at the input
    // goes down again at the start of input, so the effect, which forgot
    // it, sends it where its settings send pedals now. work is the effect's
    // own reserved buffer.
    void pressHeldPedalsAgain (juce::MidiBuffer& input, juce::MidiBuffer& work) noexcept;

    // A bypassed block: every note and pedal the effect sent ends at sample 0
    // (a block's worth at a time), ahead of the input, which passes untouched
    // and whose notes and pedals are counted as passed. work is the effect's
    // own reserved buffer.
    void passBypassed (juce::MidiBuffer& midi, juce::MidiBuffer& work) noexcept;

    // After pass(), when the effect holds nothing of its own: if no key and
    // no pedal is held at the input either, every note and pedal it sent
    // and has not ended ends, after the block's last event. True when there
    // was any (the effect's records of them are stale).
    bool endWhatNothingHolds (juce::MidiBuffer& destination) noexcept;

    bool inputHoldsAnything() const noexcept;

    // The input channels (bit 0 for channel 1) that hold a pedal down and
    // whose release the effect will hear: not those that went down while it
    // was bypassed (their releases pass it untouched).
    int heldPedalChannels (int pedalIndex) const noexcept;

    // The most ends a call sends into one buffer: the graph's MIDI buffer
    // has room for a block's worth, not for everything a long delay piles
    // up. What does not fit ends in the next block.
    static constexpr int endBudget = 256;

    bool isSounding (int channel, int note) const noexcept { return sent.isOpen (channel, note); }
    int getNumSounding() const noexcept { return sent.getNumNotes(); }
    int getNumPassed() const noexcept { return passed.getNumNotes(); }
    bool isPedalDown (int channel, int pedalIndex) const noexcept { return sent.isPedalDown (channel, pedalIndex); }

private:
    // A place in the input, where the output must have let go of something
    // by then: an input pedal's release (pedal 0..2), or a panic (-1); a
    // release the input took back by pressing the pedal again in the block
    // is void (pressedAgain).
    static constexpr int pressedAgain = -2;

    struct Checkpoint
    {
        int position;
        int channel;
        int pedal;
        // The pedal was up on every input channel after this release.
        bool upEverywhere;
    };

    // The input channels (bit 0 for channel 1) that hold a pedal down.
    int heldPedalAnywhere (int pedalIndex) const noexcept;
    void noteInputPedal (const juce::uint8* data, int position) noexcept;
    void noteInputKey (const juce::uint8* data, int size) noexcept;
    void reachCheckpoints (int position, bool beforeEvent, juce::MidiBuffer& destination, int& budget) noexcept;
    void letGoAt (const Checkpoint& checkpoint, juce::MidiBuffer& destination, int& budget) noexcept;

    const bool keepsNotes;
    bool mergesChannels = false;
    OpenNotes sent, passed;
    // The pedals down at the effect's input, per channel (bit per pedal),
    // and the keys held there.
    std::array<juce::uint8, 16> inputPedals{};
    OpenNotes inputKeys;
    // The last place of this block's input and output, where the ends of
    // what nothing holds go.
    int lastPlace = 0;
    // The passed notes' note-offs and passed pedals' messages taken from a
    // block's input.
    juce::MidiBuffer takenFromInput;
    std::array<Checkpoint, 64> checkpoints{};
    int numCheckpoints = 0, nextCheckpoint = 0;
    // Releases beyond the checkpoints' room: every pedal up at the input is
    // checked at the last of them.
    int lateReleaseAt = -1;
    std::atomic<bool> endAllRequested{false};
    std::atomic<bool> endSentRequested{false};
};
