// Attachments driven the way a person drives the controls (mouse gestures on
// the real widgets under Xvfb), checked on the parameters afterwards; and
// parameter changes, from the message thread and from another thread,
// checked on the controls.
#include "gui/builtins/ControlAttachments.h"

#include "EditorTestSupport.h"
#include "common/TestMessageLoop.h"
#include "gui/toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// The three parameters the tests in this file share. Their IDs are what the attachments and
// lookups below use, and their order fixes the index constants that follow.
juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID{"steps", 1}, "Steps", 1, 16, 4));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"low", 1}, "Low", juce::NormalisableRange<float> (0.0f, 127.0f, 1.0f), 10.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"high", 1}, "High", juce::NormalisableRange<float> (0.0f, 127.0f, 1.0f), 100.0f));
    return layout;
}

// Positions of the parameters in the order makeLayout() adds them, used to index a
// GestureCounter's arrays. Reordering the layout means changing these too.
constexpr int stepsIndex = 0, lowIndex = 1, highIndex = 2;

// A box over its own int, tied to "steps". The attachment is declared last, so it is destroyed
// first, while the box and the processor it was given still exist.
struct BoxFixture : ::testing::Test
{
    StateProcessor processor{makeLayout()};
    int boxValue = 1;
    NumberBox box{"Steps", &boxValue, 1, 16};
    int ownerCalls = 0;
    std::unique_ptr<NumberBoxAttachment> attachment;

    void SetUp() override
    {
        box.setSize (60, 20);
        // Set before the attachment is made, so there is already an owner's callback for it to
        // pass user changes on to and to give back when it goes.
        box.onChange = [this]
        { ++ownerCalls; };
        attachment = std::make_unique<NumberBoxAttachment> (processor.state, "steps", box);
    }

    // getParameter() returns null for an unknown ID, so this one has to match makeLayout().
    juce::RangedAudioParameter& steps() { return *processor.state.getParameter ("steps"); }
};
} // namespace

TEST_F (BoxFixture, ShowsTheParameterAndSetsItWithOneGesturePerChange)
{
    // Attaching shows the parameter's value without calling the owner.
    EXPECT_EQ (boxValue, 4);
    EXPECT_EQ (ownerCalls, 0);

    // The host-side setter takes a normalised value: 7 in the range 1 to 16 becomes 6/15, or 0.4.
    steps().setValueNotifyingHost (steps().convertTo0to1 (7.0f));
    EXPECT_EQ (boxValue, 7);
    EXPECT_EQ (ownerCalls, 0); // a value shown is not passed on

    GestureCounter gestures (processor);
    box.setValue (12);
    // 12 lies 11 steps above the minimum of 1, in a range 15 steps wide.
    EXPECT_FLOAT_EQ (steps().getValue(), 11.0f / 15.0f);
    EXPECT_FLOAT_EQ (processor.plain ("steps"), 12.0f);
    EXPECT_EQ (gestures.begins[stepsIndex], 1);
    EXPECT_EQ (gestures.ends[stepsIndex], 1);
    EXPECT_EQ (ownerCalls, 1);

    // Each change is one undo step.
    ASSERT_TRUE (processor.waitUntilStored ("steps"));
    // The wait before this edit lets 12 reach the state on its own. Undo works on that state, so
    // without it 12 and 3 could merge into one step and undo would skip past 12.
    box.setValue (3);
    EXPECT_FLOAT_EQ (processor.plain ("steps"), 3.0f);
    ASSERT_TRUE (processor.waitUntilStored ("steps"));
    processor.undoManager.undo();
    EXPECT_FLOAT_EQ (processor.plain ("steps"), 12.0f);
    EXPECT_EQ (boxValue, 12);

    // The same value again: no gesture, no notification, but the owner hears.
    gestures.reset();
    box.setValue (12);
    EXPECT_EQ (gestures.begins[stepsIndex], 0);
    EXPECT_EQ (gestures.changes[stepsIndex], 0);
    // The calls come from setting 12, 3 and 12 again; the undo in between changed the box without
    // calling the owner.
    EXPECT_EQ (ownerCalls, 3);
}

TEST_F (BoxFixture, ADragIsOneGestureAndOneUndoStep)
{
    MouseDriver mouse (box);
    GestureCounter gestures (processor);

    // Up 3 px per step: 4 -> 10.
    mouse.press ({30, 10});
    // The first 6 px up are two steps. The whole drag, from y = 10 to y = -8, is 18 px or six
    // steps, and its end lies above the box's top edge.
    mouse.drag ({30, 4});
    mouse.drag ({30, 0});
    mouse.drag ({30, -8});
    EXPECT_EQ (gestures.begins[stepsIndex], 1);
    EXPECT_EQ (gestures.ends[stepsIndex], 0); // still held
    mouse.release ({30, -8});

    EXPECT_EQ (boxValue, 10);
    EXPECT_FLOAT_EQ (processor.plain ("steps"), 10.0f);
    // Only a lower bound: the parameter has to follow during the drag, not just at its end, but
    // the number of notifications is left open.
    EXPECT_GE (gestures.changes[stepsIndex], 2);
    EXPECT_EQ (gestures.begins[stepsIndex], 1);
    EXPECT_EQ (gestures.ends[stepsIndex], 1);
    EXPECT_FALSE (gestures.nested);

    ASSERT_TRUE (processor.waitUntilStored ("steps"));
    // One undo goes back to the 4 from before the press, not to a value the drag passed through.
    processor.undoManager.undo();
    EXPECT_FLOAT_EQ (processor.plain ("steps"), 4.0f);
    EXPECT_EQ (boxValue, 4);

    // A wheel notch is a change of its own.
    gestures.reset();
    // The undo left the box at 4, so one notch up gives 5.
    mouse.wheel ({30, 10}, 1.0f);
    EXPECT_EQ (boxValue, 5);
    EXPECT_FLOAT_EQ (processor.plain ("steps"), 5.0f);
    EXPECT_EQ (gestures.begins[stepsIndex], 1);
    EXPECT_EQ (gestures.ends[stepsIndex], 1);
}

TEST_F (BoxFixture, ChangesFromAnotherThreadShowOnTheNextPollOnlyTheLast)
{
    std::thread audio ([this]
                       {
                           for (auto v : { 2.0f, 9.0f, 15.0f })
                               steps().setValueNotifyingHost (steps().convertTo0to1 (v)); });
    // Joining first means all three values are set before the message loop runs, so the box has
    // only the last one left to pick up.
    audio.join();

    // Nothing reached the box on the other thread.
    EXPECT_EQ (boxValue, 4);
    EXPECT_TRUE (runMessageLoopUntil ([this]
                                      { return boxValue == 15; },
                                      2000));
    EXPECT_EQ (ownerCalls, 0);
}

TEST_F (BoxFixture, DetachingGivesTheBoxItsCallbackBack)
{
    // With the attachment gone the two sides are independent: the box's 9 leaves the parameter at
    // 4, and the parameter's 2 leaves the box at 9.
    attachment.reset();
    box.setValue (9);
    EXPECT_EQ (ownerCalls, 1);
    EXPECT_FLOAT_EQ (processor.plain ("steps"), 4.0f);

    steps().setValueNotifyingHost (steps().convertTo0to1 (2.0f));
    EXPECT_EQ (boxValue, 9);
}

namespace
{
struct RangeFixture : ::testing::Test
{
    StateProcessor processor{makeLayout()};
    juce::Slider slider{juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox};
    std::unique_ptr<TwoValueSliderAttachment> attachment;

    void SetUp() override
    {
        slider.setSize (254, 30);
        // The slider is given no range here; it gets the parameters' range from the attachment,
        // which the first test checks.
        attachment = std::make_unique<TwoValueSliderAttachment> (processor.state, "low", "high", slider);
    }

    // Where a value's thumb sits, in the slider's coordinates.
    juce::Point<int> thumbAt (double value) { return {juce::roundToInt (slider.getPositionOfValue (value)), 15}; }
};
} // namespace

TEST_F (RangeFixture, TakesTheRangesAndShowsBothParameters)
{
    EXPECT_EQ (slider.getMinimum(), 0.0);
    EXPECT_EQ (slider.getMaximum(), 127.0);
    EXPECT_EQ (slider.getInterval(), 1.0);
    EXPECT_EQ (slider.getMinValue(), 10.0);
    EXPECT_EQ (slider.getMaxValue(), 100.0);

    auto& high = *processor.state.getParameter ("high");
    high.setValueNotifyingHost (high.convertTo0to1 (64.0f));
    EXPECT_EQ (slider.getMaxValue(), 64.0);

    // A maximum below the minimum nudges the minimum thumb along.
    high.setValueNotifyingHost (high.convertTo0to1 (5.0f));
    EXPECT_EQ (slider.getMaxValue(), 5.0);
    EXPECT_EQ (slider.getMinValue(), 5.0);

    std::thread audio ([&]
                       { high.setValueNotifyingHost (high.convertTo0to1 (90.0f)); });
    audio.join();
    // As with the box, a change made on another thread leaves the control alone until the message
    // loop runs.
    EXPECT_EQ (slider.getMaxValue(), 5.0);
    EXPECT_TRUE (runMessageLoopUntil ([this]
                                      { return slider.getMaxValue() == 90.0; },
                                      2000));
}

TEST_F (RangeFixture, ADragIsOneGestureOnBothParameters)
{
    MouseDriver mouse (slider);
    GestureCounter gestures (processor);

    // Pressing one thumb opens a gesture on both parameters before anything has moved, and the
    // release closes both, though only "low" changes.
    mouse.press (thumbAt (10.0));
    EXPECT_EQ (gestures.begins[lowIndex], 1);
    EXPECT_EQ (gestures.begins[highIndex], 1);

    mouse.drag (thumbAt (10.0) + juce::Point<int> (20, 0));
    // Both offsets count from where value 10 sits, not from the thumb's current place, so the drag
    // totals 40 px.
    mouse.drag (thumbAt (10.0) + juce::Point<int> (40, 0));
    mouse.release (thumbAt (10.0) + juce::Point<int> (40, 0));

    EXPECT_GT (processor.plain ("low"), 10.0f);
    // Compared with the slider rather than a fixed number, since the value reached depends on how
    // pixels map to values.
    EXPECT_FLOAT_EQ (processor.plain ("low"), (float) slider.getMinValue());
    EXPECT_FLOAT_EQ (processor.plain ("high"), 100.0f);
    EXPECT_EQ (gestures.begins[lowIndex], 1);
    EXPECT_EQ (gestures.ends[lowIndex], 1);
    EXPECT_EQ (gestures.begins[highIndex], 1);
    EXPECT_EQ (gestures.ends[highIndex], 1);
    EXPECT_FALSE (gestures.nested);

    // A right-button drag changes no parameter.
    gestures.reset();
    const auto low = processor.plain ("low");
    const auto right = juce::ModifierKeys::rightButtonModifier;
    // The first drag moved the minimum thumb, so its position is asked for again.
    mouse.press (thumbAt (slider.getMinValue()), right);
    mouse.drag (thumbAt (slider.getMinValue()) + juce::Point<int> (30, 0), right);
    mouse.release (thumbAt (slider.getMinValue()) + juce::Point<int> (30, 0));
    EXPECT_EQ (processor.plain ("low"), low);
    EXPECT_EQ (gestures.changes[lowIndex], 0);
    EXPECT_EQ (gestures.begins[lowIndex], 0);
}
