/*
 * Looks at and drives another client's window through plain Xlib. The helpers that talk to the
 * server share one connection, opened on first use and separate from those of the host and the
 * plug-in. Because of that, requests have to be flushed or synced here before the other side can
 * see their effect. Mouse gestures are built as synthetic events by one common function, and a
 * caller sends them in the order press, drag, release.
 */
#include "VendrixX11Probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>

namespace
{
Display* display()
{
    // Opened once and kept until the process ends, so the first call that needs it also adds an
    // open descriptor.
    static Display* d = XOpenDisplay (nullptr);
    return d;
}

// Button and motion events share one layout up to the button (the motion
// event's hint flag sits there instead).
void sendPointerEvent (unsigned long window, int type, long mask, int x, int y, unsigned state)
{
    auto* d = display();
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.display = d;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow (d);
    event.xbutton.time = CurrentTime;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.state = state;
    event.xbutton.same_screen = True;

    // For motion this place holds the hint flag, which stays zero from the initialisation above
    // and so marks an ordinary motion event.
    if (type != MotionNotify)
        event.xbutton.button = Button1;

    // Without propagation the event reaches only clients that selected this mask on the window
    // itself. The flush is needed because Xlib would otherwise keep the request in its buffer.
    XSendEvent (d, window, False, mask, &event);
    XFlush (d);
}
} // namespace

namespace VendrixX11Probe
{
void ignoreXErrors()
{
    // Xlib has one error handler for the whole process, so this covers the connections of the
    // framework and the plug-in too.
    XSetErrorHandler ([] (Display*, XErrorEvent*)
                      { return 0; });
}

std::vector<unsigned long> childWindows (unsigned long parent)
{
    std::vector<unsigned long> result;
    Window root = 0, parentOfParent = 0;
    Window* children = nullptr;
    unsigned count = 0;

    if (parent != 0 && XQueryTree (display(), parent, &root, &parentOfParent, &children, &count) != 0)
    {
        // Xlib owns the list, so the ids are copied out before it is freed.
        result.assign (children, children + count);
        XFree (children);
    }

    return result;
}

bool windowSize (unsigned long window, int& width, int& height)
{
    XWindowAttributes attributes{};

    // On failure width and height keep the caller's values.
    if (XGetWindowAttributes (display(), window, &attributes) == 0)
        return false;

    width = attributes.width;
    height = attributes.height;
    return true;
}

void press (unsigned long window, int x, int y, bool withControl)
{
    // An X event's state describes the moment before it: a press does not yet show button 1 as
    // held, while a drag and a release do.
    sendPointerEvent (window, ButtonPress, ButtonPressMask, x, y, withControl ? ControlMask : 0);
}

void drag (unsigned long window, int x, int y)
{
    sendPointerEvent (window, MotionNotify, Button1MotionMask, x, y, Button1Mask);
}

void release (unsigned long window, int x, int y)
{
    sendPointerEvent (window, ButtonRelease, ButtonReleaseMask, x, y, Button1Mask);
}

std::vector<std::uint32_t> grab (unsigned long window, unsigned long topLevel, int width, int height)
{
    auto* d = display();
    // The sync waits until the server has carried out the raise, so the image is not requested
    // while the window is still covered.
    XRaiseWindow (d, topLevel);
    XSync (d, False);

    std::vector<std::uint32_t> pixels;
    auto* image = XGetImage (d, window, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

    if (image == nullptr)
        return pixels;

    pixels.reserve ((size_t) width * (size_t) height);

    // Bits above the 24 colour bits are dropped: 0xff204060 becomes 0x204060.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back ((std::uint32_t) XGetPixel (image, x, y) & 0xffffff);

    XDestroyImage (image);
    return pixels;
}

int countOpenFiles()
{
    // The count takes in the entries "." and ".." and the descriptor opendir itself holds. These
    // are the same in each call, so compare two counts rather than reading one alone. It is 0 if
    // the directory cannot be opened.
    int count = 0;

    if (auto* dir = opendir ("/proc/self/fd"))
    {
        while (readdir (dir) != nullptr)
            ++count;
        closedir (dir);
    }

    return count;
}
} // namespace VendrixX11Probe
