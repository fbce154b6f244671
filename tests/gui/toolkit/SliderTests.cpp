// The parameter sliders (value texts, the value menu with the clipboard,
// absolute and relative drags, the wheel, double-click), the small ring knob,
// the MIDI display's bars and indicator, and a slider whose parameter goes
// away under it. Painting is checked by pixel probes.
#include "gui/toolkit/Sliders.h"

#include "ToolkitTestSupport.h"
#include "common/TestMessageLoop.h"
#include "gui/toolkit/PopupEditors.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A level parameter of a layer: -60..12 dB, default 0.
std::unique_ptr<MyParameter> makeLevel()
{
    // Parameters hold a normalised value from 0 to 1. In this range of 72 dB the default of 0 dB
    // sits at 60 / 72, about 0.833, which is where resets in the tests below end up.
    auto parameter = std::make_unique<MyParameter> (0, -60.0f, 12.0f, 0.0f);
    parameter->setLabel ("dB");
    return parameter;
}

// Splits the text of the latest menu into its lines. At least one menu must have been shown, as
// back() on an empty list is undefined. Trimming the end keeps a closing line break from adding an
// empty line, which would upset counts and indices.
juce::StringArray menuLines (const ScriptedUiServices& ui)
{
    return juce::StringArray::fromLines (ui.shown.back().text.trimEnd());
}

// An item that is missing gives false just like a disabled one, so the tests that expect false
// also check the item's line of text.
bool isItemEnabled (const juce::PopupMenu& menu, int itemId)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID == itemId)
            return it.getItem().isEnabled;

    return false;
}

// Angles run clockwise from the top, as the knobs' do. Around (30, 30) with radius 25, 0 degrees
// gives (30, 5), and -135 degrees gives (12, 47) after the fractions are cut off.
juce::Point<int> onRing (float radians, float radius, juce::Point<float> centre)
{
    return {(int) (centre.x + radius * std::sin (radians)), (int) (centre.y - radius * std::cos (radians))};
}
} // namespace

//==============================================================================
TEST (ParameterSlider, ValueTexts)
{
    struct Case
    {
        const char* parameterLabel;
        const char* label;
        const char* suffix;
        float plain;
        int decimals;
        const char* text;
    };

    // The plus sign depends on the parameter's own label and not on the suffix: "Send" has no
    // suffix but a dB parameter and gets one, while the "%" parameter gets none. 0.001 prints as
    // 0.00, so it must not carry a sign either. A line break in the label stays in the text.
    const Case cases[] = {
        {"dB", "Level", "dB", 1.5f, 2, "Level +1.50 dB"},
        {"dB", "Level", "dB", -3.5f, 2, "Level -3.50 dB"},
        {"dB", "Level", "dB", 0.0f, 2, "Level 0.00 dB"},
        {"dB", "Global Gain\n", "dB", 3.5f, 2, "Global Gain\n +3.50 dB"},
        {"%", "Pan", "", 3.5f, 2, "Pan 3.50"},
        {"dB", "Send", "", 6.5f, 1, "Send +6.5"},
        {"dB", "Level", "dB", 0.001f, 2, "Level 0.00 dB"},
    };

    for (const auto& c : cases)
    {
        MyParameter parameter (0, -60.0f, 12.0f, 0.0f);
        parameter.setLabel (c.parameterLabel);
        parameter.setValue (parameter.normalise (c.plain), false);
        ParameterSlider slider (&parameter, {}, c.label, c.suffix);
        // The number of decimals is read when the text is made, so it can be set after
        // construction.
        slider.decimals = c.decimals;
        EXPECT_EQ (slider.getValueText(), c.text) << c.label << " " << c.plain;
    }
}

TEST (ParameterSlider, ValueMenuEditsDefaultsCopiesAndPastes)
{
    ScriptedUiServices ui;
    // Menus and the clipboard now go to the scripted services. The installation is declared after
    // them and so ends before they are destroyed.
    const UiServices::ScopedInstall installed (ui);
    auto level = makeLevel();
    level->setValue (level->normalise (3.5f), false);
    ParameterSlider slider (level.get(), {}, "Global Gain\n", "dB");
    slider.setSize (200, 20);
    ChangeMessageCounter sliderChanges (slider);
    MouseDriver mouse (slider);
    const auto rightClick = [&]
    { mouse.click ({100, 10}, juce::ModifierKeys::rightButtonModifier); };

    // The heading on one line; the clipboard's number offered for pasting.
    ui.clipboard = "-6.5";
    // The answer is the ID of the item to choose. It is set again before each click that should
    // choose something; a click without a new answer stands for a dismissed menu.
    ui.menuAnswers = {ParameterSlider::pasteValueItem};
    rightClick();
    // The number in brackets is the item's ID, 0 for the heading. The label's line break has
    // become a space, which together with the one before the unit makes two. The copy item shows
    // two decimals, the paste item the clipboard's own text.
    EXPECT_EQ (menuLines (ui), (juce::StringArray{"Global Gain  (dB) [0]", "Edit value [1]", "Default value 0 [2]", "Copy value 3.50 [3]", "Paste value -6.5 [4]"}));
    EXPECT_TRUE (isItemEnabled (*ui.menus.back(), ParameterSlider::pasteValueItem));
    // The plain value goes through the normalised float and back, hence the tolerance.
    EXPECT_NEAR (level->getDenormalisedValue(), -6.5f, 1e-4f);

    // Only digits, points and signs can be pasted.
    for (const auto* clipboard : {"1e3", "", " 2", "abc"})
    {
        ui.clipboard = clipboard;
        rightClick();
        EXPECT_EQ (menuLines (ui)[4], "Paste value  [4]") << clipboard;
        EXPECT_FALSE (isItemEnabled (*ui.menus.back(), ParameterSlider::pasteValueItem)) << clipboard;
    }

    // A lone sign pastes as 0.
    ui.clipboard = "-";
    ui.menuAnswers = {ParameterSlider::pasteValueItem};
    rightClick();
    EXPECT_NEAR (level->getDenormalisedValue(), 0.0f, 1e-4f);

    level->setValue (level->normalise (-12.25f), true);
    ui.menuAnswers = {ParameterSlider::copyValueItem};
    rightClick();
    // The copy is the bare number without label or unit, so the paste item would accept it again.
    EXPECT_EQ (ui.clipboard, "-12.25");

    // The default, with the slider's change message.
    pumpMessages();
    const auto changesBefore = sliderChanges.count;
    ui.menuAnswers = {ParameterSlider::defaultValueItem};
    rightClick();
    EXPECT_NEAR (level->getDenormalisedValue(), 0.0f, 1e-4f);
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return sliderChanges.count > changesBefore; },
                                      2000));

    // The extra item, after a separator.
    auto extras = 0;
    slider.extraMenuText = "Reset all";
    slider.onExtraMenuItem = [&]
    { ++extras; };
    ui.menuAnswers = {ParameterSlider::extraItem};
    rightClick();
    EXPECT_EQ (menuLines (ui)[5], "---");
    EXPECT_EQ (menuLines (ui)[6], "Reset all [5]");
    EXPECT_EQ (extras, 1);

    // A Ctrl click is a menu click too; dismissing changes nothing.
    level->setValue (0.25f, false);
    const auto menusShown = ui.menus.size();
    mouse.click ({100, 10}, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (ui.menus.size(), menusShown + 1);
    EXPECT_EQ (level->getValue(), 0.25f);
}

TEST (ParameterSlider, EditValueOpensTheParameterEditorTitledWithTheLabel)
{
    ScriptedUiServices ui;
    const UiServices::ScopedInstall installed (ui);
    auto level = makeLevel();
    level->setValue (level->normalise (-3.25f), false);
    ParameterSlider slider (level.get(), "Layer 1", "Level", "dB");
    slider.setSize (200, 20);
    MouseDriver mouse (slider);

    ui.menuAnswers = {ParameterSlider::editValueItem};
    mouse.click ({100, 10}, juce::ModifierKeys::rightButtonModifier);
    // The menu's heading joins the prefix and the label, while the editor's title below is the
    // label alone.
    EXPECT_EQ (menuLines (ui)[0], "Layer 1 Level (dB) [0]");

    auto* editor = findOpenEditor<PopupParameterEditor>();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->titleLabel.getText(), "Level");
    EXPECT_EQ (editor->textEditor.getText(), "-3.25");
    // These tests have no fixture to close what is left open, so the editor is dismissed, and its
    // end awaited, before the parameter and the slider are destroyed.
    editor->dismiss();
    EXPECT_TRUE (runMessageLoopUntil ([]
                                      { return findOpenEditor<PopupParameterEditor>() == nullptr; },
                                      2000));
}

TEST (ParameterSlider, DragsWithoutJumpingAndResetsOnDoubleClick)
{
    auto level = makeLevel();
    level->setValue (0.2f, false);
    ParameterSlider slider (level.get(), {}, "Level", "dB");
    // Half the height gives the thumb's radius of 5. That leaves 110 - 2 * 5 = 100 pixels of
    // travel, so one pixel is 0.01 of the range, which the numbers below rely on.
    slider.setSize (110, 10);
    EXPECT_EQ (slider.thumbRadius, 5.0f);
    EXPECT_EQ (slider.track, juce::Rectangle<float> (2.75f, 2.75f, 104.5f, 4.5f));

    std::vector<float> values;
    slider.onValueChange = [&] (float v)
    { values.push_back (v); };
    ChangeMessageCounter sliderChanges (slider);
    MouseDriver mouse (slider);

    // Entering tells a value display to show this slider.
    mouse.move ({50, 5});
    // Only the mouse's arrival causes this message, as no value has changed yet. The count is then
    // reset so that the drag's messages can be told from it.
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return sliderChanges.count == 1; },
                                      2000));
    sliderChanges.count = 0;

    // Grabbed 5 pixels right of the thumb's left edge (at 20), the thumb
    // follows the mouse from there.
    mouse.press ({25, 5});
    EXPECT_TRUE (slider.dragging);
    EXPECT_EQ (slider.grabOffset, 5.0f);
    // The offset of 5 is taken off the position: (75 - 5) / 100 = 0.7. At 300 the result would be
    // 2.95 and is held at 1.
    mouse.drag ({75, 5});
    EXPECT_FLOAT_EQ (level->getValue(), 0.7f);
    mouse.drag ({300, 5});
    EXPECT_FLOAT_EQ (level->getValue(), 1.0f);
    mouse.release ({300, 5});
    // The callback gets the normalised value. Press and release add no entries, so the two drags
    // account for the whole list.
    EXPECT_EQ (values, (std::vector<float>{0.7f, 1.0f}));
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return sliderChanges.count > 0; },
                                      2000));

    mouse.doubleClick ({50, 5});
    EXPECT_NEAR (level->getDenormalisedValue(), 0.0f, 1e-4f);

    // Disabled, it ignores the mouse.
    slider.setEnabled (false);
    mouse.press ({50, 5});
    mouse.drag ({100, 5});
    mouse.release ({100, 5});
    EXPECT_NEAR (level->getDenormalisedValue(), 0.0f, 1e-4f);
}

TEST (ParameterSlider, TheWheelStepsAndStopsQuietlyAtTheEnds)
{
    auto level = makeLevel();
    level->setValue (0.5f, false);
    auto callbacks = 0;
    level->setValueCallback ([&] (int, float)
                             { ++callbacks; });
    ParameterSlider slider (level.get(), {}, "Level", "dB");
    slider.setSize (110, 10);
    std::vector<float> values;
    slider.onValueChange = [&] (float v)
    { values.push_back (v); };
    MouseDriver mouse (slider);

    // A wheel move of 0.2 changes the value by 0.01, so one up and two down lead from 0.5 over
    // 0.51 and 0.50 to 0.49, with one callback for each.
    mouse.wheel ({50, 5}, 0.2f);
    EXPECT_FLOAT_EQ (level->getValue(), 0.51f);
    mouse.wheel ({50, 5}, -0.2f);
    mouse.wheel ({50, 5}, -0.2f);
    EXPECT_FLOAT_EQ (level->getValue(), 0.49f);
    EXPECT_EQ (values.size(), 3u);

    // At the top the parameter hears the step, the slider's listeners do not.
    level->setValue (1.0f, false);
    // Messages of the steps above may still be pending, and a counter attached before they are
    // delivered would count them.
    pumpMessages();
    ChangeMessageCounter sliderChanges (slider);
    const auto before = callbacks;
    mouse.wheel ({50, 5}, 0.2f);
    pumpMessages();
    EXPECT_EQ (level->getValue(), 1.0f);
    EXPECT_EQ (values.size(), 3u);
    EXPECT_EQ (sliderChanges.count, 0);
    // The parameter's own callback runs although the value stays at 1, while onValueChange still
    // has its three calls and no change message was sent.
    EXPECT_EQ (callbacks, before + 1);
}

TEST (ParameterSlider, PaintsTrackAndThumb)
{
    juce::SharedResourcePointer<GuiTheme> theme;
    auto level = makeLevel();
    level->setValue (0.0f, false);
    ParameterSlider slider (level.get(), {}, "Level", "dB");
    // With a height of 40 the thumb's radius is 20, so its centre is at x 20 for the value 0 and
    // at 200 - 20 = 180 for 1. These are the points probed.
    slider.setSize (200, 40);

    auto image = slider.createComponentSnapshot (slider.getLocalBounds());
    // The track is an outline: its upper edge is painted at y 11, while its middle at y 20 is
    // clear wherever the thumb is not.
    EXPECT_EQ (image.getPixelAt (100, 11), theme->buttonOnColour);
    EXPECT_EQ (image.getPixelAt (20, 20), theme->cyanColour);
    EXPECT_EQ (image.getPixelAt (100, 20).getAlpha(), 0);

    // A change of the parameter from elsewhere repaints the slider.
    level->setValue (1.0f, true);
    // The slider learns of the change through the message loop. The thumb must appear at the right
    // end and also be gone from the left one.
    pumpMessages();
    image = slider.createComponentSnapshot (slider.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (180, 20), theme->cyanColour);
    EXPECT_NE (image.getPixelAt (20, 20), theme->cyanColour);
}

TEST (ParameterSlider, OutlivesItsParameter)
{
    ScriptedUiServices ui;
    const UiServices::ScopedInstall installed (ui);
    auto level = makeLevel();
    SimpleSlider slider (level.get(), {}, "Level", "dB", {});
    slider.setSize (100, 10);
    MouseDriver mouse (slider);

    // The layer goes; the slider stays on screen until its strip is rebuilt.
    level.reset();
    EXPECT_EQ (slider.getParameter(), nullptr);
    mouse.press ({50, 5});
    mouse.drag ({90, 5});
    mouse.release ({90, 5});
    mouse.wheel ({50, 5}, 0.2f);
    mouse.click ({50, 5}, juce::ModifierKeys::rightButtonModifier);
    EXPECT_TRUE (ui.menus.empty());
    slider.repaint();
    // The label and the unit belong to the slider and remain; the missing value is shown as zero.
    EXPECT_EQ (slider.getValueText(), "Level 0.00 dB");
    (void) slider.createComponentSnapshot (slider.getLocalBounds());
}

//==============================================================================
TEST (SimpleSlider, PaintsTheBarTheMarkerAndTheTitle)
{
    juce::SharedResourcePointer<GuiTheme> theme;
    const juce::Colour colour (0xff406080);
    auto level = makeLevel();
    SimpleSlider slider (level.get(), {}, "Level", "dB", {});
    slider.setBarColour (colour);
    slider.setSize (100, 10);
    EXPECT_FALSE (slider.vertical);

    // At zero: darker background, an outline and a red 2-pixel marker.
    level->setValue (0.004f, false);
    auto image = slider.createComponentSnapshot (slider.getLocalBounds());
    // The background is the bar colour times 0.4: 0x40, 0x60 and 0x80 are 64, 96 and 128, which
    // become 25, 38 and 51, or 0x19, 0x26 and 0x33. The outline is lighter, as darker (0.7) only
    // divides by 1.7.
    EXPECT_EQ (image.getPixelAt (50, 5).getARGB(), 0xff192633u);
    EXPECT_EQ (image.getPixelAt (50, 0), colour.darker (0.7f));
    EXPECT_EQ (image.getPixelAt (0, 5).getARGB(), 0xffff0000u);
    EXPECT_EQ (image.getPixelAt (1, 5).getARGB(), 0xffff0000u);
    EXPECT_EQ (image.getPixelAt (2, 5).getARGB(), 0xff192633u);

    // Half way: the bar to 50 with a bright marker at its end.
    level->setValue (0.5f, false);
    image = slider.createComponentSnapshot (slider.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (20, 5), colour);
    // The bar covers x 0 to 49, and its last two pixels are the marker. Multiplying the brightness
    // by 100 runs into its upper limit, which gives the brightest form of the same hue.
    EXPECT_EQ (image.getPixelAt (48, 5), colour.withMultipliedBrightness (100.0f));
    EXPECT_EQ (image.getPixelAt (49, 5), colour.withMultipliedBrightness (100.0f));
    EXPECT_EQ (image.getPixelAt (80, 5), colour.darker (0.7f));
    // Above zero there is no outline: the edge has the same colour as the rest of the background.
    EXPECT_EQ (image.getPixelAt (80, 0), colour.darker (0.7f));

    // Upright, it fills from the bottom with the marker on top.
    slider.setSize (10, 100);
    EXPECT_TRUE (slider.vertical);
    image = slider.createComponentSnapshot (slider.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (5, 80), colour);
    EXPECT_EQ (image.getPixelAt (5, 50), colour.withMultipliedBrightness (100.0f));
    EXPECT_EQ (image.getPixelAt (5, 20), colour.darker (0.7f));

    // Disabled: only the background.
    slider.setEnabled (false);
    // This point was inside the bar a moment ago, and the value is still 0.5.
    EXPECT_EQ (slider.createComponentSnapshot (slider.getLocalBounds()).getPixelAt (5, 80), colour.darker (0.7f));

    // A title takes its width at the left, in white.
    SimpleSlider titled (level.get(), {}, "Level", "dB", "Vol");
    titled.setSize (120, 16);
    // The slider measures its title in the default font and adds 2 pixels. The test does the same
    // instead of fixing a number, because the width depends on the fonts installed.
    const auto titleWidth = juce::Font().getStringWidth ("Vol") + 2;
    EXPECT_EQ (titled.titleArea, juce::Rectangle<int> (0, 0, titleWidth, 16));
    EXPECT_EQ (titled.barArea, juce::Rectangle<int> (titleWidth, 0, 120 - titleWidth, 16));
    image = titled.createComponentSnapshot (titled.getLocalBounds());
    auto brightest = 0.0f;

    // Where the strokes lie depends on the font, so the whole title area is searched for one
    // nearly white pixel.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < titleWidth; ++x)
            brightest = juce::jmax (brightest, image.getPixelAt (x, y).getBrightness());

    EXPECT_GT (brightest, 0.9f);

    // A title wider than the slider takes all of it.
    titled.setSize (10, 16);
    // The title's width is cut to the 10 pixels there are, which leaves an empty bar and not one
    // of negative width.
    EXPECT_EQ (titled.titleArea.getWidth(), 10);
    EXPECT_TRUE (titled.barArea.isEmpty());
}

TEST (SimpleSlider, DragsRelativelyAndReportsAltDrags)
{
    auto level = makeLevel();
    level->setValue (0.3f, false);
    SimpleSlider slider (level.get(), {}, "Level", "dB", {});
    slider.setSize (100, 10);
    std::vector<float> plainValues, altChanges;
    // This callback, unlike onValueChange in the drag test above, gets the plain value in dB.
    slider.onValueChanged = [&] (float v)
    { plainValues.push_back (v); };
    slider.onAltDrag = [&] (float change)
    { altChanges.push_back (change); };
    MouseDriver mouse (slider);

    // 20 right and 15 up: 35 pixels, 0.35 of the range.
    mouse.press ({50, 5});
    mouse.drag ({70, -10});
    mouse.release ({70, -10});
    EXPECT_FLOAT_EQ (level->getValue(), 0.65f);
    ASSERT_EQ (plainValues.size(), 1u);
    EXPECT_NEAR (plainValues[0], -60.0f + 72.0f * 0.65f, 1e-4f);
    EXPECT_TRUE (altChanges.empty());

    const juce::ModifierKeys altDrag (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    mouse.press ({50, 5}, altDrag);
    // An Alt drag moves this slider as usual, here by -0.1, and also reports the change in plain
    // units: -0.1 * 72 = -7.2. It is the difference that is passed on, not the new value.
    mouse.drag ({40, 5}, altDrag);
    mouse.release ({40, 5});
    EXPECT_FLOAT_EQ (level->getValue(), 0.55f);
    ASSERT_EQ (altChanges.size(), 1u);
    EXPECT_NEAR (altChanges[0], -7.2f, 1e-3f);

    mouse.press ({50, 5});
    // 195 pixels down would take 1.95 off 0.55, so the value stops at 0.
    mouse.drag ({50, 200});
    mouse.release ({50, 200});
    EXPECT_EQ (level->getValue(), 0.0f);
}

//==============================================================================
TEST (SimpleKnob, AnglesOfBothKinds)
{
    MyParameter parameter (0, 0.0f, 1.0f, 0.5f);
    SimpleKnob unipolar (&parameter, {}, "Send", "dB", 0);
    SimpleKnob bipolar (&parameter, {}, "Pan", {}, 1);

    struct Case
    {
        float value, unipolarDegrees, bipolarDegrees;
    };

    // Both kinds sweep 270 degrees, the angle being -135 + 270 * value, so 0.25 gives -67.5. They
    // differ in startAngle, where the value ring begins: at the left end for the last argument 0,
    // at the top for 1.
    for (const auto& c : {Case{0.0f, -135.0f, -135.0f}, Case{0.5f, 0.0f, 0.0f}, Case{0.25f, -67.5f, -67.5f}, Case{1.0f, 135.0f, 135.0f}})
    {
        EXPECT_NEAR (juce::radiansToDegrees (unipolar.getAngleFor (c.value)), c.unipolarDegrees, 1e-3) << c.value;
        EXPECT_NEAR (juce::radiansToDegrees (bipolar.getAngleFor (c.value)), c.bipolarDegrees, 1e-3) << c.value;
    }

    EXPECT_NEAR (juce::radiansToDegrees (unipolar.startAngle), -135.0f, 1e-4);
    EXPECT_EQ (bipolar.startAngle, 0.0f);

    bipolar.setSize (80, 60);
    // The knob uses the largest square that fits, centred in the longer direction: (80 - 60) / 2 =
    // 10 on the left.
    EXPECT_EQ (bipolar.knobSquare, juce::Rectangle<float> (10, 0, 60, 60));
    EXPECT_EQ (bipolar.radius, 30.0f);
    EXPECT_EQ (bipolar.centre, juce::Point<float> (40, 30));
}

TEST (SimpleKnob, PaintsTrackValueRingAndPointer)
{
    const juce::Colour fill (0xff2080c0);
    MyParameter parameter (0, -100.0f, 100.0f, 0.0f);
    SimpleKnob knob (&parameter, {}, "Pan", {}, 1);
    knob.setColours (fill, juce::Colours::white);
    knob.setSize (60, 60);
    const auto track = fill.darker (0.7f);
    const auto pointer = fill.withMultipliedBrightness (100.0f);
    // Takes a new snapshot for each probe, so it shows the parameter's current value. A radius of
    // 25 lies within the ring of this knob, whose outer radius is 30.
    const auto at = [&] (float degrees)
    {
        const auto p = onRing (juce::degreesToRadians (degrees), 25.0f, knob.centre);
        return knob.createComponentSnapshot (knob.getLocalBounds()).getPixelAt (p.x, p.y);
    };

    // Bipolar at the middle: no value ring, the pointer at the top.
    parameter.setValue (0.5f, false);
    EXPECT_EQ (at (45.0f), track);
    EXPECT_EQ (at (-45.0f), track);
    // The pointer is compared with a tolerance, as its edges blend with what lies beneath.
    EXPECT_TRUE (coloursNear (at (0.0f), pointer, 40));
    // The sweep ends at 135 degrees on either side, so the bottom belongs to the gap and nothing
    // is painted there.
    EXPECT_EQ (at (180.0f).getAlpha(), 0);

    // At 0.75 the ring runs from the top to 67.5 degrees.
    parameter.setValue (0.75f, false);
    // 30 degrees lies between the top and the pointer. -30 is on the other side of the start and
    // 110 beyond the pointer, so both show the track.
    EXPECT_EQ (at (30.0f), fill);
    EXPECT_EQ (at (-30.0f), track);
    EXPECT_EQ (at (110.0f), track);

    // A unipolar knob at 0 points to -135 degrees and shows no value ring.
    SimpleKnob unipolar (&parameter, {}, "Send", {}, 0);
    unipolar.setColours (fill, juce::Colours::white);
    unipolar.setSize (60, 60);
    parameter.setValue (0.0f, false);
    const auto image = unipolar.createComponentSnapshot (unipolar.getLocalBounds());
    // The pointer sits at the very start of the sweep, and 45 degrees further on, at -90, the bare
    // track must show.
    const auto pointerPixel = onRing (juce::degreesToRadians (-135.0f), 25.0f, unipolar.centre);
    const auto trackPixel = onRing (juce::degreesToRadians (-90.0f), 25.0f, unipolar.centre);
    EXPECT_TRUE (coloursNear (image.getPixelAt (pointerPixel.x, pointerPixel.y), pointer, 40));
    EXPECT_EQ (image.getPixelAt (trackPixel.x, trackPixel.y), track);

    // By default the fill is the theme's button colour.
    juce::SharedResourcePointer<GuiTheme> theme;
    EXPECT_EQ (SimpleKnob (&parameter, {}, {}, {}, 0).fillColour, theme->buttonColour);
}

TEST (SimpleKnob, DragsByTheSumOfRightAndUp)
{
    MyParameter parameter (0, -100.0f, 100.0f, 0.0f);
    parameter.setValue (0.5f, false);
    SimpleKnob knob (&parameter, {}, "Pan", {}, 1);
    knob.setSize (40, 40);
    std::vector<float> realValues;
    knob.onValueChange = [&] (float v)
    { realValues.push_back (v); };
    ChangeMessageCounter knobChanges (knob);
    MouseDriver mouse (knob);

    // 50 up and 50 left cancel out.
    mouse.press ({20, 20});
    // Left counts as -50 and up as +50. If the knob followed just one of the two directions, the
    // value would run to one of its ends.
    mouse.drag ({-30, -30});
    mouse.release ({-30, -30});
    EXPECT_EQ (parameter.getValue(), 0.5f);

    mouse.press ({20, 20});
    // 30 pixels are 0.3 of the range although the knob is only 40 wide, so the step does not
    // depend on its size. The callback gets the plain value: -100 + 200 * 0.8 = 60.
    mouse.drag ({50, 20});
    mouse.release ({50, 20});
    EXPECT_FLOAT_EQ (parameter.getValue(), 0.8f);
    ASSERT_FALSE (realValues.empty());
    EXPECT_NEAR (realValues.back(), 60.0f, 1e-3f);
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return knobChanges.count > 0; },
                                      2000));

    // The double-click of every parameter slider.
    mouse.doubleClick ({20, 20});
    // The default of 0 is the middle of -100 to 100, hence 0.5.
    EXPECT_FLOAT_EQ (parameter.getValue(), 0.5f);
}

//==============================================================================
TEST (UnidirectionalSlider, ControllerMenuThenTheValueFromThePress)
{
    // Controllers without a name, such as 3 and 85, show only their number.
    const std::pair<int, const char*> names[] = {{1, "CC1 Modulation Wheel (coarse)"}, {7, "CC7 Volume (coarse)"}, {3, "CC3"}, {74, "CC74 Sound Brightness"}, {85, "CC85"}};

    for (const auto& [controller, text] : names)
        EXPECT_EQ (UnidirectionalSlider::getControllerItemText (controller), text);

    ScriptedUiServices ui;
    const UiServices::ScopedInstall installed (ui);
    int cc = 1, ccCopy = 1;
    const juce::Colour colour (0xff28d897);
    UnidirectionalSlider slider (colour, &cc, &ccCopy);
    slider.setSize (20, 100);
    std::vector<float> values;
    slider.onValueChange = [&] (float v)
    { values.push_back (v); };
    MouseDriver mouse (slider);

    ui.menuAnswers = {75};
    mouse.click ({10, 75}, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (menuLines (ui).size(), 128);
    EXPECT_EQ (menuLines (ui)[74], "CC74 Sound Brightness [75]");
    // The choice is written through both pointers, so the two variables stay equal.
    EXPECT_EQ (cc, 74);
    EXPECT_EQ (ccCopy, 74);
    // The press that opened the menu also sets the value, measured from the bottom: 1 - 75 / 100 =
    // 0.25. It is reported once.
    EXPECT_EQ (values, (std::vector<float>{0.25f}));

    // A dismissed menu keeps the controller; the press still sets the value.
    mouse.click ({10, 50}, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (cc, 74);
    EXPECT_FLOAT_EQ (slider.getValue(), 0.5f);

    mouse.press ({10, 90});
    mouse.drag ({10, 20});
    mouse.drag ({10, -50});
    mouse.release ({10, -50});
    // The second last call belongs to the drag to y 20, which is 1 - 20 / 100 = 0.8. The last one,
    // above the top edge, is held at 1.
    EXPECT_FLOAT_EQ (values[values.size() - 2], 0.8f);
    EXPECT_EQ (slider.getValue(), 1.0f);

    mouse.wheel ({10, 50}, -0.3f);
    // One wheel step is 1/128 here, not the 0.01 of the parameter sliders.
    EXPECT_FLOAT_EQ (slider.getValue(), 1.0f - 1.0f / 128.0f);

    // setValue clamps and calls nothing.
    const auto calls = values.size();
    slider.setValue (2.0f);
    EXPECT_EQ (slider.getValue(), 1.0f);
    EXPECT_EQ (values.size(), calls);
}

TEST (UnidirectionalSlider, PaintsTheBarFromTheBottomInsideAWhiteFrame)
{
    int cc = 74;
    const juce::Colour colour (0xff28d897);
    // The second pointer is optional and may be null.
    UnidirectionalSlider slider (colour, &cc, nullptr);
    slider.setSize (20, 102);
    slider.setValue (0.5f);
    const auto image = slider.createComponentSnapshot (slider.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (10, 80), colour);
    // The bar's upper end lies at the middle of the 102 pixels: y 51 is filled and y 49 is clear.
    EXPECT_EQ (image.getPixelAt (10, 51), colour);
    EXPECT_EQ (image.getPixelAt (10, 49).getAlpha(), 0);
    // The frame is set in by one pixel, so column 1 is white and column 0 stays transparent.
    EXPECT_EQ (image.getPixelAt (1, 30).getARGB(), 0xffffffffu);
    EXPECT_EQ (image.getPixelAt (0, 30).getAlpha(), 0);

    // The controller number at the top in 5/7 of the colour.
    auto numberPixels = 0;

    for (int y = 2; y < 20; ++y)
        for (int x = 2; x < 18; ++x)
            if (coloursNear (image.getPixelAt (x, y), colour.darker (0.4f), 40))
                ++numberPixels;

    EXPECT_GT (numberPixels, 5);
}

TEST (BidirectionalSlider, DragsFromTheMiddleAndSpringsBack)
{
    BidirectionalSlider wheel;
    wheel.setSize (20, 102);
    std::vector<float> values;
    wheel.onValueChange = [&] (float v)
    { values.push_back (v); };
    MouseDriver mouse (wheel);

    // Up by half the height reaches the top.
    mouse.press ({10, 60});
    // Half of 102 is 51, and the drag from 60 to 9 is just that far. The value follows the
    // distance from the press, so it doesn't matter that the press was below the middle.
    mouse.drag ({10, 9});
    EXPECT_EQ (wheel.getValue(), 1.0f);

    auto image = wheel.createComponentSnapshot (wheel.getLocalBounds());
    // Upward values are painted green from the middle to the top. Just below the middle, at y 52,
    // nothing is painted.
    EXPECT_EQ (image.getPixelAt (10, 10).getARGB(), 0xff00ff00u);
    EXPECT_EQ (image.getPixelAt (10, 50).getARGB(), 0xff00ff00u);
    EXPECT_EQ (image.getPixelAt (10, 52).getAlpha(), 0);

    mouse.drag ({10, 111});
    // 111 lies 51 below the press at 60, not below the previous drag position, and gives the lower
    // end. The bar is now red and the upper half clear again.
    EXPECT_EQ (wheel.getValue(), -1.0f);
    image = wheel.createComponentSnapshot (wheel.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (10, 51).getARGB(), 0xffff0000u);
    EXPECT_EQ (image.getPixelAt (10, 99).getARGB(), 0xffff0000u);
    EXPECT_EQ (image.getPixelAt (10, 40).getAlpha(), 0);

    mouse.drag ({10, 85});
    // 85 is 25 pixels below the press, so the value is -25 / 51.
    EXPECT_FLOAT_EQ (wheel.getValue(), -25.0f / 51.0f);

    mouse.release ({10, 85});
    EXPECT_EQ (wheel.getValue(), 0.0f);
    // The return to the middle is reported like a drag, so whoever listens also gets the 0.
    // Without it the last bend would stay in force.
    EXPECT_EQ (values.back(), 0.0f);
    EXPECT_EQ (wheel.createComponentSnapshot (wheel.getLocalBounds()).getPixelAt (1, 30).getARGB(), 0xffffffffu);

    // Values set from code are held to the range from -1 to 1 as well.
    wheel.setValue (-3.0f);
    EXPECT_EQ (wheel.getValue(), -1.0f);
}

TEST (BooleanIndicator, FillsWithTheColourOfItsState)
{
    BooleanIndicator indicator (juce::Colour (0xff28d897), juce::Colour (0x00000000));
    indicator.setSize (8, 8);
    // The indicator starts in its false state, which shows the second colour, here fully
    // transparent.
    EXPECT_EQ (pixelAt (indicator, 4, 4).getAlpha(), 0);
    indicator.setState (true);
    EXPECT_EQ (pixelAt (indicator, 4, 4).getARGB(), 0xff28d897u);
    // The corner is probed too: the colour fills the whole component, without a frame or a margin.
    EXPECT_EQ (pixelAt (indicator, 0, 0).getARGB(), 0xff28d897u);
}
