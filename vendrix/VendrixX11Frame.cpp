/*
 * Opens a connection to the X server, creates a child window in the given parent, turns queued X
 * events into Listener calls and sends a scaled copy of a canvas to the window. Native owns the X
 * resources, so an early return from open() releases whatever was acquired up to that point. The
 * window's content is not kept here for automatic repainting: a listener has to answer
 * frameExposed() with a call to present().
 */
#include "vendrix/VendrixX11Frame.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>

namespace
{
// Xlib reports errors to one handler for the whole process, and its default
// one ends the process. A window of the host may be gone by the time the
// editor uses or frees it, so around those calls the editor swaps in a
// handler that only notes the error, syncs, and puts the host's back.
bool errorSeen = false;

int noteError (Display*, XErrorEvent*)
{
    errorSeen = true;
    return 0;
}

// The flag and Xlib's handler are process-wide, so traps must not overlap; the ones here follow
// one another, each in its own scope.
struct ErrorTrap
{
    explicit ErrorTrap (Display* d)
        : display (d)
    {
        // Requests are buffered and their errors arrive later. Syncing before the swap sends
        // errors of earlier requests to the previous handler instead of counting them against this
        // trap.
        XSync (display, False);
        errorSeen = false;
        previous = XSetErrorHandler (noteError);
    }

    // Whether any of the calls since the trap was set failed.
    bool failed()
    {
        XSync (display, False);
        return errorSeen;
    }

    ~ErrorTrap()
    {
        // Errors still on their way must reach noteError, so this sync has to come before the
        // previous handler returns.
        XSync (display, False);
        XSetErrorHandler (previous);
    }

    Display* display;
    XErrorHandler previous = nullptr;
};

// Where a channel of eight bits goes in a pixel of the visual's layout.
struct ChannelPlace
{
    // Splits a mask into the position of its lowest set bit and the length of the run of ones:
    // 0xf800 gives shift 11 and bits 5. A zero mask leaves both at 0.
    explicit ChannelPlace (unsigned long mask)
    {
        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }

        while ((mask & 1) != 0)
        {
            mask >>= 1;
            ++bits;
        }
    }

    unsigned long place (std::uint32_t value) const
    {
        // Narrow channels drop the low bits, wide ones are filled from the top. With mask 0xf800,
        // 255 becomes 31 << 11, which is 0xf800; with ten bits at shift 20, the value moves up by
        // 22.
        return bits >= 8 ? (unsigned long) value << (shift + bits - 8) : (unsigned long) (value >> (8 - bits)) << shift;
    }

    int shift = 0, bits = 0;
};
} // namespace

struct VendrixX11Frame::Native
{
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    XImage* image = nullptr;

    void freeImage()
    {
        if (image != nullptr)
            XDestroyImage (image); // frees the pixel memory too
        image = nullptr;
    }

    ~Native()
    {
        if (display == nullptr)
            return;

        freeImage();
        {
            // The inner block makes the trap end, with its last sync, while the display is still
            // open; XCloseDisplay must come after it.
            ErrorTrap trap (display);

            if (gc != nullptr)
                XFreeGC (display, gc);
            if (window != 0)
                XDestroyWindow (display, window);
        }
        XCloseDisplay (display);
    }
};

VendrixX11Frame::VendrixX11Frame (std::unique_ptr<Native> n)
    : native (std::move (n))
{
}

VendrixX11Frame::~VendrixX11Frame() = default;

std::unique_ptr<VendrixX11Frame> VendrixX11Frame::open (unsigned long parentWindow, int width, int height)
{
    auto n = std::make_unique<Native>();
    n->display = XOpenDisplay (nullptr);

    if (n->display == nullptr || parentWindow == 0)
        return nullptr;

    {
        ErrorTrap trap (n->display);
        XWindowAttributes parent{};

        if (XGetWindowAttributes (n->display, (Window) parentWindow, &parent) == 0 || trap.failed())
            return nullptr;

        // The child takes the parent's visual and depth because it also inherits the parent's
        // colormap, which X only allows when the visuals match.
        n->visual = parent.visual;
        n->depth = parent.depth;

        XSetWindowAttributes attributes{};
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask;
        attributes.background_pixel = BlackPixel (n->display, DefaultScreen (n->display));
        n->window = XCreateWindow (n->display, (Window) parentWindow, 0, 0, (unsigned) width, (unsigned) height, 0, n->depth, InputOutput, n->visual, CWEventMask | CWBackPixel, &attributes);
        n->gc = XCreateGC (n->display, n->window, 0, nullptr);
        XMapWindow (n->display, n->window);

        // XCreateWindow returns an id without waiting for the server, so a refusal shows only
        // after this sync. On return the trap ends before n is destroyed, and Native's destructor
        // then sets its own.
        if (trap.failed())
            return nullptr;
    }

    XFlush (n->display);
    return std::unique_ptr<VendrixX11Frame> (new VendrixX11Frame (std::move (n)));
}

void VendrixX11Frame::setSize (int width, int height)
{
    XResizeWindow (native->display, native->window, (unsigned) width, (unsigned) height);
    XFlush (native->display);
}

void VendrixX11Frame::dispatchEvents (Listener& listener)
{
    auto* display = native->display;

    // XPending keeps XNextEvent from blocking, so the call returns once the queue is empty.
    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);

        if (event.xany.window != native->window)
            continue;

        switch (event.type)
        {
            case Expose:
                // The count tells how many Expose events still follow, so a group of uncovered
                // areas leads to a single repaint.
                if (event.xexpose.count == 0)
                    listener.frameExposed();
                break;

            case ButtonPress:
                if (event.xbutton.button == Button1)
                    listener.frameMouseDown (event.xbutton.x, event.xbutton.y, (event.xbutton.state & ControlMask) != 0);
                break;

            case MotionNotify:
            {
                // Only the newest position of a drag matters.
                while (XCheckTypedWindowEvent (display, native->window, MotionNotify, &event))
                {
                }

                listener.frameMouseDrag (event.xmotion.x, event.xmotion.y);
                break;
            }

            case ButtonRelease:
                if (event.xbutton.button == Button1)
                    listener.frameMouseUp (event.xbutton.x, event.xbutton.y);
                break;

            default:
                break;
        }
    }
}

void VendrixX11Frame::present (const VendrixCanvas& canvas, int scale)
{
    auto& n = *native;
    const auto width = canvas.getWidth() * scale;
    const auto height = canvas.getHeight() * scale;

    // The image is kept between calls and rebuilt only when the scaled size changes, for example
    // from 340 x 215 to 680 x 430.
    if (n.image == nullptr || n.image->width != width || n.image->height != height)
    {
        n.freeImage();
        auto* data = static_cast<char*> (std::calloc ((size_t) width * (size_t) height, 4));

        if (data == nullptr)
            return;

        n.image = XCreateImage (n.display, n.visual, (unsigned) n.depth, ZPixmap, 0, data, (unsigned) width, (unsigned) height, 32, 0);

        // XCreateImage takes over the buffer only on success; until then it has to be freed here.
        if (n.image == nullptr)
        {
            std::free (data);
            return;
        }
    }

    auto* image = n.image;
    const ChannelPlace red (image->red_mask), green (image->green_mask), blue (image->blue_mask);
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000
                        && image->green_mask == 0xff00 && image->blue_mask == 0xff;

    for (int y = 0; y < height; ++y)
    {
        // Integer division repeats source rows and columns: at scale 2, rows 0 and 1 both read
        // canvas row 0.
        const auto* source = canvas.getPixels() + (size_t) (y / scale) * (size_t) canvas.getWidth();

        if (direct)
        {
            auto* row = reinterpret_cast<std::uint32_t*> (image->data + (size_t) y * (size_t) image->bytes_per_line);

            for (int x = 0; x < width; ++x)
                row[x] = source[x / scale] & 0xffffff;
        }
        else
        {
            // Any other true-colour layout, one pixel at a time.
            for (int x = 0; x < width; ++x)
            {
                const auto p = source[x / scale];
                const auto pixel = red.place ((p >> 16) & 0xff) | green.place ((p >> 8) & 0xff) | blue.place (p & 0xff);
                XPutPixel (image, x, y, pixel);
            }
        }
    }

    XPutImage (n.display, n.window, n.gc, image, 0, 0, 0, 0, (unsigned) width, (unsigned) height);
    XFlush (n.display);
}
