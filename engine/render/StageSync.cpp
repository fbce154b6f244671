#include "engine/render/StageSync.h"

#include <chrono>
#include <climits>
#include <ctime>

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{
inline void cpuRelax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile ("yield");
#endif
}

using Clock = std::chrono::steady_clock;

// Sleeps while word holds expected, at most until deadline.
void futexWaitUntil (std::atomic<std::uint32_t>& word, std::uint32_t expected, Clock::time_point deadline) noexcept
{
    auto left = deadline - Clock::now();

    if (left <= Clock::duration::zero())
        return;

    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds> (left).count();
    timespec timeout {};
    timeout.tv_sec = (time_t) (ns / 1000000000);
    timeout.tv_nsec = (long) (ns % 1000000000);
    syscall (SYS_futex, reinterpret_cast<std::uint32_t*> (&word), FUTEX_WAIT_PRIVATE, expected, &timeout, nullptr, 0);
}

void futexWake (std::atomic<std::uint32_t>& word, int count) noexcept
{
    syscall (SYS_futex, reinterpret_cast<std::uint32_t*> (&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}
} // namespace

//==============================================================================
int StageSync::getNumAvailableCores() noexcept
{
    cpu_set_t set;
    CPU_ZERO (&set);

    if (sched_getaffinity (0, sizeof (set), &set) != 0)
        return 1;

    return CPU_COUNT (&set);
}

//==============================================================================
// Audio thread: no allocation, no locks; it sleeps only in waitForLayers.

void StageSync::beginStage() noexcept
{
    ++generation;
    numAdded = 0;
    generationAndRemaining.store (pack (generation, 0), std::memory_order_seq_cst);
}

bool StageSync::addLayer (Waiter& waiter) noexcept
{
    if (numAdded >= maxLayers)
        return false;

    waiter.generation = generation;
    added[(size_t) numAdded++] = &waiter;
    generationAndRemaining.fetch_add (1, std::memory_order_seq_cst);
    return true;
}

void StageSync::startLayers() noexcept
{
    for (int i = 0; i < numAdded; ++i)
        added[(size_t) i]->sequence.fetch_add (1, std::memory_order_seq_cst);

    wakeAll();
}

void StageSync::wakeAll() noexcept
{
    startWord.fetch_add (1, std::memory_order_seq_cst);

    if (layerSleepers.load (std::memory_order_seq_cst) != 0)
        futexWake (startWord, INT_MAX);
}

bool StageSync::waitForLayers (int timeoutMs, int spinMicroseconds) noexcept
{
    auto remaining = [this] { return (std::uint32_t) generationAndRemaining.load (std::memory_order_seq_cst); };

    for (int i = 0; i < spinIterations; ++i)
    {
        if (remaining() == 0)
            return true;

        cpuRelax();
    }

    if (spinMicroseconds > 0)
    {
        const auto spinEnd = Clock::now() + std::chrono::microseconds (spinMicroseconds);

        do
        {
            for (int i = 0; i < spinIterations; ++i)
            {
                if (remaining() == 0)
                    return true;

                cpuRelax();
            }
        } while (Clock::now() < spinEnd);
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        // Announcing the sleep before reading the word and re-checking closes
        // the gap in which the last layer could finish unseen: either it sees
        // us asleep and wakes us, or we see its count.
        audioSleeping.store (1, std::memory_order_seq_cst);
        auto seen = doneWord.load (std::memory_order_seq_cst);

        if (remaining() == 0)
        {
            audioSleeping.store (0, std::memory_order_relaxed);
            return true;
        }

        futexWaitUntil (doneWord, seen, deadline);
        audioSleeping.store (0, std::memory_order_relaxed);

        if (remaining() == 0)
            return true;

        if (Clock::now() >= deadline)
            return false;
    }
}

//==============================================================================
// Layer jobs.

bool StageSync::waitForStart (Waiter& waiter, std::uint32_t seen, int timeoutMs) noexcept
{
    for (int i = 0; i < spinIterations; ++i)
    {
        if (waiter.sequence.load (std::memory_order_acquire) != seen)
            return true;

        cpuRelax();
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        layerSleepers.fetch_add (1, std::memory_order_seq_cst);
        auto word = startWord.load (std::memory_order_seq_cst);

        if (waiter.sequence.load (std::memory_order_seq_cst) == seen)
            futexWaitUntil (startWord, word, deadline);

        layerSleepers.fetch_sub (1, std::memory_order_seq_cst);

        if (waiter.sequence.load (std::memory_order_acquire) != seen)
            return true;

        if (Clock::now() >= deadline)
            return false;
    }
}

void StageSync::layerFinished (std::uint32_t layerGeneration) noexcept
{
    auto current = generationAndRemaining.load (std::memory_order_seq_cst);

    for (;;)
    {
        // A block of an earlier generation: the audio thread has stopped
        // counting it.
        if ((std::uint32_t) (current >> 32) != layerGeneration || (std::uint32_t) current == 0)
            return;

        if (generationAndRemaining.compare_exchange_weak (current, current - 1, std::memory_order_seq_cst))
            break;
    }

    if ((std::uint32_t) current == 1)
    {
        doneWord.fetch_add (1, std::memory_order_seq_cst);

        if (audioSleeping.load (std::memory_order_seq_cst) != 0)
            futexWake (doneWord, 1);
    }
}
