#include "engine/layers/MasterSum.h"

#include "engine/layers/LayerProcessor.h"
#include "engine/render/Futex.h"

#include <thread>

void MasterSum::hold() noexcept
{
    // Whoever holds it adds a few layers and lets go; on one core it may
    // need this thread's core to do so.
    for (int spins = 0;; ++spins)
    {
        if (! adding.load (std::memory_order_relaxed) && ! adding.exchange (true, std::memory_order_seq_cst))
            return;

        Futex::cpuRelax();

        if (spins >= 64)
            std::this_thread::yield();
    }
}

void MasterSum::begin (juce::AudioBuffer<float>& bus, int numSamples) noexcept
{
    // A thread that marked its layer ready after an earlier stage gave up on
    // it may still hold the sum, or come to it now: it finds no layer of
    // this generation ready.
    if (! std::exchange (heldByAudioThread, false))
        hold();

    auto nextGeneration = generation.load (std::memory_order_relaxed) + 1;
    generation.store (nextGeneration == 0 ? 1 : nextGeneration, std::memory_order_relaxed);
    next.store (0, std::memory_order_relaxed);
    target = &bus;
    targetSamples = numSamples;
    count = 0;
    active = true;
    adding.store (false, std::memory_order_seq_cst);
}

std::uint64_t MasterSum::add (LayerProcessor& layer) noexcept
{
    if (! active || count >= maxLayers)
        return 0;

    const auto current = generation.load (std::memory_order_relaxed);
    auto& entry = entries[(size_t) count];
    entry.layer.store (&layer, std::memory_order_relaxed);
    entry.state.store (tag (current, pending), std::memory_order_release);
    return tag (current, (std::uint64_t) ++count);
}

bool MasterSum::isComplete() const noexcept
{
    return active && next.load (std::memory_order_seq_cst) == count;
}

void MasterSum::close() noexcept
{
    if (! active)
        return;

    hold();
    heldByAudioThread = true;
    active = false;
}

void MasterSum::skip() noexcept
{
    active = false;
}

void MasterSum::ready (std::uint64_t ticket) noexcept
{
    const auto ticketGeneration = (std::uint32_t) (ticket >> 32);
    const auto index = (int) (std::uint32_t) ticket - 1;

    if (! juce::isPositiveAndBelow (index, maxLayers))
        return;

    // Only a layer of the generation it was listed in, once.
    auto expected = tag (ticketGeneration, pending);

    if (! entries[(size_t) index].state.compare_exchange_strong (expected, tag (ticketGeneration, isReady), std::memory_order_seq_cst))
        return;

    for (;;)
    {
        // Someone else adds: it looks again for ready layers after it lets
        // go, and so finds this one.
        if (adding.exchange (true, std::memory_order_seq_cst))
            return;

        addReadyLayers();
        adding.store (false, std::memory_order_seq_cst);

        // A layer marked ready while this thread added, by a thread that
        // found the sum held then, is this thread's to add.
        const auto current = generation.load (std::memory_order_seq_cst);
        const auto first = next.load (std::memory_order_seq_cst);

        if (first >= maxLayers || entries[(size_t) first].state.load (std::memory_order_seq_cst) != tag (current, isReady))
            return;
    }
}

void MasterSum::addReadyLayers() noexcept
{
    const auto current = generation.load (std::memory_order_relaxed);
    auto first = next.load (std::memory_order_relaxed);

    while (first < maxLayers && entries[(size_t) first].state.load (std::memory_order_acquire) == tag (current, isReady))
    {
        entries[(size_t) first].layer.load (std::memory_order_relaxed)->addSendToBus (0, *target, targetSamples);
        next.store (++first, std::memory_order_relaxed);
    }
}
