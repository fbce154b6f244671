#include "common/TestMessageLoop.h"
#include "core/AudioThreadEvents.h"
#include "core/LockFreeQueue.h"
#include "core/MidiBytes.h"

#include <gtest/gtest.h>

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

// The timer rests once nothing comes, and change announcements nobody
// watches (an instance without an editor) keep it resting while they are
// still delivered; a watched announcement, a plain notice and a queued
// event each wake it. Awake, it looks again within its poll interval, so a
// notice raised after a wake waits no longer than that (meters, which a
// block raises, move at the poll's pace again, not at the resting pace).
TEST (AudioThreadEvents, TheTimerRestsWhileOnlyUnwatchedAnnouncementsComeAndPollsAtItsIntervalOnceWoken)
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
        auto noticed = 0;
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

        // Resting, it waits 100 ms from one look to the next; awake, its
        // poll interval, the most a notice raised then waits. (The timer is
        // a private base of the events; a C-style cast reaches it.)
        const auto expectWaits = [&] (bool resting, const char* when)
        {
            EXPECT_EQ (events.isResting(), resting) << when;
            EXPECT_EQ (((const juce::Timer&) events).getTimerInterval(), resting ? 100 : poll) << when;
        };

        expectWaits (false, "made");
        ASSERT_TRUE (raiseUntil ([&]
                                 { return events.isResting(); }))
            << "unwatched announcements keep the timer awake";
        expectWaits (true, "resting");
        const auto deliveredResting = listener.count;
        ASSERT_TRUE (raiseUntil ([&]
                                 { return listener.count > deliveredResting + 1; }))
            << "announcements are not delivered while it rests";
        expectWaits (true, "resting with unwatched announcements");

        watched = true;
        ASSERT_TRUE (raiseUntil ([&]
                                 { return ! events.isResting(); }))
            << "a watched announcement does not wake the timer";
        expectWaits (false, "woken by a watched announcement");

        watched = false;
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return events.isResting(); },
                                          10000));
        notice.raise();
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return noticed == 1 && ! events.isResting(); },
                                          10000))
            << "a notice does not wake the timer";
        expectWaits (false, "woken by a notice");

        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return events.isResting(); },
                                          10000));
        events.post (bus, 7);
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return busListener.log.size() == 1 && ! events.isResting(); },
                                          10000))
            << "an event does not wake the timer";
        expectWaits (false, "woken by an event");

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
