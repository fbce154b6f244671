/*
 * Builds a scrolling list of parameter rows, each with a control picked from the parameter's step
 * count and value strings. An edit runs from the control's callback, through a comparison with the
 * parameter's present state, to setValueNotifyingHost inside a change gesture. A change from
 * elsewhere comes back through the poll in ParameterListener, which calls the control's
 * handleNewParameterValue. That method sets the widgets without notification, so a refresh cannot
 * return as an edit. Each control calls it once at construction too, since the base constructor
 * cannot reach the override.
 */
#include "gui/builtins/MyGenericEditor.h"
#include "gui/toolkit/PluginEditorViews.h"

// Parameters are read through their objects: every processor of this
// framework version (built-ins and hosted VST and VST3 plug-ins alike) has
// them, so no index-based path is needed.

//==============================================================================
ParameterListener::ParameterListener (juce::AudioProcessor& p, juce::AudioProcessorParameter& param, const juce::Component& row)
    : ViewTimer (row)
    , processor (p)
    , parameter (param)
{
    // Callbacks may arrive from here on, before the derived control is built; they touch only the
    // atomic flag, so that does no harm.
    parameter.addListener (this);
    startTimer (firstIntervalMs);
}

ParameterListener::~ParameterListener()
{
    // The derived control is already destroyed here and handleNewParameterValue is pure virtual at
    // this level, so no tick may follow.
    stopTimer();
    parameter.removeListener (this);
}

// Any thread, the audio thread included: one atomic store.
void ParameterListener::parameterValueChanged (int, float)
{
    parameterValueHasChanged.store (1);
}

void ParameterListener::timerCallback()
{
    // A failed compare_exchange_strong overwrites expected, so it is set afresh on each poll.
    auto expected = 1;
    // A value set from a real-time thread (a macro link, automation) calls
    // no listener: it shows as a value other than the one shown last.
    const auto value = parameter.getValue();
    // shownValue starts at -1, outside the normalised range of 0 to 1, so the first poll counts as
    // a move.
    const auto moved = value != shownValue;
    shownValue = value;

    // The exchange stands first so that it runs even when moved is true; behind a short-circuit
    // the flag would stay set and cause one more refresh.
    if (parameterValueHasChanged.compare_exchange_strong (expected, 0) || moved)
    {
        handleNewParameterValue();
        startTimer (busyIntervalMs);
    }
    else
    {
        // After a change the interval grows 20, 30, 40 and so on, and reaches 250 ms after 23
        // quiet polls.
        startTimer (juce::jmin (idleIntervalMs, getTimerInterval() + backOffStepMs));
    }
}

void ParameterListener::setParameterAsGesture (float newValue)
{
    // Begin and end must stay paired around the value for the host to take it as one edit. The set
    // also notifies this listener, so the next poll refreshes the control.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (newValue);
    parameter.endChangeGesture();
}

//==============================================================================
BooleanParameterComponent::BooleanParameterComponent (juce::AudioProcessor& p, juce::AudioProcessorParameter& param)
    : ParameterListener (p, param, *this)
{
    button.onClick = [this]
    { buttonClicked(); };
    addAndMakeVisible (button);
    handleNewParameterValue();
}

void BooleanParameterComponent::resized()
{
    // The panel may squeeze a row below 20 pixels, where the subtraction would give a negative
    // height.
    button.setBounds (8, 10, juce::jmax (0, getWidth() - 8), juce::jmax (0, getHeight() - 20));
}

void BooleanParameterComponent::handleNewParameterValue()
{
    button.setToggleState (isParameterOn(), juce::dontSendNotification);
}

void BooleanParameterComponent::buttonClicked()
{
    // If the parameter has reached the clicked state since the last poll, nothing is written. A
    // parameter at 0.7 already counts as on and keeps its 0.7 instead of jumping to 1.
    if (isParameterOn() != button.getToggleState())
        setParameterAsGesture (button.getToggleState() ? 1.0f : 0.0f);
}

//==============================================================================
SwitchParameterComponent::SwitchParameterComponent (juce::AudioProcessor& p, juce::AudioProcessorParameter& param)
    : ParameterListener (p, param, *this)
{
    for (auto& button : buttons)
    {
        // A radio group acts among siblings only, so all rows can share one ID: each pair has its
        // own parent.
        button.setRadioGroupId (radioGroupId);
        button.setClickingTogglesState (true);
        addAndMakeVisible (button);
    }

    // The captions are also data: rightButtonChanged passes them to getValueForText when the
    // parameter lists value strings.
    buttons[0].setButtonText (param.getText (0.0f, 16));
    buttons[1].setButtonText (param.getText (1.0f, 16));
    buttons[0].setConnectedEdges (juce::Button::ConnectedOnRight);
    buttons[1].setConnectedEdges (juce::Button::ConnectedOnLeft);
    // Watching one button is enough, because choosing the left one makes the radio group switch
    // the right one off.
    buttons[1].onStateChange = [this]
    { rightButtonChanged(); };

    handleNewParameterValue();
}

void SwitchParameterComponent::resized()
{
    auto area = getLocalBounds().withTrimmedTop (8).withTrimmedBottom (8).withTrimmedLeft (8);
    buttons[0].setBounds (area.removeFromLeft (80));
    buttons[1].setBounds (area.removeFromLeft (80));
}

// Decides by the place of the current text in the value strings: with "Off" and "On", the text
// "On" has index 1 and means on. A text that is not in the list falls back to the rounded value,
// so 0.7 counts as on. Without a list the value must exceed 0.5.
bool SwitchParameterComponent::isParameterOn()
{
    auto& parameter = getParameter();
    const auto values = parameter.getAllValueStrings();

    if (values.isEmpty())
        return parameter.getValue() > 0.5f;

    const auto index = values.indexOf (parameter.getCurrentValueAsText());

    if (index < 0)
        return juce::roundToInt (parameter.getValue()) == 1;

    return index == 1;
}

void SwitchParameterComponent::handleNewParameterValue()
{
    const auto on = isParameterOn();
    buttons[1].setToggleState (on, juce::dontSendNotification);
    buttons[0].setToggleState (! on, juce::dontSendNotification);
}

void SwitchParameterComponent::rightButtonChanged()
{
    const auto on = buttons[1].getToggleState();

    // onStateChange also fires when the mouse enters or presses the button, so calls that leave
    // the toggle in step with the parameter must end here.
    if (on == isParameterOn())
        return;

    auto& parameter = getParameter();

    // With value strings the parameter converts the caption itself, as its two states need not lie
    // at 0 and 1.
    if (parameter.getAllValueStrings().isEmpty())
        setParameterAsGesture (on ? 1.0f : 0.0f);
    else
        setParameterAsGesture (parameter.getValueForText (buttons[on ? 1 : 0].getButtonText()));
}

//==============================================================================
ChoiceParameterComponent::ChoiceParameterComponent (juce::AudioProcessor& p, juce::AudioProcessorParameter& param)
    : ParameterListener (p, param, *this)
    , parameterValues (param.getAllValueStrings())
{
    // Item IDs start at 1 because a combo box uses 0 for no selection. The items keep the order of
    // parameterValues, so an index in one is an index in the other.
    box.addItemList (parameterValues, 1);
    box.onChange = [this]
    { boxChanged(); };
    addAndMakeVisible (box);
    handleNewParameterValue();
}

void ChoiceParameterComponent::resized()
{
    box.setBounds (8, 10, juce::jmax (0, getWidth() - 8), juce::jmax (0, getHeight() - 20));
}

void ChoiceParameterComponent::handleNewParameterValue()
{
    auto& parameter = getParameter();
    auto index = parameterValues.indexOf (parameter.getCurrentValueAsText());

    // When the text is not in the list, the value is scaled to it: 0.5 with five strings gives 0.5
    // * 4 = 2, the third item. createParameterComp makes this control only for a list that is not
    // empty.
    if (index < 0)
        index = juce::roundToInt (parameter.getValue() * (float) (parameterValues.size() - 1));

    // Without notification: a notice still on its way when the parameter
    // moves again (automation) would write the older text back into it.
    box.setSelectedItemIndex (index, juce::dontSendNotification);
}

void ChoiceParameterComponent::boxChanged()
{
    auto& parameter = getParameter();

    // Choosing the text already in force opens no gesture.
    if (box.getText() != parameter.getCurrentValueAsText())
        setParameterAsGesture (parameter.getValueForText (box.getText()));
}

//==============================================================================
SliderParameterComponent::SliderParameterComponent (juce::AudioProcessor& p, juce::AudioProcessorParameter& param)
    : ParameterListener (p, param, *this)
{
    const auto numSteps = param.getNumSteps();

    // The default step count stands for a continuous parameter. Otherwise the slider snaps to the
    // steps: 5 steps give an interval of 1 / 4 = 0.25. The test for more than one step also
    // prevents a division by zero.
    if (numSteps != juce::AudioProcessor::getDefaultNumParameterSteps() && numSteps > 1)
        slider.setRange (0.0, 1.0, 1.0 / (numSteps - 1.0));
    else
        slider.setRange (0.0, 1.0);

    // With the wheel disabled the slider passes wheel moves to its parents, so scrolling the list
    // does not alter values on the way.
    slider.setScrollWheelEnabled (false);
    addAndMakeVisible (slider);

    valueLabel.setColour (juce::Label::outlineColourId, slider.findColour (juce::Slider::textBoxOutlineColourId));
    valueLabel.setBorderSize ({1, 1, 1, 1});
    valueLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (valueLabel);

    handleNewParameterValue();

    slider.onValueChange = [this]
    { sliderValueChanged(); };
    slider.onDragStart = [this]
    { sliderStartedDragging(); };
    slider.onDragEnd = [this]
    { sliderStoppedDragging(); };
}

void SliderParameterComponent::resized()
{
    auto area = getLocalBounds().reduced (0, 10);
    valueLabel.setBounds (area.removeFromRight (80));
    area.removeFromRight (6);
    slider.setBounds (area);
}

void SliderParameterComponent::updateTextDisplay()
{
    valueLabel.setText (getParameter().getCurrentValueAsText(), juce::dontSendNotification);
}

void SliderParameterComponent::handleNewParameterValue()
{
    // A poll during a drag must not pull the thumb from under the mouse; sliderValueChanged keeps
    // the text current meanwhile.
    if (isDragging)
        return;

    slider.setValue (getParameter().getValue(), juce::dontSendNotification);
    updateTextDisplay();
}

void SliderParameterComponent::sliderValueChanged()
{
    auto& parameter = getParameter();
    const auto newValue = (float) slider.getValue();

    // The slider's double was cut to float, the parameter's own precision, so an unchanged value
    // compares equal and the host hears nothing.
    if (parameter.getValue() == newValue)
        return;

    // A drag is one gesture of its own, opened and closed by the drag.
    if (isDragging)
        parameter.setValueNotifyingHost (newValue);
    else
        setParameterAsGesture (newValue);

    updateTextDisplay();
}

void SliderParameterComponent::sliderStartedDragging()
{
    // While this is set, sliderValueChanged sends bare values; setParameterAsGesture would nest a
    // second gesture in the one opened here.
    isDragging = true;
    getParameter().beginChangeGesture();
}

void SliderParameterComponent::sliderStoppedDragging()
{
    isDragging = false;
    getParameter().endChangeGesture();
}

//==============================================================================
ParameterDisplayComponent::ParameterDisplayComponent (juce::AudioProcessor& processor, juce::AudioProcessorParameter& param)
    : parameter (param)
{
    parameterName.setText (parameter.getName (128), juce::dontSendNotification);
    parameterName.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (parameterName);

    parameterLabel.setText (parameter.getLabel(), juce::dontSendNotification);
    addAndMakeVisible (parameterLabel);

    parameterComp = createParameterComp (processor, parameter);
    addAndMakeVisible (*parameterComp);

    // Must come after parameterComp is made: setSize calls resized, which dereferences it.
    setSize (rowWidth, rowHeight);
}

std::unique_ptr<juce::Component> ParameterDisplayComponent::createParameterComp (juce::AudioProcessor& processor, juce::AudioProcessorParameter& parameter)
{
    // Asked first because a boolean parameter can also report two steps and would then get the
    // pair of buttons.
    if (parameter.isBoolean())
        return std::make_unique<BooleanParameterComponent> (processor, parameter);

    const auto numSteps = parameter.getNumSteps();

    if (numSteps == 2)
        return std::make_unique<SwitchParameterComponent> (processor, parameter);

    const auto values = parameter.getAllValueStrings();

    // Five strings match 4, 5 or 6 steps. A parameter that has strings but reports a far larger
    // step count gets a slider, whose label still shows its text.
    if (! values.isEmpty() && std::abs (numSteps - values.size()) <= 1)
        return std::make_unique<ChoiceParameterComponent> (processor, parameter);

    return std::make_unique<SliderParameterComponent> (processor, parameter);
}

void ParameterDisplayComponent::refresh()
{
    // The control is held as a Component, so this casts across to its other base, through which
    // the method is public.
    if (auto* listener = dynamic_cast<ParameterListener*> (parameterComp.get()))
        listener->handleNewParameterValue();
}

void ParameterDisplayComponent::resized()
{
    // At the default 400 pixels the name takes 100 and the unit 50, which leaves 250 for the
    // control.
    auto area = getLocalBounds();
    parameterName.setBounds (area.removeFromLeft (100));
    parameterLabel.setBounds (area.removeFromRight (50));
    parameterComp->setBounds (area);
}

//==============================================================================
ParametersPanel::ParametersPanel (juce::AudioProcessor& p, const juce::Array<juce::AudioProcessorParameter*>& parameters)
    : processor (p)
    , numPrograms (p.getNumPrograms())
{
    if (hasProgramChooser())
    {
        // Programs without a name are left out, so an item's place in the
        // menu is not its program: the item's ID is.
        for (int i = 0; i < numPrograms; ++i)
        {
            const auto programName = processor.getProgramName (i);

            if (programName.isNotEmpty())
                programChooser.addItem (programName, programItemId (i));
        }

        // Without notification, so that opening the editor does not set the program again and
        // reset edited parameters.
        programChooser.setSelectedId (programItemId (processor.getCurrentProgram()), juce::dontSendNotification);
        programChooser.onChange = [this]
        { programChosen(); };
        addAndMakeVisible (programChooser);
    }

    auto width = ParameterDisplayComponent::rowWidth;
    auto height = hasProgramChooser() ? chooserHeight : 0;

    for (auto* parameter : parameters)
    {
        if (parameter == nullptr || ! parameter->isAutomatable())
            continue;

        rows.push_back (std::make_unique<ParameterDisplayComponent> (processor, *parameter));
        addAndMakeVisible (*rows.back());
        width = juce::jmax (width, rows.back()->getWidth());
        height += rows.back()->getHeight();
    }

    // With a chooser and three rows the height is 44 + 3 * 40 = 164; one row alone is raised to
    // 125. This comes last because resized lays out the rows built above.
    setSize (width, juce::jmax (minimumHeight, height));
}

void ParametersPanel::programChosen()
{
    // With nothing selected the ID is 0, which gives program -1, and the range check turns it
    // away.
    const auto program = programChooser.getSelectedId() - programItemId (0);

    if (juce::isPositiveAndBelow (program, numPrograms))
        processor.setCurrentProgram (program);

    // The rows show the new program at once instead of at their next poll, which may be 250 ms
    // away.
    for (auto& row : rows)
        row->refresh();
}

void ParametersPanel::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void ParametersPanel::resized()
{
    auto y = 0;

    if (hasProgramChooser())
    {
        programChooser.setBounds (50, 10, juce::jmax (0, getWidth() - 100), 24);
        y = chooserHeight;
    }

    for (auto& row : rows)
    {
        // When the panel is too short, the last visible row shrinks to what is left and those
        // after it get height 0, never a negative one.
        const auto height = juce::jlimit (0, ParameterDisplayComponent::rowHeight, getHeight() - y);
        row->setBounds (0, y, getWidth(), height);
        y += height;
    }
}

//==============================================================================
MyGenericEditor::MyGenericEditor (juce::AudioProcessor& p)
    : juce::AudioProcessorEditor (p)
{
    setOpaque (true);

    panel = new ParametersPanel (p, p.getParameters());
    // The true hands ownership to the viewport, so the panel must not be deleted here.
    view.setViewedComponent (panel, true);
    view.setScrollBarsShown (true, false);
    addAndMakeVisible (view);

    setResizable (true, false);
    // Triggers resized, which uses panel, so the panel must exist by now. Twelve rows make 480
    // pixels, so the editor opens at 400 and scrolls.
    setSize (panel->getWidth() + view.getScrollBarThickness(), juce::jmin (panel->getHeight(), maximumInitialHeight));
}

MyGenericEditor::~MyGenericEditor() = default;

void MyGenericEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void MyGenericEditor::resized()
{
    view.setBounds (getLocalBounds());
    // Only the width follows the window; the height stays that of the rows, which is what makes
    // the viewport scroll.
    panel->setSize (view.getMaximumVisibleWidth(), panel->getHeight());
}

//==============================================================================
juce::AudioProcessorEditor* createEditorOrGeneric (juce::AudioProcessor& processor, bool generic)
{
    // A null result from createOwnEditor falls through to the generic editor, so the caller gets
    // an editor either way.
    if (! generic && processor.hasEditor())
        if (auto* editor = PluginEditorViews::createOwnEditor (processor))
            return editor;

    return new MyGenericEditor (processor);
}
