#pragma once

#include "engine/render/RenderedLayer.h"

#include <array>
#include <atomic>
#include <cstdint>

// One render stage's hand-over: the layers the audio thread starts in a
// stage (the MIDI layers, the instrument layers, the AUX layers or the master
// layer) and the threads that take them, one layer at a time.
//
// The audio thread fills the stage's slots and publishes them at once. A
// thread takes a layer in two steps: it counts one off the layers left (of
// those only a worker may render, or of those anyone may), then takes a slot
// of that kind. The slot it takes is, where it can be, one whose layer the
// same CPU rendered last: a layer that changes cores renders its block with
// cold caches, and a layer with a reverb then took a fifth to a half longer
// here. Otherwise the render workers take from the front and the audio
// thread from the back. A layer that may only run on a worker (one whose
// graph holds code the engine cannot vouch for) sits at the front, and the
// audio thread never counts it off. Whoever takes a layer renders its whole
// block and reports back, so a thread stuck in one layer's plug-in holds no
// other layer.
//
// Each stage is a generation. A slot is taken by a compare-and-swap on its own
// state, which names the generation, so a thread that was held up between
// seeing a slot and taking it can never take a slot of a later generation;
// and a thread reports back to the generation that started its layer. A
// layer that finishes after its stage gave up on it (the time-out) does not
// count for the stage that is running then.
//
// No locks: atomics and futexes only. Linux only.
class StageSync
{
public:
    static constexpr int maxLayers = 256;

    StageSync() = default;

    // What a stage's layers took to render lately (high-resolution ticks),
    // as a plan for the stage weighs it. A layer that has not rendered yet
    // counts as unknownTicks.
    struct Work
    {
        int numWorkerOnly = 0, numShared = 0;
        std::int64_t workerOnlyTicks = 0, sharedTicks = 0, longestTicks = 0;

        void add (std::int64_t recentTicks, bool workerOnly, std::int64_t unknownTicks) noexcept;
        int getNumLayers() const noexcept { return numWorkerOnly + numShared; }
    };

    //==========================================================================
    // Audio thread.

    // Opens a new generation with no layers.
    void begin() noexcept;

    // Adds a layer the audio thread has prepared for this block (its input is
    // written, it is marked busy). workerOnly: it may not be rendered on the
    // audio thread. False when the stage is full.
    bool add (RenderedLayer& layer, bool workerOnly) noexcept;

    int getNumLayers() const noexcept { return numWorkerOnly + numShared; }
    int getNumWorkerOnly() const noexcept { return numWorkerOnly; }
    int getNumShared() const noexcept { return numShared; }

    // What the added layers took to render lately.
    Work getWork (std::int64_t unknownTicks) const noexcept;

    // Renders the stage's layers, all of which the audio thread may render,
    // on the calling (audio) thread, with no hand-over.
    void renderAlone() noexcept;

    // Makes every added layer available to the workers.
    void publish() noexcept;

    // Renders shared layers on the calling (audio) thread, taking them from
    // the back, until none is left to take.
    void renderShare() noexcept;

    // Work the audio thread does while it polls for the stage's last layers
    // (what it can do with the layers finished so far), called again and
    // again until they are all done or it sleeps.
    class WaitWork
    {
    public:
        virtual void whileWaiting() noexcept = 0;

    protected:
        ~WaitWork() = default;
    };

    // Waits until every published layer has been rendered, at most timeoutMs.
    // Polls for up to spinMicroseconds (doing work meanwhile) before it
    // sleeps. True when all were.
    bool wait (int timeoutMs, int spinMicroseconds, WaitWork* work = nullptr) noexcept;

    // After a wait that ran out: no further layer of this generation can be
    // taken; a layer nobody took is idle again, unrendered; a layer a thread
    // is still rendering stays busy until that thread ends it. Clears
    // renderedThisBlock of every layer that did not finish. Returns the number
    // still rendering.
    int close() noexcept;

    //==========================================================================
    // Workers (and the audio thread's checks).

    // True while a published layer of the current generation is untaken.
    bool hasWork() const noexcept;

    // Layers of the stage published last that render threads have taken.
    int getNumTakenByWorkers() const noexcept;

    // What a worker is rendering, for the owner to see stuck threads.
    using RenderingSlot = std::atomic<RenderedLayer*>;

    // Takes a layer (one this CPU rendered last, or else the front one) and
    // renders it; rendering names the layer while it does. A thread counted
    // in idleCount (awake, looking for layers) leaves it once the layer is
    // taken, and comes back to it after, so someone counting idle threads
    // and then taken layers never misses it. False when there was nothing
    // to take.
    bool renderOne (RenderingSlot& rendering, std::atomic<int>* idleCount = nullptr) noexcept;

private:
    enum SlotState : std::uint64_t
    {
        slotFree = 0,
        slotPublished = 1,
        slotRunning = 2,
        slotDone = 3
    };

    struct Slot
    {
        std::atomic<RenderedLayer*> layer{nullptr};
        // Generation (high half) and SlotState (low half).
        std::atomic<std::uint64_t> state{0};
        // The CPU that rendered the layer last, as the slot was filled: read
        // without touching the layer, which a stage that gave up on it may
        // hand back to its owner at any moment.
        std::atomic<int> lastCpu{-1};
    };

    static std::uint64_t tag (std::uint32_t generation, std::uint64_t value) noexcept
    {
        return ((std::uint64_t) generation << 32) | value;
    }

    // Takes slot index of the generation and renders its layer. False when
    // the slot was no longer there to take.
    bool renderSlot (std::uint32_t generation, int index, RenderingSlot* rendering) noexcept;

    // Takes and renders a published slot of the generation among [first,
    // last): one the calling thread's CPU rendered last, or else the first
    // found from the front (or from the back). False when none was left (the
    // stage gave up on them).
    bool renderSlotAmong (std::uint32_t generation, int first, int last, bool fromBack, RenderingSlot* rendering) noexcept;
    void finished (std::uint32_t generation) noexcept;

    // Audio thread only.
    std::array<RenderedLayer*, maxLayers> workerOnly{}, shared{};
    int numWorkerOnly = 0, numShared = 0;
    std::uint32_t generation = 0;

    std::array<Slot, maxLayers> slots;

    // Generation (high half); the layers left to take that only a worker may
    // render (bits 20-29) and that anyone may (bits 10-19); the layers the
    // workers have taken (bits 0-9).
    std::atomic<std::uint64_t> claim{0};
    // Generation (high half) and how many slots of each kind it published:
    // worker-only (bits 16-31) and shared (bits 0-15), so a thread that
    // counted a layer off knows where to look for it.
    std::atomic<std::uint64_t> published{0};
    // Generation (high half) and layers not yet rendered (low half).
    std::atomic<std::uint64_t> remaining{0};

    // The audio thread sleeps on doneWord.
    std::atomic<std::uint32_t> doneWord{0};
    std::atomic<int> audioSleeping{0};

    StageSync (const StageSync&) = delete;
    StageSync& operator= (const StageSync&) = delete;
};
