#pragma once

#include "builtins/effects/ruvozedod/CVerbProcessor.h"
#include "gui/builtins/EffectEditor.h"

// RuvozEdod's editor: feedback, cutoff and mix knobs in a row.
class CVerbEditor : public EffectEditor
{
public:
    static constexpr int width = 380, height = 180;

    explicit CVerbEditor (CVerbProcessor& processor);
    ~CVerbEditor() override;

    void resized() override;

    BasicKnob feedbackKnob{0.0f, 100.0f, "%", 0};
    BasicKnob cutoffKnob{20.0f, 20000.0f, "Hz", 0};
    BasicKnob mixKnob{0.0f, 100.0f, "%", 0};
    LabeledKnob feedbackLabeledKnob{juce::translate ("Feedback"), &feedbackKnob, 0};
    LabeledKnob cutoffLabeledKnob{juce::translate ("LP Cutoff"), &cutoffKnob, 0};
    LabeledKnob mixLabeledKnob{juce::translate ("Dry/Wet Mix"), &mixKnob, 0};

private:
    CVerbProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVerbEditor)
};
