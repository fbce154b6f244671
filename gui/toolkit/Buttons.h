#pragma once

#include "gui/toolkit/EditorResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The width a text button of that height needs to show its text whole on one
// line between the indents the look and feel keeps at its ends, squeezed no
// further than the framework squeezes a line before it cuts it.
int widthToShow (juce::TextButton& button, int height);

// A drawable button whose six state images are one small SVG icon (Icons.h)
// with its stroke recoloured: normal is the colour at 5/7, over the colour,
// down the theme's accent; the "on" images the same with the on-colour (at
// 10/13 for normal). It takes no keyboard focus and records the modifier
// keys of each click for its owner's click callback.
class IconButton : public juce::DrawableButton
{
public:
    // The on-colour is the theme's aqua.
    IconButton (const juce::String& svg, juce::Colour colour);
    IconButton (const juce::String& svg, juce::Colour colour, juce::Colour onColour);
    // An expand/collapse button (see setExpandCollapseIcons).
    explicit IconButton (juce::Colour colour);

    // Rebuilds every image; owners call it again to recolour.
    void setIcon (const juce::String& svg, juce::Colour colour, juce::Colour onColour);
    // Chevrons down while off, up while on: the toggle state tells whether
    // the owner is expanded.
    void setExpandCollapseIcons (juce::Colour colour, juce::Colour onColour);

    // The colours of the six images, in setImages order: normal, over, down,
    // normal-on, over-on, down-on.
    static std::array<juce::Colour, 6> getStateColours (juce::Colour colour, juce::Colour onColour, juce::Colour accent);

    juce::ModifierKeys lastClickModifiers;

protected:
    void clicked (const juce::ModifierKeys& modifiers) override;

    ThemeRef theme{*this};

private:
    void setImagesFrom (const juce::String& offSvg, const juce::String& onSvg, juce::Colour colour, juce::Colour onColour);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};

// An icon button that blinks between its off and on images while a learn
// mode is active: every Timeouts::iconFlashMs (500 ms) it flips its toggle
// state without notifying anyone.
class FlashingIconButton : public IconButton, private juce::Timer
{
public:
    FlashingIconButton (const juce::String& svg, juce::Colour colour, juce::Colour onColour);

    // Off stops the blinking and leaves the button showing its off image.
    void setFlashing (bool on);
    bool isFlashing() const noexcept { return isTimerRunning(); }
    using juce::Timer::getTimerInterval;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlashingIconButton)
};

// A flat text button in the theme's colours, brighter while pressed, under
// the mouse or on. Owners may change the public colours and sizes after
// construction. Takes no keyboard focus.
class SimpleButton : public juce::TextButton
{
public:
    SimpleButton();

    // The font height the text is drawn with at a button height.
    int getFontHeightFor (int buttonHeight) const noexcept;
    // The colours of the background and the text in a state.
    juce::Colour getBackgroundFor (bool highlighted, bool down) const;
    juce::Colour getTextColourFor (bool highlighted, bool down) const;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Colour backgroundColour;
    // backgroundColour moved 2/7 of the way towards white.
    juce::Colour backgroundOnColour;
    juce::Colour outlineColour{0x00000000};
    juce::Colour textColour;
    int fontHeight = 14;
    float cornerSize = 0.0f;

protected:
    ThemeRef theme{*this};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleButton)
};

// A SimpleButton with an SVG icon left of its text, the two centred as one.
class SimpleButtonWithIcon : public SimpleButton
{
public:
    SimpleButtonWithIcon (const juce::String& text, const juce::String& svg, juce::Colour iconColour, int iconWidth, int iconHeight, int gap, int iconYOffset, int textYOffset);

    void resized() override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Where the text is drawn, once resized.
    juce::Rectangle<int> getTextArea() const;

    std::unique_ptr<juce::Drawable> icon;
    int iconWidth, iconHeight, gap, iconYOffset, textYOffset;
    int textWidth = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleButtonWithIcon)
};
