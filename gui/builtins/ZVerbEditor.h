/*
 * Keeps ten parameter controls as named members, in pairs: a BasicKnob with the range and unit,
 * and a LabeledKnob that points to it and carries the caption. The constructor ties the
 * LabeledKnob of each pair to a parameter id, and resized() places it.
 */
#pragma once

#include "builtins/effects/ruruviv/ZVerbProcessor.h"
#include "gui/builtins/EffectEditor.h"

// RurUviv's editor: two rows of five knobs, the reverberation's timing and
// tone above, the output equalisers and the mix below.
class ZVerbEditor : public EffectEditor
{
public:
    static constexpr int width = 600, height = 300;

    explicit ZVerbEditor (ZVerbProcessor& processor);
    ~ZVerbEditor() override;

    void resized() override;

    // The LabeledKnob that follows takes this knob's address, and the pairs below do the same.
    // Members are built in declaration order and destroyed in reverse, so with the BasicKnob first
    // the pointer stays good for the whole life of its holder.
    BasicKnob preDelayKnob{0.0f, 200.0f, "ms", 0};
    LabeledKnob preDelayLabeledKnob{"Predelay", &preDelayKnob, 0};
    BasicKnob crossoverKnob{10.0f, 1000.0f, "Hz", 0};
    LabeledKnob crossoverLabeledKnob{"Crossover Freq", &crossoverKnob, 0};
    BasicKnob lowReleaseKnob{0.1f, 10.0f, "sec", 0};
    LabeledKnob lowReleaseLabeledKnob{"Low Release", &lowReleaseKnob, 0};
    BasicKnob midReleaseKnob{0.1f, 10.0f, "sec", 0};
    LabeledKnob midReleaseLabeledKnob{"Mid Release", &midReleaseKnob, 0};
    BasicKnob dampingKnob{10.0f, 20000.0f, "Hz", 0};
    LabeledKnob dampingLabeledKnob{"Damping Freq", &dampingKnob, 0};
    BasicKnob eqRange1Knob{10.0f, 1000.0f, "Hz", 0};
    LabeledKnob eqRange1LabeledKnob{"EQ Range 1", &eqRange1Knob, 0};
    BasicKnob eqLevel1Knob{-20.0f, 20.0f, "dB", 0};
    LabeledKnob eqLevel1LabeledKnob{"EQ Level 1", &eqLevel1Knob, 0};
    BasicKnob eqRange2Knob{10.0f, 20000.0f, "Hz", 0};
    LabeledKnob eqRange2LabeledKnob{"EQ Range2", &eqRange2Knob, 0};
    BasicKnob eqLevel2Knob{-20.0f, 20.0f, "dB", 0};
    LabeledKnob eqLevel2LabeledKnob{"EQ Level 2", &eqLevel2Knob, 0};
    BasicKnob mixKnob{0.0f, 100.0f, "%", 0};
    LabeledKnob mixLabeledKnob{"Dry/Wet Mix", &mixKnob, 0};

private:
    ZVerbProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZVerbEditor)
};
