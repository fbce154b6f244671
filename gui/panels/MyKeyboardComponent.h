#pragma once

#include "engine/patch/KeyZoneSet.h"
#include "gui/toolkit/ViewTimer.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

// The on-screen piano keyboard: the framework's keyboard (geometry, mouse,
// multi-touch and computer-keyboard playing, the 50 ms repaint of keys whose
// state changed) with its key painting opened up so that a key can start
// from a colour of its own, and octave-scroll buttons drawn in the shadow
// colour. Notes go into the state the owner gives on MIDI channel 1; the
// processor takes them from there into its next block.
//
// The state's listener calls may come from the audio thread; the framework
// keyboard only raises a flag there. Everything else is message thread. The
// framework's repaint timer stands still while the keyboard's window is
// minimised or hidden.
class MyKeyboardComponent : public juce::MidiKeyboardComponent
{
public:
    explicit MyKeyboardComponent (juce::MidiKeyboardState& state);

    // A white key filled with startColour, the key-down overlay replacing it
    // and the mouse-over overlay laid over that, then the C label and lines.
    virtual void drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour, juce::Colour startColour);
    // A black key; a key in a zone keeps the mouse-over overlay off its body
    // and gets a white highlight for its owner's zone tint.
    virtual void drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour noteFillColour, bool inZone);

    // "C3" for 60: labels never follow the "middleCOctave" setting.
    juce::String getWhiteNoteText (int note) override;
    void drawUpDownButton (juce::Graphics& g, int w, int h, bool isMouseOver, bool isButtonPressed, bool movesOctavesUp) override;

    // The highlight of a black key that is not down: its top 7/8, narrowed
    // by 1/8 of its width on each side.
    static juce::Rectangle<float> getBlackKeyHighlight (juce::Rectangle<float> area);

    void drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour noteFillColour) override;

private:
    FrameworkTimerTakeOver repaintTimer{*this, FrameworkTimerTakeOver::timerOf<juce::MidiKeyboardComponent> (*this)};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyKeyboardComponent)
};

// The MIDI display's keyboard: keys tinted with the current patch's key
// zones, which describe notes as they sound after the global transpose, the
// name of the zone under the mouse along the bottom, optional marker dots
// and owner callbacks for presses and releases. The mouse wheel does not
// scroll it. The zones and the transpose are read when painting.
class MyMidiKeyboardComponent : public MyKeyboardComponent
{
public:
    MyMidiKeyboardComponent (juce::MidiKeyboardState& state, const int* transposeOffset, KeyZoneSet* keyZones);

    // The zone of key k (played number), or null.
    const KeyZone* findZone (int key) const;

    std::function<bool (int)> markerPredicate;
    std::function<bool (int)> keyPressCallback;
    std::function<void (int)> keyReleaseCallback;
    bool dragPlaysNotes = true;
    int getHoverKey() const noexcept { return hoverKey; }

    // Where the zone label of the key under the mouse goes, and its text;
    // empty when none is drawn.
    juce::Rectangle<int> getZoneLabelBox (juce::String& text) const;

    using MyKeyboardComponent::drawBlackNote;
    using MyKeyboardComponent::drawWhiteNote;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}

    const juce::Font zoneLabelFont{20.0f, juce::Font::bold};

    void drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour noteFillColour) override;
    bool mouseDownOnKey (int note, const juce::MouseEvent& e) override;
    bool mouseDraggedToKey (int note, const juce::MouseEvent& e) override;
    void mouseUpOnKey (int note, const juce::MouseEvent& e) override;

private:
    void drawMarker (juce::Graphics& g, int note, juce::Rectangle<float> area, bool white) const;

    const int* transposeOffset;
    KeyZoneSet* keyZones;
    int hoverKey = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyMidiKeyboardComponent)
};

// Sets the keyboard's key-down and mouse-over overlay colours.
void setKeyboardOverlayColours (juce::MidiKeyboardComponent& keyboard, juce::Colour keyDown, juce::Colour mouseOver);
