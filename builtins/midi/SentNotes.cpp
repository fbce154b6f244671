#include "builtins/midi/SentNotes.h"

void SentNotes::pass (const juce::MidiBuffer& source, juce::MidiBuffer& destination) noexcept
{
    destination.clear();

    if (endAllRequested.exchange (false) && ! endAll (destination, 0))
        endAllRequested.store (true);

    for (const auto metadata : source)
    {
        const auto* data = metadata.data;
        const auto size = metadata.numBytes;

        if (isNoteOn (data, size) || isNoteOff (data, size))
        {
            auto& count = counts[(size_t) ((data[0] & 0x0f) * 128 + (data[1] & 0x7f))];

            if (isNoteOn (data, size))
            {
                // A count this high means the effect lost track: the note
                // keeps sounding, counted once more, so one note-off still
                // follows each.
                if (count < 0xffff)
                {
                    ++count;
                    ++numSounding;
                }
            }
            else if (count == 0)
            {
                continue;
            }
            else
            {
                --count;
                --numSounding;
            }
        }

        destination.addEvent (data, size, metadata.samplePosition);
    }
}

bool SentNotes::endAll (juce::MidiBuffer& destination, int position, int maxEvents) noexcept
{
    for (size_t i = 0; i < counts.size() && numSounding > 0; ++i)
    {
        const juce::uint8 off[] = {(juce::uint8) (0x80 | (i / 128)), (juce::uint8) (i % 128), 0};

        for (; counts[i] > 0; --counts[i], --numSounding, --maxEvents)
        {
            if (maxEvents <= 0)
                return false;

            destination.addEvent (off, 3, position);
        }
    }

    return true;
}

void SentNotes::endAllAhead (juce::MidiBuffer& midi, juce::MidiBuffer& work) noexcept
{
    endAllRequested.store (false);

    if (numSounding == 0)
        return;

    // What does not fit ends in the next block, bypassed or not.
    work.clear();

    if (! endAll (work, 0))
        endAllRequested.store (true);

    work.addEvents (midi, 0, -1, 0);
    midi.clear();
    midi.addEvents (work, 0, -1, 0);
    work.clear();
}

bool SentNotes::isSounding (int channel, int note) const noexcept
{
    return channel >= 1 && channel <= 16 && note >= 0 && note < 128 && counts[(size_t) ((channel - 1) * 128 + note)] > 0;
}
