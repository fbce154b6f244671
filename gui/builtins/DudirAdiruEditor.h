#pragma once

#include "builtins/effects/dudiradiru/DudirAdiruProcessor.h"
#include "gui/builtins/EffectEditor.h"
#include "gui/toolkit/FunctionTablePlots.h"

// Dudir Adiru's editor: the delay times (note names while synced,
// milliseconds while free), drift, feedback and mix; the feedback filter
// with "Kill FB"; the input shaper with a plot of its curve; the chorus.
// Controls that do nothing in the current modes are disabled.
class DudirAdiruEditor : public EffectEditor, private juce::ChangeListener
{
public:
    static constexpr int width = 988, height = 340;

    explicit DudirAdiruEditor (DudirAdiruProcessor& processor);
    ~DudirAdiruEditor() override;

    void resized() override;

    juce::GroupComponent& delayGroup = group;
    juce::ComboBox syncBox;

    juce::GroupComponent filterGroup;
    juce::ComboBox filterTypeBox;
    juce::ComboBox feedbackModeBox;
    juce::TextButton killButton{"Kill FB"};

    juce::GroupComponent distortionGroup;
    juce::ComboBox distortionTypeBox;
    FunctionTablePlot tablePlot;

    juce::GroupComponent chorusGroup;
    juce::ComboBox chorusModeBox;

    // The knob of the left (0) or the right (1) delay time.
    DelayTimeKnob& getDelayTimeKnob (int side) const;

protected:
    std::unique_ptr<BasicKnob> makeKnob (const EffectParameterInfo& row) override;

private:
    DudirAdiruProcessor& processor;
    int cachedSyncMode = -1, cachedDistortionType = -1, cachedChorusMode = -1;

    // source null: everything is refreshed.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DudirAdiruEditor)
};
