#include "gui/builtins/DudiRevoEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

DudiRevoEditor::DudiRevoEditor (DudiRevoProcessor& p)
    : EffectEditor (p, "DudiRevo")
    , processor (p)
{
    addKnob (roomSizeLabeledKnob, DudiRevoParameters::roomSizeId);
    addKnob (dampingLabeledKnob, DudiRevoParameters::dampingId);
    addKnob (wetLevelLabeledKnob, DudiRevoParameters::wetLevelId);
    addKnob (dryLevelLabeledKnob, DudiRevoParameters::dryLevelId);
    addKnob (widthLabeledKnob, DudiRevoParameters::widthId);
    addAndMakeVisible (freezeToggle);

    attachControls (p.getParameterTree(),
                    {{freezeToggle, DudiRevoParameters::freezeModeId}});
    setSize (width, height);
}

DudiRevoEditor::~DudiRevoEditor()
{
    detachControls();
}

void DudiRevoEditor::resized()
{
    group.setBounds (getLocalBounds().reduced (20));

    auto row = group.getBounds().reduced (10);
    row.removeFromTop (juce::jmin (20, row.getHeight()));

    const auto knobWidth = juce::jmax (0, (row.getWidth() - 50) / 6);
    LabeledKnob* knobs[] = {&roomSizeLabeledKnob, &dampingLabeledKnob, &wetLevelLabeledKnob, &dryLevelLabeledKnob, &widthLabeledKnob};

    for (int i = 0; i < 5; ++i)
    {
        knobs[i]->setBounds (row.removeFromLeft (juce::jmin (knobWidth, row.getWidth())));

        if (i < 4)
            row.removeFromLeft (juce::jmin (10, row.getWidth()));
    }

    row.removeFromLeft (juce::jmin (15, row.getWidth()));
    row.removeFromRight (juce::jmin (15, row.getWidth()));
    row.removeFromTop (juce::jmin (30, row.getHeight()));
    freezeToggle.setBounds (row.removeFromTop (juce::jmin (20, row.getHeight())));
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<DudiRevoProcessor> (juce::AudioProcessor&);
