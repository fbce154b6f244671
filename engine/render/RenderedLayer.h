#pragma once

#include <atomic>
#include <cstdint>

// What the render stages and their threads (StageSync, RenderWorkers) know of
// a layer: a block's work that one thread, having taken it, renders whole and
// then ends, and what its renders took lately. The layers (LayerProcessor)
// are the render's only kind; it knows them by no more than this.
//
// Real-time safe: the calls allocate nothing and take no lock.
class RenderedLayer
{
public:
    // The thread that took the block: renders it.
    virtual void renderBlock() noexcept = 0;

    // The same thread, last of all: the block is over, and from here on the
    // layer is its owner's again (it may free it).
    virtual void endBlock() noexcept = 0;

    // High-resolution ticks its renders took lately; -1 before the first.
    virtual std::int64_t getRecentRenderTicks() const noexcept = 0;

    // Audio thread only: the layer took part in the current block and its
    // render finished in time, so its buffers may be mixed.
    bool renderedThisBlock = false;

    // The CPU that rendered the layer's last block (-1 before the first):
    // its data are still in that core's caches, so a thread running there
    // takes it first (StageSync). Written by the thread that renders, read
    // when the layer's next stage is published.
    std::atomic<int> lastRenderCpu{-1};

protected:
    ~RenderedLayer() = default;
};
