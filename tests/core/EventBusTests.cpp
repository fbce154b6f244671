/*
 * Pins down how events and bad-pointer notices travel from broadcasters to their listeners.
 * Asynchronous events are queued by sendEvent and arrive only when pumpMessages runs the message
 * loop; synchronous ones arrive before the sending call returns. The recorders write into a log
 * shared by the listeners of a test, so its order is the delivery order that the tests compare.
 * Other tests cover removal and destruction between sending and delivery, sending from another
 * thread, duplicate registration and the growth of the listener storage.
 */
#include "common/TestMessageLoop.h"
#include "core/EventBus.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace
{
struct Received
{
    const void* listener;
    EventBroadcaster* source;
    int id;
};

// Appends what it is given to a log owned elsewhere. The log pointer must be set before the first
// event, since it is used without a check.
struct RecordingListener final : EventListener
{
    std::vector<Received>* log = nullptr;

    void eventReceived (EventBroadcaster* source, int id) override
    {
        log->push_back ({this, source, id});
    }
};

// Writes itself into a shared log too, so the log shows the order the
// notices went out in.
struct BadPointerRecorder final : BadPointerListener
{
    // Shared between recorders and shows their order; the pointers below are kept per recorder and
    // show what each one was sent.
    std::vector<const void*>* log = nullptr;
    std::vector<void*> pointers;
    BadPointerBroadcaster* source = nullptr;

    void badPointerReceived (BadPointerBroadcaster* from, void* pointer) override
    {
        source = from;
        pointers.push_back (pointer);
        log->push_back (this);
    }
};

// Three listeners at increasing addresses A < B < C.
struct ThreeListeners
{
    std::vector<Received> log;
    std::array<RecordingListener, 3> listeners;

    ThreeListeners()
    {
        for (auto& l : listeners)
            l.log = &log;
    }

    RecordingListener& a() { return listeners[0]; }
    RecordingListener& b() { return listeners[1]; }
    RecordingListener& c() { return listeners[2]; }

    // Reduces the log to the listeners' addresses, in order of delivery, for comparison as one
    // list.
    std::vector<const void*> order() const
    {
        std::vector<const void*> result;
        for (auto& r : log)
            result.push_back (r.listener);
        return result;
    }
};
} // namespace

TEST (EventBus, AsynchronousDeliveryRunsFromHighestAddressSynchronousFromLowest)
{
    ThreeListeners t;
    EventBroadcaster broadcaster;

    // Registration order plays no part; the address does.
    broadcaster.addListener (&t.b());
    broadcaster.addListener (&t.c());
    broadcaster.addListener (&t.a());

    broadcaster.sendEvent (134);
    EXPECT_TRUE (t.log.empty()) << "asynchronous events wait for the message loop";
    pumpMessages();

    EXPECT_EQ (t.order(), (std::vector<const void*>{&t.c(), &t.b(), &t.a()}));
    for (auto& r : t.log)
    {
        EXPECT_EQ (r.source, &broadcaster);
        EXPECT_EQ (r.id, 134);
    }

    // Cleared so that the synchronous run is judged alone. No pumping follows the next call, which
    // shows that delivery is finished when it returns.
    t.log.clear();
    broadcaster.sendSynchronousEvent (142);
    EXPECT_EQ (t.order(), (std::vector<const void*>{&t.a(), &t.b(), &t.c()}));
}

TEST (EventBus, NothingReachesAListenerRemovedBeforeDelivery)
{
    ThreeListeners t;
    EventBroadcaster broadcaster;
    for (auto& l : t.listeners)
        broadcaster.addListener (&l);

    broadcaster.sendEvent (131);
    // The event is already queued for three listeners when this one leaves. Its delivery must be
    // dropped while the other two still get theirs.
    broadcaster.removeListener (&t.b());
    pumpMessages();

    EXPECT_EQ (t.order(), (std::vector<const void*>{&t.c(), &t.a()}));
}

TEST (EventBus, NothingIsDeliveredFromABroadcasterDestroyedBeforeDelivery)
{
    ThreeListeners t;

    {
        // The inner scope ends the broadcaster's life with two events still queued. The listeners
        // and the log outlive it, so a late delivery would show up in the log.
        EventBroadcaster broadcaster;
        for (auto& l : t.listeners)
            broadcaster.addListener (&l);

        broadcaster.sendEvent (1000);
        broadcaster.sendEvent (1001);
    }

    pumpMessages();
    EXPECT_TRUE (t.log.empty());
}

TEST (EventBus, EventsSentFromOtherThreadsArriveOnTheMessageThread)
{
    EventBroadcaster broadcaster;
    std::vector<Received> log;
    RecordingListener listener;
    listener.log = &log;
    broadcaster.addListener (&listener);

    std::thread sender ([&]
                        {
        for (int note = 60; note < 64; ++note)
            broadcaster.sendEvent (note); });
    // Joining first means that all four events are queued before the loop runs. The listener is
    // then called by pumpMessages on this thread, so the log needs no lock, and the events must
    // keep their sending order, 60 to 63.
    sender.join();
    pumpMessages();

    ASSERT_EQ (log.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (log[(size_t) i].id, 60 + i);
}

TEST (EventBus, ListenersAreHeldOnceAndNullIsIgnored)
{
    ThreeListeners t;
    EventBroadcaster broadcaster;

    broadcaster.addListener (&t.a());
    broadcaster.addListener (&t.a());
    broadcaster.addListener (nullptr);
    EXPECT_EQ (broadcaster.getNumListeners(), 1);

    broadcaster.removeListener (&t.b()); // not registered: no effect
    EXPECT_EQ (broadcaster.getNumListeners(), 1);

    broadcaster.removeListener (&t.a());
    EXPECT_EQ (broadcaster.getNumListeners(), 0);
    EXPECT_FALSE (broadcaster.isListening (&t.a()));
}

TEST (EventBus, ListenerStorageGrowsAndShrinksByItsRule)
{
    std::vector<Received> log;
    std::array<RecordingListener, 40> listeners;
    EventBroadcaster broadcaster;

    EXPECT_EQ (broadcaster.getListenerCapacity(), 0);

    // Growth from n entries: the largest multiple of 8 not above n + 1 + (n + 1) / 2 + 8.
    std::vector<int> capacities;
    for (auto& l : listeners)
    {
        l.log = &log;
        broadcaster.addListener (&l);

        // Keeps a capacity only when it differs from the previous one, which leaves just the
        // growth steps.
        if (capacities.empty() || capacities.back() != broadcaster.getListenerCapacity())
            capacities.push_back (broadcaster.getListenerCapacity());
    }

    // Traced by the rule with integer division: from 0 entries 1 + 0 + 8 = 9 gives 8, from 8
    // entries 9 + 4 + 8 = 21 gives 16, from 16 entries 17 + 8 + 8 = 33 gives 32, and from 32
    // entries 33 + 16 + 8 = 57 gives 56, enough for the 40 listeners.
    EXPECT_EQ (capacities, (std::vector<int>{8, 16, 32, 56}));

    for (int i = 0; i < 37; ++i)
        broadcaster.removeListener (&listeners[(size_t) i]);

    EXPECT_EQ (broadcaster.getNumListeners(), 3);
    EXPECT_EQ (broadcaster.getListenerCapacity(), 8);
}

TEST (EventBus, BadPointerNoticesAreSynchronousInAddressOrder)
{
    // Three recorders at increasing addresses, registered out of that order
    // (one of them twice).
    std::vector<const void*> log;
    std::array<BadPointerRecorder, 3> recorders;

    for (auto& r : recorders)
        r.log = &log;

    BadPointerBroadcaster broadcaster;
    broadcaster.addListener (&recorders[1]);
    broadcaster.addListener (&recorders[2]);
    broadcaster.addListener (&recorders[0]);
    broadcaster.addListener (&recorders[2]);

    int layer = 0;
    broadcaster.sendBadPointer (&layer);
    // Delivered before sendBadPointer returns, lowest address first.
    EXPECT_EQ (log, (std::vector<const void*>{&recorders[0], &recorders[1], &recorders[2]}));

    // A null pointer is passed on like any other value, so each recorder gets a second notice and
    // the log grows from three entries to six. The second half must repeat the address order.
    broadcaster.sendBadPointer (nullptr);
    EXPECT_EQ (log.size(), 6u);
    EXPECT_EQ (std::vector<const void*> (log.begin() + 3, log.end()), (std::vector<const void*>{&recorders[0], &recorders[1], &recorders[2]}));

    for (auto& r : recorders)
    {
        EXPECT_EQ (r.pointers, (std::vector<void*>{&layer, nullptr}));
        EXPECT_EQ (r.source, &broadcaster);
    }

    broadcaster.removeListener (&recorders[1]);
    log.clear();
    broadcaster.sendBadPointer (&layer);
    EXPECT_EQ (log, (std::vector<const void*>{&recorders[0], &recorders[2]}));
}
