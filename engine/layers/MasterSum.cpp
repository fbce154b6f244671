/*
 * Sums rendered layers into one bus in list order, whatever order they finish in. A block calls
 * begin, then add per layer, then whileWaiting and finish, while rendering threads call ready. The
 * release in ready pairs with the acquire in whileWaiting, so a layer's output is visible before
 * it is added.
 */
#include "engine/layers/MasterSum.h"

#include "engine/layers/LayerProcessor.h"

void MasterSum::begin (juce::AudioBuffer<float>& bus, int numSamples) noexcept
{
    // Skips 0 on wrap-around, so no tag matches the zeroed initial states.
    generation = generation + 1 == 0 ? 1 : generation + 1;
    target = &bus;
    targetSamples = numSamples;
    count = 0;
    next = 0;
    active = true;
}

std::uint64_t MasterSum::add (LayerProcessor& layer) noexcept
{
    if (! active || count >= maxLayers)
        return 0;

    layers[(size_t) count] = &layer;
    states[(size_t) count].store (tag (generation, pending), std::memory_order_relaxed);
    return tag (generation, (std::uint64_t) ++count);
}

void MasterSum::ready (std::uint64_t ticket) noexcept
{
    const auto ticketGeneration = (std::uint32_t) (ticket >> 32);
    // The low half holds the index plus one, so ticket 0 gives -1 and is ignored below.
    const auto index = (int) (std::uint32_t) ticket - 1;

    if (! juce::isPositiveAndBelow (index, maxLayers))
        return;

    // Only a layer of the generation it was listed in: a later block's
    // entry at the same place holds another generation.
    auto expected = tag (ticketGeneration, pending);
    states[(size_t) index].compare_exchange_strong (expected, tag (ticketGeneration, isReady), std::memory_order_acq_rel);
}

void MasterSum::whileWaiting() noexcept
{
    if (! active)
        return;

    while (next < count && states[(size_t) next].load (std::memory_order_acquire) == tag (generation, isReady))
        layers[(size_t) next++]->addSendToBus (0, *target, targetSamples);
}

bool MasterSum::finish() noexcept
{
    whileWaiting();
    return active && next == count;
}
