#include "ToolkitTestSupport.h"

#include "common/TestMessageLoop.h"

#include <X11/Xlib.h>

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

MouseDriver::MouseDriver (juce::Component& c)
    : component (&c)
{
    ignoreHarmlessXErrors();
    c.setTopLeftPosition (100, 100);
    c.addToDesktop (0);
    c.setVisible (true);
    pumpMessages();
}

MouseDriver::~MouseDriver()
{
    if (component == nullptr)
        return;

    leave();
    component->removeFromDesktop();
}

void MouseDriver::send (juce::Point<int> position, juce::ModifierKeys modifiers)
{
    if (auto* peer = component != nullptr ? component->getPeer() : nullptr)
    {
        time += 20;
        // Keys held come from the framework's record of the keyboard, which
        // the window system's key events would keep.
        juce::ModifierKeys::currentModifiers = modifiers;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position.toFloat(), modifiers, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis() + time);
    }
}

void MouseDriver::move (juce::Point<int> position)
{
    send (position, {});
}

void MouseDriver::press (juce::Point<int> position, juce::ModifierKeys buttonAndKeys)
{
    // Separate presses are a person's separate clicks, never a double-click.
    time += 1000;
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
        time += 20;
        juce::MouseWheelDetails details;
        details.deltaX = 0.0f;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, position.toFloat(), juce::Time::currentTimeMillis() + time, details);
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

void clickInWindow (juce::Component& target, juce::ModifierKeys buttonAndKeys)
{
    auto* peer = target.getPeer();

    if (peer == nullptr)
        return;

    const auto position = peer->getComponent().getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
    const auto now = juce::Time::currentTimeMillis();
    const auto send = [&] (juce::ModifierKeys modifiers, juce::int64 time)
    {
        juce::ModifierKeys::currentModifiers = modifiers;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, modifiers, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    };

    send ({}, now);
    send (buttonAndKeys, now + 20);
    send (buttonAndKeys.withoutMouseButtons(), now + 40);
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
