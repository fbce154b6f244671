#include "builtins/effects/common/DspHostInfo.h"

#include <climits>

void DspHostInfo::setSampleRate (double rate) noexcept
{
    constexpr auto largest = (double) (INT_MAX / 5);

    // NaN fails the first test and lands at 0.
    sampleRate = rate > 0.0 ? (rate < largest ? (int) rate : (int) largest) : 0;
    frames = 5 * sampleRate;
}

DspHostInfo createDspHostInfo() noexcept
{
    return {};
}
