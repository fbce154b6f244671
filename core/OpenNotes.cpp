/*
 * Counts open notes in a flat table of 16 x 128 counters and keeps each channel's pedals as bits,
 * with total as the sum of the counters. take() sorts a message into openNote(), closeNote() or
 * setPedal(). Ending has two steps: requests set channel bits, then endRequested() turns those
 * channels' counts and pedal bits into messages. Any change to a counter must change total too,
 * since isEmpty() and the ending loop rely on it.
 */
#include "core/OpenNotes.h"

#include "core/MidiRoom.h"

namespace
{
// The position here is the pedal's bit number in the held mask: 66 is index 1, so mask 2.
constexpr int pedalControllers[OpenNotes::numPedals] = {64, 66, 67};
} // namespace

int OpenNotes::pedalIndexOf (int controller) noexcept
{
    for (int i = 0; i < numPedals; ++i)
        if (pedalControllers[i] == controller)
            return i;

    return -1;
}

int OpenNotes::pedalController (int index) noexcept
{
    return pedalControllers[juce::jlimit (0, numPedals - 1, index)];
}

OpenNotes::Taken OpenNotes::take (const juce::uint8* data, int size) noexcept
{
    // The status byte is read before any size check, so data must hold at least one byte. 0x93
    // gives channel 4.
    const auto channel = (data[0] & 0x0f) + 1;

    if (isNoteOn (data, size))
    {
        openNote (channel, data[1]);
        return Taken::noteOn;
    }

    if (isNoteOff (data, size))
        return closeNote (channel, data[1]) ? Taken::noteOff : Taken::strayNoteOff;

    if (isPedal (data, size))
    {
        setPedal (channel, pedalIndexOf (data[1]), isPedalDown (data));
        return Taken::pedal;
    }

    return Taken::other;
}

void OpenNotes::openNote (int channel, int note) noexcept
{
    // A count this high means the sender lost track: the note stays open,
    // counted once more, so one note-off still follows each note-on.
    auto& count = counts[indexOf (channel, note)];

    if (count < 0xffff)
    {
        ++count;
        ++total;
    }
}

bool OpenNotes::closeNote (int channel, int note) noexcept
{
    auto& count = counts[indexOf (channel, note)];

    if (count == 0)
        return false;

    --count;
    --total;
    return true;
}

void OpenNotes::setPedal (int channel, int pedalIndex, bool down) noexcept
{
    if (pedalIndex < 0 || pedalIndex >= numPedals)
        return;

    auto& held = pedals[(size_t) ((channel - 1) & 15)];
    // Touches one bit only: releasing sustain from 5 (sustain and soft) leaves 4.
    held = (juce::uint8) (down ? (held | (1 << pedalIndex)) : (held & ~(1 << pedalIndex)));
}

bool OpenNotes::isOpen (int channel, int note) const noexcept
{
    return channel >= 1 && channel <= 16 && note >= 0 && note < 128 && counts[indexOf (channel, note)] > 0;
}

bool OpenNotes::isPedalDown (int channel, int pedalIndex) const noexcept
{
    return pedalIndex >= 0 && pedalIndex < numPedals && (pedalsDownOn (channel) & (1 << pedalIndex)) != 0;
}

bool OpenNotes::isEmpty() const noexcept
{
    if (total > 0)
        return false;

    for (auto held : pedals)
        if (held != 0)
            return false;

    return true;
}

bool OpenNotes::hasEndRequested() const noexcept
{
    for (int channel = 0; channel < 16; ++channel)
    {
        const auto bit = 1 << channel;

        // total spans all channels, so a note request on channel 2 counts as pending while only
        // channel 5 has open notes.
        if (((pedalsToEnd & bit) != 0 && pedals[(size_t) channel] != 0) || ((notesToEnd & bit) != 0 && total > 0))
            return true;
    }

    return false;
}

// The ends stop where the destination has no room left for ends
// (MidiRoom); what is left stays asked for.
void OpenNotes::endRequested (juce::MidiBuffer& destination, int position, int& budget) noexcept
{
    for (int channel = 0; channel < 16 && (notesToEnd | pedalsToEnd) != 0; ++channel)
    {
        const auto bit = 1 << channel;

        if ((notesToEnd & bit) != 0)
        {
            for (int note = 0; note < 128 && total > 0; ++note)
            {
                const juce::uint8 off[] = {(juce::uint8) (0x80 | channel), (juce::uint8) note, 0};

                // The counters fall only after a message was added, so a return in between loses
                // nothing: three open with a budget of 2 sends two and leaves one.
                for (auto& count = counts[(size_t) (channel * 128 + note)]; count > 0; --count, --total, --budget)
                {
                    if (budget <= 0 || ! MidiRoom::fits (destination, 3, true))
                        return;

                    destination.addEvent (off, 3, position);
                }
            }

            // Reached only when no open note is left on this channel; an early return keeps the
            // bit, and the next call resumes there.
            notesToEnd &= ~bit;
        }

        if ((pedalsToEnd & bit) != 0)
        {
            for (auto& held = pedals[(size_t) channel]; held != 0; --budget)
            {
                if (budget <= 0 || ! MidiRoom::fits (destination, 3, true))
                    return;

                // The highest bit goes first: a mask of 5 sends 67 up, then 64.
                const auto index = juce::findHighestSetBit ((juce::uint32) held);
                const juce::uint8 up[] = {(juce::uint8) (0xb0 | channel), (juce::uint8) pedalControllers[index], 0};
                destination.addEvent (up, 3, position);
                held = (juce::uint8) (held & ~(1 << index));
            }

            pedalsToEnd &= ~bit;
        }
    }
}

void OpenNotes::clear() noexcept
{
    counts.fill (0);
    pedals.fill (0);
    total = 0;
    // Pending requests go too, or they would end notes opened later.
    notesToEnd = pedalsToEnd = 0;
}

void OpenNotes::closeNotesOn (int channel) noexcept
{
    for (int note = 0; note < 128; ++note)
    {
        auto& count = counts[indexOf (channel, note)];
        // Taken off total before the count is zeroed, to keep the sum right.
        total -= count;
        count = 0;
    }
}
