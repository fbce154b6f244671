// Icon buttons (six recoloured images, the click's modifier keys, the
// blinking learn button), the flat text buttons and the icon catalogue.
#include "gui/toolkit/Buttons.h"

#include "ToolkitTestSupport.h"
#include "common/TestMessageLoop.h"
#include "gui/toolkit/Icons.h"
#include "platform/Timeouts.h"

#include <gtest/gtest.h>

namespace
{
// The stroke colour of the image the button shows in a state.
juce::Colour strokeOf (const juce::Drawable* image)
{
    const auto colours = getStrokeColours (image);
    // An image without strokes gives transparent black, so a comparison fails instead of reading
    // from an empty list.
    return colours.empty() ? juce::Colour() : colours.front();
}

// A drawable drawn at its own size (24 x 24).
juce::Image render (const juce::Drawable& drawable)
{
    juce::Image image (juce::Image::ARGB, 24, 24, true);
    juce::Graphics g (image);
    drawable.draw (g, 1.0f);
    return image;
}
} // namespace

TEST (IconButton, SixImagesFromOneIconRecolouredByState)
{
    juce::SharedResourcePointer<GuiTheme> theme;
    const juce::Colour colour (0xff59fce0), onColour (0xff102030);

    const auto colours = IconButton::getStateColours (colour, onColour, theme->accentColour);
    // The order is normal, over and down while off, then the same three while on. The normal shade
    // is the given colour divided by 1.4 while off (252 becomes 180, 224 becomes 160) and three
    // quarters of the on-colour while on (16, 32, 48 become 12, 24, 36). The pressed shade is the
    // same in both states.
    const juce::uint32 expected[] = {0xff3fb4a0, 0xff59fce0, 0xff29c49f, 0xff0c1824, 0xff102030, 0xff29c49f};

    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (colours[i].getARGB(), expected[i]) << i;

    // Alpha is kept by the scaling and never written into the stroke.
    EXPECT_EQ (IconButton::getStateColours (juce::Colour (0x8059fce0), onColour, theme->accentColour)[0].getARGB(), 0x803fb4a0u);

    IconButton button (Icons::smallTarget(), colour, onColour);
    EXPECT_EQ (strokeOf (button.getNormalImage()).getARGB(), 0xff3fb4a0u);
    EXPECT_EQ (strokeOf (button.getOverImage()).getARGB(), 0xff59fce0u);
    EXPECT_EQ (strokeOf (button.getDownImage()).getARGB(), 0xff29c49fu);
    EXPECT_EQ (getStrokeColours (button.getNormalImage()).size(), 2u); // both circles

    // The getters answer for the current toggle state, so the same three calls now return the on
    // images.
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (strokeOf (button.getNormalImage()).getARGB(), 0xff0c1824u);
    EXPECT_EQ (strokeOf (button.getOverImage()).getARGB(), 0xff102030u);
    EXPECT_EQ (strokeOf (button.getDownImage()).getARGB(), 0xff29c49fu);

    // Recolouring rebuilds them; the default on-colour is the theme's aqua.
    IconButton plain (Icons::x(), theme->lightGreyColour);
    plain.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (strokeOf (plain.getOverImage()).getARGB(), theme->aquaColour.getARGB());
    // The button is still on, so its normal image comes from the new on-colour: three quarters of
    // 0x0d (13) is 9.75, rounded to 10, or 0x0a.
    plain.setIcon (Icons::x(), juce::Colour (0xff000070), juce::Colour (0xff00000d));
    EXPECT_EQ (strokeOf (plain.getNormalImage()).getARGB(), 0xff00000au);
    EXPECT_FALSE (plain.getWantsKeyboardFocus());
    EXPECT_FALSE (plain.getMouseClickGrabsKeyboardFocus());
}

TEST (IconButton, ExpandCollapseShowsChevronsDownWhileOffAndUpWhileOn)
{
    // Given a colour and no icon, the button uses its own pair of chevron drawings, so off and on
    // differ in shape.
    IconButton button (juce::Colour (0xffffffff));
    const auto off = render (*button.getNormalImage());
    button.setToggleState (true, juce::dontSendNotification);
    const auto on = render (*button.getNormalImage());

    // The down chevrons' lower tip at (12, 18); the up chevrons' upper tip
    // at (12, 6).
    EXPECT_GT (off.getPixelAt (12, 18).getAlpha(), 200);
    EXPECT_LT (on.getPixelAt (12, 18).getAlpha(), 60);
    EXPECT_GT (on.getPixelAt (12, 6).getAlpha(), 200);
    EXPECT_LT (off.getPixelAt (12, 6).getAlpha(), 60);
}

TEST (IconButton, AClickRecordsItsModifiersBeforeTheCallback)
{
    IconButton button (Icons::smallTarget(), juce::Colours::white);
    button.setSize (24, 24);
    juce::ModifierKeys seen;
    int clicks = 0;
    // The keys are copied inside the callback, because reading them after the click would also
    // pass if they were recorded too late.
    button.onClick = [&]
    {
        seen = button.lastClickModifiers;
        ++clicks;
    };

    MouseDriver mouse (button);
    mouse.click ({12, 12}, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    ASSERT_EQ (clicks, 1);
    EXPECT_TRUE (seen.isAltDown());
    EXPECT_FALSE (seen.isShiftDown());

    // This click carries Shift without Alt, which shows that a click replaces the recorded keys
    // and does not add to them.
    mouse.click ({12, 12}, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    ASSERT_EQ (clicks, 2);
    EXPECT_TRUE (seen.isShiftDown());
    EXPECT_FALSE (seen.isAltDown());
}

TEST (FlashingIconButton, BlinksEveryIntervalWithoutNotifyingAndStopsOff)
{
    {
        FlashingIconButton button (Icons::learnPlus(), juce::Colours::white, juce::Colours::aqua);
        button.setFlashing (true);
        EXPECT_EQ (button.getTimerInterval(), 500);
        button.setFlashing (false);
    }

    // Shortens the interval to 10 ms for the rest of the test. Declared before the button, it is
    // also destroyed after it.
    const Timeouts::ScopedValue fast (Timeouts::iconFlashMs, 10);
    FlashingIconButton button (Icons::learnPlus(), juce::Colours::white, juce::Colours::aqua);
    int notifications = 0;
    button.onClick = [&]
    { ++notifications; };
    // A toggle made with dontSendNotification does not reach this callback, so a blink that
    // announced itself while turning on would be counted.
    button.onStateChange = [&]
    {
        if (button.getToggleState())
            ++notifications;
    };

    button.setFlashing (true);
    EXPECT_TRUE (button.isFlashing());
    EXPECT_EQ (button.getTimerInterval(), 10);

    // It alternates between the off and the on image.
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return button.getToggleState(); },
                                      2000));
    // Seeing on, off and on again proves that the blinking goes both ways, and it leaves the
    // button on, which the stop below needs. The 2000 ms are only a ceiling.
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return ! button.getToggleState(); },
                                      2000));
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return button.getToggleState(); },
                                      2000));

    // Stopped on an "on" tick: it shows its off image and stays there.
    button.setFlashing (false);
    EXPECT_FALSE (button.isFlashing());
    EXPECT_FALSE (button.getToggleState());
    // Three more periods give a timer that was still running the time to turn the button on again.
    ASSERT_TRUE (waitForTimerPeriods (10, 3)); // its flash interval here
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (notifications, 0);
}

TEST (SimpleButton, ColoursFontsAndPaint)
{
    juce::SharedResourcePointer<GuiTheme> theme;
    SimpleButton button;

    EXPECT_EQ (button.backgroundColour.getARGB(), 0xff121212u);
    EXPECT_EQ (button.backgroundOnColour.getARGB(), 0xff555555u);
    EXPECT_EQ (button.outlineColour.getARGB(), 0u);
    EXPECT_EQ (button.textColour.getARGB(), 0xffa6a6a6u);
    EXPECT_EQ (button.fontHeight, 14);
    EXPECT_EQ (button.cornerSize, 0.0f);
    EXPECT_FALSE (button.getWantsKeyboardFocus());

    // Each pair is a button height and its font height, placed on both sides of each step: 7 gives
    // 9, 8 and 9 give 10, and from 10 on it is 14, even at 30.
    const std::pair<int, int> fontHeights[] = {{5, 9}, {7, 9}, {8, 10}, {9, 10}, {10, 14}, {12, 14}, {30, 14}};

    for (const auto& [height, font] : fontHeights)
        EXPECT_EQ (button.getFontHeightFor (height), font) << height;

    // Brightness factors: 1.4 pressed, 1.4 more under the mouse; the text
    // 1.2 each and 1.4 when on; capped at 1.
    const auto brightness = [] (juce::Colour c)
    { return c.getBrightness(); };
    // 0x12 is 18 of 255, about 0.071, so one factor gives 0.099 and both give 0.138, well apart at
    // a tolerance of 0.005.
    const auto base = brightness (button.backgroundColour);
    EXPECT_NEAR (brightness (button.getBackgroundFor (false, false)), base, 0.005f);
    EXPECT_NEAR (brightness (button.getBackgroundFor (false, true)), base * 1.4f, 0.005f);
    EXPECT_NEAR (brightness (button.getBackgroundFor (true, true)), base * 1.96f, 0.005f);
    // 0xa6 is 166 of 255, about 0.65; times 1.2 * 1.2 = 1.44 it reaches 0.94, still under the cap.
    // Being on multiplies that by 1.4 to 1.31, which is why 1 is expected further down.
    EXPECT_NEAR (brightness (button.getTextColourFor (true, true)), 0.65f * 1.44f, 0.005f);
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_NEAR (brightness (button.getBackgroundFor (false, false)), brightness (button.backgroundOnColour), 0.005f);
    EXPECT_NEAR (brightness (button.getTextColourFor (true, true)), 1.0f, 0.005f);
    // Back to off, since the painted background is compared with the off colour.
    button.setToggleState (false, juce::dontSendNotification);

    // Painted: the background fills the button, the text is drawn in the
    // text colour, at 0.6 of its brightness when disabled.
    button.setButtonText ("HHHH");
    button.setSize (80, 20);
    // Returns the brightest pixel of a snapshot. Antialiased letter edges come out dimmer than the
    // text colour and the background is darker still, so the maximum stands for the text colour.
    // Each call also checks the background near the corner.
    const auto brightestText = [&]
    {
        const auto image = button.createComponentSnapshot (button.getLocalBounds());
        float most = 0.0f;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                most = juce::jmax (most, image.getPixelAt (x, y).getBrightness());

        EXPECT_EQ (image.getPixelAt (1, 1).getARGB(), 0xff121212u);
        return most;
    };

    const auto enabled = brightestText();
    EXPECT_NEAR (enabled, 0.65f, 0.03f);
    button.setEnabled (false);
    EXPECT_NEAR (button.getTextColourFor (false, false).getBrightness(), 0.39f, 0.01f);
    const auto disabled = brightestText();
    // The expected ratio is 0.39 / 0.65 = 0.6. The bounds leave room for glyph rendering but shut
    // out text that is not dimmed, or dimmed twice (0.36).
    EXPECT_LT (disabled, enabled * 0.65f);
    EXPECT_GT (disabled, enabled * 0.45f);
}

TEST (SimpleButtonWithIcon, IconAndTextCentredAsOne)
{
    SimpleButtonWithIcon button ("Add", Icons::plusCircle(), juce::Colour (0xffa6a6a6), 14, 14, 6, 1, -1);
    button.setSize (100, 24);

    ASSERT_NE (button.icon, nullptr);
    EXPECT_EQ (strokeOf (button.icon.get()).getARGB(), 0xffa6a6a6u);

    // Measured rather than written as a number, because the width depends on the font in use.
    const auto textWidth = (int) std::ceil (juce::Font().getStringWidthFloat ("Add"));
    EXPECT_EQ (button.textWidth, textWidth);

    const auto total = textWidth + 6 + 14;
    // The gap of 6 counts towards the centred width: a text 24 wide makes the total 44 and puts
    // the icon at x = 28. Its y is 5 from centring plus the offset 1.
    const juce::Rectangle<float> iconArea ((float) ((100 - total) / 2), (float) ((24 - 14) / 2 + 1), 14.0f, 14.0f);
    const auto drawn = button.icon->getDrawableBounds().transformedBy (button.icon->getTransform());
    EXPECT_NEAR (drawn.getX(), iconArea.getX(), 0.01f);
    EXPECT_NEAR (drawn.getY(), iconArea.getY(), 0.01f);
    EXPECT_NEAR (drawn.getWidth(), 14.0f, 0.01f);
    EXPECT_NEAR (drawn.getHeight(), 14.0f, 0.01f);

    // The gap is not in this sum: a text 24 wide starts at 31 + 14 = 45, 3 pixels after the icon's
    // right edge at 42. Its y is 5 from centring with the offset -1, so 4.
    EXPECT_EQ (button.getTextArea(), juce::Rectangle<int> ((100 - (14 + textWidth)) / 2 + 14, (24 - 14) / 2 - 1, textWidth, 14));
}

TEST (Icons, EveryIconOfTheCatalogueParsesInTheCommonStyle)
{
    const auto catalogue = Icons::getCatalogue();
    EXPECT_EQ (catalogue.size(), 38);
    juce::StringArray names;

    for (const auto& icon : catalogue)
    {
        names.add (icon.name);
        const auto xml = juce::parseXML (icon.svg);
        ASSERT_NE (xml, nullptr) << icon.name;
        EXPECT_EQ (xml->getStringAttribute ("viewBox"), "0 0 24 24") << icon.name;
        EXPECT_EQ (xml->getStringAttribute ("width"), "24") << icon.name;
        EXPECT_EQ (xml->getStringAttribute ("fill"), "none") << icon.name;
        EXPECT_EQ (xml->getStringAttribute ("stroke"), "currentColor") << icon.name;
        EXPECT_EQ (xml->getStringAttribute ("stroke-linecap"), "round") << icon.name;

        // Recoloured, every stroke of it takes the colour and something is
        // drawn inside the box.
        xml->setAttribute ("stroke", "#FF0000");
        // Shapes inherit the root's stroke, so the attribute set above recolours the whole icon; a
        // shape with a stroke colour of its own would fail the loop below.
        const auto drawable = juce::Drawable::createFromSVG (*xml);
        ASSERT_NE (drawable, nullptr) << icon.name;
        const auto colours = getStrokeColours (drawable.get());
        ASSERT_FALSE (colours.empty()) << icon.name;

        for (auto c : colours)
            EXPECT_EQ (c.getARGB(), 0xffff0000u) << icon.name;

        const auto bounds = drawable->getDrawableBounds();
        EXPECT_TRUE (juce::Rectangle<float> (-2.0f, -2.0f, 28.0f, 28.0f).contains (bounds)) << icon.name << " " << bounds.toString();
        // Width and height are added so that a flat line, which has no height, still counts as
        // drawn, while an empty or dot-sized icon does not.
        EXPECT_GT (bounds.getWidth() + bounds.getHeight(), 4.0f) << icon.name;
    }

    EXPECT_EQ (names.size(), juce::StringArray (names).size());
    // Names are compared with case, so the count stays at 38 only if no two are identical.
    names.removeDuplicates (false);
    EXPECT_EQ (names.size(), 38);

    // The zap icon is turned by 10 degrees about its centre.
    EXPECT_EQ (juce::parseXML (Icons::zap())->getStringAttribute ("transform"), "rotate(10 12 12)");
}
