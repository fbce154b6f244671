#pragma once

#include "gui/toolkit/ViewTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

// The editor of a plug-in that has no editor of its own (or whose user asks
// for the generic view): one row per automatable parameter with its name, a
// control chosen by the kind of parameter and its unit, and a program
// chooser on top for plug-ins with two or more programs.
//
// Parameters may change on any thread; their callbacks only set an atomic
// flag, and a real-time thread may set a value without calling them. Each
// row polls its flag and the value on the message thread, every 20 ms while
// the value moves and backing off by 10 ms per quiet poll to 250 ms, so the
// audio thread never posts a message and never waits for the GUI; not at
// all while the editor's window is minimised or hidden (ViewTimer).

// Follows one parameter for the control of a row.
class ParameterListener : private juce::AudioProcessorParameter::Listener, private ViewTimer
{
public:
    // row: the control that shows the parameter.
    ParameterListener (juce::AudioProcessor& processor, juce::AudioProcessorParameter& parameter, const juce::Component& row);
    ~ParameterListener() override;

    // Message thread: shows the parameter's current value.
    virtual void handleNewParameterValue() = 0;

    static constexpr int firstIntervalMs = 100;
    static constexpr int busyIntervalMs = 20;
    static constexpr int idleIntervalMs = 250;
    static constexpr int backOffStepMs = 10;

protected:
    juce::AudioProcessor& getProcessor() noexcept { return processor; }
    juce::AudioProcessorParameter& getParameter() noexcept { return parameter; }

    // One change of the parameter as one gesture, with the host told.
    void setParameterAsGesture (float newValue);

private:
    // Any thread.
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override;

    juce::AudioProcessor& processor;
    juce::AudioProcessorParameter& parameter;
    std::atomic<int> parameterValueHasChanged{0};
    float shownValue = -1.0f; // message thread

    JUCE_DECLARE_NON_COPYABLE (ParameterListener)
};

class BooleanParameterComponent : public juce::Component, public ParameterListener
{
public:
    BooleanParameterComponent (juce::AudioProcessor& processor, juce::AudioProcessorParameter& parameter);

    void resized() override;

    juce::ToggleButton button;

private:
    void handleNewParameterValue() override;
    void buttonClicked();
    bool isParameterOn() { return getParameter().getValue() >= 0.5f; }
};

class SwitchParameterComponent : public juce::Component, public ParameterListener
{
public:
    SwitchParameterComponent (juce::AudioProcessor& processor, juce::AudioProcessorParameter& parameter);

    void resized() override;

    static constexpr int radioGroupId = 293847;
    // Left: the text of 0, right: the text of 1.
    juce::TextButton buttons[2];

private:
    void handleNewParameterValue() override;
    void rightButtonChanged();
    bool isParameterOn();
};

class ChoiceParameterComponent : public juce::Component, public ParameterListener
{
public:
    ChoiceParameterComponent (juce::AudioProcessor& processor, juce::AudioProcessorParameter& parameter);

    void resized() override;

    juce::ComboBox box;

private:
    void handleNewParameterValue() override;
    void boxChanged();

    const juce::StringArray parameterValues;
};

class SliderParameterComponent : public juce::Component, public ParameterListener
{
public:
    SliderParameterComponent (juce::AudioProcessor& processor, juce::AudioProcessorParameter& parameter);

    void resized() override;

    juce::Slider slider{juce::Slider::LinearHorizontal, juce::Slider::NoTextBox};
    juce::Label valueLabel;

private:
    void handleNewParameterValue() override;
    void sliderValueChanged();
    void sliderStartedDragging();
    void sliderStoppedDragging();
    void updateTextDisplay();

    bool isDragging = false;
};

// One row: name, control, unit.
class ParameterDisplayComponent : public juce::Component
{
public:
    ParameterDisplayComponent (juce::AudioProcessor& processor, juce::AudioProcessorParameter& parameter);

    void resized() override;

    static constexpr int rowWidth = 400;
    static constexpr int rowHeight = 40;

    // Boolean, Switch (2 steps), Choice (value strings matching the step
    // count within one) or Slider, in that order of precedence.
    static std::unique_ptr<juce::Component> createParameterComp (juce::AudioProcessor& processor, juce::AudioProcessorParameter& parameter);

    juce::Component& getControl() noexcept { return *parameterComp; }
    // Message thread: the control shows its parameter now.
    void refresh();

    juce::Label parameterName, parameterLabel;

private:
    juce::AudioProcessorParameter& parameter;
    std::unique_ptr<juce::Component> parameterComp;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterDisplayComponent)
};

class ParametersPanel : public juce::Component
{
public:
    ParametersPanel (juce::AudioProcessor& processor, const juce::Array<juce::AudioProcessorParameter*>& parameters);

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int minimumHeight = 125;
    static constexpr int chooserHeight = 44;

    bool hasProgramChooser() const noexcept { return numPrograms >= 2; }

    juce::ComboBox programChooser;
    std::vector<std::unique_ptr<ParameterDisplayComponent>> rows;

private:
    void programChosen();
    static int programItemId (int program) noexcept { return program + 1; }

    juce::AudioProcessor& processor;
    const int numPrograms;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParametersPanel)
};

class MyGenericEditor : public juce::AudioProcessorEditor
{
public:
    explicit MyGenericEditor (juce::AudioProcessor& processor);
    ~MyGenericEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int maximumInitialHeight = 400;

    ParametersPanel& getPanel() noexcept { return *panel; }
    juce::Viewport& getViewport() noexcept { return view; }

private:
    juce::Viewport view;
    ParametersPanel* panel = nullptr; // owned by the viewport

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyGenericEditor)
};

// What a plug-in window shows: the plug-in's own editor unless it has none
// (a hosted plug-in without an editor, a built-in without one) or the user
// asked for the generic view, then a MyGenericEditor. The caller owns it.
juce::AudioProcessorEditor* createEditorOrGeneric (juce::AudioProcessor& processor, bool generic = false);
