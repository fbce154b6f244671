#pragma once

#include <cmath>
#include <limits>

// What the delays and reverbs report as their tail (getTailLengthSeconds):
// how long after their input falls silent their output takes to fall 60 dB,
// worked out from their settings as they stand, so it follows every change.
// A host that stops processing an effect whose input went silent, or that
// bounces offline, renders that long past the input.
namespace TailLength
{
// A loop of loopSeconds whose gain per round is loopGain, entered after
// before seconds (a pre-delay, diffusers): the first round plus the rounds
// that take it 60 dB down. A loop that does not lose (a gain of 1 or more)
// rings for ever.
inline double ofLoop (double loopSeconds, double loopGain, double before = 0.0) noexcept
{
    loopGain = std::abs (loopGain);

    if (! (loopGain < 1.0))
        return std::numeric_limits<double>::infinity();

    if (loopGain < 1.0e-9)
        return before + loopSeconds;

    return before + loopSeconds * (1.0 + 3.0 / -std::log10 (loopGain));
}
} // namespace TailLength
