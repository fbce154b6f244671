#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class EditorResources;

// Where a window of its own that shows one editor (a plug-in's, a
// built-in's, a node's of a plug-in graph) goes: wholly on a screen, so
// that its title bar and close button can be reached, however large its
// editor and wherever it was asked to be.
namespace WindowPlacement
{
// The part of the screen that holds point (in desktop coordinates) that
// windows may use, without the desktop's panels; the main screen's when
// the point is on none.
juce::Rectangle<int> usableScreenArea (juce::Point<int> point);

// The same for the screen that holds the middle of component, which is on
// the desktop or inside a window that is.
juce::Rectangle<int> usableScreenArea (const juce::Component& component);

// A window of size whose top-left corner is wanted at position, no larger
// than area and moved as little as keeps it inside area.
juce::Rectangle<int> fitInside (juce::Point<int> position, juce::Point<int> size, juce::Rectangle<int> area);

// Where a window with the system's title bar may lie inside area: room is
// left above and around it for the frame the window manager draws.
juce::Rectangle<int> roomInsideFrame (juce::Rectangle<int> area);

// Puts a window that is on the desktop (a dialog) wholly on the screen that
// holds its middle, its frame included: moved as little as that takes, and
// smaller where the screen is smaller (its content follows its size).
void keepWhollyOnScreen (juce::ResizableWindow& window);

// Launches the dialog as options.launchAsync() does, wholly on its screen,
// carrying resources (those of the editor that opens it) to its content.
juce::DialogWindow* launchOnScreen (EditorResources& resources, juce::DialogWindow::LaunchOptions& options);
// Runs the dialog as options.runModal() does, wholly on its screen,
// carrying resources to its content.
int runModalOnScreen (EditorResources& resources, juce::DialogWindow::LaunchOptions& options);

// Makes window (on the desktop, best before it is shown) belong to the
// top-level window that holds owner, as a dialog belongs to its program's
// main window: the window manager keeps it above that window, and a click
// on that window does not bury it, yet it stays below other programs'
// windows. The top-level window is the one the window manager manages: the
// owner's own window, or, for an editor inside a host's window, the host's.
// Nothing happens where either is on no window.
void belongTo (juce::Component& window, const juce::Component& owner);

// The native window that window was made to belong to (0: none), as a
// window manager reads it.
unsigned long getOwnerWindow (const juce::Component& window);
// The top-level window (as the window manager manages it) that holds
// component; 0 when it is on no window.
unsigned long getTopLevelWindow (const juce::Component& component);
} // namespace WindowPlacement

// Shows an editor in a document window that stays wholly inside a screen
// area: the window takes the editor's size while that fits in the area, and
// shows the editor in a scrolled view no larger than the area while it does
// not, so that every part of it can still be reached. Whenever the editor
// changes its size the window follows, and its top-left corner moves as
// little as keeps it inside the area. A window with the system's title bar
// leaves room above and around it for the frame the window manager draws.
//
// The area is in the desktop's coordinates (those of the screens' areas);
// the window may draw at a scale of its own. Message thread only.
class ScreenFittedContent final : private juce::ComponentListener
{
public:
    // Room for a window manager's frame around a window with the system's
    // title bar.
    static constexpr int nativeTitleBarRoom = 40, nativeBorderRoom = 8;

    explicit ScreenFittedContent (juce::DocumentWindow& window);
    ~ScreenFittedContent() override;

    // Makes editor (not owned) the window's content, fitted into area (an
    // empty area: the screen that holds the window's top-left corner), and
    // places the window there.
    void show (juce::Component& editor, juce::Rectangle<int> area);
    // Takes the editor out of the window, which is left without content.
    void clear();

    // The window's size and place for the editor's current size.
    void fit();

    // The scrolled view the editor shows in while it does not fit; null
    // while it does.
    juce::Viewport* getScroller() const noexcept { return scroller.get(); }
    // The area in the window's own coordinates.
    juce::Rectangle<int> getArea() const;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    juce::DocumentWindow& window;
    juce::Component::SafePointer<juce::Component> editor;
    std::unique_ptr<juce::Viewport> scroller;
    juce::Rectangle<int> desktopArea;
    bool fitting = false;

    JUCE_DECLARE_NON_COPYABLE (ScreenFittedContent)
};
