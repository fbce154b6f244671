#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

// Carries path writes from other threads (MIDI devices, OSC, host
// automation) to the message thread and applies them there in the order they
// arrived. An entry stays queued until it has been applied, so a plain write
// that comes in while a command (a patch load, say) is still being applied
// queues behind it instead of overtaking it.
//
// Not for the audio thread: posting allocates.
class PathCommandQueue : private juce::AsyncUpdater
{
public:
    struct Entry
    {
        juce::String path;
        float value = 0.0f;
        bool isCommand = false; // else a plain parameter write
    };

    using Apply = std::function<void (const Entry&)>;
    using ReportDropped = std::function<void (long numDropped)>;

    // A source that sends faster than the message thread applies must not
    // grow the queue without end: beyond this, entries are dropped (and
    // reported). A controller swept end to end sends 128 values; this holds
    // hundreds of such sweeps while the message thread is held up (a patch
    // load, a modal window).
    static constexpr size_t maxEntries = 65536;

    // apply runs on the message thread, once per entry. reportDropped runs
    // there too, before the entries that did make it in, with the number of
    // entries dropped since it last ran.
    explicit PathCommandQueue (Apply apply, ReportDropped reportDropped = {});
    ~PathCommandQueue() override;

    // Any thread but the audio thread.
    void post (Entry entry);
    // Queues the entry only while others wait; true when it took it (queued
    // or dropped because the queue was full).
    bool postIfBusy (Entry entry);

    bool isBusy() const;
    long getNumDropped() const noexcept { return dropped.load (std::memory_order_relaxed); }

    // Message thread: applies everything queued now (the async update does
    // it too; tests call it to deliver at once).
    void applyPending();

private:
    void handleAsyncUpdate() override { applyPending(); }

    Apply applyEntry;
    ReportDropped reportDropped;
    mutable std::mutex mutex;
    std::deque<Entry> entries;
    bool applying = false; // message thread only
    std::atomic<long> dropped{0};
    long droppedReported = 0; // message thread only

    // Under mutex.
    void push (Entry&& entry);

    JUCE_DECLARE_NON_COPYABLE (PathCommandQueue)
};
