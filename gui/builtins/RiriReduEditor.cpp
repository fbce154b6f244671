#include "gui/builtins/RiriReduEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

RiriReduEditor::RiriReduEditor (RiriReduProcessor& p)
    : EffectEditor (p, "RiriRedu")
    , processor (p)
{
    addKnob (preDelayLabeledKnob, RiriReduParameters::preDelayId);
    addKnob (preFilterLabeledKnob, RiriReduParameters::preFilterId);
    addKnob (diffusion1LabeledKnob, RiriReduParameters::inputDiffusion1Id);
    addKnob (diffusion2LabeledKnob, RiriReduParameters::inputDiffusion2Id);
    addKnob (diffusionLabeledKnob, RiriReduParameters::diffusionId);
    addKnob (decayLabeledKnob, RiriReduParameters::decayId);
    addKnob (dampingLabeledKnob, RiriReduParameters::dampingId);
    addKnob (mixLabeledKnob, RiriReduParameters::dryWetMixId);

    attachControls (p.getParameterTree());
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

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<RiriReduProcessor> (juce::AudioProcessor&);
