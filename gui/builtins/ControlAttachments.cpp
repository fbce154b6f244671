/*
 * Carries values both ways between controls and value-tree parameters. Inward, parameterChanged
 * calls setValue directly on the message thread; elsewhere it records the value and raises
 * updatePending, which the timer takes and shows through handleAsyncUpdate. Outward, the derived
 * classes hear their control, convert its value to 0..1 and notify the host inside change
 * gestures. While an inward value is being shown, ignoreCallbacks stops it from starting the
 * outward path.
 */
#include "gui/builtins/ControlAttachments.h"

#include "gui/toolkit/Gestures.h"
#include "platform/RealtimeThreads.h"
#include "platform/Timeouts.h"

#include <cmath>

namespace
{
// The framework's own test takes a mutex the message thread takes all the
// time; parameter changes arrive on the audio thread.
bool onMessageThread() noexcept
{
    return RealtimeThreads::isMessageThread();
}

// The parameter's plain value as the state keeps it, for the first showing.
bool readPlainValue (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, float& value)
{
    // An unknown ID gives null, and the caller then leaves the control as it is.
    if (auto* raw = state.getRawParameterValue (parameterID))
    {
        value = raw->load();
        return true;
    }

    return false;
}
} // namespace

//==============================================================================
AttachedControlBase::AttachedControlBase (juce::AudioProcessorValueTreeState& s, const juce::String& parameterID, const juce::Component& control)
    : ViewTimer (control)
    , state (s)
    , paramID (parameterID)
{
    startTimer (Timeouts::displayRefreshMs.load());
}

// The base never registers or removes itself as a parameter listener. The derived class does both,
// so that no change arrives while the part that implements setValue does not exist.
AttachedControlBase::~AttachedControlBase()
{
    stopTimer();
}

// Any thread, the audio thread included: off the message thread only two
// atomic stores.
void AttachedControlBase::parameterChanged (const juce::String&, float newValue)
{
    lastValue.store (newValue, std::memory_order_relaxed);

    if (onMessageThread())
    {
        updatePending.store (false, std::memory_order_relaxed);
        setValue (newValue);
    }
    else
    {
        // The value is stored before this release store, and the timer's exchange acquires it, so
        // a poll that sees the flag also sees that value or a newer one.
        updatePending.store (true, std::memory_order_release);
    }
}

void AttachedControlBase::handleAsyncUpdate()
{
    setValue (lastValue.load (std::memory_order_relaxed));
}

void AttachedControlBase::timerCallback()
{
    // Clearing the flag before reading the value means a change that lands in between raises it
    // again and is shown by the next poll.
    if (updatePending.exchange (false, std::memory_order_acquire))
        handleAsyncUpdate();
}

//==============================================================================
NumberBoxAttachment::NumberBoxAttachment (juce::AudioProcessorValueTreeState& s, const juce::String& parameterID, NumberBox& numberBox)
    : AttachedControlBase (s, parameterID, numberBox)
    , box (numberBox)
{
    state.addParameterListener (paramID, this);

    // Installed before the first showing, so showing the parameter's value
    // does not run the owner's callback as if the user had changed it.
    previousCallback = box.onChange;
    box.onChange = [this]
    { boxValueChanged(); };
    // With false, only mouse events on the box itself arrive, not those on its child components.
    box.addMouseListener (this, false);

    float value = 0.0f;

    if (readPlainValue (state, paramID, value))
        parameterChanged (paramID, value);
}

// Closes a gesture still open if the attachment goes in the middle of a drag, then gives the box
// its earlier callback back. A callback assigned to the box after construction would cut off
// boxValueChanged and be overwritten here.
NumberBoxAttachment::~NumberBoxAttachment()
{
    endDragGesture();
    box.removeMouseListener (this);
    box.onChange = previousCallback;
    state.removeParameterListener (paramID, this);
}

void NumberBoxAttachment::setValue (float newValue)
{
    auto* parameter = state.getParameter (paramID);

    if (parameter == nullptr)
        return;

    // The box follows the normalised position, so a skewed range is skewed on the box too. With
    // limits 0 to 5, a position of 0.5 gives 2.5 and shows 3.
    const auto normalised = parameter->getNormalisableRange().convertTo0to1 (newValue);
    const auto span = (double) box.getMaximum() - (double) box.getMinimum();
    // Halves away from zero.
    const auto boxValue = (int) std::lround (span * normalised + box.getMinimum());

    if (boxValue == box.getValue())
        return;

    // The parameter keeps its exact value although the box shows a rounded one. In the example
    // above, writing the 3 back would move the parameter from 0.5 to 0.6.
    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    box.setValue (boxValue);
}

void NumberBoxAttachment::boxValueChanged()
{
    // A value shown from the parameter: neither written back nor passed on.
    if (ignoreCallbacks)
        return;

    if (auto* parameter = state.getParameter (paramID))
    {
        const auto span = box.getMaximum() - box.getMinimum();
        // Equal limits leave no span to divide by, so the position is then 0.
        const auto normalised = span != 0 ? (float) (box.getValue() - box.getMinimum()) / (float) span : 0.0f;

        // A box change that leaves the parameter where it is opens no gesture and no undo
        // transaction, but the owner's callback below still runs.
        if (normalised != parameter->getValue())
        {
            const auto inDrag = pressed;

            // The first changing step of a drag opens the gesture and leaves it open; later steps
            // only set the value. A change outside a drag opens and closes its own. Dragging from
            // 3 to 6 in three steps thus gives one begin, three sets and one end, which comes from
            // mouseUp.
            if (! inDrag || ! gestureOpen)
            {
                if (state.undoManager != nullptr)
                    state.undoManager->beginNewTransaction();

                parameter->beginChangeGesture();
                gestureOpen = inDrag;
            }

            parameter->setValueNotifyingHost (normalised);

            if (! inDrag)
                parameter->endChangeGesture();
        }
    }

    // Runs last, so the owner's callback finds the parameter already at its new value.
    if (previousCallback)
        previousCallback();
}

void NumberBoxAttachment::mouseDown (const juce::MouseEvent& e)
{
    // A left press that counts as a popup-menu click starts no drag, so a change made during it
    // gets its own short gesture.
    pressed = e.mods.isLeftButtonDown() && ! isPopupMenuClick (e.mods);
}

void NumberBoxAttachment::mouseUp (const juce::MouseEvent&)
{
    pressed = false;
    endDragGesture();
}

// Called on release and on destruction. gestureOpen keeps begin and end in pairs: a press that
// changed nothing has nothing to close, and a second call does nothing.
void NumberBoxAttachment::endDragGesture()
{
    if (! gestureOpen)
        return;

    gestureOpen = false;

    if (auto* parameter = state.getParameter (paramID))
        parameter->endChangeGesture();
}

//==============================================================================
MultiValueAttachedControlBase::MultiValueAttachedControlBase (juce::AudioProcessorValueTreeState& s, const juce::StringArray& parameterIDs, const juce::Component& control)
    : ViewTimer (control)
    , state (s)
    , paramIDs (parameterIDs)
    , pendingValues (new std::atomic<float>[(size_t) juce::jmax (1, parameterIDs.size())])
{
    for (int i = 0; i < paramIDs.size(); ++i)
    {
        // Each entry is set before its listener is added, because a change may come from another
        // thread right after that. Unknown IDs keep their entry, so an index in paramIDs fits
        // pendingValues too.
        pendingValues[(size_t) i].store (0.0f);

        if (state.getParameter (paramIDs[i]) != nullptr)
            state.addParameterListener (paramIDs[i], this);
    }

    startTimer (Timeouts::displayRefreshMs.load());
}

MultiValueAttachedControlBase::~MultiValueAttachedControlBase()
{
    stopTimer();

    for (auto& id : paramIDs)
        state.removeParameterListener (id, this);
}

// Any thread, the audio thread included: off the message thread only two
// atomic stores.
void MultiValueAttachedControlBase::parameterChanged (const juce::String& parameterID, float newValue)
{
    const auto index = paramIDs.indexOf (parameterID);

    if (index < 0)
        return;

    pendingValues[(size_t) index].store (newValue, std::memory_order_relaxed);

    if (onMessageThread())
    {
        updatePending.store (false, std::memory_order_relaxed);
        setValue (parameterID, newValue);
    }
    else
    {
        updatePending.store (true, std::memory_order_release);
    }
}

// One flag serves all the entries, so parameters that did not change are shown again as well. This
// relies on sendInitialUpdate having filled the entries: without it, a parameter not yet changed
// would be shown as 0.
void MultiValueAttachedControlBase::handleAsyncUpdate()
{
    for (int i = 0; i < paramIDs.size(); ++i)
        if (state.getParameter (paramIDs[i]) != nullptr)
            setValue (paramIDs[i], pendingValues[(size_t) i].load (std::memory_order_relaxed));
}

void MultiValueAttachedControlBase::timerCallback()
{
    if (updatePending.exchange (false, std::memory_order_acquire))
        handleAsyncUpdate();
}

void MultiValueAttachedControlBase::setNewUnnormalisedValue (const juce::String& parameterID, float newValue)
{
    if (auto* parameter = state.getParameter (parameterID))
    {
        const auto normalised = parameter->getNormalisableRange().convertTo0to1 (newValue);

        if (normalised != parameter->getValue())
            parameter->setValueNotifyingHost (normalised);
    }
}

// Leads to the virtual setValue on the message thread, so the derived constructor calls it, once
// its own members are ready.
void MultiValueAttachedControlBase::sendInitialUpdate()
{
    for (auto& id : paramIDs)
    {
        float value = 0.0f;

        if (readPlainValue (state, id, value))
            parameterChanged (id, value);
    }
}

//==============================================================================
class TwoValueSliderAttachment::Pimpl : private MultiValueAttachedControlBase, private juce::Slider::Listener
{
public:
    Pimpl (juce::AudioProcessorValueTreeState& s, const juce::String& minimumID, const juce::String& maximumID, juce::Slider& sl)
        : MultiValueAttachedControlBase (s, {minimumID, maximumID}, sl)
        , minID (minimumID)
        , maxID (maximumID)
        , slider (sl)
    {
        auto* minimum = state.getParameter (minID);
        auto* maximum = state.getParameter (maxID);

        if (minimum != nullptr && maximum != nullptr)
        {
            // A minimum of 20 to 1000 with a maximum of 500 to 20000 gives a slider from 20 to
            // 20000. Step and skew come from the maximum's range alone.
            const auto& low = minimum->getNormalisableRange();
            const auto& high = maximum->getNormalisableRange();
            slider.setRange (low.start, high.end, high.interval);
            slider.setSkewFactor (high.skew, false);
        }

        // Comes after setRange, since the slider clamps values to its range, and before
        // addListener, so that the first showing is not heard as a user's change.
        sendInitialUpdate();
        slider.addListener (this);
    }

    ~Pimpl() override
    {
        slider.removeListener (this);
        endGestures();
    }

private:
    void setValue (const juce::String& parameterID, float value) override
    {
        // The notification must be synchronous: an asynchronous one would arrive after the flag is
        // reset and be written back. The last argument lets one thumb push the other: with thumbs
        // at 20 and 40, a minimum of 60 moves both to 60, without writing the maximum parameter.
        const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);

        if (parameterID == minID)
            slider.setMinValue (value, juce::sendNotificationSync, true);
        else if (parameterID == maxID)
            slider.setMaxValue (value, juce::sendNotificationSync, true);
    }

    static bool rightButtonDown() noexcept
    {
        return juce::ModifierKeys::currentModifiers.isRightButtonDown();
    }

    void sliderValueChanged (juce::Slider*) override
    {
        if (ignoreCallbacks || rightButtonDown())
            return;

        // Both ends are written whichever thumb moved; the one still at its parameter's value is
        // filtered out by the comparison in setNewUnnormalisedValue.
        setNewUnnormalisedValue (minID, (float) slider.getMinValue());
        setNewUnnormalisedValue (maxID, (float) slider.getMaxValue());
    }

    // A right-button drag changes nothing, so it opens no gesture either.
    void sliderDragStarted (juce::Slider*) override
    {
        if (rightButtonDown() || gestureOpen)
            return;

        gestureOpen = true;

        for (auto* id : {&minID, &maxID})
            if (auto* parameter = state.getParameter (*id))
                parameter->beginChangeGesture();
    }

    // The slider tells of thumb moves asynchronously, so the last move of a
    // drag may still be on its way: it is taken now, inside the gesture.
    void sliderDragEnded (juce::Slider*) override
    {
        if (gestureOpen)
            sliderValueChanged (&slider);

        endGestures();
    }

    void endGestures()
    {
        if (! gestureOpen)
            return;

        gestureOpen = false;

        for (auto* id : {&minID, &maxID})
            if (auto* parameter = state.getParameter (*id))
                parameter->endChangeGesture();
    }

    const juce::String minID, maxID;
    juce::Slider& slider;
    bool ignoreCallbacks = false;
    bool gestureOpen = false;
};

TwoValueSliderAttachment::TwoValueSliderAttachment (juce::AudioProcessorValueTreeState& state,
                                                    const juce::String& minimumParameterID,
                                                    const juce::String& maximumParameterID,
                                                    juce::Slider& slider)
    : pimpl (std::make_unique<Pimpl> (state, minimumParameterID, maximumParameterID, slider))
{
}

// Defaulted here because unique_ptr needs the complete Pimpl to delete it, and the header only
// declares that class.
TwoValueSliderAttachment::~TwoValueSliderAttachment() = default;
