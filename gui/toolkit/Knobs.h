#pragma once

#include "core/BeatDivisions.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The rotary knobs of every editor. BasicKnob is the knob the look and feel
// draws from its film strips; the others change its value text or add
// controls. The owning editors bind them to parameters; the knobs know
// nothing of parameters. Message thread only.

// A rotary slider whose value text has a number of decimals (negative: a
// whole number) and a unit suffix, and which reads typed texts back.
class BasicKnob : public juce::Slider
{
public:
    // A knob bound to a parameter: the binding gives it the parameter's range,
    // step, skew and double-click value, so they are written only where the
    // parameter is made. The value text stays the knob's own.
    explicit BasicKnob (const juce::String& suffix = {}, int decimals = 0);
    // A knob no parameter drives, with a range of its own.
    BasicKnob (float minimum, float maximum, const juce::String& suffix, int decimals);

    double getValueFromText (const juce::String& text) override;
    juce::String getTextFromValue (double value) override;

    // The number at the start of a text: leading white space skipped, an
    // optional sign, digits with at most one decimal point and an optional
    // exponent, or "inf"; reading stops at the first other character. A text
    // without a number reads as 0, and so does "nan": a knob never takes a
    // value that is not a number.
    static double readNumber (const juce::String& text);
    // value with exactly decimals decimals.
    static juce::String formatFixed (double value, int decimals);
    // The text up to its first space (all of it without one), trimmed.
    static juce::String firstWord (const juce::String& text);
    // The integer at the start of a text as C reads it: white space, an
    // optional sign, digits; 0 without digits. Too large a number reads as
    // the nearest int.
    static int readLeadingInteger (const juce::String& text);
    // value in its shortest general form, with up to 6 significant digits
    // (0.5, 12, -3.25).
    static juce::String formatGeneral (double value);

    juce::String suffix;
    int decimals;

    // Drawn only when the look and feel has no film strip.
    juce::Colour fillColour{0xff4682b4};
    juce::Colour outlineColour{0xff708090};
    juce::Colour pointerColour{0xffadd8e6};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasicKnob)
};

// A knob with its name below it. While the mouse is over the knob or the
// label, the label shows the knob's value text instead; it goes back to the
// name when the mouse leaves, or Timeouts::knobValueTextMs (3000 ms) after
// the last value shown while nothing was hovered. Double-clicking the label
// types a value; while it is being typed the label's text is left alone. The knob is the owner's; this component only lays it out.
class LabeledKnob : public juce::Component, private juce::Timer
{
public:
    LabeledKnob (const juce::String& name, BasicKnob* knob, int margin);
    ~LabeledKnob() override;

    // Shows the knob's value text now and restarts the timer (for editors
    // that show a change made elsewhere).
    void showValueText();

    // Where the mouse counts as over the knob, in this component's
    // coordinates: the knob's inner square less 10 px at the sides and the
    // top, reaching 10 px further down.
    juce::Rectangle<int> getKnobHoverArea() const;

    void resized() override;

    BasicKnob* knob;
    int margin;
    juce::Label label;
    juce::String name;
    bool hoverKnob = false, hoverLabel = false;

private:
    // Passes the moves of this component and all its children on to it.
    class LKMouseListener : public juce::MouseListener
    {
    public:
        explicit LKMouseListener (LabeledKnob& o)
            : owner (o)
        {
        }
        void mouseMove (const juce::MouseEvent& e) override { owner.hoverChanged (e); }
        void mouseEnter (const juce::MouseEvent& e) override { owner.hoverChanged (e); }
        void mouseExit (const juce::MouseEvent&) override { owner.hoverEnded(); }

    private:
        LabeledKnob& owner;
    };

    void hoverChanged (const juce::MouseEvent& e);
    void hoverEnded();
    void showValue();
    void timerCallback() override;

    LKMouseListener mouseListener{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledKnob)
};

// The macro knob: a knob with a controller label ("CC74", "AT" or "?"
// while learning), an operations-menu button and a learn button. A right or
// Ctrl click asks for the menu and an Alt click goes to onAltClick, neither
// moving the knob; only value changes made by the user's gestures reach
// onUserValueChange.
class MidiKnob : public BasicKnob
{
public:
    MidiKnob (float minimum, float maximum, const juce::String& suffix);

    // A controller number (128: channel aftertouch, negative: none); ends
    // learning.
    void setMidiCc (int cc);
    void setLearning (bool on);

    std::function<void (juce::ModifierKeys)> onMenuRequest;
    // True when learning has begun.
    std::function<bool()> onLearnClicked;
    std::function<void()> onAltClick;
    std::function<void (float)> onUserValueChange;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void valueChanged() override;

private:
    ThemeRef theme{*this};

public:
    IconButton menuButton;
    FlashingIconButton learnButton;
    juce::Colour learnColour{0xffff0000};
    juce::Colour assignedColour{0xff008000};
    bool learning = false;
    int ccNumber = -1;
    // Set by the owner when the macro has at least one link.
    bool linked = false;
    juce::String ccLabel;
    // A user gesture is under way.
    bool userChange = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiKnob)
};

// The knobs' views of the beat-division tables (core/BeatDivisions.h).
namespace BeatDivisions
{
// "1/64 T" .. "1/1": straight, dotted and triplet lengths in one order.
const BeatDivisionSet& mixed();
// "1/64" .. "8/1".
const BeatDivisionSet& straight();
// "1/64 D" .. "1/1 D".
const BeatDivisionSet& dotted();
// "1/64 T" .. "1/1 T".
const BeatDivisionSet& triplet();

// The length of a typed division before its dotted or triplet mark counts:
// 384 divided by the denominator (the number after "/", or the whole text),
// which is raised to the next power of two; one outside 1..64 counts as 4.
// The numerator is ignored.
int parseBaseTicks (const juce::String& text);

// The index of the first row with the length, or -1.
int findTicks (const BeatDivisionSet& table, int ticks);
} // namespace BeatDivisions

// Delay times 0..1 of maxSeconds: milliseconds, or, while synced, the rows
// of the mixed division table.
class DelayTimeKnob : public BasicKnob
{
public:
    explicit DelayTimeKnob (double maxSeconds);

    double getValueFromText (const juce::String& text) override;
    juce::String getTextFromValue (double value) override;

    double maxSeconds;
    bool synced = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayTimeKnob)
};

// Decibels with two decimals and a sign; -100 dB and below shows "-INF dB",
// and typing "-INF" gives minusInfValue.
class DecibelKnob : public BasicKnob
{
public:
    // Bound to a parameter, which gives it its range.
    explicit DecibelKnob (float minusInfValue);
    DecibelKnob (float minimum, float maximum, float minusInfValue);

    double getValueFromText (const juce::String& text) override;
    juce::String getTextFromValue (double value) override;

    float minusInfValue;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecibelKnob)
};

// LFO rates 0..1: hertz of maxHz (syncMode 0), or straight (1), dotted (2)
// or triplet (3) divisions, the shortest at 1.
class SyncedLfoRateKnob : public BasicKnob
{
public:
    explicit SyncedLfoRateKnob (double maxHz);

    double getValueFromText (const juce::String& text) override;
    juce::String getTextFromValue (double value) override;

    double maxHz;
    int syncMode = 0;

private:
    const BeatDivisionSet& getTable() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncedLfoRateKnob)
};
