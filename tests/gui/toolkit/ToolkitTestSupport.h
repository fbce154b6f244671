#pragma once

#include "common/TestMessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The stroke colours of every shape in a drawable and its children, in
// drawing order.
std::vector<juce::Colour> getStrokeColours (const juce::Drawable* drawable);

// Two colours that differ by at most tolerance in each component.
bool coloursNear (juce::Colour a, juce::Colour b, int tolerance = 2);

// Puts a component on the desktop (a window of its own under Xvfb), unless
// it is already shown inside another window, and sends it mouse events the
// way the window system would, through its window's peer: enter, exit and
// the component under the mouse follow from the positions, as for a
// person's mouse.
class MouseDriver
{
public:
    explicit MouseDriver (juce::Component& component);
    // Drives a window already on the screen (a modal dialog) where it is,
    // leaving it on the desktop as it was.
    struct WhereItIs
    {
    };
    MouseDriver (juce::Component& window, WhereItIs);
    ~MouseDriver();

    // Positions are in the component's coordinates.
    void move (juce::Point<int> position);
    void press (juce::Point<int> position, juce::ModifierKeys buttonAndKeys = juce::ModifierKeys::leftButtonModifier);
    void drag (juce::Point<int> position, juce::ModifierKeys buttonAndKeys = juce::ModifierKeys::leftButtonModifier);
    void release (juce::Point<int> position, juce::ModifierKeys keys = {});
    // Leaves the window.
    void leave();
    void click (juce::Point<int> position, juce::ModifierKeys buttonAndKeys = juce::ModifierKeys::leftButtonModifier);
    // Two clicks in quick succession (separate presses are a second apart).
    void doubleClick (juce::Point<int> position);
    // One notch of the wheel: up for a positive delta.
    void wheel (juce::Point<int> position, float deltaY, juce::ModifierKeys keys = {});

private:
    void send (juce::Point<int> position, juce::ModifierKeys modifiers);

    // A test may delete the component before its driver (an editor closed
    // to see what goes with it): the driver then leaves it alone.
    juce::Component::SafePointer<juce::Component> component;
    const bool ownsWindow;
    static constexpr int eventGapMs = 20;
    int pendingGapMs = eventGapMs;
};

// A processor's editor opened as a window with a mouse driver on it, and
// closed the way a host closes it (the driver first).
template <typename Editor, typename Processor>
Editor& openEditorWindow (Processor& processor, std::unique_ptr<Editor>& editor, std::unique_ptr<MouseDriver>& mouse)
{
    editor.reset (dynamic_cast<Editor*> (processor.createEditorIfNeeded()));
    mouse = std::make_unique<MouseDriver> (*editor);
    pumpMessages();
    return *editor;
}

template <typename Editor, typename Processor>
void closeEditorWindow (Processor& processor, std::unique_ptr<Editor>& editor, std::unique_ptr<MouseDriver>& mouse)
{
    mouse.reset();

    if (editor != nullptr)
        processor.editorBeingDeleted (editor.get());

    editor.reset();
}

// Puts the display's pointer over a point of a component. A button asks
// the window system whether the pointer is still over it while it is being
// dragged, and MouseDriver's events do not move the pointer.
void warpPointer (juce::Component& component, juce::Point<int> position);

// Key presses the way the window system delivers them: through the peer of
// the window that holds component, to whatever has the keyboard focus.
void pressKey (juce::Component& component, const juce::KeyPress& key);
void typeText (juce::Component& component, const juce::String& text);

// The share of a component's area that a person sees on the screen painted:
// pixels read from the display (so that windows of other code embedded in it
// count too) that are none of the plain colours given, and not under another
// window stacked above the component's. 0 while its window does not show.
double shareOfScreenPainted (juce::Component& component, std::initializer_list<juce::uint32> plainColours);
// Lays a window of the colour over the component's area on the screen and
// takes it away: the windows below are told to paint it again, and what
// nothing paints keeps the colour (or their background), not what was there.
void coverOnScreen (juce::Component& component, juce::uint32 colour);

// The pixel of a component's snapshot.
juce::Colour pixelAt (juce::Component& component, int x, int y);

// Installs an X error handler that lets a test program live through the
// harmless errors of a fresh Xvfb; needed before a test opens a window of its
// own (a dialog, a progress window) without a MouseDriver.
void ignoreHarmlessXErrors();

// Clicks the middle of a component that sits in a window of its own making
// (a call-out box, a dialog), through that window's peer. False, with
// nothing sent, when the click could not land there: the target has no
// window yet or is not showing, is disabled, is blocked by a modal component
// in front of it, or has another component over its middle.
[[nodiscard]] bool clickInWindow (juce::Component& target, juce::ModifierKeys buttonAndKeys = juce::ModifierKeys::leftButtonModifier);

// The content of type Editor of a call-out box showing on the desktop.
template <typename Editor>
Editor* findOpenEditor()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            if (box->isVisible())
                for (auto* child : box->getChildren())
                    if (auto* editor = dynamic_cast<Editor*> (child))
                        return editor;

    return nullptr;
}

// The content of type Content of a dialog window showing on the desktop.
template <typename Content>
Content* findDialogContent()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)); window != nullptr && window->isShowing())
            if (auto* content = dynamic_cast<Content*> (window->getContentComponent()))
                return content;

    return nullptr;
}

// Runs steps on the message loop while a modal loop waits, in turn: every
// 20 ms the current step is tried until it returns true. A step returns false
// to be tried again: what it waits for is not there yet, or its click could
// not land (clickInWindow said so). The last step that returns true must end
// the modal loop it acted in (a click on Cancel, OK, Escape): the script then
// watches the modal component that was in front until it goes. Should a step
// not complete within timeoutMs of the one before, or that component stay
// (a click lost on its way), while a modal loop waits, the script fails the
// test, saying which, and dismisses every modal component, so the loop that
// waits returns and no window test can hang.
class ModalScript final : private juce::Timer
{
public:
    explicit ModalScript (std::function<bool()> step, int timeoutMs = 60000);
    explicit ModalScript (std::vector<std::function<bool()>> steps, int timeoutMs = 60000);
    ~ModalScript() override;

    // True once every step has returned true.
    bool allDone() const noexcept { return next >= steps.size(); }

    // True once the script gave up and dismissed the modal components.
    bool hasTimedOut() const noexcept { return timedOut; }

private:
    void timerCallback() override;

    std::vector<std::function<bool()>> steps;
    size_t next = 0;
    const int timeoutMs;
    juce::uint32 deadline;
    bool timedOut = false;
    juce::Component::SafePointer<juce::Component> actedIn;
};

// The window of type Window titled title that shows on the desktop.
template <typename Window>
Window* findWindowTitled (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<Window*> (desktop.getComponent (i)); window != nullptr && window->getName() == title && window->isShowing())
            return window;

    return nullptr;
}

// The first component of type Type below root (depth first) that matches.
template <typename Type>
Type* findChildOfType (juce::Component& root, const std::function<bool (Type&)>& matches = {})
{
    for (auto* child : root.getChildren())
    {
        if (auto* found = dynamic_cast<Type*> (child); found != nullptr && (matches == nullptr || matches (*found)))
            return found;

        if (auto* below = findChildOfType<Type> (*child, matches))
            return below;
    }

    return nullptr;
}

// The button below root that shows text.
juce::Button* findButtonWithText (juce::Component& root, const juce::String& text);

// Dismisses every call-out box on the desktop and waits until they are gone.
bool closeAllCallOutBoxes (int timeoutMs = 2000);

// Counts the repaints that a component and each of its descendants ask for,
// whether or not a window is there to paint them (it takes the place of
// their cached images, so they paint nothing while it counts).
class RepaintCounter
{
public:
    explicit RepaintCounter (juce::Component& root);
    ~RepaintCounter();

    int getCount() const noexcept { return *count; }
    void reset() noexcept { *count = 0; }

private:
    std::shared_ptr<int> count = std::make_shared<int> (0);
    std::vector<juce::Component::SafePointer<juce::Component>> counted;
};

// A text that does not fit where it is drawn: where it is (the component
// names and classes from the root), the text, the width it needs in its font
// and the width it has.
struct UnfittingText
{
    juce::String where, text;
    float needed = 0.0f;
    int available = 0;
};

// Walks root and every visible component below it and measures the texts
// the framework's widgets and ours draw: labels (which is also how combo
// boxes and knobs show theirs), a combo box's text while nothing is chosen,
// text and toggle buttons, and group titles.
std::vector<UnfittingText> findUnfittingTexts (juce::Component& root);

// One line per text, for a test's failure message.
std::string describeTexts (const std::vector<UnfittingText>& texts);
