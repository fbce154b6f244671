#pragma once

#include "builtins/effects/ririredu/RiriReduProcessor.h"
#include "gui/builtins/EffectEditor.h"

// RiriRedu's editor: six knobs in a row. The two input-diffusion knobs are
// bound to their parameters but get no room, so they are not seen (hosts
// still see and automate the parameters).
class RiriReduEditor : public EffectEditor
{
public:
    static constexpr int width = 460, height = 140;

    explicit RiriReduEditor (RiriReduProcessor& processor);
    ~RiriReduEditor() override;

    void resized() override;

private:
    RiriReduProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RiriReduEditor)
};
