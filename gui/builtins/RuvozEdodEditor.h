#pragma once

#include "builtins/effects/ruvozedod/RuvozEdodProcessor.h"
#include "gui/builtins/EffectEditor.h"

// RuvozEdod's editor: feedback, cutoff and mix knobs in a row.
class RuvozEdodEditor : public EffectEditor
{
public:
    static constexpr int width = 380, height = 180;

    explicit RuvozEdodEditor (RuvozEdodProcessor& processor);
    ~RuvozEdodEditor() override;

    void resized() override;

private:
    RuvozEdodProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuvozEdodEditor)
};
