#include "builtins/midi/SentNotes.h"

void SentNotes::pass (const juce::MidiBuffer& source, juce::MidiBuffer& destination) noexcept
{
    destination.clear();

    if (endAllRequested.exchange (false))
        endAll (destination, 0);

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

void SentNotes::endAll (juce::MidiBuffer& destination, int position) noexcept
{
    if (numSounding == 0)
        return;

    for (size_t i = 0; i < counts.size(); ++i)
    {
        const juce::uint8 off[] = {(juce::uint8) (0x80 | (i / 128)), (juce::uint8) (i % 128), 0};

        for (; counts[i] > 0; --counts[i])
            destination.addEvent (off, 3, position);
    }

    numSounding = 0;
}

void SentNotes::writeNoteOffs (juce::MidiBuffer& output, int position) const noexcept
{
    if (numSounding == 0)
        return;

    for (size_t i = 0; i < counts.size(); ++i)
    {
        const juce::uint8 off[] = {(juce::uint8) (0x80 | (i / 128)), (juce::uint8) (i % 128), 0};

        for (int n = 0; n < counts[i]; ++n)
            output.addEvent (off, 3, position);
    }
}

void SentNotes::endAllAhead (juce::MidiBuffer& midi, juce::MidiBuffer& work) noexcept
{
    endAllRequested.store (false);

    if (numSounding == 0)
        return;

    work.clear();
    endAll (work, 0);
    work.addEvents (midi, 0, -1, 0);
    midi.clear();
    midi.addEvents (work, 0, -1, 0);
    work.clear();
}

bool SentNotes::isSounding (int channel, int note) const noexcept
{
    return channel >= 1 && channel <= 16 && note >= 0 && note < 128 && counts[(size_t) ((channel - 1) * 128 + note)] > 0;
}
