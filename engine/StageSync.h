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
// virtual machine). So the audio thread wakes only the first layer of the
// stage; every woken layer wakes the next two of the stage before it renders
// (a binary tree), so the wake-ups run in parallel on the layers' own cores
// and the last layer starts after log2(n) wake-ups instead of n. Going back,
// the last layer to finish wakes the audio thread, which sleeps at most once
// per stage.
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
        // Bumped by the audio thread to start a block, or to stop the job;
        // the job sleeps on it.
        std::atomic<std::uint32_t> sequence { 0 };
        std::atomic<int> sleeping { 0 };
        // Written by the audio thread before the start is published.
        std::uint32_t generation = 0;
        int treeIndex = 0;

        // Any thread: bumps the sequence and wakes the job if it sleeps.
        void bumpAndWake() noexcept;
    };

    StageSync() = default;

    //==========================================================================
    // Audio thread.

    // Opens a new generation with no layers started.
    void beginStage() noexcept;

    // Counts the layer as started in this generation. Its start is published
    // by startLayers.
    void addLayer (Waiter& waiter) noexcept;

    // Publishes every added start and wakes the first layer.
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
    // Layer jobs.

    // Sleeps until the waiter's sequence differs from seen (a block was
    // started or the job was told to stop), or timeoutMs passed. True when it
    // differs.
    static bool waitForStart (Waiter& waiter, std::uint32_t seen, int timeoutMs) noexcept;

    // A started layer passes the wake-up on to its two successors.
    void wakeSuccessors (const Waiter& waiter) noexcept;

    // The job finished a block started in the given generation.
    void layerFinished (std::uint32_t generation) noexcept;

private:
    static constexpr int spinIterations = 64;

    static std::uint64_t pack (std::uint32_t generation, std::uint32_t remaining) noexcept
    {
        return ((std::uint64_t) generation << 32) | remaining;
    }

    std::array<std::atomic<Waiter*>, maxLayers> started {};
    std::atomic<int> numStarted { 0 };

    // The audio thread sleeps on doneWord.
    std::atomic<std::uint32_t> doneWord { 0 };
    std::atomic<int> audioSleeping { 0 };

    // Generation (high half) and layers still running (low half).
    std::atomic<std::uint64_t> generationAndRemaining { 0 };
    std::uint32_t generation = 0; // audio thread only
    int numAdded = 0;             // audio thread only

    StageSync (const StageSync&) = delete;
    StageSync& operator= (const StageSync&) = delete;
};
