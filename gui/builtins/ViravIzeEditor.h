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

    juce::ToggleButton vibratoToggle{"Vibrato"};
    juce::ToggleButton invertToggle{"Invert"};

private:
    ViravIzeProcessor& processor;

    void updateDepthEnablement();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViravIzeEditor)
};
