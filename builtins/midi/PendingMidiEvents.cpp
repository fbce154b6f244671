#include "builtins/midi/PendingMidiEvents.h"

bool PendingMidiEvents::schedule (juce::uint64 time, juce::uint8 status, juce::uint8 data1, juce::uint8 data2) noexcept
{
    if (size >= capacity)
        return false;

    int index = size;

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
                ++done;
                break;
            }

            continue;
        }

        const juce::uint8 bytes[] = {e.status, e.data1, e.data2};
        destination.addEvent (bytes, juce::MidiMessage::getMessageLengthFromFirstByte (e.status), (int) (e.time - blockStart));
        countSent (e.status, e.data1, e.data2);
    }

    for (int i = done; i < size; ++i)
        events[(size_t) (i - done)] = events[(size_t) i];

    size -= done;
}

bool PendingMidiEvents::flushNoteOffs (juce::MidiBuffer& destination, int maxEvents) noexcept
{
    int sent = 0, kept = 0;

    for (int i = 0; i < size; ++i)
    {
        const auto e = events[(size_t) i];

        if (! isNoteOff (e.status, e.data2) || soundingCount (e.status, e.data1) == 0)
            continue;

        if (sent < maxEvents)
        {
            const juce::uint8 bytes[] = {e.status, e.data1, e.data2};
            destination.addEvent (bytes, 3, 0);
            countSent (e.status, e.data1, e.data2);
            ++sent;
        }
        else
        {
            events[(size_t) kept++] = e;
        }
    }

    size = kept;
    return kept == 0;
}

void PendingMidiEvents::countSent (juce::uint8 status, juce::uint8 note, juce::uint8 velocity) noexcept
{
    auto& count = soundingCount (status, note);

    if ((status & 0xf0) != 0x80 && (status & 0xf0) != 0x90)
        return;

    if (! isNoteOff (status, velocity))
        count = (juce::uint16) juce::jmin (65535, count + 1);
    else if (count > 0)
        --count;
}
