/*
 * Keeps the framework's event handlers and timers in two lists of its own and mirrors them onto
 * the loop of the first view in a third list. Registering and unregistering change a list first
 * and then call the serving loop, if there is one, so entries made while no loop serves go out
 * when one arrives. serveView and withdrawView edit the view list, then have moveToServingLoop
 * carry the registrations across. One recursive mutex guards all of this state and stays held
 * during the calls into the host's loop.
 */
#include "HostRunLoops.h"

#include <algorithm>
#include <mutex>
#include <vector>

using namespace Steinberg;

namespace HostRunLoops
{
namespace
{
// Value is the file descriptor for an event handler and the interval for a timer, so both kinds
// share the code below.
template <typename Handler, typename Value>
struct Registration
{
    Handler* handler;
    Value value;
};

template <typename Handler, typename Value>
using Registrations = std::vector<Registration<Handler, Value>>;

template <typename Handler, typename Value>
using RegisterCall = tresult (PLUGIN_API Linux::IRunLoop::*) (Handler*, Value);

template <typename Handler>
using UnregisterCall = tresult (PLUGIN_API Linux::IRunLoop::*) (Handler*);

struct ViewLoop
{
    const void* view;
    Linux::IRunLoop* loop; // one reference held
};

// A host's loop may call back into the module while it registers; the
// framework's message thread may register while the host's thread does.
std::recursive_mutex lock;
Registrations<Linux::IEventHandler, Linux::FileDescriptor> eventHandlers;
Registrations<Linux::ITimerHandler, Linux::TimerInterval> timers;
// Attached views that have a loop, in the order they got it.
std::vector<ViewLoop> views;
// views.front().loop, or null; everything registered is on it.
Linux::IRunLoop* serving = nullptr;

template <typename Handler, typename Value>
void registerAll (const Registrations<Handler, Value>& list, Linux::IRunLoop& loop, RegisterCall<Handler, Value> call)
{
    for (auto& entry : list)
        (loop.*call) (entry.handler, entry.value);
}

// A loop drops all registrations of a handler at once.
template <typename Handler, typename Value>
void unregisterAll (const Registrations<Handler, Value>& list, Linux::IRunLoop& loop, UnregisterCall<Handler> call)
{
    // A handler registered for descriptors 5 and 7 has two entries; the first one unregisters
    // both, and the second is skipped.
    std::vector<const Handler*> done;

    for (auto& entry : list)
    {
        if (std::find (done.begin(), done.end(), entry.handler) != done.end())
            continue;

        done.push_back (entry.handler);
        (loop.*call) (entry.handler);
    }
}

// Moves everything to the loop that serves now. The loop it leaves is still
// referenced by the caller.
void moveToServingLoop()
{
    auto* wanted = views.empty() ? nullptr : views.front().loop;

    // With views A (loop 1) and B (loop 2), removing B ends here, while removing A moves
    // everything to loop 2.
    if (wanted == serving)
        return;

    if (serving != nullptr)
    {
        unregisterAll (eventHandlers, *serving, &Linux::IRunLoop::unregisterEventHandler);
        unregisterAll (timers, *serving, &Linux::IRunLoop::unregisterTimer);
    }

    serving = wanted;

    if (serving != nullptr)
    {
        registerAll (eventHandlers, *serving, &Linux::IRunLoop::registerEventHandler);
        registerAll (timers, *serving, &Linux::IRunLoop::registerTimer);
    }
}

template <typename Handler, typename Value>
tresult add (Registrations<Handler, Value>& list, Handler* handler, Value value, RegisterCall<Handler, Value> call)
{
    if (handler == nullptr)
        return kInvalidArgument;

    const std::lock_guard<std::recursive_mutex> guard (lock);
    list.push_back ({handler, value});

    // The loop's own result is dropped: the entry counts as registered once it is listed, just as
    // when no loop serves.
    if (serving != nullptr)
        (serving->*call) (handler, value);

    return kResultOk;
}

template <typename Handler, typename Value>
tresult remove (Registrations<Handler, Value>& list, Handler* handler, UnregisterCall<Handler> call)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    const auto before = list.size();
    list.erase (std::remove_if (list.begin(), list.end(), [handler] (const Registration<Handler, Value>& entry)
                                { return entry.handler == handler; }),
                list.end());

    // One call covers all the erased entries. A handler that was not listed never reaches the
    // loop, and the caller still gets kResultOk.
    if (serving != nullptr && list.size() != before)
        (serving->*call) (handler);

    return kResultOk;
}

std::vector<ViewLoop>::iterator findView (const void* view)
{
    return std::find_if (views.begin(), views.end(), [view] (const ViewLoop& entry)
                         { return entry.view == view; });
}
} // namespace

void serveView (const void* view, Linux::IRunLoop* hostLoop)
{
    if (hostLoop == nullptr)
    {
        withdrawView (view);
        return;
    }

    const std::lock_guard<std::recursive_mutex> guard (lock);
    // Taken before the old reference is released, so a view naming the same loop again cannot drop
    // that loop's last reference in between.
    hostLoop->addRef();
    Linux::IRunLoop* left = nullptr;
    auto found = findView (view);

    if (found != views.end())
    {
        left = found->loop;
        // Replaced in place, so the view keeps its turn; one that withdraws and returns goes to
        // the back.
        found->loop = hostLoop;
    }
    else
    {
        views.push_back ({view, hostLoop});
    }

    // The old loop may be the one serving, and the move still calls it to unregister, so its
    // release has to come afterwards.
    moveToServingLoop();

    if (left != nullptr)
        left->release();
}

void withdrawView (const void* view)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    auto found = findView (view);

    // A view without a loop, or one withdrawn twice, has no entry and so no reference to give
    // back.
    if (found == views.end())
        return;

    // Erasing destroys the entry, so the pointer is kept for the release after the move.
    auto* left = found->loop;
    views.erase (found);
    moveToServingLoop();
    left->release();
}

tresult registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    return add (eventHandlers, handler, fd, &Linux::IRunLoop::registerEventHandler);
}

tresult unregisterEventHandler (Linux::IEventHandler* handler)
{
    return remove (eventHandlers, handler, &Linux::IRunLoop::unregisterEventHandler);
}

tresult registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    return add (timers, handler, milliseconds, &Linux::IRunLoop::registerTimer);
}

tresult unregisterTimer (Linux::ITimerHandler* handler)
{
    return remove (timers, handler, &Linux::IRunLoop::unregisterTimer);
}
} // namespace HostRunLoops
