#pragma once

#include "core/EventBus.h"
#include "core/LockFreeQueue.h"

#include <atomic>
#include <functional>

// Carries notices raised on the audio thread (or a render thread) to the
// message thread. Sending an event on the bus allocates a message per
// listener and takes the broadcaster's lock, and posting a change message
// takes the message queue's lock, so none of that may happen on a real-time
// thread.
// Instead the real-time side only writes into a lock-free queue or sets a
// flag, and a timer on the message thread turns what it finds into the bus
// events (in the order they were raised) and change messages.
//
// The timer rests while nothing comes: after restAfterMs without anything
// to deliver it looks only every restingIntervalMs, and at its poll
// interval again from the first poll that finds something. Change
// announcements (meters, loads, the transport's display) serve an editor:
// while none watches (setWatch) they are still delivered but keep the timer
// from resting no longer. An instance at rest with no editor so wakes the
// framework's timer thread a few times a second instead of a hundred.
//
// The broadcasters and notices handed in must outlive this object (the
// processor declares it after its broadcasters, so it goes first).
class AudioThreadEvents : private juce::Timer
{
public:
    static constexpr int defaultPollIntervalMs = 10;
    static constexpr int restAfterMs = 500, restingIntervalMs = 100;
    static constexpr std::size_t queueSize = 1024;

    // A notice a real-time thread may raise as often as it likes: each poll
    // that finds it raised runs its action once on the message thread. Work
    // that needs the message thread (sizing a buffer, telling a host) is
    // asked for this way.
    class Notice
    {
    public:
        // Message thread: registers with events, which polls it from then on.
        Notice (AudioThreadEvents& events, std::function<void()> actionOnMessageThread);
        ~Notice();

        // Any thread; lock-free.
        void raise() noexcept { pending.store (true, std::memory_order_release); }

    protected:
        // What a change announcement sets: only a watched one counts as
        // something delivered.
        bool servesWatchers = false;

    private:
        friend class AudioThreadEvents;
        AudioThreadEvents& owner;
        const std::function<void()> action;
        std::atomic<bool> pending{false};

        JUCE_DECLARE_NON_COPYABLE (Notice)
    };

    // A change announcement: the broadcaster's listeners get at most one
    // change message per poll, however often it was raised.
    class ChangeNotice : public Notice
    {
    public:
        ChangeNotice (AudioThreadEvents& events, juce::ChangeBroadcaster& broadcaster)
            : Notice (events, [&broadcaster]
                      { broadcaster.sendChangeMessage(); })
        {
            servesWatchers = true;
        }
    };

    explicit AudioThreadEvents (int pollIntervalMs = defaultPollIntervalMs);
    ~AudioThreadEvents() override;

    // Any thread, real-time safe (no allocation, no lock): queues eventId for
    // broadcaster. False when the queue is full; the event is then dropped
    // and counted.
    bool post (EventBroadcaster& broadcaster, int eventId) noexcept;

    // Message thread: sends every queued event on its broadcaster (each then
    // reaches the listeners asynchronously, as any bus event does) and runs
    // the actions of the raised notices; true when there was any. The timer
    // calls it; tests may call it to deliver at once.
    bool deliverPending();

    // Message thread: whether the timer rests (for tests).
    bool isResting() const noexcept { return resting; }

    // Message thread: isWatched (asked on the message thread) tells whether
    // an editor watches the change announcements. Without one they always
    // count.
    void setWatch (std::function<bool()> isWatched) { watched = std::move (isWatched); }

    long getNumDroppedEvents() const noexcept { return droppedEvents.load (std::memory_order_relaxed); }

private:
    struct Entry
    {
        EventBroadcaster* broadcaster;
        int eventId;
    };

    void timerCallback() override;

    LockFreeQueue<Entry, queueSize> queue;
    std::atomic<long> droppedEvents{0};
    juce::Array<Notice*> notices; // message thread only
    const int pollIntervalMs;
    std::function<bool()> watched;
    int idleMs = 0;
    bool resting = false;

    JUCE_DECLARE_NON_COPYABLE (AudioThreadEvents)
};
