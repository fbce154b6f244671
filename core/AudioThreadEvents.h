#pragma once

#include "core/EventBus.h"
#include "core/LockFreeQueue.h"
#include "core/MessageThreadWake.h"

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
// The timer sleeps while nothing comes: after restAfterMs without anything
// to deliver it stops, and the first event posted or notice raised after
// that starts it again on the message thread through a MessageThreadWake
// (lock-free on the real-time side: a flag, and one write to a descriptor
// the message thread's loop watches), so what comes is delivered within a
// poll interval of its coming.
// Change announcements (meters, loads, the transport's display) serve an
// editor: while none watches (setWatch) they neither keep the timer awake
// nor wake it, and wait, raised, until it next looks (at the latest when an
// editor comes: watchChanged). An instance at rest with no editor so costs
// no timer wake-ups at all.
//
// The broadcasters and notices handed in must outlive this object (the
// processor declares it after its broadcasters, so it goes first).
class AudioThreadEvents : private juce::Timer
{
public:
    static constexpr int defaultPollIntervalMs = 10;
    static constexpr int restAfterMs = 500;
    static constexpr std::size_t queueSize = 1024;

    // A notice a real-time thread may raise as often as it likes: each poll
    // that finds it raised runs its action once on the message thread. Work
    // that needs the message thread (sizing a buffer, telling a host) is
    // asked for this way.
    class Notice
    {
    public:
        // Registers with events, which polls it from then on. Any thread (a
        // host makes its plug-in's engine on a thread of its own while the
        // message thread delivers other engines' notices, or this one's):
        // the list of notices changes under a lock the delivery holds, and a
        // notice that goes waits for an action of its own that runs.
        Notice (AudioThreadEvents& events, std::function<void()> actionOnMessageThread);
        ~Notice();

        // Any thread; lock-free.
        void raise() noexcept
        {
            pending.store (true, std::memory_order_seq_cst);

            if (! servesWatchers || owner.watchedNow.load (std::memory_order_relaxed))
                owner.wakeIfAsleep();
        }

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

    // Message thread: whether the timer sleeps (for tests).
    bool isResting() const noexcept { return resting; }

    // How many times a real-time thread's work has woken the sleeping timer
    // (tests).
    long getNumWakes() const noexcept { return waker.getNumWakes(); }

    // The thread that last started the sleeping timer again (tests): the
    // message thread's, whichever thread asked.
    juce::Thread::ThreadID getLastWakeThread() const noexcept { return lastWakeThread; }

    // Message thread: isWatched (asked on the message thread) tells whether
    // an editor watches the change announcements. Without one they always
    // count.
    void setWatch (std::function<bool()> isWatched);

    // Message thread: what isWatched answers may have changed (an editor
    // came or went). A sleeping timer looks at once.
    void watchChanged();

    long getNumDroppedEvents() const noexcept { return droppedEvents.load (std::memory_order_relaxed); }

private:
    struct Entry
    {
        EventBroadcaster* broadcaster;
        int eventId;
    };

    void timerCallback() override;
    void goToSleep();
    // Message thread, by the wake.
    void wokenUp();
    // Any thread, lock-free.
    void wakeIfAsleep() noexcept;

    LockFreeQueue<Entry, queueSize> queue;
    std::atomic<long> droppedEvents{0};
    // Read on the message thread, changed on any: under noticesLock.
    juce::CriticalSection noticesLock;
    juce::Array<Notice*> notices;
    const int pollIntervalMs;
    std::function<bool()> watched;
    int idleMs = 0;
    bool resting = false;
    // Set by the message thread as the timer stops; whoever clears it asks
    // the wake to start the timer.
    std::atomic<bool> asleep{false};
    // What watched() answered last (true without one).
    std::atomic<bool> watchedNow{true};
    juce::Thread::ThreadID lastWakeThread = {};
    MessageThreadWake waker;

    JUCE_DECLARE_NON_COPYABLE (AudioThreadEvents)
};
