#include "common/TestMessageLoop.h"
#include "core/AudioThreadEvents.h"
#include "core/LockFreeQueue.h"
#include "core/MidiBytes.h"

#include <gtest/gtest.h>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
struct Logged
{
    EventBroadcaster* source;
    int id;
};

struct LoggingListener final : EventListener
{
    std::vector<Logged> log;
    void eventReceived (EventBroadcaster* source, int id) override { log.push_back ({source, id}); }
};

struct CountingChangeListener final : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};
} // namespace

TEST (LockFreeQueue, ManyProducersLoseAndDuplicateNothingAndKeepEachProducersOrder)
{
    struct Item
    {
        int producer;
        int sequence;
    };

    LockFreeQueue<Item, 64> queue;
    constexpr int numProducers = 4, perProducer = 20000;
    std::vector<std::thread> producers;

    for (int p = 0; p < numProducers; ++p)
        producers.emplace_back ([&queue, p]
                                {
            for (int i = 0; i < perProducer; ++i)
                while (! queue.push ({ p, i }))
                    std::this_thread::yield(); });

    std::vector<int> next (numProducers, 0);
    int received = 0;

    while (received < numProducers * perProducer)
    {
        Item item;

        if (! queue.pop (item))
        {
            std::this_thread::yield();
            continue;
        }

        ASSERT_EQ (item.sequence, next[(size_t) item.producer]) << "producer " << item.producer;
        ++next[(size_t) item.producer];
        ++received;
    }

    for (auto& t : producers)
        t.join();

    Item extra;
    EXPECT_FALSE (queue.pop (extra));
}

TEST (LockFreeQueue, AFullQueueRefusesAndTakesAgainOnceRead)
{
    LockFreeQueue<int, 4> queue;

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (queue.push (i));

    EXPECT_FALSE (queue.push (4));

    int value = -1;
    ASSERT_TRUE (queue.pop (value));
    EXPECT_EQ (value, 0);
    EXPECT_TRUE (queue.push (4));

    std::vector<int> rest;
    while (queue.pop (value))
        rest.push_back (value);

    EXPECT_EQ (rest, (std::vector<int>{1, 2, 3, 4}));
}

TEST (AudioThreadEvents, EventsRaisedOnAnotherThreadReachTheBusInOrderAcrossBroadcasters)
{
    AudioThreadEvents events;
    EventBroadcaster notes, controllers;
    LoggingListener listener;
    notes.addListener (&listener);
    controllers.addListener (&listener);

    std::thread audio ([&]
                       {
        events.post (notes, 60);
        events.post (controllers, (7 << 8) | 100);
        events.post (notes, 64);
        events.post (controllers, 33 | 0x8000); });
    audio.join();

    EXPECT_TRUE (listener.log.empty());
    events.deliverPending();
    pumpMessages();

    ASSERT_EQ (listener.log.size(), 4u);
    EXPECT_EQ (listener.log[0].source, &notes);
    EXPECT_EQ (listener.log[0].id, 60);
    EXPECT_EQ (listener.log[1].source, &controllers);
    EXPECT_EQ (listener.log[1].id, (7 << 8) | 100);
    EXPECT_EQ (listener.log[2].id, 64);
    EXPECT_EQ (listener.log[3].id, 33 | 0x8000);

    notes.removeListener (&listener);
    controllers.removeListener (&listener);
}

TEST (AudioThreadEvents, TheTimerDeliversWithoutBeingAsked)
{
    AudioThreadEvents events (1);
    EventBroadcaster broadcaster;
    LoggingListener listener;
    broadcaster.addListener (&listener);

    events.post (broadcaster, 130);

    const auto deadline = juce::Time::getMillisecondCounter() + 2000;

    while (listener.log.empty() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    ASSERT_EQ (listener.log.size(), 1u);
    EXPECT_EQ (listener.log[0].id, 130);
    broadcaster.removeListener (&listener);
}

TEST (AudioThreadEvents, AFullQueueDropsAndCountsTheRest)
{
    AudioThreadEvents events;
    EventBroadcaster broadcaster;
    LoggingListener listener;
    broadcaster.addListener (&listener);

    const auto extra = 10;

    for (int i = 0; i < (int) AudioThreadEvents::queueSize + extra; ++i)
        events.post (broadcaster, i % 128);

    EXPECT_EQ (events.getNumDroppedEvents(), extra);
    events.deliverPending();
    pumpMessages();
    EXPECT_EQ (listener.log.size(), AudioThreadEvents::queueSize);

    broadcaster.removeListener (&listener);
}

TEST (AudioThreadEvents, ChangeNoticesRaisedManyTimesGiveOneChangeMessagePerDelivery)
{
    AudioThreadEvents events;
    juce::ChangeBroadcaster broadcaster;
    CountingChangeListener listener;
    broadcaster.addChangeListener (&listener);

    {
        AudioThreadEvents::ChangeNotice notice (events, broadcaster);

        std::thread audio ([&]
                           {
            for (int i = 0; i < 100; ++i)
                notice.raise(); });
        audio.join();

        events.deliverPending();
        pumpMessages();
        EXPECT_EQ (listener.count, 1);

        events.deliverPending();
        pumpMessages();
        EXPECT_EQ (listener.count, 1) << "nothing raised since";

        notice.raise();
    }

    // A notice that is gone is no longer polled.
    events.deliverPending();
    pumpMessages();
    EXPECT_EQ (listener.count, 1);
    broadcaster.removeChangeListener (&listener);
}

// The timer stops once nothing comes, and change announcements nobody
// watches (an instance without an editor) neither keep it going nor wake it;
// they wait, raised, until an editor comes. A watched announcement, a plain
// notice and a queued event from another thread (as a host's audio thread
// raises them) each start it again, and it delivers what woke it; awake, it
// looks again within its poll interval, so a notice raised after a wake
// waits no longer than that (meters, which a block raises, move at the
// poll's pace again).
TEST (AudioThreadEvents, TheTimerStopsWhileOnlyUnwatchedAnnouncementsComeAndWorkFromAnyThreadStartsIt)
{
    for (const auto poll : {AudioThreadEvents::defaultPollIntervalMs, 25})
    {
        SCOPED_TRACE ("poll interval " + std::to_string (poll));
        AudioThreadEvents events (poll);
        auto watched = false;
        events.setWatch ([&watched]
                         { return watched; });
        juce::ChangeBroadcaster broadcaster;
        CountingChangeListener listener;
        broadcaster.addChangeListener (&listener);
        AudioThreadEvents::ChangeNotice announcement (events, broadcaster);
        std::atomic<int> noticed{0};
        AudioThreadEvents::Notice notice (events, [&noticed]
                                          { ++noticed; });
        EventBroadcaster bus;
        LoggingListener busListener;
        bus.addListener (&busListener);

        // Raised before every turn of the loop, as a block raises the
        // meters'.
        const auto raiseUntil = [&] (const std::function<bool()>& done)
        {
            return runMessageLoopUntil ([&]
                                        {
                                            announcement.raise();
                                            return done(); },
                                        10000);
        };

        // What another thread raises, the message thread not told.
        const auto fromAnotherThread = [] (const std::function<void()>& raise)
        {
            std::thread other (raise);
            other.join();
        };

        // Stopped, it makes no wake-ups at all; awake, it looks again within
        // its poll interval, the most a notice raised then waits. (The timer
        // is a private base of the events; a C-style cast reaches it.)
        const auto expectWaits = [&] (bool resting, const char* when)
        {
            EXPECT_EQ (events.isResting(), resting) << when;
            EXPECT_EQ (((const juce::Timer&) events).getTimerInterval(), resting ? 0 : poll) << when;
        };

        const auto sleeps = [&]
        {
            return runMessageLoopUntil ([&]
                                        { return events.isResting(); },
                                        10000);
        };

        expectWaits (false, "made");
        ASSERT_TRUE (raiseUntil ([&]
                                 { return events.isResting(); }))
            << "unwatched announcements keep the timer going";
        expectWaits (true, "stopped");
        const auto deliveredResting = listener.count;
        runMessageLoopUntil ([&]
                             {
                                 announcement.raise();
                                 return false; },
                             300);
        fromAnotherThread ([&]
                           { announcement.raise(); });
        runMessageLoopUntil ([]
                             { return false; },
                             100);
        EXPECT_EQ (listener.count, deliveredResting) << "unwatched announcements woke the stopped timer";
        expectWaits (true, "stopped with unwatched announcements");

        // An editor comes: what waited is delivered at once.
        watched = true;
        events.watchChanged();
        expectWaits (false, "an editor came");
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return listener.count > deliveredResting; },
                                          10000))
            << "the announcements that waited are not delivered";

        ASSERT_TRUE (sleeps());
        fromAnotherThread ([&]
                           { announcement.raise(); });
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return ! events.isResting(); },
                                          10000))
            << "a watched announcement does not wake the timer";
        expectWaits (false, "woken by a watched announcement");

        watched = false;
        events.watchChanged();
        ASSERT_TRUE (sleeps());
        fromAnotherThread ([&]
                           { notice.raise(); });
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return noticed == 1; },
                                          10000))
            << "a notice does not wake the timer";
        expectWaits (false, "woken by a notice");

        ASSERT_TRUE (sleeps());
        fromAnotherThread ([&]
                           { events.post (bus, 7); });
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return busListener.log.size() == 1; },
                                          10000))
            << "an event does not wake the timer";
        expectWaits (false, "woken by an event");

        // Several threads at once, each waiting about as long as the timer
        // takes to stop before each post, so that posts meet it going to
        // sleep: every event is delivered.
        ASSERT_TRUE (sleeps());
        std::vector<std::thread> posters;

        for (int t = 0; t < 4; ++t)
            posters.emplace_back ([&, t]
                                  {
                                      for (int i = 0; i < 8; ++i)
                                      {
                                          std::this_thread::sleep_for (std::chrono::milliseconds (AudioThreadEvents::restAfterMs - 10 + 5 * t + 3 * i));
                                          events.post (bus, 8);
                                      } });

        const auto allDelivered = runMessageLoopUntil ([&]
                                                       { return busListener.log.size() == 33; },
                                                       20000);

        for (auto& poster : posters)
            poster.join();

        EXPECT_TRUE (allDelivered || runMessageLoopUntil ([&]
                                                          { return busListener.log.size() == 33; },
                                                          10000))
            << busListener.log.size() - 1 << " of 32 events delivered";

        bus.removeListener (&busListener);
        broadcaster.removeChangeListener (&listener);
    }
}

TEST (MidiBytes, OnlyCompleteMessagesWithDataBytesBelow0x80AreWellFormed)
{
    struct Case
    {
        std::vector<juce::uint8> bytes;
        bool wellFormed;
    };

    const Case cases[] = {
        {{0x90, 60, 100}, true},
        {{0x80, 60, 0}, true},
        {{0xb3, 64, 127}, true},
        {{0xc0, 10}, true},
        {{0xd0, 90}, true},
        {{0xe0, 0, 64}, true},
        {{0xf8}, true},
        {{0xf0, 0x7e, 0x01, 0xf7}, true},
        {{0x90, 200, 100}, false}, // note number with the top bit set
        {{0x90, 60, 0x80}, false}, // velocity with the top bit set
        {{0x90, 60}, false},       // short
        {{0xc0, 10, 5}, false},    // long
        {{0x3c, 60, 100}, false},  // no status byte
        {{0xf0, 0x7e, 0x81, 0xf7}, false},
        {{0xf0, 0x7e}, false}, // unterminated
        {{0xf7}, false},
        {{}, false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (MidiBytes::isWellFormed (c.bytes.data(), (int) c.bytes.size()), c.wellFormed)
            << juce::String::toHexString (c.bytes.data(), (int) c.bytes.size());
}

TEST (AudioThreadEvents, ANoticeRunsItsActionOnTheMessageThreadOncePerDeliveryThatFindsItRaised)
{
    AudioThreadEvents events;
    std::vector<bool> ranOnMessageThread;
    AudioThreadEvents::Notice notice (events, [&]
                                      { ranOnMessageThread.push_back (juce::MessageManager::existsAndIsCurrentThread()); });

    std::thread audio ([&]
                       {
        for (int i = 0; i < 50; ++i)
            notice.raise(); });
    audio.join();

    events.deliverPending();
    events.deliverPending();
    EXPECT_EQ (ranOnMessageThread, std::vector<bool>{true});

    // An action may remove another notice while the events deliver.
    auto other = std::make_unique<AudioThreadEvents::Notice> (events, [] {});
    AudioThreadEvents::Notice remover (events, [&]
                                       { other.reset(); });
    other->raise();
    remover.raise();
    events.deliverPending();
    EXPECT_EQ (other, nullptr);
}

// The process's threads.
static int numThreads()
{
    auto count = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        juce::ignoreUnused (entry);
        ++count;
    }

    return count;
}

// Several engines' events at rest: each timer stops, and work a real-time
// thread hands one (a queued event, a notice) starts that timer again on the
// message thread, which delivers it; a timer that sleeps costs no thread of
// its own, and once the events are gone nothing of theirs is left: no
// thread, no descriptor the message thread's loop still watches.
TEST (AudioThreadEvents, IdleTimersStopAndWorkFromARealtimeThreadStartsThemOnTheMessageThreadLeavingNothingBehind)
{
    // Counted once the framework's timer thread runs.
    auto threadsBefore = -1;
    const auto fdsBefore = juce::LinuxEventLoopInternal::getRegisteredFds().size();
    const auto messageThread = juce::Thread::getCurrentThreadId();
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());

    for (int round = 0; round < 3; ++round)
    {
        constexpr int numEngines = 4;
        std::vector<std::unique_ptr<AudioThreadEvents>> engines;
        std::vector<std::unique_ptr<AudioThreadEvents::Notice>> notices;
        std::vector<std::unique_ptr<EventBroadcaster>> buses;
        std::vector<std::unique_ptr<LoggingListener>> listeners;
        std::array<std::atomic<juce::Thread::ThreadID>, numEngines> ranOn{};

        for (int i = 0; i < numEngines; ++i)
        {
            engines.push_back (std::make_unique<AudioThreadEvents>());
            notices.push_back (std::make_unique<AudioThreadEvents::Notice> (*engines.back(), [&ranOn, i]
                                                                            { ranOn[(size_t) i] = juce::Thread::getCurrentThreadId(); }));
            buses.push_back (std::make_unique<EventBroadcaster>());
            listeners.push_back (std::make_unique<LoggingListener>());
            buses.back()->addListener (listeners.back().get());
        }

        EXPECT_EQ (juce::LinuxEventLoopInternal::getRegisteredFds().size(), fdsBefore + numEngines);

        const auto allResting = [&]
        {
            return std::all_of (engines.begin(), engines.end(), [] (const auto& e)
                                { return e->isResting(); });
        };
        ASSERT_TRUE (runMessageLoopUntil (allResting, 10000)) << "idle timers keep running";

        if (threadsBefore < 0)
            threadsBefore = numThreads();

        for (const auto& engine : engines)
            EXPECT_FALSE (((const juce::Timer&) *engine).isTimerRunning());

        // A real-time thread hands work to every other engine: a notice to
        // the even ones, an event to the odd ones.
        std::thread audio ([&]
                           {
                               for (int i = 0; i < numEngines; i += 2)
                                   notices[(size_t) i]->raise();
                               for (int i = 1; i < numEngines; i += 2)
                                   engines[(size_t) i]->post (*buses[(size_t) i], 40 + i); });
        audio.join();

        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          {
                                              for (int i = 0; i < numEngines; ++i)
                                                  if (i % 2 == 0 ? ranOn[(size_t) i].load() == nullptr : listeners[(size_t) i]->log.empty())
                                                      return false;
                                              return true; },
                                          10000))
            << "work from the real-time thread was not delivered";

        for (int i = 0; i < numEngines; ++i)
        {
            EXPECT_EQ (engines[(size_t) i]->getNumWakes(), 1) << "engine " << i;
            EXPECT_EQ (engines[(size_t) i]->getLastWakeThread(), messageThread) << "engine " << i << " was started off the message thread";

            if (i % 2 == 0)
                EXPECT_EQ (ranOn[(size_t) i].load(), messageThread) << "engine " << i;
            else
            {
                const auto& log = listeners[(size_t) i]->log;
                EXPECT_EQ (log.size(), 1u) << "engine " << i;

                if (! log.empty())
                    EXPECT_EQ (log.front().id, 40 + i);
            }
        }

        EXPECT_EQ (numThreads(), threadsBefore) << "the timers' wakes run threads of their own";

        for (int i = 0; i < numEngines; ++i)
            buses[(size_t) i]->removeListener (listeners[(size_t) i].get());

        notices.clear();
        engines.clear();
        EXPECT_EQ (juce::LinuxEventLoopInternal::getRegisteredFds().size(), fdsBefore) << "the message thread's loop still watches the wakes of engines that are gone";
        runMessageLoopUntil ([]
                             { return false; },
                             50);
    }

    EXPECT_EQ (numThreads(), threadsBefore);
}

// A host makes and frees its plug-in's engines on threads of its own while
// the message thread delivers what the real-time threads raised: notices
// come and go on those threads (many at once, so the list of them grows and
// shrinks), raised all the while. Every action runs on the message thread,
// on a notice that is still there.
TEST (AudioThreadEvents, NoticesMadeAndFreedOnHostThreadsWhileTheMessageThreadDelivers)
{
    AudioThreadEvents events (1);
    constexpr int numHosts = 3, rounds = 1000, perRound = 48;
    std::atomic<int> hostsDone{0};
    std::atomic<long> ran{0}, ranElsewhere{0}, ranGone{0};

    struct Made
    {
        std::atomic<bool> alive{true};
        std::unique_ptr<AudioThreadEvents::Notice> notice;
    };

    std::vector<std::thread> hosts;

    for (int h = 0; h < numHosts; ++h)
        hosts.emplace_back ([&]
                            {
            // Until the message thread has delivered a good many of them.
            for (int round = 0; round < rounds || (ran.load() < 1000 && round < 100 * rounds); ++round)
            {
                std::vector<std::unique_ptr<Made>> made;

                for (int i = 0; i < perRound; ++i)
                {
                    made.push_back (std::make_unique<Made>());
                    auto* m = made.back().get();
                    m->notice = std::make_unique<AudioThreadEvents::Notice> (events, [&, m]
                                                                             {
                        ++ran;
                        ranElsewhere += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1;
                        ranGone += m->alive.load() ? 0 : 1; });
                    m->notice->raise();
                }

                for (auto& m : made)
                {
                    m->notice.reset();
                    m->alive = false;
                }
            }

            ++hostsDone; });

    while (hostsDone.load() < numHosts)
        events.deliverPending();

    for (auto& host : hosts)
        host.join();

    EXPECT_GE (ran.load(), 1000);
    EXPECT_EQ (ranElsewhere.load(), 0);
    EXPECT_EQ (ranGone.load(), 0);
}
