#pragma once

#include <cmath>

// Keeps a feedback loop finite whatever gain its settings give it. A delay
// or allpass loop whose gain reaches or passes 1 (a resonant filter in the
// loop, feedback at 100 %) would otherwise grow until the floats overflow
// and the layer turns to noise or silence for good. The signal fed back
// passes unchanged up to the knee and bends smoothly (no corner, slope 1 at
// the knee) towards the ceiling beyond it, so a runaway loop settles into a
// loud but bounded saturation. A value that is not a number feeds back as 0.
//
// Real-time safe: no allocation, no lock; one division above the knee.
namespace FeedbackBound
{
// +6 dBFS passes untouched; nothing above +12 dBFS is fed back.
constexpr float defaultKnee = 2.0f;
constexpr float defaultCeiling = 4.0f;

inline float limit (float x, float knee = defaultKnee, float ceiling = defaultCeiling) noexcept
{
    const auto magnitude = std::abs (x);

    if (magnitude <= knee)
        return x;

    if (std::isnan (x))
        return 0.0f;

    // ceiling - span / (1 + t) meets the identity at the knee with slope 1
    // and tends to the ceiling as t grows (also for an infinite x).
    const auto span = ceiling - knee;
    const auto t = (magnitude - knee) / span;
    const auto bent = ceiling - span / (1.0f + t);
    return x < 0.0f ? -bent : bent;
}
} // namespace FeedbackBound
