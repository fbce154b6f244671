#include "engine/render/RenderWorkers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>

// The render threads get ready for a paced block by when it is due and by the
// tails of how late their sleeps end and blocks come. Both are learnt from
// figures here, with no clock: ticks are microseconds.
namespace
{
constexpr std::int64_t period = 5333, longestPeriod = 50000;
} // namespace

// A host's blocks come on its clock, each late by a different amount (its
// audio thread's own wake-up). The next block's due time is read from the
// clock, not from the last start: off by no more than the spread of that
// lateness, where a due time a period after the last start would be off by up
// to twice it. A new period (another block size) is taken within a few
// blocks, and blocks that stop coming leave nothing due.
TEST (BlockPace, TheNextBlockIsDueOnTheHostsClockWhateverEachBlocksLateness)
{
    std::mt19937 random (78);
    std::uniform_int_distribution<std::int64_t> lateness (20, 120);
    RenderWorkers::BlockPace pace;

    std::int64_t clock = 1000000, lastStart = 0;
    auto worst = 0.0, worstFromLastStart = 0.0, sumError = 0.0, sumFromLastStart = 0.0;
    auto counted = 0;

    for (int b = 0; b < 1000; ++b)
    {
        clock += period;
        const auto start = clock + lateness (random);
        const auto due = pace.getNextDue();
        pace.note (start, longestPeriod);

        if (b >= 200)
        {
            worst = std::max (worst, (double) std::abs (start - due));
            sumError += (double) std::abs (start - due);
            sumFromLastStart += (double) std::abs (start - (lastStart + period));
            worstFromLastStart = std::max (worstFromLastStart, (double) std::abs (start - (lastStart + period)));
            ++counted;
        }

        lastStart = start;
    }

    EXPECT_LE (worst, 100.0) << "from the last start: " << worstFromLastStart;
    EXPECT_LT (sumError / counted, 0.85 * sumFromLastStart / counted);

    // Half the block size: half the period, locked onto within a few blocks
    // and as close as before once the loop has settled.
    for (int b = 0; b < 60; ++b)
    {
        clock += period / 2;
        const auto start = clock + lateness (random);
        const auto due = pace.getNextDue();
        const auto error = pace.note (start, longestPeriod);

        if (b >= 3)
            ASSERT_TRUE (error.has_value()) << b;

        if (b >= 40)
            EXPECT_LE (std::abs (start - due), 100) << b;
    }

    // Stopped, then a block again: nothing is due until the pace is learnt.
    clock += longestPeriod * 2;
    EXPECT_FALSE (pace.note (clock, longestPeriod).has_value());
    EXPECT_EQ (pace.getNextDue(), 0);
}

// A tail settles where one sample in 64 is over it, whatever the samples'
// spread, and follows the figures down again when the machine calms down.
TEST (ReadinessTail, SettlesWhereOneSampleInSixtyFourIsOverItAndFollowsTheFiguresDown)
{
    std::mt19937 random (78);
    RenderWorkers::Tail tail;
    constexpr std::int64_t step = 4, most = 100000;

    for (const std::int64_t spread : { 1000, 200 })
    {
        SCOPED_TRACE (spread);
        std::uniform_int_distribution<std::int64_t> samples (0, spread);

        for (int i = 0; i < 100000; ++i)
            tail.add (samples (random), step, most);

        auto over = 0;
        constexpr int counted = 100000;

        for (int i = 0; i < counted; ++i)
        {
            const auto sample = samples (random);
            over += sample > tail.get() ? 1 : 0;
            tail.add (sample, step, most);
        }

        EXPECT_GT (over, counted / 128);
        EXPECT_LT (over, counted / 32);
    }
}
