#pragma once

#include "builtins/effects/ruruviv/RurUvivProcessor.h"
#include "gui/builtins/EffectEditor.h"

// RurUviv's editor: two rows of five knobs, the reverberation's timing and
// tone above, the output equalisers and the mix below.
class RurUvivEditor : public EffectEditor
{
public:
    static constexpr int width = 600, height = 300;

    explicit RurUvivEditor (RurUvivProcessor& processor);
    ~RurUvivEditor() override;

    void resized() override;

private:
    RurUvivProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RurUvivEditor)
};
