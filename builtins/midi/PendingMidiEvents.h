#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// Short MIDI messages waiting for their sample time, in a fixed list ordered
// by time (equal times in scheduling order), for the MIDI effects that send
// notes later than they came. Audio thread only; nothing here allocates.
// What the waiting notes end or start is counted when they go out (the
// effect's SentNotes).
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

    // Forgets the waiting notes of one channel (1..16), as a panic there
    // asks: their note-ons never go out, and the notes they would end are
    // ended by the panic.
    void dropNotesOfChannel (int channel) noexcept;

    int getNumPending() const noexcept { return size; }

    // Forgets every waiting event, sending nothing (the effect's SentNotes
    // ends what sounds).
    void clear() noexcept { size = 0; }

private:
    struct Event
    {
        juce::uint64 time;
        juce::uint8 status, data1, data2;
    };

    std::array<Event, capacity> events{};
    int size = 0;
};
