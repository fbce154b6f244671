#include "core/AudioThreadEvents.h"

AudioThreadEvents::Notice::Notice (AudioThreadEvents& events, std::function<void()> actionOnMessageThread)
    : owner (events)
    , action (std::move (actionOnMessageThread))
{
    owner.notices.addIfNotAlreadyThere (this);
}

AudioThreadEvents::Notice::~Notice()
{
    owner.notices.removeFirstMatchingValue (this);
}

AudioThreadEvents::AudioThreadEvents (int interval)
    : pollIntervalMs (juce::jmax (1, interval))
{
    startTimer (pollIntervalMs);
}

void AudioThreadEvents::timerCallback()
{
    if (deliverPending())
    {
        idleMs = 0;

        if (resting)
        {
            resting = false;
            startTimer (pollIntervalMs);
        }

        return;
    }

    idleMs += resting ? restingIntervalMs : pollIntervalMs;

    if (! resting && idleMs >= restAfterMs && restingIntervalMs > pollIntervalMs)
    {
        resting = true;
        startTimer (restingIntervalMs);
    }
}

AudioThreadEvents::~AudioThreadEvents()
{
    stopTimer();
}

bool AudioThreadEvents::post (EventBroadcaster& broadcaster, int eventId) noexcept
{
    if (queue.push ({&broadcaster, eventId}))
        return true;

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

    // By index: an action may register or remove notices (a layer that goes
    // takes its notices with it).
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
