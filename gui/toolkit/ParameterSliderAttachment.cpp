/*
 * Keeps a slider and a host parameter at the same value in both directions. A move of the slider
 * goes through sliderValueChanged into the parameter, inside a change gesture. A change of the
 * parameter comes back through parameterValueChanged, either straight into showParameterValue or
 * by way of the changedElsewhere flag that the timer polls. ignoreCallbacks breaks the circle
 * between the two, and dragging records whether a drag holds a gesture open.
 */
#include "gui/toolkit/ParameterSliderAttachment.h"

#include "platform/RealtimeThreads.h"
#include "platform/Timeouts.h"

ParameterSliderAttachment::ParameterSliderAttachment (juce::RangedAudioParameter& p, juce::Slider& s)
    : ViewTimer (s)
    , parameter (p)
    , slider (s)
{
    // Both text functions capture the parameter and not this, because the destructor leaves them
    // on the slider.
    slider.valueFromTextFunction = [&p] (const juce::String& text)
    { return (double) p.convertFrom0to1 (p.getValueForText (text)); };
    slider.textFromValueFunction = [&p] (double value)
    { return p.getText (p.convertTo0to1 ((float) value), 0); };
    slider.setDoubleClickReturnValue (true, p.convertFrom0to1 (p.getDefaultValue()));

    // The slider's range is the parameter's, as the framework's attachment
    // sets it (the slider may move the ends; the mapping follows them).
    const auto range = p.getNormalisableRange();
    const auto withEnds = [range] (double start, double end)
    {
        auto moved = range;
        moved.start = (float) start;
        moved.end = (float) end;
        return moved;
    };

    juce::NormalisableRange<double> sliderRange ((double) range.start, (double) range.end, [withEnds] (double start, double end, double value)
                                                 { return (double) withEnds (start, end).convertFrom0to1 ((float) value); },
                                                 [withEnds] (double start, double end, double value)
                                                 { return (double) withEnds (start, end).convertTo0to1 ((float) value); },
                                                 [withEnds] (double start, double end, double value)
                                                 { return (double) withEnds (start, end).snapToLegalValue ((float) value); });
    // The constructor that takes mapping functions leaves these three at their defaults, so they
    // are copied across.
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (sliderRange);

    showParameterValue();
    slider.addListener (this);
    parameter.addListener (this);
    startTimer (Timeouts::displayRefreshMs.load());
}

ParameterSliderAttachment::~ParameterSliderAttachment()
{
    stopTimer();
    parameter.removeListener (this);
    slider.removeListener (this);

    // A drag cut short by destruction has begun a gesture that sliderDragEnded can no longer end.
    if (dragging)
        parameter.endChangeGesture();
}

void ParameterSliderAttachment::showParameterValue()
{
    // Cleared before the value is read: a change that lands in between sets the flag again and
    // shows at the next poll, where clearing afterwards would drop it.
    changedElsewhere.store (false, std::memory_order_relaxed);
    // The synchronous notification reaches sliderValueChanged inside setValue, while this flag
    // still turns it away.
    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    slider.setValue (parameter.convertFrom0to1 (parameter.getValue()), juce::sendNotificationSync);
}

void ParameterSliderAttachment::parameterValueChanged (int, float)
{
    if (RealtimeThreads::isMessageThread())
        showParameterValue();
    else
        changedElsewhere.store (true, std::memory_order_release);
}

void ParameterSliderAttachment::timerCallback()
{
    if (changedElsewhere.exchange (false, std::memory_order_acquire))
        showParameterValue();
}

void ParameterSliderAttachment::sliderValueChanged (juce::Slider*)
{
    if (ignoreCallbacks)
        return;

    const auto normalised = parameter.convertTo0to1 ((float) slider.getValue());

    if (normalised == parameter.getValue())
        return;

    // A change outside a drag (the wheel, a double-click, a typed value) is
    // a gesture of its own.
    if (! dragging)
        parameter.beginChangeGesture();

    // The parameter tells its listeners before this returns, so parameterValueChanged sets the
    // slider again from the value the parameter took.
    parameter.setValueNotifyingHost (normalised);

    if (! dragging)
        parameter.endChangeGesture();
}

void ParameterSliderAttachment::sliderDragStarted (juce::Slider*)
{
    if (! dragging)
        parameter.beginChangeGesture();

    dragging = true;
}

void ParameterSliderAttachment::sliderDragEnded (juce::Slider*)
{
    if (dragging)
        parameter.endChangeGesture();

    dragging = false;
}
