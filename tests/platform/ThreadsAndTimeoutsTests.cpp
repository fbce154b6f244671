#include "platform/RealtimeThreads.h"
#include "platform/Timeouts.h"

#include <gtest/gtest.h>

#include <thread>

TEST (RealtimeThreads, AskingFailsSoftlyAndDroppingRestoresNormalScheduling)
{
    bool granted = false, realtimeWhileGranted = false, realtimeAfterDrop = true;
    int workDone = 0;

    std::thread worker ([&] {
        granted = RealtimeThreads::makeCurrentThreadRealtime();
        realtimeWhileGranted = RealtimeThreads::isCurrentThreadRealtime();

        for (int i = 0; i < 1000; ++i)
            ++workDone;

        RealtimeThreads::makeCurrentThreadNormal();
        realtimeAfterDrop = RealtimeThreads::isCurrentThreadRealtime();
    });
    worker.join();

    // Whether the rights exist depends on the machine; what must hold is that
    // the answer is truthful and the thread keeps working either way.
    EXPECT_EQ (granted, realtimeWhileGranted);
    EXPECT_EQ (workDone, 1000);
    EXPECT_FALSE (realtimeAfterDrop);
}

TEST (Timeouts, DefaultsAndScopedShortening)
{
    EXPECT_EQ (Timeouts::stageWaitMs.load(), 5000);
    EXPECT_EQ (Timeouts::jobRemovalMs.load(), 500);
    EXPECT_EQ (Timeouts::jobRemovalLongMs.load(), 1000);
    EXPECT_EQ (Timeouts::settingsSaveDelayMs.load(), 3000);

    {
        Timeouts::ScopedValue shorter (Timeouts::stageWaitMs, 20);
        EXPECT_EQ (Timeouts::stageWaitMs.load(), 20);
    }

    EXPECT_EQ (Timeouts::stageWaitMs.load(), 5000);
}
