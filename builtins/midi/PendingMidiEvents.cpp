/*
 * Insertion keeps the list sorted by time, so drain() can work from the front and stop at the
 * first event not yet due. Removal closes the gaps by moving later events down, which preserves
 * the order.
 */
#include "builtins/midi/PendingMidiEvents.h"

bool PendingMidiEvents::schedule (juce::uint64 time, juce::uint8 status, juce::uint8 data1, juce::uint8 data2) noexcept
{
    if (size >= capacity)
        return false;

    int index = size;

    // Strictly later events only: with 10, 20, 20 waiting, a new 20 goes to index 3 and a new 15
    // to index 1.
    while (index > 0 && events[(size_t) index - 1].time > time)
        --index;

    for (int i = size; i > index; --i)
        events[(size_t) i] = events[(size_t) i - 1];

    events[(size_t) index] = {time, status, data1, data2};
    ++size;
    return true;
}

void PendingMidiEvents::drain (juce::uint64 blockStart, juce::uint64 blockEnd, juce::MidiBuffer& destination, bool stopAtOverdue) noexcept
{
    int done = 0;

    for (; done < size; ++done)
    {
        const auto& e = events[(size_t) done];

        if (e.time >= blockEnd)
            break;

        if (e.time < blockStart)
        {
            if (stopAtOverdue)
            {
                // Counted as done so that it is removed too; the events behind it wait for the
                // next call.
                ++done;
                break;
            }

            continue;
        }

        const juce::uint8 bytes[] = {e.status, e.data1, e.data2};
        destination.addEvent (bytes, juce::MidiMessage::getMessageLengthFromFirstByte (e.status), (int) (e.time - blockStart));
    }

    for (int i = done; i < size; ++i)
        events[(size_t) (i - done)] = events[(size_t) i];

    size -= done;
}

void PendingMidiEvents::dropNotesOfChannel (int channel) noexcept
{
    int kept = 0;

    for (int i = 0; i < size; ++i)
    {
        const auto& e = events[(size_t) i];
        const auto kind = e.status & 0xf0;

        if ((kind == 0x80 || kind == 0x90) && (e.status & 0x0f) + 1 == channel)
            continue;

        // Writing in place works because kept never passes i.
        events[(size_t) kept++] = e;
    }

    size = kept;
}
