#pragma once

#include <pluginterfaces/gui/iplugview.h>

// What the framework registers on its editors' run loops (its file
// descriptors and timers), served by one run loop of the host's at a time:
// the loop of the first attached view that has one.
//
// Every view hands the framework a run loop of its own (the framework drops
// all entries of a run loop when one view of it goes), and all of them pass
// the framework's calls on to here. Each attached view tells which run loop
// of the host's frames it now: none (the frame comes later or was taken
// away), the same as before, or another one (a host that gives each window
// its own loop and moves views between windows). When the loop that serves
// goes or changes, everything registered moves to the loop that serves next,
// so that
// - an editor whose frame comes after attached() is served once it comes,
//   and a view without a frame never leaves the other editors unserved;
// - nothing the framework registered stays with a loop no attached view
//   gives any more: after the last view, no loop of the host's holds any of
//   it.
//
// The host's UI thread, as the host calls views; the framework's own message
// thread may register while no view is attached.
namespace HostRunLoops
{
// The view is attached and its frame brings hostLoop (null: none). Holds a
// reference to hostLoop until the view withdraws or names another loop.
void serveView (const void* view, Steinberg::Linux::IRunLoop* hostLoop);
// The view was removed or lost its frame: its loop serves no more.
void withdrawView (const void* view);

// The framework's calls, through any view's run loop.
Steinberg::tresult registerEventHandler (Steinberg::Linux::IEventHandler* handler, Steinberg::Linux::FileDescriptor fd);
Steinberg::tresult unregisterEventHandler (Steinberg::Linux::IEventHandler* handler);
Steinberg::tresult registerTimer (Steinberg::Linux::ITimerHandler* handler, Steinberg::Linux::TimerInterval milliseconds);
Steinberg::tresult unregisterTimer (Steinberg::Linux::ITimerHandler* handler);
} // namespace HostRunLoops
