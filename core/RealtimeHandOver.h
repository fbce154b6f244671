#pragma once

#include "core/LockFreeQueue.h"

#include <atomic>
#include <memory>

// Hands objects that the message thread builds (a render sequence, a larger
// delay buffer) to the one thread that plays from them, and back again to be
// freed, without a lock and without the playing thread ever allocating or
// freeing.
//
// The message thread publishes the newest object; the playing thread takes it
// at its next adopt(), which hands the object it leaves back through a queue;
// the message thread frees those at its next publish() or freeRetired().
// Every object is freed on the message thread (or by the destructor, when
// nothing plays any more).
template <typename Object>
class RealtimeHandOver
{
public:
    RealtimeHandOver() = default;

    ~RealtimeHandOver()
    {
        freeRetired();
        delete pending.exchange (nullptr);
        delete current;
    }

    //==========================================================================
    // Message thread.

    // Frees what was given back, then offers next. One offered before and
    // not taken yet is freed: the playing thread never had it.
    void publish (std::unique_ptr<Object> next)
    {
        freeRetired();
        delete pending.exchange (next.release(), std::memory_order_acq_rel);
    }

    void freeRetired()
    {
        Object* old = nullptr;

        while (retired.pop (old))
        {
            numRetired.fetch_sub (1, std::memory_order_acq_rel);
            delete old;
        }
    }

    // Any thread.
    bool isOffered() const noexcept { return pending.load (std::memory_order_acquire) != nullptr; }
    bool hasRetired() const noexcept { return numRetired.load (std::memory_order_acquire) > 0; }

    //==========================================================================
    // The playing thread: no allocation, no lock.

    // Takes the newest object offered, if any, and gives the one it leaves
    // back; beforeRetiring (old or null, newest) runs first (to carry state
    // over). Returns the object to play from (null before the first).
    template <typename BeforeRetiring>
    Object* adopt (BeforeRetiring&& beforeRetiring) noexcept
    {
        // Only this thread gives objects back, so a free cell now is still
        // free below.
        if (pending.load (std::memory_order_acquire) == nullptr || numRetired.load (std::memory_order_acquire) >= maxRetired)
            return current;

        auto* newest = pending.exchange (nullptr, std::memory_order_acq_rel);

        if (newest == nullptr)
            return current;

        beforeRetiring (current, *newest);

        if (current != nullptr)
        {
            retired.push (current);
            numRetired.fetch_add (1, std::memory_order_acq_rel);
        }

        current = newest;
        return current;
    }

    Object* adopt() noexcept
    {
        return adopt ([] (Object*, Object&) {});
    }

    Object* getCurrent() const noexcept { return current; }

private:
    // The message thread frees every object given back before it offers the
    // next, so no more than a couple ever wait; a full queue only delays the
    // playing thread's taking of the newest.
    static constexpr int maxRetired = 8;

    std::atomic<Object*> pending{nullptr};
    LockFreeQueue<Object*, maxRetired> retired;
    std::atomic<int> numRetired{0};
    Object* current = nullptr; // the playing thread's

    RealtimeHandOver (const RealtimeHandOver&) = delete;
    RealtimeHandOver& operator= (const RealtimeHandOver&) = delete;
};
