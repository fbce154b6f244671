#include "core/AudioThreadEvents.h"

AudioThreadEvents::Notice::Notice (AudioThreadEvents& events, std::function<void()> actionOnMessageThread)
    : owner (events), action (std::move (actionOnMessageThread))
{
    owner.notices.addIfNotAlreadyThere (this);
}

AudioThreadEvents::Notice::~Notice()
{
    owner.notices.removeFirstMatchingValue (this);
}

AudioThreadEvents::AudioThreadEvents (int pollIntervalMs)
{
    startTimer (juce::jmax (1, pollIntervalMs));
}

AudioThreadEvents::~AudioThreadEvents()
{
    stopTimer();
}

bool AudioThreadEvents::post (EventBroadcaster& broadcaster, int eventId) noexcept
{
    if (queue.push ({ &broadcaster, eventId }))
        return true;

    droppedEvents.fetch_add (1, std::memory_order_relaxed);
    return false;
}

void AudioThreadEvents::deliverPending()
{
    // Only what is waiting now: a real-time thread that keeps posting must
    // not keep the message thread here.
    for (auto remaining = queueSize; remaining > 0; --remaining)
    {
        Entry entry;

        if (! queue.pop (entry))
            break;

        entry.broadcaster->sendEvent (entry.eventId);
    }

    // By index: an action may register or remove notices (a layer that goes
    // takes its notices with it).
    for (int i = 0; i < notices.size(); ++i)
    {
        auto* notice = notices.getUnchecked (i);

        if (notice->pending.exchange (false, std::memory_order_acq_rel) && notice->action)
            notice->action();
    }
}
