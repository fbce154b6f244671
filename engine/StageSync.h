#pragma once

#include <atomic>
#include <cstdint>

// The hand-over between the audio thread and the layer jobs of one stage
// (the MIDI layers, the instrument layers, the AUX layers or the master
// layer).
//
// The audio thread starts every layer of the stage, wakes them all with one
// system call, and sleeps at most once until the last of them has finished:
// the last layer to finish wakes it. So the audio thread's cost of a stage
// does not grow with a system call per layer, which in a virtual machine or
// under load is what a hand-over costs most.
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
    StageSync() = default;

    //==========================================================================
    // Audio thread.

    // Opens a new generation with no layers started.
    void beginStage() noexcept;

    // Counts one more layer as started in this generation; returns the
    // generation the layer must report back with layerFinished. Call before
    // the layer's start is published.
    std::uint32_t addStartedLayer() noexcept;

    // Wakes the layer jobs sleeping on this stage (one system call for all).
    void wakeLayers() noexcept;

    // Waits until every layer started in this generation has finished, or
    // timeoutMs passed. True when all finished.
    bool waitForLayers (int timeoutMs) noexcept;

    //==========================================================================
    // Layer jobs.

    // Sleeps until startSequence differs from seen (a block was started or
    // the job was told to stop), or timeoutMs passed. True when it differs.
    bool waitForStart (const std::atomic<std::uint32_t>& startSequence, std::uint32_t seen, int timeoutMs) noexcept;

    // The job finished a block started in the given generation.
    void layerFinished (std::uint32_t generation) noexcept;

private:
    static constexpr int layerSpinIterations = 64;
    static constexpr int audioSpinIterations = 64;

    static std::uint64_t pack (std::uint32_t generation, std::uint32_t remaining) noexcept
    {
        return ((std::uint64_t) generation << 32) | remaining;
    }

    // Layers sleep on startWord; the audio thread sleeps on doneWord.
    std::atomic<std::uint32_t> startWord { 0 };
    std::atomic<int> layerSleepers { 0 };
    std::atomic<std::uint32_t> doneWord { 0 };
    std::atomic<int> audioSleeping { 0 };

    // Generation (high half) and layers still running (low half).
    std::atomic<std::uint64_t> generationAndRemaining { 0 };
    std::uint32_t generation = 0; // audio thread only

    StageSync (const StageSync&) = delete;
    StageSync& operator= (const StageSync&) = delete;
};
