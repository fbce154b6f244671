#pragma once

#include "builtins/midi/MidiFilter.h"
#include "gui/builtins/ControlAttachments.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/ValueBoxes.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The window content of the MIDI Filter: five groups stacked in a fixed
// panel that show and change the filter's settings directly. The filter's
// change messages (a pedal change, a loaded state) redraw it; the note boxes
// learn keys from the notes the filter announces. Message thread only.
class MidiFilterEditor : public juce::AudioProcessorEditor, private juce::ChangeListener
{
public:
    explicit MidiFilterEditor (MidiFilter& filter);
    ~MidiFilterEditor() override;

    static constexpr int defaultWidth = 294;
    static constexpr int defaultHeight = 632;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // "ALL" or "NC" for channel 0, else the channel's number.
    static juce::String channelText (int channel, const char* zeroText);
    // "cc?" for an empty slot, else "CC#" and the controller's number.
    static juce::String controllerSlotText (int controller);

private:
    MidiFilter& filter;
    ThemeRef theme{*this};

    // What the note and transpose boxes show (boxFields).
    int shownLokey = 0, shownHikey = 127, shownTransposeOffset = 0, shownTposeLokey = 0, shownTposeHikey = 127;

public:
    juce::GroupComponent channelGroup{{}, "Channel and Range"}, modifyGroup{{}, "Modify"}, sustainGroup{{}, "Sustain Pedal"},
        suppressGroup{{}, "Suppress (filter OUT)"}, controllerGroup{{}, "MIDI CC"};

    juce::Label channelLabel{{}, "MIDI Channel"}, rangeLabel{{}, "Note Range"}, rangeToLabel{{}, "to"};
    juce::Label transposeLabel{{}, "Transpose"}, windowToLabel{{}, "to"}, convChannelLabel{{}, "MIDI Channel"};
    SimpleButton channelButton, convChannelButton;
    NoteBox lokeyBox, hikeyBox, tposeLokeyBox, tposeHikeyBox;
    TransposeBox transposeBox;

    juce::ComboBox sustainMenu;
    juce::Label sustainLamp;

    juce::ToggleButton allNotesToggle{"All Notes"}, repeatedToggle{"Repeated"}, pitchBendToggle{"Pitch Bend"}, afterTouchToggle{"Aftertouch"},
        systemToggle{"SysComm/SysEx/RealTime"};

    juce::ComboBox controllerModeMenu;
    std::array<juce::TextButton, MidiFilter::numFilteredCCs> controllerSlots;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void refresh();
    // The note and transpose boxes with the filter fields they edit.
    std::array<NumberBoxField, 5> boxFields();
    void chooseChannel (std::atomic<int>& channel, const char* zeroText);
    void chooseController (int slot);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiFilterEditor)
};
