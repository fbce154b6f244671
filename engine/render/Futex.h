#pragma once

// The few futex calls the render hand-over is built on: a sleeping thread
// costs nothing, and waking it takes no lock. Linux only.

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Futex
{
using Clock = std::chrono::steady_clock;

inline void cpuRelax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Sleeps while word holds expected, at most until deadline.
inline void waitUntil (std::atomic<std::uint32_t>& word, std::uint32_t expected, Clock::time_point deadline) noexcept
{
    auto left = deadline - Clock::now();

    if (left <= Clock::duration::zero())
        return;

    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds> (left).count();
    timespec timeout{};
    timeout.tv_sec = (time_t) (ns / 1000000000);
    timeout.tv_nsec = (long) (ns % 1000000000);
    syscall (SYS_futex, reinterpret_cast<std::uint32_t*> (&word), FUTEX_WAIT_PRIVATE, expected, &timeout, nullptr, 0);
}

// Sleeps while word holds expected.
inline void wait (std::atomic<std::uint32_t>& word, std::uint32_t expected) noexcept
{
    syscall (SYS_futex, reinterpret_cast<std::uint32_t*> (&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

// Returns how many sleepers were woken.
inline int wake (std::atomic<std::uint32_t>& word, int count) noexcept
{
    const auto woken = syscall (SYS_futex, reinterpret_cast<std::uint32_t*> (&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
    return woken > 0 ? (int) woken : 0;
}
} // namespace Futex
