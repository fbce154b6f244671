#include "gui/toolkit/ValueFeed.h"

#include "platform/Timeouts.h"

ValueFeed::ValueFeed (const juce::Component& widget)
    : ViewTimer (widget)
{
}

ValueFeed::~ValueFeed()
{
    stopTimer();
    unwatch();
}

void ValueFeed::start (std::function<void()> pollFunction)
{
    poll = std::move (pollFunction);

    if (poll)
        startTimer (juce::jmax (1, Timeouts::displayRefreshMs.load()));
    else
        stopTimer();
}

void ValueFeed::stop()
{
    stopTimer();
    poll = nullptr;
}

void ValueFeed::watch (BadPointerBroadcaster& broadcaster, const void* object)
{
    unwatch();
    notices = &broadcaster;
    watched = object;
    watching = true;
    broadcaster.addListener (this);
}

void ValueFeed::unwatch()
{
    if (auto* broadcaster = notices.get())
        broadcaster->removeListener (this);

    notices = nullptr;
    watched = nullptr;
    watching = false;
}

void ValueFeed::badPointerReceived (BadPointerBroadcaster*, void* pointer)
{
    // The broadcaster is walking its listeners: stay registered until later
    // (the destructor or the next watch) and only make sure the poll never
    // reads the object again.
    if (pointer == nullptr || pointer == watched)
        stop();
}

void ValueFeed::timerCallback()
{
    // Whoever sends the notices owns what is watched; without them the
    // object may be gone unannounced.
    if (watching && notices.get() == nullptr)
    {
        stop();
        watching = false;
        return;
    }

    if (poll)
        poll();
}
