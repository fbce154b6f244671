#pragma once

#include "gui/toolkit/ValueBoxes.h"
#include "gui/toolkit/ViewTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

// Attachments for the controls the framework's own attachments do not cover:
// a NumberBox bound to one parameter of a built-in's value-tree state, and a
// two-value slider bound to two.
//
// A parameter may change on any thread (the audio thread for host
// automation). A change on the message thread reaches the control at once;
// one from another thread is only recorded (an atomic store) and the
// control takes the newest recorded value on its next poll: nothing is
// posted to the message queue from the audio thread, and values in between
// may be skipped. Control changes reach the parameter with host
// notification, and an ignore flag keeps a value shown from the parameter
// from being written back. All control work runs on the message thread.
// The poll runs every Timeouts::displayRefreshMs, as the meters do, while
// the control's window shows (ViewTimer).

struct AttachedControlBase : public juce::AudioProcessorValueTreeState::Listener, private ViewTimer
{
    // control: what shows the parameter.
    AttachedControlBase (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, const juce::Component& control);
    ~AttachedControlBase() override;

    // Any thread.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Message thread: shows the parameter's plain value on the control.
    virtual void setValue (float newValue) = 0;

    // Message thread: shows the last value recorded on another thread.
    void handleAsyncUpdate();

    juce::AudioProcessorValueTreeState& state;
    const juce::String paramID;
    std::atomic<float> lastValue{0.0f};

private:
    void timerCallback() override;

    std::atomic<bool> updatePending{false};

    JUCE_DECLARE_NON_COPYABLE (AttachedControlBase)
};

// Binds a NumberBox to one parameter: the parameter's range maps onto the
// box's limits. Each change the user makes is one change gesture (and one
// undo transaction when the state has an undo manager); a drag on the box
// is one gesture from press to release however many steps it takes.
class NumberBoxAttachment : private AttachedControlBase, private juce::MouseListener
{
public:
    NumberBoxAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, NumberBox& box);
    ~NumberBoxAttachment() override;

private:
    void setValue (float newValue) override;
    void boxValueChanged();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void endDragGesture();

    NumberBox& box;
    std::function<void()> previousCallback;
    bool ignoreCallbacks = false;
    // The left button is held on the box; a gesture opened then stays open
    // until it is released.
    bool pressed = false;
    bool gestureOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NumberBoxAttachment)
};

// The same hand-over for a control bound to several parameters.
struct MultiValueAttachedControlBase : public juce::AudioProcessorValueTreeState::Listener, private ViewTimer
{
    MultiValueAttachedControlBase (juce::AudioProcessorValueTreeState& state, const juce::StringArray& parameterIDs, const juce::Component& control);
    ~MultiValueAttachedControlBase() override;

    // Any thread.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Message thread.
    virtual void setValue (const juce::String& parameterID, float value) = 0;

    // Message thread: every existing parameter shows its last recorded value,
    // in the order of the IDs.
    void handleAsyncUpdate();

    // Message thread: sets a parameter (with host notification, no change
    // gesture) to a plain value when that differs from its current value.
    void setNewUnnormalisedValue (const juce::String& parameterID, float newValue);

    // Message thread: every existing parameter passes its current value
    // through parameterChanged.
    void sendInitialUpdate();

    juce::AudioProcessorValueTreeState& state;
    const juce::StringArray paramIDs;

private:
    void timerCallback() override;

    // One entry per ID from construction on, so the other threads only ever
    // store into entries that exist.
    std::unique_ptr<std::atomic<float>[]> pendingValues;
    std::atomic<bool> updatePending{false};

    JUCE_DECLARE_NON_COPYABLE (MultiValueAttachedControlBase)
};

// Binds a two-value slider (a range with a minimum and a maximum thumb) to a
// minimum and a maximum parameter. A drag of either thumb is one change
// gesture on both parameters; a drag with the right button changes neither.
class TwoValueSliderAttachment
{
public:
    TwoValueSliderAttachment (juce::AudioProcessorValueTreeState& state,
                              const juce::String& minimumParameterID,
                              const juce::String& maximumParameterID,
                              juce::Slider& slider);
    ~TwoValueSliderAttachment();

private:
    class Pimpl;
    std::unique_ptr<Pimpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TwoValueSliderAttachment)
};

// Two boxes bound to a lowest and a highest value: moves partner to moved's
// value when the two are out of order. The partner moves through its own
// setter, so its attachment sets its parameter too. The boxes keep their
// parameters' full range as their limits (their attachments map that range
// onto the parameters), so the order is kept by value, not by limits.
inline void keepInOrder (NumberBox& moved, NumberBox& partner, bool movedIsLowest)
{
    if (movedIsLowest ? moved.getValue() > partner.getValue() : moved.getValue() < partner.getValue())
        partner.setValue (moved.getValue());
}

// A NumberBox that edits an atomic field of a built-in the audio thread
// reads. The box works on a plain int of the editor's (shown); each change
// the user makes is stored in the field, and show() takes the field's value
// back (for a state loaded elsewhere). Message thread only.
struct NumberBoxField
{
    NumberBox& box;
    int& shown;
    std::atomic<int>& field;

    void bind() const
    {
        box.onChange = [b = &box, f = &field]
        { f->store (b->getValue()); };
    }

    void show() const
    {
        shown = field.load();
        box.updateText();
    }
};
