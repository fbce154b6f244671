#include "engine/paths/PathCommandQueue.h"

PathCommandQueue::PathCommandQueue (Apply apply, ReportDropped report)
    : applyEntry (std::move (apply))
    , reportDropped (std::move (report))
{
}

PathCommandQueue::~PathCommandQueue()
{
    cancelPendingUpdate();
}

void PathCommandQueue::push (Entry&& entry)
{
    if (entries.size() < maxEntries)
        entries.push_back (std::move (entry));
    else
        dropped.fetch_add (1, std::memory_order_relaxed);
}

void PathCommandQueue::post (Entry entry)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        push (std::move (entry));
    }

    triggerAsyncUpdate();
}

bool PathCommandQueue::postIfBusy (Entry entry)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (entries.empty())
            return false;

        push (std::move (entry));
    }

    triggerAsyncUpdate();
    return true;
}

bool PathCommandQueue::isBusy() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return ! entries.empty();
}

void PathCommandQueue::applyPending()
{
    // A command that runs a modal loop (an alert, say) lets this be called
    // again from inside; the outer call carries on with the queue.
    if (applying)
        return;

    const juce::ScopedValueSetter<bool> busy (applying, true);

    // A drop is never silent. It is reported before the entries that did
    // get through, so a patch load among them carries the report.
    if (const auto numDropped = getNumDropped() - droppedReported; numDropped > 0)
    {
        droppedReported += numDropped;

        if (reportDropped)
            reportDropped (numDropped);
    }

    // Only what is queued now: a source that keeps sending must not keep the
    // message thread here. What comes in meanwhile waits for the next round.
    size_t count;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        count = entries.size();
    }

    for (; count > 0; --count)
    {
        Entry entry;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            entry = entries.front();
        }

        applyEntry (entry);

        const std::lock_guard<std::mutex> lock (mutex);
        entries.pop_front();
    }

    if (isBusy())
        triggerAsyncUpdate();
}
