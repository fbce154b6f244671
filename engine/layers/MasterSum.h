#pragma once

#include "engine/render/StageSync.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

class LayerProcessor;

// The instrument layers' sum into the master layer, made by the threads that
// render them while the stage runs, always in the layers' order: floating-
// point sums in another order give other bytes, and the same input must
// render the same bytes however the layers were shared out.
//
// The audio thread lists the layers that go into the sum, in order, before
// it hands them out. A thread that has rendered one marks it ready; whoever
// then holds the sum (one thread at a time) adds every ready layer from the
// first not yet added on, and stops at one that is not ready. So the last
// layer to finish adds what is left, and the audio thread finds the sum done
// when the stage is.
//
// A layer whose thread has not finished when the stage gives up on it (its
// plug-in hangs) leaves the sum unfinished: the audio thread closes it (no
// thread adds anything after that) and sums the layers itself.
//
// No allocation, no lock but the short hold of whoever adds: the audio
// thread waits for it only when it closes an unfinished sum. Each block is a
// generation: a thread that marks its layer ready late (after its stage gave
// up on it) marks nothing of a later block.
class MasterSum
{
public:
    static constexpr int maxLayers = StageSync::maxLayers;

    //==========================================================================
    // Audio thread.

    // A block's sum into bus (numSamples each channel, cleared by the
    // caller) begins, with no layers yet.
    void begin (juce::AudioBuffer<float>& bus, int numSamples) noexcept;

    // The layer comes next in the sum. Returns its ticket for ready, or 0
    // when the sum is full.
    std::uint64_t add (LayerProcessor& layer) noexcept;

    // After the stage: true when every layer listed this block has been
    // added (a sum begun and not closed).
    bool isComplete() const noexcept;

    // An unfinished sum: waits until nobody is adding and keeps every
    // thread from adding more this block.
    void close() noexcept;

    // The block needs no sum on the threads.
    void skip() noexcept;

    //==========================================================================
    // The thread that rendered the layer with this ticket (any thread).
    void ready (std::uint64_t ticket) noexcept;

private:
    enum : std::uint64_t
    {
        pending = 1,
        isReady = 2
    };

    static std::uint64_t tag (std::uint32_t generation, std::uint64_t state) noexcept
    {
        return ((std::uint64_t) generation << 32) | state;
    }

    // Takes the right to add, spinning while someone else holds it.
    void hold() noexcept;
    void addReadyLayers() noexcept;

    struct Entry
    {
        std::atomic<LayerProcessor*> layer{nullptr};
        std::atomic<std::uint64_t> state{0};
    };

    std::array<Entry, maxLayers> entries;
    std::atomic<bool> adding{false};
    // Read by whoever holds the right to add.
    std::atomic<std::uint32_t> generation{0};
    std::atomic<int> next{0};
    juce::AudioBuffer<float>* target = nullptr;
    int targetSamples = 0;

    // Audio thread only.
    int count = 0;
    bool active = false, heldByAudioThread = false;
};
