#pragma once

#include "builtins/effects/zevove/ZeVoveProcessor.h"
#include "gui/builtins/EffectEditor.h"

// ZeVove's editor: its eight knobs in a row.
class ZeVoveEditor : public EffectEditor
{
public:
    static constexpr int width = 930, height = 180;

    explicit ZeVoveEditor (ZeVoveProcessor& processor);
    ~ZeVoveEditor() override;

    void resized() override;

    BasicKnob dampingKnob;
    BasicKnob densityKnob;
    BasicKnob bandwidthKnob;
    BasicKnob decayKnob;
    BasicKnob predelayKnob;
    BasicKnob roomSizeKnob;
    BasicKnob mixKnob;
    BasicKnob earlyLateKnob;
    LabeledKnob dampingLabeledKnob{juce::translate ("Damping"), &dampingKnob, 0};
    LabeledKnob densityLabeledKnob{juce::translate ("Density"), &densityKnob, 0};
    LabeledKnob bandwidthLabeledKnob{juce::translate ("Bandwidth"), &bandwidthKnob, 0};
    LabeledKnob decayLabeledKnob{juce::translate ("Decay"), &decayKnob, 0};
    LabeledKnob predelayLabeledKnob{juce::translate ("Predelay"), &predelayKnob, 0};
    LabeledKnob roomSizeLabeledKnob{juce::translate ("Room Size"), &roomSizeKnob, 0};
    LabeledKnob mixLabeledKnob{juce::translate ("Mix"), &mixKnob, 0};
    LabeledKnob earlyLateLabeledKnob{juce::translate ("Early/Late Mix"), &earlyLateKnob, 0};

    // In layout order.
    LabeledKnob* const knobs[8] = {&dampingLabeledKnob, &densityLabeledKnob, &bandwidthLabeledKnob, &decayLabeledKnob, &predelayLabeledKnob, &roomSizeLabeledKnob, &mixLabeledKnob, &earlyLateLabeledKnob};

private:
    ZeVoveProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZeVoveEditor)
};
