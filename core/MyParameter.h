#pragma once

#include "core/AudioThreadEvents.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

// A float parameter of the program itself (not visible to a host): a range, a
// default, a unit label and a normalised value. Changes reach the on-screen
// controls through a change message and the owner's audio state through the
// value callback, which only stores what the audio thread reads at its next
// block (several settings in a row may so be made as one, with the last
// value). Used for the master volume and each layer's level, pan and send
// levels.
class MyParameter : public juce::ChangeBroadcaster
{
public:
    using ValueCallback = std::function<void (int index, float value)>;

    MyParameter (int index, float minValue, float maxValue, float defaultValue);
    ~MyParameter() override;

    virtual float getStepSize() const;
    virtual float getNormalisedStepSize() const;

    // Sets the range and makes the default the current value, without telling
    // anybody.
    void setRange (float minValue, float maxValue, float defaultValue);

    // Sets the normalised value (limited to 0..1; non-finite values are
    // ignored). With notify, listeners get a change message when the value
    // changed and the callback is called with the value in its own units.
    // Any thread; off the message thread, once deliverChangesThrough was
    // called, without posting anything (the audio thread sets the master
    // layer's level from the volume controller).
    void setValue (float normalised, bool notify);

    // Message thread, once: changes made off the message thread reach the
    // listeners through the events' polling instead of a message posted
    // from that thread.
    void deliverChangesThrough (AudioThreadEvents& events);

    float getValue() const noexcept { return value.load (std::memory_order_relaxed); }
    float getDenormalisedValue() const noexcept;
    float normalise (float valueInUnits) const noexcept;

    float getMinValue() const noexcept { return minValue; }
    float getMaxValue() const noexcept { return maxValue; }
    float getDefaultValue() const noexcept { return defaultValue; }
    int getIndex() const noexcept { return index; }
    // For owners that keep parameters in a list and move them (the layer's
    // sends): the callback then addresses the new position.
    void setIndex (int newIndex) noexcept { index = newIndex; }

    const juce::String& getLabel() const noexcept { return label; }
    void setLabel (const juce::String& newLabel) { label = newLabel; }

    void setValueCallback (ValueCallback callback) { valueCallback = std::move (callback); }

private:
    ValueCallback valueCallback;
    int index;
    float minValue;
    float maxValue;
    float defaultValue;
    std::atomic<float> value{0.0f};
    juce::String label;
    std::unique_ptr<AudioThreadEvents::ChangeNotice> changeNotice;

    // Controls that show a layer's parameter outlive neither it nor its
    // layer by accident: they hold it through a weak reference.
    JUCE_DECLARE_WEAK_REFERENCEABLE (MyParameter)
    JUCE_DECLARE_NON_COPYABLE (MyParameter)
};
