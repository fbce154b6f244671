// The Sample Delay editor: its children's bounds at its sizes, and a
// person's gestures (knob drags, typed values, the link toggle, the unit
// choice) checked on the processor; changes made elsewhere checked on the
// controls.
#include "gui/builtins/SampleDelayEditor.h"

#include "EditorTestSupport.h"
#include "common/TestMessageLoop.h"
#include "gui/toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Bounds = juce::Rectangle<int>;

struct SampleDelayEditorFixture : ::testing::Test
{
    SampleDelay delay{SampleDelay::getDescription()};
    std::unique_ptr<SampleDelayEditor> editor;

    void SetUp() override
    {
        giveEditor (delay);
        ASSERT_TRUE (delay.hasEditor());
        editor.reset (dynamic_cast<SampleDelayEditor*> (delay.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        editor.reset();
    }

    // The centre of a knob and of its label, in the editor's coordinates.
    juce::Point<int> knobCentre (LabeledKnob& knob) { return editor->getLocalArea (knob.knob, knob.knob->getLocalBounds()).getCentre(); }
    juce::Point<int> labelCentre (LabeledKnob& knob) { return editor->getLocalArea (&knob.label, knob.label.getLocalBounds()).getCentre(); }
};
} // namespace

TEST_F (SampleDelayEditorFixture, ChildrenSitWhereTheLayoutPutsThem)
{
    EXPECT_EQ (editor->getWidth(), 380);
    EXPECT_EQ (editor->getHeight(), 170);
    EXPECT_EQ (editor->group.getText(), "Sample Delay");
    EXPECT_EQ (editor->linkButton.getButtonText(), "Link L/R");
    EXPECT_EQ (editor->unitChoice.getItemText (0), "Samples");
    EXPECT_EQ (editor->unitChoice.getItemText (1), "Millisec");
    EXPECT_EQ (editor->leftSamples.name, "L.Delay");
    EXPECT_EQ (editor->rightMilliseconds.name, "R.Delay");
    EXPECT_EQ (editor->leftSamplesKnob.suffix, "samp");
    EXPECT_EQ (editor->leftMillisecondsKnob.getMaximum(), 250.0);
    EXPECT_EQ (editor->leftMillisecondsKnob.decimals, 1);
    EXPECT_EQ (editor->rightSamplesKnob.getMaximum(), 10000.0);
    EXPECT_EQ (editor->leftSamples.margin, 10);

    struct SizeCase
    {
        int width, height;
        Bounds group, left, right, toggle, choice;
    };

    const SizeCase cases[] = {
        {380, 170, {20, 20, 340, 130}, {30, 36, 100, 104}, {250, 36, 100, 104}, {145, 56, 90, 24}, {140, 96, 100, 24}},
        {600, 300, {20, 20, 560, 260}, {30, 36, 100, 234}, {470, 36, 100, 234}, {255, 56, 90, 24}, {140, 226, 320, 24}},
        // Too narrow for the middle column, too low for the choice.
        {200, 90, {20, 20, 160, 50}, {30, 36, 100, 24}, {130, 36, 40, 24}, {95, 44, 90, 24}, {140, 56, 0, 0}},
        // Smaller than 40 x 40: nothing has room, the toggle keeps its size.
        {30, 30, {20, 20, 0, 0}, {30, 30, 0, 0}, {30, 30, 0, 0}, {-5, 38, 90, 24}, {40, 50, 0, 0}},
    };

    for (const auto& c : cases)
    {
        editor->setSize (c.width, c.height);
        EXPECT_EQ (editor->group.getBounds(), c.group) << c.width << " x " << c.height;
        EXPECT_EQ (editor->leftSamples.getBounds(), c.left) << c.width << " x " << c.height;
        EXPECT_EQ (editor->leftMilliseconds.getBounds(), c.left) << c.width << " x " << c.height;
        EXPECT_EQ (editor->rightSamples.getBounds(), c.right) << c.width << " x " << c.height;
        EXPECT_EQ (editor->rightMilliseconds.getBounds(), c.right) << c.width << " x " << c.height;
        EXPECT_EQ (editor->linkButton.getBounds(), c.toggle) << c.width << " x " << c.height;
        EXPECT_EQ (editor->unitChoice.getBounds(), c.choice) << c.width << " x " << c.height;
    }

    editor->setSize (380, 170);
    EXPECT_EQ (pixelAt (*editor, 5, 5).getARGB(), 0xff141414u);
}

TEST_F (SampleDelayEditorFixture, KnobGesturesSetTheDelays)
{
    MouseDriver mouse (*editor);

    // A drag up on the left knob raises the left delay only.
    const auto centre = knobCentre (editor->leftSamples);
    mouse.press (centre);
    mouse.drag (centre - juce::Point<int> (0, 5));
    mouse.drag (centre - juce::Point<int> (0, 12));
    mouse.release (centre - juce::Point<int> (0, 12));
    EXPECT_GT (delay.getLeftDelaySamples(), 0);
    EXPECT_EQ (delay.getLeftDelaySamples(), (int) editor->leftSamplesKnob.getValue());
    EXPECT_EQ (delay.getRightDelaySamples(), 0);

    // The fraction of a knob value is cut off.
    editor->leftSamplesKnob.setValue (123.7, juce::sendNotificationSync);
    EXPECT_EQ (delay.getLeftDelaySamples(), 123);

    // A typed value: double-click the name, type, Return.
    mouse.doubleClick (labelCentre (editor->rightSamples));
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return editor->rightSamples.label.isBeingEdited(); },
                                      2000));
    typeText (*editor, "250");
    pressKey (*editor, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (runMessageLoopUntil ([this]
                                      { return delay.getRightDelaySamples() == 250; },
                                      2000));
    EXPECT_EQ (delay.getLeftDelaySamples(), 123);
}

TEST_F (SampleDelayEditorFixture, LinkMakesTheKnobsMoveTogether)
{
    MouseDriver mouse (*editor);

    delay.setLeftDelaySamples (10);
    delay.setRightDelaySamples (20);
    pumpMessages();
    EXPECT_EQ (editor->leftSamplesKnob.getValue(), 10.0);
    EXPECT_EQ (editor->rightSamplesKnob.getValue(), 20.0);

    // Unlinked, the right knob moves alone.
    editor->rightSamplesKnob.setValue (30.0, juce::sendNotificationSync);
    pumpMessages();
    EXPECT_EQ (delay.getLeftDelaySamples(), 10);
    EXPECT_EQ (editor->leftSamplesKnob.getValue(), 10.0);

    // Linking copies the left delay to the right.
    mouse.click (editor->linkButton.getBounds().getCentre());
    EXPECT_TRUE (delay.isLinkedMode());
    EXPECT_EQ (delay.getRightDelaySamples(), 10);
    pumpMessages();
    EXPECT_EQ (editor->rightSamplesKnob.getValue(), 10.0);

    // Linked, the left knob follows the right one after the change notice.
    editor->rightSamplesKnob.setValue (100.0, juce::sendNotificationSync);
    EXPECT_EQ (delay.getLeftDelaySamples(), 100);
    pumpMessages();
    EXPECT_EQ (editor->leftSamplesKnob.getValue(), 100.0);

    mouse.click (editor->linkButton.getBounds().getCentre());
    EXPECT_FALSE (delay.isLinkedMode());
}

TEST_F (SampleDelayEditorFixture, TheUnitChoiceSwitchesToMilliseconds)
{
    delay.setLeftDelaySamples (441);
    delay.setRightDelaySamples (882);
    pumpMessages();

    EXPECT_TRUE (editor->leftSamples.isVisible());
    EXPECT_FALSE (editor->leftMilliseconds.isVisible());

    // The down key on the focused choice picks "Millisec".
    MouseDriver mouse (*editor);
    stepMenu (*editor, editor->unitChoice, 1);
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return delay.isMillisecondsMode() && editor->leftMilliseconds.isVisible(); },
                                      2000));

    EXPECT_FALSE (editor->leftSamples.isVisible());
    EXPECT_FALSE (editor->rightSamples.isVisible());
    EXPECT_TRUE (editor->rightMilliseconds.isVisible());
    EXPECT_NEAR (editor->leftMillisecondsKnob.getValue(), 10.0, 1e-4);
    EXPECT_NEAR (editor->rightMillisecondsKnob.getValue(), 20.0, 1e-4);
    EXPECT_EQ (editor->leftMillisecondsKnob.getTextFromValue (editor->leftMillisecondsKnob.getValue()), "10.0 ms");

    // A millisecond knob sets the delay in samples.
    editor->leftMillisecondsKnob.setValue (1.0, juce::sendNotificationSync);
    EXPECT_EQ (delay.getLeftDelaySamples(), 44); // 44.1 + 0.5, cut
}

TEST_F (SampleDelayEditorFixture, RestoringAStateUpdatesEveryControl)
{
    SampleDelay other (SampleDelay::getDescription());
    other.setLeftDelaySamples (300);
    other.setRightDelaySamples (600);
    other.setMillisecondsMode (true);
    other.setLinkedMode (true); // the right line takes the left one's 300
    juce::MemoryBlock saved;
    other.getStateInformation (saved);

    delay.setStateInformation (saved.getData(), (int) saved.getSize());
    pumpMessages();

    EXPECT_EQ (editor->leftSamplesKnob.getValue(), 300.0);
    EXPECT_EQ (editor->rightSamplesKnob.getValue(), 300.0);
    EXPECT_NEAR (editor->leftMillisecondsKnob.getValue(), 300.0 / 44.1, 1e-3);
    EXPECT_TRUE (editor->linkButton.getToggleState());
    EXPECT_EQ (editor->unitChoice.getSelectedId(), SampleDelayEditor::millisecondsItemId);
    EXPECT_TRUE (editor->leftMilliseconds.isVisible());
    EXPECT_FALSE (editor->leftSamples.isVisible());

    // prepareToPlay at another rate shows the milliseconds anew.
    delay.prepareToPlay (48000.0, 256);
    pumpMessages();
    EXPECT_NEAR (editor->leftMillisecondsKnob.getValue(), 6.25, 1e-4);
}
