/*
 * Declares an editor without control members of its own: the knobs come from the base class, and
 * only the size and layout are given here.
 */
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

private:
    ZeVoveProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZeVoveEditor)
};
