/*
 * Shows the processor's table knobs in one row; the base class makes and attaches them, and
 * setSize() comes last because it runs resized().
 */
#include "gui/builtins/ZeVoveEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

ZeVoveEditor::ZeVoveEditor (ZeVoveProcessor& p)
    : EffectEditor (p, "ZeVove")
    , processor (p)
{
    addTableKnobs();
    attachControls();
    setSize (width, height);
}

ZeVoveEditor::~ZeVoveEditor()
{
    detachControls();
}

void ZeVoveEditor::resized()
{
    group.setBounds (getLocalBounds().reduced (20));

    auto area = group.getBounds().reduced (10);
    area.removeFromTop (juce::jmin (20, area.getHeight()));

    // At 930 x 180 the area is 870 wide: (870 - 70) / 8 = 100 per knob, the 70 being seven gaps of
    // 10.
    placeKnobsInRow (area, (area.getWidth() - 70) / 8, 10);
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<ZeVoveProcessor> (juce::AudioProcessor&);
