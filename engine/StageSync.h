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
// machine over ten microseconds before the thread runs). So:
// - the audio thread publishes every start of the stage first and then
//   wakes the stage's jobs with one call, and the last layer to finish wakes
//   the audio thread;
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
// went on) does not count for the current one.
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
        // Written by the audio thread before the start is published.
        std::uint32_t generation = 0;
        // The job's own: its layer took part in the last block it saw, so it
        // may be woken ahead of its stage and then polls for the start
        // (cleared when such a poll ends without one).
        bool expectsStarts = false;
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

    // Counts the layer as started in this generation. Its start is published
    // by startLayers. False when the stage is full (more layers than the
    // largest thread pool can run).
    bool addLayer (Waiter& waiter) noexcept;

    // Publishes every added start and wakes the stage's jobs. following is
    // the stage the audio thread runs next in this block (or nullptr): its
    // jobs are woken ahead as cores become free for them.
    void startLayers (StageSync* following = nullptr) noexcept;

    // Waits until every layer started in this generation has finished, or
    // timeoutMs passed. True when all finished. Once the running layers
    // leave it a core, it polls for up to the poll time before it sleeps,
    // which spares its own wake-up when the layers finish soon.
    bool waitForLayers (int timeoutMs) noexcept;

    // Cores this process may run on (its affinity).
    static int getNumAvailableCores() noexcept;

    //==========================================================================
    // Layer jobs (and whoever stops them).

    // Sleeps until the waiter's sequence differs from seen (a block was
    // started or the job was told to stop), or timeoutMs passed. True when it
    // differs.
    bool waitForStart (Waiter& waiter, std::uint32_t seen, int timeoutMs) noexcept;

    // The job finished a block started in the given generation.
    void layerFinished (std::uint32_t generation) noexcept;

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

    static std::uint64_t pack (std::uint32_t generation, std::uint32_t remaining) noexcept
    {
        return ((std::uint64_t) generation << 32) | remaining;
    }

    std::array<Waiter*, maxLayers> added {}; // audio thread only
    int numAdded = 0;                        // audio thread only
    std::uint32_t generation = 0;            // audio thread only

    // Set before the blocks. The audio thread polls while no more than
    // pollWhenLeft layers run; the following stage's jobs are woken ahead
    // while no more than wakeAheadWhenLeft do (-1: never).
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
