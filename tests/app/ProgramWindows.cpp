/*
 * Watches and drives windows on an X display through a connection of its own, separate from the
 * programs that own them. The constructor subscribes to map events on the root window; the two
 * wait methods drain these into a shared queue with arrival times and take entries out of it, so
 * one wait changes what the next can find. The remaining queries ask the server directly and leave
 * that queue alone, while input is faked through XTest or, for closing, sent as a client message.
 * Without a display the state stays null, and the methods then return an empty, false or zero
 * result or do nothing.
 */
#include "ProgramWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string>
#include <sys/select.h>
#include <vector>

namespace
{
// Xlib's default handler ends the process on a protocol error. With this one the failing call just
// returns its failure value, which the callers check where they depend on it.
int ignoreXError (Display*, XErrorEvent*)
{
    // A window that went between its map and the question of its title.
    return 0;
}
} // namespace

struct ProgramWindows::State
{
    Display* display = nullptr;
    // Oldest first. The time is when drain() read the event, not when the server mapped the
    // window, so it is only as exact as the waiting loop is prompt.
    std::vector<std::pair<Window, Clock::time_point>> mapped;

    void drain()
    {
        // XPending also flushes requests and reads what has arrived on the socket, so the loop
        // ends without blocking once nothing is left.
        while (XPending (display) > 0)
        {
            XEvent e;
            XNextEvent (display, &e);

            if (e.type == MapNotify)
                mapped.emplace_back (e.xmap.window, Clock::now());
        }
    }

    // Wakes as soon as the server has an event for this connection, or
    // after microseconds.
    void waitForEvents (long microseconds) const
    {
        // select sees only the socket. Events that a round trip such as titleOf() has already
        // moved into Xlib's own queue do not wake it, so callers pass a short limit and drain
        // again. The limit has to stay below one second, as it all goes into the microseconds
        // field.
        const auto fd = ConnectionNumber (display);
        fd_set readable;
        FD_ZERO (&readable);
        FD_SET (fd, &readable);
        timeval wait{0, microseconds};
        select (fd + 1, &readable, nullptr, nullptr, &wait);
    }

    // The title as the framework sets it (UTF-8, which XFetchName does not
    // hand out).
    std::string titleOf (Window window) const
    {
        XTextProperty name{};
        std::string title;

        if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
        {
            // Only 8-bit text is taken, byte for byte. A window without a title, or one that has
            // gone, gives an empty string.
            if (name.format == 8)
                title.assign ((const char*) name.value, (size_t) name.nitems);

            XFree (name.value);
        }

        return title;
    }
};

ProgramWindows::ProgramWindows()
{
    // The handler applies to the whole process, not just to the connection opened next.
    XSetErrorHandler (ignoreXError);
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    state = std::make_unique<State>();
    state->display = display;
    // False creates the atom if the server does not have it yet; the returned values are not
    // needed here.
    XInternAtom (display, "WM_PROTOCOLS", False);
    XInternAtom (display, "WM_DELETE_WINDOW", False);
    XInternAtom (display, "WM_TAKE_FOCUS", False);
    // Reports only direct children of the root, and only from now on. The XSync makes sure the
    // server has taken the selection before the constructor returns, so a program started
    // afterwards cannot map a window unnoticed.
    XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
    XSync (display, False);
}

ProgramWindows::~ProgramWindows()
{
    if (state != nullptr)
        XCloseDisplay (state->display);
}

std::optional<ProgramWindows::Mapped> ProgramWindows::waitForWindow (const char* title, int timeoutMs)
{
    if (state == nullptr)
        return {};

    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    while (Clock::now() < deadline)
    {
        state->drain();

        // Titles are asked for again on each pass, because a window may get its title after it is
        // mapped. Windows that do not match stay queued.
        for (auto it = state->mapped.begin(); it != state->mapped.end(); ++it)
        {
            if (state->titleOf (it->first) == title)
            {
                const Mapped found{it->second, (unsigned long) it->first};
                // Drops the match and everything mapped before it. With A, B and C queued, finding
                // B leaves only C, and a later wait for A needs a new map event.
                state->mapped.erase (state->mapped.begin(), it + 1);
                return found;
            }
        }

        state->waitForEvents (20000);
    }

    return {};
}

std::optional<ProgramWindows::Mapped> ProgramWindows::waitForAnyWindow (int timeoutMs)
{
    if (state == nullptr)
        return {};

    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    while (Clock::now() < deadline)
    {
        state->drain();

        if (! state->mapped.empty())
        {
            const Mapped found{state->mapped.front().second, (unsigned long) state->mapped.front().first};
            // Removes just the oldest entry, so repeated calls hand out the windows in the order
            // they were mapped.
            state->mapped.erase (state->mapped.begin());
            return found;
        }

        state->waitForEvents (5000);
    }

    return {};
}

void ProgramWindows::pressEscape (unsigned long window)
{
    if (state == nullptr)
        return;

    (void) window;
    // The key goes to whatever holds the keyboard focus, since no focus is set here, unlike in
    // pressReturn(). XSync waits until the server has processed the events, not until the program
    // has reacted.
    const auto key = XKeysymToKeycode (state->display, XK_Escape);
    XTestFakeKeyEvent (state->display, key, True, CurrentTime);
    XTestFakeKeyEvent (state->display, key, False, CurrentTime);
    XSync (state->display, False);
}

void ProgramWindows::click (unsigned long window, int x, int y)
{
    if (state == nullptr)
        return;

    Window child = 0;
    int rootX = 0, rootY = 0;
    // XTest moves the pointer in root coordinates, so the position inside the window is converted
    // first. The motion must precede the button events, which act wherever the pointer is.
    XTranslateCoordinates (state->display, window, DefaultRootWindow (state->display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent (state->display, -1, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent (state->display, 1, True, CurrentTime);
    XTestFakeButtonEvent (state->display, 1, False, CurrentTime);
    XSync (state->display, False);
}

std::optional<ProgramWindows::Bounds> ProgramWindows::boundsOf (unsigned long window)
{
    if (state == nullptr)
        return {};

    XWindowAttributes attributes{};

    if (XGetWindowAttributes (state->display, window, &attributes) == 0)
        return {};

    Window child = 0;
    int x = 0, y = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame. Translating the window's own origin gives its place on the screen instead.
    XTranslateCoordinates (state->display, window, DefaultRootWindow (state->display), 0, 0, &x, &y, &child);
    return Bounds{x, y, attributes.width, attributes.height};
}

ProgramWindows::Bounds ProgramWindows::screen()
{
    if (state == nullptr)
        return {};

    const auto number = DefaultScreen (state->display);
    return {0, 0, DisplayWidth (state->display, number), DisplayHeight (state->display, number)};
}

bool ProgramWindows::hasWindowManager()
{
    if (state == nullptr)
        return false;

    const auto check = XInternAtom (state->display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    // A missing property also returns Success, but with no items, so the count is what decides.
    const auto found = XGetWindowProperty (state->display, DefaultRootWindow (state->display), check, 0, 1, False, XA_WINDOW, &type, &format, &items, &left, &data) == Success && items == 1;

    if (data != nullptr)
        XFree (data);

    return found;
}

std::optional<unsigned long> ProgramWindows::findWindow (const char* title)
{
    if (state == nullptr)
        return {};

    std::vector<Window> pending{DefaultRootWindow (state->display)};

    while (! pending.empty())
    {
        // Taking from the back makes this a depth-first search. Children are listed bottom to top,
        // so the topmost sibling is looked at first. Windows nested in frames and unmapped ones
        // are found too.
        const auto window = pending.back();
        pending.pop_back();

        if (state->titleOf (window) == title)
            return (unsigned long) window;

        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (state->display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
        {
            pending.insert (pending.end(), children, children + count);
            XFree (children);
        }
    }

    return {};
}

std::optional<ProgramWindows::Bounds> ProgramWindows::frameOf (unsigned long window)
{
    if (state == nullptr)
        return {};

    XWindowAttributes attributes{};

    // A window that exists but is not on show, itself or through an unmapped ancestor, has no
    // frame to report.
    if (XGetWindowAttributes (state->display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};

    auto bounds = boundsOf (window);

    if (! bounds.has_value())
        return {};

    // Left, right, top and bottom, as the manager sets them.
    const auto extents = XInternAtom (state->display, "_NET_FRAME_EXTENTS", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;

    if (XGetWindowProperty (state->display, window, extents, 0, 4, False, XA_CARDINAL, &type, &format, &items, &left, &data) == Success && items == 4 && format == 32)
    {
        // Xlib hands out 32-bit items as an array of long, even where long has 64 bits. For a
        // 640x480 window at (104, 128) with extents 4, 4, 28, 4 the frame is 648x512 at (100,
        // 100). Without the property the window's own bounds are returned.
        const auto* sizes = reinterpret_cast<const long*> (data);
        bounds->x -= (int) sizes[0];
        bounds->y -= (int) sizes[2];
        bounds->width += (int) (sizes[0] + sizes[1]);
        bounds->height += (int) (sizes[2] + sizes[3]);
    }

    if (data != nullptr)
        XFree (data);

    return bounds;
}

bool ProgramWindows::showsPicture (unsigned long window)
{
    if (state == nullptr)
        return false;

    XWindowAttributes attributes{};

    if (XGetWindowAttributes (state->display, window, &attributes) == 0 || attributes.width <= 0 || attributes.height <= 0)
        return false;

    // A square in the middle is enough, and quick to fetch.
    const auto size = std::min ({64, attributes.width, attributes.height});
    // A 300x40 window gives a 40-pixel square starting at (130, 0). The server refuses the request
    // for a window that is not viewable, which ends as a null image here.
    auto* image = XGetImage (state->display, window, (attributes.width - size) / 2, (attributes.height - size) / 2, (unsigned) size, (unsigned) size, AllPlanes, ZPixmap);

    if (image == nullptr)
        return false;

    auto painted = false;

    // Samples every fourth pixel both ways, at most 16 by 16, and stops at the first that is not
    // black. The mask leaves out the top byte, which may hold alpha or padding. An entirely black
    // picture therefore counts as unpainted.
    for (int i = 0; i < size && ! painted; i += 4)
        for (int j = 0; j < size && ! painted; j += 4)
            painted = (XGetPixel (image, i, j) & 0xffffff) != 0;

    XDestroyImage (image);
    return painted;
}

void ProgramWindows::askToClose (unsigned long window)
{
    if (state == nullptr)
        return;

    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom (state->display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long) XInternAtom (state->display, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    // With no event mask the message goes to the client that created the window, which decides
    // itself whether to close. XFlush only sends it, so the window may still be there on return.
    XSendEvent (state->display, window, False, NoEventMask, &e);
    XFlush (state->display);
}

void ProgramWindows::pressReturn (unsigned long window)
{
    if (state == nullptr)
        return;

    // Focus comes first because the faked key follows it. The server rejects the change for a
    // window that is not viewable, and the key then goes to the previous focus.
    XSetInputFocus (state->display, window, RevertToParent, CurrentTime);
    const auto key = XKeysymToKeycode (state->display, XK_Return);
    XTestFakeKeyEvent (state->display, key, True, CurrentTime);
    XTestFakeKeyEvent (state->display, key, False, CurrentTime);
    XSync (state->display, False);
}
