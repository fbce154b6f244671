#include "core/AudioThreadEvents.h"

AudioThreadEvents::ChangeNotice::ChangeNotice (AudioThreadEvents& events, juce::ChangeBroadcaster& broadcaster)
    : owner (events), target (broadcaster)
{
    owner.notices.addIfNotAlreadyThere (this);
}

AudioThreadEvents::ChangeNotice::~ChangeNotice()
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

    for (auto* notice : notices)
        if (notice->pending.exchange (false, std::memory_order_acq_rel))
            notice->target.sendChangeMessage();
}
