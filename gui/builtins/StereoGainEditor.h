#pragma once

#include "builtins/effects/stereogain/StereoGainProcessor.h"
#include "gui/builtins/EffectEditor.h"

// Stereo Gain's editor: a knob per channel and the link and mono switches.
// With the link on, turning either knob moves the other channel's gain to
// the same value, and switching the link on makes the right gain the left.
class StereoGainEditor : public EffectEditor
{
public:
    static constexpr int width = 380, height = 170;

    explicit StereoGainEditor (StereoGainProcessor& processor);
    ~StereoGainEditor() override;

    void resized() override;

    juce::ToggleButton linkButton{"Link L/R"};
    juce::ToggleButton monoButton{"Mono Out"};

private:
    StereoGainProcessor& processor;
    juce::AudioProcessorParameter* leftGainParameter;
    juce::AudioProcessorParameter* rightGainParameter;

    // Gives the other gain this one's value while the link is on.
    void follow (juce::AudioProcessorParameter& from, juce::AudioProcessorParameter& to);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoGainEditor)
};
