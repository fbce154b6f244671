#pragma once

#include "core/EventBus.h"
#include "gui/toolkit/ViewTimer.h"

#include <juce_events/juce_events.h>

#include <functional>

// Brings an engine value to a display widget: every Timeouts::displayRefreshMs
// the poll function runs on the message thread, reads what the audio thread
// wrote (atomics, counters, plain values) and hands it to the widget. The
// widget never waits for the engine, and the engine never posts to the GUI.
//
// A poll that reads an object the engine may delete (a layer) is watched
// through the engine's bad-pointer notice: the notice comes before the
// deletion, and from then on the poll never runs again. The feed also stops
// when the notice's broadcaster itself is gone.
//
// The poll runs only while the widget's window shows (ViewTimer): a
// minimised or hidden window costs nothing.
class ValueFeed : private ViewTimer, private BadPointerListener
{
public:
    // widget: the display the feed serves.
    explicit ValueFeed (const juce::Component& widget);
    ~ValueFeed() override;

    // Replaces the poll and starts polling.
    void start (std::function<void()> pollFunction);
    // Stops polling and forgets the poll.
    void stop();
    // Started and not stopped (it may stand still for its window).
    bool isRunning() const noexcept { return isTimerRunning(); }
    bool isWaitingForWindow() const { return ViewTimer::isWaitingForWindow(); }

    // Stops the feed for good once notices announces that watched is about to
    // be deleted (or sends the null pointer that stands for any object).
    void watch (BadPointerBroadcaster& notices, const void* watched);

private:
    void timerCallback() override;
    void badPointerReceived (BadPointerBroadcaster* source, void* pointer) override;
    void unwatch();

    std::function<void()> poll;
    juce::WeakReference<BadPointerBroadcaster> notices;
    const void* watched = nullptr;
    bool watching = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueFeed)
};
