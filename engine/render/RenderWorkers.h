#pragma once

#include "engine/render/Futex.h"
#include "engine/render/StageSync.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// The threads that render a processor's layers beside its audio thread.
//
// A fixed set of threads, made once: as many as the layer limit, since every
// layer whose plug-in hangs holds one of them until it returns. Per stage,
// only as many run as the process may use cores (its CPU affinity and CPU
// quota), counting the audio thread, which renders a share of the layers
// itself. The others sleep and cost nothing; when one is stuck in a hung
// plug-in, the next stage simply wakes another.
//
// Waking a sleeping thread is what a hand-over costs (a system call for the
// waker, and on a virtual machine whose idle cores halt, 5 to 15 us before
// the woken thread runs), and every layer handed to another core costs a
// little more. Both are measured as the threads run, and each layer's
// recent render time is weighed against them (plan). So:
// - a stage with one layer the audio thread may render runs on it directly;
// - a stage that the threads would not finish sooner, even after they were
//   woken for it, is rendered by the audio thread alone: light and idle
//   layers keep no thread busy. A stage rendered alone last time gets
//   threads only for a clearer gain than keeps them, so one whose cost
//   hovers at the bar does not go back and forth;
// - otherwise as few threads as finish it soonest, at most one per layer;
// - the first stage's threads are woken when the block begins, while the
//   audio thread still prepares the layers' input; a thread already awake or
//   on its way is not woken again. The audio thread wakes one sleeper at
//   most: a thread that is awake (or the one it woke) wakes the others in
//   one call, since on a virtual machine each sleeper woken costs the waker
//   tens of microseconds;
// - while a block is in flight, a thread that has run out of layers polls
//   for the next stage for a short while before it sleeps.
// - blocks that come at a steady pace from a real-time audio thread (a host
//   or a device playing live) are expected: as many threads as the last
//   block's plan used sleep on a timer until a short lead time before the
//   next one is due and then wait for it awake, one step below the audio
//   thread's priority, so a block at the real-time pace does not pay a
//   wake-up per thread. The blocks' due times come from a loop locked onto
//   the host's clock, whose period starts from the blocks' length in audio
//   time where their gaps agree (BlockPace). The threads sleep until the same
//   time, and the first whose sleep ends wakes the others (ReadyGroup);
//   those woken and not yet running when the block comes count as on their
//   way, so the audio thread does not wake others for them, and so do those
//   whose timed sleep has passed its end without their running yet (their
//   timer has expired; their core has not come back). The lead and
//   how long a thread waits for a late block follow the tails of how late
//   this machine's timed sleeps end and how early and late blocks come
//   (Tail), since every thread a block uses must be ready for it.
//   A host cycle cut into pieces (at automation points: a block that
//   starts within an eighth of the last one's audio after it) is one block
//   to the pace and to the threads' readiness: the pace is learnt from the
//   cycles' starts, and while cycles come in pieces the threads poll across
//   the short gap between one piece's end and the next piece's start, so a
//   cycle pays no wake-up per piece.
//   Blocks that stop coming, come from a normal-priority thread, or have
//   nothing worth a thread leave the threads asleep between blocks. The
//   plan never counts the threads that happen to be awake as cheaper to
//   use: that would keep them awake for good.
// - blocks that come back to back (the host renders offline and says so,
//   or they come faster than real time: a bounce has no pace to wait for)
//   find the threads they used awake: a thread polls between blocks as
//   between stages, for up to a millisecond after its last layer, so a
//   bounce pays no wake-up per block, and a render that stops lets them
//   sleep soon after. Between blocks they give their core to any thread of
//   their priority that wants it. Whether threads pay for a bounce at all
//   is measured (Payoff): on a machine whose cores other programs keep
//   busy, the audio thread renders its stages alone and the threads sleep,
//   but for a short trial now and then.
//
// The threads run at the audio thread's scheduling: real-time threads for a
// real-time audio thread, normal ones for a host that renders offline at
// normal priority, so polling never starves a host thread, and the audio
// thread's own polling never starves the layers it waits for.
//
// Teardown: the threads share their state with this object, so a thread that
// is still stuck in a plug-in when the processor goes keeps what it will
// touch when it returns (the stage it reports to), and the layer it renders
// is never freed under it.
class RenderWorkers
{
public:
    explicit RenderWorkers (int numThreads);
    ~RenderWorkers();

    int getNumThreads() const noexcept { return (int) threads.size(); }

    // How many times the audio thread has had to wake sleeping threads.
    int getNumWakeUps() const noexcept { return shared->wakeUps.load (std::memory_order_relaxed); }

    // How many sleeping threads the audio thread has woken itself (the
    // others were woken for it by a thread awake: wakeUpsFor).
    int getNumWokenByAudioThread() const noexcept { return shared->wokenByAudioThread.load (std::memory_order_relaxed); }

    // Durations counted in 10 us steps up to 1 ms (the last step holds all
    // longer ones), for benchmarks to read.
    class Durations
    {
    public:
        static constexpr int stepMicroseconds = 10, numSteps = 100;

        void add (std::int64_t ticks) noexcept;
        int getCount() const noexcept;
        // The upper end of the step that holds the fraction of counts.
        double getPercentileMicroseconds (double fraction) const noexcept;

    private:
        std::array<std::atomic<std::uint32_t>, numSteps> steps{};
    };

    // A running estimate of the duration that all but one in 64 of its
    // samples stay under: every thread a block uses must be ready for it (a
    // block of seven threads misses one when any of them is late), and a
    // mean covers only half of them. A sample over the estimate raises it by
    // a step, one under lowers it by a 63rd of one, so it settles where one
    // sample in 64 is over it and follows the machine as it changes.
    // Updated from several threads: a lost update only slows it.
    class Tail
    {
    public:
        void add (std::int64_t sample, std::int64_t step, std::int64_t most) noexcept;
        static constexpr int onesIn = 64;

        std::int64_t get() const noexcept { return scaled.load (std::memory_order_relaxed) / (onesIn - 1); }

    private:
        std::atomic<std::int64_t> scaled{0};
    };

    // The threads in their timed sleep for a paced block. Each sleeps until
    // the same time before the block, and the first whose sleep ends wakes
    // the others: on a virtual machine a timed sleep ends tens of
    // microseconds late and now and then hundreds, while a wake-up from a
    // running thread takes a few. So the group is as late as its earliest
    // timer, not its latest.
    class ReadyGroup
    {
    public:
        // Sleeps until deadline, until a thread sleeping for the same block
        // (its due time) has ended its sleep, or until woken with
        // interrupted() true. A wake-up for another block (one whose first
        // timer ended late, as this thread got ready for the next) leaves it
        // asleep.
        template <typename Interrupted>
        void sleepUntil (std::int64_t due, Futex::Clock::time_point deadline, Interrupted&& interrupted) noexcept
        {
            // The deadline first: whoever sees this sleeper asleep sees
            // when its sleep ends.
            const auto end = (std::int64_t) deadline.time_since_epoch().count();
            auto latest = latestDeadline.load (std::memory_order_seq_cst);

            while (latest < end && ! latestDeadline.compare_exchange_weak (latest, end, std::memory_order_seq_cst))
            {
            }

            // Counted before the checks, so whoever wakes sleepers either
            // sees this one asleep or is seen.
            asleep.fetch_add (1, std::memory_order_seq_cst);

            for (;;)
            {
                const auto seen = word.load (std::memory_order_seq_cst);

                if (wokenFor.load (std::memory_order_seq_cst) == due || interrupted() || Futex::Clock::now() >= deadline)
                    break;

                Futex::waitUntil (word, seen, deadline);
            }

            asleep.fetch_sub (1, std::memory_order_seq_cst);
        }

        // Called by a thread awake for the block at its time: those still
        // asleep for it are woken, once.
        void wakeFor (std::int64_t due) noexcept
        {
            if (asleep.load (std::memory_order_seq_cst) > 0 && wokenFor.exchange (due, std::memory_order_seq_cst) != due)
                wakeUpTo (INT_MAX);
        }

        // Wakes up to count sleepers, whatever their block: they end their
        // sleep if interrupted() says so. Returns how many were woken.
        int wake (int count) noexcept
        {
            return asleep.load (std::memory_order_seq_cst) > 0 ? wakeUpTo (count) : 0;
        }

        int getNumAsleep() const noexcept { return asleep.load (std::memory_order_relaxed); }

        // The sleepers already woken for the block due then that have not
        // run since: they are on their way. On a virtual machine a woken
        // thread may wait a hundred microseconds and more for its core, and
        // waking another one for it would cost the waker a wake-up (tens of
        // microseconds there) for a thread that comes later still.
        int getNumWokenFor (std::int64_t due) const noexcept
        {
            return due != 0 && wokenFor.load (std::memory_order_seq_cst) == due ? asleep.load (std::memory_order_seq_cst) : 0;
        }

        // The sleepers on their way for the block due then, seen at now:
        // those woken for it, or all of them once every timed sleep begun
        // so far has passed its deadline. A sleeper still asleep then waits
        // for its core, not for a wake-up: its timer has expired (on a
        // virtual machine a timed sleep ends tens of microseconds late, and
        // now and then hundreds), and a wake-up would reach it no sooner
        // while it costs the waker tens of microseconds. A wake-up on the
        // wake word would not even find it, and would wake a thread asleep
        // for good instead.
        int getNumComing (std::int64_t due, Futex::Clock::time_point now) const noexcept;

    private:
        int wakeUpTo (int count) noexcept
        {
            word.fetch_add (1, std::memory_order_seq_cst);
            return Futex::wake (word, count);
        }

        std::atomic<std::uint32_t> word{0};
        std::atomic<std::int64_t> wokenFor{0};
        // The latest deadline of the timed sleeps begun (the clock's count).
        std::atomic<std::int64_t> latestDeadline{0};
        std::atomic<int> asleep{0};
    };

    // Whether blocks come faster than real time: the time between their
    // starts against the audio they hold, over the last few blocks (each
    // weighing an eighth less per block). A host that splits its blocks at
    // automation points, or a device that hands two blocks back to back and
    // then waits two periods, still comes at real time on the whole.
    class BlockRate
    {
    public:
        // A block holding length ticks of audio (0 when not known) starts
        // at now (ticks). A gap longer than longestGap (a pause) counts as
        // that long, so a bounce after it is seen within a few dozen blocks.
        void note (std::int64_t now, std::int64_t length, std::int64_t longestGap) noexcept;
        // The blocks came in less than a quarter of the time their audio
        // lasts: a host that plays live may hand blocks over early for a
        // while, or pace them oddly (twice as often as their length), never
        // by that much.
        bool isFasterThanRealTime() const noexcept { return audio > 0.0 && wall < audio / 4.0; }

    private:
        std::int64_t lastStart = 0, lastLength = 0;
        double wall = 0.0, audio = 0.0;
    };

    // Whether threads finish a bounce's stages sooner than the audio thread
    // alone, as measured: each stage's time against what its layers took
    // lately, for stages that had threads and stages that did not. On a
    // machine whose cores other programs keep busy, a thread that loses its
    // core in the middle of a layer holds its stage for a scheduler's slice
    // (milliseconds), and a thread that polls between blocks spends the share
    // of its core that it would need then; the plan's hand-over figures
    // cannot see that, the stages' times do. While threads do not pay, a
    // short run of stages every so often tries them again, so a machine that
    // quietens down gets them back.
    //
    // Threads are judged on two figures, so that a few held stages do not
    // take them away while a lasting loss does, soon:
    // - their typical stage: the median of their last stages. Held stages
    //   leave it where it was unless they are most of them; stages that all
    //   take longer (cores shared evenly with other programs) move it at once;
    // - what they have saved on the whole: each stage with threads adds the
    //   time it saved against a stage alone (a held one takes away what it
    //   lost), up to a bound. A burst of held stages draws on what the stages
    //   before it saved; stages held often enough to cost more than threads
    //   save use it up, and threads stop once it is gone. So threads never
    //   lose more than the bound before they stop, and a burst smaller than
    //   the bound never stops them once they have saved that much.
    class Payoff
    {
    public:
        // A stage whose layers took work ticks lately took ticks, with
        // threads or without.
        void note (bool threaded, std::int64_t ticks, std::int64_t work) noexcept;

        // Whether threads have paid lately: their typical stage took under
        // seven eighths of the time of a stage without, and they have not
        // lost more than they saved. True until both kinds of stage were
        // measured.
        bool threadsPay() const noexcept
        {
            return typicalRatio <= 0.0 || aloneRatio <= 0.0 || (typicalRatio < aloneRatio * 7.0 / 8.0 && saved >= 0.0);
        }

        // Whether the next stage that the plan gives threads should have
        // them: while they do not pay, a trial of a few stages now and then,
        // less often after each trial that failed or return that did not
        // last (a trial on a busy machine costs more than it can find).
        bool nextStageHasThreads() noexcept;

        // Threads pay, or a trial runs: they are used from block to block.
        bool threadsInUse() const noexcept { return threadsPay() || stagesWithout > trialInterval - trialLength; }

        // A first trial soon after threads stopped (a burst that outlasted
        // what they had saved may be over by then); each trial that fails,
        // and each return that does not last its probation, doubles the wait.
        static constexpr int firstTrialInterval = 32, lastTrialInterval = 512, trialLength = 4, probation = 64;
        // The stages whose median is the typical one.
        static constexpr int typicalStages = 16;
        // The most that threads' saving counts for, in stages' work: what a
        // burst of held stages may take before threads stop (a stage held
        // for a scheduler's slice costs up to 32 of them).
        static constexpr double mostSaved = 256.0;

    private:
        void startTrial() noexcept;

        double aloneRatio = 0.0, typicalRatio = 0.0, saved = 0.0;
        // The last stages with threads (time against work), oldest first
        // from next once full.
        std::array<double, typicalStages> recent{};
        int numRecent = 0, nextRecent = 0;
        // Stages since threads stopped paying or since the last trial, and
        // with them since they started paying again.
        int stagesWithout = 0, stagesSincePaying = 0;
        int trialInterval = firstTrialInterval;
        bool trialStarts = false, paidLast = true;
    };

    // When the next of the blocks that a host's clock paces is due (high-
    // resolution ticks), learnt from when they start.
    class BlockPace
    {
    public:
        // A block starts at now; length is what it holds in time (ticks, 0
        // when not known). Blocks further apart than longestPeriod are not
        // paced: nothing is due. Returns how late this block came against
        // its due time (early ones less than 0), or nothing while the pace
        // is being (re)learnt.
        std::optional<std::int64_t> note (std::int64_t now, std::int64_t longestPeriod, std::int64_t length = 0) noexcept;

        // 0 while no block is expected.
        std::int64_t getNextDue() const noexcept { return (std::int64_t) nextDue; }
        std::int64_t getPeriod() const noexcept { return (std::int64_t) period; }

    private:
        // In fractions of a tick: the loop's corrections are smaller than
        // one.
        std::int64_t lastStart = 0;
        double period = 0.0, nextDue = 0.0;
    };

    // How ready the threads were for paced blocks. Counted at each block's
    // start that wants threads for its first stage: how many were wanted,
    // how many polled (or were on their way), how many were still in their
    // timed sleep before it; and per thread, how a wait for a block ended.
    struct Readiness
    {
        std::atomic<int> blocksWanting{0}, wanted{0}, polling{0}, inTimedSleep{0};
        // Threads that gave up on a block that had not come, found the next
        // one overdue already, were not let in (as many as wanted were
        // getting ready), or were woken out of their timed sleep.
        std::atomic<int> gaveUp{0}, foundOverdue{0}, notLetIn{0}, wokenFromTimedSleep{0};
        // How late timed sleeps ended; how late blocks came against their
        // predicted start (early ones count as on time).
        Durations timedSleepLate, blockLate;
        // The lead and the late wait the threads used last (microseconds).
        std::atomic<int> leadMicroseconds{0}, lateWaitMicroseconds{0};
        // Stages of paced blocks the plan left to the audio thread, those
        // rendered alone for their warm render times, and those handed to
        // threads of which no thread took a layer before the audio thread
        // had rendered them all.
        std::atomic<int> plannedAlone{0}, warmRenders{0}, noThreadCame{0};
    };

    const Readiness& getReadiness() const noexcept { return shared->readiness; }

    // Calls fn (the system's thread id) with every thread that has started.
    template <typename Fn>
    void forEachThread (Fn&& fn) const
    {
        for (auto& worker : shared->workers)
            if (const auto id = worker.systemThreadId.load (std::memory_order_relaxed); id != 0)
                fn (id);
    }

    // Calls fn (the system's thread id, the wait's number) with every thread
    // that waits for the next paced block, in its timed sleep or awake. A
    // wait begins once the thread runs one step below the audio thread (or
    // could not follow it up) and ends before it goes back; each has a number
    // of its own, so a thread seen with the same number twice waited all the
    // time in between.
    template <typename Fn>
    void forEachWaitingForBlock (Fn&& fn) const
    {
        for (auto& worker : shared->workers)
            if (const auto wait = worker.blockWaits.load (std::memory_order_seq_cst); (wait & 1) != 0)
                fn (worker.systemThreadId.load (std::memory_order_relaxed), wait);
    }

    //==========================================================================
    // Message thread.

    // Cores the process may use (ProcessCores), read again now.
    void updateCoreCount();
    int getNumCores() const noexcept;

    // The host renders offline (any thread): blocks come back to back.
    void setOffline (bool isOffline) noexcept { shared->offline.store (isOffline, std::memory_order_relaxed); }

    // Prepared: the threads follow the audio thread's scheduling. Released:
    // normal scheduling, taken at once by idle threads too.
    void setPrepared (bool isPrepared);

    // True when a thread is rendering this layer right now.
    bool isRendering (const RenderedLayer* layer) const noexcept;

    // Calls fn with every layer a thread is rendering right now.
    template <typename Fn>
    void forEachRenderedLayer (Fn&& fn) const
    {
        for (auto& worker : shared->workers)
            if (auto* layer = worker.rendering.load (std::memory_order_acquire))
                fn (*layer);
    }

    //==========================================================================
    // Audio thread: no allocation, no lock.

    // A block of blockSeconds of audio begins: workers may poll from now
    // on. wanted threads are woken ahead for the block's first stage that
    // needs them.
    void beginBlock (int wanted, double blockSeconds = 0.0) noexcept;

    // The block's last stage that may use workers has ended: polling threads
    // go to sleep.
    void endBlock() noexcept;

    // Runs a stage whose layers are added to stage(): renders it directly
    // when it has one layer the audio thread may render, else shares it out
    // (the audio thread doing its part) and waits at most timeoutMs. Returns
    // the number of layers whose threads had not finished by then.
    // threaded says whether the plan gave this stage threads the last time
    // it ran, and is set to whether it did this time.
    // whileWaiting is done while the audio thread waits for the threads'
    // layers.
    int runStage (int timeoutMs, bool& threaded, StageSync::WaitWork* whileWaiting = nullptr) noexcept;

    StageSync& stage() noexcept { return shared->stage; }

    // How many threads a stage of this work should have running beside the
    // audio thread: none when the audio thread alone is done sooner than
    // the hand-over (a wake-up of the threads, then a hand-over per layer)
    // would let them all be done; else the fewest that finish soonest. At
    // most one per layer the audio thread leaves and one per core; always
    // one for layers only threads may render. threadedBefore: the stage had
    // threads the last time it ran (a stage the audio thread rendered alone
    // needs a clearer gain to get them).
    int plan (const StageSync::Work& work, bool threadedBefore) const noexcept;

    // What a plan weighs beside the work: the cores, whether blocks come
    // back to back, and the figures measured for a wake-up and for handing
    // a layer over (ticks).
    struct PlanFigures
    {
        int cores = 1;
        bool backToBack = false;
        std::int64_t wakeUp = 0, handOver = 0;
    };

    static int plan (const StageSync::Work& work, bool threadedBefore, const PlanFigures& figures) noexcept;

    // Work a layer that has not rendered yet is counted as.
    static constexpr std::int64_t unknownWorkTicks = 1000000000;

private:
    struct Worker
    {
        StageSync::RenderingSlot rendering{nullptr};
        std::atomic<bool> exited{false};
        std::atomic<int> systemThreadId{0};
        // The core the thread renders a layer on (-1 while it does not).
        std::atomic<int> renderingCore{-1};
        // Odd while the thread waits for a block: one more as each wait
        // begins and ends.
        std::atomic<std::uint32_t> blockWaits{0};
    };

    struct Shared
    {
        explicit Shared (int numThreads)
            : workers ((size_t) numThreads)
        {
        }

        StageSync stage;
        std::vector<Worker> workers;

        // Sleeping threads wait on wakeWord; pendingWakes counts the wake-ups
        // handed out and not yet taken.
        std::atomic<std::uint32_t> wakeWord{0};
        std::atomic<int> pendingWakes{0};
        // Threads awake and looking for layers (not rendering).
        std::atomic<int> polling{0};
        std::atomic<int> wakeUps{0};
        // Sleepers the audio thread wants woken and left to a thread that is
        // awake (wakeUpsFor), and those it woke itself.
        std::atomic<int> wakeRequests{0};
        std::atomic<int> wokenByAudioThread{0};
        std::atomic<bool> blockInFlight{false};
        std::atomic<bool> shutdown{false};
        // The core the audio thread rendered its last block on (-1 before any).
        std::atomic<int> audioCore{-1};

        // The host says it renders offline; blocks come back to back (it
        // does, or they come faster than real time), set by the audio thread
        // at each block.
        std::atomic<bool> offline{false};
        std::atomic<bool> backToBack{false};
        // Paced cycles come in pieces: a block's end may be followed by the
        // next piece of its cycle at once (set by the audio thread).
        std::atomic<bool> piecesFollow{false};

        // Scheduling the threads follow (RealtimeThreads' number): the audio
        // thread's while prepared, normal otherwise.
        std::atomic<bool> prepared{false};
        std::atomic<bool> schedulingStale{false};
        std::atomic<int> wantedScheduling{0};
        // A thread could not take the wanted scheduling.
        std::atomic<bool> belowAudioThread{false};

        std::atomic<int> cores{1};
        std::atomic<std::int64_t> pollTicks{0};

        // When the audio thread last woke a thread, until a thread notes the
        // delay; and the smoothed delay between the two.
        std::atomic<std::int64_t> wakeIssuedAt{0};
        std::atomic<std::int64_t> wakeLatencyTicks{0};

        // The pace of the audio thread's blocks: when the next one is due (0
        // while none is expected), how many threads the last one used, how
        // many threads sleep on a timer for it or wait awake; and the tails
        // of how late the timed sleeps end and how early and late blocks
        // come against their due time.
        std::atomic<std::int64_t> nextBlockDue{0}, blockPeriod{0};
        std::atomic<int> readyWanted{0};
        std::atomic<int> readying{0};
        Tail timedSleepLate, blockEarly, blockLate;
        ReadyGroup timedSleepers;
        Readiness readiness;

        void wakeAll() noexcept;
        // Wakes up to count sleepers, those in their timed sleep for a block
        // first (they are meant for it).
        void wake (int count) noexcept;
        // Any thread that is awake: wakes the sleepers the audio thread left
        // to it.
        void wakeUpsFor() noexcept;
    };

    static void run (std::shared_ptr<Shared> shared, int index);
    static void pollWhileInFlight (Shared& shared, Worker& self, int& appliedScheduling) noexcept;
    // Whether the calling thread's core is the audio thread's or one on
    // which another thread renders a layer.
    static bool onABusyCore (const Shared& shared, const Worker& self) noexcept;
    static bool readyForNextBlock (Shared& shared, Worker& self, int& appliedScheduling, std::uint32_t seen) noexcept;
    static bool followScheduling (Shared& shared, int& applied) noexcept;

    // Wakes threads until wanted are awake (polling, or with countTaken,
    // rendering one of the published stage's layers), counting those that
    // are.
    void ensureAwake (int wanted, bool countTaken) noexcept;
    void sampleAudioThreadScheduling() noexcept;

    std::shared_ptr<Shared> shared;
    std::vector<std::thread> threads;

    // Audio thread only.
    void notePace (std::int64_t now, std::int64_t length) noexcept;
    static int layersPerThread (const StageSync::Work& work, int k) noexcept;
    static std::int64_t renderTime (const StageSync::Work& work, int k) noexcept;
    void noteStageTime (const StageSync::Work& work, int k, std::int64_t ticks) noexcept;
    // The measured hand-over per layer (fractions of a tick count: the
    // ticks are coarse).
    double handOverTicks;
    bool wokeThisBlock = false;
    // The host's cycles: when the last block ended and how long its audio
    // is (ticks), when the cycle started, the audio of the cycle so far and
    // of the last one, the most threads a stage of the cycle wanted, and how
    // many cycles ago one last came in pieces (counting down to 0).
    std::int64_t lastBlockEnd = 0, lastBlockLength = 0, cycleStart = 0, cycleAudio = 0, lastCycleAudio = 0;
    int wantedThisCycle = 0, cyclesSincePieces = 0;
    BlockPace pace;
    BlockRate rate;
    Payoff payoff;
    // The host renders offline or blocks come faster than real time.
    bool bouncing = false;
    // When the block in flight was expected (0 when none was).
    std::int64_t blockDue = 0;
    int stagesSinceWarmRender = 0;
    int wantedThisBlock = 0;
    int blocksSinceSchedulingCheck = 0;
    std::thread::id lastAudioThread;

    RenderWorkers (const RenderWorkers&) = delete;
    RenderWorkers& operator= (const RenderWorkers&) = delete;
};
