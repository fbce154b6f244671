#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// The hand-over between the audio thread and the layer jobs of one stage
// (the MIDI layers, the instrument layers, the AUX layers or the master
// layer).
//
// Waking a sleeping thread is the expensive part of a hand-over (a system
// call and, on another core, an inter-processor interrupt; more so in a
// virtual machine). So the audio thread publishes every start of the stage
// first and then wakes all the stage's jobs with one call, and it sleeps at
// most once per stage: the last layer to finish wakes it. Its cost per stage
// does not grow with a system call per layer in either direction.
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
    };

    StageSync() = default;

    //==========================================================================
    // Audio thread.

    // Opens a new generation with no layers started.
    void beginStage() noexcept;

    // Counts the layer as started in this generation. Its start is published
    // by startLayers. False when the stage is full (more layers than the
    // largest thread pool can run).
    bool addLayer (Waiter& waiter) noexcept;

    // Publishes every added start and wakes the stage's jobs.
    void startLayers() noexcept;

    // Waits until every layer started in this generation has finished, or
    // timeoutMs passed. True when all finished. For up to spinMicroseconds
    // it polls instead of sleeping, which spares the wake-up of the audio
    // thread when the layers finish soon; worth it only when the layers have
    // other cores to run on.
    bool waitForLayers (int timeoutMs, int spinMicroseconds) noexcept;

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

private:
    static constexpr int spinIterations = 64;

    static std::uint64_t pack (std::uint32_t generation, std::uint32_t remaining) noexcept
    {
        return ((std::uint64_t) generation << 32) | remaining;
    }

    std::array<Waiter*, maxLayers> added {}; // audio thread only
    int numAdded = 0;                        // audio thread only
    std::uint32_t generation = 0;            // audio thread only

    // The layer jobs sleep on startWord, the audio thread on doneWord.
    std::atomic<std::uint32_t> startWord { 0 };
    std::atomic<int> layerSleepers { 0 };
    std::atomic<std::uint32_t> doneWord { 0 };
    std::atomic<int> audioSleeping { 0 };

    // Generation (high half) and layers still running (low half).
    std::atomic<std::uint64_t> generationAndRemaining { 0 };

    StageSync (const StageSync&) = delete;
    StageSync& operator= (const StageSync&) = delete;
};
