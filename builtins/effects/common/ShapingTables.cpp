/*
 * Fills lookup tables with transfer curves. Apart from fillRamp, each fill first makes sure the
 * table has storage, then computes its entries from the index alone, so nothing of an earlier
 * curve carries over. Two grids are in use: i / N stops just short of 1 (255/256), while steps of
 * 1 / (N - 1) run to the right end.
 */
#include "builtins/effects/common/ShapingTables.h"

#include <cmath>

namespace
{
constexpr int shapingTableSize = 256;

void rampIfEmpty (FunctionTable& table)
{
    if (table.getSize() == 0)
        fillRamp (table, shapingTableSize);
}

// The pieces join smoothly: at 1/3, d is 1 and the parabola gives 1/3 with slope 1; at 2/3, d is 0
// and it gives 0.5 with slope 0.
float softClipShape (float x) noexcept
{
    constexpr float oneThird = 1.0f / 3.0f;
    constexpr float twoThirds = 2.0f / 3.0f;

    if (x <= oneThird)
        return x;

    if (x <= twoThirds)
    {
        auto d = 2.0f - 3.0f * x;
        return (3.0f - d * d) / 6.0f;
    }

    return 0.5f;
}
} // namespace

void fillRamp (FunctionTable& table, int count)
{
    if (count != table.getSize())
        table.resize (count);

    for (int i = 0; i < count; ++i)
        table.set (i, (float) i / (float) count);
}

void fillQuantize (FunctionTable& table, int steps)
{
    rampIfEmpty (table);

    for (int i = 0; i < table.getSize(); ++i)
    {
        auto x = (float) i / (float) table.getSize();
        // Adding 0.5 before truncation rounds, as x is never negative: with 4 steps, x = 0.375
        // gives 1.5, then 2, so 0.5.
        table.set (i, (float) (int) (x * (float) steps + 0.5f) / (float) steps);
    }
}

void fillPowerCurve (FunctionTable& table, float exponent)
{
    rampIfEmpty (table);

    auto step = 1.0f / (float) (table.getSize() - 1);
    auto x = 0.0f;

    for (int i = 0; i < table.getSize(); ++i, x += step)
        table.set (i, std::pow (x, exponent));
}

void fillExponentialCurve (FunctionTable& table, float xLeft, float xRight, float yLeft, float yRight)
{
    rampIfEmpty (table);

    auto eLeft = std::exp (-xLeft);
    auto eRight = std::exp (-xRight);
    // Scales the curve to end on yRight: from (0, 0) to (1, 1), k is about 1.582 and the midpoint
    // about 0.622.
    auto k = (yRight - yLeft) * (1.0f / (eLeft - eRight));
    auto step = (xRight - xLeft) / (float) (table.getSize() - 1);
    auto x = xLeft;

    for (int i = 0; i < table.getSize(); ++i, x += step)
        table.set (i, (eLeft - std::exp (-x)) * k + yLeft);
}

void fillSoftClip (FunctionTable& table, float amount)
{
    rampIfEmpty (table);

    for (int i = 0; i < table.getSize(); ++i)
    {
        auto x = (float) i / (float) table.getSize();
        // The shape peaks at 0.5, so doubling brings it to 1. With amount 0.5, x = 0.25 gives 0.25
        // + 0.125 = 0.375.
        table.set (i, 2.0f * softClipShape (x) * amount + (1.0f - amount) * x);
    }
}

void fillHardClip (FunctionTable& table, float threshold)
{
    rampIfEmpty (table);

    for (int i = 0; i < table.getSize(); ++i)
    {
        auto x = (float) i / (float) table.getSize();
        // Both branches meet at 1: with threshold 0.5, x = 0.25 gives 0.5.
        table.set (i, x > threshold ? 1.0f : x / threshold);
    }
}
