#pragma once

#include "builtins/instruments/AudioFilePlayer.h"
#include "gui/toolkit/EditorResources.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The window content of the Audio File Player: the library the file comes
// from, the file (a button that opens a chooser, or shows the load error in
// red in its place), looping and the play mode. It redraws from the player's
// change messages, which also carry a restored state or a newly opened file.
// Message thread only.
class AudioFilePlayerEditor : public juce::AudioProcessorEditor, private juce::ChangeListener
{
public:
    explicit AudioFilePlayerEditor (AudioFilePlayer& player);
    ~AudioFilePlayerEditor() override;

    static constexpr int defaultWidth = 640;
    static constexpr int defaultHeight = 120;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    ThemeRef theme{*this};
    AudioFilePlayer& player;

public:
    juce::ComboBox libraryMenu;
    juce::TextButton fileButton;
    juce::TextButton errorButton;
    juce::ToggleButton loopButton{"Loop playback"};
    juce::ComboBox modeMenu;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void refresh (bool fromChange);
    void chooseFile();
    void showError();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFilePlayerEditor)
};
