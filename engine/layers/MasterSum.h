#pragma once

#include "engine/render/StageSync.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

class LayerProcessor;

// The instrument layers' sum into the master layer, made by the audio thread
// while it waits for the stage's last layers, always in the layers' order:
// floating-point sums in another order give other bytes, and the same input
// must render the same bytes however the layers were shared out.
//
// The audio thread lists the layers that go into the sum, in order, before
// it hands them out. The thread that renders one marks it ready once its
// output is final; the audio thread, once it has no layer left to take, adds
// every ready layer from the first not yet added on, and stops at one that
// is not ready. So the sum grows while the threads render, and what is left
// after the stage is the layers that finished last.
//
// A layer whose thread has not finished when the stage gives up on it (its
// plug-in hangs) leaves the sum unfinished; the caller then sums the layers
// itself. Each block is a generation: a thread that marks its layer ready
// late (after its stage gave up on it) marks nothing of a later block.
//
// No allocation, no lock.
class MasterSum : public StageSync::WaitWork
{
public:
    static constexpr int maxLayers = StageSync::maxLayers;

    //==========================================================================
    // Audio thread.

    // A block's sum into bus (numSamples each channel, cleared by the
    // caller) begins, with no layers yet.
    void begin (juce::AudioBuffer<float>& bus, int numSamples) noexcept;

    // The layer comes next in the sum. Returns its ticket for ready, or 0
    // when no sum was begun or it is full.
    std::uint64_t add (LayerProcessor& layer) noexcept;

    // Adds the ready layers in order, as far as they go.
    void whileWaiting() noexcept override;

    // After the stage: adds what is left; true when every layer listed this
    // block has been added (a sum was begun).
    bool finish() noexcept;

    // The block makes no sum here.
    void skip() noexcept { active = false; }

    bool isActive() const noexcept { return active; }

    //==========================================================================
    // The thread that rendered the layer with this ticket (any thread): its
    // output may be added.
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

    std::array<std::atomic<std::uint64_t>, maxLayers> states{};

    // Audio thread only.
    std::array<LayerProcessor*, maxLayers> layers{};
    juce::AudioBuffer<float>* target = nullptr;
    int targetSamples = 0, count = 0, next = 0;
    std::uint32_t generation = 0;
    bool active = false;
};
