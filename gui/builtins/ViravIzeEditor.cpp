#include "gui/builtins/ViravIzeEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

ViravIzeEditor::ViravIzeEditor (ViravIzeProcessor& p)
    : EffectEditor (p, "ViravIze")
    , processor (p)
{
    addAndMakeVisible (vibratoToggle);
    addAndMakeVisible (invertToggle);
    addTableKnobs ({{vibratoToggle, ViravIzeParameters::vibratoModeId}, {invertToggle, ViravIzeParameters::invertModeId}});

    // Installed before the attachment, whose first update clicks the
    // toggle on for a parameter that is on.
    vibratoToggle.onClick = [this]
    { updateDepthEnablement(); };

    attachControls();

    updateDepthEnablement();
    setSize (width, height);
}

ViravIzeEditor::~ViravIzeEditor()
{
    detachControls();
}

void ViravIzeEditor::updateDepthEnablement()
{
    // The toggle, not the field: a host's change reaches the attachment
    // before the record hears of it.
    knobFor (ViravIzeParameters::depthId).setEnabled (! vibratoToggle.getToggleState());
}

void ViravIzeEditor::resized()
{
    group.setBounds (getLocalBounds().reduced (20));

    auto area = group.getBounds().reduced (10);
    area.removeFromTop (juce::jmin (20, area.getHeight()));

    const auto knobWidth = juce::jmax (0, (area.getWidth() - 80) / 9);

    for (auto* knob : getTableKnobs())
    {
        knob->setBounds (area.removeFromLeft (juce::jmin (knobWidth, area.getWidth())));
        area.removeFromLeft (juce::jmin (10, area.getWidth()));
    }

    area.removeFromTop (juce::jmin (5, area.getHeight()));
    area.removeFromBottom (juce::jmin (20, area.getHeight()));
    vibratoToggle.setBounds (area.removeFromTop (area.getHeight() / 2));
    invertToggle.setBounds (area);
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<ViravIzeProcessor> (juce::AudioProcessor&);
