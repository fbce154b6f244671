/*
 * Guards appends to a juce::MidiBuffer by comparing its byte count with two ceilings, the lower
 * for ordinary events and the higher for ends. add() classifies the event, asks fits() and either
 * appends or counts the drop; addAll() sends a slice of another buffer the same way. The drop
 * counter is one atomic shared by all buffers.
 */
#include "core/MidiRoom.h"

#include "core/OpenNotes.h"

#include <atomic>

namespace
{
std::atomic<juce::int64> numDropped{0};

constexpr int headerBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16));
} // namespace

void MidiRoom::reserve (juce::MidiBuffer& buffer)
{
    buffer.ensureSize ((size_t) reservedBytes);
}

bool MidiRoom::isEnd (const juce::uint8* data, int size) noexcept
{
    return OpenNotes::isNoteOff (data, size) || OpenNotes::isPanic (data, size)
           || (OpenNotes::isPedal (data, size) && ! OpenNotes::isPedalDown (data));
}

bool MidiRoom::fits (const juce::MidiBuffer& buffer, int size, bool end) noexcept
{
    // A 3-byte message costs 9 bytes: at 36855 a note-on reaches 36864 and passes, the next is
    // refused, while ends go on up to 74304.
    return buffer.data.size() + headerBytes + size <= (end ? reservedBytes : burstBytes);
}

bool MidiRoom::add (juce::MidiBuffer& buffer, const juce::uint8* data, int size, int position) noexcept
{
    if (! fits (buffer, size, isEnd (data, size)))
    {
        countDropped();
        return false;
    }

    buffer.addEvent (data, size, position);
    return true;
}

void MidiRoom::addAll (juce::MidiBuffer& destination, const juce::MidiBuffer& source, int start, int numSamples, int offset) noexcept
{
    for (auto it = source.findNextSamplePosition (start); it != source.cend(); ++it)
    {
        const auto event = *it;

        if (event.samplePosition >= start + numSamples)
            break;

        add (destination, event.data, event.numBytes, event.samplePosition + offset);
    }
}

void MidiRoom::countDropped() noexcept
{
    numDropped.fetch_add (1, std::memory_order_relaxed);
}

juce::int64 MidiRoom::getNumDropped() noexcept
{
    return numDropped.load (std::memory_order_relaxed);
}
