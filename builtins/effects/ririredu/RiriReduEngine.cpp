#include "builtins/effects/ririredu/RiriReduEngine.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace
{
int sizeAbove (int length)
{
    // 2 to the power floor(log2 length) + 1.
    int size = 1;

    while (size <= length)
        size <<= 1;

    return size;
}
} // namespace

RiriReduDelayLine::RiriReduDelayLine (int n, std::initializer_list<int> tapDistances)
    : length (n)
    , buffer ((size_t) sizeAbove (n), 0.0)
    , mask ((uint16_t) (sizeAbove (n) - 1))
{
    offsets[0] = (uint16_t) (sizeAbove (n) - n);

    int index = 1;

    for (auto c : tapDistances)
        if (index < 4)
            offsets[index++] = (uint16_t) (mask - c);
}

namespace
{
// Step counts of the design at 48 kHz for a rate of scale x 48 kHz.
int scaled (int steps, double scale)
{
    return juce::jlimit (1, 32767, juce::roundToInt (steps * scale));
}

RiriReduDelayLine line (int steps, double scale, std::initializer_list<int> taps = {})
{
    std::vector<int> scaledTaps;

    for (auto c : taps)
        scaledTaps.push_back (scaled (c, scale));

    const auto n = scaled (steps, scale);

    switch (scaledTaps.size())
    {
        case 3:
            return RiriReduDelayLine (n, {scaledTaps[0], scaledTaps[1], scaledTaps[2]});
        case 2:
            return RiriReduDelayLine (n, {scaledTaps[0], scaledTaps[1]});
        default:
            return RiriReduDelayLine (n);
    }
}
} // namespace

RiriReduEngine::RiriReduEngine (double rateScale)
    : scale (juce::jlimit (0.25, 4.0, rateScale))
    , leastLeak (atRate (1.0e-3))
    , glideStep (1.0 - std::pow (1.0e-3, 1.0 / (glideSeconds * designRate * scale)))
    , preDelay (line (4800, scale))
    , inputDiffusers{line (142, scale), line (107, scale), line (379, scale), line (277, scale)}
    , modulated672 (line (672, scale))
    , modulated908 (line (908, scale))
    , delay4453 (line (4453, scale, {352, 3626, 1989}))
    , delay3720 (line (3720, scale, {1065, 2672}))
    , delay4217 (line (4217, scale, {265, 2973, 2110}))
    , delay3163 (line (3163, scale, {120, 1995}))
    , diffuser1800 (line (1800, scale, {186, 1227}))
    , diffuser2656 (line (2656, scale, {334, 1912}))
    , modulationCycle (4096 * juce::jmax (1, juce::roundToInt (16.0 * scale)))
{
    setPreFilter (0.85);
    setDamping (0.95);
    settle();
    setPreDelay (0.1);
}

void RiriReduEngine::settle() noexcept
{
    preFilter = preFilterTarget;
    damping = dampingTarget;
    preFilterLeak = juce::jmax (preFilter, leastLeak);
    dampingLeak = juce::jmax (damping, leastLeak);
}

void RiriReduEngine::glide() noexcept
{
    // Within a millionth it arrives, so a coefficient of 0 is 0 in the end.
    const auto step = [this] (double& value, double target)
    { value = std::abs (target - value) < 1.0e-6 ? target : value + (target - value) * glideStep; };

    step (preFilter, preFilterTarget);
    step (damping, dampingTarget);
    preFilterLeak = juce::jmax (preFilter, leastLeak);
    dampingLeak = juce::jmax (damping, leastLeak);
}

double RiriReduEngine::atRate (double x) const noexcept
{
    // y += (x - y) c has its pole at 1 - c: the same pole in time at another
    // rate is (1 - c)^(1 / scale).
    if (scale == 1.0 || ! (x > 0.0 && x < 1.0))
        return x;

    return 1.0 - std::pow (1.0 - x, 1.0 / scale);
}

void RiriReduEngine::clear() noexcept
{
    for (auto* line : {&preDelay, &inputDiffusers[0], &inputDiffusers[1], &inputDiffusers[2], &inputDiffusers[3], &modulated672, &modulated908, &delay4453, &delay3720, &delay4217, &delay3163, &diffuser1800, &diffuser2656})
        line->clear();

    // As made: the modulation back at the start of its cycle.
    modulated672.restoreLength();
    modulated908.restoreLength();
    bandwidthState = dampingLeft = dampingRight = 0.0;
    t = 0;
    modulationStep = 0;
}

void RiriReduEngine::setPreDelay (double x) noexcept
{
    // NaN counts as 0; the line holds 4800 steps at 48 kHz.
    const auto longest = preDelay.length;
    const auto frames = x > 0.0 ? (x < 1.0 ? (int) (x * longest) : longest) : 0;
    preDelayOffset = (uint16_t) (preDelay.mask - frames + 1);
}

void RiriReduEngine::setAllpassCoefficient (double& coefficient, double x, RiriReduDelayLine& a, RiriReduDelayLine& b) noexcept
{
    if (x == coefficient)
        return;

    // Noise through an allpass of coefficient g leaves 1 / (1 - g^2) of its
    // power in the line: what the lines hold is scaled by the root of the
    // ratio, down where the new coefficient holds less and back up where it
    // holds more, so each part of a line holds what the coefficient it is
    // read at would have left there. Scaled by the whole ratio, what was
    // written between two changes would come back twice as strong at each
    // return, and a coefficient moved back and forth would pump the tank.
    // An allpass of coefficient 1 lets nothing of its line out, so there is
    // nothing to keep.
    const auto before = 1.0 - juce::jmin (1.0, coefficient * coefficient), after = 1.0 - juce::jmin (1.0, x * x);

    if (after > 0.0 && after != before)
    {
        a.scale (std::sqrt (before / after));
        b.scale (std::sqrt (before / after));
    }

    coefficient = x;
}

void RiriReduEngine::setDecay (double x) noexcept
{
    decay = x;
    const auto diffusion = x + 0.15;
    decayDiffusion2 = diffusion < 0.25 ? 0.25 : (diffusion > 0.5 ? 0.5 : diffusion);
}

void RiriReduEngine::process (double x) noexcept
{
    // The two tank allpasses lengthen by a step every 2048 steps for half
    // of the modulation's cycle and shorten again in the other half.
    if ((modulationStep & 2047) == 0)
    {
        const uint16_t change = modulationStep < modulationCycle / 2 ? (uint16_t) 0xffff : (uint16_t) 1;
        modulated672.offsets[0] = (uint16_t) (modulated672.offsets[0] + change);
        modulated908.offsets[0] = (uint16_t) (modulated908.offsets[0] + change);
    }

    if (++modulationStep == modulationCycle)
        modulationStep = 0;

    if (isGliding())
        glide();

    preDelay.write (t, x);
    const auto p = preDelay.buffer[(uint16_t) (t + preDelayOffset) & preDelay.mask];

    bandwidthState += preFilterLeak == preFilter ? (p - bandwidthState) * preFilter : p * preFilter - bandwidthState * preFilterLeak;

    auto n = inputDiffusers[0].allpass (t, bandwidthState, inputDiffusion1);
    n = inputDiffusers[1].allpass (t, n, inputDiffusion1);
    n = inputDiffusers[2].allpass (t, n, inputDiffusion2);
    n = inputDiffusers[3].allpass (t, n, inputDiffusion2);

    // The figure of eight: each half is fed the diffused input and the
    // other half's output.
    runTankHalf (n, delay3163, modulated672, delay4453, dampingLeft, diffuser1800, delay3720);
    runTankHalf (n, delay3720, modulated908, delay4217, dampingRight, diffuser2656, delay3163);

    ++t;
}

void RiriReduEngine::runTankHalf (double n,
                                  const RiriReduDelayLine& otherHalf,
                                  RiriReduDelayLine& modulated,
                                  RiriReduDelayLine& firstDelay,
                                  double& dampingState,
                                  RiriReduDelayLine& diffuser,
                                  RiriReduDelayLine& secondDelay) noexcept
{
    const auto a = modulated.read (t);
    const auto v = n + decay * otherHalf.read (t) + decayDiffusion1 * a;
    modulated.write (t, v);
    firstDelay.write (t, -decayDiffusion1 * v + a);
    const auto late = firstDelay.read (t);
    dampingState += dampingLeak == damping ? (late - dampingState) * damping : late * damping - dampingState * dampingLeak;
    secondDelay.write (t, diffuser.allpass (t, decay * dampingState, decayDiffusion2));
}

double RiriReduEngine::getLeft() const noexcept
{
    return delay4217.tap (t, 1) + delay4217.tap (t, 2) - diffuser2656.tap (t, 2) + delay3163.tap (t, 2) - delay4453.tap (t, 3) - diffuser1800.tap (t, 1) + delay3720.tap (t, 1);
}

double RiriReduEngine::getRight() const noexcept
{
    return delay4453.tap (t, 1) + delay4453.tap (t, 2) - diffuser1800.tap (t, 2) + delay3720.tap (t, 2) - delay4217.tap (t, 3) - diffuser2656.tap (t, 1) + delay3163.tap (t, 1);
}
