#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// A bounded queue of plain values that any number of threads may push to and
// pop from without locking or allocating: the hand-over between the audio
// thread and the threads around it (MIDI devices, OSC, the message thread).
//
// Each cell carries a sequence number that tells producers and consumers
// whose turn it is, so a reader never sees a cell a writer is still filling.
// Values come out in the order their pushes reserved cells. A push that finds
// the queue full fails (the caller decides what a dropped value means).
template <typename Value, std::size_t capacity>
class LockFreeQueue
{
    static_assert (capacity >= 2 && (capacity & (capacity - 1)) == 0, "capacity must be a power of two");
    static_assert (std::is_trivially_copyable<Value>::value, "values are copied without constructors");

public:
    LockFreeQueue() noexcept
    {
        for (std::size_t i = 0; i < capacity; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    LockFreeQueue (const LockFreeQueue&) = delete;
    LockFreeQueue& operator= (const LockFreeQueue&) = delete;

    static constexpr std::size_t getCapacity() noexcept { return capacity; }

    // Any thread. False when the queue is full.
    bool push (const Value& value) noexcept
    {
        auto position = writePosition.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& cell = cells[position & mask];
            const auto sequence = cell.sequence.load (std::memory_order_acquire);
            const auto difference = (std::intptr_t) sequence - (std::intptr_t) position;

            if (difference == 0)
            {
                if (writePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    cell.value = value;
                    cell.sequence.store (position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                position = writePosition.load (std::memory_order_relaxed);
            }
        }
    }

    // Any thread. False when nothing is waiting (or the oldest value is still
    // being written; it is there at the next call).
    bool pop (Value& result) noexcept
    {
        auto position = readPosition.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& cell = cells[position & mask];
            const auto sequence = cell.sequence.load (std::memory_order_acquire);
            const auto difference = (std::intptr_t) sequence - (std::intptr_t) (position + 1);

            if (difference == 0)
            {
                if (readPosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    result = cell.value;
                    cell.sequence.store (position + capacity, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                position = readPosition.load (std::memory_order_relaxed);
            }
        }
    }

private:
    static constexpr std::size_t mask = capacity - 1;

    struct Cell
    {
        std::atomic<std::size_t> sequence{0};
        Value value{};
    };

    std::array<Cell, capacity> cells;
    alignas (64) std::atomic<std::size_t> writePosition{0};
    alignas (64) std::atomic<std::size_t> readPosition{0};
};
