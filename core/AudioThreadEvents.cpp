#include "core/AudioThreadEvents.h"

AudioThreadEvents::Notice::Notice (AudioThreadEvents& events, std::function<void()> actionOnMessageThread)
    : owner (events)
    , action (std::move (actionOnMessageThread))
{
    const juce::ScopedLock sl (owner.noticesLock);
    owner.notices.addIfNotAlreadyThere (this);
}

AudioThreadEvents::Notice::~Notice()
{
    const juce::ScopedLock sl (owner.noticesLock);
    owner.notices.removeFirstMatchingValue (this);
}

AudioThreadEvents::AudioThreadEvents (int interval)
    : pollIntervalMs (juce::jmax (1, interval))
    , waker ([this]
             { wokenUp(); })
{
    startTimer (pollIntervalMs);
}

AudioThreadEvents::~AudioThreadEvents()
{
    stopTimer();
}

void AudioThreadEvents::setWatch (std::function<bool()> isWatched)
{
    watched = std::move (isWatched);
    watchChanged();
}

void AudioThreadEvents::watchChanged()
{
    watchedNow.store (! watched || watched(), std::memory_order_relaxed);

    if (resting)
    {
        asleep.store (false, std::memory_order_seq_cst);
        resting = false;
        idleMs = 0;
        startTimer (pollIntervalMs);
    }
}

void AudioThreadEvents::timerCallback()
{
    if (deliverPending())
    {
        idleMs = 0;
        return;
    }

    idleMs += pollIntervalMs;

    // Without a wake (no event loop to watch it) it keeps looking.
    if (idleMs >= restAfterMs && waker.isAvailable())
        goToSleep();
}

void AudioThreadEvents::wokenUp()
{
    if (! resting)
        return;

    lastWakeThread = juce::Thread::getCurrentThreadId();
    resting = false;
    idleMs = 0;
    startTimer (pollIntervalMs);
}

void AudioThreadEvents::goToSleep()
{
    stopTimer();
    resting = true;
    asleep.store (true, std::memory_order_seq_cst);

    // What came after the last look found the timer awake and asked for no
    // wake: one more look catches it.
    if (deliverPending() && asleep.exchange (false, std::memory_order_seq_cst))
    {
        resting = false;
        idleMs = 0;
        startTimer (pollIntervalMs);
    }
}

void AudioThreadEvents::wakeIfAsleep() noexcept
{
    // What was queued or raised before is seen by the message thread's last
    // look, or this sees it asleep (a queue's store may otherwise pass the
    // load below).
    std::atomic_thread_fence (std::memory_order_seq_cst);

    if (asleep.load (std::memory_order_seq_cst) && asleep.exchange (false, std::memory_order_seq_cst))
        waker.request();
}

bool AudioThreadEvents::post (EventBroadcaster& broadcaster, int eventId) noexcept
{
    if (queue.push ({&broadcaster, eventId}))
    {
        wakeIfAsleep();
        return true;
    }

    droppedEvents.fetch_add (1, std::memory_order_relaxed);
    return false;
}

bool AudioThreadEvents::deliverPending()
{
    auto delivered = false;

    // Only what is waiting now: a real-time thread that keeps posting must
    // not keep the message thread here.
    for (auto remaining = queueSize; remaining > 0; --remaining)
    {
        Entry entry;

        if (! queue.pop (entry))
            break;

        entry.broadcaster->sendEvent (entry.eventId);
        delivered = true;
    }

    // Asked once: an action may open or close an editor.
    const auto announcementsCount = ! watched || watched();
    watchedNow.store (announcementsCount, std::memory_order_relaxed);

    // By index: an action may register or remove notices (a layer that goes
    // takes its notices with it); the lock is the same thread's then.
    const juce::ScopedLock sl (noticesLock);

    for (int i = 0; i < notices.size(); ++i)
    {
        auto* notice = notices.getUnchecked (i);

        if (notice->pending.exchange (false, std::memory_order_acq_rel) && notice->action)
        {
            delivered = delivered || ! notice->servesWatchers || announcementsCount;
            notice->action();
        }
    }

    return delivered;
}
