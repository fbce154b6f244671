/*
 * Shows its knobs in one row, with setSize last in the constructor because it triggers the layout
 * of knobs that must exist by then.
 */
#include "gui/builtins/RuvozEdodEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

RuvozEdodEditor::RuvozEdodEditor (RuvozEdodProcessor& p)
    : EffectEditor (p, "RuvozEdod")
    , processor (p)
{
    addTableKnobs();
    attachControls();
    setSize (width, height);
}

RuvozEdodEditor::~RuvozEdodEditor()
{
    detachControls();
}

void RuvozEdodEditor::resized()
{
    group.setBounds (getLocalBounds().reduced (20));

    // At 380 by 180 this ends as 320 by 100: three columns of 100 with two gaps of 10.
    auto area = group.getBounds().reduced (10);
    area.removeFromTop (juce::jmin (20, area.getHeight()));

    // Feedback, cutoff and mix.
    placeKnobsInRow (area, (area.getWidth() - 20) / 3, 10);
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<RuvozEdodProcessor> (juce::AudioProcessor&);
