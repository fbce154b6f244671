#include "gui/builtins/RiriReduEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

RiriReduEditor::RiriReduEditor (RiriReduProcessor& p)
    : EffectEditor (p, "RiriRedu")
    , processor (p)
{
    // Named as hosts see them.
    addTableKnobs();
    attachControls();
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

    // The two input diffusions stay bound but unplaced.
    for (auto* knob : getTableKnobs())
        if (knob != &knobFor (RiriReduParameters::inputDiffusion1Id) && knob != &knobFor (RiriReduParameters::inputDiffusion2Id))
            knob->setBounds (area.removeFromLeft (juce::jmin (70, area.getWidth())));
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<RiriReduProcessor> (juce::AudioProcessor&);
