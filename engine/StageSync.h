#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// The hand-over between the audio thread and the layer jobs of one stage
// (the MIDI layers, the instrument layers, the AUX layers or the master
// layer).
//
// Waking a sleeping thread is the expensive part of a hand-over (a system
// call and, on another core, an inter-processor interrupt; in a virtual
// machine over ten microseconds before the thread runs, and the scheduler
// may leave a woken thread queued behind a busy core while another core
// idles). So:
// - the audio thread publishes every start of the stage first and then
//   wakes the stage's jobs with one call, and the last layer to finish wakes
//   the audio thread;
// - the started layers are shared out: each job renders its own layer if
//   nobody has taken it yet, then any other started layer that nobody has
//   taken, so the jobs that are up early do the work of those that are not
//   (a layer still renders on one thread at a time, always a job of its
//   stage, never the audio thread). So a start wakes no more jobs than there
//   are cores; should those all be held up in long renders, the audio thread
//   calls the rest in after a couple of milliseconds;
// - where there are cores to spare, the waiting thread polls instead of
//   sleeping, but only on a core nobody else needs: the audio thread once the
//   running layers leave it one, and the jobs of the stage that comes next
//   once they leave one more. Those jobs are woken ahead of their start by
//   the layers that finish (one job per freed core), so their wake-up
//   overlaps the end of the current stage instead of adding to the block.
// Between blocks nobody polls: every poll is bounded and happens inside a
// block, while the audio thread waits for a stage.
//
// Each start belongs to a generation of the stage. A layer that finishes a
// block of an earlier generation (it overran the wait and the audio thread
// went on) does not count for the current one; a layer nobody had taken when
// the wait ran out is given up for that block.
//
// No locks: atomics and futexes only, so neither side can be held up by the
// other holding a mutex. Linux only.
class StageSync
{
public:
    static constexpr int maxLayers = 256;

    // One layer job's side of the hand-over, owned by the layer.
    struct Waiter
    {
        // Bumped by the audio thread to start a block, or by whoever stops
        // the job.
        std::atomic<std::uint32_t> sequence { 0 };
        // From the start of a block until it is rendered (or given up
        // before anyone took it).
        std::atomic<bool> busy { false };
        // The generation of the last block rendered.
        std::atomic<std::uint32_t> finishedGeneration { 0 };
        // Where its start stood in the last generation it was started in:
        // its own job looks there first.
        std::atomic<int> slot { 0 };
        // The job's own: it took part in the last block it saw, so it may be
        // woken ahead of its stage and then polls for the start (cleared
        // when such a poll ends without one).
        bool expectsStarts = false;

        // Renders the layer's block, on whichever job of the stage took it.
        void* owner = nullptr;
        void (*render) (void* owner) noexcept = nullptr;
    };

    StageSync() = default;

    //==========================================================================
    // Message thread, before the blocks: how long a thread may poll before
    // it sleeps, and how many cores the process has. With one core nobody
    // polls (the layers need the audio thread's core).
    void setPolling (int microseconds, int numCores) noexcept;

    //==========================================================================
    // Audio thread.

    // Opens a new generation with no layers started.
    void beginStage() noexcept;

    // Counts the layer as started in this generation and marks it busy. Its
    // start is published by startLayers. False when the stage is full (more
    // layers than the largest thread pool can run).
    bool addLayer (Waiter& waiter) noexcept;

    // Publishes every added start and wakes the stage's jobs. following is
    // the stage the audio thread runs next in this block (or nullptr): its
    // jobs are woken ahead as cores become free for them.
    void startLayers (StageSync* following = nullptr) noexcept;

    // Waits until every layer started in this generation has finished, or
    // timeoutMs passed. True when all finished. Once the running layers
    // leave it a core, it polls for up to the poll time before it sleeps,
    // which spares its own wake-up when the layers finish soon. When the
    // time runs out, the layers nobody has taken yet are given up (no longer
    // busy, not rendered); the others stay busy until rendered.
    bool waitForLayers (int timeoutMs) noexcept;

    // After the wait: whether the layer's block of this generation was
    // rendered.
    bool hasFinished (const Waiter& waiter) const noexcept
    {
        return waiter.finishedGeneration.load (std::memory_order_acquire) == generation;
    }

    // Cores this process may run on (its affinity).
    static int getNumAvailableCores() noexcept;

    //==========================================================================
    // Layer jobs (and whoever stops them).

    // Sleeps until the waiter's sequence differs from seen (the job was
    // started or told to stop) or the stage started a generation after
    // seenGeneration (there may be layers to take on), or timeoutMs passed.
    // True in the first two cases.
    bool waitForStart (Waiter& waiter, std::uint32_t seen, std::uint32_t seenGeneration, int timeoutMs) noexcept;

    // Renders the started layers of the current generation that nobody has
    // taken, the waiter's own first. Returns the generation it looked at.
    std::uint32_t renderStartedLayers (const Waiter& own) noexcept;

    // Wakes every job sleeping on this stage, so a bumped sequence is seen.
    void wakeAll() noexcept;

    //==========================================================================
    // Any thread: wakes up to maxJobs sleeping jobs of this stage whose
    // layers expect a start, to poll for it (never on the audio thread's
    // core, never longer than the poll time).
    void wakeAhead (int maxJobs) noexcept;

    // How often jobs of this stage were woken ahead (for diagnostics and
    // tests).
    std::uint32_t getNumWakesAhead() const noexcept { return jobsWokenAhead.load (std::memory_order_relaxed); }

private:
    static constexpr int spinIterations = 64;

    // How long the audio thread sleeps before it calls every job of the
    // stage in, when starts are still untaken.
    static constexpr int escalateMs = 2;

    // A start's state in its slot, with the generation in the high half.
    static constexpr std::uint32_t open = 1, taken = 2, givenUp = 3;

    static std::uint64_t pack (std::uint32_t generation, std::uint32_t low) noexcept
    {
        return ((std::uint64_t) generation << 32) | low;
    }

    bool takeAndRender (int slot, std::uint32_t generation) noexcept;
    void wakeJobs (int maxJobs) noexcept;
    bool anyStartOpen() const noexcept;
    void layerFinished (std::uint32_t generation) noexcept;

    int numAdded = 0;             // audio thread only
    std::uint32_t generation = 0; // audio thread only

    // The starts of the generation, one slot each. Written by the audio
    // thread; the jobs take a start by moving its slot from open to taken.
    // Sequentially consistent, so a slot still open in a generation proves
    // the waiter read beside it belongs to that generation.
    std::array<std::atomic<Waiter*>, maxLayers> added {};
    std::array<std::atomic<std::uint64_t>, maxLayers> slots {};
    std::atomic<std::uint32_t> publishedGeneration { 0 };
    std::atomic<int> publishedCount { 0 };

    // Set before the blocks. At most wakeAtStart jobs are woken for a
    // start (one per core). The audio thread polls while no more than
    // pollWhenLeft layers run; the following stage's jobs are woken ahead
    // while no more than wakeAheadWhenLeft do (-1: never).
    std::atomic<int> wakeAtStart { maxLayers };
    std::atomic<int> pollMicroseconds { 0 };
    std::atomic<int> pollWhenLeft { 0 };
    std::atomic<int> wakeAheadWhenLeft { -1 };

    // The jobs' side, on a cache line of its own. Jobs whose layers expect a
    // start sleep on startWord, the others on idleWord, so a wake-up ahead
    // reaches only the former.
    alignas (64) std::atomic<std::uint32_t> startWord { 0 };
    std::atomic<int> expectingSleepers { 0 };
    std::atomic<std::uint32_t> idleWord { 0 };
    std::atomic<int> idleSleepers { 0 };
    std::atomic<std::uint32_t> aheadWakes { 0 };
    std::atomic<std::uint32_t> jobsWokenAhead { 0 };
    // The core the audio thread polls on while this stage's jobs are woken
    // ahead.
    std::atomic<int> audioCpu { -1 };

    // The count the finishing jobs and the audio thread share, beside the
    // word the audio thread sleeps on: generation (high half) and layers
    // still running (low half). following belongs to the current generation
    // and is read by the jobs that finish (atomic: a job that overran may
    // read it while the audio thread sets the next one).
    alignas (64) std::atomic<std::uint64_t> generationAndRemaining { 0 };
    std::atomic<std::uint32_t> doneWord { 0 };
    std::atomic<int> audioSleeping { 0 };
    std::atomic<StageSync*> following { nullptr };

    StageSync (const StageSync&) = delete;
    StageSync& operator= (const StageSync&) = delete;
};
