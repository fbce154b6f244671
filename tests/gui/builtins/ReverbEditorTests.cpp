// The reverbs' editors on the screen: their controls where the layouts put
// them, the catalogue opening each, and a person's drags, double-clicks and
// clicks reaching the parameters.
#include "EffectEditorTestSupport.h"

#include "gui/builtins/DudiRevoEditor.h"
#include "gui/builtins/RiriReduEditor.h"
#include "gui/builtins/RurUvivEditor.h"

#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace EffectEditorTestSupport;

TEST (ReverbEditors, EachReverbOpensItsOwnEditor)
{
    // The effects are made by name, through the same lookup for all three, rather than by their
    // processor classes.
    for (auto* name : {"RurUviv", "RiriRedu", "DudiRevo"})
    {
        auto effect = createWithEditor (name);
        ASSERT_NE (effect, nullptr) << name;
        EXPECT_TRUE (effect->hasEditor()) << name;

        // JUCE hands the new editor to the caller, who has to delete it.
        std::unique_ptr<juce::AudioProcessorEditor> editor (effect->createEditorIfNeeded());
        const auto own = dynamic_cast<RurUvivEditor*> (editor.get()) != nullptr || dynamic_cast<RiriReduEditor*> (editor.get()) != nullptr
                         || dynamic_cast<DudiRevoEditor*> (editor.get()) != nullptr;
        EXPECT_TRUE (own) << name;
        // A JUCE processor must not be destroyed while its editor exists, so the editor goes
        // before the effect leaves scope.
        editor.reset();
    }
}

TEST (ReverbEditors, ControlsWhereTheLayoutsPutThem)
{
    {
        auto effect = createEffect<RurUvivProcessor> ("RurUviv");
        RurUvivEditor editor (*effect);
        EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 600, 300));

        LabeledKnob* top[] = {&editor.knobFor (RurUvivParameters::preDelayId), &editor.knobFor (RurUvivParameters::crossoverHzId), &editor.knobFor (RurUvivParameters::lowReleaseId), &editor.knobFor (RurUvivParameters::midReleaseId), &editor.knobFor (RurUvivParameters::dampingHzId)};
        LabeledKnob* bottom[] = {&editor.knobFor (RurUvivParameters::eqRange1HzId), &editor.knobFor (RurUvivParameters::eqLevel1Id), &editor.knobFor (RurUvivParameters::eqRange2HzId), &editor.knobFor (RurUvivParameters::eqLevel2Id), &editor.knobFor (RurUvivParameters::dryWetMixId)};

        // Both rows share the same columns, 30 to 470 in steps of 110. The last knob ends at 570,
        // which leaves 30 pixels on the right as on the left.
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ (top[i]->getBounds(), juce::Rectangle<int> (30 + 110 * i, 50, 100, 100)) << top[i]->name;
            EXPECT_EQ (bottom[i]->getBounds(), juce::Rectangle<int> (30 + 110 * i, 170, 100, 100)) << bottom[i]->name;
        }
    }

    {
        auto effect = createEffect<RiriReduProcessor> ("RiriRedu");
        RiriReduEditor editor (*effect);
        EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 460, 140));

        LabeledKnob* shown[] = {&editor.knobFor (RiriReduParameters::preDelayId), &editor.knobFor (RiriReduParameters::preFilterId), &editor.knobFor (RiriReduParameters::diffusionId), &editor.knobFor (RiriReduParameters::decayId), &editor.knobFor (RiriReduParameters::dampingId), &editor.knobFor (RiriReduParameters::dryWetMixId)};

        // The six knobs touch and run from 20 to 440, leaving 20 pixels at the right edge of the
        // 460 wide editor.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (shown[i]->getBounds(), juce::Rectangle<int> (20 + 70 * i, 32, 70, 88)) << shown[i]->name;

        // These two knobs exist and can be looked up, but they have no area, so the mouse cannot
        // reach them.
        EXPECT_TRUE (editor.knobFor (RiriReduParameters::inputDiffusion1Id).getBounds().isEmpty());
        EXPECT_TRUE (editor.knobFor (RiriReduParameters::inputDiffusion2Id).getBounds().isEmpty());
    }

    {
        auto effect = createEffect<DudiRevoProcessor> ("DudiRevo");
        DudiRevoEditor editor (*effect);
        EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 700, 180));

        LabeledKnob* knobs[] = {&editor.knobFor (DudiRevoParameters::roomSizeId), &editor.knobFor (DudiRevoParameters::dampingId), &editor.knobFor (DudiRevoParameters::wetLevelId), &editor.knobFor (DudiRevoParameters::dryLevelId), &editor.knobFor (DudiRevoParameters::widthId)};

        // The step is 108 and the width 98, which leaves ten pixels between knobs. The last one
        // ends at 560, before the toggle at 575.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (knobs[i]->getBounds(), juce::Rectangle<int> (30 + 108 * i, 50, 98, 100)) << knobs[i]->name;

        EXPECT_EQ (editor.freezeToggle.getBounds(), juce::Rectangle<int> (575, 80, 80, 20));
    }
}

TEST (ReverbEditors, RurUvivKnobsDriveTheirParameters)
{
    auto effect = createEffect<RurUvivProcessor> ("RurUviv");
    RurUvivEditor editor (*effect);
    MouseDriver mouse (editor);

    // Screen coordinates grow downwards, so a negative distance drags up and raises the value, and
    // a positive one lowers it.
    dragVertically (mouse, editor, *editor.knobFor (RurUvivParameters::preDelayId).knob, -40);
    EXPECT_GT (plain (*effect, RurUvivParameters::preDelayId), 60.0f);
    // The effect keeps its own copy of the value for processing, so the drag has to reach that as
    // well as the host's parameter.
    EXPECT_GT (effect->getEffectParameters().preDelay.load(), 60.0f);

    dragVertically (mouse, editor, *editor.knobFor (RurUvivParameters::dryWetMixId).knob, 40);
    EXPECT_LT (plain (*effect, RurUvivParameters::dryWetMixId), 50.0f);

    // Both knobs were moved away from their defaults above, so getting exactly 60 and 50 back
    // shows that the double-click resets them.
    mouse.doubleClick (centreOf (editor, *editor.knobFor (RurUvivParameters::preDelayId).knob));
    mouse.doubleClick (centreOf (editor, *editor.knobFor (RurUvivParameters::dryWetMixId).knob));
    EXPECT_EQ (plain (*effect, RurUvivParameters::preDelayId), 60.0f);
    EXPECT_EQ (plain (*effect, RurUvivParameters::dryWetMixId), 50.0f);

    // A host's change shows on the knob.
    setPlain (*effect, RurUvivParameters::eqLevel2Id, -12.0f);
    // The value passes through float on its way to the knob's double, hence the tolerance.
    EXPECT_NEAR (editor.knobFor (RurUvivParameters::eqLevel2Id).knob->getValue(), -12.0, 1.0e-4);
}

TEST (ReverbEditors, RiriReduKnobsDriveTheirParametersAndTheHiddenOnesStayBound)
{
    // The effect outlives the first editor, so a connection that editor failed to remove would
    // still be there when the second one opens.
    auto effect = createEffect<RiriReduProcessor> ("RiriRedu");

    {
        RiriReduEditor editor (*effect);
        MouseDriver mouse (editor);

        dragVertically (mouse, editor, *editor.knobFor (RiriReduParameters::decayId).knob, -30);
        EXPECT_GT (plain (*effect, RiriReduParameters::decayId), 0.75f);

        mouse.doubleClick (centreOf (editor, *editor.knobFor (RiriReduParameters::decayId).knob));
        EXPECT_FLOAT_EQ (plain (*effect, RiriReduParameters::decayId), 0.75f);

        dragVertically (mouse, editor, *editor.knobFor (RiriReduParameters::dryWetMixId).knob, -30);
        EXPECT_GT (effect->getEffectParameters().dryWetMix.load(), 0.25f);

        // The hidden knob cannot be dragged, so its connection is tested from the host's side.
        setPlain (*effect, RiriReduParameters::inputDiffusion2Id, 0.3f);
        EXPECT_NEAR (editor.knobFor (RiriReduParameters::inputDiffusion2Id).knob->getValue(), 0.3, 1.0e-6);
    }

    // Closed and reopened: every knob, the two hidden ones too, follows a
    // host's change of its parameter, and a drag on a shown one reaches the
    // host as one gesture (a binding left twice would send two).
    RiriReduEditor editor (*effect);
    MouseDriver mouse (editor);
    // Counting starts here, so the drags in the first editor do not add to the totals.
    GestureCounter gestures (*effect);

    // The rows hold references to knobs of the editor above, and the flag tells which of them have
    // an area to drag.
    const struct
    {
        BasicKnob& knob;
        const char* id;
        bool shown;
    } knobs[] = {{*editor.knobFor (RiriReduParameters::preDelayId).knob, RiriReduParameters::preDelayId, true},
                 {*editor.knobFor (RiriReduParameters::preFilterId).knob, RiriReduParameters::preFilterId, true},
                 {*editor.knobFor (RiriReduParameters::inputDiffusion1Id).knob, RiriReduParameters::inputDiffusion1Id, false},
                 {*editor.knobFor (RiriReduParameters::inputDiffusion2Id).knob, RiriReduParameters::inputDiffusion2Id, false},
                 {*editor.knobFor (RiriReduParameters::diffusionId).knob, RiriReduParameters::diffusionId, true},
                 {*editor.knobFor (RiriReduParameters::decayId).knob, RiriReduParameters::decayId, true},
                 {*editor.knobFor (RiriReduParameters::dampingId).knob, RiriReduParameters::dampingId, true},
                 {*editor.knobFor (RiriReduParameters::dryWetMixId).knob, RiriReduParameters::dryWetMixId, true}};

    for (const auto& row : knobs)
    {
        auto* parameter = effect->getParameterTree().getParameter (row.id);
        // Starting from the normalised position 0.4 makes the same steps work for parameters with
        // different ranges, and it leaves room above for the upward drag.
        setPlain (*effect, row.id, parameter->convertFrom0to1 (0.4f));
        EXPECT_NEAR (row.knob.getValue(), parameter->convertFrom0to1 (0.4f), 1.0e-4) << row.id;

        if (! row.shown)
            continue;

        dragVertically (mouse, editor, row.knob, -20);
        // getValue() is normalised, so it compares directly with 0.4 whatever the units.
        EXPECT_GT (parameter->getValue(), 0.4f) << row.id;
        // Each parameter is dragged once in this loop, so its total must be exactly one. The
        // host's change above must not count as a gesture.
        EXPECT_EQ (gestures.begins[parameter->getParameterIndex()], 1) << row.id;
        EXPECT_EQ (gestures.ends[parameter->getParameterIndex()], 1) << row.id;
    }

    // What a listener hears: the mix knob dragged to its bottom lets a tone
    // through untouched and leaves silence after it, to its top leaves the
    // reverb's tail after the tone.
    effect->prepareToPlay (48000.0, 4800);
    // At 48000 Hz this is 10 ms of tone in a 100 ms block, so 4320 samples remain in which a tail
    // can show.
    constexpr int toneLength = 480;

    struct Heard
    {
        bool toneUntouched;
        float tail;
    };

    // Runs one block with a short tone at its start through the effect at its current settings,
    // and reports what became of the tone and of the silence after it.
    const auto hearATone = [&]
    {
        juce::AudioBuffer<float> buffer (2, 4800);
        // A new AudioBuffer holds undefined samples, and everything after the tone has to be true
        // silence.
        buffer.clear();

        for (int i = 0; i < toneLength; ++i)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample (channel, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float) i / 48000.0f));

        // processBlock() overwrites the buffer in place, so the input is copied first for the
        // comparison.
        const auto input = buffer;
        juce::MidiBuffer midi;
        // Without this, what the previous run left in the reverb would add to the next result.
        effect->reset();
        effect->processBlock (buffer, midi);

        auto untouched = true;

        // The comparison is exact, sample for sample, so even a tiny amount of reverb or a slight
        // change of level counts as touched.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < toneLength; ++i)
                untouched = untouched && buffer.getSample (channel, i) == input.getSample (channel, i);

        // The magnitude is the highest absolute sample of both channels from the end of the tone
        // to the end of the block.
        return Heard{untouched, buffer.getMagnitude (toneLength, buffer.getNumSamples() - toneLength)};
    };

    // The distance is long enough to reach the end of the knob's travel, where the value stops.
    // The ASSERT confirms it, because the exact comparisons below need a mix of precisely 0.
    dragVertically (mouse, editor, *editor.knobFor (RiriReduParameters::dryWetMixId).knob, 400);
    ASSERT_EQ (plain (*effect, RiriReduParameters::dryWetMixId), 0.0f);
    const auto dry = hearATone();
    EXPECT_TRUE (dry.toneUntouched);
    EXPECT_EQ (dry.tail, 0.0f);

    dragVertically (mouse, editor, *editor.knobFor (RiriReduParameters::dryWetMixId).knob, -400);
    ASSERT_EQ (plain (*effect, RiriReduParameters::dryWetMixId), 100.0f);
    const auto wet = hearATone();
    EXPECT_FALSE (wet.toneUntouched);
    // The threshold is 1/500 of the tone's amplitude of 0.5, low enough for a faint tail but above
    // rounding noise.
    EXPECT_GT (wet.tail, 1.0e-3f);
}

TEST (ReverbEditors, DudiRevoKnobsAndFreezeDriveTheirParameters)
{
    auto effect = createEffect<DudiRevoProcessor> ("DudiRevo");
    DudiRevoEditor editor (*effect);
    MouseDriver mouse (editor);

    // The first click has to turn freeze on and the second off again, so the test relies on the
    // effect starting with it off.
    mouse.click (centreOf (editor, editor.freezeToggle));
    pumpMessages();
    EXPECT_EQ (plain (*effect, DudiRevoParameters::freezeModeId), 1.0f);
    // The flag the effect itself uses has to follow the host's parameter.
    EXPECT_TRUE (effect->getEffectParameters().freezeMode.load());

    mouse.click (centreOf (editor, editor.freezeToggle));
    pumpMessages();
    EXPECT_EQ (plain (*effect, DudiRevoParameters::freezeModeId), 0.0f);

    dragVertically (mouse, editor, *editor.knobFor (DudiRevoParameters::roomSizeId).knob, -30);
    EXPECT_GT (plain (*effect, DudiRevoParameters::roomSizeId), 0.5f);
    mouse.doubleClick (centreOf (editor, *editor.knobFor (DudiRevoParameters::roomSizeId).knob));
    // The drag raised the value above 0.5, so this return comes from the double-click.
    EXPECT_FLOAT_EQ (plain (*effect, DudiRevoParameters::roomSizeId), 0.5f);

    // The other direction: the second click left freeze off, so the host's change has to switch
    // the toggle on.
    setPlain (*effect, DudiRevoParameters::freezeModeId, 1.0f);
    pumpMessages();
    EXPECT_TRUE (editor.freezeToggle.getToggleState());
}
