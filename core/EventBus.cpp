/*
 * Delivers notices to registered listeners, either queued through the JUCE message loop or called
 * directly on the sender's thread. A queued event becomes one message per listener registered at
 * the time of sending, and each message checks again on arrival that both ends still exist. Direct
 * calls run while the listener set's lock is held, so another thread adding or removing a listener
 * waits until they have all returned.
 */
#include "core/EventBus.h"

// Holds the broadcaster weakly and the listener as a bare address, which is only compared with the
// registered ones until it is found among them.
class EventBroadcaster::Message final : public juce::MessageManager::MessageBase
{
public:
    Message (EventBroadcaster& owner, int id, EventListener* target)
        : broadcaster (&owner)
        , eventId (id)
        , listener (target)
    {
    }

    void messageCallback() override
    {
        auto* owner = broadcaster.get();

        if (owner == nullptr)
            return;

        // Listeners are added and removed on the message thread, where this
        // runs, so the membership check needs no lock.
        if (! owner->listeners.containsUnlocked (listener))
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

void EventBroadcaster::addListener (EventListener* listener) { listeners.add (listener); }
void EventBroadcaster::removeListener (EventListener* listener) { listeners.remove (listener); }
int EventBroadcaster::getNumListeners() const { return listeners.size(); }
bool EventBroadcaster::isListening (EventListener* listener) const { return listeners.contains (listener); }
int EventBroadcaster::getListenerCapacity() const { return listeners.capacity(); }

// Only posting happens under the lock, no listener code. JUCE counts references to a posted
// message and frees it, so the new needs no delete.
void EventBroadcaster::sendEvent (int eventId)
{
    listeners.callDescending ([this, eventId] (EventListener* l)
                              { (new Message (*this, eventId, l))->post(); });
}

void EventBroadcaster::sendSynchronousEvent (int eventId)
{
    listeners.callAscending ([this, eventId] (EventListener* l)
                             { l->eventReceived (this, eventId); });
}

BadPointerBroadcaster::BadPointerBroadcaster() = default;
BadPointerBroadcaster::~BadPointerBroadcaster() = default;

void BadPointerBroadcaster::addListener (BadPointerListener* listener) { listeners.add (listener); }
void BadPointerBroadcaster::removeListener (BadPointerListener* listener) { listeners.remove (listener); }
int BadPointerBroadcaster::getNumListeners() const { return listeners.size(); }

// Returns only after each listener has been called, so the caller can delete the object
// afterwards.
void BadPointerBroadcaster::sendBadPointer (void* pointer)
{
    listeners.callAscending ([this, pointer] (BadPointerListener* l)
                             { l->badPointerReceived (this, pointer); });
}
