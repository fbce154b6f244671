#pragma once

#include "core/MyParameter.h"
#include "gui/toolkit/EditorResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Linear controls. ParameterSlider, SimpleSlider and SimpleKnob edit one of
// the program's own parameters (MyParameter: a layer's level, the global
// gain), offer a value menu and send a change message on every user change
// so a value display can follow. UnidirectionalSlider, BidirectionalSlider
// and BooleanIndicator hold their own value (the MIDI display's controller
// bars, pitch wheel and activity). Message thread only.
//
// The parameter is held through a weak reference: a slider whose layer has
// been deleted shows nothing more and ignores the mouse instead of touching
// freed memory.

// A thin track with a round thumb, dragged absolutely.
class ParameterSlider : public juce::Component,
                        public juce::SettableTooltipClient,
                        public juce::ChangeListener,
                        public juce::ChangeBroadcaster
{
public:
    ParameterSlider (MyParameter* parameter, const juce::String& name, const juce::String& label, const juce::String& suffix);
    ~ParameterSlider() override;

    // label, the value with decimals decimals (" +" before positive decibels)
    // and the suffix: "Level +1.50 dB".
    juce::String getValueText() const;

    MyParameter* getParameter() const noexcept { return parameter.get(); }
    // The parameter's normalised value (0 once the parameter is gone).
    float getNormalisedValue() const noexcept;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // The new normalised value after a drag or a wheel step.
    std::function<void (float)> onValueChange;
    // An optional fifth item of the value menu.
    std::function<void()> onExtraMenuItem;
    juce::String extraMenuText;

    juce::Rectangle<float> track;
    float thumbRadius = 0.0f;
    float grabOffset = 0.0f;
    bool dragging = false;
    float valueAtPress = 0.0f;

    juce::String name, label, suffix;
    int decimals = 2;

    // The value menu's items.
    enum MenuItem
    {
        editValueItem = 1,
        defaultValueItem,
        copyValueItem,
        pasteValueItem,
        extraItem
    };

    // The clipboard text as the paste item offers it: empty unless every
    // character belongs to a number.
    static juce::String getPastableText (const juce::String& clipboardText);

protected:
    ThemeRef theme{*this};
    juce::WeakReference<MyParameter> parameter;

    // The plain value of the parameter.
    float getPlainValue() const noexcept;
    // Sets the parameter to a plain value, with notification.
    void setPlainValue (float plain);

private:
    void showValueMenu();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSlider)
};

// A flat bar in a colour (the layer colour), horizontal or vertical by its
// shape, with a marker at its end that turns red at zero, and an optional
// title at its left. Dragged relatively: 100 pixels right or up cover the
// whole range.
class SimpleSlider : public ParameterSlider
{
public:
    SimpleSlider (MyParameter* parameter, const juce::String& name, const juce::String& label, const juce::String& suffix, const juce::String& title);

    void setBarColour (juce::Colour colour);

    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // The new plain value after a drag.
    std::function<void (float)> onValueChanged;
    // The change of the plain value of a drag made with Alt held.
    std::function<void (float)> onAltDrag;

    juce::Colour barColour;
    juce::String title;
    juce::Rectangle<int> barArea, titleArea;
    bool vertical = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleSlider)
};

// The layer strip's small ring knob: a dark track ring, the value ring from
// the start (the top for a bipolar knob) and a bright pointer. Dragged
// relatively like SimpleSlider; the menu and double-click are
// ParameterSlider's.
class SimpleKnob : public ParameterSlider
{
public:
    SimpleKnob (MyParameter* parameter, const juce::String& name, const juce::String& label, const juce::String& suffix, int bipolar);

    // Painting uses the fill colour; the second is kept for owners.
    void setColours (juce::Colour fill, juce::Colour second);

    // The pointer's angle for a normalised value, in radians clockwise from
    // 12 o'clock.
    float getAngleFor (float normalisedValue) const noexcept;

    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // The knob's own callback for its drags, with the value in the
    // parameter's units. (It hides ParameterSlider's, which the wheel still
    // calls with the normalised value.)
    std::function<void (float)> onValueChange;

    juce::Colour fillColour, secondColour;
    const bool bipolar;
    const float ringInnerProportion = 0.65f;
    const float arcHalfAngle = juce::degreesToRadians (135.0f);
    const float pointerHalfWidth = 0.035f;
    const float startAngle;
    juce::Rectangle<float> knobSquare;
    juce::Point<float> centre;
    float radius = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleKnob)
};

//==============================================================================
// A controller bar rising from the bottom (0..1), with its controller number
// on top; a right or Ctrl click picks the controller from a menu.
class UnidirectionalSlider : public juce::Component
{
public:
    // The controller number lives in the owner; the menu writes both targets.
    UnidirectionalSlider (juce::Colour colour, int* ccNumber, int* ccNumberCopy);

    // Clamps to 0..1 and repaints; calls nothing.
    void setValue (float newValue);
    float getValue() const noexcept { return value; }

    // The controller menu's text of controller n: "CC1 Modulation Wheel
    // (coarse)", "CC3".
    static juce::String getControllerItemText (int controller);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;

    std::function<void (float)> onValueChange;
    // After the menu wrote a newly chosen controller into both targets.
    std::function<void (int)> onControllerChosen;
    juce::Colour colour;

private:
    void setFromPosition (float y);

    int* ccNumber;
    int* ccNumberCopy;
    float value = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UnidirectionalSlider)
};

// A pitch-wheel bar (-1..1): green up from the middle, red down from it. A
// drag moves it and it springs back to where it was pressed on release.
class BidirectionalSlider : public juce::Component
{
public:
    BidirectionalSlider() = default;

    // Clamps to -1..1 and repaints; calls nothing.
    void setValue (float newValue);
    float getValue() const noexcept { return value; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void (float)> onValueChange;

private:
    void changeTo (float newValue);

    float value = 0.0f;
    float valueAtPress = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BidirectionalSlider)
};

// A rectangle filled in one colour when on and another when off.
class BooleanIndicator : public juce::Component
{
public:
    BooleanIndicator (juce::Colour onColour, juce::Colour offColour);

    void setState (bool newState);
    bool getState() const noexcept { return state; }

    void paint (juce::Graphics& g) override;

    juce::Colour onColour, offColour;

private:
    bool state = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BooleanIndicator)
};
