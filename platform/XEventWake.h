// The framework's event loop sleeps in poll() on the X connection's socket
// and reads X events only when that socket has bytes. But every round trip
// Xlib makes on the connection (a mouse-position question from a tooltip's
// timer, the check for finished shared-memory paints, a window property)
// reads whatever events are already on the socket into Xlib's own queue,
// and the socket is then empty: an event read so outside the framework's
// X callback waits there until some later event arrives. On an idle
// program nothing more arrives, and a close request (or a key, a click)
// sent to its window is never handled.
//
// install() has Xlib tell the event loop of every event it queues on the
// framework's connection, through a descriptor of its own that the loop
// polls beside the X socket; the framework's X callback then handles what
// is queued, whoever read it.
//
// Message thread, with the framework's GUI set up (it opens the display);
// calling it again (as the framework starts anew) installs it where it is
// not yet.
//
// A plug-in's module has a framework (and a connection) of its own, and a
// host may unload it while Xlib and the host's loop live on: the hook is
// there only while the module's views are (viewOpened, viewClosed), and
// remove() leaves Xlib and the loop nothing of the module's.
#pragma once

namespace XEventWake
{
// False without a display (or where Xlib lacks the hook). Events already
// queued when it goes in wake the loop too.
bool install();

// Gives the framework's connection its converters back and the loop its
// descriptor, which is closed. A converter an extension put over the hook
// since is its own and stays (Xlib's extensions never call the one they
// replace).
void remove();

// Around each of a plug-in's views (the host's UI thread, as the host calls
// them): installed by every view opened (the framework may have opened its
// connection anew), removed by the last one closed.
void viewOpened();
void viewClosed();

// How many times the loop was woken for events already queued.
int getNumWakes() noexcept;
} // namespace XEventWake
