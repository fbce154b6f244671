/*
 * Stores a value as an atomic 0..1 float and converts it to units through the range. setValue()
 * limits and stores it and, when told to notify, wakes the listeners and then runs the callback.
 */
#include "core/MyParameter.h"

#include "platform/RealtimeThreads.h"

#include <cmath>

MyParameter::MyParameter (int parameterIndex, float minimum, float maximum, float defaultInUnits)
    : index (parameterIndex)
    , minValue (minimum)
    , maxValue (maximum)
    , defaultValue (defaultInUnits)
{
    value.store (juce::jlimit (0.0f, 1.0f, normalise (defaultInUnits)));
}

MyParameter::~MyParameter() = default;

float MyParameter::getStepSize() const
{
    return (maxValue - minValue) / 100.0f;
}

float MyParameter::getNormalisedStepSize() const
{
    return 0.01f;
}

float MyParameter::normalise (float valueInUnits) const noexcept
{
    // An empty range has only one value; it must not divide by zero.
    if (maxValue == minValue)
        return 0.0f;

    return (valueInUnits - minValue) / (maxValue - minValue);
}

float MyParameter::getDenormalisedValue() const noexcept
{
    return minValue + (maxValue - minValue) * getValue();
}

void MyParameter::deliverChangesThrough (AudioThreadEvents& events)
{
    changeNotice = std::make_unique<AudioThreadEvents::ChangeNotice> (events, *this);
}

void MyParameter::setRange (float minimum, float maximum, float defaultInUnits)
{
    minValue = minimum;
    maxValue = maximum;
    defaultValue = defaultInUnits;
    // normalise() reads the new range, so the fields are written first: a default of 5 in 0..20
    // stores 0.25.
    setValue (normalise (defaultInUnits), false);
}

void MyParameter::setValue (float normalised, bool notify)
{
    // NaN fails both of jlimit()'s comparisons and would be stored as it is.
    if (! std::isfinite (normalised))
        return;

    auto limited = juce::jlimit (0.0f, 1.0f, normalised);

    if (! notify)
    {
        value.store (limited, std::memory_order_relaxed);
        return;
    }

    // exchange() returns the value it replaced in one step, so threads setting at once each
    // compare with what they overwrote.
    auto old = value.exchange (limited, std::memory_order_relaxed);

    if (old != limited)
    {
        if (changeNotice != nullptr && ! RealtimeThreads::isMessageThread())
            changeNotice->raise();
        else
            sendChangeMessage();
    }

    // Runs even when the value stayed the same; only the change message depends on a difference.
    if (valueCallback)
        valueCallback (index, getDenormalisedValue());
}
