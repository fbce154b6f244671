// The knob family: the value texts and typed texts of every kind (tables
// from the worked examples), the division tables, the macro knob's gestures
// and the labelled knob's layout and hover behaviour.
#include "gui/toolkit/Knobs.h"

#include "ToolkitTestSupport.h"
#include "common/TestMessageLoop.h"
#include "gui/toolkit/BasicLookAndFeel.h"
#include "platform/Timeouts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct TextCase
{
    double value;
    const char* text;
};

struct ParseCase
{
    const char* text;
    double value;
};

// Checks the value-to-text direction for a knob of any type that has getTextFromValue(). The group
// name and the value in the message identify the failing entry.
template <typename Knob>
void expectTexts (Knob& knob, std::initializer_list<TextCase> cases, const char* what)
{
    for (const auto& c : cases)
        EXPECT_EQ (knob.getTextFromValue (c.value), c.text) << what << ": " << c.value;
}

// The opposite direction, text to value. It leaves the knob's own value alone, so range clamping
// by the slider plays no part in these results.
template <typename Knob>
void expectValues (Knob& knob, std::initializer_list<ParseCase> cases, const char* what)
{
    for (const auto& c : cases)
    {
        const auto value = knob.getValueFromText (c.text);

        // The difference of two equal infinities is NaN, which lies within no tolerance, so
        // infinities are compared for equality.
        if (std::isinf (c.value))
            EXPECT_EQ (value, c.value) << what << ": \"" << c.text << "\"";
        else
            EXPECT_NEAR (value, c.value, 1e-6) << what << ": \"" << c.text << "\"";
    }
}

constexpr double inf = std::numeric_limits<double>::infinity();
} // namespace

TEST (BasicKnob, IsARotarySliderWithoutTextBox)
{
    // The arguments are minimum, maximum, unit suffix and number of decimals. An interval of 0
    // means that the slider does not snap to steps.
    BasicKnob knob (-2.0f, 5.0f, "dB", 1);
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (knob.getMinimum(), -2.0);
    EXPECT_EQ (knob.getMaximum(), 5.0);
    EXPECT_EQ (knob.getInterval(), 0.0);
    EXPECT_EQ (knob.fillColour.getARGB(), 0xff4682b4u);
    EXPECT_EQ (knob.outlineColour.getARGB(), 0xff708090u);
    EXPECT_EQ (knob.pointerColour.getARGB(), 0xffadd8e6u);
}

TEST (BasicKnob, ValueTextsAndTypedTexts)
{
    // -1 decimals selects whole numbers. The texts match adding 0.5 and then cutting towards zero:
    // 2.5 gives 3, but -1.7 gives -1.2 and so "-1", where rounding to the nearest would give -2.
    BasicKnob whole (-10.0f, 10.0f, {}, -1);
    expectTexts (whole, {{2.5, "3"}, {-2.5, "-2"}, {-1.7, "-1"}, {0.49, "0"}}, "whole numbers");

    BasicKnob hertz (20.0f, 20000.0f, "Hz", 1);
    // 20.25 is exact in binary and so a true tie between 20.2 and 20.3; the expected text takes
    // the even digit.
    expectTexts (hertz, {{440.0, "440.0 Hz"}, {20.25, "20.2 Hz"}}, "hertz");

    BasicKnob plain (0.0f, 1.0f, {}, 2);
    BasicKnob millis (0.0f, 100.0f, "ms", 0);
    expectTexts (plain, {{0.5, "0.50"}}, "two decimals");
    expectTexts (millis, {{12.0, "12 ms"}}, "suffix");

    // The parse takes the longest number at the very start and ignores what follows: "1.2.3" stops
    // at the second point, "12,5" at the comma, and "7e" drops an exponent without digits. A
    // leading space or no number gives 0. Infinity is accepted in either case, but "nan" gives 0.
    expectValues (hertz,
                  {{"440.0 Hz", 440.0},
                   {"440", 440.0},
                   {"440 whatever", 440.0},
                   {" 440", 0.0},
                   {"abc", 0.0},
                   {"-3.5e2x", -350.0},
                   {"1.2.3", 1.2},
                   {"+.5", 0.5},
                   {"12,5", 12.0},
                   {"7e", 7.0},
                   {"inf", inf},
                   {"-INF", -inf},
                   {"nan", 0.0},
                   {"", 0.0}},
                  "typed");

    // The slider keeps typed values inside its range.
    hertz.setValue (hertz.getValueFromText ("inf"));
    EXPECT_EQ (hertz.getValue(), 20000.0);
    // "nan" parses to 0, which is below the range, so the slider ends at its minimum of 20.
    hertz.setValue (hertz.getValueFromText ("nan"));
    EXPECT_EQ (hertz.getValue(), 20.0);
}

TEST (DecibelKnob, ValueTextsAndTypedTexts)
{
    // The third argument is the level that reads as minus infinity. It may lie outside the
    // slider's range, as -100 does here.
    DecibelKnob knob (-12.0f, 12.0f, -100.0f);
    // Exactly 0 has its own form with one decimal and no sign. The sign comes from the value and
    // not from the rounded digits, hence "+0.00 dB" for 0.004. Levels at or below -100 read "-INF
    // dB".
    expectTexts (knob,
                 {{0.0, "0.0 dB"}, {-100.0, "-INF dB"}, {-150.0, "-INF dB"}, {0.004, "+0.00 dB"}, {3.5, "+3.50 dB"}, {-6.0, "-6.00 dB"}},
                 "decibels");
    // Upper-case "-INF" maps to the -100 given above, while "-inf" falls through to the number
    // parse. Unlike BasicKnob, a leading space is accepted here.
    expectValues (knob, {{"-INF", -100.0}, {"-INF dB", -100.0}, {"+3.50 dB", 3.5}, {"-6", -6.0}, {"-inf", -inf}, {" 2 dB", 2.0}}, "typed");

    // Lower-case minus infinity is a number, which the slider clamps.
    knob.setValue (knob.getValueFromText ("-inf"));
    EXPECT_EQ (knob.getValue(), -12.0);
}

TEST (BeatDivisions, TablesAndTheDivisionParse)
{
    EXPECT_EQ (BeatDivisions::mixed().size(), 20);
    EXPECT_EQ (BeatDivisions::straight().size(), 11);
    EXPECT_EQ (BeatDivisions::dotted().size(), 7);
    EXPECT_EQ (BeatDivisions::triplet().size(), 7);
    // Lengths count 96 to a quarter note, so an eighth is 48 and its dotted form 48 * 1.5 = 72.
    // The last straight entry, 3072, is eight whole notes of 384.
    EXPECT_EQ (BeatDivisions::mixed()[12].name, "1/8 D");
    EXPECT_EQ (BeatDivisions::mixed()[12].lengthIn96ths, 72);
    EXPECT_EQ (BeatDivisions::straight()[10].lengthIn96ths, 3072);

    // The numerator is ignored ("2/1" gives a whole note, 384), a lone number is the denominator,
    // and a trailing D or T does not change the base length. Odd denominators behave as if raised
    // to the next power of two: 3 counts as 4, 5 as 8. Zero, negative, missing or too large ones
    // fall back to a quarter, 96.
    const std::pair<const char*, int> cases[] = {
        {"1/4", 96},
        {"1/3", 96},
        {"1/128", 96},
        {"1/0", 96},
        {"8", 48},
        {"2/1", 384},
        {"1/1", 384},
        {"1/16 T", 24},
        {"1/8 d", 48},
        {"1/64", 6},
        {"1/5", 48},
        {"1/-8", 96},
        {"1/ 16", 24},
        {"", 96},
    };

    for (const auto& [text, ticks] : cases)
        EXPECT_EQ (BeatDivisions::parseBaseTicks (text), ticks) << text;
}

TEST (DelayTimeKnob, MillisecondsAndSyncedDivisions)
{
    // The knob's value is a share of the longest time, here 2 seconds: 0.5 reads 1000 ms, and a
    // typed 250 ms gives 250 / 2000 = 0.125. Typed times outside 0 to 2000 ms end at 0 or 1.
    DelayTimeKnob knob (2.0);
    expectTexts (knob, {{0.5, "1000.00 ms"}, {0.0, "0.00 ms"}}, "free");
    expectValues (knob, {{"250 ms", 0.125}, {"5000", 1.0}, {"-5", 0.0}, {"x", 0.0}}, "free typed");

    knob.synced = true;
    // The value now selects one of the 20 mixed divisions, with entry i at i / 19. 0.5 falls on
    // 9.5 and rounds up to entry 10, "1/8".
    expectTexts (knob, {{0.0, "1/64 T"}, {1.0, "1/1"}, {12.0 / 19.0, "1/8 D"}, {0.5, "1/8"}}, "synced");
    // The base length and the D or T together choose the entry, in either letter case. "1/3"
    // becomes a quarter, entry 13. "1/1 D" is longer than the table goes and ends at the last
    // entry.
    expectValues (knob,
                  {{"1/8 d", 12.0 / 19.0},
                   {"1/3", 13.0 / 19.0},
                   {"1/128", 13.0 / 19.0},
                   {"8", 10.0 / 19.0},
                   {"1/16 T", 5.0 / 19.0},
                   {"2/1", 1.0},
                   {"1/64 D", 3.0 / 19.0},
                   {"1/1 D", 1.0}},
                  "synced typed");
}

TEST (SyncedLfoRateKnob, HertzAndTheDivisionsOfEachMode)
{
    // The free rate is a share of 30 Hz, and typed rates are limited to 0 to 30 before the
    // division.
    SyncedLfoRateKnob knob (30.0);
    expectTexts (knob, {{0.5, "15.00 Hz"}}, "free");
    expectValues (knob, {{"15 Hz", 0.5}, {"60", 1.0}, {"-1", 0.0}}, "free typed");

    knob.syncMode = 1;
    // Synced values run backwards through the table, so that turning up means faster: entry i of
    // the 11 straight divisions sits at 1 - i / 10. "1/16" is entry 2, hence 0.8.
    expectTexts (knob, {{1.0, "1/64"}, {0.0, "8/1"}, {0.8, "1/16"}}, "straight");
    // "4/1" loses its numerator in the parse and lands on the whole note, entry 6, at 0.4. The T
    // of "1/8 T" has no effect in this mode.
    expectValues (knob, {{"1/16", 0.8}, {"4/1", 0.4}, {"1/8 T", 0.7}}, "straight typed");

    knob.syncMode = 2;
    expectTexts (knob, {{1.0, "1/64 D"}, {0.0, "1/1 D"}}, "dotted");
    // Dotted and triplet tables have 7 entries, so entry i sits at 1 - i / 6 and "1/8 D", entry 3,
    // gives 0.5. A text without the mode's own letter matches nothing and gives 0, the longest
    // division.
    expectValues (knob, {{"1/8", 0.0}, {"1/8 D", 0.5}}, "dotted typed");

    knob.syncMode = 3;
    expectTexts (knob, {{1.0, "1/64 T"}, {0.0, "1/1 T"}}, "triplet");
    expectValues (knob, {{"1/4 T", (double) (1.0f - 4.0f / 6.0f)}, {"1/4 D", 0.0}}, "triplet typed");
}

//==============================================================================
TEST (MidiKnob, ControllerLabelsAndLearning)
{
    MidiKnob knob (0.0f, 1.0f, {});
    const auto original = knob.fillColour;

    // 128 is one past the MIDI controller numbers 0 to 127 and gets a label of its own in place of
    // "CC128".
    knob.setMidiCc (128);
    EXPECT_EQ (knob.ccLabel, "AT");
    EXPECT_EQ (knob.fillColour, knob.assignedColour);

    knob.setMidiCc (74);
    EXPECT_EQ (knob.ccLabel, "CC74");
    EXPECT_EQ (knob.ccNumber, 74);

    // Learning drops the current assignment at once: the number goes back to -1, which stands for
    // none, and the label and fill colour show the waiting state.
    knob.setLearning (true);
    EXPECT_EQ (knob.ccLabel, "?");
    EXPECT_EQ (knob.ccNumber, -1);
    EXPECT_EQ (knob.fillColour.getARGB(), 0xffff0000u);
    EXPECT_TRUE (knob.learning);

    // An assignment ends learning; clearing keeps the fill colour.
    knob.setMidiCc (-1);
    EXPECT_FALSE (knob.learning);
    EXPECT_TRUE (knob.ccLabel.isEmpty());
    EXPECT_EQ (knob.fillColour.getARGB(), 0xffff0000u);
    EXPECT_NE (knob.fillColour, original);
}

TEST (MidiKnob, ButtonsSitInTheRightCorners)
{
    MidiKnob knob (0.0f, 1.0f, {});
    knob.setSize (60, 60);
    // Both buttons reach 4 px past the knob's right edge, 44 + 20 and 42 + 22 being 64, and the
    // learn button's lower edge meets the knob's at 38 + 22 = 60.
    EXPECT_EQ (knob.menuButton.getBounds(), juce::Rectangle<int> (44, 0, 20, 18));
    EXPECT_EQ (knob.learnButton.getBounds(), juce::Rectangle<int> (42, 38, 22, 22));
    EXPECT_EQ (knob.menuButton.getTooltip(), "Knob operations menu");
    EXPECT_EQ (knob.learnButton.getTooltip(), "Learn parameter to this knob");

    // A low knob gives the menu button what it has.
    knob.setSize (60, 12);
    EXPECT_EQ (knob.menuButton.getBounds(), juce::Rectangle<int> (44, 0, 20, 12));
}

TEST (MidiKnob, GesturesReachTheOwnerAndAttachmentChangesDoNot)
{
    juce::SharedResourcePointer<GuiTheme> theme;
    juce::Component holder;
    holder.setSize (100, 100);
    MidiKnob knob (0.0f, 1.0f, {});
    // The knob fills the holder from its origin, so points given to the mouse driver mean the same
    // in both.
    knob.setBounds (0, 0, 100, 100);
    holder.addAndMakeVisible (knob);
    knob.setValue (0.5, juce::dontSendNotification);

    std::vector<float> userValues;
    int menus = 0, altClicks = 0;
    juce::ModifierKeys menuModifiers;
    knob.onUserValueChange = [&] (float v)
    { userValues.push_back (v); };
    knob.onMenuRequest = [&] (juce::ModifierKeys m)
    {
        ++menus;
        menuModifiers = m;
    };
    knob.onAltClick = [&]
    { ++altClicks; };

    MouseDriver mouse (holder);

    // A right click opens the menu and never moves the knob.
    mouse.press ({50, 50}, juce::ModifierKeys::rightButtonModifier);
    // Dragging up by 40 px would raise the value if the press had started a knob drag, so the
    // unchanged 0.5 shows that it did not.
    mouse.drag ({50, 10}, juce::ModifierKeys::rightButtonModifier);
    mouse.release ({50, 10});
    EXPECT_EQ (menus, 1);
    EXPECT_TRUE (menuModifiers.isRightButtonDown());
    EXPECT_EQ (knob.getValue(), 0.5);

    // On every system a Ctrl click is a menu click too.
    mouse.click ({50, 50}, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (menus, 2);
    EXPECT_TRUE (menuModifiers.isCtrlDown());
    EXPECT_EQ (knob.getValue(), 0.5);

    // So does an Alt click go to its callback.
    mouse.click ({50, 50}, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    EXPECT_EQ (altClicks, 1);
    EXPECT_EQ (knob.getValue(), 0.5);
    EXPECT_TRUE (userValues.empty());

    // A drag is the user's change.
    mouse.press ({50, 50});
    mouse.drag ({50, 30});
    mouse.release ({50, 30});
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing
    // arrived.
    ASSERT_FALSE (userValues.empty());
    EXPECT_GT (knob.getValue(), 0.5);
    EXPECT_FLOAT_EQ (userValues.back(), (float) knob.getValue());

    // A change from the parameter side alone calls nothing.
    const auto seen = userValues.size();
    // A synchronous notification reaches the listeners before setValue() returns, so the count can
    // be compared right away.
    knob.setValue (0.1, juce::sendNotificationSync);
    EXPECT_EQ (userValues.size(), seen);
}

TEST (MidiKnob, TheLearnButtonBlinksWhileLearningHasBegun)
{
    MidiKnob knob (0.0f, 1.0f, {});
    auto answer = true;
    // The callback's answer tells the knob whether learning has begun; the button flashes on true
    // and is switched off on false.
    knob.onLearnClicked = [&]
    { return answer; };

    knob.learnButton.triggerClick();
    // triggerClick() only posts a message, so the click happens once the message loop runs.
    pumpMessages();
    EXPECT_TRUE (knob.learnButton.isFlashing());

    answer = false;
    // Switched on beforehand, so the check below can see that a refused click turns it off.
    knob.learnButton.setToggleState (true, juce::dontSendNotification);
    knob.learnButton.triggerClick();
    pumpMessages();
    EXPECT_FALSE (knob.learnButton.isFlashing());
    EXPECT_FALSE (knob.learnButton.getToggleState());

    juce::ModifierKeys seen;
    knob.onMenuRequest = [&] (juce::ModifierKeys m)
    { seen = m; };
    knob.setSize (60, 60);
    MouseDriver mouse (knob);
    // With the knob at 60 x 60 the menu button starts at (44, 0), so this click lands on the
    // button and not on the dial. Its modifiers have to arrive with the request.
    mouse.click ({54, 8}, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    EXPECT_TRUE (seen.isCtrlDown());
}

TEST (MidiKnob, PaintsTheLearningFrameAndTheControllerLabel)
{
    juce::SharedResourcePointer<GuiTheme> theme;
    MidiKnob knob (0.0f, 1.0f, {});
    knob.setLookAndFeel (theme->lookAndFeel.get());
    knob.setSize (60, 60);

    knob.setLearning (true);
    auto image = knob.createComponentSnapshot (knob.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (0, 30).getARGB(), 0xffffffffu);

    // The label in the dim text colour, in white once the macro is linked.
    const auto brightestNearCentre = [&]
    {
        image = knob.createComponentSnapshot (knob.getLocalBounds());
        juce::Colour most;

        for (int y = 24; y < 36; ++y)
            for (int x = 18; x < 42; ++x)
                if (image.getPixelAt (x, y).getBrightness() > most.getBrightness())
                    most = image.getPixelAt (x, y);

        return most;
    };

    knob.setMidiCc (74);
    EXPECT_TRUE (coloursNear (brightestNearCentre(), theme->dimTextColour, 12));
    EXPECT_NE (image.getPixelAt (0, 30).getARGB(), 0xffffffffu);
    knob.linked = true;
    knob.repaint();
    EXPECT_TRUE (coloursNear (brightestNearCentre(), theme->textColour, 12));
    // The look and feel comes from the theme, so the knob lets go of it before either is
    // destroyed.
    knob.setLookAndFeel (nullptr);
}

//==============================================================================
TEST (LabeledKnob, LayoutFollowsTheSizeAndTheLabelText)
{
    // The knob stays owned by the test. Several LabeledKnobs take it in turn, and its bounds
    // follow the one sized last.
    BasicKnob knob (0.0f, 1.0f, {}, 2);
    LabeledKnob labeled ("Gain", &knob, 0);
    labeled.setSize (72, 84);

    // The label takes 14 px at the bottom, which leaves 84 - 14 = 70 for the knob.
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (0, 0, 72, 70));
    EXPECT_EQ (labeled.label.getBounds(), juce::Rectangle<int> (0, 70, 72, 14));
    EXPECT_EQ (labeled.label.getText(), "Gain");
    // A 50 px square centred in the 72 x 70 knob starts at (11, 10); the area extends it by 10 px
    // down to the knob's lower edge.
    EXPECT_EQ (labeled.getKnobHoverArea(), juce::Rectangle<int> (11, 10, 50, 60));
    EXPECT_FALSE (labeled.label.isEditableOnSingleClick());
    EXPECT_TRUE (labeled.label.isEditableOnDoubleClick());
    EXPECT_TRUE (labeled.label.doesLossOfFocusDiscardChanges());

    // A name wider than the component stays inside it (the component would
    // cut off what reaches past it), squeezed: a knob 56 wide shows
    // "LFO/Cutoff" whole.
    LabeledKnob wide ("LFO/Cutoff", &knob, 0);
    wide.setSize (56, 60);
    EXPECT_EQ (wide.label.getBounds(), juce::Rectangle<int> (0, 46, 56, 14));
    const auto texts = findUnfittingTexts (wide);
    EXPECT_TRUE (texts.empty()) << describeTexts (texts);

    // Margins and components lower than the label.
    LabeledKnob margined ("M", &knob, 5);
    margined.setSize (60, 60);
    // The margin applies on all four sides of the space above the label: 60 - 2 * 5 = 50 wide and
    // 60 - 14 - 2 * 5 = 36 high.
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (5, 5, 50, 36));
    margined.setSize (30, 10);
    EXPECT_EQ (margined.label.getY(), -2);
    // The height stops at 0 where the margins leave no room, and does not go negative.
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (5, 5, 20, 0));
}

TEST (LabeledKnob, HoverShowsTheValueAndTheNameComesBack)
{
    // The shortened time lets the name return well within the 2000 ms waits below.
    const Timeouts::ScopedValue quick (Timeouts::knobValueTextMs, 50);
    DecibelKnob knob (-12.0f, 12.0f, -100.0f);
    knob.setValue (3.5, juce::dontSendNotification);
    LabeledKnob labeled ("Gain", &knob, 0);
    labeled.setSize (72, 84);
    MouseDriver mouse (labeled);

    // Over the knob, down to 10 px below its inner square.
    mouse.move ({36, 65});
    EXPECT_TRUE (labeled.hoverKnob);
    EXPECT_EQ (labeled.label.getText(), "+3.50 dB");

    // Between the knob area and the label: the name returns after the time.
    mouse.move ({5, 5});
    EXPECT_FALSE (labeled.hoverKnob);
    EXPECT_EQ (labeled.label.getText(), "+3.50 dB");
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return labeled.label.getText() == "Gain"; },
                                      2000));

    // Over the label, a value change shows the new value.
    mouse.move ({36, 78});
    EXPECT_TRUE (labeled.hoverLabel);
    knob.setValue (-6.0, juce::sendNotificationSync);
    EXPECT_EQ (labeled.label.getText(), "-6.00 dB");

    // Leaving the component shows the name at once.
    mouse.leave();
    EXPECT_EQ (labeled.label.getText(), "Gain");

    // A change seen while nothing hovers leaves the label alone; the
    // owner's showValueText shows it for a while.
    knob.setValue (2.0, juce::sendNotificationSync);
    EXPECT_EQ (labeled.label.getText(), "Gain");
    labeled.showValueText();
    EXPECT_EQ (labeled.label.getText(), "+2.00 dB");
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return labeled.label.getText() == "Gain"; },
                                      2000));
}

TEST (LabeledKnob, TypingInTheLabelSetsTheKnobAndEditingHoldsTheText)
{
    const Timeouts::ScopedValue quick (Timeouts::knobValueTextMs, 20);
    DecibelKnob knob (-12.0f, 12.0f, -100.0f);
    LabeledKnob labeled ("Gain", &knob, 0);
    labeled.setSize (72, 84);
    MouseDriver mouse (labeled);

    // The window has the keyboard focus, as a window a person types into.
    labeled.getPeer()->grabFocus();
    pumpMessages();
    labeled.label.showEditor();
    pumpMessages();
    ASSERT_TRUE (labeled.label.isBeingEdited());
    labeled.showValueText();
    const auto shown = labeled.label.getText();
    // Three periods of the 20 ms timer pass, so a timer that ignored the open editor would have
    // put the name back by now.
    ASSERT_TRUE (waitForTimerPeriods (20, 3));
    EXPECT_EQ (labeled.label.getText(), shown) << "the value text went while the label is edited";
    ASSERT_TRUE (labeled.label.isBeingEdited());

    // hideEditor (false) keeps the typed text and hands it on, where true would discard it. "-INF
    // dB" parses to -100, which the slider limits to -12.
    labeled.label.getCurrentTextEditor()->setText ("-INF dB", false);
    labeled.label.hideEditor (false);
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return knob.getValue() == -12.0; },
                                      2000));

    labeled.label.showEditor();
    ASSERT_NE (labeled.label.getCurrentTextEditor(), nullptr);
    // 4.5 lies inside the range and arrives unchanged, which shows that a second edit works after
    // the first.
    labeled.label.getCurrentTextEditor()->setText ("4.5 dB", false);
    labeled.label.hideEditor (false);
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return knob.getValue() == 4.5; },
                                      2000));
}
