#include "ToolkitTestSupport.h"

#include "common/TestMessageLoop.h"
#include "gui/toolkit/Buttons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Xlib's name for a key event would hide the framework's class.
#undef KeyPress

namespace
{
// The framework installs its X error handler only in application programs;
// in a test program Xlib's default handler would end the process on the
// first harmless error (a fresh Xvfb lacks the atom "WM_PROTOCOLS", which
// every new window names).
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

std::vector<juce::Colour> getStrokeColours (const juce::Drawable* drawable)
{
    std::vector<juce::Colour> colours;

    if (drawable == nullptr)
        return colours;

    if (auto* shape = dynamic_cast<const juce::DrawableShape*> (drawable))
        if (shape->getStrokeType().getStrokeThickness() > 0.0f)
            colours.push_back (shape->getStrokeFill().colour);

    for (auto* child : drawable->getChildren())
    {
        const auto more = getStrokeColours (dynamic_cast<const juce::Drawable*> (child));
        colours.insert (colours.end(), more.begin(), more.end());
    }

    return colours;
}

bool coloursNear (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
           && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance && std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance;
}

void ignoreHarmlessXErrors()
{
    XSetErrorHandler (ignoreXError);
}

namespace
{
// Whichever test of a program runs first may be the one that opens the
// display (a program run alone, shuffled or sharded): every program that
// shows windows lives through the harmless errors from its start, not only
// after some other test installed the handler.
struct HarmlessXErrorsIgnored final : testing::Environment
{
    void SetUp() override { ignoreHarmlessXErrors(); }
};

[[maybe_unused]] testing::Environment* const harmlessXErrorsIgnored = testing::AddGlobalTestEnvironment (new HarmlessXErrorsIgnored);
} // namespace

namespace
{
// One clock for every driver, so a new driver's events never come before
// what an earlier one sent (the framework would take a press as the second
// click of a double-click, or a drag as going back in time).
juce::int64 lastEventTime = 0;

juce::int64 nextEventTime (int gapMs)
{
    lastEventTime = juce::jmax (juce::Time::currentTimeMillis(), lastEventTime) + gapMs;
    return lastEventTime;
}
} // namespace

MouseDriver::MouseDriver (juce::Component& c)
    : component (&c)
    ,
    // A component already shown inside another window (a call-out box's
    // content) is driven through that window, where it is: taken out onto a
    // window of its own it would leave its box, which then, being modal,
    // would take the driver's clicks as clicks outside it.
    ownsWindow (c.getPeer() == nullptr || c.isOnDesktop())
{
    ignoreHarmlessXErrors();

    if (ownsWindow)
    {
        c.setTopLeftPosition (100, 100);
        c.addToDesktop (0);
        c.setVisible (true);
    }

    pumpMessages();
}

MouseDriver::MouseDriver (juce::Component& window, WhereItIs)
    : component (&window)
    , ownsWindow (false)
{
    ignoreHarmlessXErrors();
}

MouseDriver::~MouseDriver()
{
    if (component == nullptr)
        return;

    leave();

    if (ownsWindow)
        component->removeFromDesktop();
}

void MouseDriver::send (juce::Point<int> position, juce::ModifierKeys modifiers)
{
    if (auto* peer = component != nullptr ? component->getPeer() : nullptr)
    {
        // Keys held come from the framework's record of the keyboard, which
        // the window system's key events would keep.
        juce::ModifierKeys::currentModifiers = modifiers;
        const auto inWindow = peer->getComponent().getLocalPoint (component.getComponent(), position);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow.toFloat(), modifiers, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, nextEventTime (pendingGapMs));
        pendingGapMs = eventGapMs;
    }
}

void MouseDriver::move (juce::Point<int> position)
{
    send (position, {});
}

void MouseDriver::press (juce::Point<int> position, juce::ModifierKeys buttonAndKeys)
{
    // Separate presses are a person's separate clicks, never a double-click.
    pendingGapMs = 1000;
    send (position, {});
    send (position, buttonAndKeys);
}

void MouseDriver::drag (juce::Point<int> position, juce::ModifierKeys buttonAndKeys)
{
    send (position, buttonAndKeys);
}

void MouseDriver::release (juce::Point<int> position, juce::ModifierKeys keys)
{
    send (position, keys.withoutMouseButtons());
}

void warpPointer (juce::Component& component, juce::Point<int> position)
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        const auto screen = component.localPointToGlobal (position);
        XWarpPointer (display, None, DefaultRootWindow (display), 0, 0, 0, 0, screen.x, screen.y);
        XSync (display, False);
        XCloseDisplay (display);
    }
}

namespace
{
// The window of the root's children that holds window (a window manager's
// frame, or the window itself).
Window topLevelOf (Display* display, Window window)
{
    for (int depth = 0; depth < 16 && window != 0; ++depth)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int numChildren = 0;

        if (! XQueryTree (display, window, &root, &parent, &children, &numChildren))
            return 0;

        if (children != nullptr)
            XFree (children);

        if (parent == root)
            return window;

        window = parent;
    }

    return 0;
}

// The component's area on the screen, in the display's pixels; empty while
// its window does not show.
juce::Rectangle<int> screenAreaOf (Display* display, juce::Component& component)
{
    auto* peer = component.getPeer();

    if (peer == nullptr)
        return {};

    const auto window = (Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    XWindowAttributes attributes{};
    int x = 0, y = 0;
    Window child = 0;

    if (! XGetWindowAttributes (display, window, &attributes) || attributes.map_state != IsViewable
        || ! XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child))
        return {};

    auto& top = peer->getComponent();
    const auto scale = peer->getPlatformScaleFactor() * (double) top.getDesktopScaleFactor();
    const auto area = (top.getLocalArea (&component, component.getLocalBounds()).toDouble() * scale).toNearestInt() + juce::Point<int> (x, y);
    return area.getIntersection ({DisplayWidth (display, DefaultScreen (display)), DisplayHeight (display, DefaultScreen (display))});
}
} // namespace

double shareOfScreenPainted (juce::Component& component, std::initializer_list<juce::uint32> plainColours)
{
    auto* display = component.getPeer() != nullptr ? XOpenDisplay (nullptr) : nullptr;

    if (display == nullptr)
        return 0.0;

    XSetErrorHandler (ignoreXError);
    const auto area = screenAreaOf (display, component);
    const auto root = DefaultRootWindow (display);
    long painted = 0;

    // The windows stacked above the component's: what they cover does not
    // show.
    juce::RectangleList<int> covered;
    Window rootOfTree = 0, parent = 0, *children = nullptr;
    unsigned int numChildren = 0;
    const auto top = area.isEmpty() ? 0 : topLevelOf (display, (Window) (juce::pointer_sized_uint) component.getPeer()->getNativeHandle());

    if (top != 0 && XQueryTree (display, root, &rootOfTree, &parent, &children, &numChildren))
    {
        auto above = false;

        for (unsigned int i = 0; i < numChildren; ++i)
        {
            XWindowAttributes attributes{};

            if (above && XGetWindowAttributes (display, children[i], &attributes) && attributes.map_state == IsViewable)
                covered.add ({attributes.x, attributes.y, attributes.width + 2 * attributes.border_width, attributes.height + 2 * attributes.border_width});

            above = above || children[i] == top;
        }

        if (children != nullptr)
            XFree (children);
    }

    // What the screen shows there.
    if (auto* image = top != 0 ? XGetImage (display, root, area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap) : nullptr)
    {
        for (int y = 0; y < area.getHeight(); ++y)
        {
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = (juce::uint32) (XGetPixel (image, x, y) & 0xffffff);

                if (! covered.containsPoint (area.getPosition() + juce::Point<int> (x, y))
                    && std::none_of (plainColours.begin(), plainColours.end(), [pixel] (juce::uint32 c)
                                     { return (c & 0xffffff) == pixel; }))
                    ++painted;
            }
        }

        XDestroyImage (image);
    }

    XCloseDisplay (display);
    return area.isEmpty() ? 0.0 : (double) painted / ((double) area.getWidth() * area.getHeight());
}

void coverOnScreen (juce::Component& component, juce::uint32 colour)
{
    auto* display = component.getPeer() != nullptr ? XOpenDisplay (nullptr) : nullptr;

    if (display == nullptr)
        return;

    XSetErrorHandler (ignoreXError);
    const auto area = screenAreaOf (display, component);

    if (! area.isEmpty())
    {
        // The server fills a mapped window with its background at once and,
        // once it goes, tells the windows below to paint what it covered.
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = colour & 0xffffff;
        const auto cover = XCreateWindow (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight(), 0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised (display, cover);
        XSync (display, False);
        XDestroyWindow (display, cover);
        XSync (display, False);
    }

    XCloseDisplay (display);
}

void MouseDriver::leave()
{
    send ({-1000, -1000}, {});
}

void MouseDriver::click (juce::Point<int> position, juce::ModifierKeys buttonAndKeys)
{
    press (position, buttonAndKeys);
    release (position, buttonAndKeys);
}

void MouseDriver::doubleClick (juce::Point<int> position)
{
    click (position);
    send (position, juce::ModifierKeys::leftButtonModifier);
    release (position);
}

void MouseDriver::wheel (juce::Point<int> position, float deltaY, juce::ModifierKeys keys)
{
    send (position, keys);

    if (auto* peer = component != nullptr ? component->getPeer() : nullptr)
    {
        juce::MouseWheelDetails details;
        details.deltaX = 0.0f;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        const auto inWindow = peer->getComponent().getLocalPoint (component.getComponent(), position);
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, inWindow.toFloat(), nextEventTime (eventGapMs), details);
    }
}

void pressKey (juce::Component& component, const juce::KeyPress& key)
{
    if (auto* peer = component.getPeer())
        peer->handleKeyPress (key);
}

void typeText (juce::Component& component, const juce::String& text)
{
    for (auto character : text)
        pressKey (component, juce::KeyPress ((int) character, {}, character));
}

juce::Colour pixelAt (juce::Component& component, int x, int y)
{
    return component.createComponentSnapshot (component.getLocalBounds()).getPixelAt (x, y);
}

bool clickInWindow (juce::Component& target, juce::ModifierKeys buttonAndKeys)
{
    auto* peer = target.getPeer();

    if (peer == nullptr || ! target.isShowing() || ! target.isEnabled() || target.isCurrentlyBlockedByAnotherModalComponent())
        return false;

    const auto middle = peer->getComponent().getLocalPoint (&target, target.getLocalBounds().getCentre());

    if (auto* hit = peer->getComponent().getComponentAt (middle); hit != &target && ! target.isParentOf (hit))
        return false;

    const auto position = middle.toFloat();
    const auto send = [&] (juce::ModifierKeys modifiers, int gapMs)
    {
        juce::ModifierKeys::currentModifiers = modifiers;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, modifiers, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, nextEventTime (gapMs));
    };

    send ({}, 1000);
    send (buttonAndKeys, 20);
    send (buttonAndKeys.withoutMouseButtons(), 20);
    return true;
}

ModalScript::ModalScript (std::function<bool()> step, int timeout)
    : ModalScript (std::vector<std::function<bool()>>{std::move (step)}, timeout)
{
}

ModalScript::ModalScript (std::vector<std::function<bool()>> s, int timeout)
    : steps (std::move (s))
    , timeoutMs (timeout)
    , deadline (juce::Time::getMillisecondCounter() + (juce::uint32) timeout)
{
    startTimer (20);
}

ModalScript::~ModalScript()
{
    stopTimer();
}

void ModalScript::timerCallback()
{
    if (! allDone())
    {
        auto* front = juce::Component::getCurrentlyModalComponent();

        if (steps[next]())
        {
            ++next;
            actedIn = front;
            deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        }
    }

    if (allDone() && (actedIn == nullptr || ! actedIn->isCurrentlyModal (false)))
    {
        stopTimer();
        return;
    }

    // Nothing waits for a script while no modal loop runs.
    auto& modal = *juce::ModalComponentManager::getInstance();

    if ((juce::int32) (juce::Time::getMillisecondCounter() - deadline) < 0 || modal.getNumModalComponents() == 0)
        return;

    stopTimer();
    timedOut = true;

    if (allDone())
        ADD_FAILURE() << "the modal window a scripted step acted in was still open after " << timeoutMs << " ms (a lost click?); every modal window is dismissed";
    else
        ADD_FAILURE() << "scripted modal step " << next + 1 << " of " << steps.size() << " did not complete within " << timeoutMs << " ms; every modal window is dismissed";

    while (auto* component = modal.getModalComponent (0))
        component->exitModalState (0);
}

namespace
{
int countCallOutBoxes (bool dismiss)
{
    auto& desktop = juce::Desktop::getInstance();
    auto count = 0;

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
        {
            ++count;

            if (dismiss)
                box->dismiss();
        }
    }

    return count;
}
} // namespace

bool closeAllCallOutBoxes (int timeoutMs)
{
    countCallOutBoxes (true);
    return runMessageLoopUntil ([]
                                { return countCallOutBoxes (false) == 0; },
                                timeoutMs);
}

//==============================================================================
namespace
{
struct CountingImage final : public juce::CachedComponentImage
{
    explicit CountingImage (std::shared_ptr<int> c)
        : count (std::move (c))
    {
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++*count;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++*count;
        return true;
    }
    void releaseResources() override {}

    std::shared_ptr<int> count;
};

void countRepaintsOf (juce::Component& c, const std::shared_ptr<int>& count, std::vector<juce::Component::SafePointer<juce::Component>>& counted)
{
    c.setCachedComponentImage (new CountingImage (count));
    counted.emplace_back (&c);

    for (auto* child : c.getChildren())
        countRepaintsOf (*child, count, counted);
}
} // namespace

RepaintCounter::RepaintCounter (juce::Component& root)
{
    countRepaintsOf (root, count, counted);
    // Installing an image repaints its component.
    reset();
}

RepaintCounter::~RepaintCounter()
{
    for (auto& c : counted)
        if (auto* component = c.getComponent())
            component->setCachedComponentImage (nullptr);
}

//==============================================================================
namespace
{
juce::String pathOf (const juce::Component& c, const juce::Component& root)
{
    juce::StringArray parts;

    for (auto* p = &c; p != nullptr && p != &root; p = p->getParentComponent())
    {
        const auto& self = *p;
        auto name = juce::String (typeid (self).name());
        parts.insert (0, p->getName().isNotEmpty() ? p->getName() + " (" + name + ")" : name);
    }

    return parts.joinIntoString (" / ");
}

// The widest line of text, with room for as many lines as fit.
float widthNeeded (const juce::Font& font, const juce::String& text, int lines)
{
    auto widest = 0.0f;

    for (const auto& line : juce::StringArray::fromLines (text))
        widest = juce::jmax (widest, font.getStringWidthFloat (line));

    // Wrapped text needs its width over the lines it may take; a lone word
    // cannot wrap.
    if (lines > 1 && ! text.containsChar ('\n') && text.trim().containsChar (' '))
        return widest / (float) lines;

    return widest;
}

// text in font inside area, squeezed down to minimumScale of its width at
// most (the framework's fitted text squeezes a line before it cuts it; plain
// drawn text squeezes nothing). Taller than its component by more than the
// font's descent allows, it runs into whatever lies below.
void check (std::vector<UnfittingText>& found, const juce::Component& root, const juce::Component& c, const juce::String& text, const juce::Font& font, juce::Rectangle<int> area, float minimumScale)
{
    if (text.trim().isEmpty())
        return;

    if (font.getHeight() > (float) c.getHeight() + 2.0f)
    {
        found.push_back ({pathOf (c, root) + " (height)", text, font.getHeight(), c.getHeight()});
        return;
    }

    const auto lines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));
    const auto needed = widthNeeded (font, text, lines) * minimumScale;

    // A pixel for the rounding of glyph positions.
    if (needed > (float) area.getWidth() + 1.0f)
        found.push_back ({pathOf (c, root), text, needed, area.getWidth()});
}

// How far the framework's fitted text squeezes a line.
float fittedScale (float minimumHorizontalScale)
{
    return minimumHorizontalScale > 0.0f ? minimumHorizontalScale : juce::Font::getDefaultMinimumHorizontalScaleFactor();
}

void checkGroupTitle (std::vector<UnfittingText>& found, const juce::Component& root, juce::GroupComponent& group)
{
    // The framework's group outline: a 15-pixel bold title, 4 pixels of gap
    // either side, inside 5-pixel corners, drawn without squeezing.
    const auto text = group.getText();

    if (text.trim().isEmpty())
        return;

    const juce::Font font (15.0f, juce::Font::bold);
    const auto textWidth = font.getStringWidthFloat (text) + 8.0f;
    const auto room = (float) group.getWidth() - 10.0f - 8.0f;

    if (textWidth > room + 1.0f)
        found.push_back ({pathOf (group, root), text, textWidth, (int) room});
}

// The text a widget shows itself, if it is one that shows text.
juce::String textShownBy (juce::Component& c)
{
    if (auto* label = dynamic_cast<juce::Label*> (&c))
        return label->getText();

    if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        return box->getText().isNotEmpty() ? box->getText() : box->getTextWhenNothingSelected();

    if (auto* button = dynamic_cast<juce::Button*> (&c))
        return button->getButtonText();

    return {};
}

// Inside a viewport a component may lie outside what shows: it is scrolled to.
bool isInsideViewport (const juce::Component& c, const juce::Component& root)
{
    for (auto* p = c.getParentComponent(); p != nullptr && p != &root; p = p->getParentComponent())
        if (dynamic_cast<const juce::Viewport*> (p) != nullptr)
            return true;

    return false;
}

void walk (std::vector<UnfittingText>& found, const juce::Component& root, juce::Component& c)
{
    // The root is walked whether or not it is on the screen yet.
    if (&c != &root && ! c.isVisible())
        return;

    if (&c != &root)
    {
        // A widget given no room, or partly outside its parent (which cuts
        // it off), shows its text no better than one that is too narrow.
        const auto text = textShownBy (c);

        if (text.trim().isNotEmpty())
        {
            if (c.getWidth() <= 0 || c.getHeight() <= 0)
            {
                found.push_back ({pathOf (c, root) + " (no room)", text, 0.0f, 0});
                return;
            }

            if (auto* parent = c.getParentComponent(); parent != nullptr && ! isInsideViewport (c, root)
                                                       && ! parent->getLocalBounds().contains (c.getBounds()))
                found.push_back ({pathOf (c, root) + " (cut by its parent at " + parent->getLocalBounds().toString() + ")", text, (float) c.getRight(), parent->getWidth()});
        }
    }

    if (c.getWidth() <= 0 || c.getHeight() <= 0)
        return;

    auto& lf = c.getLookAndFeel();

    if (auto* label = dynamic_cast<juce::Label*> (&c))
    {
        if (! label->isBeingEdited())
            check (found, root, c, label->getText(), lf.getLabelFont (*label), lf.getLabelBorderSize (*label).subtractedFrom (label->getLocalBounds()), fittedScale (label->getMinimumHorizontalScale()));
    }
    else if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
    {
        if (box->getSelectedId() == 0 && box->getText().isEmpty())
            for (auto* child : box->getChildren())
                if (auto* boxLabel = dynamic_cast<juce::Label*> (child))
                    check (found, root, c, box->getTextWhenNothingSelected(), lf.getComboBoxFont (*box), lf.getLabelBorderSize (*boxLabel).subtractedFrom (boxLabel->getBounds()), fittedScale (boxLabel->getMinimumHorizontalScale()));
    }
    else if (auto* group = dynamic_cast<juce::GroupComponent*> (&c))
    {
        checkGroupTitle (found, root, *group);
    }
    else if (auto* simple = dynamic_cast<SimpleButton*> (&c))
    {
        // SimpleButtonWithIcon lays its text out at its own width.
        if (dynamic_cast<SimpleButtonWithIcon*> (&c) == nullptr)
            check (found, root, c, simple->getButtonText(), juce::Font ((float) simple->getFontHeightFor (c.getHeight())), c.getLocalBounds().withHeight (juce::jmin (c.getHeight(), simple->getFontHeightFor (c.getHeight()) + 4)), 1.0f);
    }
    else if (auto* textButton = dynamic_cast<juce::TextButton*> (&c))
    {
        const auto font = lf.getTextButtonFont (*textButton, c.getHeight());
        const auto yIndent = juce::jmin (4, c.proportionOfHeight (0.3f));
        const auto cornerSize = juce::jmin (c.getHeight(), c.getWidth()) / 2;
        const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
        const auto leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (textButton->isConnectedOnLeft() ? 4 : 2));
        const auto rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (textButton->isConnectedOnRight() ? 4 : 2));
        auto area = juce::Rectangle<int> (leftIndent, yIndent, c.getWidth() - leftIndent - rightIndent, c.getHeight() - yIndent * 2);
        // At most two lines.
        area.setHeight (juce::jmin (area.getHeight(), (int) (font.getHeight() * 2.0f)));
        check (found, root, c, textButton->getButtonText(), font, area, fittedScale (0.0f));
    }
    else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&c))
    {
        const auto fontSize = juce::jmin (15.0f, (float) c.getHeight() * 0.75f);
        const auto tickWidth = fontSize * 1.1f;
        check (found, root, c, toggle->getButtonText(), juce::Font (fontSize), c.getLocalBounds().withTrimmedLeft (juce::roundToInt (tickWidth) + 10).withTrimmedRight (2), fittedScale (0.0f));
    }

    for (auto* child : c.getChildren())
        walk (found, root, *child);
}
} // namespace

std::vector<UnfittingText> findUnfittingTexts (juce::Component& root)
{
    std::vector<UnfittingText> found;
    walk (found, root, root);
    return found;
}

std::string describeTexts (const std::vector<UnfittingText>& texts)
{
    juce::String out;

    for (const auto& t : texts)
        out << "\"" << t.text << "\" needs " << juce::String (t.needed, 1) << " px, has " << t.available << ": " << t.where << "\n";

    return out.toStdString();
}

//==============================================================================
juce::Button* findButtonWithText (juce::Component& root, const juce::String& text)
{
    return findChildOfType<juce::Button> (root, [&] (juce::Button& b)
                                          { return b.getButtonText() == text; });
}
