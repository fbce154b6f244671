#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// What one MIDI stream has opened and not yet closed: the note-ons not yet
// ended, counted per channel and note (a note struck twice needs two
// note-offs), and the pedals (sustain, sostenuto and soft) held down per
// channel. Whoever keeps one for a stream it sends or receives can end
// exactly what went that way, on the channel it went on, once per note-on,
// and tell a note-off that ends nothing.
//
// Ends are asked for per channel and sent a budget at a time: the buffers on
// the audio thread hold a block's worth, not everything a long chord piles
// up. What does not fit goes out with the next call.
//
// One thread at a time; nothing here allocates.
class OpenNotes
{
public:
    static constexpr int numPedals = 3;
    static constexpr int allChannels = 0xffff;

    // 0 sustain (64), 1 sostenuto (66), 2 soft (67); -1 for other controllers.
    static int pedalIndexOf (int controller) noexcept;
    static int pedalController (int index) noexcept;

    static bool isNoteOn (const juce::uint8* data, int size) noexcept
    {
        return size >= 3 && (data[0] & 0xf0) == 0x90 && data[2] > 0;
    }

    static bool isNoteOff (const juce::uint8* data, int size) noexcept
    {
        return size >= 3 && ((data[0] & 0xf0) == 0x80 || ((data[0] & 0xf0) == 0x90 && data[2] == 0));
    }

    // A sustain, sostenuto or soft pedal message; down is a value of 64 or
    // more (an instrument's own threshold).
    static bool isPedal (const juce::uint8* data, int size) noexcept
    {
        return size >= 3 && (data[0] & 0xf0) == 0xb0 && pedalIndexOf (data[1]) >= 0;
    }

    static bool isPedalDown (const juce::uint8* data) noexcept { return data[2] >= 64; }

    // All Notes Off or All Sound Off.
    static bool isPanic (const juce::uint8* data, int size) noexcept
    {
        return size >= 3 && (data[0] & 0xf0) == 0xb0 && (data[1] == 120 || data[1] == 123);
    }

    static int channelBit (const juce::uint8* data) noexcept { return 1 << (data[0] & 0x0f); }

    enum class Taken
    {
        other,
        noteOn,
        noteOff,
        // A note-off for a note that is not open: it ends nothing.
        strayNoteOff,
        pedal
    };

    // Takes one event of the stream.
    Taken take (const juce::uint8* data, int size) noexcept;

    // Opens or closes directly (channel 1..16).
    void openNote (int channel, int note) noexcept;
    bool closeNote (int channel, int note) noexcept;
    void setPedal (int channel, int pedalIndex, bool down) noexcept;

    bool isOpen (int channel, int note) const noexcept;
    bool isPedalDown (int channel, int pedalIndex) const noexcept;
    // Bit p of the pedals held on a channel.
    int pedalsDownOn (int channel) const noexcept { return pedals[(size_t) ((channel - 1) & 15)]; }

    int getNumNotes() const noexcept { return total; }
    bool isEmpty() const noexcept;

    // The channels (bit 0 for channel 1) whose notes and pedals, or only
    // notes, are to end at the next endRequested; asking again before then
    // adds channels.
    void requestEnd (int channelMask) noexcept
    {
        notesToEnd |= channelMask;
        pedalsToEnd |= channelMask;
    }

    void requestEndOfNotes (int channelMask) noexcept { notesToEnd |= channelMask; }
    bool hasEndRequested() const noexcept;

    // A note-off per open note-on, then a pedal-up per pedal down, of every
    // channel to end, into destination at position, while budget lasts (each
    // message takes one). What is ended is closed.
    void endRequested (juce::MidiBuffer& destination, int position, int& budget) noexcept;

    // Closes everything without a word; or only the notes of one channel.
    void clear() noexcept;
    void closeNotesOn (int channel) noexcept;

private:
    static size_t indexOf (int channel, int note) noexcept { return (size_t) (((channel - 1) & 15) * 128 + (note & 127)); }

    std::array<juce::uint16, 16 * 128> counts{};
    std::array<juce::uint8, 16> pedals{};
    int total = 0;
    int notesToEnd = 0, pedalsToEnd = 0;
};
