#include "gui/toolkit/WindowPlacement.h"

namespace
{
// From the desktop's coordinates to those of a window that draws at its own
// scale, and back.
float toWindowScale (const juce::Component& window)
{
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

    return {};
}

juce::Rectangle<int> WindowPlacement::usableScreenArea (const juce::Component& component)
{
    return usableScreenArea (component.getScreenBounds().getCentre());
}

juce::Rectangle<int> WindowPlacement::fitInside (juce::Point<int> position, juce::Point<int> size, juce::Rectangle<int> area)
{
    const auto width = juce::jmin (size.x, area.getWidth());
    const auto height = juce::jmin (size.y, area.getHeight());
    return { juce::jlimit (area.getX(), area.getRight() - width, position.x),
             juce::jlimit (area.getY(), area.getBottom() - height, position.y),
             width,
             height };
}

//==============================================================================
ScreenFittedContent::ScreenFittedContent (juce::DocumentWindow& w)
    : window (w)
{
}

ScreenFittedContent::~ScreenFittedContent()
{
    clear();
}

juce::Rectangle<int> ScreenFittedContent::getArea() const
{
    auto area = (desktopArea.toFloat() * toWindowScale (window)).getSmallestIntegerContainer();

    // The window manager's frame goes around such a window.
    if (window.isUsingNativeTitleBar())
        area = area.withTrimmedTop (nativeTitleBarRoom).reduced (nativeBorderRoom, 0).withTrimmedBottom (nativeBorderRoom);

    return area;
}

void ScreenFittedContent::show (juce::Component& editorToShow, juce::Rectangle<int> area)
{
    clear();
    editor = &editorToShow;
    editor->addComponentListener (this);

    if (area.isEmpty())
        area = WindowPlacement::usableScreenArea ((window.getPosition().toFloat() / toWindowScale (window)).roundToInt());

    desktopArea = area;
    window.setContentNonOwned (editor, true);
    fit();
}

void ScreenFittedContent::clear()
{
    if (editor == nullptr)
        return;

    editor->removeComponentListener (this);

    if (scroller != nullptr)
        scroller->setViewedComponent (nullptr, false);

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
    const juce::Point<int> room { area.getWidth() - border.getLeftAndRight(), area.getHeight() - border.getTopAndBottom() };
    const juce::Point<int> natural { editor->getWidth(), editor->getHeight() };

    if (natural.x <= room.x && natural.y <= room.y)
    {
        if (scroller != nullptr)
        {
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
            scroller->setViewedComponent (editor, false);
            window.setContentNonOwned (scroller.get(), true);
        }

        // A scroll bar takes room from the other direction.
        const auto bar = scroller->getScrollBarThickness();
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

    window.setBounds (WindowPlacement::fitInside (window.getPosition(), { window.getWidth(), window.getHeight() }, area));
}

void ScreenFittedContent::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        fit();
}
