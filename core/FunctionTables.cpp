/*
 * Fills lookup tables with one cycle of a waveform or a straight ramp, computing each entry from
 * its index and the table's size. Every fill first gives an empty table storage, then reads the
 * size back, so one loop serves any length. The two shared tables are filled apart from these,
 * under a once-only guard.
 */
#include "core/FunctionTables.h"

#include <cmath>
#include <mutex>

namespace
{
constexpr int defaultTableSize = 256;
constexpr double pi = 3.141592653589793;

void sizeIfEmpty (FunctionTable& table, int defaultSize)
{
    if (table.getSize() == 0)
        table.allocate (defaultSize);
}
} // namespace

void fillSquare (FunctionTable& table, float amplitude, float dutyCycle, float offset)
{
    sizeIfEmpty (table, defaultTableSize);

    // With duty 0.25 and amplitude 1 the offset becomes 0.5: a quarter of the entries hold 1.5 and
    // the rest -0.5, which cancel.
    if (offset == 0.0f)
        offset = -(2.0f * dutyCycle - 1.0f) * amplitude;

    auto n = table.getSize();
    for (int i = 0; i < n; ++i)
        table.set (i, (dutyCycle > (float) i / (float) n ? amplitude : -amplitude) + offset);
}

void fillSawtooth (FunctionTable& table, float amplitude, float offset)
{
    sizeIfEmpty (table, defaultTableSize);

    auto n = table.getSize();
    for (int i = 0; i < n; ++i)
        table.set (i, (float) ((double) amplitude * 2.0 * i / n - amplitude + offset));
}

void fillTriangle (FunctionTable& table, float amplitude, float offset)
{
    // Two entries suffice: they come out as offset - amplitude and offset + amplitude.
    sizeIfEmpty (table, 2);

    auto n = table.getSize();
    for (int i = 0; i < n; ++i)
        table.set (i, 4.0f * amplitude * (0.25f - std::abs ((float) i / (float) n - 0.5f)) + offset);
}

void fillSine (FunctionTable& table, float amplitude, float offset)
{
    sizeIfEmpty (table, defaultTableSize);

    auto n = table.getSize();
    for (int i = 0; i < n; ++i)
        table.set (i, (float) (std::sin (2.0 * pi * i / n) * amplitude + offset));
}

void fillLinear (FunctionTable& table, float gain)
{
    sizeIfEmpty (table, defaultTableSize);

    auto n = table.getSize();
    // A single entry would make the divisor n - 1 zero and store 0 / 0, not a number.
    if (n == 1)
    {
        table.set (0, 0.0f);
        return;
    }

    for (int i = 0; i < n; ++i)
        table.set (i, (float) i * gain / (float) (n - 1));
}

//==============================================================================
FunctionTable sharedSineTable;
FunctionTable sharedSqrtTable;

void initSharedWaveTables()
{
    static std::once_flag filled;

    // A thread that arrives during the fill waits here until it is finished.
    std::call_once (filled, []
                    {
        sharedSineTable.allocate (2048);
        for (int i = 0; i < 2048; ++i)
            sharedSineTable.set (i, (float) std::sin (2.0 * pi * i / 2048.0));

        sharedSqrtTable.allocate (512);
        for (int i = 0; i < 512; ++i)
            sharedSqrtTable.set (i, (float) std::sqrt (i / 511.0)); });
}
