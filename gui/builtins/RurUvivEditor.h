#pragma once

#include "builtins/effects/ruruviv/RurUvivProcessor.h"
#include "gui/builtins/EffectEditor.h"

// RurUviv's editor: two rows of five knobs, the reverberation's timing and
// tone above, the output equalisers and the mix below.
class RurUvivEditor : public EffectEditor
{
public:
    static constexpr int width = 600, height = 300;

    explicit RurUvivEditor (RurUvivProcessor& processor);
    ~RurUvivEditor() override;

    void resized() override;

    BasicKnob preDelayKnob{"ms"};
    LabeledKnob preDelayLabeledKnob{"Predelay", &preDelayKnob, 0};
    BasicKnob crossoverKnob{"Hz"};
    LabeledKnob crossoverLabeledKnob{"Crossover Freq", &crossoverKnob, 0};
    BasicKnob lowReleaseKnob{"sec"};
    LabeledKnob lowReleaseLabeledKnob{"Low Release", &lowReleaseKnob, 0};
    BasicKnob midReleaseKnob{"sec"};
    LabeledKnob midReleaseLabeledKnob{"Mid Release", &midReleaseKnob, 0};
    BasicKnob dampingKnob{"Hz"};
    LabeledKnob dampingLabeledKnob{"Damping Freq", &dampingKnob, 0};
    BasicKnob eqRange1Knob{"Hz"};
    LabeledKnob eqRange1LabeledKnob{"EQ Range 1", &eqRange1Knob, 0};
    BasicKnob eqLevel1Knob{"dB"};
    LabeledKnob eqLevel1LabeledKnob{"EQ Level 1", &eqLevel1Knob, 0};
    BasicKnob eqRange2Knob{"Hz"};
    LabeledKnob eqRange2LabeledKnob{"EQ Range2", &eqRange2Knob, 0};
    BasicKnob eqLevel2Knob{"dB"};
    LabeledKnob eqLevel2LabeledKnob{"EQ Level 2", &eqLevel2Knob, 0};
    BasicKnob mixKnob{"%"};
    LabeledKnob mixLabeledKnob{"Dry/Wet Mix", &mixKnob, 0};

private:
    RurUvivProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RurUvivEditor)
};
