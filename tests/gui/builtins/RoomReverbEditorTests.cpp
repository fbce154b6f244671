// RuvozEdod's and ZeVove's editors on the screen: their layouts, a person's
// drags and double-clicks reaching the parameters, one attachment per knob
// across reopening, and a drag of ZeVove's room size emptying the tank.
#include "EffectEditorTestSupport.h"

#include "gui/builtins/RuvozEdodEditor.h"
#include "gui/builtins/ZeVoveEditor.h"

#include "common/TestMessageLoop.h"
#include "gui/toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace EffectEditorTestSupport;

// A knob's parameter, the default a double-click returns to, and a drag
// that moves it away from there (up raises, down lowers).
struct KnobCase
{
    const char* id;
    float defaultValue;
    // Vertical travel in pixels, negative for up. A parameter whose default lies at an end of its
    // range has to be dragged inward: predelay starts at 0 and goes 40 up. Dragged the other way
    // it would stay on its default and fail the strict comparison.
    int dragBy;
};

// The caller names only the editor type; the processor type follows from the argument. Editor and
// mouse live on the stack, so the caller gets its effect back with no editor open and each listed
// parameter at its default.
template <typename Editor, typename Processor>
void dragAndReturnEachKnob (Processor& effect, std::initializer_list<KnobCase> cases)
{
    Editor editor (effect);
    MouseDriver mouse (editor);

    for (auto& c : cases)
    {
        auto& knob = *editor.knobFor (c.id).knob;
        dragVertically (mouse, editor, knob, c.dragBy);

        if (c.dragBy < 0)
            EXPECT_GT (plain (effect, c.id), c.defaultValue) << c.id;
        else
            EXPECT_LT (plain (effect, c.id), c.defaultValue) << c.id;

        // Equality to double precision: the knob has to hold the value the parameter really took,
        // not the raw result of the drag. A knob left at 0.1 over a float parameter at 0.1f would
        // be off by about 1.5e-9 and fail.
        EXPECT_DOUBLE_EQ (knob.getValue(), plain (effect, c.id));

        mouse.doubleClick (centreOf (editor, knob));
        EXPECT_FLOAT_EQ (plain (effect, c.id), c.defaultValue) << c.id;
    }
}

// The group box that frames the knobs.
juce::GroupComponent* groupOf (juce::Component& editor)
{
    // Looks at direct children and takes the first group box; without one the result is null,
    // which the callers assert against before using it.
    for (auto* child : editor.getChildren())
        if (auto* group = dynamic_cast<juce::GroupComponent*> (child))
            return group;

    return nullptr;
}

void fillNoise (juce::AudioBuffer<float>& buffer, juce::int64 seed)
{
    // A fixed seed gives the same samples on each run. One generator feeds the channels in turn,
    // so their noise differs. A draw of 0.75 becomes 0.5 x (1.5 - 1) = 0.25, and samples stay
    // within -0.5 and 0.5.
    juce::Random random (seed);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
}
} // namespace

TEST (RoomReverbEditors, EachOpensItsOwnEditorWithItsKnobsWhereTheLayoutPutsThem)
{
    for (auto* name : {"RuvozEdod", "ZeVove"})
    {
        auto effect = createWithEditor (name);
        ASSERT_NE (effect, nullptr) << name;
        EXPECT_TRUE (effect->hasEditor()) << name;
        // The unique_ptr owns the editor and is declared after the effect, so the editor goes
        // first at the end of each pass; it must not outlive its processor.
        std::unique_ptr<juce::AudioProcessorEditor> editor (effect->createEditorIfNeeded());
        EXPECT_TRUE (juce::String (name) == "RuvozEdod" ? dynamic_cast<RuvozEdodEditor*> (editor.get()) != nullptr
                                                        : dynamic_cast<ZeVoveEditor*> (editor.get()) != nullptr)
            << name;
    }

    auto room = createEffect<RuvozEdodProcessor> ("RuvozEdod");
    RuvozEdodEditor roomEditor (*room);
    EXPECT_EQ (roomEditor.getBounds(), juce::Rectangle<int> (0, 0, 380, 180));
    auto* roomGroup = groupOf (roomEditor);
    ASSERT_NE (roomGroup, nullptr);
    EXPECT_EQ (roomGroup->getBounds(), juce::Rectangle<int> (20, 20, 340, 140));
    EXPECT_EQ (roomGroup->getText(), "RuvozEdod");

    struct Row
    {
        LabeledKnob* knob;
        const char* label;
        juce::Rectangle<int> bounds;
    };

    for (auto row : {Row{&roomEditor.knobFor (RuvozEdodParameters::feedbackId), "Feedback", {30, 50, 100, 100}},
                     Row{&roomEditor.knobFor (RuvozEdodParameters::filterFreqId), "LP Cutoff", {140, 50, 100, 100}},
                     Row{&roomEditor.knobFor (RuvozEdodParameters::dryWetMixId), "Dry/Wet Mix", {250, 50, 100, 100}}})
    {
        EXPECT_EQ (row.knob->getBounds(), row.bounds) << row.label;
        EXPECT_EQ (row.knob->name, row.label);
    }

    auto plate = createEffect<ZeVoveProcessor> ("ZeVove");
    ZeVoveEditor plateEditor (*plate);
    EXPECT_EQ (plateEditor.getBounds(), juce::Rectangle<int> (0, 0, 930, 180));
    auto* plateGroup = groupOf (plateEditor);
    ASSERT_NE (plateGroup, nullptr);
    EXPECT_EQ (plateGroup->getBounds(), juce::Rectangle<int> (20, 20, 890, 140));
    EXPECT_EQ (plateGroup->getText(), "ZeVove");

    const char* labels[] = {"Damping", "Density", "Bandwidth", "Decay", "Predelay", "Room Size", "Mix", "Early/Late Mix"};

    for (int i = 0; i < 8; ++i)
    {
        // Knobs are 110 apart: the last, i = 7, starts at 30 + 770 = 800 and ends at 900, 10 short
        // of the group's right edge at 910. The labels are in the order of getTableKnobs.
        EXPECT_EQ (plateEditor.getTableKnobs()[i]->getBounds(), juce::Rectangle<int> (30 + 110 * i, 50, 100, 100)) << labels[i];
        EXPECT_EQ (plateEditor.getTableKnobs()[i]->name, labels[i]);
    }

    EXPECT_FLOAT_EQ ((float) plateEditor.knobFor (ZeVoveParameters::densityId).knob->getMaximum(), 0.96f);
}

TEST (RoomReverbEditors, KnobsMoveTheirParametersAndReturnToTheirDefaults)
{
    auto room = createEffect<RuvozEdodProcessor> ("RuvozEdod");
    dragAndReturnEachKnob<RuvozEdodEditor> (*room,
                                            {{"feedback", 70.0f, -40},
                                             {"filterFreq", 10000.0f, 40},
                                             {"dryWetMix", 50.0f, -40}});

    // The record follows: the engine gets the feedback at the next block.
    EXPECT_FLOAT_EQ (room->getEffectParameters().feedback.load(), 0.7f);

    auto plate = createEffect<ZeVoveProcessor> ("ZeVove");
    dragAndReturnEachKnob<ZeVoveEditor> (*plate,
                                         {{"damping", 0.5f, -40},
                                          {"density", 0.75f, 40},
                                          {"bandwidth", 1.0f, 40},
                                          {"decay", 0.75f, -40},
                                          {"predelay", 0.0f, -40},
                                          {"roomSize", 0.8f, 40},
                                          {"dryWetMix", 0.5f, -40},
                                          {"earlyLateMix", 0.5f, 40}});

    // Closing and reopening leaves one attachment per knob, none while
    // closed.
    for (int round = 0; round < 2; ++round)
    {
        {
            // The helper has already opened one editor on each effect, so these are the second and
            // third openings. Attachments that piled up would push the counts above 3 and 8.
            RuvozEdodEditor roomEditor (*room);
            ZeVoveEditor plateEditor (*plate);
            EXPECT_EQ (roomEditor.getNumBoundControls(), 3);
            EXPECT_EQ (plateEditor.getNumBoundControls(), 8);
        }

        // The host moving a parameter reaches no control of a closed editor.
        setPlain (*room, RuvozEdodParameters::feedbackId, 40.0f + (float) round);
        setPlain (*plate, ZeVoveParameters::dampingId, 0.25f + 0.1f * (float) round);
    }
}

TEST (RoomReverbEditors, DraggingTheRoomSizeEmptiesTheTank)
{
    // A ringing tank (noise, then silence until only the tank sounds); a
    // drag on Room Size takes it away at the next block, a drag on Decay
    // does not.
    auto tailAfterDragging = [] (const char* id)
    {
        // A new plate for each call, with the same settings, noise and silence, so the two runs
        // differ only in the knob that is dragged.
        auto plate = createEffect<ZeVoveProcessor> ("ZeVove");
        setPlain (*plate, "dryWetMix", 1.0f);
        setPlain (*plate, "earlyLateMix", 1.0f);
        plate->prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (2, 24576);
        juce::MidiBuffer midi;
        fillNoise (buffer, 3);
        plate->processBlock (buffer, midi);
        // processBlock works in place, so the buffer now holds the plate's output. Cleared, it
        // serves as 24576 / 48000 = 0.512 seconds of silent input.
        buffer.clear();
        plate->processBlock (buffer, midi);

        ZeVoveEditor editor (*plate);
        MouseDriver mouse (editor);
        dragVertically (mouse, editor, *editor.knobFor (id).knob, 30);

        juce::AudioBuffer<float> tail (2, 512);
        tail.clear();
        plate->processBlock (tail, midi);
        return tail.getRMSLevel (0, 0, 512);
    };

    const auto afterDecay = tailAfterDragging (ZeVoveParameters::decayId);
    const auto afterSize = tailAfterDragging (ZeVoveParameters::roomSizeId);
    // The Decay run is the control: it shows that the tank still sounds at this point, so the
    // silence after Room Size comes from that drag. The factor 1.0e-4 is 80 dB: with 0.01 left
    // after Decay, Room Size may leave less than 0.000001.
    EXPECT_GT (afterDecay, 0.001f);
    EXPECT_LT (afterSize, 1.0e-4f * afterDecay);
}
