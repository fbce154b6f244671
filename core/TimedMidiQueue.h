#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

// Timed MIDI messages of any length (system exclusive included) handed from
// one producer thread to one consumer thread without a lock, and without the
// producer ever allocating: each message is copied into a byte ring as a
// small header (its time and length) and its bytes. A message that finds no
// room is dropped and counted; the ring is sized so that a consumer polling
// every few milliseconds never lets that happen. (The MIDI Monitor hands its
// log over in one; the standalone program's device blocks take MIDI from
// other threads through one.)
class TimedMidiQueue
{
public:
    static constexpr std::size_t defaultCapacity = 256 * 1024;

    // capacity is rounded up to a power of two. Consumer's thread (it sizes
    // the consumer's scratch space too).
    explicit TimedMidiQueue (std::size_t capacityInBytes = defaultCapacity);

    // Producer only; no allocation, no lock. False when the message was
    // dropped (no room, or empty).
    bool push (double time, const juce::uint8* data, int numBytes) noexcept;

    // Consumer only: calls handle (time, data, numBytes) for each waiting
    // message, oldest first; returns how many there were.
    template <typename Handler>
    int popAll (Handler&& handle)
    {
        return popWhile ([&handle] (double time, const juce::uint8* data, int numBytes)
                         {
                             handle (time, data, numBytes);
                             return true; });
    }

    // Consumer only: as popAll, but a handler that returns false leaves that
    // message (and those after it) waiting for the next call.
    template <typename Handler>
    int popWhile (Handler&& take)
    {
        int count = 0;
        auto readPosition = read.load (std::memory_order_relaxed);
        const auto writePosition = write.load (std::memory_order_acquire);

        while (readPosition != writePosition)
        {
            Header header;
            copyOut (readPosition, &header, sizeof (header));
            copyOut (readPosition + sizeof (header), scratch.data(), (std::size_t) header.numBytes);

            if (! take (header.time, scratch.data(), (int) header.numBytes))
                break;

            readPosition += sizeof (header) + header.numBytes;
            read.store (readPosition, std::memory_order_release);
            ++count;
        }

        return count;
    }

    // Consumer only: forgets every waiting message.
    void clear() noexcept { read.store (write.load (std::memory_order_acquire), std::memory_order_release); }

    bool isEmpty() const noexcept { return read.load (std::memory_order_acquire) == write.load (std::memory_order_acquire); }

    long getNumDropped() const noexcept { return dropped.load (std::memory_order_relaxed); }
    std::size_t getCapacity() const noexcept { return ring.size(); }

private:
    struct Header
    {
        double time;
        juce::uint32 numBytes;
    };

    void copyIn (std::size_t position, const void* source, std::size_t numBytes) noexcept;
    void copyOut (std::size_t position, void* destination, std::size_t numBytes) const noexcept;

    std::vector<juce::uint8> ring;
    std::size_t mask;
    std::vector<juce::uint8> scratch; // the consumer's
    alignas (64) std::atomic<std::size_t> write{0};
    alignas (64) std::atomic<std::size_t> read{0};
    std::atomic<long> dropped{0};

    JUCE_DECLARE_NON_COPYABLE (TimedMidiQueue)
};
