#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Runs the message loop until everything posted before this call has been
// delivered (messages are delivered in posting order). Fails the test when
// that takes longer than timeoutMs.
void pumpMessages (int timeoutMs = 2000);

// Runs the message loop (timers included) until the condition holds; false
// when it still does not after timeoutMs.
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs);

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
