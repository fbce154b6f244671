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

    attachControls (p.getParameterTree(),
                    {{preDelayKnob, RiriReduParameters::preDelayId},
                     {preFilterKnob, RiriReduParameters::preFilterId},
                     {diffusion1Knob, RiriReduParameters::inputDiffusion1Id},
                     {diffusion2Knob, RiriReduParameters::inputDiffusion2Id},
                     {diffusionKnob, RiriReduParameters::diffusionId},
                     {decayKnob, RiriReduParameters::decayId},
                     {dampingKnob, RiriReduParameters::dampingId},
                     {mixKnob, RiriReduParameters::dryWetMixId}});
    setSize (width, height);
}

RiriReduEditor::~RiriReduEditor()
{
    detachControls();
}

void RiriReduEditor::resized()
{
    group.setBounds (getLocalBounds().reduced (10));

    auto area = group.getBounds().reduced (10);
    area.removeFromTop (juce::jmin (12, area.getHeight()));

    for (auto* knob : {&preDelayLabeledKnob, &preFilterLabeledKnob, &diffusionLabeledKnob, &decayLabeledKnob, &dampingLabeledKnob, &mixLabeledKnob})
        knob->setBounds (area.removeFromLeft (juce::jmin (70, area.getWidth())));
}
