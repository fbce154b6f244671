#include "platform/RealtimeThreads.h"
#include "platform/Timeouts.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <pthread.h>
#include <sched.h>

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

namespace
{
std::atomic<int> heldRenders{0};

// Render-like work that may not be unwound: a cancellation acted on inside
// it ends the whole process.
void renderThatMayNotThrow() noexcept
{
    volatile double sum = 0.0;

    for (int i = 0; i < 20000; ++i)
        sum = sum + i * 0.5;

    heldRenders.fetch_add (1);
}

// A host's audio thread as JACK's is: asynchronous cancellation, renders
// held as the plug-in builds hold them, nested as the LV2 build's runs hold
// the processor's blocks.
void* renderUntilCancelled (void*)
{
    pthread_setcanceltype (PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);

    for (;;)
    {
        const auto outer = RealtimeThreads::holdCancellation();
        const auto inner = RealtimeThreads::holdCancellation();
        renderThatMayNotThrow();
        RealtimeThreads::allowCancellation (inner);
        renderThatMayNotThrow();
        RealtimeThreads::allowCancellation (outer);
    }
}

// Rounds of a thread cancelled at a moment that moves through its renders;
// 0 when every thread ended and was joined.
int cancelHeldRenders (int rounds)
{
    for (int round = 0; round < rounds; ++round)
    {
        heldRenders = 0;
        pthread_t thread{};

        if (pthread_create (&thread, nullptr, &renderUntilCancelled, nullptr) != 0)
            return 2;

        while (heldRenders.load() < 1 + round % 3)
            std::this_thread::yield();

        for (volatile int spin = 0; spin < (round * 7919) % 60000; ++spin)
        {
        }

        pthread_cancel (thread);
        pthread_join (thread, nullptr);
    }

    return 0;
}
} // namespace

// A cancellation that comes while a render holds it off, at any moment, ends
// the thread where the outermost hold is let go, never inside the render
// (which would end the process), and the thread's own cancellation type is
// back when it is let go.
TEST (RealtimeThreads, AThreadCancelledAnywhereInItsHeldRendersEndsAndTheProcessGoesOn)
{
    std::thread check ([]
                       {
        pthread_setcanceltype (PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
        const auto held = RealtimeThreads::holdCancellation();
        int state = -1, type = -1;
        pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &state);
        pthread_setcanceltype (PTHREAD_CANCEL_DEFERRED, &type);
        EXPECT_EQ (state, PTHREAD_CANCEL_DISABLE);
        EXPECT_EQ (type, PTHREAD_CANCEL_DEFERRED);
        RealtimeThreads::allowCancellation (held);
        pthread_setcanceltype (PTHREAD_CANCEL_DEFERRED, &type);
        pthread_setcancelstate (PTHREAD_CANCEL_ENABLE, &state);
        EXPECT_EQ (type, PTHREAD_CANCEL_ASYNCHRONOUS);
        EXPECT_EQ (state, PTHREAD_CANCEL_ENABLE); });
    check.join();

    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (std::_Exit (cancelHeldRenders (400)), ::testing::ExitedWithCode (0), "");
}
