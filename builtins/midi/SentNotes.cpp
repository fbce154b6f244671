#include "builtins/midi/SentNotes.h"

namespace
{
// Room for a block's ends of passed notes and the note-offs of its input.
constexpr int takenBufferBytes = 16 * 1024;

constexpr int allChannels = 0xffff;

int channelBit (const juce::uint8* data) noexcept
{
    return 1 << (data[0] & 0x0f);
}
} // namespace

SentNotes::SentNotes()
{
    takenFromInput.ensureSize (takenBufferBytes);
}

void SentNotes::Counts::add (const juce::uint8* data) noexcept
{
    // A count this high means the effect lost track: the note keeps
    // sounding, counted once more, so one note-off still follows each.
    auto& count = counts[indexOf (data)];

    if (count < 0xffff)
    {
        ++count;
        ++total;
    }
}

bool SentNotes::Counts::remove (const juce::uint8* data) noexcept
{
    auto& count = counts[indexOf (data)];

    if (count == 0)
        return false;

    --count;
    --total;
    return true;
}

void SentNotes::Counts::endChannels (juce::MidiBuffer& destination, int position, int& budget) noexcept
{
    for (int channel = 0; channel < 16 && total > 0; ++channel)
    {
        if ((channelsToEnd & (1 << channel)) == 0)
            continue;

        for (int note = 0; note < 128; ++note)
        {
            const juce::uint8 off[] = {(juce::uint8) (0x80 | channel), (juce::uint8) note, 0};

            for (auto& count = counts[(size_t) (channel * 128 + note)]; count > 0; --count, --total, --budget)
            {
                if (budget <= 0)
                    return;

                destination.addEvent (off, 3, position);
            }
        }

        channelsToEnd &= ~(1 << channel);
    }

    if (total == 0)
        channelsToEnd = 0;
}

void SentNotes::takeInput (juce::MidiBuffer& input, juce::MidiBuffer& work) noexcept
{
    takenFromInput.clear();

    if (passed.total == 0)
    {
        passed.channelsToEnd = 0;
        return;
    }

    auto budget = endBudget;
    passed.endChannels (takenFromInput, 0, budget);

    work.clear();
    auto took = false;

    for (const auto metadata : input)
    {
        const auto* data = metadata.data;
        const auto size = metadata.numBytes;

        if (isNoteOff (data, size) && passed.remove (data))
        {
            takenFromInput.addEvent (data, size, metadata.samplePosition);
            took = true;
            continue;
        }

        if (isPanic (data, size))
        {
            passed.channelsToEnd |= channelBit (data);
            passed.endChannels (takenFromInput, metadata.samplePosition, budget);
        }

        work.addEvent (data, size, metadata.samplePosition);
    }

    // The input's own buffer held all of it, so it holds what is left.
    if (took)
    {
        input.clear();
        input.addEvents (work, 0, -1, 0);
    }

    work.clear();
}

void SentNotes::pass (const juce::MidiBuffer& source, juce::MidiBuffer& destination) noexcept
{
    destination.clear();
    auto budget = endBudget;

    // (What is left of an end of the passed notes goes out with the next
    // block's input.)
    if (endAllRequested.exchange (false))
    {
        sent.channelsToEnd = allChannels;
        passed.channelsToEnd = allChannels;
        passed.endChannels (destination, 0, budget);
    }

    if (endSentRequested.exchange (false))
        sent.channelsToEnd = allChannels;

    sent.endChannels (destination, 0, budget);

    auto next = source.cbegin();
    auto taken = takenFromInput.cbegin();

    while (next != source.cend() || taken != takenFromInput.cend())
    {
        // What was taken from the input first where both have an event at
        // one sample: it ends notes the effect did not start.
        if (taken != takenFromInput.cend() && (next == source.cend() || (*taken).samplePosition <= (*next).samplePosition))
        {
            const auto metadata = *taken++;
            destination.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
            continue;
        }

        const auto metadata = *next++;
        const auto* data = metadata.data;
        const auto size = metadata.numBytes;

        if (isNoteOn (data, size))
        {
            sent.add (data);
        }
        else if (isNoteOff (data, size))
        {
            if (! sent.remove (data))
                continue;
        }
        else if (isPanic (data, size))
        {
            sent.channelsToEnd |= channelBit (data);
            sent.endChannels (destination, metadata.samplePosition, budget);
        }

        destination.addEvent (data, size, metadata.samplePosition);
    }

    takenFromInput.clear();
}

void SentNotes::passBypassed (juce::MidiBuffer& midi, juce::MidiBuffer& work) noexcept
{
    sent.channelsToEnd = allChannels;
    endSentRequested.store (false);

    if (endAllRequested.exchange (false))
        passed.channelsToEnd = allChannels;

    work.clear();
    auto budget = endBudget;
    passed.endChannels (work, 0, budget);
    sent.endChannels (work, 0, budget);

    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        const auto size = metadata.numBytes;

        if (isNoteOn (data, size))
            passed.add (data);
        else if (isNoteOff (data, size))
            passed.remove (data);
    }

    if (work.getNumEvents() > 0)
    {
        work.addEvents (midi, 0, -1, 0);
        midi.clear();
        midi.addEvents (work, 0, -1, 0);
    }

    work.clear();
}

bool SentNotes::isSounding (int channel, int note) const noexcept
{
    return channel >= 1 && channel <= 16 && note >= 0 && note < 128 && sent.counts[(size_t) ((channel - 1) * 128 + note)] > 0;
}
