// Table lookups run per note and per sample on the audio thread; rendering
// runs per edit on the message thread.
#include "core/Curves.h"

#include <benchmark/benchmark.h>

static void bmInterpolateBounded (benchmark::State& state)
{
    FunctionTable table (512);
    PiecewiseCurve curve;
    curve.setSegments ({{0.0f, 1.0f, 0.0f, 1.0f, 2.5f}});
    curve.fillTable (table);

    float x = 0.0f, sum = 0.0f;
    for (auto _ : state)
    {
        sum += table.interpolateBounded (x);
        // The step is far finer than the 512-entry table, about 8130 lookups per sweep, and the
        // reset keeps every x passed in within 0 to 1.
        x += 0.000123f;
        if (x > 1.0f)
            x = 0.0f;
    }
    // Using the sum keeps the compiler from dropping the lookups as dead code.
    benchmark::DoNotOptimize (sum);
}
BENCHMARK (bmInterpolateBounded);

static void bmInterpolateCyclic (benchmark::State& state)
{
    FunctionTable table (256);
    PiecewiseCurve curve (PiecewiseCurve::triangle);
    curve.fillTable (table);

    // Starts below zero and is never wrapped here, so the lookups take negative positions for
    // about the first 4100 steps, then positive ones.
    float x = -3.0f, sum = 0.0f;
    for (auto _ : state)
    {
        sum += table.interpolateCyclic (x);
        x += 0.000731f;
    }
    benchmark::DoNotOptimize (sum);
}
BENCHMARK (bmInterpolateCyclic);

static void bmRenderKeyFades (benchmark::State& state)
{
    CurveTable ct;
    for (auto _ : state)
    {
        ct.setKeyRangeFades (36, 48, 1.5f, 84, 96, -2.0f);
        // Entry 40 lies between the first two keys, 36 and 48.
        benchmark::DoNotOptimize (ct.table.get (40));
    }
}
BENCHMARK (bmRenderKeyFades);
