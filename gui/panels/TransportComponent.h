#pragma once

#include "core/UserSettings.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/ValueBoxes.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MidiInputStage;
struct EngineBroadcasters;
class Transport;

// The footer's transport page: start, pause, stop and rewind, the running
// time and bar position, the trigger key range and mode, host following, the
// time signature and beat division, the patch's own tempo and the tempo.
// It has no timer: the transport's change messages (one after every block
// while it listens) refresh it, and each refresh touches only controls
// whose value changed. Message thread only.
class TransportComponent final : public juce::Component, private juce::ChangeListener
{
    // First, as the children below are made from them: the theme, and the
    // values the key and tempo boxes edit.
    ThemeRef theme{*this};
    UserSettings& settings;
    int lowKey = 0, highKey = 127;
    double tempo = 120.0;

public:
    // The engine's transport, its MIDI input (the panic button) and its
    // events (the key boxes learn played notes); a plug-in instance's tempo
    // follows its host.
    // Follows settings (the editor's root's), which outlive it.
    TransportComponent (UserSettings& settings, Transport& transport, MidiInputStage& input, EngineBroadcasters& broadcasters, bool isPluginInstance);
    ~TransportComponent() override;

    // The five trigger modes a menu offers (item id = mode + 1); the bar
    // trigger modes a patch may hold have no item.
    static void fillTriggerModeMenu (juce::ComboBox& box);

    // "00:01:02.345" and "1.01.01.000" for a time and a position.
    static juce::String formatTime (double seconds);
    static juce::String formatBeat (int bar, int beat, int division, int tick);

    void updateEnablement();
    // What a change message does.
    void refresh();

    void resized() override;

    IconButton startButton, pauseButton, stopButton, rewindButton;
    juce::Label timeLabel, beatLabel;
    NoteBox highKeyBox, lowKeyBox;
    juce::ComboBox triggerBox;
    juce::Label triggerLabel, followLabel;
    juce::ComboBox followBox, numeratorBox, denominatorBox;
    juce::Label referenceCaption, referenceLabel;
    juce::ComboBox beatDivisionBox;
    juce::Label tempoCaption;
    TempoBox tempoBox;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }
    void lowKeyChanged();
    void highKeyChanged();
    void showPlayingButtons (bool playing);

    Transport& transport;
    MidiInputStage& midiInput;
    const bool isPluginInstance;
    const juce::Font font{20.0f, juce::Font::plain};

    // What was shown last.
    int shownLowKey = -1, shownHighKey = -1, shownNumerator = 0, shownDenominator = 0, shownDivision = 0;
    int shownTriggerMode = -1, shownFollow = 0;
    double shownSeconds = 0.0;
    bool shownPlaying = true, shownOnce = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportComponent)
};
