#pragma once

#include "builtins/midi/DoraruroPlayer.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/Labels.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The Doraruro Player's editor: where to get the chord program, a button
// that opens a chord preset, the preset's name and the strum time.
class DoraruroPlayerEditor : public juce::AudioProcessorEditor, private juce::ChangeListener
{
public:
    static constexpr int width = 460, height = 130;
    static constexpr const char* programUrl = "https://www.doraruro.com/";

    explicit DoraruroPlayerEditor (DoraruroPlayer& processor);
    ~DoraruroPlayerEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Asks for an ".rpc" file and loads it; false when cancelled or it
    // could not be read.
    bool openRpcFile();

private:
    ThemeRef theme{*this};
    DoraruroPlayer& processor;

public:
    LinkLabel link{programUrl};
    juce::TextButton openButton{"Open RPC File..."};
    juce::Label presetLabel;
    juce::Label strumLabel{{}, "Strum (ms)"};
    juce::Slider strumSlider{juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight};

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showPresetName();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DoraruroPlayerEditor)
};
