#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Runs the message loop until everything posted before this call has been
// delivered (messages are delivered in posting order). Fails the test when
// that takes longer than timeoutMs, which only a stuck loop should reach: the
// wait ends the moment the messages are delivered, however busy the machine.
void pumpMessages (int timeoutMs = 20000);

// Runs the message loop (timers included) until the condition holds; false
// when it still does not after timeoutMs.
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs);

// Runs the message loop until a timer of intervalMs, started now, has fired
// periods times (false when that takes longer than timeoutMs). The
// framework's timers fire in the order they fall due, so by then every timer
// of that interval already running has fired at least as often, and a
// delayed call of at most intervalMs asked for before this call has come:
// the witness for a test that checks something did NOT happen, however
// slowly a busy machine runs the loop.
bool waitForTimerPeriods (int intervalMs, int periods, int timeoutMs = 60000);

// Counts the change messages a broadcaster delivers while it lives.
struct ChangeMessageCounter : juce::ChangeListener
{
    explicit ChangeMessageCounter (juce::ChangeBroadcaster& b)
        : broadcaster (b)
    {
        broadcaster.addChangeListener (this);
    }

    ~ChangeMessageCounter() override { broadcaster.removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};
