#include "ProgramWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>
#include <sys/select.h>
#include <vector>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    // A window that went between its map and the question of its title.
    return 0;
}
} // namespace

struct ProgramWindows::State
{
    Display* display = nullptr;
    std::vector<std::pair<Window, Clock::time_point>> mapped;

    void drain()
    {
        while (XPending (display) > 0)
        {
            XEvent e;
            XNextEvent (display, &e);

            if (e.type == MapNotify)
                mapped.emplace_back (e.xmap.window, Clock::now());
        }
    }

    // The title as the framework sets it (UTF-8, which XFetchName does not
    // hand out).
    std::string titleOf (Window window) const
    {
        XTextProperty name {};
        std::string title;

        if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
        {
            if (name.format == 8)
                title.assign ((const char*) name.value, (size_t) name.nitems);

            XFree (name.value);
        }

        return title;
    }
};

ProgramWindows::ProgramWindows()
{
    XSetErrorHandler (ignoreXError);
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    state = std::make_unique<State>();
    state->display = display;
    XInternAtom (display, "WM_PROTOCOLS", False);
    XInternAtom (display, "WM_DELETE_WINDOW", False);
    XInternAtom (display, "WM_TAKE_FOCUS", False);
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
    const auto fd = ConnectionNumber (state->display);

    while (Clock::now() < deadline)
    {
        state->drain();

        for (auto it = state->mapped.begin(); it != state->mapped.end(); ++it)
        {
            if (state->titleOf (it->first) == title)
            {
                const Mapped found { it->second, (unsigned long) it->first };
                state->mapped.erase (state->mapped.begin(), it + 1);
                return found;
            }
        }

        // Wakes as soon as the server has an event for this connection.
        fd_set readable;
        FD_ZERO (&readable);
        FD_SET (fd, &readable);
        timeval wait { 0, 20000 };
        select (fd + 1, &readable, nullptr, nullptr, &wait);
    }

    return {};
}

void ProgramWindows::askToClose (unsigned long window)
{
    if (state == nullptr)
        return;

    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom (state->display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long) XInternAtom (state->display, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent (state->display, window, False, NoEventMask, &e);
    XFlush (state->display);
}

void ProgramWindows::pressReturn (unsigned long window)
{
    if (state == nullptr)
        return;

    XSetInputFocus (state->display, window, RevertToParent, CurrentTime);
    const auto key = XKeysymToKeycode (state->display, XK_Return);
    XTestFakeKeyEvent (state->display, key, True, CurrentTime);
    XTestFakeKeyEvent (state->display, key, False, CurrentTime);
    XSync (state->display, False);
}
