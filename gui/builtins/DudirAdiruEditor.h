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
    DelayTimeKnob leftTimeKnob, rightTimeKnob;
    LabeledKnob leftTimeLabeledKnob{"D.Time L", &leftTimeKnob, 2};
    LabeledKnob rightTimeLabeledKnob{"D.Time R", &rightTimeKnob, 2};
    juce::ComboBox syncBox;
    BasicKnob driftKnob{"%"};
    LabeledKnob driftLabeledKnob{"Drift", &driftKnob, 0};
    BasicKnob fbLeftKnob{"%"};
    LabeledKnob fbLeftLabeledKnob{"Fback.L", &fbLeftKnob, 2};
    BasicKnob fbRightKnob{"%"};
    LabeledKnob fbRightLabeledKnob{"Fback.R", &fbRightKnob, 2};
    BasicKnob mixKnob{"%"};
    LabeledKnob mixLabeledKnob{"Dry/Wet", &mixKnob, 2};

    juce::GroupComponent filterGroup;
    BasicKnob frequencyKnob{"Hz"};
    LabeledKnob frequencyLabeledKnob{"Frequency", &frequencyKnob, 2};
    BasicKnob qKnob;
    LabeledKnob qLabeledKnob{"Q", &qKnob, 2};
    juce::ComboBox filterTypeBox;
    BasicKnob filterGainKnob{"dB"};
    LabeledKnob filterGainLabeledKnob{"Gain", &filterGainKnob, 2};
    juce::ComboBox feedbackModeBox;
    juce::TextButton killButton{"Kill FB"};

    juce::GroupComponent distortionGroup;
    juce::ComboBox distortionTypeBox;
    BasicKnob driveKnob;
    LabeledKnob driveLabeledKnob{"Drive", &driveKnob, 2};
    BasicKnob strengthKnob;
    LabeledKnob strengthLabeledKnob{"Strength", &strengthKnob, 2};
    BasicKnob distortionGainKnob{"dB"};
    LabeledKnob distortionGainLabeledKnob{"Gain", &distortionGainKnob, 2};
    FunctionTablePlot tablePlot;

    juce::GroupComponent chorusGroup;
    juce::ComboBox chorusModeBox;
    BasicKnob rateKnob{"Hz"};
    LabeledKnob rateLabeledKnob{"Rate", &rateKnob, 2};
    BasicKnob depthKnob{"%"};
    LabeledKnob depthLabeledKnob{"Depth", &depthKnob, 2};
    BasicKnob chorusFeedbackKnob{"%"};
    LabeledKnob chorusFeedbackLabeledKnob{"Feedback", &chorusFeedbackKnob, 2};
    BasicKnob chorusMixKnob{"%"};
    LabeledKnob chorusMixLabeledKnob{"Mix", &chorusMixKnob, 2};

private:
    DudirAdiruProcessor& processor;
    int cachedSyncMode = -1, cachedDistortionType = -1, cachedChorusMode = -1;

    // source null: everything is refreshed.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DudirAdiruEditor)
};
