#include "gui/builtins/RiriReduEditor.h"

RiriReduEditor::RiriReduEditor (RiriReduProcessor& p)
    : EffectEditor (p, "RiriRedu")
    , processor (p)
{
    addKnob (preDelayLabeledKnob, 0.1);
    addKnob (preFilterLabeledKnob, 0.85);
    addKnob (diffusion1LabeledKnob, 0.75);
    addKnob (diffusion2LabeledKnob, 0.625);
    addKnob (diffusionLabeledKnob, 0.7);
    addKnob (decayLabeledKnob, 0.75);
    addKnob (dampingLabeledKnob, 0.95);
    addKnob (mixLabeledKnob, 25.0);

    p.getEffectParameters().attachControls (preDelayKnob, preFilterKnob, diffusion1Knob, diffusion2Knob, diffusionKnob, decayKnob, dampingKnob, mixKnob);
    setSize (width, height);
}

RiriReduEditor::~RiriReduEditor()
{
    processor.getEffectParameters().detachControls();
}

void RiriReduEditor::resized()
{
    group.setBounds (getLocalBounds().reduced (10));

    auto area = group.getBounds().reduced (10);
    area.removeFromTop (juce::jmin (12, area.getHeight()));

    for (auto* knob : {&preDelayLabeledKnob, &preFilterLabeledKnob, &diffusionLabeledKnob, &decayLabeledKnob, &dampingLabeledKnob, &mixLabeledKnob})
        knob->setBounds (area.removeFromLeft (juce::jmin (70, area.getWidth())));
}
