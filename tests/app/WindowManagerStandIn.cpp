/*
 * Changes a window's WM_STATE property and its mapping together, from a short-lived connection to
 * the display opened for each call. Minimising and restoring differ only in the state they pass to
 * one helper. The table at the end pairs each way of hiding a window with the call that undoes it.
 */
#include "WindowManagerStandIn.h"

// After the framework's headers: the window system's define macros that
// clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
void setState (std::uintptr_t window, long state)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr || window == 0)
    {
        if (display != nullptr)
            XCloseDisplay (display);

        return;
    }

    const auto wmState = XInternAtom (display, "WM_STATE", False);
    // Xlib takes format 32 data as an array of long, even where a long has 64 bits. The second
    // element is the icon window, here none.
    const long data[] = {state, None};
    XChangeProperty (display, (Window) window, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (data), 2);

    if (state == IconicState)
        XUnmapWindow (display, (Window) window);
    else
        XMapWindow (display, (Window) window);

    // Waits until the server has handled both requests, so the new state stands when the caller
    // goes on.
    XSync (display, False);
    XCloseDisplay (display);
}
} // namespace

void WindowManagerStandIn::minimise (std::uintptr_t window)
{
    setState (window, IconicState);
}

void WindowManagerStandIn::restore (std::uintptr_t window)
{
    setState (window, NormalState);
}

const std::vector<WindowGoing>& waysWindowsGo()
{
    static const std::vector<WindowGoing> ways{
        {"minimised",
         [] (juce::Component& window)
         { WindowManagerStandIn::minimise ((std::uintptr_t) window.getPeer()->getNativeHandle()); },
         [] (juce::Component& window)
         { WindowManagerStandIn::restore ((std::uintptr_t) window.getPeer()->getNativeHandle()); }},
        {"hidden",
         [] (juce::Component& window)
         { window.setVisible (false); },
         [] (juce::Component& window)
         { window.setVisible (true); }},
    };

    return ways;
}
