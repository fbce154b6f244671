#pragma once

#include <juce_events/juce_events.h>

#include <cstdlib>

class EventBroadcaster;
class BadPointerBroadcaster;

// Receives the integer notices of an EventBroadcaster. A listener registered
// with several broadcasters tells them apart by the sender, because their id
// ranges overlap. It must remove itself from every broadcaster before it dies.
class EventListener
{
public:
    virtual ~EventListener() = default;
    virtual void eventReceived (EventBroadcaster* source, int eventId) = 0;
};

// Told synchronously that an object (a layer) is about to be deleted, so it
// can drop every pointer to it first. A null pointer means anything may have
// changed.
class BadPointerListener
{
public:
    virtual ~BadPointerListener() = default;
    virtual void badPointerReceived (BadPointerBroadcaster* source, void* pointer) = 0;
};

// A set of pointers kept sorted by address, no pointer twice. Storage grows
// to the largest multiple of 8 not above n + 1 + (n + 1) / 2 + 8 when full, and
// shrinks to max (size, 8) once it is more than twice the size.
template <typename Pointer>
class SortedPointerSet
{
public:
    SortedPointerSet() = default;
    ~SortedPointerSet() { std::free (items); }

    SortedPointerSet (const SortedPointerSet&) = delete;
    SortedPointerSet& operator= (const SortedPointerSet&) = delete;

    int size() const noexcept { return numUsed; }
    int capacity() const noexcept { return numAllocated; }
    Pointer operator[] (int index) const noexcept { return items[index]; }

    bool contains (Pointer p) const noexcept { return indexOf (p) >= 0; }

    int indexOf (Pointer p) const noexcept
    {
        auto pos = lowerBound (p);
        return (pos < numUsed && items[pos] == p) ? pos : -1;
    }

    void add (Pointer p)
    {
        auto pos = lowerBound (p);

        if (pos < numUsed && items[pos] == p)
        {
            items[pos] = p;
            return;
        }

        if (numUsed == numAllocated)
            setAllocated (((numUsed + 1) + (numUsed + 1) / 2 + 8) & ~7);

        for (int i = numUsed; i > pos; --i)
            items[i] = items[i - 1];

        items[pos] = p;
        ++numUsed;
    }

    void remove (Pointer p)
    {
        auto pos = indexOf (p);
        if (pos < 0)
            return;

        for (int i = pos; i < numUsed - 1; ++i)
            items[i] = items[i + 1];

        --numUsed;

        if (numAllocated > numUsed * 2)
            setAllocated (juce::jmax (numUsed, 8));
    }

private:
    Pointer* items = nullptr;
    int numUsed = 0;
    int numAllocated = 0;

    int lowerBound (Pointer p) const noexcept
    {
        int lo = 0, hi = numUsed;
        auto key = reinterpret_cast<std::uintptr_t> (p);

        while (lo < hi)
        {
            auto mid = (lo + hi) / 2;
            if (reinterpret_cast<std::uintptr_t> (items[mid]) < key)
                lo = mid + 1;
            else
                hi = mid;
        }

        return lo;
    }

    void setAllocated (int newSize)
    {
        if (newSize == numAllocated)
            return;

        auto* grown = static_cast<Pointer*> (std::realloc (items, (size_t) newSize * sizeof (Pointer)));
        if (grown == nullptr)
            throw std::bad_alloc();

        items = grown;
        numAllocated = newSize;
    }
};

// A broadcaster's listeners with the lock that guards them during add,
// remove and sending.
template <typename Listener>
class LockedListenerSet
{
public:
    void add (Listener* listener)
    {
        if (listener == nullptr)
            return;

        const juce::ScopedLock sl (lock);
        listeners.add (listener);
    }

    void remove (Listener* listener)
    {
        const juce::ScopedLock sl (lock);
        listeners.remove (listener);
    }

    int size() const
    {
        const juce::ScopedLock sl (lock);
        return listeners.size();
    }

    int capacity() const
    {
        const juce::ScopedLock sl (lock);
        return listeners.capacity();
    }

    bool contains (Listener* listener) const
    {
        const juce::ScopedLock sl (lock);
        return listeners.contains (listener);
    }

    // Membership without the lock, for the message thread, where listeners
    // are added and removed.
    bool containsUnlocked (Listener* listener) const noexcept { return listeners.contains (listener); }

    // Calls fn for each listener under the lock, lowest address first.
    template <typename Fn>
    void callAscending (Fn&& fn) const
    {
        const juce::ScopedLock sl (lock);
        for (int i = 0; i < listeners.size(); ++i)
            fn (listeners[i]);
    }

    // The same, highest address first.
    template <typename Fn>
    void callDescending (Fn&& fn) const
    {
        const juce::ScopedLock sl (lock);
        for (int i = listeners.size(); --i >= 0;)
            fn (listeners[i]);
    }

private:
    SortedPointerSet<Listener*> listeners;
    juce::CriticalSection lock;
};

// Sends integer event ids to its listeners: asynchronously on the message
// thread (safe from any thread), or synchronously on the caller's thread.
// Asynchronous events reach the listeners from the highest address to the
// lowest; synchronous ones from the lowest to the highest. A message posted to
// a listener that has been removed, or by a broadcaster that has been
// destroyed, delivers nothing.
class EventBroadcaster
{
public:
    EventBroadcaster();
    virtual ~EventBroadcaster();

    void addListener (EventListener* listener);
    void removeListener (EventListener* listener);

    void sendEvent (int eventId);
    void sendSynchronousEvent (int eventId);

    int getNumListeners() const;
    bool isListening (EventListener* listener) const;

    // The listener array's storage size (its growth and shrink rule is part
    // of the bus's memory behaviour).
    int getListenerCapacity() const;

private:
    class Message;

    LockedListenerSet<EventListener> listeners;
    juce::WeakReference<EventBroadcaster>::Master masterReference;
    friend class juce::WeakReference<EventBroadcaster>;

    JUCE_DECLARE_NON_COPYABLE (EventBroadcaster)
};

// Tells its listeners synchronously that an object is about to be deleted.
class BadPointerBroadcaster
{
public:
    BadPointerBroadcaster();
    virtual ~BadPointerBroadcaster();

    void addListener (BadPointerListener* listener);
    void removeListener (BadPointerListener* listener);

    void sendBadPointer (void* pointer);

    int getNumListeners() const;

private:
    LockedListenerSet<BadPointerListener> listeners;

    // Listeners that may outlive the broadcaster (the GUI's value feeds)
    // hold it weakly.
    JUCE_DECLARE_WEAK_REFERENCEABLE (BadPointerBroadcaster)
    JUCE_DECLARE_NON_COPYABLE (BadPointerBroadcaster)
};
