#include "StageSync.h"

#include <algorithm>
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

// Polls done() for up to the given time, with pause instructions between
// looks and a look at the clock (and at mayGoOn) every 64 of them. True
// once done() holds.
template <typename Done, typename MayGoOn>
bool pollFor (Done&& done, int microseconds, MayGoOn&& mayGoOn) noexcept
{
    if (microseconds <= 0)
        return done();

    const auto end = Clock::now() + std::chrono::microseconds (microseconds);

    do
    {
        for (int i = 0; i < 64; ++i)
        {
            if (done())
                return true;

            cpuRelax();
        }
    } while (Clock::now() < end && mayGoOn());

    return done();
}

template <typename Done>
bool pollFor (Done&& done, int microseconds) noexcept
{
    return pollFor (done, microseconds, [] { return true; });
}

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

// Returns how many threads it woke.
int futexWake (std::atomic<std::uint32_t>& word, int count) noexcept
{
    return (int) syscall (SYS_futex, reinterpret_cast<std::uint32_t*> (&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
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

void StageSync::setPolling (int microseconds, int numCores) noexcept
{
    pollMicroseconds.store (numCores > 1 ? microseconds : 0, std::memory_order_relaxed);
    wakeAtStart.store (std::max (1, numCores), std::memory_order_relaxed);

    // The audio thread needs one core besides the running layers, a job
    // woken ahead one more. With two cores a job woken at the end of the
    // stage would only land on the core of the audio thread that is about
    // to start it.
    pollWhenLeft.store (numCores - 1, std::memory_order_relaxed);
    wakeAheadWhenLeft.store (numCores > 2 ? numCores - 2 : -1, std::memory_order_relaxed);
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

    // Not busy, so nobody renders it now: what it finished before (maybe in
    // another stage, whose generations count apart) must not pass for this
    // block.
    const auto slot = numAdded++;
    waiter.finishedGeneration.store (generation - 1, std::memory_order_relaxed);
    waiter.busy.store (true, std::memory_order_relaxed);
    waiter.slot.store (slot, std::memory_order_relaxed);
    added[(size_t) slot].store (&waiter, std::memory_order_seq_cst);
    slots[(size_t) slot].store (pack (generation, open), std::memory_order_seq_cst);
    generationAndRemaining.fetch_add (1, std::memory_order_seq_cst);
    return true;
}

void StageSync::startLayers (StageSync* next) noexcept
{
    // Before the starts: the jobs read these after seeing theirs.
    following.store (next, std::memory_order_relaxed);
    publishedCount.store (numAdded, std::memory_order_seq_cst);
    publishedGeneration.store (generation, std::memory_order_seq_cst);

    if (next != nullptr)
        next->audioCpu.store (sched_getcpu(), std::memory_order_relaxed);

    for (int i = 0; i < numAdded; ++i)
        added[(size_t) i].load (std::memory_order_relaxed)->sequence.fetch_add (1, std::memory_order_seq_cst);

    // Every job can take any start, so no more jobs are woken than there are
    // starts or cores to run them: a job beyond that would find nothing left,
    // and its wake-up is not free (each one costs the audio thread a system
    // call, and a woken real-time job pre-empts a normal-priority audio
    // thread on its core).
    wakeJobs (std::min (numAdded, wakeAtStart.load (std::memory_order_relaxed)));

    // Fewer layers than cores to spare: the next stage's jobs can have the
    // rest now.
    const auto aheadAt = wakeAheadWhenLeft.load (std::memory_order_relaxed);

    if (next != nullptr && aheadAt >= 0 && numAdded <= aheadAt)
        next->wakeAhead (aheadAt + 1 - numAdded);
}

bool StageSync::waitForLayers (int timeoutMs) noexcept
{
    auto remaining = [this] { return (int) (std::uint32_t) generationAndRemaining.load (std::memory_order_seq_cst); };

    for (int i = 0; i < spinIterations; ++i)
    {
        if (remaining() == 0)
            return true;

        cpuRelax();
    }

    // A real-time audio thread polling while every core has a layer to run
    // would keep one of them from its core: it sleeps until the running
    // layers leave it one (the job that gets there wakes it), then polls.
    const auto poll = pollMicroseconds.load (std::memory_order_relaxed);
    const auto pollAt = pollWhenLeft.load (std::memory_order_relaxed);
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    auto polled = false;

    for (;;)
    {
        // Announcing the sleep before reading the word and re-checking closes
        // the gap in which the last layer could finish unseen: either it sees
        // us asleep and wakes us, or we see its count.
        audioSleeping.store (1, std::memory_order_seq_cst);
        const auto seen = doneWord.load (std::memory_order_seq_cst);
        const auto left = remaining();

        if (left == 0)
        {
            audioSleeping.store (0, std::memory_order_relaxed);
            return true;
        }

        if (poll > 0 && ! polled && left <= pollAt)
        {
            audioSleeping.store (0, std::memory_order_relaxed);
            polled = true;

            // Jobs woken ahead keep off this core.
            if (auto* next = following.load (std::memory_order_relaxed))
                next->audioCpu.store (sched_getcpu(), std::memory_order_relaxed);

            if (pollFor ([&] { return remaining() == 0; }, poll))
                return true;

            continue;
        }

        futexWaitUntil (doneWord, seen, std::min (deadline, Clock::now() + std::chrono::milliseconds (escalateMs)));
        audioSleeping.store (0, std::memory_order_relaxed);

        if (remaining() == 0)
            return true;

        if (Clock::now() >= deadline)
            break;

        // Starts still untaken after a while: the woken jobs are held up in
        // long renders, so every job of the stage is called in to help.
        if (anyStartOpen())
            wakeAll();
    }

    // Starts nobody has taken are given up, so no job renders them later:
    // their layers are silent for this block and may start in the next.
    // Taken ones stay busy until their job is done with them.
    for (int i = 0; i < numAdded; ++i)
    {
        auto expected = pack (generation, open);

        if (slots[(size_t) i].compare_exchange_strong (expected, pack (generation, givenUp), std::memory_order_seq_cst))
            added[(size_t) i].load (std::memory_order_seq_cst)->busy.store (false, std::memory_order_release);
    }

    return false;
}

bool StageSync::anyStartOpen() const noexcept
{
    for (int i = 0; i < numAdded; ++i)
        if (slots[(size_t) i].load (std::memory_order_seq_cst) == pack (generation, open))
            return true;

    return false;
}

//==============================================================================
// Any thread.

void StageSync::wakeJobs (int maxJobs) noexcept
{
    startWord.fetch_add (1, std::memory_order_seq_cst);
    idleWord.fetch_add (1, std::memory_order_seq_cst);
    auto woken = 0;

    // Those that took part last time first: their caches hold the work.
    if (expectingSleepers.load (std::memory_order_seq_cst) != 0)
        woken = std::max (0, futexWake (startWord, maxJobs));

    if (woken < maxJobs && idleSleepers.load (std::memory_order_seq_cst) != 0)
        futexWake (idleWord, maxJobs - woken);
}

void StageSync::wakeAll() noexcept
{
    startWord.fetch_add (1, std::memory_order_seq_cst);
    idleWord.fetch_add (1, std::memory_order_seq_cst);

    if (expectingSleepers.load (std::memory_order_seq_cst) != 0)
        futexWake (startWord, INT_MAX);

    if (idleSleepers.load (std::memory_order_seq_cst) != 0)
        futexWake (idleWord, INT_MAX);
}

void StageSync::wakeAhead (int maxJobs) noexcept
{
    aheadWakes.fetch_add (1, std::memory_order_seq_cst);
    startWord.fetch_add (1, std::memory_order_seq_cst);

    if (maxJobs > 0 && expectingSleepers.load (std::memory_order_seq_cst) != 0)
    {
        const auto woken = futexWake (startWord, maxJobs);

        if (woken > 0)
            jobsWokenAhead.fetch_add ((std::uint32_t) woken, std::memory_order_relaxed);
    }
}

//==============================================================================
// Layer jobs.

bool StageSync::waitForStart (Waiter& waiter, std::uint32_t seen, std::uint32_t seenGeneration, int timeoutMs) noexcept
{
    auto started = [this, &waiter, seen, seenGeneration]
    {
        if (waiter.sequence.load (std::memory_order_acquire) == seen
            && publishedGeneration.load (std::memory_order_acquire) == seenGeneration)
            return false;

        waiter.expectsStarts = true;
        return true;
    };

    for (int i = 0; i < spinIterations; ++i)
    {
        if (started())
            return true;

        cpuRelax();
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        const auto expecting = waiter.expectsStarts;
        auto& word = expecting ? startWord : idleWord;
        auto& sleepers = expecting ? expectingSleepers : idleSleepers;
        const auto aheadSeen = aheadWakes.load (std::memory_order_seq_cst);

        sleepers.fetch_add (1, std::memory_order_seq_cst);
        const auto value = word.load (std::memory_order_seq_cst);

        if (waiter.sequence.load (std::memory_order_seq_cst) == seen
            && publishedGeneration.load (std::memory_order_seq_cst) == seenGeneration
            && (! expecting || aheadWakes.load (std::memory_order_seq_cst) == aheadSeen))
            futexWaitUntil (word, value, deadline);

        sleepers.fetch_sub (1, std::memory_order_seq_cst);

        if (started())
            return true;

        // Woken ahead: the start is due by the end of the stage before, so
        // poll for it rather than pay for another wake-up. Never on the
        // audio thread's core: a job at real-time priority would keep a
        // normal-priority audio thread from starting it. A poll that runs
        // out means the layer has left the blocks, or they take long: the
        // job sleeps through wake-ups ahead until it is started again.
        if (expecting && aheadWakes.load (std::memory_order_relaxed) != aheadSeen)
        {
            auto besideAudio = [this] { return sched_getcpu() != audioCpu.load (std::memory_order_relaxed); };

            if (besideAudio())
            {
                if (pollFor (started, pollMicroseconds.load (std::memory_order_relaxed), besideAudio))
                    return true;

                if (besideAudio())
                    waiter.expectsStarts = false;
            }
        }

        if (Clock::now() >= deadline)
            return false;
    }
}

std::uint32_t StageSync::renderStartedLayers (const Waiter& own) noexcept
{
    // Read after the job's start or the stage's new generation was seen, so
    // both belong to that generation or a later one; a slot of any other
    // generation is never taken.
    const auto current = publishedGeneration.load (std::memory_order_seq_cst);
    const auto count = std::min (publishedCount.load (std::memory_order_seq_cst), (int) maxLayers);
    const auto first = own.slot.load (std::memory_order_relaxed);

    for (int i = 0; i < count; ++i)
        takeAndRender ((first + i) % count, current);

    return current;
}

bool StageSync::takeAndRender (int slot, std::uint32_t slotGeneration) noexcept
{
    auto& state = slots[(size_t) slot];
    auto expected = pack (slotGeneration, open);

    if (state.load (std::memory_order_seq_cst) != expected)
        return false;

    // Read while the slot is still open in this generation: the audio
    // thread refills a slot only after it is taken or given up, so if the
    // slot can still be taken, this is its waiter.
    auto* waiter = added[(size_t) slot].load (std::memory_order_seq_cst);

    if (! state.compare_exchange_strong (expected, pack (slotGeneration, taken), std::memory_order_seq_cst))
        return false;

    waiter->render (waiter->owner);
    waiter->finishedGeneration.store (slotGeneration, std::memory_order_release);
    waiter->busy.store (false, std::memory_order_release);
    layerFinished (slotGeneration);
    return true;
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

    const auto left = (int) (std::uint32_t) current - 1;

    // The end of the stage, or the point from which the running layers
    // leave the audio thread a core to poll on.
    if (left == 0 || left == pollWhenLeft.load (std::memory_order_relaxed))
    {
        doneWord.fetch_add (1, std::memory_order_seq_cst);

        if (audioSleeping.load (std::memory_order_seq_cst) != 0)
            futexWake (doneWord, 1);
    }

    // This job's core is free for one job of the next stage.
    const auto aheadAt = wakeAheadWhenLeft.load (std::memory_order_relaxed);

    if (aheadAt >= 0 && left <= aheadAt)
        if (auto* next = following.load (std::memory_order_relaxed))
            next->wakeAhead (1);
}
