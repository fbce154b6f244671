/*
 * Puts the effect's knobs in one row with the freeze switch in the space after them, each width
 * cut to what is left so that a small editor yields empty bounds, not negative ones.
 */
#include "gui/builtins/DudiRevoEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

DudiRevoEditor::DudiRevoEditor (DudiRevoProcessor& p)
    : EffectEditor (p, "DudiRevo")
    , processor (p)
{
    addAndMakeVisible (freezeToggle);
    addTableKnobs ({{freezeToggle, DudiRevoParameters::freezeModeId}});
    attachControls();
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

    // At 700 wide the row is 640, so a knob gets (640 - 50) / 6 = 98. Five knobs and four gaps of
    // 10 take 530, and the remaining 110 less 15 on each side leaves 80 for the switch.
    const auto knobWidth = juce::jmax (0, (row.getWidth() - 50) / 6);
    auto& knobs = getTableKnobs();

    for (int i = 0; i < knobs.size(); ++i)
    {
        knobs[i]->setBounds (row.removeFromLeft (juce::jmin (knobWidth, row.getWidth())));

        if (i < knobs.size() - 1)
            row.removeFromLeft (juce::jmin (10, row.getWidth()));
    }

    row.removeFromLeft (juce::jmin (15, row.getWidth()));
    row.removeFromRight (juce::jmin (15, row.getWidth()));
    row.removeFromTop (juce::jmin (30, row.getHeight()));
    freezeToggle.setBounds (row.removeFromTop (juce::jmin (20, row.getHeight())));
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<DudiRevoProcessor> (juce::AudioProcessor&);
