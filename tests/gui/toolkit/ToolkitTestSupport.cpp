#include "ToolkitTestSupport.h"

#include "common/TestMessageLoop.h"

#include <X11/Xlib.h>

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

MouseDriver::MouseDriver (juce::Component& c)
    : component (c)
{
    XSetErrorHandler (ignoreXError);
    component.setTopLeftPosition (100, 100);
    component.addToDesktop (0);
    component.setVisible (true);
    pumpMessages();
}

MouseDriver::~MouseDriver()
{
    leave();
    component.removeFromDesktop();
}

void MouseDriver::send (juce::Point<int> position, juce::ModifierKeys modifiers)
{
    if (auto* peer = component.getPeer())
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

void MouseDriver::leave()
{
    send ({-1000, -1000}, {});
}

void MouseDriver::click (juce::Point<int> position, juce::ModifierKeys buttonAndKeys)
{
    press (position, buttonAndKeys);
    release (position, buttonAndKeys);
}
