#include "AllowedCpus.h"
#include "engine/render/RenderWorkers.h"
#include "platform/RealtimeThreads.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The render threads get ready for a paced block by when it is due and by the
// tails of how late their sleeps end and blocks come. Both are learnt from
// figures here, with no clock: ticks are microseconds.
namespace
{
constexpr std::int64_t period = 5333, longestPeriod = 50000, longestGap = 100000;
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

// A host that plays live hands over a block's length of audio each period.
// Told the length, the pace holds from the first blocks on, although the
// first gap carries two starts' lateness and a block now and then comes very
// late; learnt from that gap alone, the period would be a few percent off and
// the loop would swing around it for tens of blocks, up to a millisecond off.
// The period still follows a host clock that runs a little fast, and blocks
// whose gaps disagree with their length (far off, or a tenth off as with a
// host whose block sizes vary) are paced by their gaps, settling later.
TEST (BlockPace, ABlocksLengthStartsThePeriodSoThePaceHoldsFromTheFirstBlocksOn)
{
    struct Case
    {
        const char* name;
        std::int64_t hostPeriod, length;
        int settledAfter;
    };

    const Case cases[] = {
        {"on time", period, period, 6},
        {"a host clock 0.1 % fast", period - period / 1000, period, 6},
        {"blocks twice as often as their length", period / 2, period, 200},
        {"blocks a tenth shorter than their gaps (a host of varying sizes)", period, period - period / 10, 200},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::mt19937 random (78);
        std::uniform_int_distribution<std::int64_t> lateness (20, 120);
        RenderWorkers::BlockPace pace;
        std::int64_t clock = 1000000;
        auto worst = (std::int64_t) 0;

        for (int b = 0; b < 600; ++b)
        {
            clock += c.hostPeriod;
            // The second block's gap is a sixteenth longer than its period
            // (the first start came early, the second late); one block in
            // fifty comes 900 us late.
            const auto veryLate = b % 50 == 25;
            const auto start = clock + (b == 1 ? c.hostPeriod / 16 : veryLate ? 900
                                                                              : lateness (random));
            const auto due = pace.getNextDue();
            pace.note (start, longestPeriod, c.length);

            // Settled within a few blocks, and a very late block does not
            // throw the next ones off.
            if (b >= c.settledAfter && ! veryLate)
                worst = std::max (worst, std::abs (start - due));
        }

        EXPECT_LE (worst, 200);
    }
}

// Blocks come faster than real time when a host renders them as fast as it
// can, whatever their size: seen within a dozen blocks of the render's start,
// within fifty after a long pause (it counts as 100 ms). A host playing live
// never renders faster than real time, however it cuts its blocks or hands
// them over; after a bounce it is seen not to within a dozen blocks.
TEST (BlockRate, BlocksFasterThanRealTimeAreTheOnesAHostRendersAsFastAsItCan)
{
    struct Gap
    {
        // The block's audio and the time until the next block starts.
        std::int64_t length, gap;
    };

    struct Host
    {
        const char* name;
        // One cycle of the host's blocks, repeated.
        std::vector<Gap> cycle;
        bool fast;
    };

    const Host hosts[] = {
        {"live, steady", {{period, period}}, false},
        {"live, blocks split at automation points", {{1, 40}, {2000, 100}, {period - 2001, period - 140}}, false},
        {"live, a device handing over two blocks and waiting two periods", {{period, 30}, {period, 2 * period - 30}}, false},
        {"live, a host of varying sizes", {{64 * period / 256, 64 * period / 256}, {448 * period / 256, 448 * period / 256}}, false},
        {"live, late now and then", {{period, period}, {period, period + 3000}, {period, period - 3000}}, false},
        {"paced twice as often as the blocks' length", {{period, period / 2}}, false},
        {"a bounce", {{period, period / 20}}, true},
        {"a bounce of small blocks, rendered at a fifth of real time", {{32 * period / 256, 32 * period / 256 / 5}}, true},
        {"a bounce cut at automation points", {{1, 30}, {period - 1, period / 10}}, true},
    };

    for (const auto& host : hosts)
    {
        SCOPED_TRACE (host.name);

        for (const auto afterPause : {false, true})
        {
            SCOPED_TRACE (afterPause ? "after a 10 s pause" : "from the first block");
            RenderWorkers::BlockRate rate;
            std::int64_t clock = 1000000;

            // What came before: blocks of a live host, then the pause.
            if (afterPause)
            {
                for (int b = 0; b < 50; ++b, clock += period)
                    rate.note (clock, period, longestGap);

                clock += 10000000;
            }

            const auto seenAfter = afterPause ? 48 : 12;

            auto wrong = 0;

            for (int b = 0; b < 300; ++b)
            {
                const auto& next = host.cycle[(size_t) b % host.cycle.size()];
                rate.note (clock, next.length, longestGap);
                clock += next.gap;

                if (b >= seenAfter && rate.isFasterThanRealTime() != host.fast)
                    ++wrong;
            }

            EXPECT_EQ (wrong, 0);

            // The same host playing live after it: no longer fast within a
            // few blocks.
            auto fastAfter = 0;

            for (int b = 0; b < 100; ++b, clock += period)
            {
                rate.note (clock, period, longestGap);

                if (b >= 12 && rate.isFasterThanRealTime())
                    ++fastAfter;
            }

            EXPECT_EQ (fastAfter, 0);
        }
    }
}

// A bounce's stages go to the threads as long as stages with threads take
// less time than stages without, on the whole: measured, not modelled, since
// a thread that loses its core to another program in the middle of a layer
// holds its stage for a scheduler's slice. Stages are driven as the audio
// thread drives them (a stage rendered alone every 256 for the layers' warm
// figures), each phase of a machine's life (its stages' time with threads and
// without, against their work) for a few thousand stages: the bounce takes
// about as long as with the better choice for each phase, whatever came
// before.
TEST (Payoff, ABouncesStagesHaveThreadsWhileStagesWithThemTakeLessTime)
{
    struct Phase
    {
        const char* name;
        // A stage's time with threads and alone, per unit of work; with
        // threads, every stallEvery'th stage waits stallRatio times its work
        // for a thread that lost its core (0: never).
        double threaded, alone;
        int stallEvery;
        double stallRatio;
    };

    const Phase quiet{"quiet", 0.3, 1.0, 0, 0.0};
    const Phase rareStalls{"a stall now and then", 0.3, 1.0, 400, 30.0};
    const Phase busy{"busy: a thread loses its core every few stages", 0.5, 1.2, 8, 30.0};
    const Phase busyThreadsStillWin{"busy, threads still faster on the whole", 0.5, 1.3, 60, 20.0};

    const std::vector<std::vector<Phase>> lives = {
        {quiet},
        {rareStalls},
        {busy},
        {busyThreadsStillWin},
        {quiet, busy, quiet},
        {busy, quiet, busy, rareStalls},
    };

    constexpr std::int64_t work = 1000;
    constexpr int stagesPerPhase = 8000, warmInterval = 256;

    for (const auto& life : lives)
    {
        RenderWorkers::Payoff payoff;
        std::mt19937 random (95);
        auto sinceWarm = 0;

        for (const auto& phase : life)
        {
            SCOPED_TRACE (phase.name);
            std::uniform_int_distribution<int> stallDraw (0, juce::jmax (0, phase.stallEvery - 1));
            std::uniform_real_distribution<double> spread (0.9, 1.1);
            auto total = 0.0;

            for (int i = 0; i < stagesPerPhase; ++i)
            {
                auto threaded = payoff.nextStageHasThreads();

                if (threaded && ++sinceWarm >= warmInterval)
                {
                    sinceWarm = 0;
                    threaded = false;
                }

                auto ratio = (threaded ? phase.threaded : phase.alone) * spread (random);

                if (threaded && phase.stallEvery > 0 && stallDraw (random) == 0)
                    ratio = phase.stallRatio;

                const auto ticks = (std::int64_t) (ratio * work);
                payoff.note (threaded, ticks, work);
                total += (double) ticks;
            }

            // The mean of each choice, and what the better one would have
            // taken.
            const auto threadedMean = phase.threaded + (phase.stallEvery > 0 ? (phase.stallRatio - phase.threaded) / phase.stallEvery : 0.0);
            const auto best = juce::jmin (threadedMean, phase.alone) * work * stagesPerPhase;
            EXPECT_LT (total, best * 1.2) << "took " << total / best << " times the better choice's time";
        }
    }
}

// Threads pay while stages with them take under seven eighths of the time
// of stages without: on either side of that line and on it (where they do
// not yet pay), however long the stages, once the measures have settled,
// whether every stage the plan gives threads has them or only a short trial
// now and then does.
TEST (Payoff, ThreadsPayWhileTheirStagesTakeUnderSevenEighthsOfTheTimeAlone)
{
    struct Row
    {
        double threaded, alone;
        bool pay;
    };

    const Row rows[] = {
        {0.3, 1.0, true},
        {0.86, 1.0, true},
        {0.87, 1.0, true},
        {0.875, 1.0, false},
        {0.88, 1.0, false},
        {0.9, 1.0, false},
        {1.0, 1.0, false},
        {3.5, 1.0, false},
        {1.74, 2.0, true},
        {1.75, 2.0, false},
        {1.76, 2.0, false},
        {8.6, 10.0, true},
        {8.8, 10.0, false},
    };

    constexpr std::int64_t work = 1000;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.threaded << " with threads against " << row.alone << " alone");
        RenderWorkers::Payoff payoff;

        // Long enough for the slowest average (a 128th per stage) to settle.
        for (int i = 0; i < 4000; ++i)
        {
            const auto threaded = payoff.nextStageHasThreads() && i % 16 != 0;
            payoff.note (threaded, (std::int64_t) ((threaded ? row.threaded : row.alone) * (double) work), work);
        }

        EXPECT_EQ (payoff.threadsPay(), row.pay);

        // The next stretch of stages: all with threads, or only a trial's.
        auto withThreads = 0;
        constexpr int stretch = RenderWorkers::Payoff::lastTrialInterval * 2;

        for (int i = 0; i < stretch; ++i)
        {
            const auto threaded = payoff.nextStageHasThreads();
            withThreads += threaded ? 1 : 0;
            payoff.note (threaded, (std::int64_t) ((threaded ? row.threaded : row.alone) * (double) work), work);
        }

        if (row.pay)
            EXPECT_EQ (withThreads, stretch);
        else
            EXPECT_LE (withThreads, 2 * RenderWorkers::Payoff::trialLength + 2);
    }
}

namespace
{
// A stretch of a bounce's stages on one kind of machine: each stage's time
// with threads and alone, per unit of work (with a tenth's spread), and the
// stages with threads held for a thread that lost its core: from the
// firstHeld'th stage of the stretch on, every heldEvery'th, numHeld of them.
struct PayoffStretch
{
    int stages;
    double threaded, alone;
    int firstHeld = 0, heldEvery = 0, numHeld = 0;
    double heldRatio = 0.0;
};

// Drives a payoff through stretches as the audio thread does (every 256th
// stage the plan gives threads is rendered alone for the layers' warm
// figures) and says, per stage, whether it had threads.
class PayoffDriver
{
public:
    std::vector<bool> run (const PayoffStretch& stretch)
    {
        std::vector<bool> hadThreads;
        auto held = 0;

        for (int i = 0; i < stretch.stages; ++i)
        {
            auto threaded = payoff.nextStageHasThreads();

            if (threaded && ++sinceWarm >= 256)
            {
                sinceWarm = 0;
                threaded = false;
            }

            auto ratio = (threaded ? stretch.threaded : stretch.alone) * spread (random);

            if (threaded && stretch.heldEvery > 0 && i >= stretch.firstHeld && (i - stretch.firstHeld) % stretch.heldEvery == 0 && held < stretch.numHeld)
            {
                ratio = stretch.heldRatio;
                ++held;
            }

            payoff.note (threaded, (std::int64_t) (ratio * work), work);
            hadThreads.push_back (threaded);
        }

        return hadThreads;
    }

    RenderWorkers::Payoff payoff;

private:
    static constexpr std::int64_t work = 1000;
    std::mt19937 random{131};
    std::uniform_real_distribution<double> spread{0.9, 1.1};
    int sinceWarm = 0;
};

int countWith (const std::vector<bool>& hadThreads, bool value)
{
    return (int) std::count (hadThreads.begin(), hadThreads.end(), value);
}
} // namespace

// Threads that have paid for a while keep going through a burst of held
// stages (threads losing their cores for a scheduler's slice, a few times
// in a row or within a few dozen stages): what they saved before pays for
// it, and on the whole they still save. Only the warm renders go without
// them. On two cores (threads take a little over half a stage alone) and
// on four (under a third).
TEST (Payoff, ThreadsThatHavePaidKeepGoingThroughABurstOfHeldStages)
{
    struct Row
    {
        const char* name;
        double threaded;
        // The burst: every heldEvery'th stage from the 10th, numHeld of them.
        int heldEvery, numHeld;
        double heldRatio;
    };

    const Row rows[] = {
        {"one stage held as long as a stage may count", 0.55, 1, 1, 32.0},
        {"three held in a row", 0.55, 1, 3, 24.0},
        {"two held as long as they may count, in a row", 0.55, 1, 2, 32.0},
        {"five held within twenty stages", 0.55, 4, 5, 20.0},
        {"four held within a dozen stages, on four cores", 0.3, 3, 4, 28.0},
        {"seven held twice as long as their stage, one in two", 0.55, 2, 7, 2.0},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        PayoffDriver driver;
        const auto before = driver.run ({1000, row.threaded, 1.0});
        ASSERT_TRUE (driver.payoff.threadsPay());

        const auto through = driver.run ({100, row.threaded, 1.0, 10, row.heldEvery, row.numHeld, row.heldRatio});
        const auto after = driver.run ({1000, row.threaded, 1.0});

        // The warm renders alone: one in 256.
        EXPECT_LE (countWith (through, false), 1);
        EXPECT_LE (countWith (after, false), 4);
        EXPECT_TRUE (driver.payoff.threadsPay());
    }
}

// A lasting loss takes threads away soon, however it shows: stages with
// threads that all take longer (cores shared evenly with other programs),
// or held often enough to cost more than threads save. They stop within a
// few dozen stages (a loss that shows in every stage within the typical
// stages' count), go without them but for short trials while the loss
// lasts, and come back within a trial's interval once the machine
// quietens, for good.
TEST (Payoff, ALastingLossTakesThreadsAwaySoonAndAQuietMachineGetsThemBackAfterATrial)
{
    struct Row
    {
        const char* name;
        PayoffStretch loss;
        // The most stages until threads stop.
        int stopsWithin;
    };

    constexpr int lossStages = 4000;
    constexpr int everyStage = RenderWorkers::Payoff::typicalStages;

    const Row rows[] = {
        {"every stage with threads a tenth slower than alone", {lossStages, 1.1, 1.0}, everyStage},
        {"threads save a twentieth", {lossStages, 0.95, 1.0}, everyStage},
        {"every stage with threads held eight times its work", {lossStages, 0.55, 1.0, 0, 1, lossStages, 8.0}, everyStage},
        {"held one stage in four", {lossStages, 0.55, 1.0, 0, 4, lossStages, 24.0}, 64},
        {"held one stage in eight, as long as a stage may count", {lossStages, 0.55, 1.0, 0, 8, lossStages, 32.0}, 64},
        {"held one stage in sixteen, on four cores", {lossStages, 0.3, 1.0, 0, 16, lossStages, 32.0}, 160},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        PayoffDriver driver;
        driver.run ({1000, 0.55, 1.0});
        ASSERT_TRUE (driver.payoff.threadsPay());

        const auto loss = driver.run (row.loss);
        const auto firstWithout = (int) (std::find (loss.begin(), loss.end(), false) - loss.begin());
        EXPECT_LE (firstWithout, row.stopsWithin);

        // Afterwards only trials have threads (a few stages each, and a
        // stage or a few more when one happens to see no held stage).
        const auto afterStop = std::vector<bool> (loss.begin() + juce::jmin ((int) loss.size(), firstWithout + 1), loss.end());
        EXPECT_LE (countWith (afterStop, true), (int) afterStop.size() / 8);

        // Quiet again: back within the longest interval between trials and
        // a trial, and on from then.
        const auto quiet = driver.run ({4000, 0.55, 1.0});
        const auto back = (int) (std::find (quiet.begin(), quiet.end(), true) - quiet.begin());
        EXPECT_LE (back, RenderWorkers::Payoff::lastTrialInterval);
        EXPECT_LE (countWith (std::vector<bool> (quiet.begin() + juce::jmin ((int) quiet.size(), back), quiet.end()), false), 16);
        EXPECT_TRUE (driver.payoff.threadsPay());
    }
}

// The threads waiting for a paced block sleep until the same time, and the
// first whose sleep ends wakes the others: they are woken well before their
// own timers. A thread sleeping for the next block sleeps on until its own
// time or until it is told something.
TEST (ReadyGroup, TheFirstSleepToEndWakesTheOthersSleepingForItsBlock)
{
    using Clock = Futex::Clock;
    RenderWorkers::ReadyGroup group;
    std::atomic<bool> told{false};
    const auto interrupted = [&]
    { return told.load(); };

    const auto farOff = Clock::now() + std::chrono::seconds (60);
    constexpr std::int64_t thisBlock = 1000, nextBlock = 2000;
    std::atomic<int> wokenEarly{0};
    std::vector<std::thread> sleepers;

    for (int i = 0; i < 3; ++i)
        sleepers.emplace_back ([&]
                               {
                                   group.sleepUntil (thisBlock, farOff, interrupted);
                                   wokenEarly += Clock::now() < farOff ? 1 : 0; });

    std::atomic<bool> nextBlocksSleeperDone{false};
    std::thread nextBlocksSleeper ([&]
                                   {
                                       group.sleepUntil (nextBlock, farOff, interrupted);
                                       nextBlocksSleeperDone = true; });

    while (group.getNumAsleep() < 4)
        std::this_thread::yield();

    // The first timer: a short sleep for this block, then the wake-up.
    group.sleepUntil (thisBlock, Clock::now() + std::chrono::milliseconds (1), interrupted);
    group.wakeFor (thisBlock);

    for (auto& sleeper : sleepers)
        sleeper.join();

    EXPECT_EQ (wokenEarly.load(), 3);

    // A thread that gets ready for this block after the group woke does not
    // sleep at all.
    group.sleepUntil (thisBlock, farOff, interrupted);
    EXPECT_LT (Clock::now(), farOff);

    EXPECT_FALSE (nextBlocksSleeperDone.load());
    EXPECT_EQ (group.getNumAsleep(), 1);

    // Told something (the block came early, or the threads shut down). The
    // next block's sleeper may be between the group's earlier wake-up and
    // its next wait, so there may be nobody to wake; it sees it was told
    // either way, long before its own time.
    told = true;
    EXPECT_LE (group.wake (4), 1);
    nextBlocksSleeper.join();
    EXPECT_TRUE (nextBlocksSleeperDone.load());
    EXPECT_LT (Clock::now(), farOff);
    EXPECT_EQ (group.getNumAsleep(), 0);
}

namespace
{
// This thread on the first of its cores alone, at the real-time scheduling:
// a thread it starts there one step below it runs only while it sleeps.
// restore() (or the end of the scope) puts both back.
class RealtimeOnOneCore
{
public:
    RealtimeOnOneCore()
    {
        sched_getaffinity (0, sizeof (original), &original);
        int core = 0;

        while (core < CPU_SETSIZE && ! CPU_ISSET (core, &original))
            ++core;

        cpu_set_t one;
        CPU_ZERO (&one);
        CPU_SET (core, &one);
        held = sched_setaffinity (0, sizeof (one), &one) == 0 && RealtimeThreads::makeCurrentThreadRealtime();

        if (! held)
            restore();
    }

    ~RealtimeOnOneCore() { restore(); }

    bool isHeld() const noexcept { return held; }
    decltype (RealtimeThreads::getCurrentThreadScheduling()) getScheduling() const { return RealtimeThreads::getCurrentThreadScheduling(); }

    void restore()
    {
        RealtimeThreads::setCurrentThreadScheduling (previous);
        sched_setaffinity (0, sizeof (original), &original);
    }

private:
    cpu_set_t original;
    const decltype (RealtimeThreads::getCurrentThreadScheduling()) previous = RealtimeThreads::getCurrentThreadScheduling();
    bool held = false;
};
} // namespace

// A sleeper woken for its block may not run for a while: on a virtual machine
// its core can take a hundred microseconds and more to come back. Until it
// runs it is still asleep, and it is on its way: the audio thread counts it
// (getNumWokenFor) instead of waking another thread for it. That wake-up
// would find no sleeper left to wake in the group and fall through to a
// thread asleep for good, costing the audio thread a wake-up (tens of
// microseconds there) for a thread that comes later still.
//
// Held in that state on purpose: the sleeper shares one core with this thread
// and runs one step below it, so it runs only once this thread sleeps.
TEST (ReadyGroup, ASleeperWokenForItsBlockCountsAsOnItsWayUntilItRuns)
{
    using Clock = Futex::Clock;
    RealtimeOnOneCore held;

    if (! held.isHeld())
        GTEST_SKIP() << "no real-time scheduling here";

    const auto scheduling = held.getScheduling();
    RenderWorkers::ReadyGroup group;
    constexpr std::int64_t thisBlock = 1000, nextBlock = 2000;
    std::atomic<bool> ran{false};

    // Made here, it starts on this core; it runs until it sleeps while this
    // thread sleeps.
    std::thread sleeper ([&]
                         {
                             RealtimeThreads::setCurrentThreadScheduling (RealtimeThreads::oneStepBelow (scheduling));
                             group.sleepUntil (thisBlock, Clock::now() + std::chrono::seconds (60), [] { return false; });
                             ran = true; });

    while (group.getNumAsleep() < 1)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    EXPECT_EQ (group.getNumWokenFor (thisBlock), 0) << "not woken yet";

    // From here until this thread sleeps, the woken sleeper cannot run.
    group.wakeFor (thisBlock);
    const auto wokenFor = group.getNumWokenFor (thisBlock);
    const auto wokenForNext = group.getNumWokenFor (nextBlock);
    const auto wokenForNone = group.getNumWokenFor (0);
    const auto asleep = group.getNumAsleep();
    const auto leftToWake = group.wake (1);
    const auto stillHeld = ! ran.load();

    held.restore();
    sleeper.join();

    ASSERT_TRUE (stillHeld);
    EXPECT_EQ (asleep, 1);
    EXPECT_EQ (wokenFor, 1);
    EXPECT_EQ (wokenForNext, 0);
    EXPECT_EQ (wokenForNone, 0);
    EXPECT_EQ (leftToWake, 0) << "the woken sleeper is not waiting to be woken";

    // Once it has run it is no longer on its way.
    EXPECT_TRUE (ran.load());
    EXPECT_EQ (group.getNumWokenFor (thisBlock), 0);
}

// A sleeper whose timed sleep has passed its deadline and that has not run
// yet waits for its core, not for a wake-up: on a virtual machine a timed
// sleep ends tens of microseconds late and now and then hundreds, and a block
// that comes meanwhile would have the audio thread wake it, at tens of
// microseconds to the audio thread, for a thread that comes no sooner (its
// timer has expired already). It counts as on its way (getNumComing) from its
// deadline on, and not before: a block that comes before the sleepers'
// deadline must wake them. Beside a sleeper whose deadline is still to come,
// none counts: a wake-up may be needed, and the group cannot tell whom it
// would reach.
//
// Held as above: the sleepers share one core with this thread, one step below
// it, and this thread keeps the core past the first sleeper's deadline.
TEST (ReadyGroup, ASleeperPastItsDeadlineCountsAsOnItsWayAndOneBeforeItDoesNot)
{
    using Clock = Futex::Clock;
    RealtimeOnOneCore held;

    if (! held.isHeld())
        GTEST_SKIP() << "no real-time scheduling here";

    const auto scheduling = held.getScheduling();

    struct Seen
    {
        bool asleepInTime = false, stillHeld = false;
        int comingBefore = -1, comingBeforeWithNoBlock = -1, comingAfter = -1, comingAfterWithNoBlock = -1, comingOnceRun = -1;
    };

    auto run = [&] (bool besideALaterDeadline)
    {
        Seen seen;
        RenderWorkers::ReadyGroup group;
        constexpr std::int64_t thisBlock = 1000;
        const auto deadline = Clock::now() + std::chrono::milliseconds (50);
        std::atomic<bool> ran{false}, stop{false};
        const auto wanted = besideALaterDeadline ? 2 : 1;

        auto sleep = [&] (Clock::time_point until)
        {
            RealtimeThreads::setCurrentThreadScheduling (RealtimeThreads::oneStepBelow (scheduling));
            group.sleepUntil (thisBlock, until, [&]
                              { return stop.load(); });
        };

        std::thread later;

        if (besideALaterDeadline)
            later = std::thread ([&]
                                 { sleep (Clock::now() + std::chrono::seconds (60)); });

        std::thread sleeper ([&]
                             {
                                 sleep (deadline);
                                 ran = true; });

        while (group.getNumAsleep() < wanted && Clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        seen.asleepInTime = group.getNumAsleep() == wanted;
        seen.comingBefore = group.getNumComing (thisBlock, Clock::now());
        seen.comingBeforeWithNoBlock = group.getNumComing (0, Clock::now());

        // Past the deadline, with the core kept from the sleepers.
        while (Clock::now() < deadline + std::chrono::milliseconds (2))
        {
        }

        seen.comingAfter = group.getNumComing (thisBlock, Clock::now());
        seen.comingAfterWithNoBlock = group.getNumComing (0, Clock::now());
        seen.stillHeld = ! ran.load();

        // The sleepers run once this thread sleeps.
        stop = true;
        group.wake (2);
        sleeper.join();

        if (later.joinable())
            later.join();

        seen.comingOnceRun = group.getNumComing (thisBlock, Clock::now());
        return seen;
    };

    const auto alone = run (false);
    const auto beside = run (true);

    held.restore();

    for (const auto& [name, seen, after] : {std::tuple{"alone", alone, 1}, std::tuple{"beside a later deadline", beside, 0}})
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (seen.asleepInTime) << "the sleepers did not begin their sleep in 50 ms";
        ASSERT_TRUE (seen.stillHeld);
        EXPECT_EQ (seen.comingBefore, 0) << "its sleep still runs: a block now must wake it";
        EXPECT_EQ (seen.comingBeforeWithNoBlock, 0);
        EXPECT_EQ (seen.comingAfter, after);
        EXPECT_EQ (seen.comingAfterWithNoBlock, after);
        EXPECT_EQ (seen.comingOnceRun, 0) << "once they have run they are no longer on their way";
    }
}

// A stage gets render threads only for a clear gain and keeps them while
// they still pay: a stage whose cost hovers at either bar (its layers'
// figures vary from block to block) stays where it is instead of going back
// and forth, where each block handed to threads would make them wait awake
// for the next one. Priced on the first guesses of a wake-up and a hand-over
// (nothing has run).
TEST (RenderPlan, AStageWhoseCostHoversAtTheBarDoesNotGoBackAndForth)
{
    RenderWorkers workers (1);

    if (workers.getNumCores() < 4)
        GTEST_SKIP() << "fewer than four cores";

    const auto ticksPerMicrosecond = (double) juce::Time::getHighResolutionTicksPerSecond() / 1.0e6;
    constexpr int numLayers = 16;

    auto workOf = [&] (double aloneMicroseconds)
    {
        StageSync::Work work;

        for (int i = 0; i < numLayers; ++i)
            work.add ((std::int64_t) (aloneMicroseconds / numLayers * ticksPerMicrosecond), false, RenderWorkers::unknownWorkTicks);

        return work;
    };

    // The least the stage must take on the audio thread alone for threads,
    // from the audio thread and from threads.
    auto leastFor = [&] (bool threadedBefore)
    {
        for (double alone = 1.0; alone < 2000.0; alone += 0.5)
            if (workers.plan (workOf (alone), threadedBefore) > 0)
                return alone;

        return 0.0;
    };

    const auto toThreads = leastFor (false), staysThreaded = leastFor (true);
    ASSERT_GT (toThreads, 0.0);
    ASSERT_GT (staysThreaded, 0.0);
    EXPECT_LT (staysThreaded, toThreads * 0.9);

    std::mt19937 random (78);
    std::uniform_real_distribution<double> spread (0.94, 1.06);

    for (const auto hoverAt : {toThreads, staysThreaded})
    {
        SCOPED_TRACE (hoverAt);
        auto threaded = false;
        auto changes = 0;

        for (int stage = 0; stage < 1000; ++stage)
        {
            const auto now = workers.plan (workOf (hoverAt * spread (random)), threaded) > 0;
            changes += now != threaded ? 1 : 0;
            threaded = now;
        }

        EXPECT_LE (changes, 1);
    }
}

// A stage for which threads get three fifths of the way to the most they
// could save (the stage shared out evenly over every core, with no hand-over),
// beyond their wake-up and hand-overs and another wake-up, gets them on any
// number of cores, whatever figures a wake-up and a hand-over measured within
// what a virtual machine shows, from the audio thread as from threads. On two
// cores one thread beside the audio thread halves a stage at best: a bar at a
// fixed share of the stage's time, less the wake-up and the hand-overs, left
// two cores rendering everything on one once a late block had raised those
// figures, and the figures were never measured again.
TEST (RenderPlan, AStageThreadsGetMostOfTheWayToTheirBestSavingGetsThemOnAnyCoreCount)
{
    auto cases = 0;

    for (const auto cores : {2, 3, 4, 8})
        for (const auto layers : {2, 3, 4, 8, 16})
            for (const std::int64_t layerTicks : {20, 50, 100, 200})
                for (const std::int64_t wakeUp : {2, 10, 25, 40})
                    for (const std::int64_t handOver : {0, 2, 5, 10})
                    {
                        StageSync::Work work;

                        for (int i = 0; i < layers; ++i)
                            work.add (layerTicks, false, RenderWorkers::unknownWorkTicks);

                        // Every thread there may be, the layers shared out
                        // evenly.
                        const auto threads = std::min (layers - 1, cores - 1);
                        const auto perThread = (layers + threads) / (threads + 1);
                        const auto withThreads = wakeUp + perThread * (layerTicks + handOver);

                        const auto alone = layers * layerTicks;
                        const auto bestSaving = alone * threads / (threads + 1);

                        if ((alone - withThreads - wakeUp) * 5 < bestSaving * 3)
                            continue;

                        ++cases;

                        for (const auto threadedBefore : {false, true})
                            EXPECT_GT (RenderWorkers::plan (work, threadedBefore, {cores, false, wakeUp, handOver}), 0)
                                << cores << " cores, " << layers << " layers of " << layerTicks << ", wake-up " << wakeUp
                                << ", hand-over " << handOver << (threadedBefore ? ", threaded before" : ", alone before");
                    }

    EXPECT_GT (cases, 200);
}

// A stage whose threads, their wake-up and hand-overs included, come within
// the bar gets them: half the best saving off its time alone (a third for a
// stage that had them), the wake-up counted once. Cores x layers x work x
// wake-up x hand-over, with every thread there may be; among them eight
// layers of 50 us on two cores with a wake-up of 40 us and hand-overs of
// 14 us, the figures a virtual machine measured while the stage went to the
// audio thread alone in one run of three.
TEST (RenderPlan, AStageWhoseThreadsComeWithinTheBarGetsThemWithTheWakeUpCountedOnce)
{
    auto cases = 0;

    for (const auto cores : {2, 3, 4, 8})
        for (const auto layers : {2, 3, 4, 8, 16})
            for (const std::int64_t layerTicks : {20, 50, 100, 200})
                for (const std::int64_t wakeUp : {2, 10, 25, 40})
                    for (const std::int64_t handOver : {0, 2, 5, 10, 14, 20})
                        for (const auto threadedBefore : {false, true})
                        {
                            StageSync::Work work;

                            for (int i = 0; i < layers; ++i)
                                work.add (layerTicks, false, RenderWorkers::unknownWorkTicks);

                            const auto threads = std::min (layers - 1, cores - 1);
                            const auto perThread = (layers + threads) / (threads + 1);
                            const auto withThreads = wakeUp + perThread * (layerTicks + handOver);
                            const auto alone = layers * layerTicks;
                            const auto bestSaving = alone * threads / (threads + 1);

                            if (withThreads >= alone - bestSaving / (threadedBefore ? 3 : 2))
                                continue;

                            ++cases;
                            EXPECT_GT (RenderWorkers::plan (work, threadedBefore, {cores, false, wakeUp, handOver}), 0)
                                << cores << " cores, " << layers << " layers of " << layerTicks << ", wake-up " << wakeUp
                                << ", hand-over " << handOver << (threadedBefore ? ", threaded before" : ", alone before");
                        }

    EXPECT_GT (cases, 400);

    // The stage that went back and forth, as from the audio thread and as
    // from threads.
    StageSync::Work measured;

    for (int i = 0; i < 8; ++i)
        measured.add (50, false, RenderWorkers::unknownWorkTicks);

    for (const auto threadedBefore : {false, true})
        EXPECT_EQ (RenderWorkers::plan (measured, threadedBefore, {2, false, 40, 14}), 1) << threadedBefore;
}

// A tail settles where one sample in 64 is over it, whatever the samples'
// spread, and follows the figures down again when the machine calms down.
TEST (ReadinessTail, SettlesWhereOneSampleInSixtyFourIsOverItAndFollowsTheFiguresDown)
{
    std::mt19937 random (78);
    RenderWorkers::Tail tail;
    constexpr std::int64_t step = 4, most = 100000;

    for (const std::int64_t spread : {1000, 200})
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

// Waking sleeping threads costs the waker a system call per thread woken,
// which on a virtual machine whose idle cores halt takes tens of
// microseconds each and now and then a millisecond. The audio thread wakes
// at most one sleeper per hand-over that needs them: an awake thread wakes
// the rest (the one it woke, if none was awake), while it renders. Every
// thread the plan wanted still comes.
//
// The layers hold their render until as many threads as the plan may use have
// each started one (or 10 s): a thread that nobody woke keeps the stage from
// ending and the count of threads short. One row per core count, each stage
// from threads all asleep and again right after (threads still polling, or
// asleep again on a busy machine); every layer of unknown cost, so the plan
// wants every thread there may be.
namespace
{
class MeetingLayer final : public RenderedLayer
{
public:
    // Threads that started a layer, until wanted have.
    struct Meeting
    {
        std::mutex lock;
        std::set<std::thread::id> threads;
        size_t wanted = 0;
        std::atomic<int> renders{0};
    };

    explicit MeetingLayer (Meeting& m)
        : meeting (m)
    {
    }

    void renderBlock() noexcept override
    {
        {
            const std::lock_guard<std::mutex> held (meeting.lock);
            meeting.threads.insert (std::this_thread::get_id());
        }

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        for (;;)
        {
            {
                const std::lock_guard<std::mutex> held (meeting.lock);

                if (meeting.threads.size() >= meeting.wanted)
                    break;
            }

            if (std::chrono::steady_clock::now() > deadline)
                break;

            std::this_thread::yield();
        }

        meeting.renders.fetch_add (1);
    }

    void endBlock() noexcept override {}
    std::int64_t getRecentRenderTicks() const noexcept override { return -1; }

private:
    Meeting& meeting;
};
} // namespace

TEST (RenderWakeUps, TheAudioThreadWakesOneSleeperAtMostAndTheThreadsItWantedAllCome)
{
    cpu_set_t original;
    const auto allowed = getAllowedCpus (original);

    auto rows = 0;

    for (const auto cores : {2, 3, 4, 8})
    {
        if (cores > (int) allowed.size())
            continue;

        SCOPED_TRACE (std::to_string (cores) + " cores");
        ++rows;

        // The threads inherit the limit from this one.
        cpu_set_t limited;
        CPU_ZERO (&limited);

        for (int i = 0; i < cores; ++i)
            CPU_SET (allowed[(size_t) i], &limited);

        ASSERT_EQ (sched_setaffinity (0, sizeof (limited), &limited), 0);
        auto workers = std::make_unique<RenderWorkers> (8);
        sched_setaffinity (0, sizeof (original), &original);

        if (workers->getNumCores() != cores)
        {
            // A CPU quota below the CPUs: the row is not the one named.
            --rows;
            continue;
        }

        // Asleep before the first stage.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

        constexpr int numLayers = 8;
        const auto threadsWanted = (size_t) (1 + std::min (numLayers - 1, cores - 1));

        for (int stage = 0; stage < 2; ++stage)
        {
            SCOPED_TRACE ("stage " + std::to_string (stage));
            MeetingLayer::Meeting meeting;
            meeting.wanted = threadsWanted;
            std::vector<std::unique_ptr<MeetingLayer>> layers;

            workers->beginBlock (0);
            workers->stage().begin();

            for (int i = 0; i < numLayers; ++i)
            {
                layers.push_back (std::make_unique<MeetingLayer> (meeting));
                workers->stage().add (*layers.back(), false);
            }

            auto threaded = false;
            EXPECT_EQ (workers->runStage (20000, threaded), 0);
            workers->endBlock();

            EXPECT_TRUE (threaded);
            EXPECT_EQ (meeting.renders.load(), numLayers);
            // Every thread wanted comes. One more may: a thread that stops
            // polling just as the stage is published is not counted as
            // coming, so one is woken for it, and both take what is left.
            EXPECT_GE (meeting.threads.size(), threadsWanted);
            EXPECT_LE (workers->getNumWokenByAudioThread(), workers->getNumWakeUps());
        }

        EXPECT_GE (workers->getNumWakeUps(), 1);
    }

    EXPECT_GT (rows, 0);
}

// A paced block that comes while the thread getting ready for it is still in
// its timed sleep, past the sleep's deadline (its core has not come back),
// finds it on its way: the audio thread wakes nobody for it. On a virtual
// machine the wake-up would cost the audio thread tens of microseconds and
// bring the thread no sooner than its expired timer does.
//
// Two cores, each kept at the audio thread's priority from 1.5 ms before such
// a block is due (the audio thread spins on one, another thread on the
// other), so the ready thread, one step below, cannot run when its sleep
// ends. Blocks every 2.67 ms, one held in 20 once the pace is learnt.
namespace
{
class SpinLayer final : public RenderedLayer
{
public:
    void renderBlock() noexcept override
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds (50);

        while (std::chrono::steady_clock::now() < until)
        {
        }
    }

    void endBlock() noexcept override {}
    // Unknown: the plan always wants a thread beside the audio thread.
    std::int64_t getRecentRenderTicks() const noexcept override { return -1; }
};

// A thread of this process (0: the calling one) on one core.
bool pinTo (pid_t thread, int cpu)
{
    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (cpu, &one);
    return sched_setaffinity (thread, sizeof (one), &one) == 0;
}

bool pinAndRaise (int cpu)
{
    return pinTo (0, cpu) && RealtimeThreads::makeCurrentThreadRealtime();
}

// Render threads that see two cores, the first two allowed (they inherit the
// limit from the calling thread, and the count of cores is read as they
// start); null under a CPU quota below two cores.
std::unique_ptr<RenderWorkers> makeWorkersOnTwoCores (const std::vector<int>& allowed, const cpu_set_t& original, int numThreads)
{
    cpu_set_t two;
    CPU_ZERO (&two);
    CPU_SET (allowed[0], &two);
    CPU_SET (allowed[1], &two);

    if (sched_setaffinity (0, sizeof (two), &two) != 0)
        return nullptr;

    auto workers = std::make_unique<RenderWorkers> (numThreads);
    sched_setaffinity (0, sizeof (original), &original);
    return workers->getNumCores() == 2 ? std::move (workers) : nullptr;
}
} // namespace

TEST (RenderWakeUps, ABlockThatFindsTheReadyThreadPastItsTimedSleepWakesNobody)
{
    cpu_set_t original;
    const auto allowed = getAllowedCpus (original);

    if (allowed.size() < 2)
        GTEST_SKIP() << "one core: the render threads never wait for blocks";

    auto workers = makeWorkersOnTwoCores (allowed, original, 2);

    if (workers == nullptr)
        GTEST_SKIP() << "a CPU quota below two cores";

    workers->setPrepared (true);

    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::microseconds (2667);
    constexpr int numBlocks = 600, learnt = 200, heldEvery = 20;
    const auto& readiness = workers->getReadiness();
    std::atomic<Clock::time_point> holdUntil{Clock::time_point{}};
    std::atomic<Clock::time_point> holdFrom{Clock::time_point::max()};
    std::atomic<bool> done{false}, audioRealtime{false}, hogRealtime{false}, hogStarted{false};
    auto heldBlocks = 0, foundAsleep = 0, wokenForThem = 0;

    // Holds the second core while a held block is due.
    std::thread hog ([&]
                     {
                         hogRealtime = pinAndRaise (allowed[1]);
                         hogStarted = true;

                         while (! done.load())
                         {
                             const auto from = holdFrom.load();

                             if (Clock::now() < from)
                             {
                                 std::this_thread::sleep_for (std::chrono::microseconds (200));
                                 continue;
                             }

                             while (Clock::now() < holdUntil.load())
                             {
                             }

                             holdFrom = Clock::time_point::max();
                         }

                         RealtimeThreads::setCurrentThreadScheduling (0); });

    std::thread audio ([&]
                       {
                           audioRealtime = pinAndRaise (allowed[0]);

                           while (! hogStarted.load())
                               std::this_thread::sleep_for (std::chrono::milliseconds (1));
                           SpinLayer layers[2];
                           auto due = Clock::now();
                           // How late the last block began: the threads expect the next
                           // one a period after it, so after one later than their lead an
                           // on-time block comes early for them, and a wake-up for it is
                           // right.
                           auto lastLate = Clock::duration::zero();

                           for (int b = 0; b < numBlocks && audioRealtime && hogRealtime; ++b)
                           {
                               due += period;
                               const auto held = b > learnt && b % heldEvery == 0;

                               if (held)
                               {
                                   holdUntil = due + std::chrono::microseconds (300);
                                   holdFrom = due - std::chrono::microseconds (1500);
                                   std::this_thread::sleep_until (due - std::chrono::microseconds (1500));

                                   while (Clock::now() < due)
                                   {
                                   }
                               }
                               else
                               {
                                   std::this_thread::sleep_until (due);
                               }

                               const auto followsLate = lastLate > std::chrono::microseconds (readiness.leadMicroseconds.load());
                               lastLate = Clock::now() - due;
                               const auto wokenBefore = workers->getNumWokenByAudioThread();
                               const auto asleepBefore = readiness.inTimedSleep.load();
                               workers->beginBlock (1, 256.0 / 96000.0);
                               workers->stage().begin();

                               for (auto& layer : layers)
                                   workers->stage().add (layer, false);

                               auto threaded = true;
                               workers->runStage (5000, threaded);
                               workers->endBlock();

                               if (held && ! followsLate)
                               {
                                   ++heldBlocks;

                                   if (readiness.inTimedSleep.load() > asleepBefore)
                                   {
                                       ++foundAsleep;
                                       wokenForThem += workers->getNumWokenByAudioThread() - wokenBefore;
                                   }
                               }
                           }

                           RealtimeThreads::setCurrentThreadScheduling (0); });

    audio.join();
    done = true;
    hog.join();

    if (! audioRealtime || ! hogRealtime)
        GTEST_SKIP() << "no real-time scheduling here";

    // Most held blocks find the ready thread in its sleep (a loaded machine
    // may have it give up or come late to its sleep now and then, or start
    // the block before late).
    EXPECT_GE (heldBlocks, (numBlocks - learnt - 1) / heldEvery / 4);
    EXPECT_GE (foundAsleep, heldBlocks / 2) << heldBlocks << " held blocks";
    // Most of those wake nobody. Some may: other processes' real-time
    // threads on a loaded machine take these cores too, and move the pace
    // the threads learn. Waking the sleeper wakes it in every one of them.
    EXPECT_LE (wokenForThem, foundAsleep / 2) << foundAsleep << " blocks found the ready thread past its sleep";
}

// The scheduler may put a thread woken for a bounce's blocks on the audio
// thread's own core (a virtual machine that packs its busy threads together
// does so every time) and leave the other cores idle. There a thread that
// polls for the next block holds the core the audio thread needs to go on,
// for as long as the scheduler lets it (up to a millisecond, its poll, each
// time). Polling on a core another of the render's threads needs gives it up.
//
// Held in that state on purpose: the render thread is kept on the audio
// thread's core. What its polling takes from that core is read from the
// system's count of the time it ran, less the layers it rendered.
namespace
{
class BusyLayer final : public RenderedLayer
{
public:
    static constexpr auto work = std::chrono::microseconds (40);

    void renderBlock() noexcept override
    {
        const auto start = threadCpuTime();

        while (threadCpuTime() - start < work)
        {
        }

        if (std::this_thread::get_id() != audioThread)
            elsewhere.fetch_add (1);
    }

    void endBlock() noexcept override {}
    // Unknown: the plan hands such a stage to the threads.
    std::int64_t getRecentRenderTicks() const noexcept override { return -1; }

    // Renders on threads other than the audio thread.
    std::atomic<int> elsewhere{0};
    std::thread::id audioThread;

private:
    static std::chrono::nanoseconds threadCpuTime() noexcept
    {
        timespec now{};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds (now.tv_sec) + std::chrono::nanoseconds (now.tv_nsec);
    }
};

// Nanoseconds a thread of this process has run so far (-1 where the system
// does not count them).
std::int64_t ranNanoseconds (pid_t thread)
{
    long long ran = -1;
    const auto path = "/proc/self/task/" + std::to_string (thread) + "/schedstat";

    if (auto* file = std::fopen (path.c_str(), "r"))
    {
        if (std::fscanf (file, "%lld", &ran) != 1)
            ran = -1;

        std::fclose (file);
    }

    return (std::int64_t) ran;
}

} // namespace

TEST (RenderWakeUps, AThreadPollingOnACoreTheAudioThreadNeedsGivesItUp)
{
    cpu_set_t original;
    const auto allowed = getAllowedCpus (original);

    if (allowed.size() < 2)
        GTEST_SKIP() << "one core: the render threads never poll";

    auto workers = makeWorkersOnTwoCores (allowed, original, 1);

    if (workers == nullptr)
        GTEST_SKIP() << "a CPU quota below two cores";

    pid_t thread = 0;

    for (int tries = 0; tries < 1000 && thread == 0; ++tries)
    {
        workers->forEachThread ([&] (int id)
                                { thread = (pid_t) id; });
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ASSERT_NE (thread, 0);

    if (ranNanoseconds (thread) < 0)
        GTEST_SKIP() << "no count of the time a thread ran";

    workers->setOffline (true);
    BusyLayer layers[2];
    constexpr int numBlocks = 300;
    auto pinned = false;
    std::int64_t ran = 0;

    std::thread audio ([&]
                       {
                           pinned = pinTo (0, allowed[0]) && pinTo (thread, allowed[0]);

                           for (auto& layer : layers)
                               layer.audioThread = std::this_thread::get_id();

                           const auto ranBefore = ranNanoseconds (thread);

                           for (int block = 0; block < numBlocks && pinned; ++block)
                           {
                               workers->beginBlock (1, 128.0 / 48000.0);
                               workers->stage().begin();

                               for (auto& layer : layers)
                                   workers->stage().add (layer, false);

                               auto threaded = false;
                               workers->runStage (20000, threaded);
                               workers->endBlock();
                           }

                           ran = ranNanoseconds (thread) - ranBefore; });
    audio.join();
    ASSERT_TRUE (pinned);

    // Polling that does not give way takes the core for its share of the
    // scheduler's time: on an idle core as long as the audio thread's blocks.
    const auto rendered = layers[0].elsewhere.load() + layers[1].elsewhere.load();
    const auto polledMicros = ((double) ran / 1000.0 - rendered * (double) BusyLayer::work.count()) / numBlocks;
    EXPECT_LT (polledMicros, 15.0) << "us a block the render thread ran beyond its " << rendered << " layers";
}
