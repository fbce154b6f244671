// Dudir Adiru's editor on the screen: its layout, the delay-time knobs'
// note names and milliseconds across a sync switch, the enablement of the
// shaper and chorus controls, and "Kill FB".
#include "EffectEditorTestSupport.h"

#include "gui/builtins/DudirAdiruEditor.h"

#include "builtins/framework/InternalPluginFormat.h"
#include "common/TestMessageLoop.h"
#include "gui/toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using P = DudirAdiruParameters;

using namespace EffectEditorTestSupport;

std::unique_ptr<DudirAdiruProcessor> createDelay()
{
    return createEffect<DudirAdiruProcessor> ("Dudir Adiru");
}

juce::String textOf (DelayTimeKnob& knob)
{
    return knob.getTextFromValue (knob.getValue());
}

class DudirAdiruEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        effect = createDelay();
        effect->prepareToPlay (48000.0, 256);
        editor = std::make_unique<DudirAdiruEditor> (*effect);
    }

    // A change made by menu or mouse counts as finished once both steps ran: the effect hands on
    // its pending change first, then the message loop handles what is queued by then. Expectations
    // on the result come after this call.
    void deliverChanges()
    {
        effect->deliverPendingChange();
        pumpMessages();
    }

    // Declared before the editor, which is built on a reference to it: members are destroyed in
    // reverse order, so the editor goes first.
    std::unique_ptr<DudirAdiruProcessor> effect;
    std::unique_ptr<DudirAdiruEditor> editor;
};
} // namespace

TEST_F (DudirAdiruEditorTest, ControlsWhereTheLayoutPutsThem)
{
    struct Row
    {
        juce::Component* control;
        juce::Rectangle<int> bounds;
    };

    // The groups in the rows below leave a margin of 20 pixels: the right-hand ones end at 608 +
    // 360 = 968 of 988, the lower ones at 180 + 140 = 320 of 340.
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 988, 340));

    // Bounds are relative to a control's parent. The sync, distortion and chorus boxes start 4
    // pixels above their groups (16 against 20, 176 against 180), so they lie across the frame's
    // top edge. A mismatch names its control, and the loop goes on to the next row.
    for (auto row : {Row{&editor->delayGroup, {20, 20, 518, 140}},
                     Row{&editor->syncBox, {90, 16, 110, 24}},
                     Row{&editor->knobFor (P::delayTimeLId), {30, 40, 80, 110}},
                     Row{&editor->knobFor (P::driftAmountId), {114, 40, 60, 110}},
                     Row{&editor->knobFor (P::delayTimeRId), {178, 40, 80, 110}},
                     Row{&editor->knobFor (P::fbLeftId), {268, 40, 80, 110}},
                     Row{&editor->knobFor (P::fbRightId), {358, 40, 80, 110}},
                     Row{&editor->knobFor (P::dryWetMixId), {448, 40, 80, 110}},
                     Row{&editor->filterGroup, {548, 20, 420, 140}},
                     Row{&editor->filterTypeBox, {568, 50, 110, 24}},
                     Row{&editor->feedbackModeBox, {568, 82, 110, 24}},
                     Row{&editor->killButton, {568, 114, 110, 26}},
                     Row{&editor->knobFor (P::filterFreqId), {688, 40, 80, 110}},
                     Row{&editor->knobFor (P::filterQId), {778, 40, 80, 110}},
                     Row{&editor->knobFor (P::filterGainId), {868, 40, 80, 110}},
                     Row{&editor->distortionGroup, {20, 180, 360, 140}},
                     Row{&editor->distortionTypeBox, {120, 176, 150, 24}},
                     Row{&editor->knobFor (P::distDriveId), {40, 210, 80, 100}},
                     Row{&editor->knobFor (P::distStrengthId), {120, 210, 80, 100}},
                     Row{&editor->tablePlot, {208, 218, 64, 64}},
                     Row{&editor->knobFor (P::distGainId), {280, 210, 80, 100}},
                     Row{&editor->chorusGroup, {608, 180, 360, 140}},
                     Row{&editor->chorusModeBox, {688, 176, 100, 24}},
                     Row{&editor->knobFor (P::chorusModFreqId), {628, 210, 80, 100}},
                     Row{&editor->knobFor (P::chorusModDepthId), {708, 210, 80, 100}},
                     Row{&editor->knobFor (P::chorusFeedbackId), {788, 210, 80, 100}},
                     Row{&editor->knobFor (P::chorusWetMixId), {868, 210, 80, 100}}})
        EXPECT_EQ (row.control->getBounds(), row.bounds) << row.control->getName();

    EXPECT_EQ (editor->filterGroup.getText(), "Feedback Filter");
    // Item texts are looked up by index from 0, so 6 is the seventh entry, while getSelectedId
    // gives an id: in the sync box 1 is free and 2 is synced.
    EXPECT_EQ (editor->filterTypeBox.getItemText (6), "Peak");
    EXPECT_EQ (editor->distortionTypeBox.getItemText (5), "Quantize");
    EXPECT_EQ (editor->chorusModeBox.getItemText (2), "Multi");
    EXPECT_EQ (editor->syncBox.getSelectedId(), 2);
}

TEST_F (DudirAdiruEditorTest, DelayTimesShowNotesWhileSyncedAndMillisecondsWhenFree)
{
    MouseDriver mouse (*editor);

    // The default state: an eighth and a dotted eighth; the drift works.
    EXPECT_EQ (textOf (editor->getDelayTimeKnob (0)), "1/8");
    EXPECT_EQ (textOf (editor->getDelayTimeKnob (1)), "1/8 D");
    EXPECT_TRUE (editor->knobFor (P::driftAmountId).isEnabled());

    // A double-click picks the quarter note.
    mouse.doubleClick (centreOf (*editor, editor->getDelayTimeKnob (0)));
    deliverChanges();
    EXPECT_EQ (textOf (editor->getDelayTimeKnob (0)), "1/4");
    EXPECT_FLOAT_EQ (plain (*effect, P::delayTimeLId), 13.0f / 19.0f);
    EXPECT_EQ (effect->getNoteLength (0), 96);

    // Free at 120 BPM: the quarter is 500 ms, the dotted eighth 375 ms; the
    // parameters take those times (what a saved state then plays), the
    // drift is off.
    editor->syncBox.setSelectedId (1, juce::sendNotificationSync);
    deliverChanges();
    EXPECT_EQ (textOf (editor->getDelayTimeKnob (0)), "500.00 ms");
    EXPECT_EQ (textOf (editor->getDelayTimeKnob (1)), "375.00 ms");
    EXPECT_FALSE (editor->knobFor (P::driftAmountId).isEnabled());
    // One parameter serves both modes, so the switch has to convert it. Free, it holds the time
    // over 2000 ms: 500 ms is 0.25 and 375 ms is 0.1875. Synced, the quarter was 13/19, about
    // 0.68, which would read as some 1368 ms if it were carried over as it is.
    EXPECT_FLOAT_EQ (plain (*effect, P::delayTimeLId), 0.25f);
    EXPECT_FLOAT_EQ (plain (*effect, P::delayTimeRId), 0.1875f);

    // A double-click now means 500 ms.
    mouse.doubleClick (centreOf (*editor, editor->getDelayTimeKnob (1)));
    deliverChanges();
    EXPECT_EQ (textOf (editor->getDelayTimeKnob (1)), "500.00 ms");
    EXPECT_FLOAT_EQ (effect->getEffectParameters().delayTimeR.load(), 0.25f);

    // Synced again: 500 ms is the quarter, and so is the parameter.
    editor->syncBox.setSelectedId (2, juce::sendNotificationSync);
    deliverChanges();
    EXPECT_EQ (textOf (editor->getDelayTimeKnob (1)), "1/4");
    EXPECT_FLOAT_EQ (plain (*effect, P::delayTimeRId), 13.0f / 19.0f);
    EXPECT_TRUE (editor->knobFor (P::driftAmountId).isEnabled());
}

TEST (DudirAdiruEditor, FreeTimesOfANewInstanceAreTheConvertedDefaults)
{
    // Nothing is prepared, played or clicked here, so the conversion has to start from the
    // defaults alone.
    auto effect = createDelay();
    DudirAdiruEditor editor (*effect);

    editor.syncBox.setSelectedId (1, juce::sendNotificationSync);
    effect->deliverPendingChange();
    pumpMessages();

    // A beat at 120 BPM lasts 500 ms: the eighth is half of it, 250 ms, and the dotted eighth
    // three quarters, 375 ms.
    EXPECT_EQ (editor.getDelayTimeKnob (0).getTextFromValue (editor.getDelayTimeKnob (0).getValue()), "250.00 ms");
    EXPECT_EQ (editor.getDelayTimeKnob (1).getTextFromValue (editor.getDelayTimeKnob (1).getValue()), "375.00 ms");
}

TEST_F (DudirAdiruEditorTest, ShaperAndChorusControlsFollowTheirModes)
{
    const std::vector<juce::Component*> shaper{&editor->knobFor (P::distDriveId), &editor->knobFor (P::distStrengthId), &editor->knobFor (P::distGainId), &editor->tablePlot};
    const std::vector<juce::Component*> chorus{&editor->knobFor (P::chorusModFreqId), &editor->knobFor (P::chorusModDepthId), &editor->knobFor (P::chorusFeedbackId), &editor->knobFor (P::chorusWetMixId)};

    // No change was delivered yet, so the editor must have disabled these while it was being
    // built.
    for (auto* c : shaper)
        EXPECT_FALSE (c->isEnabled());
    for (auto* c : chorus)
        EXPECT_FALSE (c->isEnabled());

    // The enum values double as item indices, so the order of a box's items must match its enum.
    // The synchronous notification runs the box's handlers before the call returns.
    editor->distortionTypeBox.setSelectedItemIndex (P::hardClip, juce::sendNotificationSync);
    editor->chorusModeBox.setSelectedItemIndex (P::single, juce::sendNotificationSync);
    deliverChanges();

    for (auto* c : shaper)
        EXPECT_TRUE (c->isEnabled());
    for (auto* c : chorus)
        EXPECT_TRUE (c->isEnabled());

    // Dragging Strength re-renders the plotted table (a hard clip's
    // threshold comes down).
    auto& table = effect->getDistortion().table;
    const auto before = table.get (100);
    MouseDriver mouse (*editor);
    // The drag starts on the inner knob, not in the middle of the control around it. It goes 50
    // pixels up in five moves of 10, which has to raise the value.
    dragVertically (mouse, *editor, *editor->knobFor (P::distStrengthId).knob, -50);
    deliverChanges();

    EXPECT_GT (plain (*effect, P::distStrengthId), 0.0f);
    EXPECT_GT (table.get (100), before);
    // Compares addresses: the plot must show the effect's own table, not a copy that could go
    // stale.
    EXPECT_EQ (editor->tablePlot.getTable(), &table);

    editor->distortionTypeBox.setSelectedItemIndex (P::distortionOff, juce::sendNotificationSync);
    deliverChanges();
    for (auto* c : shaper)
        EXPECT_FALSE (c->isEnabled());
}

TEST_F (DudirAdiruEditorTest, KillFeedbackEmptiesTheLinesWithoutMovingAControl)
{
    auto* tree = &effect->getParameterTree();
    // These values are normalised, so 1.0 is the top of a range. Strong feedback keeps the noise
    // going round in the lines, which gives the kill something to remove.
    tree->getParameter (P::fbLeftId)->setValueNotifyingHost (1.0f);
    tree->getParameter (P::filterGainId)->setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random random (4);

    // 200 blocks of 256 are 51200 frames, about 1.07 s at 48 kHz. The default eighth is 250 ms or
    // 12000 frames at 120 BPM, so the noise has gone round the left line about four times.
    for (int b = 0; b < 200; ++b)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, random.nextFloat() - 0.5f);
        effect->processBlock (buffer, midi);
    }

    juce::MemoryBlock before;
    effect->getStateInformation (before);

    MouseDriver mouse (*editor);
    mouse.click (centreOf (*editor, editor->killButton));
    pumpMessages();

    // With silent input, whatever sounds now can only come from audio kept inside the effect. The
    // check wants exact zero, so a fading tail would fail it too.
    buffer.clear();
    effect->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 0, buffer.getNumSamples()), 0.0f);

    juce::MemoryBlock after;
    effect->getStateInformation (after);
    EXPECT_EQ (before, after);
}
