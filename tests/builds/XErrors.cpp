/*
 * Finds a hosted plug-in's window by asking the X server directly, and opens and closes an editor
 * for tests. Both the wait for the window and the picture check rest on the same recursive search
 * of the window tree. Each query opens and closes its own display connection, so no connection is
 * kept between calls; only the error handler, once installed, stays in force for the whole
 * process.
 */
#include "XErrors.h"

#include "common/TestMessageLoop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <set>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

struct Found
{
    ::Window window = 0;
    long long area = 0;
    int depth = 0;
};

// Depth-first through the children of window, so the host's own window is never a candidate. Best
// is shared by the whole recursion.
void search (Display* display, ::Window window, int depth, Found& best)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (! XQueryTree (display, window, &root, &parent, &children, &count))
        return;

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes{};

        // A window is viewable only if its ancestors are mapped too, so skipping an unmapped one
        // with its subtree loses nothing.
        if (! XGetWindowAttributes (display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;

        const auto area = (long long) attributes.width * attributes.height;

        // On equal areas the deeper window wins: an 800x600 child at depth 1 gives way to its
        // 800x600 child at depth 2, while an equal sibling does not replace the first found.
        if (area > best.area || (area == best.area && depth + 1 > best.depth))
            best = {children[i], area, depth + 1};

        search (display, children[i], depth + 1, best);
    }

    if (children != nullptr)
        XFree (children);
}
} // namespace

std::uintptr_t findPluginWindow (std::uintptr_t hostWindow)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr || hostWindow == 0)
    {
        if (display != nullptr)
            XCloseDisplay (display);

        return 0;
    }

    Found best;
    search (display, (::Window) hostWindow, 0, best);
    XCloseDisplay (display);
    return (std::uintptr_t) best.window;
}

bool showsPicture (std::uintptr_t hostWindow)
{
    // Window ids belong to the server, so this one holds on the new connection.
    const auto window = (::Window) findPluginWindow (hostWindow);
    auto* display = window != 0 ? XOpenDisplay (nullptr) : nullptr;

    if (display == nullptr)
        return false;

    XWindowAttributes attributes{};
    XImage* image = nullptr;

    if (XGetWindowAttributes (display, window, &attributes) && attributes.width > 0 && attributes.height > 0)
        image = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap);

    std::set<unsigned long> colours;

    if (image != nullptr)
    {
        constexpr int steps = 32;

        // Samples a 32 by 32 grid; at width 800 the last column is 31 * 800 / 32 = 775, inside the
        // image.
        for (int i = 0; i < steps; ++i)
            for (int j = 0; j < steps; ++j)
                colours.insert (XGetPixel (image, i * attributes.width / steps, j * attributes.height / steps));

        XDestroyImage (image);
    }

    XCloseDisplay (display);
    return colours.size() > 2;
}

bool waitForPluginWindow (juce::Component& hostEditor, int timeoutMs)
{
    return runMessageLoopUntil ([&hostEditor]
                                {
                                    auto* peer = hostEditor.getPeer();
                                    return peer != nullptr && findPluginWindow ((std::uintptr_t) peer->getNativeHandle()) != 0; },
                                timeoutMs);
}

void ignoreXErrors()
{
    XSetErrorHandler (ignoreXError);
}

OpenEditor::OpenEditor (juce::AudioPluginInstance& instance)
    : editor (instance.createEditorIfNeeded())
{
    if (editor != nullptr)
    {
        // Must precede addToDesktop, which creates the window.
        ignoreXErrors();
        editor->addToDesktop (0);
        editor->setVisible (true);
    }
}

OpenEditor::~OpenEditor()
{
    if (editor == nullptr)
        return;

    editor->setVisible (false);
    editor->removeFromDesktop();
    pumpMessages();
    editor.reset();
    pumpMessages();
}
