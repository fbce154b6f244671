#include "engine/render/StageSync.h"

#include "engine/render/Futex.h"

#include <juce_core/juce_core.h>

namespace
{
constexpr int spinIterations = 64;

std::uint32_t generationOf (std::uint64_t word) noexcept { return (std::uint32_t) (word >> 32); }
int frontOf (std::uint64_t claim) noexcept { return (int) ((claim >> 16) & 0xffff); }
int backOf (std::uint64_t claim) noexcept { return (int) (claim & 0xffff); }

std::uint64_t claimWord (std::uint32_t generation, int front, int back) noexcept
{
    return ((std::uint64_t) generation << 32) | ((std::uint64_t) front << 16) | (std::uint64_t) back;
}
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
    for (int i = 0; i < numShared; ++i)
    {
        auto* layer = shared[(size_t) i];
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
        slot.state.store (tag (generation, slotPublished), std::memory_order_release);
    };

    for (int i = 0; i < numWorkerOnly; ++i)
        fill (i, workerOnly[(size_t) i]);

    for (int i = 0; i < numShared; ++i)
        fill (numWorkerOnly + i, shared[(size_t) i]);

    const auto count = getNumLayers();
    remaining.store (tag (generation, (std::uint64_t) count), std::memory_order_seq_cst);
    claim.store (claimWord (generation, 0, count), std::memory_order_seq_cst);
}

void StageSync::renderShare() noexcept
{
    auto current = claim.load (std::memory_order_acquire);

    for (;;)
    {
        if (generationOf (current) != generation)
            return;

        const auto front = frontOf (current);
        const auto back = backOf (current);

        if (back <= front || back - 1 < numWorkerOnly)
            return;

        if (claim.compare_exchange_weak (current, claimWord (generation, front, back - 1), std::memory_order_acq_rel))
        {
            renderSlot (generation, back - 1, nullptr);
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
    // No thread takes another slot of this generation from here on.
    claim.store (claimWord (generation, 0, 0), std::memory_order_seq_cst);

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
    return frontOf (claim.load (std::memory_order_seq_cst));
}

bool StageSync::hasWork() const noexcept
{
    const auto current = claim.load (std::memory_order_seq_cst);
    return frontOf (current) < backOf (current);
}

bool StageSync::renderOne (RenderingSlot& rendering, std::atomic<int>* idleCount) noexcept
{
    auto current = claim.load (std::memory_order_acquire);

    for (;;)
    {
        const auto front = frontOf (current);
        const auto back = backOf (current);

        if (front >= back)
            return false;

        const auto claimGeneration = generationOf (current);

        if (claim.compare_exchange_weak (current, claimWord (claimGeneration, front + 1, back), std::memory_order_seq_cst))
        {
            if (idleCount != nullptr)
                idleCount->fetch_sub (1, std::memory_order_seq_cst);

            renderSlot (claimGeneration, front, &rendering);

            if (idleCount != nullptr)
                idleCount->fetch_add (1, std::memory_order_seq_cst);

            return true;
        }
    }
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
