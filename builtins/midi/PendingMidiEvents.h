#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// Short MIDI messages waiting for their sample time, in a fixed list ordered
// by time (equal times in scheduling order), for the MIDI effects that send
// notes later than they came. Audio thread only; nothing here allocates.
//
// It also counts, per channel and note, the note-ons sent and not yet ended,
// so that a flush (reset, bypass) sends only note-offs that end something:
// the graph's MIDI buffer has room for a block's worth of events, not for
// everything a long delay piles up.
class PendingMidiEvents
{
public:
    static constexpr int capacity = 4096;

    // A note-on is scheduled only while this much room is left, so its
    // note-off always finds a place.
    static constexpr int noteOnReserve = 512;

    static bool isNoteOff (juce::uint8 status, juce::uint8 velocity) noexcept
    {
        return (status & 0xf0) == 0x80 || ((status & 0xf0) == 0x90 && velocity == 0);
    }

    bool hasRoomForNoteOn() const noexcept { return size < capacity - noteOnReserve; }

    // False when the list is full (the caller sends the message now).
    bool schedule (juce::uint64 time, juce::uint8 status, juce::uint8 data1, juce::uint8 data2) noexcept;

    // Adds the events due before blockEnd at their offsets from blockStart.
    // An overdue event (before blockStart) is discarded; stopAtOverdue ends
    // the draining for this block there.
    void drain (juce::uint64 blockStart, juce::uint64 blockEnd, juce::MidiBuffer& destination, bool stopAtOverdue) noexcept;

    // The pending note-offs of sounding notes at sample 0, in list order, at
    // most maxEvents of them (the graph's buffer has room for a block's
    // worth); the rest of the list is dropped. False when note-offs are left
    // for another call.
    static constexpr int flushBudget = 256;
    bool flushNoteOffs (juce::MidiBuffer& destination, int maxEvents = flushBudget) noexcept;

    // Counts a note message the effect sends itself, not through the list
    // (drained and flushed events are counted already).
    void countSent (juce::uint8 status, juce::uint8 note, juce::uint8 velocity) noexcept;

    int getNumPending() const noexcept { return size; }

    // Forgets every waiting event and every count, sending nothing (the
    // effect's SentNotes ends what sounds).
    void clear() noexcept
    {
        size = 0;
        sounding.fill (0);
    }

private:
    struct Event
    {
        juce::uint64 time;
        juce::uint8 status, data1, data2;
    };

    juce::uint16& soundingCount (juce::uint8 status, juce::uint8 note) noexcept { return sounding[(size_t) ((status & 0x0f) * 128 + (note & 0x7f))]; }

    std::array<Event, capacity> events{};
    int size = 0;
    std::array<juce::uint16, 16 * 128> sounding{};
};
