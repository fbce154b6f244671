/*
 * Keeps one 16-bit mask of output channels per input channel and pedal, gathering bits on presses
 * and emptying on release.
 */
#include "core/PedalRoutes.h"

#include <utility>

void PedalRoutes::down (int inputChannel, int pedalIndex, int outputChannel) noexcept
{
    routes[indexOf (inputChannel, pedalIndex)] |= (juce::uint16) (1 << ((outputChannel - 1) & 15));
}

int PedalRoutes::takeRoutes (int inputChannel, int pedalIndex) noexcept
{
    return std::exchange (routes[indexOf (inputChannel, pedalIndex)], (juce::uint16) 0);
}

int PedalRoutes::takeReleases (int inputChannel, int pedalIndex) noexcept
{
    auto released = takeRoutes (inputChannel, pedalIndex);

    if (released == 0)
        return -1;

    // takeRoutes has already zeroed this input's own mask, so the loop needn't skip it; 0b0110
    // with 0b0010 held elsewhere leaves 0b0100.
    for (int other = 1; other <= 16; ++other)
        released &= ~routes[indexOf (other, pedalIndex)];

    return released;
}
