#pragma once

#include "builtins/instruments/soundfont/SoundFontPlayer.h"
#include "gui/toolkit/EditorResources.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The window content of the SoundFont Player: a button that opens a chooser
// for an SF2 or SFZ file (in the player's folder, or, where the system keeps
// SoundFonts, in one of its folders, picked from a menu first), the name of
// the player's file, and dropping of one such file. It only hands the file to the player; the label follows the
// player's change message, sent when it is given a new file. Message thread
// only.
class SoundFontPlayerEditor : public juce::AudioProcessorEditor,
                              public juce::FileDragAndDropTarget,
                              private juce::ChangeListener
{
public:
    explicit SoundFontPlayerEditor (SoundFontPlayer& player);
    ~SoundFontPlayerEditor() override;

    static constexpr int defaultWidth = 460;
    static constexpr int defaultHeight = 64;

    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    ThemeRef theme{*this};
    SoundFontPlayer& player;

public:
    juce::TextButton openButton{"Open SF2/SFZ..."};
    juce::Label nameLabel;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showName();
    void chooseFile();
    void folderMenuChosen (int itemId, const juce::Array<juce::File>& systemFolders);
    void chooseFileIn (const juce::File& folder);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundFontPlayerEditor)
};
