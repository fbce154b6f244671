#include "gui/builtins/ModDelayEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

ModDelayEditor::ModDelayEditor (ModDelayProcessor& p)
    : EffectEditor (p, p.getName())
    , processor (p)
{
    addKnob (rateLabeledKnob, ModDelayParameters::rateId);
    addKnob (depthLabeledKnob, ModDelayParameters::depthId);
    addKnob (feedbackLabeledKnob, ModDelayParameters::feedbackId);
    addKnob (mixLabeledKnob, ModDelayParameters::mixId);

    attachControls (p.getParameterTree());
    setSize (width, height);
}

ModDelayEditor::~ModDelayEditor()
{
    detachControls();
}

void ModDelayEditor::resized()
{
    group.setBounds (getLocalBounds().reduced (20));

    auto area = group.getBounds().reduced (10);
    area.removeFromTop (20);

    const auto knobWidth = (area.getWidth() - 30) / 4;
    rateLabeledKnob.setBounds (area.removeFromLeft (knobWidth));
    area.removeFromLeft (10);
    depthLabeledKnob.setBounds (area.removeFromLeft (knobWidth));
    area.removeFromLeft (10);
    feedbackLabeledKnob.setBounds (area.removeFromLeft (knobWidth));
    area.removeFromLeft (10);
    mixLabeledKnob.setBounds (area);
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<VidirAvuvuvProcessor> (juce::AudioProcessor&);
template juce::AudioProcessorEditor* makeBuiltinEditor<ZeradaZidProcessor> (juce::AudioProcessor&);
