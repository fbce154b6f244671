// Which window another belongs to is said in the window system's own terms,
// declared with its own headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/toolkit/WindowPlacement.h"

#include "gui/toolkit/EditorResources.h"

namespace
{
::Display* frameworkDisplay()
{
    // Asks without creating, so a query never sets up the connection itself. Null means there is
    // no display to talk to, and the callers below give up on it.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

::Window nativeWindowOf (const juce::Component& component)
{
    // A component inside a window yields the window that holds it. 0 stands for a component on no
    // window.
    auto* peer = component.getPeer();
    return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

// The property WM_TRANSIENT_FOR and the type WINDOW are predefined atoms of
// the protocol (68 and 33).
constexpr ::Atom transientForAtom = 68, windowTypeAtom = 33;

// A dialog as the framework's launch options make it, which carries the
// resources of the editor that opened it to its content: the dialog is a
// window of its own, outside that editor's component tree.
class CarryingDialog final : public juce::DialogWindow, public EditorResources::Carrier
{
public:
    CarryingDialog (EditorResources& resourcesToCarry, juce::DialogWindow::LaunchOptions& options)
        : juce::DialogWindow (options.dialogTitle,
                              options.dialogBackgroundColour,
                              options.escapeKeyTriggersCloseButton,
                              true,
                              options.componentToCentreAround != nullptr
                                  ? juce::Component::getApproximateScaleFactorForComponent (options.componentToCentreAround)
                                  : 1.0f)
        , resources (resourcesToCarry)
    {
        // Releasing empties options.content, so who owns the content is asked first. The same
        // options cannot launch a second dialog afterwards: launchOnScreen returns null for empty
        // content.
        if (options.content.willDeleteObject())
            setContentOwned (options.content.release(), true);
        else
            setContentNonOwned (options.content.release(), true);

        // Comes after the content is set, because the window takes its size from the content.
        centreAroundComponent (options.componentToCentreAround, getWidth(), getHeight());
        setResizable (options.resizable, options.useBottomRightCornerResizer);
        setUsingNativeTitleBar (options.useNativeTitleBar);
        setAlwaysOnTop (anyWindowAlwaysOnTop());
    }

    // Hiding a modal window ends its modal state, and launchOnScreen asked for the dialog to be
    // deleted when that happens. Nothing may use the dialog after it closes.
    void closeButtonPressed() override { setVisible (false); }
    EditorResources* getCarriedResources() const noexcept override { return &resources; }

private:
    // A dialog stays above a window that stays above the others.
    static bool anyWindowAlwaysOnTop()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* component = desktop.getComponent (i); component->isVisible() && component->isAlwaysOnTop())
                return true;

        return false;
    }

    // Only a reference, so the resources must outlive the dialog.
    EditorResources& resources;
};

// From the desktop's coordinates to those of a window that draws at its own
// scale, and back.
float toWindowScale (const juce::Component& window)
{
    // With a global scale of 1 and a window scale of 2 the factor is 0.5: 1920 desktop units are
    // 960 of the window's. Multiplying goes to the window's units, dividing goes back.
    const auto scale = window.getDesktopScaleFactor();
    return scale > 0.0f ? juce::Desktop::getInstance().getGlobalScaleFactor() / scale : 1.0f;
}
} // namespace

juce::Rectangle<int> WindowPlacement::usableScreenArea (juce::Point<int> point)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();

    // The nearest screen for a point on none.
    if (auto* display = displays.getDisplayForPoint (point))
        return display->userArea;

    if (auto* display = displays.getPrimaryDisplay())
        return display->userArea;

    // An empty area tells callers that no screen is known, and they then leave the window as it
    // is.
    return {};
}

juce::Rectangle<int> WindowPlacement::usableScreenArea (const juce::Component& component)
{
    // The centre decides which screen counts for a component that spans two.
    return usableScreenArea (component.getScreenBounds().getCentre());
}

juce::Rectangle<int> WindowPlacement::fitInside (juce::Point<int> position, juce::Point<int> size, juce::Rectangle<int> area)
{
    // The size is cut first, so the limits below never cross. In an area from 0 to 1920, a width
    // of 400 at x 1800 moves to x 1520; a width of 2500 becomes 1920 at x 0.
    const auto width = juce::jmin (size.x, area.getWidth());
    const auto height = juce::jmin (size.y, area.getHeight());
    return {juce::jlimit (area.getX(), area.getRight() - width, position.x),
            juce::jlimit (area.getY(), area.getBottom() - height, position.y),
            width,
            height};
}

juce::Rectangle<int> WindowPlacement::roomInsideFrame (juce::Rectangle<int> area)
{
    // The native frame lies outside the bounds the framework sets, so its room is taken off the
    // area: the title bar at the top, a border at both sides and the bottom.
    return area.withTrimmedTop (ScreenFittedContent::nativeTitleBarRoom)
        .reduced (ScreenFittedContent::nativeBorderRoom, 0)
        .withTrimmedBottom (ScreenFittedContent::nativeBorderRoom);
}

void WindowPlacement::keepWhollyOnScreen (juce::ResizableWindow& window)
{
    auto area = usableScreenArea (window.getScreenBounds().getCentre());

    if (window.isUsingNativeTitleBar())
        area = roomInsideFrame (area);

    // Fitting into an empty area would shrink the window to nothing.
    if (! area.isEmpty())
        window.setBounds (fitInside (window.getPosition(), {window.getWidth(), window.getHeight()}, area));
}

juce::DialogWindow* WindowPlacement::launchOnScreen (EditorResources& resources, juce::DialogWindow::LaunchOptions& options)
{
    if (options.content == nullptr)
        return nullptr;

    // Owned by nobody here: the last argument of enterModalState has the dialog deleted once it is
    // dismissed, so the returned pointer must not be deleted or kept beyond that.
    auto* window = new CarryingDialog (resources, options);
    window->enterModalState (true, nullptr, true);
    // This also makes a dialog smaller when its content is larger than the screen.
    keepWhollyOnScreen (*window);
    return window;
}

int WindowPlacement::runModalOnScreen (EditorResources& resources, juce::DialogWindow::LaunchOptions& options)
{
    auto* window = launchOnScreen (resources, options);
    // The dialog is already modal, so this only waits for its end. A dialog closed by its close
    // button gives 0 too, the same as one that was never launched.
    return window != nullptr ? window->runModalLoop() : 0;
}

unsigned long WindowPlacement::getTopLevelWindow (const juce::Component& component)
{
    auto* display = frameworkDisplay();
    auto window = nativeWindowOf (component);

    if (display == nullptr || window == 0)
        return 0;

    auto& x = *juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // True asks for an existing atom only, so the result is None where no program has made it yet.
    // The walk then relies on the root alone.
    const auto wmState = x.xInternAtom (display, "WM_STATE", True);

    // Up from the component's window to the one the window manager marked
    // as its client (WM_STATE), or, with no window manager, the one right
    // below the root.
    for (int depth = 0; depth < 64; ++depth)
    {
        if (wmState != None)
        {
            ::Atom type = None;
            int format = 0;
            unsigned long numItems = 0, bytesLeft = 0;
            unsigned char* data = nullptr;

            // Only the property's presence matters, hence any type and one item. The call also
            // succeeds for a missing property, but leaves type at None.
            if (x.xGetWindowProperty (display, window, wmState, 0, 1, False, AnyPropertyType, &type, &format, &numItems, &bytesLeft, &data) == Success)
            {
                if (data != nullptr)
                    x.xFree (data);

                if (type != None)
                    return window;
            }
        }

        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int numChildren = 0;

        // Only root and parent are wanted, but the list of children comes along and has to be
        // freed.
        if (x.xQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
            return 0;

        if (children != nullptr)
            x.xFree (children);

        // Also the way out when no window on the path carries the mark. A parent of 0 means the
        // walk stands on the root itself.
        if (parent == 0 || parent == root)
            return window;

        window = parent;
    }

    return window;
}

void WindowPlacement::belongTo (juce::Component& window, const juce::Component& owner)
{
    auto* display = frameworkDisplay();
    const auto own = nativeWindowOf (window);
    const auto ownerWindow = (::Window) getTopLevelWindow (owner);

    // Both components need a native window by now. When the owner sits inside the window itself,
    // the two are equal and no relation is written.
    if (display == nullptr || own == 0 || ownerWindow == 0 || ownerWindow == own)
        return;

    auto& x = *juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // Xlib takes items of format 32 as longs, even where a long has 64 bits, so the value must be
    // passed from a long.
    const long value = (long) ownerWindow;
    x.xChangeProperty (display, own, transientForAtom, windowTypeAtom, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&value), 1);
    // Sends the request now instead of leaving it in Xlib's buffer.
    x.xFlush (display);
}

unsigned long WindowPlacement::getOwnerWindow (const juce::Component& window)
{
    auto* display = frameworkDisplay();
    const auto own = nativeWindowOf (window);

    if (display == nullptr || own == 0)
        return 0;

    auto& x = *juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Atom type = None;
    int format = 0;
    unsigned long numItems = 0, bytesLeft = 0;
    unsigned char* data = nullptr;
    unsigned long ownerWindow = 0;

    if (x.xGetWindowProperty (display, own, transientForAtom, 0, 1, False, windowTypeAtom, &type, &format, &numItems, &bytesLeft, &data) == Success && data != nullptr)
    {
        // Anything but exactly one window id counts as no owner, and the result stays 0. Xlib
        // returns the item as a long, as belongTo passed it.
        if (type == windowTypeAtom && format == 32 && numItems == 1)
            ownerWindow = (unsigned long) *reinterpret_cast<const long*> (data);

        x.xFree (data);
    }

    return ownerWindow;
}

//==============================================================================
ScreenFittedContent::ScreenFittedContent (juce::DocumentWindow& w)
    : window (w)
{
}

ScreenFittedContent::~ScreenFittedContent()
{
    // The window must not keep the scroller as its content, nor the editor keep this listener,
    // once this object is gone.
    clear();
}

juce::Rectangle<int> ScreenFittedContent::getArea() const
{
    // Rounds outwards: a width of 1366 at a factor of 2/3 is 910.67 and becomes 911.
    auto area = (desktopArea.toFloat() * toWindowScale (window)).getSmallestIntegerContainer();

    // The window manager's frame goes around such a window.
    return window.isUsingNativeTitleBar() ? WindowPlacement::roomInsideFrame (area) : area;
}

void ScreenFittedContent::show (juce::Component& editorToShow, juce::Rectangle<int> area)
{
    // Lets go of any earlier editor first. The editor is never owned, so it has to be cleared
    // before its owner deletes it.
    clear();
    editor = &editorToShow;
    editor->addComponentListener (this);

    // An empty area stands for the screen the window is on. The window's position is in its own
    // units and is turned back into the desktop's for the lookup.
    if (area.isEmpty())
        area = WindowPlacement::usableScreenArea ((window.getPosition().toFloat() / toWindowScale (window)).roundToInt());

    // Set before the content, since setting that can resize the editor and so call fit, which
    // reads this area.
    desktopArea = area;
    window.setContentNonOwned (editor, true);
    fit();
}

void ScreenFittedContent::clear()
{
    if (editor == nullptr)
        return;

    // Goes first, so that taking the editor out cannot call fit again.
    editor->removeComponentListener (this);

    if (scroller != nullptr)
        scroller->setViewedComponent (nullptr, false);

    // The window lets go of its content before the scroller is deleted, or it would hold a
    // dangling pointer.
    window.clearContentComponent();
    scroller.reset();
    editor = nullptr;
}

void ScreenFittedContent::fit()
{
    const auto area = getArea();

    if (editor == nullptr || fitting || area.isEmpty())
        return;

    // Resizing the window resizes its content, which calls back here.
    const juce::ScopedValueSetter<bool> busy (fitting, true);
    const auto border = window.getContentComponentBorder();
    // Room for the content alone, without the border and title bar that the window draws itself.
    const juce::Point<int> room{area.getWidth() - border.getLeftAndRight(), area.getHeight() - border.getTopAndBottom()};
    // The editor keeps its full size inside the scroller, so this comparison also finds when
    // scrolling is no longer needed.
    const juce::Point<int> natural{editor->getWidth(), editor->getHeight()};

    if (natural.x <= room.x && natural.y <= room.y)
    {
        if (scroller != nullptr)
        {
            // The order matters: the editor leaves the scroller, the window takes it as content,
            // and only then is the scroller deleted.
            scroller->setViewedComponent (nullptr, false);
            window.setContentNonOwned (editor, true);
            scroller.reset();
        }
    }
    else
    {
        if (scroller == nullptr)
        {
            scroller = std::make_unique<juce::Viewport>();
            // False keeps the scroller from owning the editor, so resetting the scroller leaves
            // the editor alive.
            scroller->setViewedComponent (editor, false);
            window.setContentNonOwned (scroller.get(), true);
        }

        // A scroll bar takes room from the other direction.
        const auto bar = scroller->getScrollBarThickness();
        // With a bar of 8 and room for 1200 x 800, an editor of 1000 x 900 scrolls vertically and
        // the scroller becomes 1008 x 800. One of 1250 x 700 scrolls horizontally and gets 1200 x
        // 708.
        auto width = natural.x, height = natural.y;

        if (height > room.y)
            width += bar;

        if (width > room.x)
            height += bar;

        if (height > room.y && natural.y <= room.y)
            width += bar;

        // The window follows its content's size.
        scroller->setSize (juce::jmax (1, juce::jmin (width, room.x)), juce::jmax (1, juce::jmin (height, room.y)));
    }

    window.setBounds (WindowPlacement::fitInside (window.getPosition(), {window.getWidth(), window.getHeight()}, area));
}

void ScreenFittedContent::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // Scrolling moves the editor inside the scroller, so moves alone are ignored.
    if (wasResized)
        fit();
}
