#pragma once

#include "builtins/midi/MidiMonitor.h"
#include "gui/toolkit/EditorResources.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

// The MIDI Monitor's editor: the switches of the kinds logged, the channel
// choice, Clear, and the log, kept scrolled to its end as lines arrive.
class MidiMonitorEditor : public juce::AudioProcessorEditor, private juce::ChangeListener
{
public:
    static constexpr int defaultWidth = 600, defaultHeight = 400;

    explicit MidiMonitorEditor (MidiMonitor& processor);
    ~MidiMonitorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    ThemeRef theme{*this};
    MidiMonitor& processor;

public:
    juce::GroupComponent group{{}, "Filtering"};
    juce::ToggleButton systemButton{"System-Common and Real-Time"};
    juce::ToggleButton noteButton{"Note on/off"};
    juce::ToggleButton controllerButton{"CC"};
    juce::ToggleButton pitchBendButton{"Pitch Bend"};
    juce::ToggleButton aftertouchButton{"Aftertouch"};
    juce::ComboBox channelBox;
    juce::Label channelLabel{{}, "MIDI Ch"};
    juce::TextButton clearButton{"Clear"};
    // The view's copy of the processor's log.
    juce::CodeDocument logDocument;
    juce::CodeEditorComponent logView;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void refresh();
    void showEndOfLog();
    void copyNewLogText();

    size_t copiedLogSize = 0;
    int copiedClears = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMonitorEditor)
};
