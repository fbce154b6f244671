/*
 * Delivers numbered events and dying pointers to registered listeners. sendEvent queues one
 * message per listener for the message thread, while the synchronous senders call the listeners
 * before they return. The listener lists are guarded by a lock, and a queued message checks that
 * both its broadcaster and its listener are still there before it delivers.
 */
#include "EventBus.h"

// Holds the broadcaster weakly and the listener as a plain pointer, which is only compared with
// the list until it is found there. A listener removed between post and delivery is therefore not
// called.
class EventBroadcaster::Message final : public juce::MessageManager::MessageBase
{
public:
    Message (EventBroadcaster& owner, int id, EventListener* target)
        : broadcaster (&owner), eventId (id), listener (target)
    {
    }

    void messageCallback() override
    {
        auto* owner = broadcaster.get();

        if (owner == nullptr)
            return;

        // Listeners are added and removed on the message thread, where this
        // runs, so the membership check needs no lock.
        if (! owner->listeners.contains (listener))
            return;

        listener->eventReceived (owner, eventId);
    }

private:
    juce::WeakReference<EventBroadcaster> broadcaster;
    int eventId;
    EventListener* listener;
};

EventBroadcaster::EventBroadcaster() = default;

EventBroadcaster::~EventBroadcaster()
{
    // Messages still queued must find no broadcaster from here on.
    masterReference.clear();
}

void EventBroadcaster::addListener (EventListener* listener)
{
    if (listener == nullptr)
        return;

    const juce::ScopedLock sl (lock);
    listeners.add (listener);
}

void EventBroadcaster::removeListener (EventListener* listener)
{
    const juce::ScopedLock sl (lock);
    listeners.remove (listener);
}

void EventBroadcaster::sendEvent (int eventId)
{
    const juce::ScopedLock sl (lock);

    // The message queue owns each message once it is posted, so nothing is deleted here.
    for (int i = listeners.size(); --i >= 0;)
        (new Message (*this, eventId, listeners[i]))->post();
}

void EventBroadcaster::sendSynchronousEvent (int eventId)
{
    const juce::ScopedLock sl (lock);

    // Callbacks run with the lock held. It is re-entrant, so a callback may use this broadcaster
    // on its own thread, but other threads wait until the loop ends. The size is read again at
    // each turn.
    for (int i = 0; i < listeners.size(); ++i)
        listeners[i]->eventReceived (this, eventId);
}

int EventBroadcaster::getNumListeners() const
{
    const juce::ScopedLock sl (lock);
    return listeners.size();
}

bool EventBroadcaster::isListening (EventListener* listener) const
{
    const juce::ScopedLock sl (lock);
    return listeners.contains (listener);
}

int EventBroadcaster::getListenerCapacity() const
{
    const juce::ScopedLock sl (lock);
    return listeners.capacity();
}

BadPointerBroadcaster::BadPointerBroadcaster() = default;
BadPointerBroadcaster::~BadPointerBroadcaster() = default;

void BadPointerBroadcaster::addListener (BadPointerListener* listener)
{
    if (listener == nullptr)
        return;

    const juce::ScopedLock sl (lock);
    listeners.add (listener);
}

void BadPointerBroadcaster::removeListener (BadPointerListener* listener)
{
    const juce::ScopedLock sl (lock);
    listeners.remove (listener);
}

void BadPointerBroadcaster::sendBadPointer (void* pointer)
{
    const juce::ScopedLock sl (lock);

    // Called directly rather than posted, so that listeners can drop the pointer before the sender
    // goes on to destroy what it points to.
    for (int i = 0; i < listeners.size(); ++i)
        listeners[i]->badPointerReceived (this, pointer);
}

int BadPointerBroadcaster::getNumListeners() const
{
    const juce::ScopedLock sl (lock);
    return listeners.size();
}
