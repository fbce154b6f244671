#pragma once

#include "builtins/effects/viravize/ViravIzeProcessor.h"
#include "gui/builtins/EffectEditor.h"

// ViravIze's editor: eight knobs in a row and the "Vibrato" and "Invert"
// switches beside them; Depth is disabled while vibrato is on (the cascade
// alone is heard then). A host's switch reaches the toggle through its
// attachment, which clicks it on the message thread.
class ViravIzeEditor : public EffectEditor
{
public:
    static constexpr int width = 1040, height = 180;

    explicit ViravIzeEditor (ViravIzeProcessor& processor);
    ~ViravIzeEditor() override;

    void resized() override;

    BasicKnob minKnob{"Hz"};
    LabeledKnob minLabeledKnob{"Notch1 Min", &minKnob, 0};
    BasicKnob maxKnob{"Hz"};
    LabeledKnob maxLabeledKnob{"Notch1 Max", &maxKnob, 0};
    BasicKnob notchKnob{"Hz"};
    LabeledKnob notchLabeledKnob{"Notch Freq", &notchKnob, 0};
    BasicKnob widthKnob{"Hz"};
    LabeledKnob widthLabeledKnob{"Notch Width", &widthKnob, 0};
    juce::ToggleButton vibratoToggle{"Vibrato"};
    BasicKnob depthKnob{"%"};
    LabeledKnob depthLabeledKnob{"Depth", &depthKnob, 0};
    BasicKnob feedbackKnob{"%"};
    LabeledKnob feedbackLabeledKnob{"Feedback", &feedbackKnob, 0};
    juce::ToggleButton invertToggle{"Invert"};
    BasicKnob levelKnob{"dB"};
    LabeledKnob levelLabeledKnob{"Level", &levelKnob, 0};
    BasicKnob lfoKnob;
    LabeledKnob lfoLabeledKnob{"LFO BPM", &lfoKnob, 0};

private:
    ViravIzeProcessor& processor;

    void updateDepthEnablement();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViravIzeEditor)
};
