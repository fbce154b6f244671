#pragma once

#include "builtins/midi/VodeZaz.h"
#include "gui/toolkit/EditorResources.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The window content of VodeZaz: the channel pool (size and first channel),
// the voices per channel or, in the MPE modes, the master channel, the mode,
// the "Random" switch and "Reset", over the plug-in's background picture. It
// changes the processor through its setters and follows its change
// messages; lists are rebuilt only when what they depend on changed.
// Message thread only.
class VodeZazEditor : public juce::AudioProcessorEditor, private juce::ChangeListener
{
public:
    explicit VodeZazEditor (VodeZaz& processor);
    ~VodeZazEditor() override;

    static constexpr int defaultWidth = 540;
    static constexpr int defaultHeight = 85;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The 1100 x 174 picture the editor is drawn over.
    static juce::Image getBackgroundPicture();

private:
    VodeZaz& processor;
    ThemeRef theme{*this};
    juce::Image background;

public:
    juce::Label poolLabel{{}, "Pool Size"}, firstChannelLabel{{}, "1st MIDI Ch"}, voicesLabel{{}, "Voices Per Ch"}, masterLabel{{}, "MPE Master Ch"},
        modeLabel{{}, "Mode"};
    juce::ComboBox poolBox, firstChannelBox, voicesBox, masterBox, modeBox;
    juce::ToggleButton randomToggle{"Random"};
    juce::TextButton resetButton{"Reset"};

private:
    // What the lists were last built for; -1 until the first refresh.
    int shownPoolSize = -1, shownFirstChannel = -1, shownMasterChannel = -1, shownVoicesPerChannel = -1;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void refresh();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VodeZazEditor)
};
