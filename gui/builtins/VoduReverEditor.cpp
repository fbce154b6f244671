/*
 * Lays out Vodu Rever's controls and links its gain curve to a popup editor. The division box and
 * the smoothing switch are paired with their parameters and attached through EffectEditor, while
 * the plot reads the processor's curve table directly. Change messages from the processor move the
 * phase bar and redraw the plot. The destructor closes the popup, stops listening and detaches the
 * controls while all members still exist.
 */
#include "gui/builtins/VoduReverEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

VoduReverEditor::VoduReverEditor (VoduReverProcessor& p)
    : EffectEditor (p, "Vodu Rever: Amp LFO")
    , curveButton (&p.getCurveTable(), 0)
    , phaseBar (theme->accentColour)
    , processor (p)
{
    divisionBox.addItemList (VoduReverParameters::getDivisionNames(), 1);
    divisionBox.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (divisionBox);

    lengthLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (lengthLabel);

    addAndMakeVisible (smoothButton);
    addTableKnobs ({{divisionBox, VoduReverParameters::beatDivId}, {smoothButton, VoduReverParameters::smoothingId}});

    curveButton.onClick = [this]
    { openCurveEditor(); };
    addAndMakeVisible (curveButton);
    addAndMakeVisible (phaseBar);

    attachControls();
    p.addChangeListener (this);
    // This comes last because it runs resized, which looks up the depth knob made by
    // addTableKnobs.
    setSize (width, height);
}

VoduReverEditor::~VoduReverEditor()
{
    // The popup points at the plot: it goes with the editor.
    PopupCurveEditor::closeForOwner (curveEditor.getComponent());

    processor.removeChangeListener (this);
    detachControls();
}

void VoduReverEditor::openCurveEditor()
{
    // The SafePointer turns null once the popup is deleted, so a click opens at most one popup,
    // and a new one after the old one has gone.
    if (curveEditor != nullptr)
        return;

    curveEditor = PopupCurveEditor::show (&processor.getGainCurve(),
                                          "Gain Curve",
                                          "Vodu Rever Curves",
                                          &processor.getCurveTable(),
                                          &curveButton,
                                          0,
                                          0,
                                          nullptr,
                                          nullptr);
}

void VoduReverEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    phaseBar.setValue (processor.getDisplayPhase());

    // A restored state may have brought another curve.
    curveButton.repaint();
}

void VoduReverEditor::resized()
{
    auto area = getLocalBounds().reduced (10);
    group.setBounds (area.removeFromLeft (210));

    // At the default size 190 x 80 remains below the title: a column of 100 for the division, its
    // label and the switch, and 90 x 80 for the depth knob.
    auto inner = group.getBounds().reduced (10);
    inner.removeFromTop (20);

    auto column = inner.removeFromLeft (100).reduced (0, 4);
    divisionBox.setBounds (column.removeFromTop (24));
    lengthLabel.setBounds (column.removeFromTop (24));
    smoothButton.setBounds (column.removeFromBottom (20).withTrimmedLeft (10));
    knobFor (VoduReverParameters::depthId).setBounds (inner);

    // The right part is 120 wide after the gap, with the bar 6 high and the plot 106 high below
    // it.
    area.removeFromLeft (10);
    area.removeFromTop (2);
    phaseBar.setBounds (area.removeFromTop (6));
    area.removeFromTop (2);
    curveButton.setBounds (area.withTrimmedBottom (4));
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<VoduReverProcessor> (juce::AudioProcessor&);
