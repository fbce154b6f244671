// The main window's smallest size holds under a window manager: what the
// window manager is told keeps the window itself (inside its frame) at
// 900 x 400 at least, so the editor inside is never smaller than its own
// minimum less the window's border.
#include "HostWindowTestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// What a window manager does when it frames a window: it says how wide the
// frame is on each side. Here on a display of the test's own, as the window
// manager would, on a connection of its own.
class FakeWindowManager
{
public:
    FakeWindowManager()
        : display (XOpenDisplay (nullptr))
    {
    }
    ~FakeWindowManager()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isConnected() const noexcept { return display != nullptr; }

    void setFrame (std::uintptr_t window, long left, long right, long top, long bottom)
    {
        const long extents[] = {left, right, top, bottom};
        XChangeProperty (display, (Window) window, XInternAtom (display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (extents), 4);
        XSync (display, False);
    }

    // The smallest and largest size the window asks the window manager for.
    bool readSizeHints (std::uintptr_t window, juce::Rectangle<int>& minimumAndMaximum)
    {
        XSizeHints hints{};
        long supplied = 0;

        if (XGetWMNormalHints (display, (Window) window, &hints, &supplied) == 0 || (hints.flags & PMinSize) == 0)
            return false;

        minimumAndMaximum = {hints.min_width, hints.min_height, hints.max_width, hints.max_height};
        return true;
    }

private:
    Display* display;
};
} // namespace

TEST_F (HostWindowTest, TheWindowManagerIsToldTheWindowsOwnSmallestSize)
{
    FakeWindowManager windowManager;
    ASSERT_TRUE (windowManager.isConnected());
    auto& w = openWindow();
    auto* peer = w.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto handle = (std::uintptr_t) peer->getNativeHandle();

    // A frame as Openbox draws it: 1 pixel at the sides, a 20-pixel title
    // bar and a 5-pixel bottom edge.
    windowManager.setFrame (handle, 1, 1, 20, 5);
    ASSERT_TRUE (runMessageLoopUntil ([peer]
                                      { return peer->getFrameSize().getTopAndBottom() == 25; },
                                      5000))
        << "the window never read its frame";

    // The window manager reads the hints again at each move or resize.
    for (int step = 0; step < 2; ++step)
    {
        w.setBounds (w.getBounds().translated (0, 1).withSizeKeepingCentre (w.getWidth() + 2, w.getHeight() + 2));
        pumpMessages();
    }

    juce::Rectangle<int> hints;
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return windowManager.readSizeHints (handle, hints) && hints.getX() == PlexaEditor::minWidth; },
                                      3000))
        << "minimum " << hints.getX() << " x " << hints.getY();
    EXPECT_EQ (hints.getX(), PlexaEditor::minWidth);
    EXPECT_EQ (hints.getY(), PlexaEditor::minHeight);
    EXPECT_EQ (hints.getWidth(), PlexaEditor::maxWidth);
    EXPECT_EQ (hints.getHeight(), PlexaEditor::maxHeight);

    // The window's own resizing keeps to the same limits, frame or not.
    w.setBoundsConstrained ({10, 40, 300, 100});
    EXPECT_EQ (w.getWidth(), PlexaEditor::minWidth);
    EXPECT_EQ (w.getHeight(), PlexaEditor::minHeight);
    EXPECT_EQ (editor().getWidth(), PlexaEditor::minWidth - 2 * PlexaEditor::windowBorder);
    EXPECT_EQ (editor().getHeight(), PlexaEditor::minHeight - 2 * PlexaEditor::windowBorder);
}
