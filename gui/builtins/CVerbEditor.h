/*
 * Declares an effect editor with three knobs, each shown through a captioned wrapper, on top of
 * the shared EffectEditor base.
 */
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

    BasicKnob feedbackKnob{"%"};
    BasicKnob cutoffKnob{"Hz"};
    BasicKnob mixKnob{"%"};
    // Each wrapper takes its knob's address, so the knobs are declared first: they are built
    // before the wrappers and destroyed after them.
    LabeledKnob feedbackLabeledKnob{juce::translate ("Feedback"), &feedbackKnob, 0};
    LabeledKnob cutoffLabeledKnob{juce::translate ("LP Cutoff"), &cutoffKnob, 0};
    LabeledKnob mixLabeledKnob{juce::translate ("Dry/Wet Mix"), &mixKnob, 0};

private:
    CVerbProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVerbEditor)
};
