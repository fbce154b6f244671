#pragma once

#include "builtins/effects/modchorus/ModDelayProcessor.h"
#include "gui/builtins/EffectEditor.h"

// The editor of the chorus (Vidir Avuvuv) and the flanger (ZeradaZid): rate,
// depth, feedback and mix knobs in a row.
class ModDelayEditor : public EffectEditor
{
public:
    static constexpr int width = 490, height = 180;

    explicit ModDelayEditor (ModDelayProcessor& processor);
    ~ModDelayEditor() override;

    void resized() override;

private:
    ModDelayProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModDelayEditor)
};

using VidirAvuvuvEditor = ModDelayEditor;
using ZeradaZidEditor = ModDelayEditor;
