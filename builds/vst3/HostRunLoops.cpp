#include "HostRunLoops.h"

#include <algorithm>
#include <mutex>
#include <vector>

using namespace Steinberg;

namespace HostRunLoops
{
namespace
{
struct EventHandlerEntry
{
    Linux::IEventHandler* handler;
    Linux::FileDescriptor fd;
};

struct TimerEntry
{
    Linux::ITimerHandler* handler;
    Linux::TimerInterval milliseconds;
};

struct ViewLoop
{
    const void* view;
    Linux::IRunLoop* loop; // one reference held
};

// A host's loop may call back into the module while it registers; the
// framework's message thread may register while the host's thread does.
std::recursive_mutex lock;
std::vector<EventHandlerEntry> eventHandlers;
std::vector<TimerEntry> timers;
// Attached views that have a loop, in the order they got it.
std::vector<ViewLoop> views;
// views.front().loop, or null; everything registered is on it.
Linux::IRunLoop* serving = nullptr;

void registerAllOn (Linux::IRunLoop& loop)
{
    for (auto& entry : eventHandlers)
        loop.registerEventHandler (entry.handler, entry.fd);

    for (auto& entry : timers)
        loop.registerTimer (entry.handler, entry.milliseconds);
}

void unregisterAllFrom (Linux::IRunLoop& loop)
{
    // A loop drops all file descriptors of a handler at once.
    std::vector<const void*> done;

    for (auto& entry : eventHandlers)
    {
        if (std::find (done.begin(), done.end(), entry.handler) != done.end())
            continue;

        done.push_back (entry.handler);
        loop.unregisterEventHandler (entry.handler);
    }

    for (auto& entry : timers)
    {
        if (std::find (done.begin(), done.end(), entry.handler) != done.end())
            continue;

        done.push_back (entry.handler);
        loop.unregisterTimer (entry.handler);
    }
}

// Moves everything to the loop that serves now. The loop it leaves is still
// referenced by the caller.
void moveToServingLoop()
{
    auto* wanted = views.empty() ? nullptr : views.front().loop;

    if (wanted == serving)
        return;

    if (serving != nullptr)
        unregisterAllFrom (*serving);

    serving = wanted;

    if (serving != nullptr)
        registerAllOn (*serving);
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
    hostLoop->addRef();
    Linux::IRunLoop* left = nullptr;
    auto found = findView (view);

    if (found != views.end())
    {
        left = found->loop;
        found->loop = hostLoop;
    }
    else
    {
        views.push_back ({ view, hostLoop });
    }

    moveToServingLoop();

    if (left != nullptr)
        left->release();
}

void withdrawView (const void* view)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    auto found = findView (view);

    if (found == views.end())
        return;

    auto* left = found->loop;
    views.erase (found);
    moveToServingLoop();
    left->release();
}

tresult registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;

    const std::lock_guard<std::recursive_mutex> guard (lock);
    eventHandlers.push_back ({ handler, fd });

    if (serving != nullptr)
        serving->registerEventHandler (handler, fd);

    return kResultOk;
}

tresult unregisterEventHandler (Linux::IEventHandler* handler)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    const auto before = eventHandlers.size();
    eventHandlers.erase (std::remove_if (eventHandlers.begin(), eventHandlers.end(), [handler] (const EventHandlerEntry& entry)
                                         { return entry.handler == handler; }),
                         eventHandlers.end());

    if (serving != nullptr && eventHandlers.size() != before)
        serving->unregisterEventHandler (handler);

    return kResultOk;
}

tresult registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (handler == nullptr)
        return kInvalidArgument;

    const std::lock_guard<std::recursive_mutex> guard (lock);
    timers.push_back ({ handler, milliseconds });

    if (serving != nullptr)
        serving->registerTimer (handler, milliseconds);

    return kResultOk;
}

tresult unregisterTimer (Linux::ITimerHandler* handler)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    const auto before = timers.size();
    timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const TimerEntry& entry)
                                  { return entry.handler == handler; }),
                  timers.end());

    if (serving != nullptr && timers.size() != before)
        serving->unregisterTimer (handler);

    return kResultOk;
}
} // namespace HostRunLoops
