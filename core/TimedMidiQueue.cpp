/*
 * Copies a message into the ring as header then bytes and reveals it with one store of the write
 * position, so the consumer never sees half of one. Positions only count up and are masked on
 * access, so their difference is the bytes in use.
 */
#include "core/TimedMidiQueue.h"

#include <cstring>

// 100 bytes asked for become 128, mask 127. Scratch matches the ring, so any message that fitted
// can be copied out whole.
TimedMidiQueue::TimedMidiQueue (std::size_t capacityInBytes)
    : ring ((std::size_t) juce::nextPowerOfTwo ((int) juce::jmax ((std::size_t) 64, capacityInBytes)))
    , mask (ring.size() - 1)
    , scratch (ring.size())
{
}

void TimedMidiQueue::copyIn (std::size_t position, const void* source, std::size_t numBytes) noexcept
{
    const auto start = position & mask;
    // What runs past the end continues at the start: in a 64-byte ring, 10 bytes at offset 60
    // split into 4 and 6.
    const auto first = juce::jmin (numBytes, ring.size() - start);
    std::memcpy (ring.data() + start, source, first);
    std::memcpy (ring.data(), static_cast<const juce::uint8*> (source) + first, numBytes - first);
}

void TimedMidiQueue::copyOut (std::size_t position, void* destination, std::size_t numBytes) const noexcept
{
    const auto start = position & mask;
    const auto first = juce::jmin (numBytes, ring.size() - start);
    std::memcpy (destination, ring.data() + start, first);
    std::memcpy (static_cast<juce::uint8*> (destination) + first, ring.data(), numBytes - first);
}

bool TimedMidiQueue::push (double time, const juce::uint8* data, int numBytes) noexcept
{
    const auto writePosition = write.load (std::memory_order_relaxed);
    // Pairs with the consumer's release store, so it has finished with the bytes about to be
    // overwritten.
    const auto readPosition = read.load (std::memory_order_acquire);
    const auto needed = sizeof (Header) + (std::size_t) juce::jmax (0, numBytes);

    if (numBytes <= 0 || needed > ring.size() - (writePosition - readPosition))
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    const Header header{time, (juce::uint32) numBytes};
    copyIn (writePosition, &header, sizeof (header));
    copyIn (writePosition + sizeof (header), data, (std::size_t) numBytes);
    write.store (writePosition + needed, std::memory_order_release);
    return true;
}
