#include "platform/RealtimeThreads.h"
#include "platform/Timeouts.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <sched.h>
#include <thread>

TEST (RealtimeThreads, AskingFailsSoftlyAndDroppingRestoresNormalScheduling)
{
    bool granted = false, realtimeWhileGranted = false, realtimeAfterDrop = true;
    int workDone = 0;

    std::thread worker ([&]
                        {
        granted = RealtimeThreads::makeCurrentThreadRealtime();
        realtimeWhileGranted = RealtimeThreads::isCurrentThreadRealtime();

        for (int i = 0; i < 1000; ++i)
            ++workDone;

        RealtimeThreads::makeCurrentThreadNormal();
        realtimeAfterDrop = RealtimeThreads::isCurrentThreadRealtime(); });
    worker.join();

    // Whether the rights exist depends on the machine; what must hold is that
    // the answer is truthful and the thread keeps working either way.
    EXPECT_EQ (granted, realtimeWhileGranted);
    EXPECT_EQ (workDone, 1000);
    EXPECT_FALSE (realtimeAfterDrop);
}

// One step below a real-time scheduling is the next lower priority of its
// policy; below the lowest one, and below normal scheduling, it is normal.
TEST (RealtimeThreads, OneStepBelowIsTheNextLowerPriorityOrNormal)
{
    const auto fifoMin = sched_get_priority_min (SCHED_FIFO);
    const auto rrMin = sched_get_priority_min (SCHED_RR);

    const struct
    {
        int scheduling, expected;
    } cases[] = {
        {(SCHED_FIFO << 8) | 50, (SCHED_FIFO << 8) | 49},
        {(SCHED_RR << 8) | 70, (SCHED_RR << 8) | 69},
        {(SCHED_FIFO << 8) | (fifoMin + 1), (SCHED_FIFO << 8) | fifoMin},
        {(SCHED_FIFO << 8) | fifoMin, 0},
        {(SCHED_RR << 8) | rrMin, 0},
        {0, 0},
    };

    for (const auto& c : cases)
        EXPECT_EQ (RealtimeThreads::oneStepBelow (c.scheduling), c.expected) << std::hex << c.scheduling;
}

// A plug-in's message thread changes while it lives (the framework's own
// thread, the host's UI thread while an editor is attached, its own again):
// every thread's answer follows, also for a thread that asked before.
TEST (RealtimeThreads, TheMessageThreadIsTheOneItIsAtTheTimeOfAsking)
{
    auto& messageManager = *juce::MessageManager::getInstance();
    EXPECT_TRUE (RealtimeThreads::isMessageThread());

    bool before = true, whileItsOwn = false, afterHandingBack = true;
    juce::WaitableEvent tookOver, handedBack;

    std::thread other ([&]
                       {
                           before = RealtimeThreads::isMessageThread();
                           messageManager.setCurrentThreadAsMessageThread();
                           whileItsOwn = RealtimeThreads::isMessageThread();
                           tookOver.signal();
                           handedBack.wait();
                           afterHandingBack = RealtimeThreads::isMessageThread(); });

    tookOver.wait();
    const auto mainWhileOtherHasIt = RealtimeThreads::isMessageThread();
    messageManager.setCurrentThreadAsMessageThread();
    handedBack.signal();
    other.join();

    EXPECT_FALSE (before);
    EXPECT_TRUE (whileItsOwn);
    EXPECT_FALSE (mainWhileOtherHasIt);
    EXPECT_FALSE (afterHandingBack);
    EXPECT_TRUE (RealtimeThreads::isMessageThread());
}

TEST (Timeouts, DefaultsAndScopedShortening)
{
    EXPECT_EQ (Timeouts::stageWaitMs.load(), 5000);
    EXPECT_EQ (Timeouts::layerRemovalMs.load(), 500);
    EXPECT_EQ (Timeouts::layerRemovalLongMs.load(), 1000);
    EXPECT_EQ (Timeouts::settingsSaveDelayMs.load(), 3000);
    EXPECT_EQ (Timeouts::messageThreadAnswerMs.load(), 10000);

    {
        Timeouts::ScopedValue shorter (Timeouts::stageWaitMs, 20);
        EXPECT_EQ (Timeouts::stageWaitMs.load(), 20);
    }

    EXPECT_EQ (Timeouts::stageWaitMs.load(), 5000);
}
