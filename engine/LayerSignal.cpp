#include "LayerSignal.h"

#include <cerrno>
#include <chrono>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{
// A few hundred nanoseconds of polling before sleeping: enough to catch a
// layer that finishes right away, too little to matter when it does not.
constexpr int spinIterations = 64;

inline void cpuRelax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile ("yield");
#endif
}

long futexWait (std::atomic<std::uint32_t>& word, std::uint32_t expected, const timespec* relativeTimeout) noexcept
{
    return syscall (SYS_futex, reinterpret_cast<std::uint32_t*> (&word), FUTEX_WAIT_PRIVATE, expected, relativeTimeout, nullptr, 0);
}

void futexWakeOne (std::atomic<std::uint32_t>& word) noexcept
{
    syscall (SYS_futex, reinterpret_cast<std::uint32_t*> (&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
} // namespace

void LayerSignal::signal() noexcept
{
    state.store (1, std::memory_order_seq_cst);

    if (sleepers.load (std::memory_order_seq_cst) != 0)
        futexWakeOne (state);
}

bool LayerSignal::tryConsume() noexcept
{
    std::uint32_t expected = 1;
    return state.compare_exchange_strong (expected, 0, std::memory_order_acq_rel);
}

bool LayerSignal::wait (int timeoutMs) noexcept
{
    for (int i = 0; i < spinIterations; ++i)
    {
        if (state.load (std::memory_order_relaxed) == 1 && tryConsume())
            return true;

        cpuRelax();
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs < 0 ? 0 : timeoutMs);

    for (;;)
    {
        if (tryConsume())
            return true;

        timespec relative {};
        const timespec* timeout = nullptr;

        if (timeoutMs >= 0)
        {
            auto left = deadline - Clock::now();

            if (left <= Clock::duration::zero())
                return false;

            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds> (left).count();
            relative.tv_sec = (time_t) (ns / 1000000000);
            relative.tv_nsec = (long) (ns % 1000000000);
            timeout = &relative;
        }

        // Registering as a sleeper before re-checking the word closes the
        // gap in which a signal() could miss us: either it sees the sleeper
        // and wakes the futex, or we see its store and do not sleep.
        sleepers.fetch_add (1, std::memory_order_seq_cst);

        if (state.load (std::memory_order_seq_cst) == 0)
            futexWait (state, 0, timeout);

        sleepers.fetch_sub (1, std::memory_order_seq_cst);
    }
}
