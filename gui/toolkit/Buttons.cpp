/*
 * Builds icon buttons and flat text buttons whose state colours are derived from a few base
 * colours. An icon button recolours its SVG into six drawables when the icon is set, and the
 * framework then switches between them; a flashing one just flips its toggle state from a timer. A
 * flat button works out its colours at each paint from the toggle, mouse and enabled state. The
 * variant with an icon measures its text in resized, and its painting relies on that width.
 */
#include "gui/toolkit/Buttons.h"

#include "gui/toolkit/Icons.h"
#include "platform/Timeouts.h"

#include <cmath>

int widthToShow (juce::TextButton& button, int height)
{
    // The framework's text buttons indent their text by the smaller of 0.6
    // of the font's height and a little more than a quarter of the height.
    const auto font = button.getLookAndFeel().getTextButtonFont (button, height);
    // A font 15 high in a button 24 high gives min (9, 8) = 8. A text 100 wide at a scale of 0.7
    // then needs 70 + 2 * 8 + 1 = 87.
    const auto indent = juce::jmin (juce::roundToInt (font.getHeight() * 0.6f), 2 + height / 4);
    return (int) std::ceil (font.getStringWidthFloat (button.getButtonText()) * juce::Font::getDefaultMinimumHorizontalScaleFactor()) + 2 * indent + 1;
}

namespace
{
juce::Colour scaled (juce::Colour colour, int numerator, int denominator)
{
    // Multiplying before dividing loses only the final fraction: 200 at 5/7 is 1000 / 7 = 142. The
    // result fits a byte as long as the numerator is not above the denominator.
    const auto scale = [=] (juce::uint8 c)
    { return (juce::uint8) ((int) c * numerator / denominator); };
    return juce::Colour (scale (colour.getRed()), scale (colour.getGreen()), scale (colour.getBlue()), colour.getAlpha());
}

std::unique_ptr<juce::Drawable> makeDrawable (juce::XmlElement* svg, juce::Colour colour)
{
    if (svg == nullptr)
        return {};

    // Set on the root element, from which shapes without a stroke of their own inherit it. This
    // changes the caller's document, and a later call simply overwrites the colour.
    svg->setAttribute ("stroke", colourToHashHex (colour));
    return juce::Drawable::createFromSVG (*svg);
}

juce::Colour withBrightnessTimes (juce::Colour colour, float factor)
{
    // Capped at full brightness: 0.8 times 1.4 gives 1. Black has a brightness of 0 and stays
    // black.
    return colour.withBrightness (juce::jmin (1.0f, colour.getBrightness() * factor));
}
} // namespace

//==============================================================================
IconButton::IconButton (const juce::String& svg, juce::Colour colour)
    : juce::DrawableButton ({}, juce::DrawableButton::ImageOnButtonBackground)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setIcon (svg, colour, theme->aquaColour);
}

IconButton::IconButton (const juce::String& svg, juce::Colour colour, juce::Colour onColour)
    : juce::DrawableButton ({}, juce::DrawableButton::ImageOnButtonBackground)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setIcon (svg, colour, onColour);
}

IconButton::IconButton (juce::Colour colour)
    : juce::DrawableButton ({}, juce::DrawableButton::ImageOnButtonBackground)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setExpandCollapseIcons (colour, theme->aquaColour);
}

std::array<juce::Colour, 6> IconButton::getStateColours (juce::Colour colour, juce::Colour onColour, juce::Colour accent)
{
    return {scaled (colour, 5, 7), colour, accent, scaled (onColour, 10, 13), onColour, accent};
}

void IconButton::setIcon (const juce::String& svg, juce::Colour colour, juce::Colour onColour)
{
    setImagesFrom (svg, svg, colour, onColour);
}

void IconButton::setExpandCollapseIcons (juce::Colour colour, juce::Colour onColour)
{
    setImagesFrom (Icons::chevronsDown(), Icons::chevronsUp(), colour, onColour);
}

void IconButton::setImagesFrom (const juce::String& offSvg, const juce::String& onSvg, juce::Colour colour, juce::Colour onColour)
{
    const auto colours = getStateColours (colour, onColour, theme->accentColour);
    auto off = juce::parseXML (offSvg);
    auto on = juce::parseXML (onSvg);
    std::unique_ptr<juce::Drawable> images[6];

    // The first three images come from the off drawing, the rest from the on drawing. Each is
    // parsed once and recoloured between images.
    for (int i = 0; i < 6; ++i)
        images[i] = makeDrawable (i < 3 ? off.get() : on.get(), colours[(size_t) i]);

    // The framework copies the drawables, so the local ones may go. The two null slots are the
    // disabled images, for which it shows the normal image fainter.
    setImages (images[0].get(), images[1].get(), images[2].get(), nullptr, images[3].get(), images[4].get(), images[5].get(), nullptr);
}

void IconButton::clicked (const juce::ModifierKeys& modifiers)
{
    // The framework calls this before the listeners and onClick, so they already see the modifiers
    // of their own click.
    lastClickModifiers = modifiers;
}

//==============================================================================
FlashingIconButton::FlashingIconButton (const juce::String& svg, juce::Colour colour, juce::Colour onColour)
    : IconButton (svg, colour, onColour)
{
}

void FlashingIconButton::setFlashing (bool on)
{
    if (on)
    {
        // The interval is read only here, so a change of iconFlashMs acts from the next start. The
        // first flip comes one interval later.
        startTimer (Timeouts::iconFlashMs.load());
        return;
    }

    stopTimer();
    setToggleState (false, juce::dontSendNotification);
}

void FlashingIconButton::timerCallback()
{
    setToggleState (! getToggleState(), juce::dontSendNotification);
}

//==============================================================================
SimpleButton::SimpleButton()
{
    backgroundColour = theme->nearBlackColour;
    textColour = theme->dimTextColour;

    // Each channel keeps 5/7 of its distance to 255: 20 becomes 255 - 235 * 5 / 7 = 87. This is
    // done once, so a later change of backgroundColour leaves backgroundOnColour as it was.
    const auto towardsWhite = [] (juce::uint8 c)
    { return (juce::uint8) (255.0 - (255.0 - (double) c) * 5.0 / 7.0); };
    backgroundOnColour = juce::Colour (towardsWhite (backgroundColour.getRed()), towardsWhite (backgroundColour.getGreen()), towardsWhite (backgroundColour.getBlue()), backgroundColour.getAlpha());
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

int SimpleButton::getFontHeightFor (int buttonHeight) const noexcept
{
    if (buttonHeight <= 7)
        return 9;

    return buttonHeight <= 9 ? 10 : fontHeight;
}

juce::Colour SimpleButton::getBackgroundFor (bool highlighted, bool down) const
{
    const auto base = getToggleState() ? backgroundOnColour : backgroundColour;
    // The factors multiply: pressed under the mouse is 1.4 * 1.4 = 1.96 times as bright, up to the
    // cap.
    return withBrightnessTimes (base, (down ? 1.4f : 1.0f) * (highlighted ? 1.4f : 1.0f));
}

juce::Colour SimpleButton::getTextColourFor (bool highlighted, bool down) const
{
    if (! isEnabled())
        return withBrightnessTimes (textColour, 0.6f);

    return withBrightnessTimes (textColour, (getToggleState() ? 1.4f : 1.0f) * (down ? 1.2f : 1.0f) * (highlighted ? 1.2f : 1.0f));
}

void SimpleButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto base = getBackgroundFor (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    if (cornerSize == 0.0f)
    {
        g.setColour (base);
        g.fillAll();
        g.setColour (outlineColour);
        g.drawRect (getLocalBounds(), 1);
    }
    else
    {
        const juce::Rectangle<float> area (0.5f, 0.25f, (float) getWidth() - 1.0f, (float) getHeight() - 0.5f);
        g.setColour (outlineColour);
        g.drawRoundedRectangle (area, cornerSize, 1.0f);
        g.setColour (base);
        g.fillRoundedRectangle (area, cornerSize);
    }

    g.setColour (getTextColourFor (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
    g.setFont ((float) getFontHeightFor (getHeight()));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
SimpleButtonWithIcon::SimpleButtonWithIcon (const juce::String& text, const juce::String& svg, juce::Colour iconColour, int iconW, int iconH, int gapWidth, int iconOffset, int textOffset)
    : iconWidth (iconW)
    , iconHeight (iconH)
    , gap (gapWidth)
    , iconYOffset (iconOffset)
    , textYOffset (textOffset)
{
    setButtonText (text);

    if (auto xml = juce::parseXML (svg))
    {
        icon = makeDrawable (xml.get(), iconColour);

        if (icon != nullptr)
        {
            // The icon is a child component lying on the button, so it must let clicks through.
            icon->setInterceptsMouseClicks (false, false);
            addAndMakeVisible (*icon);
        }
    }
}

void SimpleButtonWithIcon::resized()
{
    // paintButton sets no font, so the text is measured in the default one. A text changed later
    // is measured again only at the next resize.
    textWidth = (int) std::ceil (juce::Font().getStringWidthFloat (getButtonText()));
    const auto total = textWidth + gap + iconWidth;
    // In a button of 100 by 20, a text of 40, a gap of 6 and an icon of 12 by 12 put the icon at x
    // = (100 - 58) / 2 = 21 and y = 4, before its offset.
    const juce::Rectangle<int> area ((getWidth() - total) / 2, (getHeight() - iconHeight) / 2 + iconYOffset, juce::jmin (total, iconWidth), iconHeight);

    if (icon != nullptr && area.getWidth() > 0 && area.getHeight() > 0)
        icon->setTransformToFit (area.toFloat(), juce::RectanglePlacement::stretchToFit);
}

juce::Rectangle<int> SimpleButtonWithIcon::getTextArea() const
{
    return {(getWidth() - (iconWidth + textWidth)) / 2 + iconWidth, (getHeight() - iconHeight) / 2 + textYOffset, textWidth, iconHeight};
}

void SimpleButtonWithIcon::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // cornerSize and fontHeight have no effect in this override. The icon is not drawn here
    // either, as it paints itself as a child.
    g.setColour (getBackgroundFor (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
    g.fillAll();
    g.setColour (outlineColour);
    g.drawRect (getLocalBounds(), 1);

    const auto factor = (getToggleState() ? 1.4f : 1.0f) * (shouldDrawButtonAsDown ? 1.2f : 1.0f) * (shouldDrawButtonAsHighlighted ? 1.2f : 1.0f);
    g.setColour (withBrightnessTimes (textColour, factor));
    g.drawText (getButtonText(), getTextArea(), juce::Justification::centredLeft, true);
}
