#include "engine/render/RenderWorkers.h"

#include "engine/render/Futex.h"

#include "platform/ProcessCores.h"
#include "platform/RealtimeThreads.h"
#include "platform/Timeouts.h"

#include <juce_core/juce_core.h>

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
// How long an awake thread polls for the next stage of a block in flight
// before it sleeps, and how long the audio thread polls for its stage's
// layers to finish. Brief enough that a block with a long stage in between
// costs a wake-up again rather than a core held idle.
constexpr int workerPollMicroseconds = 50;
constexpr int audioPollMicroseconds = 100;

// Blocks faster than real time: the longest gap between two blocks that
// counts as it is (a pause beyond it counts as this long).
constexpr int longestBlockGapMicroseconds = 100000;

// How long a thread polls after its last layer while blocks come back to
// back: beyond this, the gap between blocks is long enough that a wake-up
// costs a few percent of it at most.
constexpr int backToBackPollMicroseconds = 1000;

// The first guess at a wake-up's cost, until one has been measured, and the
// bounds of the measured one.
constexpr int initialWakeLatencyMicroseconds = 10;
constexpr int minWakeLatencyMicroseconds = 2, maxWakeLatencyMicroseconds = 40;

// The same for what handing one layer to another thread adds to a stage
// beyond the wake-up (taking it, its data moving to another core, reporting
// back).
constexpr double initialHandOverMicroseconds = 2.0;
constexpr double maxHandOverMicroseconds = 50.0, maxHandOverStepMicroseconds = 0.5;

// How often (in stages that use threads) a stage is rendered by the audio
// thread alone for its layers' warm render times, and the most such a stage
// may take: a sixteenth of the blocks' period (each such block takes the
// stage's whole time, and one in sixteen would set a paced render's 99th
// percentile), or a quarter of this without a pace. A heavier stage has
// threads by a wide margin whatever its figures.
constexpr int warmRenderInterval = 16;
constexpr int warmRenderPeriodFraction = 16;
// The same while blocks come back to back: each such stage takes the audio
// thread's time alone, and every sixteenth stage at that would keep a
// bounce on four cores under 3.4 times as fast as on one.
constexpr int backToBackWarmRenderInterval = 256;
constexpr int maxWarmRenderMicroseconds = 1000;

// Paced cycles cut into pieces: a block that starts within this fraction of
// the last block's audio after that one ended continues its cycle, while the
// cycle so far has come faster than real time by more than this fraction of
// its audio and falls short of the pace's period by as much (a host playing
// live starts its next cycle about a period after the last one started,
// however busy it keeps the audio thread; a piece comes as soon as the last
// one is rendered, however long that took). While cycles came in pieces lately
// (within this many cycles), a thread polls for the next piece of a cycle
// whose audio falls short of the pace's period for at most this long after
// its last layer: the gap is the audio thread's own work between two
// pieces, and a wake-up for each piece would cost more than it.
constexpr int pieceStartFraction = 8;
constexpr int piecesMemoryCycles = 16;
constexpr int pieceGapPollMicroseconds = 200;

// How often (in blocks) the audio thread looks at its own scheduling.
constexpr int schedulingCheckInterval = 64;

// Paced blocks: a gap longer than this means blocks stopped coming. A
// thread gets ready for a block this margin (and at least the least lead)
// before the block may come early, its timed sleep may end late and blocks
// may come late (the tails of each here), at most the most lead before the
// block is due and the most late wait after it. The tails' steps.
constexpr int maxBlockPeriodMicroseconds = 50000;
constexpr int readyMarginMicroseconds = 20;
constexpr int minReadyLeadMicroseconds = 50, maxReadyLeadMicroseconds = 400;
// The late wait may reach well past the lead: on a virtual machine a paced
// host's own wake-up ends up to a millisecond late now and then, and a
// thread that gave up on such a block sleeps, and halts its core, until the
// block wakes it, which there takes hundreds of microseconds more. It stays
// within a quarter of the blocks' period.
constexpr int minLateBlockWaitMicroseconds = 50, maxLateBlockWaitMicroseconds = 1200, lateBlockWaitPeriodFraction = 4;
constexpr int timedSleepTailStepMicroseconds = 4, blockTailStepMicroseconds = 8;

std::int64_t microsecondsToTicks (int microseconds) noexcept
{
    return juce::Time::getHighResolutionTicksPerSecond() * microseconds / 1000000;
}
} // namespace

//==============================================================================
void RenderWorkers::Durations::add (std::int64_t ticks) noexcept
{
    const auto micros = (std::int64_t) (ticks * 1000000 / juce::Time::getHighResolutionTicksPerSecond());
    const auto step = (size_t) juce::jlimit ((std::int64_t) 0, (std::int64_t) numSteps - 1, micros / stepMicroseconds);
    steps[step].fetch_add (1, std::memory_order_relaxed);
}

int RenderWorkers::Durations::getCount() const noexcept
{
    auto count = 0;

    for (auto& step : steps)
        count += (int) step.load (std::memory_order_relaxed);

    return count;
}

double RenderWorkers::Durations::getPercentileMicroseconds (double fraction) const noexcept
{
    const auto wanted = (std::int64_t) std::ceil (fraction * getCount());
    std::int64_t sum = 0;

    for (size_t i = 0; i < steps.size(); ++i)
    {
        sum += steps[i].load (std::memory_order_relaxed);

        if (sum >= wanted && sum > 0)
            return (double) ((int) i + 1) * stepMicroseconds;
    }

    return 0.0;
}

void RenderWorkers::Tail::add (std::int64_t sample, std::int64_t step, std::int64_t most) noexcept
{
    // Kept in 63rds of a tick: a 63rd of a step is less than a tick.
    constexpr auto scale = onesIn - 1;
    const auto previous = scaled.load (std::memory_order_relaxed);
    const auto next = sample * scale > previous ? previous + step * scale : previous - step;
    scaled.store (juce::jlimit ((std::int64_t) 0, most * scale, next), std::memory_order_relaxed);
}

int RenderWorkers::ReadyGroup::getNumComing (std::int64_t due, Futex::Clock::time_point now) const noexcept
{
    const auto sleepers = asleep.load (std::memory_order_seq_cst);

    if (sleepers <= 0)
        return 0;

    if (due != 0 && wokenFor.load (std::memory_order_seq_cst) == due)
        return sleepers;

    return latestDeadline.load (std::memory_order_seq_cst) <= now.time_since_epoch().count() ? sleepers : 0;
}

//==============================================================================
void RenderWorkers::Shared::wakeAll() noexcept
{
    wakeWord.fetch_add (1, std::memory_order_seq_cst);
    Futex::wake (wakeWord, INT_MAX);
    timedSleepers.wake (INT_MAX);
}

void RenderWorkers::Shared::wake (int count) noexcept
{
    const auto woken = timedSleepers.wake (count);

    if (woken < count)
        Futex::wake (wakeWord, count - woken);
}

void RenderWorkers::Shared::wakeUpsFor() noexcept
{
    if (wakeRequests.load (std::memory_order_seq_cst) <= 0)
        return;

    if (const auto count = wakeRequests.exchange (0, std::memory_order_seq_cst); count > 0)
        wake (count);
}

//==============================================================================
RenderWorkers::RenderWorkers (int numThreads)
    : shared (std::make_shared<Shared> (juce::jmax (1, numThreads)))
    , handOverTicks ((double) microsecondsToTicks (1000) * initialHandOverMicroseconds / 1000.0)
{
    shared->wakeLatencyTicks.store (microsecondsToTicks (initialWakeLatencyMicroseconds));
    updateCoreCount();

    for (int i = 0; i < (int) shared->workers.size(); ++i)
    {
        try
        {
            threads.emplace_back (run, shared, i);
        }
        catch (const std::system_error&)
        {
            // Out of threads: the layer limit follows the threads there are.
            break;
        }
    }
}

RenderWorkers::~RenderWorkers()
{
    shared->shutdown.store (true, std::memory_order_seq_cst);
    shared->blockInFlight.store (false, std::memory_order_seq_cst);
    shared->wakeAll();

    // A thread stuck in a plug-in gets a while to return; after that it is
    // left to itself with the state it shares (the layer it renders was never
    // freed either).
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, Timeouts::workerShutdownMs.load());

    for (size_t i = 0; i < threads.size(); ++i)
    {
        // Idle threads are gone within microseconds of the wake-up.
        for (int spins = 0; ! shared->workers[i].exited.load (std::memory_order_acquire)
                            && juce::Time::getMillisecondCounter() < deadline;
             ++spins)
        {
            if (spins < 1000)
                std::this_thread::yield();
            else
                juce::Thread::sleep (1);
        }

        if (shared->workers[i].exited.load (std::memory_order_acquire))
            threads[i].join();
        else
            threads[i].detach();
    }
}

void RenderWorkers::updateCoreCount()
{
    const auto cores = ProcessCores::getNumUsable();
    shared->cores.store (cores, std::memory_order_relaxed);

    // Polling on a single core only keeps the thread that would end it
    // from running.
    shared->pollTicks.store (cores > 1 ? microsecondsToTicks (workerPollMicroseconds) : 0, std::memory_order_relaxed);
}

int RenderWorkers::getNumCores() const noexcept
{
    return shared->cores.load (std::memory_order_relaxed);
}

void RenderWorkers::setPrepared (bool isPrepared)
{
    shared->prepared.store (isPrepared, std::memory_order_seq_cst);

    if (isPrepared)
    {
        // The next block tells the threads what to follow.
        shared->schedulingStale.store (true, std::memory_order_release);
        return;
    }

    shared->wantedScheduling.store (0, std::memory_order_seq_cst);
    shared->belowAudioThread.store (false, std::memory_order_relaxed);
    shared->wakeAll();
}

bool RenderWorkers::isRendering (const RenderedLayer* layer) const noexcept
{
    for (auto& worker : shared->workers)
        if (worker.rendering.load (std::memory_order_acquire) == layer)
            return true;

    return false;
}

//==============================================================================
// Audio thread: no allocation, no lock; it sleeps only in the stage's wait.

void RenderWorkers::sampleAudioThreadScheduling() noexcept
{
    const auto thread = std::this_thread::get_id();
    const auto stale = shared->schedulingStale.exchange (false, std::memory_order_acq_rel);

    if (! stale && thread == lastAudioThread && ++blocksSinceSchedulingCheck < schedulingCheckInterval)
        return;

    lastAudioThread = thread;
    blocksSinceSchedulingCheck = 0;

    if (! shared->prepared.load (std::memory_order_acquire))
        return;

    const auto scheduling = RealtimeThreads::getCurrentThreadScheduling();

    if (scheduling != shared->wantedScheduling.load (std::memory_order_relaxed))
    {
        shared->belowAudioThread.store (false, std::memory_order_relaxed);
        shared->wantedScheduling.store (scheduling, std::memory_order_release);
    }
}

void RenderWorkers::beginBlock (int wanted, double blockSeconds) noexcept
{
    sampleAudioThreadScheduling();

    const auto now = (std::int64_t) juce::Time::getHighResolutionTicks();
    const auto length = (std::int64_t) std::llround (blockSeconds * (double) juce::Time::getHighResolutionTicksPerSecond());
    rate.note (now, length, microsecondsToTicks (longestBlockGapMicroseconds));
    bouncing = shared->offline.load (std::memory_order_relaxed) || rate.isFasterThanRealTime();

    // A piece of the host's cycle in flight (cut at an automation point):
    // the cycle is what the pace and the threads' readiness follow, with
    // the due time of its first piece. A bounce has no cycles to tell
    // apart: its blocks all come back to back.
    const auto period = pace.getPeriod();
    const auto continuesCycle = ! bouncing && lastBlockEnd != 0
                                && now - lastBlockEnd < lastBlockLength / pieceStartFraction
                                && now - cycleStart < cycleAudio - cycleAudio / pieceStartFraction
                                && (period <= 0 || cycleAudio < period - period / pieceStartFraction);
    lastBlockLength = length;

    if (continuesCycle)
    {
        cycleAudio += length;
        cyclesSincePieces = piecesMemoryCycles;
    }
    else
    {
        lastCycleAudio = cycleAudio;
        cycleAudio = length;
        cycleStart = now;
        wantedThisCycle = 0;
        cyclesSincePieces = juce::jmax (0, cyclesSincePieces - 1);
        blockDue = pace.getNextDue();
    }

    // Threads that do not pay for a bounce sleep between its blocks, as
    // between a live host's, and leave their cores to the programs that keep
    // the machine busy.
    shared->backToBack.store (bouncing && payoff.threadsInUse(), std::memory_order_relaxed);

    // The gap since the last cycle's start is what that cycle's audio took
    // to come.
    if (! continuesCycle)
        notePace (now, lastCycleAudio > 0 ? lastCycleAudio : length);

    shared->audioCore.store (sched_getcpu(), std::memory_order_relaxed);
    shared->blockInFlight.store (true, std::memory_order_seq_cst);

    if (bouncing && ! payoff.threadsInUse())
        wanted = 0;

    wantedThisBlock = juce::jmax (0, wanted);
    wokeThisBlock = false;

    if (wanted > 0 && pace.getPeriod() > 0 && ! continuesCycle)
    {
        auto& r = shared->readiness;
        r.blocksWanting.fetch_add (1, std::memory_order_relaxed);
        r.wanted.fetch_add (wanted, std::memory_order_relaxed);
        r.polling.fetch_add (shared->polling.load (std::memory_order_relaxed) + shared->pendingWakes.load (std::memory_order_relaxed), std::memory_order_relaxed);
        r.inTimedSleep.fetch_add (shared->timedSleepers.getNumAsleep(), std::memory_order_relaxed);
    }

    ensureAwake (wanted, false);
}

void RenderWorkers::endBlock() noexcept
{
    // As many threads get ready for the next cycle as its pieces used.
    wantedThisCycle = juce::jmax (wantedThisCycle, wantedThisBlock);
    shared->readyWanted.store (wantedThisCycle, std::memory_order_relaxed);

    // A paced cycle whose audio so far falls short of the pace's period has
    // more pieces to come, while cycles come in pieces.
    const auto period = pace.getPeriod();
    shared->piecesFollow.store (cyclesSincePieces > 0 && period > 0 && cycleAudio < period - period / pieceStartFraction, std::memory_order_relaxed);
    shared->blockInFlight.store (false, std::memory_order_release);
    lastBlockEnd = (std::int64_t) juce::Time::getHighResolutionTicks();
}

void RenderWorkers::BlockRate::note (std::int64_t now, std::int64_t length, std::int64_t longestGap) noexcept
{
    // The gap since the last block's start is what that block's audio took
    // to come.
    if (lastStart != 0 && lastLength > 0)
    {
        const auto gap = juce::jlimit ((std::int64_t) 0, longestGap, now - lastStart);
        wall = wall * 7.0 / 8.0 + (double) gap;
        audio = audio * 7.0 / 8.0 + (double) lastLength;
    }

    lastStart = now;
    lastLength = length;
}

void RenderWorkers::notePace (std::int64_t now, std::int64_t length) noexcept
{
    // Only a real-time audio thread playing live keeps a pace worth being
    // ready for; a normal-priority render, or one faster than real time, runs
    // its blocks back to back or stops at will.
    const auto realtime = shared->wantedScheduling.load (std::memory_order_relaxed) != 0 && ! bouncing;
    const auto error = pace.note (now, realtime ? microsecondsToTicks (maxBlockPeriodMicroseconds) : 0, length);
    shared->nextBlockDue.store (pace.getNextDue(), std::memory_order_relaxed);
    shared->blockPeriod.store (pace.getPeriod(), std::memory_order_relaxed);

    if (! error.has_value())
        return;

    shared->readiness.blockLate.add (juce::jmax ((std::int64_t) 0, *error));
    const auto most = microsecondsToTicks (maxLateBlockWaitMicroseconds);
    const auto step = microsecondsToTicks (blockTailStepMicroseconds);
    shared->blockLate.add (juce::jmax ((std::int64_t) 0, *error), step, most);
    shared->blockEarly.add (juce::jmax ((std::int64_t) 0, -*error), step, most);
}

void RenderWorkers::Payoff::note (bool threaded, std::int64_t ticks, std::int64_t work) noexcept
{
    if (work <= 0 || ticks < 0)
        return;

    // A stage counts as at most 32 times its work: one that waited for a page
    // or a first touch says nothing about the next ones, and a stage held for
    // a scheduler's slice costs about that. The stages without threads come
    // seldom while threads pay (the plan's warm renders), and vary little.
    constexpr double mostRatio = 32.0;
    const auto ratio = juce::jmin (mostRatio, (double) ticks / (double) work);

    if (! threaded)
    {
        aloneRatio = aloneRatio <= 0.0 ? ratio : aloneRatio + (ratio - aloneRatio) / 8.0;
        return;
    }

    // A trial is judged on its own stages, so a machine that quietened down
    // gets threads back at once; and until they have saved a good deal
    // again, a held stage takes them away again.
    if (std::exchange (trialStarts, false))
        startTrial();

    const auto paying = threadsPay();
    stagesSincePaying = paying ? stagesSincePaying + 1 : 0;

    recent[(size_t) nextRecent] = ratio;
    nextRecent = (nextRecent + 1) % typicalStages;
    numRecent = juce::jmin (typicalStages, numRecent + 1);

    std::array<double, typicalStages> sorted{};
    std::copy (recent.begin(), recent.begin() + numRecent, sorted.begin());
    std::nth_element (sorted.begin(), sorted.begin() + numRecent / 2, sorted.begin() + numRecent);
    typicalRatio = sorted[(size_t) (numRecent / 2)];

    if (aloneRatio > 0.0)
        saved = juce::jmin (mostSaved, saved + aloneRatio - ratio);
}

void RenderWorkers::Payoff::startTrial() noexcept
{
    numRecent = 0;
    nextRecent = 0;
    typicalRatio = 0.0;
    saved = 0.0;
    // Threads back from a trial start their probation afresh.
    stagesSincePaying = 0;
}

bool RenderWorkers::Payoff::nextStageHasThreads() noexcept
{
    if (threadsPay())
    {
        // Threads that kept paying past their probation make the next trials
        // come soon again.
        if (stagesSincePaying > probation)
            trialInterval = firstTrialInterval;

        stagesWithout = 0;
        paidLast = true;
        return true;
    }

    // Threads back from a trial that stop paying again within their
    // probation: the machine is still busy, and the next trial waits longer.
    if (std::exchange (paidLast, false) && stagesSincePaying <= probation)
        trialInterval = juce::jmin (lastTrialInterval, trialInterval * 2);

    if (stagesWithout >= trialInterval)
    {
        // A trial that failed.
        trialInterval = juce::jmin (lastTrialInterval, trialInterval * 2);
        stagesWithout = 0;
    }

    ++stagesWithout;
    trialStarts = stagesWithout == trialInterval - trialLength + 1;
    return threadsInUse();
}

std::optional<std::int64_t> RenderWorkers::BlockPace::note (std::int64_t now, std::int64_t longestPeriod, std::int64_t length) noexcept
{
    const auto gap = now - lastStart;
    lastStart = now;

    if (gap <= 0 || gap > longestPeriod)
    {
        period = 0.0;
        nextDue = 0.0;
        return std::nullopt;
    }

    // The next block is expected a period after this one was due, drawn
    // towards when this one came, and the period follows the errors too (a
    // loop that locks onto the host's clock). Each block's start is late by
    // a different amount (the audio thread's own wake-up): following each
    // start as it came would add this block's lateness to the next one's
    // error. A block more than half a period off starts again from it.
    const auto error = now - getNextDue();

    if (nextDue == 0 || period == 0 || std::abs (error) > getPeriod() / 2)
    {
        // A host playing live hands over a block's length of audio per
        // period: where the gap roughly agrees with the block's length, the
        // loop starts from that and has only the phase to find. A period
        // learnt from one gap carries the lateness of two starts, and the
        // loop would swing around it for tens of blocks, predicting blocks
        // up to a millisecond off. A host whose block sizes vary starts
        // from one of them and follows its gaps from there.
        period = length > 0 && std::abs (gap - length) < length / 4 ? (double) length : (double) gap;
        nextDue = (double) now + period;
        return std::nullopt;
    }

    period += (double) error / 64.0;
    nextDue += period + (double) error / 8.0;
    return error;
}

int RenderWorkers::plan (const StageSync::Work& work, bool threadedBefore) const noexcept
{
    // Priced as if the threads had to be woken, whether or not some are
    // awake: threads kept awake because they were cheap to hand work to
    // would stay awake for layers that never needed them. A bounce's blocks
    // find them awake: they poll between its blocks while they pay.
    const auto backToBack = bouncing;
    const PlanFigures figures{shared->cores.load (std::memory_order_relaxed),
                              backToBack,
                              backToBack ? 0 : shared->wakeLatencyTicks.load (std::memory_order_relaxed),
                              (std::int64_t) std::ceil (handOverTicks)};
    return plan (work, threadedBefore, figures);
}

int RenderWorkers::plan (const StageSync::Work& work, bool threadedBefore, const PlanFigures& figures) noexcept
{
    const auto total = work.getNumLayers();
    const auto cores = figures.cores;
    const auto audioHelps = work.numShared > 0 ? 1 : 0;

    if (total == 0 || (work.numWorkerOnly == 0 && (total == 1 || cores <= 1)))
        return 0;

    const auto backToBack = figures.backToBack;
    const auto wakeUp = figures.wakeUp;
    const auto handOver = figures.handOver;
    const auto allTicks = work.sharedTicks + work.workerOnlyTicks;

    // A stage's time with k threads beside the audio thread: the wake-up,
    // then the layers shared out (renderTime), each handed over.
    auto estimate = [&] (int k)
    { return wakeUp + renderTime (work, k) + layersPerThread (work, k) * handOver; };

    // One core is the audio thread's while it renders its share.
    const auto most = juce::jmax (work.numWorkerOnly > 0 ? 1 : 0, juce::jmin (total - audioHelps, cores - audioHelps));

    // Threads are used only when they save half of what the most threads
    // there may be could save at best (the stage shared out evenly with no
    // hand-over): they cost more than the time they save (each waits for its
    // block and is handed layers), so a small gain does not pay for them.
    // Their wake-up is counted once, in their estimate: taken off the bar as
    // well, a wake-up at its highest (on a virtual machine) and the
    // hand-overs measured on two cores (each layer's own steps around its
    // render among them, which the audio thread alone pays as well) left
    // eight layers of 50 us on two cores at the bar, and the stage went to
    // the audio thread alone for hundreds of blocks in one run and not in the
    // next. A stage that had them last time keeps them
    // while they save a third of that: the layers' figures vary from block
    // to block, and a stage whose cost hovers at one bar would go back and
    // forth, each block handed to threads making them wait awake for the
    // next one, which then stays on the audio thread. The bar is a share of
    // the best saving, not of the stage's time: on two cores one thread
    // beside the audio thread halves the stage at best, and a bar at a fixed
    // share of its time, less a wake-up and the hand-overs, would leave two
    // cores rendering everything on one once a late block had sent the
    // stage to the audio thread. Each further thread must save more than a
    // hand-over. Blocks back to back want to be done soonest, and the
    // threads wait for them awake anyway: there the bar is only a margin for
    // the figures' spread (a sixth).
    auto best = 0;
    const auto bestSaving = allTicks * most / (most + 1);
    const auto share = backToBack ? 6 : threadedBefore ? 3
                                                       : 2;
    auto bestTicks = work.numWorkerOnly > 0 ? std::numeric_limits<std::int64_t>::max()
                                            : allTicks - bestSaving / share;

    for (int k = 1; k <= most; ++k)
    {
        const auto ticks = estimate (k);

        if (best == 0 ? ticks < bestTicks : ticks < bestTicks - handOver)
        {
            best = k;
            bestTicks = ticks;
        }
    }

    return best;
}

int RenderWorkers::layersPerThread (const StageSync::Work& work, int k) noexcept
{
    return (work.getNumLayers() + k) / (k + 1);
}

std::int64_t RenderWorkers::renderTime (const StageSync::Work& work, int k) noexcept
{
    // Shared out evenly by count: a layer is never split, so eight layers on
    // seven threads take as long as on four. Layers only threads may render
    // wait for the threads.
    const auto total = work.getNumLayers();
    auto ticks = juce::jmax (work.longestTicks, layersPerThread (work, k) * (work.sharedTicks + work.workerOnlyTicks) / juce::jmax (1, total));

    if (work.numWorkerOnly > 0 && k > 0)
    {
        const auto perWorker = (work.numWorkerOnly + k - 1) / k;
        ticks = juce::jmax (ticks, perWorker * work.workerOnlyTicks / work.numWorkerOnly);
    }

    return ticks;
}

void RenderWorkers::noteStageTime (const StageSync::Work& work, int k, std::int64_t ticks) noexcept
{
    // What the stage took beyond its layers' share (and beyond the wake-up,
    // when threads were woken for this block) is what the hand-over of the
    // layers each thread took cost. Layers of unknown cost say nothing.
    if (k <= 0 || work.longestTicks >= unknownWorkTicks)
        return;

    auto beyond = ticks - renderTime (work, k);

    if (wokeThisBlock)
        beyond -= shared->wakeLatencyTicks.load (std::memory_order_relaxed);

    // A stage whose thread came late (its core came back late, or its timed
    // sleep ended late) says little about the hand-over of the next ones:
    // each stage moves the figure by a small step at most, so a late stage
    // now and then leaves it where it was and a lasting change still shows
    // within a few dozen stages.
    const auto sample = juce::jlimit (0.0, (double) microsecondsToTicks (1000) * maxHandOverMicroseconds / 1000.0, (double) beyond / layersPerThread (work, k));
    const auto mostStep = (double) microsecondsToTicks (1000) * maxHandOverStepMicroseconds / 1000.0;
    handOverTicks += juce::jlimit (-mostStep, mostStep, (sample - handOverTicks) / 8.0);
}

void RenderWorkers::ensureAwake (int wanted, bool countTaken) noexcept
{
    if (wanted <= 0)
        return;

    // Threads on their way count: those that took one of the stage's layers,
    // those polling, the wake-ups handed out but not yet taken, and the timed
    // sleepers woken for this block or past the end of their sleep. Read
    // after the stage was published: a thread that stops polling checks for
    // published work after it stops counting itself, so one of the two sees
    // the other. Each count is read in its own statement, in this order, as
    // threads move from the later counts to the earlier ones: a thread takes
    // a layer before it stops polling, and counts itself as polling before
    // it takes a wake-up. Read the other way round, a polling thread that
    // took a layer between the readings counted twice, and a thread asleep
    // went unwoken in its place; this way round a thread that moves between
    // two readings goes uncounted, and one more is woken.
    auto coming = countTaken ? shared->stage.getNumTakenByWorkers() : 0;
    coming += shared->polling.load (std::memory_order_seq_cst);
    coming += shared->pendingWakes.load (std::memory_order_seq_cst);
    coming += shared->timedSleepers.getNumComing (blockDue, Futex::Clock::now());

    const auto missing = wanted - coming;

    if (missing <= 0)
        return;

    wokeThisBlock = true;
    shared->pendingWakes.fetch_add (missing, std::memory_order_seq_cst);
    shared->wakeIssuedAt.store (juce::Time::getHighResolutionTicks(), std::memory_order_relaxed);
    shared->wakeUps.fetch_add (1, std::memory_order_relaxed);
    shared->wakeWord.fetch_add (1, std::memory_order_seq_cst);

    // A wake-up costs the waker a system call that, on a virtual machine
    // whose idle cores halt, takes about 20 us per sleeper woken, and now and
    // then a millisecond: the audio thread stood in it for 70 to 110 us on
    // average when it woke threads for a block on four and eight cores. So a
    // thread that is awake wakes them, in one call, while the audio thread
    // renders. With none awake the audio thread wakes one, which wakes the
    // rest: they come a wake-up later, and take only what the threads already
    // there have left. Left to threads that count themselves as polling: one
    // that stops polling looks for requests after it stops counting itself,
    // so either it or the audio thread sees the other.
    shared->wakeRequests.fetch_add (missing, std::memory_order_seq_cst);

    if (shared->polling.load (std::memory_order_seq_cst) > 0)
        return;

    if (const auto requested = shared->wakeRequests.exchange (0, std::memory_order_seq_cst); requested > 0)
    {
        if (requested > 1)
            shared->wakeRequests.fetch_add (requested - 1, std::memory_order_seq_cst);

        shared->wokenByAudioThread.fetch_add (1, std::memory_order_relaxed);
        shared->wake (1);
    }
}

int RenderWorkers::runStage (int timeoutMs, bool& threaded, StageSync::WaitWork* whileWaiting) noexcept
{
    auto& stage = shared->stage;
    const auto numWorkerOnly = stage.getNumWorkerOnly();
    const auto numShared = stage.getNumShared();

    if (numWorkerOnly + numShared == 0)
        return 0;

    const auto work = stage.getWork (unknownWorkTicks);
    const auto planned = plan (work, threaded);
    threaded = planned > 0;
    auto wanted = planned;

    // A bounce's stages for which the plan wants threads are timed, with
    // threads and without, and rendered alone while threads do not pay.
    // Layers only threads may render have no choice.
    const auto timed = bouncing && planned > 0 && numWorkerOnly == 0 && work.longestTicks < unknownWorkTicks;

    if (timed && ! payoff.nextStageHasThreads())
        wanted = 0;

    // A layer handed to a thread renders on a core whose caches are cold, and
    // counting that as its work would make threads look worth more than they
    // are; so every few blocks a stage light enough is rendered by the audio
    // thread alone, and each layer's figure is the shortest of its recent
    // renders.
    const auto warmInterval = bouncing ? backToBackWarmRenderInterval : warmRenderInterval;

    if (planned > 0 && numWorkerOnly == 0 && ++stagesSinceWarmRender >= warmInterval
        && work.sharedTicks <= (pace.getPeriod() > 0 ? pace.getPeriod() / warmRenderPeriodFraction : microsecondsToTicks (maxWarmRenderMicroseconds) / 4))
    {
        stagesSinceWarmRender = 0;
        wanted = 0;

        if (pace.getPeriod() > 0)
            shared->readiness.warmRenders.fetch_add (1, std::memory_order_relaxed);
    }

    if (planned == 0 && numWorkerOnly == 0 && numShared > 1 && pace.getPeriod() > 0)
        shared->readiness.plannedAlone.fetch_add (1, std::memory_order_relaxed);

    wantedThisBlock = juce::jmax (wantedThisBlock, planned);

    if (wanted == 0 && numWorkerOnly == 0)
    {
        // No hand-over at all: threads that happen to be awake find nothing.
        // The hand-over is measured only where threads are used; here its
        // figure slowly goes back to the first guess, so that one measured on
        // a busy moment does not keep a stage from its threads for good.
        handOverTicks += ((double) microsecondsToTicks (1000) * initialHandOverMicroseconds / 1000.0 - handOverTicks) / 256.0;
        const auto aloneStart = timed ? (std::int64_t) juce::Time::getHighResolutionTicks() : 0;
        stage.renderAlone();

        if (timed)
            payoff.note (false, (std::int64_t) juce::Time::getHighResolutionTicks() - aloneStart, work.sharedTicks);
        return 0;
    }

    const auto start = (std::int64_t) juce::Time::getHighResolutionTicks();
    stage.publish();

    // Threads that were awake for the block may have taken their layers
    // already: they are on their way too.
    ensureAwake (wanted, true);
    stage.renderShare();

    // Polling while every core has a rendering thread would take a core from
    // one of them, and polling above threads that could not follow the audio
    // thread's priority would starve them.
    const auto cores = shared->cores.load (std::memory_order_relaxed);
    const auto mayPoll = cores > 1 && wanted < cores
                         && ! shared->belowAudioThread.load (std::memory_order_relaxed);

    if (stage.wait (timeoutMs, mayPoll ? audioPollMicroseconds : 0, whileWaiting))
    {
        if (pace.getPeriod() > 0 && numWorkerOnly == 0 && stage.getNumTakenByWorkers() == 0)
            shared->readiness.noThreadCame.fetch_add (1, std::memory_order_relaxed);

        const auto ticks = (std::int64_t) juce::Time::getHighResolutionTicks() - start;
        noteStageTime (work, wanted, ticks);

        if (timed)
            payoff.note (true, ticks, work.sharedTicks);

        return 0;
    }

    return stage.close();
}

//==============================================================================
// Render threads. Between blocks they sleep on the wake word; while a block is
// in flight they take layers and poll briefly for more. No allocation, no
// lock.

void RenderWorkers::run (std::shared_ptr<Shared> sharedState, int index)
{
    auto& s = *sharedState;
    auto& self = s.workers[(size_t) index];
    pthread_setname_np (pthread_self(), "Plexa layers");
    self.systemThreadId.store ((int) syscall (SYS_gettid), std::memory_order_relaxed);

    auto applied = 0;

    for (;;)
    {
        const auto seen = s.wakeWord.load (std::memory_order_seq_cst);

        if (s.shutdown.load (std::memory_order_seq_cst))
            break;

        followScheduling (s, applied);

        // Counted as polling before a wake-up is taken, so that the audio
        // thread never sees neither.
        s.polling.fetch_add (1, std::memory_order_seq_cst);
        auto pending = s.pendingWakes.load (std::memory_order_seq_cst);

        while (pending > 0 && ! s.pendingWakes.compare_exchange_weak (pending, pending - 1, std::memory_order_seq_cst))
        {
        }

        if (pending <= 0)
        {
            s.polling.fetch_sub (1, std::memory_order_seq_cst);
            s.wakeUpsFor();

            // A stage published while this thread counted itself may have
            // been left to it.
            if (s.blockInFlight.load (std::memory_order_seq_cst) && s.stage.hasWork())
            {
                s.polling.fetch_add (1, std::memory_order_seq_cst);
                pollWhileInFlight (s, self, applied);
                continue;
            }

            if (readyForNextBlock (s, self, applied, seen))
                continue;

            Futex::wait (s.wakeWord, seen);
            continue;
        }

        if (const auto issued = s.wakeIssuedAt.exchange (0, std::memory_order_relaxed); issued != 0)
        {
            // Bounded: an estimate that grew without bound (a host busy for
            // a while) would keep the threads asleep for good, and with them
            // the measurements that could bring it down again.
            const auto sample = juce::jlimit (microsecondsToTicks (minWakeLatencyMicroseconds),
                                              microsecondsToTicks (maxWakeLatencyMicroseconds),
                                              (std::int64_t) juce::Time::getHighResolutionTicks() - issued);
            const auto previous = s.wakeLatencyTicks.load (std::memory_order_relaxed);
            s.wakeLatencyTicks.store (previous + (sample - previous) / 8, std::memory_order_relaxed);
        }

        s.wakeUpsFor();
        pollWhileInFlight (s, self, applied);
    }

    RealtimeThreads::setCurrentThreadScheduling (0);
    self.exited.store (true, std::memory_order_release);
}

void RenderWorkers::pollWhileInFlight (Shared& s, Worker& self, int& applied) noexcept
{
    // Counted as polling by the caller.
    auto since = juce::Time::getHighResolutionTicks();
    auto spins = 0;

    for (;;)
    {
        s.wakeUpsFor();

        if (s.stage.hasWork())
        {
            // Blocks back to back may keep a thread busy from one block into
            // the next: it follows a change of the audio thread's scheduling
            // here too.
            followScheduling (s, applied);
            self.renderingCore.store (sched_getcpu(), std::memory_order_relaxed);
            s.stage.renderOne (self.rendering, &s.polling);
            self.renderingCore.store (-1, std::memory_order_relaxed);
            since = juce::Time::getHighResolutionTicks();
            continue;
        }

        Futex::cpuRelax();

        if (++spins < 64)
            continue;

        spins = 0;

        // Blocks back to back: the next one comes before a wake-up would
        // have, so the thread polls on across the gap between them, as long
        // as there is a core to spare (the poll ticks are 0 on one core).
        const auto inFlight = s.blockInFlight.load (std::memory_order_seq_cst);
        const auto pollTicks = s.pollTicks.load (std::memory_order_relaxed);
        const auto backToBack = pollTicks > 0 && s.backToBack.load (std::memory_order_relaxed);
        // The next piece of a paced cycle comes as soon as the audio thread
        // has ended this one.
        const auto pieceFollows = pollTicks > 0 && ! inFlight && s.piecesFollow.load (std::memory_order_relaxed);
        const auto most = backToBack     ? microsecondsToTicks (backToBackPollMicroseconds)
                          : pieceFollows ? microsecondsToTicks (pieceGapPollMicroseconds)
                                         : pollTicks;
        const auto over = (! inFlight && ! backToBack && ! pieceFollows)
                          || s.shutdown.load (std::memory_order_relaxed)
                          || juce::Time::getHighResolutionTicks() - since > most;

        // The scheduler may put a thread woken for a block on a core that is
        // busy with it: polling there would hold up the block it polls for,
        // for as long as the core is its (a millisecond or more), while the
        // cores it left stay idle. It gives the core up: while blocks come
        // back to back it stays ready to run (the next block comes before a
        // wake-up would, and the scheduler may move it to an idle core);
        // otherwise it sleeps, as it would after its poll.
        const auto onBusyCore = ! over && onABusyCore (s, self);

        if (onBusyCore && backToBack)
        {
            sched_yield();
            continue;
        }

        if (! over && ! onBusyCore)
        {
            // Between blocks a real-time host's own threads of this priority
            // may want the core, and would wait for this one to give it up.
            if (! inFlight && applied != 0)
                sched_yield();

            continue;
        }

        s.polling.fetch_sub (1, std::memory_order_seq_cst);
        s.wakeUpsFor();

        // A stage published just before this thread stopped counting itself
        // may have been left to it.
        if (s.stage.hasWork())
        {
            s.polling.fetch_add (1, std::memory_order_seq_cst);
            continue;
        }

        return;
    }
}

bool RenderWorkers::onABusyCore (const Shared& s, const Worker& self) noexcept
{
    const auto core = sched_getcpu();

    if (core < 0)
        return false;

    if (core == s.audioCore.load (std::memory_order_relaxed))
        return true;

    for (auto& worker : s.workers)
        if (&worker != &self && worker.renderingCore.load (std::memory_order_relaxed) == core)
            return true;

    return false;
}

bool RenderWorkers::readyForNextBlock (Shared& s, Worker& self, int& applied, std::uint32_t seen) noexcept
{
    const auto due = s.nextBlockDue.load (std::memory_order_relaxed);

    // On one core a thread waiting awake would only keep the audio thread
    // from running.
    if (due == 0 || s.shutdown.load (std::memory_order_relaxed) || s.cores.load (std::memory_order_relaxed) <= 1)
        return false;

    const auto margin = microsecondsToTicks (readyMarginMicroseconds);
    const auto longestLate = juce::jmax (microsecondsToTicks (minLateBlockWaitMicroseconds),
                                         juce::jmin (microsecondsToTicks (maxLateBlockWaitMicroseconds),
                                                     s.blockPeriod.load (std::memory_order_relaxed) / lateBlockWaitPeriodFraction));
    const auto late = juce::jlimit (microsecondsToTicks (minLateBlockWaitMicroseconds), longestLate, margin + s.blockLate.get());
    auto now = (std::int64_t) juce::Time::getHighResolutionTicks();

    // A block overdue by more than a late one may be has stopped coming.
    if (now > due + late)
    {
        s.readiness.foundOverdue.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    // As many threads as the last block used get ready; the others sleep
    // until they are woken.
    const auto place = s.readying.fetch_add (1, std::memory_order_acq_rel);

    if (place >= s.readyWanted.load (std::memory_order_relaxed))
    {
        s.readying.fetch_sub (1, std::memory_order_acq_rel);
        s.readiness.notLetIn.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    // From here until it has a layer, the thread runs one step below the
    // audio thread, its timed sleep included: with as many threads waiting
    // as the audio thread leaves cores, the audio thread's own wake-up for
    // the block would otherwise find every core held by a thread of its
    // priority, which it cannot preempt, and its block would start only when
    // they gave up waiting for it. A thread that could not take the audio
    // thread's scheduling is below it already.
    const auto waiting = RealtimeThreads::oneStepBelow (applied);
    const auto lowered = waiting != applied && ! s.belowAudioThread.load (std::memory_order_relaxed)
                         && RealtimeThreads::setCurrentThreadScheduling (waiting);
    self.blockWaits.fetch_add (1, std::memory_order_seq_cst);

    const auto restore = [&]
    {
        self.blockWaits.fetch_add (1, std::memory_order_seq_cst);

        if (lowered)
            RealtimeThreads::setCurrentThreadScheduling (applied);
    };

    const auto lead = juce::jlimit (microsecondsToTicks (minReadyLeadMicroseconds),
                                    microsecondsToTicks (maxReadyLeadMicroseconds),
                                    margin + s.timedSleepLate.get() + s.blockEarly.get());
    const auto wakeAt = due - lead;
    s.readiness.leadMicroseconds.store ((int) (lead * 1000000 / juce::Time::getHighResolutionTicksPerSecond()), std::memory_order_relaxed);
    s.readiness.lateWaitMicroseconds.store ((int) (late * 1000000 / juce::Time::getHighResolutionTicksPerSecond()), std::memory_order_relaxed);

    if (wakeAt > now)
    {
        // Every thread that waits for this block sleeps until the same time;
        // a wake-up on the wake word (the block came early, or the threads
        // are told something) ends it too.
        const auto ticksPerSecond = juce::Time::getHighResolutionTicksPerSecond();
        const auto deadline = Futex::Clock::now() + std::chrono::microseconds ((wakeAt - now) * 1000000 / ticksPerSecond);
        s.timedSleepers.sleepUntil (due, deadline, [&]
                                    { return s.wakeWord.load (std::memory_order_seq_cst) != seen; });

        const auto timedSleepStep = microsecondsToTicks (timedSleepTailStepMicroseconds);

        if (s.wakeWord.load (std::memory_order_seq_cst) != seen)
        {
            s.readiness.wokenFromTimedSleep.fetch_add (1, std::memory_order_relaxed);

            // Woken after its time: the block came while the sleep ran late,
            // by at least this much. Left out, the sleeps that end latest
            // would never count.
            if (const auto over = (std::int64_t) juce::Time::getHighResolutionTicks() - wakeAt; over > 0)
                s.timedSleepLate.add (over, timedSleepStep, microsecondsToTicks (maxReadyLeadMicroseconds));

            // Woken: the block came early, or the threads are told something.
            restore();
            s.readying.fetch_sub (1, std::memory_order_acq_rel);
            return true;
        }

        now = (std::int64_t) juce::Time::getHighResolutionTicks();
        s.readiness.timedSleepLate.add (now - wakeAt);
        s.timedSleepLate.add (now - wakeAt, timedSleepStep, microsecondsToTicks (maxReadyLeadMicroseconds));
    }

    // Awake at or after the time: the threads still asleep for this block
    // are woken, once.
    s.timedSleepers.wakeFor (due);

    // Awake for the block: counted as polling, so the audio thread wakes no
    // one for it and hands over as to threads that poll.
    s.polling.fetch_add (1, std::memory_order_seq_cst);

    // The first thread to get ready waits for a late block as long as a
    // block may be late at all; the others give up sooner and sleep. A block
    // later than they waited then still finds a thread awake, which wakes
    // them: the audio thread wakes nobody, and they come one wake-up after
    // the block rather than two (the audio thread's to one of them, and that
    // one's to the rest).
    const auto giveUpAt = due + (place == 0 ? longestLate : late);

    auto sawBlock = false;

    for (auto spins = 0;; ++spins)
    {
        s.wakeUpsFor();
        const auto inFlight = s.blockInFlight.load (std::memory_order_seq_cst);

        if (inFlight && s.stage.hasWork())
        {
            // The block's layers are rendered one step below the audio
            // thread too: the system call that restores the priority takes
            // 2 us here and now and then tens, and each thread's first layer
            // would wait for it. The audio thread, which has its own core,
            // loses nothing by it.
            self.blockWaits.fetch_add (1, std::memory_order_seq_cst);
            s.readying.fetch_sub (1, std::memory_order_acq_rel);
            pollWhileInFlight (s, self, applied);

            if (lowered)
                RealtimeThreads::setCurrentThreadScheduling (applied);

            return true;
        }

        // A block that ended without a stage for the threads.
        if (sawBlock && ! inFlight)
            break;

        sawBlock = sawBlock || inFlight;
        Futex::cpuRelax();

        if (spins % 64 != 0)
            continue;

        if (s.shutdown.load (std::memory_order_relaxed))
            break;

        if (! sawBlock && (std::int64_t) juce::Time::getHighResolutionTicks() > giveUpAt)
        {
            s.readiness.gaveUp.fetch_add (1, std::memory_order_relaxed);
            break;
        }
    }

    restore();
    s.polling.fetch_sub (1, std::memory_order_seq_cst);
    s.wakeUpsFor();
    s.readying.fetch_sub (1, std::memory_order_acq_rel);
    return true;
}

bool RenderWorkers::followScheduling (Shared& s, int& applied) noexcept
{
    const auto wanted = s.wantedScheduling.load (std::memory_order_acquire);

    if (wanted == applied)
        return true;

    // Asked once per change: without the rights to real-time scheduling the
    // thread carries on as it is, and the audio thread stops polling above it.
    applied = wanted;

    if (RealtimeThreads::setCurrentThreadScheduling (wanted))
        return true;

    if (wanted != 0)
        s.belowAudioThread.store (true, std::memory_order_relaxed);

    return false;
}
