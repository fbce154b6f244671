/*
 * Adds the knobs before binding them, so attachControls finds them in place, and unbinds them in
 * the destructor.
 */
#include "gui/builtins/ModDelayEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

ModDelayEditor::ModDelayEditor (ModDelayProcessor& p)
    : EffectEditor (p, p.getName())
    , processor (p)
{
    addTableKnobs();
    attachControls();
    setSize (width, height);
}

ModDelayEditor::~ModDelayEditor()
{
    detachControls();
}

void ModDelayEditor::resized()
{
    group.setBounds (getLocalBounds().reduced (20));

    // At the default 490 by 180 this leaves 430 by 100, so four knobs of (430 - 30) / 4 = 100
    // pixels fit.
    auto area = group.getBounds().reduced (10);
    area.removeFromTop (20);

    // Rate, depth, feedback and mix.
    placeKnobsInRow (area, (area.getWidth() - 30) / 4, 10);
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<VidirAvuvuvProcessor> (juce::AudioProcessor&);
template juce::AudioProcessorEditor* makeBuiltinEditor<ZeradaZidProcessor> (juce::AudioProcessor&);
