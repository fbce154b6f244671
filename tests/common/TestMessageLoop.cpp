/*
 * Runs JUCE's message loop in short slices from the calling test until something has happened or a
 * timeout has passed. pumpMessages waits for a message it posts itself, while waitForTimerPeriods
 * hands a count of timer callbacks to runMessageLoopUntil as its condition.
 */
#include "TestMessageLoop.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

void pumpMessages (int timeoutMs)
{
    // Shared with the posted lambda, since after a timeout the message may still arrive when this
    // function has returned.
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([delivered]
                                     { delivered->store (true); });

    auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! delivered->load() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

    if (! delivered->load())
        ADD_FAILURE() << "messages were not delivered within " << timeoutMs << " ms";
}

bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs)
{
    auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // Checked before the deadline, so a condition that already holds succeeds even with a timeout
    // of 0.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}

bool waitForTimerPeriods (int intervalMs, int periods, int timeoutMs)
{
    struct Witness final : juce::Timer
    {
        int fired = 0;
        void timerCallback() override { ++fired; }
    } witness;

    witness.startTimer (intervalMs);
    const auto done = runMessageLoopUntil ([&witness, periods]
                                           { return witness.fired >= periods; },
                                           timeoutMs);
    witness.stopTimer();
    return done;
}
