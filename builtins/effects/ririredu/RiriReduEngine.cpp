#include "builtins/effects/ririredu/RiriReduEngine.h"

#include <cmath>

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

RiriReduEngine::RiriReduEngine()
{
    setPreDelay (0.1);
}

void RiriReduEngine::clear() noexcept
{
    for (auto* line : { &preDelay, &inputDiffusers[0], &inputDiffusers[1], &inputDiffusers[2], &inputDiffusers[3], &modulated672, &modulated908, &delay4453, &delay3720, &delay4217, &delay3163, &diffuser1800, &diffuser2656 })
        line->clear();

    bandwidthState = dampingLeft = dampingRight = 0.0;
    t = 0;
}

void RiriReduEngine::setPreDelay (double x) noexcept
{
    // NaN counts as 0; the line holds 4800 steps.
    const auto frames = x > 0.0 ? (x < 1.0 ? (int) (x * 4800.0) : 4800) : 0;
    preDelayOffset = (uint16_t) (preDelay.mask - frames + 1);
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
    // of the counter's cycle and shorten again in the other half.
    if ((t & 2047) == 0)
    {
        const uint16_t change = t < 32768 ? (uint16_t) 0xffff : (uint16_t) 1;
        modulated672.offsets[0] = (uint16_t) (modulated672.offsets[0] + change);
        modulated908.offsets[0] = (uint16_t) (modulated908.offsets[0] + change);
    }

    preDelay.write (t, x);
    const auto p = preDelay.buffer[(uint16_t) (t + preDelayOffset) & preDelay.mask];

    bandwidthState += (p - bandwidthState) * preFilter;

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
    dampingState += (firstDelay.read (t) - dampingState) * damping;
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
