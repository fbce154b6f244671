#include "engine/StageSync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// A layer as the stage sees it: a waiter whose render counts and can be held.
struct TestLayer
{
    StageSync::Waiter waiter;
    std::atomic<int> renders { 0 };
    std::atomic<bool> renderedOnCaller { false };
    std::function<void()> onRender;
    std::thread::id caller = std::this_thread::get_id();

    TestLayer()
    {
        waiter.owner = this;
        waiter.render = [] (void* self) noexcept
        {
            auto& layer = *static_cast<TestLayer*> (self);

            if (std::this_thread::get_id() == layer.caller)
                layer.renderedOnCaller = true;

            if (layer.onRender)
                layer.onRender();

            ++layer.renders;
        };
    }
};

// A layer's job: the same loop as the processor's layer jobs, on a thread of
// its own. Its idle look-up is long, so only the stage's wake-ups move it.
struct TestJob
{
    TestJob (StageSync& s, TestLayer& l) : stage (s), layer (l), thread ([this] { run(); }) {}

    ~TestJob()
    {
        stop = true;
        layer.waiter.sequence.fetch_add (1);
        stage.wakeAll();
        thread.join();
    }

    void run()
    {
        std::uint32_t seen = 0, seenGeneration = 0;

        while (! stop)
        {
            if (! stage.waitForStart (layer.waiter, seen, seenGeneration, 60000))
                continue;

            seen = layer.waiter.sequence.load();

            if (stop)
                break;

            seenGeneration = stage.renderStartedLayers (layer.waiter);
        }
    }

    StageSync& stage;
    TestLayer& layer;
    std::atomic<bool> stop { false };
    std::thread thread;
};

// Holds renders until opened (or 10 s, so a broken test ends).
struct Gate
{
    std::mutex mutex;
    std::condition_variable opened;
    bool isOpen = false;

    void wait()
    {
        std::unique_lock<std::mutex> lock (mutex);
        opened.wait_for (lock, std::chrono::seconds (10), [this] { return isOpen; });
    }

    void open()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            isOpen = true;
        }
        opened.notify_all();
    }
};

// The audio thread's side of one block of a stage.
bool runBlock (StageSync& stage, const std::vector<TestLayer*>& layers, int timeoutMs, StageSync* following = nullptr)
{
    stage.beginStage();

    for (auto* layer : layers)
        EXPECT_TRUE (stage.addLayer (layer->waiter));

    stage.startLayers (following);
    return stage.waitForLayers (timeoutMs);
}

bool waitUntil (const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}
} // namespace

TEST (StageSync, EveryStartedLayerRendersOncePerBlockOnAJobOfTheStage)
{
    // However many cores (jobs woken per start), with and without polling.
    for (auto [cores, pollMicroseconds] : { std::pair { 1, 0 }, { 2, 100 }, { 3, 100 }, { 8, 100 }, { 8, 0 } })
    {
        SCOPED_TRACE ("cores " + std::to_string (cores) + ", poll " + std::to_string (pollMicroseconds));
        StageSync stage;
        stage.setPolling (pollMicroseconds, cores);

        std::vector<std::unique_ptr<TestLayer>> layers (6);
        std::vector<std::unique_ptr<TestJob>> jobs;
        std::vector<TestLayer*> all, some;

        for (auto& layer : layers)
        {
            layer = std::make_unique<TestLayer>();
            jobs.push_back (std::make_unique<TestJob> (stage, *layer));
            all.push_back (layer.get());
        }

        some = { all[1], all[4] };

        for (int b = 0; b < 300; ++b)
        {
            ASSERT_TRUE (runBlock (stage, b % 3 == 2 ? some : all, 5000)) << "block " << b;

            for (auto* layer : b % 3 == 2 ? some : all)
                ASSERT_TRUE (stage.hasFinished (layer->waiter));
        }

        for (size_t i = 0; i < layers.size(); ++i)
        {
            EXPECT_EQ (layers[i]->renders.load(), i == 1 || i == 4 ? 300 : 200);
            EXPECT_FALSE (layers[i]->renderedOnCaller.load());
            EXPECT_FALSE (layers[i]->waiter.busy.load());
        }
    }
}

TEST (StageSync, ALayerWhoseOwnJobIsHeldUpElsewhereIsRenderedByAnother)
{
    // One core: a start wakes a single job, the one asleep longest (the
    // held layer's), which takes its own layer first. The other layer still
    // renders in both blocks: the audio thread calls the other job in when
    // the start stays untaken.
    StageSync stage;
    stage.setPolling (0, 1);

    TestLayer held, other;
    Gate gate;
    held.onRender = [&] { gate.wait(); };
    TestJob heldJob (stage, held);
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    TestJob otherJob (stage, other);
    std::this_thread::sleep_for (std::chrono::milliseconds (20));

    EXPECT_FALSE (runBlock (stage, { &held, &other }, 300));
    EXPECT_TRUE (stage.hasFinished (other.waiter));
    EXPECT_FALSE (stage.hasFinished (held.waiter));
    EXPECT_TRUE (held.waiter.busy.load());

    // The held layer is busy and not started again; the other one is
    // rendered by the job that is free, whichever that is.
    EXPECT_TRUE (runBlock (stage, { &other }, 5000));
    EXPECT_EQ (other.renders.load(), 2);

    gate.open();
    ASSERT_TRUE (waitUntil ([&] { return ! held.waiter.busy.load(); }));
    EXPECT_EQ (held.renders.load(), 1);

    EXPECT_TRUE (runBlock (stage, { &held, &other }, 5000));
    EXPECT_EQ (held.renders.load(), 2);
    EXPECT_EQ (other.renders.load(), 3);
}

TEST (StageSync, AStartNobodyTookIsGivenUpWhenTheWaitRunsOut)
{
    StageSync stage;
    stage.setPolling (0, 1);

    // Two started layers but one job, which is held in the first.
    TestLayer held, jobless;
    Gate gate;
    std::atomic<bool> holding { false };
    held.onRender = [&]
    {
        holding = true;
        gate.wait();
    };
    TestJob job (stage, held);

    EXPECT_FALSE (runBlock (stage, { &held, &jobless }, 200));
    EXPECT_TRUE (holding.load());
    EXPECT_TRUE (held.waiter.busy.load());
    EXPECT_FALSE (jobless.waiter.busy.load());
    EXPECT_FALSE (stage.hasFinished (jobless.waiter));

    // Free again, the job finds nothing left to take: the given-up start is
    // never rendered late.
    gate.open();
    ASSERT_TRUE (waitUntil ([&] { return ! held.waiter.busy.load(); }));
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_EQ (jobless.renders.load(), 0);

    // Started again, it renders.
    EXPECT_TRUE (runBlock (stage, { &jobless }, 5000));
    EXPECT_EQ (jobless.renders.load(), 1);
}

TEST (StageSync, TheNextStageIsWokenAheadButStartsOnlyWithItsStage)
{
    StageSync first, next;
    first.setPolling (100000, 4);
    next.setPolling (100000, 4);

    TestLayer a, b, master;
    std::atomic<bool> nextStarted { false };
    std::atomic<int> earlyRenders { 0 };
    master.onRender = [&]
    {
        if (! nextStarted.load())
            ++earlyRenders;
    };

    TestJob jobA (first, a), jobB (first, b), masterJob (next, master);

    for (int block = 0; block < 20; ++block)
    {
        // Every job asleep, as between the blocks of an audio device.
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        nextStarted = false;

        ASSERT_TRUE (runBlock (first, { &a, &b }, 5000, &next));

        nextStarted = true;
        ASSERT_TRUE (runBlock (next, { &master }, 5000));
    }

    EXPECT_EQ (earlyRenders.load(), 0);
    EXPECT_EQ (master.renders.load(), 20);
    EXPECT_EQ (a.renders.load(), 20);

    // From the second block on the master's job expects its start, so the
    // first stage (two layers, four cores) gets it up at once.
    EXPECT_GE (next.getNumWakesAhead(), 15u);
    EXPECT_EQ (first.getNumWakesAhead(), 0u);
}

TEST (StageSync, NoWakeAheadWithTwoCoresOrFewer)
{
    for (auto cores : { 1, 2 })
    {
        StageSync first, next;
        first.setPolling (100, cores);
        next.setPolling (100, cores);

        TestLayer a, master;
        TestJob jobA (first, a), masterJob (next, master);

        for (int block = 0; block < 5; ++block)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            ASSERT_TRUE (runBlock (first, { &a }, 5000, &next));
            ASSERT_TRUE (runBlock (next, { &master }, 5000));
        }

        EXPECT_EQ (next.getNumWakesAhead(), 0u) << cores << " cores";
        EXPECT_EQ (master.renders.load(), 5);
    }
}
