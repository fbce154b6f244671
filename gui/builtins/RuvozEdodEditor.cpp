#include "gui/builtins/RuvozEdodEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

RuvozEdodEditor::RuvozEdodEditor (RuvozEdodProcessor& p)
    : EffectEditor (p, "RuvozEdod")
    , processor (p)
{
    addKnob (feedbackLabeledKnob, RuvozEdodParameters::feedbackId);
    addKnob (cutoffLabeledKnob, RuvozEdodParameters::filterFreqId);
    addKnob (mixLabeledKnob, RuvozEdodParameters::dryWetMixId);

    attachControls (p.getParameterTree());
    setSize (width, height);
}

RuvozEdodEditor::~RuvozEdodEditor()
{
    detachControls();
}

void RuvozEdodEditor::resized()
{
    group.setBounds (getLocalBounds().reduced (20));

    auto area = group.getBounds().reduced (10);
    area.removeFromTop (juce::jmin (20, area.getHeight()));

    const auto knobWidth = juce::jmax (0, (area.getWidth() - 20) / 3);
    feedbackLabeledKnob.setBounds (area.removeFromLeft (juce::jmin (knobWidth, area.getWidth())));
    area.removeFromLeft (juce::jmin (10, area.getWidth()));
    cutoffLabeledKnob.setBounds (area.removeFromLeft (juce::jmin (knobWidth, area.getWidth())));
    area.removeFromLeft (juce::jmin (10, area.getWidth()));
    mixLabeledKnob.setBounds (area);
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<RuvozEdodProcessor> (juce::AudioProcessor&);
