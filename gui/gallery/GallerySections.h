#pragma once

#include "core/EventBus.h"
#include "core/MyParameter.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/Meters.h"
#include "gui/toolkit/Sliders.h"
#include "gui/toolkit/ValueBoxes.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The gallery's sections for the displays, the parameter controls and the
// value boxes: each owns its widgets in their states and lays them out in the
// area the gallery gives it, below the gallery's section title.

// Load bars, proportion bars, level meters, lamps and a busy text that a
// timer keeps going (and a lamp that follows a simulated activity).
class MeterSection : public juce::Component, private juce::Timer
{
public:
    MeterSection();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;

    ThemeRef theme{*this};
    juce::OwnedArray<CpuMeter> cpuMeters;
    FiveColourProportionMeter proportions, emptyProportions;
    BasicVuMeter vuMeter;
    TexturedVuMeter texturedMeter;
    RoundIndicatorLamp litLamp, activityLamp;
    ClickableRoundIndicatorLamp darkClickableLamp, litClickableLamp;
    ClickableMidiLamp midiLamp, crossedMidiLamp;
    TextPacifier pacifier;
    int activityCounter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterSection)
};

// The sliders and knobs of the program's own parameters, and the MIDI
// display's controller and pitch bars and activity indicator.
class ParameterControlSection : public juce::Component
{
public:
    ParameterControlSection();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    ThemeRef theme{*this};
    MyParameter gain{0, -60.0f, 12.0f, 0.0f}, level{1, -60.0f, 12.0f, 0.0f}, silent{2, -60.0f, 12.0f, 0.0f}, pan{3, -100.0f, 100.0f, 0.0f}, leftPan{4, -100.0f, 100.0f, 0.0f}, send{5, -60.0f, 12.0f, -60.0f};
    ParameterSlider gainSlider;
    SimpleSlider levelSlider, silentSlider, verticalSlider, disabledSlider;
    SimpleKnob sendKnob, panKnob, leftPanKnob;
    int ccNumbers[3] = {1, 7, 74};
    juce::OwnedArray<UnidirectionalSlider> controllerBars;
    BidirectionalSlider pitchUp, pitchDown;
    BooleanIndicator activityOn, activityOff;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterControlSection)
};

// The value boxes in their states, and buttons that open each popup editor.
class ValueBoxSection : public juce::Component
{
public:
    ValueBoxSection();

    // Opens the note box's popup editor (for the screenshot).
    void showValueEditor();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    ThemeRef theme{*this};
    EventBroadcaster noteSource;
    int channel = 10, lowKey = 48, highKey = 72, disabledValue = 3, transposeUp = 5, transposeDown = -12;
    double tempo = 120.0;
    NumberBox channelBox, disabledBox;
    NoteBox lowKeyBox, highKeyBox;
    TransposeBox transposeUpBox, transposeDownBox;
    TempoBox tempoBox;
    MyParameter editedParameter{0, -60.0f, 12.0f, 0.0f};
    SimpleButton stringEditorButton, valueEditorButton, parameterEditorButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueBoxSection)
};
