#include "engine/render/StageSync.h"

#include "engine/render/Futex.h"

#include <juce_core/juce_core.h>

#include <sched.h>

namespace
{
constexpr int spinIterations = 64;

std::uint32_t generationOf (std::uint64_t word) noexcept { return (std::uint32_t) (word >> 32); }

// The claim word's three counts, of up to 1023 each (maxLayers is 256).
constexpr std::uint64_t countMask = 0x3ff;
int workerOnlyLeftOf (std::uint64_t claim) noexcept { return (int) ((claim >> 20) & countMask); }
int sharedLeftOf (std::uint64_t claim) noexcept { return (int) ((claim >> 10) & countMask); }
int takenByWorkersOf (std::uint64_t claim) noexcept { return (int) (claim & countMask); }

std::uint64_t claimWord (std::uint32_t generation, int workerOnlyLeft, int sharedLeft, int takenByWorkers) noexcept
{
    return ((std::uint64_t) generation << 32) | ((std::uint64_t) workerOnlyLeft << 20) | ((std::uint64_t) sharedLeft << 10) | (std::uint64_t) takenByWorkers;
}

int numWorkerOnlyOf (std::uint64_t published) noexcept { return (int) ((published >> 16) & 0xffff); }
int numSharedOf (std::uint64_t published) noexcept { return (int) (published & 0xffff); }

int currentCpu() noexcept { return sched_getcpu(); }
} // namespace

//==============================================================================
void StageSync::Work::add (std::int64_t recentTicks, bool workerOnly, std::int64_t unknownTicks) noexcept
{
    const auto ticks = recentTicks < 0 ? unknownTicks : recentTicks;
    longestTicks = juce::jmax (longestTicks, ticks);

    if (workerOnly)
    {
        ++numWorkerOnly;
        workerOnlyTicks += ticks;
    }
    else
    {
        ++numShared;
        sharedTicks += ticks;
    }
}

//==============================================================================
// Audio thread: no allocation, no locks; it sleeps only in wait.

void StageSync::begin() noexcept
{
    ++generation;
    numWorkerOnly = 0;
    numShared = 0;
}

bool StageSync::add (RenderedLayer& layer, bool isWorkerOnly) noexcept
{
    if (getNumLayers() >= maxLayers)
        return false;

    if (isWorkerOnly)
        workerOnly[(size_t) numWorkerOnly++] = &layer;
    else
        shared[(size_t) numShared++] = &layer;

    return true;
}

StageSync::Work StageSync::getWork (std::int64_t unknownTicks) const noexcept
{
    Work work;

    for (int i = 0; i < numWorkerOnly; ++i)
        work.add (workerOnly[(size_t) i]->getRecentRenderTicks(), true, unknownTicks);

    for (int i = 0; i < numShared; ++i)
        work.add (shared[(size_t) i]->getRecentRenderTicks(), false, unknownTicks);

    return work;
}

void StageSync::renderAlone() noexcept
{
    const auto cpu = currentCpu();

    for (int i = 0; i < numShared; ++i)
    {
        auto* layer = shared[(size_t) i];
        layer->lastRenderCpu.store (cpu, std::memory_order_relaxed);
        layer->renderBlock();
        layer->endBlock();
    }
}

void StageSync::publish() noexcept
{
    // The layers a worker must render come first: workers take from the
    // front, the audio thread from the back.
    auto fill = [this] (int index, RenderedLayer* layer)
    {
        auto& slot = slots[(size_t) index];
        slot.layer.store (layer, std::memory_order_release);
        slot.lastCpu.store (layer->lastRenderCpu.load (std::memory_order_relaxed), std::memory_order_relaxed);
        slot.state.store (tag (generation, slotPublished), std::memory_order_release);
    };

    for (int i = 0; i < numWorkerOnly; ++i)
        fill (i, workerOnly[(size_t) i]);

    for (int i = 0; i < numShared; ++i)
        fill (numWorkerOnly + i, shared[(size_t) i]);

    const auto count = getNumLayers();
    remaining.store (tag (generation, (std::uint64_t) count), std::memory_order_seq_cst);
    published.store (((std::uint64_t) generation << 32) | ((std::uint64_t) numWorkerOnly << 16) | (std::uint64_t) numShared, std::memory_order_seq_cst);
    claim.store (claimWord (generation, numWorkerOnly, numShared, 0), std::memory_order_seq_cst);
}

void StageSync::renderShare() noexcept
{
    auto current = claim.load (std::memory_order_acquire);

    for (;;)
    {
        if (generationOf (current) != generation)
            return;

        const auto sharedLeft = sharedLeftOf (current);

        if (sharedLeft == 0)
            return;

        if (claim.compare_exchange_weak (current, claimWord (generation, workerOnlyLeftOf (current), sharedLeft - 1, takenByWorkersOf (current)), std::memory_order_acq_rel))
        {
            renderSlotAmong (generation, numWorkerOnly, getNumLayers(), true, nullptr);
            current = claim.load (std::memory_order_acquire);
        }
    }
}

bool StageSync::wait (int timeoutMs, int spinMicroseconds, WaitWork* work) noexcept
{
    auto done = [this]
    {
        const auto word = remaining.load (std::memory_order_seq_cst);
        return generationOf (word) == generation && (std::uint32_t) word == 0;
    };

    for (int i = 0; i < spinIterations; ++i)
    {
        if (done())
            return true;

        if (work != nullptr)
            work->whileWaiting();

        Futex::cpuRelax();
    }

    if (spinMicroseconds > 0)
    {
        const auto spinEnd = Futex::Clock::now() + std::chrono::microseconds (spinMicroseconds);

        do
        {
            for (int i = 0; i < spinIterations; ++i)
            {
                if (done())
                    return true;

                if (work != nullptr)
                    work->whileWaiting();

                Futex::cpuRelax();
            }
        } while (Futex::Clock::now() < spinEnd);
    }

    const auto deadline = Futex::Clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        // Announcing the sleep before reading the word and checking again
        // closes the gap in which the last layer could finish unseen: either
        // it sees the audio thread asleep and wakes it, or the audio thread
        // sees its count.
        audioSleeping.store (1, std::memory_order_seq_cst);
        const auto seen = doneWord.load (std::memory_order_seq_cst);

        if (done())
        {
            audioSleeping.store (0, std::memory_order_relaxed);
            return true;
        }

        Futex::waitUntil (doneWord, seen, deadline);
        audioSleeping.store (0, std::memory_order_relaxed);

        if (done())
            return true;

        if (Futex::Clock::now() >= deadline)
            return false;
    }
}

int StageSync::close() noexcept
{
    // No thread takes another slot of this generation from here on; one
    // that counted a layer off already finds its slot freed below, or takes
    // it first and renders it.
    claim.store (claimWord (generation, 0, 0, 0), std::memory_order_seq_cst);

    auto stillRendering = 0;

    for (int i = 0; i < getNumLayers(); ++i)
    {
        auto& slot = slots[(size_t) i];
        auto* layer = slot.layer.load (std::memory_order_relaxed);
        auto state = tag (generation, slotPublished);

        // Nobody took it: it was not rendered and is idle again.
        if (slot.state.compare_exchange_strong (state, tag (generation, slotFree), std::memory_order_acq_rel))
        {
            layer->renderedThisBlock = false;
            layer->endBlock();
            continue;
        }

        if (state == tag (generation, slotDone))
            continue;

        // Still rendering: its thread ends the block whenever it returns.
        layer->renderedThisBlock = false;
        ++stillRendering;
    }

    return stillRendering;
}

//==============================================================================
// Workers.

int StageSync::getNumTakenByWorkers() const noexcept
{
    return takenByWorkersOf (claim.load (std::memory_order_seq_cst));
}

bool StageSync::hasWork() const noexcept
{
    const auto current = claim.load (std::memory_order_seq_cst);
    return workerOnlyLeftOf (current) + sharedLeftOf (current) > 0;
}

bool StageSync::renderOne (RenderingSlot& rendering, std::atomic<int>* idleCount) noexcept
{
    auto current = claim.load (std::memory_order_acquire);

    for (;;)
    {
        const auto workerOnlyLeft = workerOnlyLeftOf (current);
        const auto sharedLeft = sharedLeftOf (current);

        if (workerOnlyLeft + sharedLeft == 0)
            return false;

        // The layers only a worker may render first: the audio thread never
        // takes them.
        const auto workerOnlyTaken = workerOnlyLeft > 0;
        const auto claimGeneration = generationOf (current);
        const auto next = claimWord (claimGeneration, workerOnlyLeft - (workerOnlyTaken ? 1 : 0), sharedLeft - (workerOnlyTaken ? 0 : 1), takenByWorkersOf (current) + 1);

        if (claim.compare_exchange_weak (current, next, std::memory_order_seq_cst))
        {
            if (idleCount != nullptr)
                idleCount->fetch_sub (1, std::memory_order_seq_cst);

            // The stage's kinds of slots, unless a later stage has replaced
            // it (this one gave up on its layers meanwhile).
            const auto counts = published.load (std::memory_order_seq_cst);

            if (generationOf (counts) == claimGeneration)
            {
                const auto numWorkerOnlySlots = numWorkerOnlyOf (counts);

                if (workerOnlyTaken)
                    renderSlotAmong (claimGeneration, 0, numWorkerOnlySlots, false, &rendering);
                else
                    renderSlotAmong (claimGeneration, numWorkerOnlySlots, numWorkerOnlySlots + numSharedOf (counts), false, &rendering);
            }

            if (idleCount != nullptr)
                idleCount->fetch_add (1, std::memory_order_seq_cst);

            return true;
        }
    }
}

bool StageSync::renderSlotAmong (std::uint32_t slotGeneration, int first, int last, bool fromBack, RenderingSlot* rendering) noexcept
{
    const auto untaken = tag (slotGeneration, slotPublished);
    const auto cpu = currentCpu();
    const auto count = last - first;

    // Two rounds: the slots whose layer this CPU rendered last, then any.
    // Counting off a layer promised one of the kind to this thread, so the
    // second round finds one unless the stage gave up on its layers.
    for (const auto anyLayer : {false, true})
    {
        for (int n = 0; n < count; ++n)
        {
            const auto index = fromBack ? last - 1 - n : first + n;
            auto& slot = slots[(size_t) index];

            if (slot.state.load (std::memory_order_acquire) != untaken)
                continue;

            if (! anyLayer && (cpu < 0 || slot.lastCpu.load (std::memory_order_relaxed) != cpu))
                continue;

            if (renderSlot (slotGeneration, index, rendering))
                return true;
        }
    }

    return false;
}

bool StageSync::renderSlot (std::uint32_t slotGeneration, int index, RenderingSlot* rendering) noexcept
{
    auto& slot = slots[(size_t) index];

    // The layer is read before the slot is taken: once taken, the audio
    // thread may fill the slot for a later stage (after giving up on this
    // one), and a layer read then could be another one. The take fails when
    // the slot has changed since.
    auto* layer = slot.layer.load (std::memory_order_acquire);
    auto expected = tag (slotGeneration, slotPublished);

    if (! slot.state.compare_exchange_strong (expected, tag (slotGeneration, slotRunning), std::memory_order_acq_rel))
        return false;

    if (rendering != nullptr)
        rendering->store (layer, std::memory_order_release);

    layer->lastRenderCpu.store (currentCpu(), std::memory_order_relaxed);
    layer->renderBlock();

    // The last touch of the layer: from here on its owner may free it.
    layer->endBlock();

    if (rendering != nullptr)
        rendering->store (nullptr, std::memory_order_release);

    expected = tag (slotGeneration, slotRunning);
    slot.state.compare_exchange_strong (expected, tag (slotGeneration, slotDone), std::memory_order_acq_rel);
    finished (slotGeneration);
    return true;
}

void StageSync::finished (std::uint32_t slotGeneration) noexcept
{
    auto current = remaining.load (std::memory_order_seq_cst);

    for (;;)
    {
        // A stage that has already given up on this layer stopped counting.
        if (generationOf (current) != slotGeneration || (std::uint32_t) current == 0)
            return;

        if (remaining.compare_exchange_weak (current, current - 1, std::memory_order_seq_cst))
            break;
    }

    if ((std::uint32_t) current == 1)
    {
        doneWord.fetch_add (1, std::memory_order_seq_cst);

        if (audioSleeping.load (std::memory_order_seq_cst) != 0)
            Futex::wake (doneWord, 1);
    }
}
