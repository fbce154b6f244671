#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <initializer_list>

// The notes a MIDI effect has sent and not yet ended, per channel and note,
// so that whatever changes inside the effect (a setting, a loaded state, the
// bypass, a reset) it can end exactly what it started, on the channel it
// started it, and never sends a note-off for a note it did not start.
//
// Every block's output goes through pass(); the effect asks for an end of
// everything from any thread with requestEndAll(), and the next pass sends
// it ahead of the block's own events. Audio thread otherwise; nothing here
// allocates once the effect has reserved its buffers.
class SentNotes
{
public:
    static bool isNoteOn (const juce::uint8* data, int size) noexcept
    {
        return size >= 3 && (data[0] & 0xf0) == 0x90 && data[2] > 0;
    }

    static bool isNoteOff (const juce::uint8* data, int size) noexcept
    {
        return size >= 3 && ((data[0] & 0xf0) == 0x80 || ((data[0] & 0xf0) == 0x90 && data[2] == 0));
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

    // Any thread: the next pass() first ends every note sent so far.
    void requestEndAll() noexcept { endAllRequested.store (true); }

    // Replaces destination with source's events: note-ons are counted, a
    // note-off that ends nothing is dropped. A requested end comes first,
    // at sample 0 (over several blocks when it is long).
    void pass (const juce::MidiBuffer& source, juce::MidiBuffer& destination) noexcept;

    // A note-off at position for every note sounding (one per note-on), into
    // destination, at most maxEvents of them: the graph's MIDI buffer has room
    // for a block's worth, not for everything a long delay piles up. True
    // when nothing sounds any more; otherwise the next call goes on.
    static constexpr int endBudget = 256;
    bool endAll (juce::MidiBuffer& destination, int position, int maxEvents = endBudget) noexcept;

    // For a bypassed block: every note ends at sample 0 (a block's worth at a
    // time), ahead of the input that passes untouched (work is the effect's
    // own reserved buffer).
    void endAllAhead (juce::MidiBuffer& midi, juce::MidiBuffer& work) noexcept;

    bool isSounding (int channel, int note) const noexcept;
    int getNumSounding() const noexcept { return numSounding; }

private:
    std::array<juce::uint16, 16 * 128> counts{};
    int numSounding = 0;
    std::atomic<bool> endAllRequested{false};
};
