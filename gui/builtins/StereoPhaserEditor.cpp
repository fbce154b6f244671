/*
 * Binds eight knobs and two toggles to the processor's parameters and lays them out in nine
 * columns, the toggles sharing the last. The vibrato toggle also governs the depth knob, which is
 * disabled while the toggle is on. In the constructor setSize runs last, because it calls resized,
 * which places all of these controls.
 */
#include "gui/builtins/StereoPhaserEditor.h"

StereoPhaserEditor::StereoPhaserEditor (StereoPhaserProcessor& p)
    : EffectEditor (p, "ViravIze")
    , processor (p)
{
    addKnob (minLabeledKnob, StereoPhaserParameters::minN1HzId);
    addKnob (maxLabeledKnob, StereoPhaserParameters::maxN1HzId);
    addKnob (notchLabeledKnob, StereoPhaserParameters::notchHzId);
    addKnob (widthLabeledKnob, StereoPhaserParameters::notchWidthId);
    addAndMakeVisible (vibratoToggle);
    addKnob (depthLabeledKnob, StereoPhaserParameters::depthId);
    addKnob (feedbackLabeledKnob, StereoPhaserParameters::feedbackId);
    addAndMakeVisible (invertToggle);
    addKnob (levelLabeledKnob, StereoPhaserParameters::levelId);
    addKnob (lfoLabeledKnob, StereoPhaserParameters::lfoBPMId);

    // Installed before the attachment, whose first update clicks the
    // toggle on for a parameter that is on.
    vibratoToggle.onClick = [this]
    { updateDepthEnablement(); };

    attachControls (p.getParameterTree(),
                    {{vibratoToggle, StereoPhaserParameters::vibratoModeId},
                     {invertToggle, StereoPhaserParameters::invertModeId}});

    // Covers a parameter that is off, for which attaching causes no click.
    updateDepthEnablement();
    setSize (width, height);
}

StereoPhaserEditor::~StereoPhaserEditor()
{
    detachControls();
}

void StereoPhaserEditor::updateDepthEnablement()
{
    // The toggle, not the field: a host's change reaches the attachment
    // before the record hears of it.
    depthLabeledKnob.setEnabled (! vibratoToggle.getToggleState());
}

void StereoPhaserEditor::resized()
{
    group.setBounds (getLocalBounds().reduced (20));

    auto area = group.getBounds().reduced (10);
    area.removeFromTop (juce::jmin (20, area.getHeight()));

    // Nine columns and eight gaps of 10: an area 985 wide gives (985 - 80) / 9 = 100 per knob, and
    // the toggles get the remaining 105.
    const auto knobWidth = juce::jmax (0, (area.getWidth() - 80) / 9);

    for (auto* knob : {&minLabeledKnob, &maxLabeledKnob, &notchLabeledKnob, &widthLabeledKnob, &depthLabeledKnob, &feedbackLabeledKnob, &levelLabeledKnob, &lfoLabeledKnob})
    {
        knob->setBounds (area.removeFromLeft (juce::jmin (knobWidth, area.getWidth())));
        area.removeFromLeft (juce::jmin (10, area.getWidth()));
    }

    area.removeFromTop (juce::jmin (5, area.getHeight()));
    area.removeFromBottom (juce::jmin (20, area.getHeight()));
    // The lower toggle takes the odd pixel: a height of 75 splits into 37 and 38.
    vibratoToggle.setBounds (area.removeFromTop (area.getHeight() / 2));
    invertToggle.setBounds (area);
}
