#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <initializer_list>

// The notes a MIDI effect has sent and not yet ended, per channel and note,
// so that whatever changes inside the effect (a setting, a loaded state, the
// bypass, a reset, a panic) it can end exactly what it started, on the
// channel it started it, once per note-on, and never sends a note-off for a
// note it did not start.
//
// It also keeps the notes that went through the effect untouched while it
// was bypassed. The effect never saw their note-ons, so it could not end
// them: their note-offs (and a panic's ends of them) go out as they come,
// ahead of the effect, once it is switched on again.
//
// Every processed block's input goes through takeInput() and its output
// through pass(); a bypassed block through passBypassed(). The effect asks
// for an end of everything from any thread with requestEndAll(), and the
// next pass sends it ahead of the block's own events. Audio thread
// otherwise; nothing here allocates once the effect has reserved its
// buffers.
class SentNotes
{
public:
    SentNotes();

    static bool isNoteOn (const juce::uint8* data, int size) noexcept
    {
        return size >= 3 && (data[0] & 0xf0) == 0x90 && data[2] > 0;
    }

    static bool isNoteOff (const juce::uint8* data, int size) noexcept
    {
        return size >= 3 && ((data[0] & 0xf0) == 0x80 || ((data[0] & 0xf0) == 0x90 && data[2] == 0));
    }

    // All Notes Off or All Sound Off.
    static bool isPanic (const juce::uint8* data, int size) noexcept
    {
        return size >= 3 && (data[0] & 0xf0) == 0xb0 && (data[1] == 120 || data[1] == 123);
    }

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

    // Any thread: the next pass() first ends every note sent so far, and
    // every note passed while bypassed (a restart).
    void requestEndAll() noexcept { endAllRequested.store (true); }

    // Any thread: the next pass() first ends every note sent so far (a
    // change of what the effect plays; passed notes still end with their
    // own note-offs).
    void requestEndOfSentNotes() noexcept { endSentRequested.store (true); }

    // A processed block's input, before the effect reads it: the note-offs
    // of notes passed while bypassed are taken out (they go out with the
    // next pass(), untouched), and an All Notes Off or All Sound Off ends the
    // passed notes of its channel there. work is the effect's own reserved
    // buffer.
    void takeInput (juce::MidiBuffer& input, juce::MidiBuffer& work) noexcept;

    // Replaces destination with source's events and what takeInput() took,
    // in time order: note-ons are counted, a note-off that ends nothing is
    // dropped, and an All Notes Off or All Sound Off first ends, at its
    // place, every note sent on its channel before it. A requested end comes
    // first, at sample 0 (over several blocks when it is long).
    void pass (const juce::MidiBuffer& source, juce::MidiBuffer& destination) noexcept;

    // A bypassed block: every note the effect sent ends at sample 0 (a
    // block's worth at a time), ahead of the input, which passes untouched
    // and whose notes are counted as passed. work is the effect's own
    // reserved buffer.
    void passBypassed (juce::MidiBuffer& midi, juce::MidiBuffer& work) noexcept;

    // A note-off at position for every note of the channels still to end
    // (one per note-on) into destination, within the budget: the graph's
    // MIDI buffer has room for a block's worth, not for everything a long
    // delay piles up. What does not fit ends in the next block.
    static constexpr int endBudget = 256;

    bool isSounding (int channel, int note) const noexcept;
    int getNumSounding() const noexcept { return sent.total; }
    int getNumPassed() const noexcept { return passed.total; }

private:
    // Note-ons not yet ended, per channel and note.
    struct Counts
    {
        std::array<juce::uint16, 16 * 128> counts{};
        int total = 0;
        // Channels (bit 0 for channel 1) whose notes are still to end.
        int channelsToEnd = 0;

        static size_t indexOf (const juce::uint8* data) noexcept { return (size_t) ((data[0] & 0x0f) * 128 + (data[1] & 0x7f)); }
        void add (const juce::uint8* data) noexcept;
        // False when it ends nothing.
        bool remove (const juce::uint8* data) noexcept;
        void endChannels (juce::MidiBuffer& destination, int position, int& budget) noexcept;
    };

    Counts sent, passed;
    // The passed notes' note-offs taken from a block's input.
    juce::MidiBuffer takenFromInput;
    std::atomic<bool> endAllRequested{false};
    std::atomic<bool> endSentRequested{false};
};
