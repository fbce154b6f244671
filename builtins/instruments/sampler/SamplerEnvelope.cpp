/*
 * Runs an envelope one control tick at a time through a table of segments, each a hold, a straight
 * ramp or an exponential curve. The parameters keep times as ticks; init builds the table from
 * them and enters idle, and refresh does nothing before that. enterSegment prepares a ramp from
 * any starting value, and next steps it and moves on when it ends.
 */
#include "builtins/instruments/sampler/SamplerEnvelope.h"

#include <algorithm>
#include <cmath>

void SamplerEnvelopeParameters::set (float attackSeconds, float decaySeconds, float sustain, float releaseSeconds) noexcept
{
    attackTicks = attackSeconds * tickRate;
    decayTicks = decaySeconds * tickRate;
    sustainLevel = sustain;
    releaseTicks = releaseSeconds * tickRate;
}

void SamplerEnvelopeParameters::setTickRate (float newTickRate) noexcept
{
    // Needs the old rate, so tickRate is replaced last. A one-second attack of 5512.5 ticks
    // becomes 6000 at a rate of 6000.
    const auto scale = newTickRate / tickRate;
    attackTicks *= scale;
    decayTicks *= scale;
    releaseTicks *= scale;
    tickRate = newTickRate;
}

namespace
{
// Tick counts from times a parameter can make absurd are kept to what an int
// holds (about 13 hours at 44.1 kHz / 8).
int toTicks (float ticks) noexcept
{
    // Negative and NaN counts fail the test and become 0.
    return ticks > 0.0f ? (int) std::fmin (ticks, 2.0e9f) : 0;
}
} // namespace

void SamplerEnvelope::init() noexcept
{
    const auto tickRate = parameters != nullptr ? parameters->tickRate : 44100.0f;
    const auto sustainLevel = parameters != nullptr ? (double) parameters->sustainLevel : 1.0;

    // A length of -1 holds until another segment is entered.
    segments[idle] = {0.0, 0.0, 0.0, -1};
    segments[fade] = {1.0, 0.0, 0.0, toTicks (tickRate * 0.01f)};
    segments[attack] = {0.0, 1.0, std::exp (-1.5), parameters != nullptr ? toTicks (parameters->attackTicks) : 0};
    segments[decay] = {1.0, sustainLevel, std::exp (-4.95), parameters != nullptr ? toTicks (parameters->decayTicks) : 0};
    segments[sustain] = {sustainLevel, sustainLevel, 0.0, -1};
    segments[release] = {sustainLevel, 0.0, std::exp (-4.95), parameters != nullptr ? toTicks (parameters->releaseTicks) : 0};
    built = true;

    enterSegment (idle, segments[idle].initialValue);
}

void SamplerEnvelope::refresh (int extraReleaseTicks) noexcept
{
    // Only the table changes below, not the running ramp, so new settings count from the next
    // segment entered.
    if (! built || parameters == nullptr)
        return;

    const auto sustainLevel = (double) parameters->sustainLevel;
    segments[attack].lengthTicks = toTicks (parameters->attackTicks);
    segments[decay].targetValue = sustainLevel;
    segments[decay].lengthTicks = toTicks (parameters->decayTicks);
    segments[sustain].initialValue = sustainLevel;
    segments[sustain].targetValue = sustainLevel;
    segments[release].initialValue = sustainLevel;

    // Added in 64 bits, as the capped release plus the extra could overflow an int.
    const auto releaseTicks = (long long) toTicks (parameters->releaseTicks) + std::max (0, extraReleaseTicks);
    segments[release].lengthTicks = (int) std::min (releaseTicks, (long long) 2000000000);
}

void SamplerEnvelope::enterSegment (int index, double fromValue) noexcept
{
    current = index;
    const auto& segment = segments[(size_t) index];
    const auto a = fromValue;
    const auto b = segment.targetValue;
    const auto k = segment.curve;
    const auto n = segment.lengthTicks;

    ramp.value = a;
    ramp.target = b;
    ramp.horizontal = (b == a);
    ramp.linear = (k <= 0.0);
    ramp.rising = (b > a);

    if (ramp.horizontal)
    {
        ramp.length = n;
        ramp.count = 0;
    }
    else if (ramp.linear)
    {
        ramp.coefficient = n > 0 ? (b - a) / n : b - a;
    }
    else if (n == 0)
    {
        // With a zero coefficient the next tick lands on b at once.
        ramp.coefficient = 0.0;
        ramp.offset = b;
    }
    else
    {
        // Heads for b + k (or b - k) so that the curve crosses b after n ticks.
        ramp.coefficient = std::exp (-std::log ((std::abs (b - a) + k) / k) / n);
        // For an attack from 0 to 1, k is 0.223, so the curve heads for 1.223; over 100 ticks the
        // coefficient is about 0.983, and tick 100 reaches 1.
        ramp.offset = (ramp.rising ? b + k : b - k) * (1.0 - ramp.coefficient);
    }
}

float SamplerEnvelope::next() noexcept
{
    auto done = false;
    double value;

    if (ramp.horizontal)
    {
        if (ramp.length < 0)
            return (float) ramp.target;

        // Counted before the test, so a hold of length 0 still lasts one tick.
        ++ramp.count;
        done = ramp.count >= ramp.length;
        value = ramp.target;
    }
    else
    {
        // The curve crosses the target on its last tick; the tolerance keeps
        // rounding in the repeated steps from moving that by a tick.
        constexpr double tolerance = 1.0e-9;
        ramp.value = ramp.linear ? ramp.value + ramp.coefficient : ramp.value * ramp.coefficient + ramp.offset;
        done = ramp.rising ? ramp.value >= ramp.target - tolerance : ramp.value <= ramp.target + tolerance;

        if (done)
            ramp.value = ramp.target;

        value = ramp.value;
    }

    if (done)
    {
        // The next segment starts from its table value, while this tick still returns the finished
        // one's target. After the last segment comes idle.
        const auto nextIndex = current + 1 < numSegments ? current + 1 : (int) idle;
        enterSegment (nextIndex, segments[(size_t) nextIndex].initialValue);
    }

    return (float) value;
}
