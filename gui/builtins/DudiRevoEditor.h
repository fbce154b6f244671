#pragma once

#include "builtins/effects/dudirevo/DudiRevoProcessor.h"
#include "gui/builtins/EffectEditor.h"

// DudiRevo's editor: five knobs in a row and the "Freeze" switch after
// them.
class DudiRevoEditor : public EffectEditor
{
public:
    static constexpr int width = 700, height = 180;

    explicit DudiRevoEditor (DudiRevoProcessor& processor);
    ~DudiRevoEditor() override;

    void resized() override;

    juce::ToggleButton freezeToggle{"Freeze"};

private:
    DudiRevoProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DudiRevoEditor)
};
