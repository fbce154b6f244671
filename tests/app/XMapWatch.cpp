/*
 * Listens to the X server on a private connection and turns its event stream into a list of
 * windows with their size and colour at mapping. The constructor subscribes to the root window's
 * children, so a window mapped earlier is not reported. appearancesUntil polls: each round drains
 * the queued events into the shared state, then looks there for the wanted window.
 */
#include "XMapWatch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <map>
#include <thread>

struct XMapWatch::State
{
    Display* display = nullptr;
    std::map<Window, std::pair<int, int>> sizes;
    std::vector<Appearance> seen;

    unsigned long pixelOf (Window window, int x, int y) const
    {
        auto* image = XGetImage (display, window, x, y, 1, 1, AllPlanes, ZPixmap);

        if (image == nullptr)
            return 0;

        // The mask keeps the low 24 bits, dropping whatever the server puts above them.
        const auto pixel = XGetPixel (image, 0, 0) & 0xffffff;
        XDestroyImage (image);
        return pixel;
    }

    void drain()
    {
        // Waits until the server has handled our requests, so its events so far are queued; False
        // keeps them in the queue.
        XSync (display, False);

        while (XPending (display) > 0)
        {
            XEvent e;
            XNextEvent (display, &e);

            // A window created at 400x300 and configured to 800x600 before mapping is recorded as
            // 800x600, with its pixel read at 200, 150.
            if (e.type == CreateNotify)
                sizes[e.xcreatewindow.window] = {e.xcreatewindow.width, e.xcreatewindow.height};
            else if (e.type == ConfigureNotify)
                sizes[e.xconfigure.window] = {e.xconfigure.width, e.xconfigure.height};
            else if (e.type == MapNotify)
                seen.push_back ({(std::uintptr_t) e.xmap.window, sizes[e.xmap.window].first, sizes[e.xmap.window].second, pixelOf (e.xmap.window, sizes[e.xmap.window].first / 4, sizes[e.xmap.window].second / 4)});
        }
    }
};

XMapWatch::XMapWatch()
    : state (std::make_unique<State>())
{
    state->display = XOpenDisplay (nullptr);

    if (state->display != nullptr)
    {
        XSelectInput (state->display, DefaultRootWindow (state->display), SubstructureNotifyMask);
        XSync (state->display, False);
    }
}

XMapWatch::~XMapWatch()
{
    if (state->display != nullptr)
        XCloseDisplay (state->display);
}

std::vector<XMapWatch::Appearance> XMapWatch::appearancesUntil (std::uintptr_t window, int timeoutMs)
{
    if (state->display == nullptr)
        return {};

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        state->drain();

        for (const auto& a : state->seen)
            if (a.window == window)
                return state->seen;

        // Tested after a drain, so even a timeout of 0 looks once. On timeout the list comes back
        // without the window.
        if (std::chrono::steady_clock::now() > deadline)
            return state->seen;

        // The other connection's requests reach the server in their own time.
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}
