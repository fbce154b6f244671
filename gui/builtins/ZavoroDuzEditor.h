#pragma once

#include "builtins/effects/zavoroduz/ZavoroDuzProcessor.h"
#include "gui/builtins/EffectEditor.h"

// ZavoroDuz's editor: the type and section menus on the group's top edge,
// and frequency, Q and gain knobs in a row.
class ZavoroDuzEditor : public EffectEditor
{
public:
    static constexpr int width = 320, height = 180;

    explicit ZavoroDuzEditor (ZavoroDuzProcessor& processor);
    ~ZavoroDuzEditor() override;

    void resized() override;

    juce::ComboBox typeMenu, sectionsMenu;

private:
    ZavoroDuzProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZavoroDuzEditor)
};
