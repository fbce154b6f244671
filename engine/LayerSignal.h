#pragma once

#include <atomic>
#include <cstdint>

// An auto-reset event for handing a block between the audio thread and a
// layer's job: signal() wakes one waiter (or the next one to wait), a
// successful wait consumes the signal.
//
// Unlike juce::WaitableEvent it holds no mutex: signal() is one atomic
// exchange plus, only when somebody sleeps, one futex wake. So the audio
// thread never blocks on a lock a layer thread holds (nor the reverse), and a
// hand-over costs no more than the kernel's wake-up. A waiter spins briefly
// before it sleeps, since a layer usually answers within microseconds.
class LayerSignal
{
public:
    LayerSignal() = default;

    // Any thread; real-time safe (no allocation, no lock).
    void signal() noexcept;

    // Waits until signalled, then consumes the signal. timeoutMs < 0 waits
    // for ever. True when the signal came, false on time-out. Real-time safe
    // apart from the wait itself.
    bool wait (int timeoutMs) noexcept;

    // Drops a pending signal.
    void reset() noexcept { state.store (0, std::memory_order_release); }

    bool isSignalled() const noexcept { return state.load (std::memory_order_acquire) == 1; }

private:
    // 0 not signalled, 1 signalled. A second word counts sleepers so that
    // signal() makes the system call only when one may be asleep.
    std::atomic<std::uint32_t> state { 0 };
    std::atomic<std::uint32_t> sleepers { 0 };

    bool tryConsume() noexcept;

    LayerSignal (const LayerSignal&) = delete;
    LayerSignal& operator= (const LayerSignal&) = delete;
};
