#pragma once

#include "builtins/effects/zozedarada/ZozedaradaProcessor.h"
#include "gui/builtins/EffectEditor.h"

// Zozedarada's editor: a group per filter side (cutoff knob and slope menu)
// and a mix group with the bypass switch above the mix knob. While bypass is
// on the other controls are disabled.
class ZozedaradaEditor : public EffectEditor
{
public:
    static constexpr int width = 668, height = 180;

    explicit ZozedaradaEditor (ZozedaradaProcessor& processor);
    ~ZozedaradaEditor() override;

    void resized() override;

    juce::GroupComponent& highPassGroup = group;
    juce::ComboBox highPassMenu;
    juce::GroupComponent lowPassGroup{{}, "Low Pass"};
    juce::ComboBox lowPassMenu;
    juce::GroupComponent mixGroup{{}, "Mix"};
    juce::ToggleButton bypassButton{"bypass"};

private:
    ZozedaradaProcessor& processor;

    void layOutFilterGroup (juce::Rectangle<int> bounds, LabeledKnob& knob, juce::ComboBox& menu);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZozedaradaEditor)
};
