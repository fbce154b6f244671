#pragma once

#include "core/EventBus.h"
#include "gui/toolkit/EditorResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Small boxes that show one number and edit it in place: dragging, the wheel
// and typed text (a right or Ctrl click, or a double-click, opens a popup
// editor to type into) change it. The value lives in the owner: each box
// writes the owner's int or double directly, then calls onChange. Message
// thread only.

// An integer between limits. Dragging up raises it one step per 3 pixels
// (a drag that would leave the limits stops at the last value inside them);
// the wheel steps by one and typed text are clamped.
class NumberBox : public juce::TextButton
{
public:
    NumberBox (const juce::String& name, int* value, int minimum, int maximum);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    // Opens the popup editor, the text selected, so a value can be typed
    // at once: the box itself takes no keyboard focus, and the gesture that
    // opens the editor (an Alt click on a note box) may belong to the window
    // manager.
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Stores v clamped into the limits, shows it and calls onChange.
    virtual void setValue (int v);
    // Shows the value.
    virtual void updateText();
    // What the popup editor calls with the typed text.
    virtual void setValueFromText (const juce::String& text);

    // A limit that leaves the value outside pulls it in (and calls onChange).
    void setMinimum (int newMinimum);
    void setMaximum (int newMaximum);
    int getMinimum() const noexcept { return minimum; }
    int getMaximum() const noexcept { return maximum; }
    int getValue() const noexcept { return *value; }

    // c moved proportion of the way to white in each of red, green and blue.
    static juce::Colour lightened (juce::Colour c, float proportion);

    std::function<void()> onChange;

    juce::String name;
    juce::Colour backgroundColour, outlineColour, textColour;

protected:
    // Steps the value by the wheel's direction; one pulled back into the
    // limits. onChange follows every event with a delta.
    void stepByWheel (const juce::MouseWheelDetails& wheel, int step);
    // Takes a dragged value when it differs and lies inside the limits.
    void takeDraggedValue (int newValue);
    // The popup editor for this box; a note box's lets played notes in.
    virtual void showValueEditor();

    ThemeRef theme{*this};
    int* value;
    int minimum, maximum;
    int valueAtPress = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NumberBox)
};

// A MIDI note shown by name ("C3", "F#4"; middleCOctave names note 60's
// octave). One gesture opens the popup editor, where played notes can be
// entered; the other learns the next note played: the box turns black and
// shows "?" until a note arrives from noteSource or the box is clicked.
// swapGestures chooses which is which: set, a right or Ctrl click edits and
// an Alt click learns; clear, the other way round.
class NoteBox : public NumberBox, private EventListener
{
public:
    NoteBox (const juce::String& name, int middleCOctave, bool swapGestures, int* value, EventBroadcaster* noteSource);
    ~NoteBox() override;

    // "C#3" for note 61 with middleCOctave 3, and the flat spelling ("Db3").
    static juce::String getNoteName (int note, int middleCOctave);
    static juce::String getFlatNoteName (int note, int middleCOctave);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void updateText() override;
    // A note name (sharp or flat, exact case) or a number.
    void setValueFromText (const juce::String& text) override;

    bool isLearning() const noexcept { return learning; }

    // Called when a click starts or ends learning, or a played note ends it.
    std::function<void()> onLearnToggled;

    const int middleCOctave;
    const bool swapGestures;

protected:
    void showValueEditor() override;

private:
    void eventReceived (EventBroadcaster* source, int eventId) override;
    void startLearning();
    void stopLearning();

    // The processor's event bus; weak, so a box never calls a bus that is gone.
    juce::WeakReference<EventBroadcaster> noteSource;
    bool learning = false;
    juce::Colour savedBackground;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteBox)
};

// A signed semitone offset ("+5", "0", "-12"): one semitone per 10 pixels of
// drag, whole octaves with Alt; the wheel steps 12 with Alt; a double-click
// resets it to 0.
class TransposeBox : public NumberBox
{
public:
    TransposeBox (const juce::String& name, int* value, int minimum, int maximum);

    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void updateText() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransposeBox)
};

// A tempo shown with two decimals in a chosen note unit (value x
// displayScale). The right 40 % of the box adjusts by 0.01, the rest by whole
// numbers; a right or Ctrl click types a new tempo.
class TempoBox : public juce::TextButton
{
public:
    TempoBox (const juce::String& name, double* value, double minimum, double maximum);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Stores v clamped into the range and shows it; calls onChange only with
    // notify.
    virtual void setValue (double v, bool notify);
    virtual void updateText();
    virtual void setValueFromText (const juce::String& text);

    // Shows the tempo in another unit (scale below 0 counts as 0); unitName
    // titles the popup editor.
    void setDisplayScale (double scale, const juce::String& unitName);

    double getValue() const noexcept { return *value; }
    bool isInFineZone() const noexcept { return fineZone; }

    std::function<void()> onChange;

    juce::String name, unitName;
    double displayScale = 1.0;
    juce::Font font{20.0f, juce::Font::plain};
    juce::Colour backgroundColour, textColour;

private:
    ThemeRef theme{*this};
    double* value;
    double minimum, maximum;
    double valueAtPress = 0.0;
    bool fineZone = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoBox)
};
