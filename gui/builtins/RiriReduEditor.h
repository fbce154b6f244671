#pragma once

#include "builtins/effects/ririredu/RiriReduProcessor.h"
#include "gui/builtins/EffectEditor.h"

// RiriRedu's editor: six knobs in a row. The two input-diffusion knobs are
// bound to their parameters but get no room, so they are not seen (hosts
// still see and automate the parameters).
class RiriReduEditor : public EffectEditor
{
public:
    static constexpr int width = 460, height = 140;

    explicit RiriReduEditor (RiriReduProcessor& processor);
    ~RiriReduEditor() override;

    void resized() override;

    BasicKnob preDelayKnob;
    LabeledKnob preDelayLabeledKnob{"PreDelay", &preDelayKnob, 0};
    BasicKnob preFilterKnob;
    LabeledKnob preFilterLabeledKnob{"PreFilter", &preFilterKnob, 0};
    BasicKnob diffusion1Knob;
    LabeledKnob diffusion1LabeledKnob{"Diffusion1", &diffusion1Knob, 0};
    BasicKnob diffusion2Knob;
    LabeledKnob diffusion2LabeledKnob{"Diffusion2", &diffusion2Knob, 0};
    BasicKnob diffusionKnob;
    LabeledKnob diffusionLabeledKnob{"Diffusion", &diffusionKnob, 0};
    BasicKnob decayKnob;
    LabeledKnob decayLabeledKnob{"Decay", &decayKnob, 0};
    BasicKnob dampingKnob;
    LabeledKnob dampingLabeledKnob{"Damping", &dampingKnob, 0};
    BasicKnob mixKnob{"%"};
    LabeledKnob mixLabeledKnob{"Mix", &mixKnob, 0};

private:
    RiriReduProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RiriReduEditor)
};
