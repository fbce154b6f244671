/*
 * Makes and drives bare X11 windows over one display connection per object, and counts the X
 * errors of the whole process. Each request to a window is followed by XSync, so the server has
 * handled it before the call returns. Errors count from watchErrors() on, in one list that all
 * objects share.
 */
#include "HostWindows.h"

#include <X11/Xlib.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
std::mutex errorsLock;
std::vector<unsigned long> erroredWindows;

// Xlib's default handler ends the process on a protocol error; this one notes the resource and
// lets it run on.
int countXError (::Display*, XErrorEvent* event)
{
    const std::lock_guard<std::mutex> lock (errorsLock);
    erroredWindows.push_back (event->resourceid);
    return 0;
}
} // namespace

HostWindows::HostWindows()
{
    // A display that is there now and then turns a connection away while
    // many clients come and go on a busy machine: asked again.
    for (int attempt = 0; attempt < 100 && display == nullptr; ++attempt)
    {
        display = XOpenDisplay (nullptr);

        // 100 tries 50 ms apart: about 5 s before display stays null and create() returns 0.
        if (display == nullptr)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}

HostWindows::~HostWindows()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<::Display*> (display));
}

unsigned long HostWindows::create (int width, int height)
{
    auto* d = static_cast<::Display*> (display);

    if (d == nullptr)
        return 0;

    const auto window = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, (unsigned) width, (unsigned) height, 0, 0, 0);
    XMapWindow (d, window);
    XSync (d, False);
    return window;
}

void HostWindows::destroy (unsigned long window)
{
    auto* d = static_cast<::Display*> (display);
    XDestroyWindow (d, window);
    XSync (d, False);
}

void HostWindows::raise (unsigned long window)
{
    auto* d = static_cast<::Display*> (display);
    XRaiseWindow (d, window);
    XSync (d, False);
}

void HostWindows::coverAndUncover (unsigned long window)
{
    auto* d = static_cast<::Display*> (display);
    XWindowAttributes attributes{};

    if (XGetWindowAttributes (d, window, &attributes) == 0)
        return;

    // A child at 0, 0 of the window's own size hides all of it; destroying it makes the server
    // expose that area again.
    const auto cover = XCreateSimpleWindow (d, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, 0, 0, 0x3060c0);
    XMapRaised (d, cover);
    XSync (d, False);
    XDestroyWindow (d, cover);
    XSync (d, False);
}

void HostWindows::causeError()
{
    auto* d = static_cast<::Display*> (display);
    XMapWindow (d, (::Window) errorWindow);
    // Errors arrive asynchronously: waiting here runs the handler before numErrors() can be asked.
    XSync (d, False);
}

void HostWindows::watchErrors()
{
    XSetErrorHandler (countXError);
}

void HostWindows::clearErrors()
{
    const std::lock_guard<std::mutex> lock (errorsLock);
    erroredWindows.clear();
}

int HostWindows::numErrors()
{
    const std::lock_guard<std::mutex> lock (errorsLock);
    return (int) erroredWindows.size();
}
