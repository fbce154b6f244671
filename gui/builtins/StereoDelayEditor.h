/*
 * Declares an editor whose controls fall into four groups: delay, feedback filter, distortion and
 * chorus. Knobs come in pairs, a bare knob and a LabeledKnob that is given its address. Each bare
 * knob is declared before its LabeledKnob, so it is built first and destroyed last; that order has
 * to be kept. ChangeListener is a private base, so only the class itself can register the editor
 * as a listener.
 */
#pragma once

#include "builtins/effects/dudiradiru/StereoDelayProcessor.h"
#include "gui/builtins/EffectEditor.h"
#include "gui/toolkit/FunctionTablePlots.h"

// Dudir Adiru's editor: the delay times (note names while synced,
// milliseconds while free), drift, feedback and mix; the feedback filter
// with "Kill FB"; the input shaper with a plot of its curve; the chorus.
// Controls that do nothing in the current modes are disabled.
class StereoDelayEditor : public EffectEditor, private juce::ChangeListener
{
public:
    static constexpr int width = 988, height = 340;

    explicit StereoDelayEditor (StereoDelayProcessor& processor);
    // The controls below are destroyed before the EffectEditor part, so anything in the base that
    // still refers to them has to let go in this destructor.
    ~StereoDelayEditor() override;

    void resized() override;

    // A second name for the base class's group box, not another component; the other three group
    // boxes are members of this class.
    juce::GroupComponent& delayGroup = group;
    DelayTimeKnob leftTimeKnob, rightTimeKnob;
    LabeledKnob leftTimeLabeledKnob{"D.Time L", &leftTimeKnob, 2};
    LabeledKnob rightTimeLabeledKnob{"D.Time R", &rightTimeKnob, 2};
    juce::ComboBox syncBox;
    BasicKnob driftKnob{-50.0f, 50.0f, "%", 0};
    LabeledKnob driftLabeledKnob{"Drift", &driftKnob, 0};
    // Stops at 99.5, short of the 100 percent at which a plain loop would repeat without fading.
    BasicKnob fbLeftKnob{0.0f, 99.5f, "%", 0};
    LabeledKnob fbLeftLabeledKnob{"Fback.L", &fbLeftKnob, 2};
    BasicKnob fbRightKnob{0.0f, 99.5f, "%", 0};
    LabeledKnob fbRightLabeledKnob{"Fback.R", &fbRightKnob, 2};
    BasicKnob mixKnob{0.0f, 100.0f, "%", 0};
    LabeledKnob mixLabeledKnob{"Dry/Wet", &mixKnob, 2};

    juce::GroupComponent filterGroup;
    BasicKnob frequencyKnob{20.0f, 20000.0f, "Hz", 0};
    LabeledKnob frequencyLabeledKnob{"Frequency", &frequencyKnob, 2};
    BasicKnob qKnob{0.1f, 5.0f, {}, 0};
    LabeledKnob qLabeledKnob{"Q", &qKnob, 2};
    juce::ComboBox filterTypeBox;
    BasicKnob filterGainKnob{-12.0f, 12.0f, "dB", 0};
    LabeledKnob filterGainLabeledKnob{"Gain", &filterGainKnob, 2};
    juce::ComboBox feedbackModeBox;
    juce::TextButton killButton{"Kill FB"};

    juce::GroupComponent distortionGroup;
    juce::ComboBox distortionTypeBox;
    BasicKnob driveKnob{0.0f, 1.0f, {}, 0};
    LabeledKnob driveLabeledKnob{"Drive", &driveKnob, 2};
    BasicKnob strengthKnob{0.0f, 1.0f, {}, 0};
    LabeledKnob strengthLabeledKnob{"Strength", &strengthKnob, 2};
    // Can only lower the level: in amplitude 0 dB is a factor of 1 and -20 dB a factor of 0.1.
    BasicKnob distortionGainKnob{-20.0f, 0.0f, "dB", 0};
    LabeledKnob distortionGainLabeledKnob{"Gain", &distortionGainKnob, 2};
    FunctionTablePlot tablePlot;

    juce::GroupComponent chorusGroup;
    juce::ComboBox chorusModeBox;
    BasicKnob rateKnob{0.1f, 10.0f, "Hz", 0};
    LabeledKnob rateLabeledKnob{"Rate", &rateKnob, 2};
    BasicKnob depthKnob{0.0f, 100.0f, "%", 0};
    LabeledKnob depthLabeledKnob{"Depth", &depthKnob, 2};
    BasicKnob chorusFeedbackKnob{0.0f, 99.5f, "%", 0};
    LabeledKnob chorusFeedbackLabeledKnob{"Feedback", &chorusFeedbackKnob, 2};
    BasicKnob chorusMixKnob{0.0f, 100.0f, "%", 0};
    LabeledKnob chorusMixLabeledKnob{"Mix", &chorusMixKnob, 2};

private:
    StereoDelayProcessor& processor;
    // The start value -1 differs from any mode numbered 0 or higher, so a first comparison with
    // such a mode finds a change.
    int cachedSyncMode = -1, cachedDistortionType = -1, cachedChorusMode = -1;

    // source null: everything is refreshed.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoDelayEditor)
};
