#pragma once

#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/ValueBoxes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class EventBroadcaster;

// The small grid in a MIDI or instrument strip that says how the layer takes
// its MIDI: source, channel, channel conversion, transpose, and the key and
// velocity windows. It only holds and shows the values; every change goes
// out through a callback, which the strip turns into a write to the layer.
// Message thread only.
class MidiInputComponent final : public juce::Component
{
public:
    // swapGestures: a right or Ctrl click on a note box opens its value
    // editor and Alt learns (clear: the other way round). Notes to learn come
    // from noteSource.
    MidiInputComponent (bool isInstrument, bool swapGestures, EventBroadcaster* noteSource, int middleCOctave);

    void setSource (int newSource);
    void setChannel (int newChannel);
    void setConvChannel (int newConvChannel);
    void setKeyOffset (int newKeyOffset);
    // One key, with the other key box's limit; a value the limit leaves
    // outside is pulled in (with that box's change handling).
    void setLowKey (int key, int highKeyMinimum);
    void setHighKey (int key, int lowKeyMaximum);
    void setKeyRange (int low, int high);
    // Redraws the four range boxes and derives their limits from the values.
    void refresh();
    void setColours (juce::Colour fill, juce::Colour outline, juce::Colour text);

    // The menus behind the channel and conversion buttons, and what their
    // results do (0: dismissed).
    void showChannelMenu();
    void channelMenuChosen (int itemId);
    void showConvMenu();
    void convMenuChosen (int itemId);

    void resized() override;

    // -2 polyphonic latch, -1 one-note latch, 0 the processor's input, k
    // MIDI layer k.
    int source = 0;
    // 0 all, 1-16, above 16 none.
    int channel = 0;
    int convChannel = 0;
    int keyOffset = 0;
    int lowKey = 0, highKey = 127;
    int lowVelocity = 0, highVelocity = 127;

    // (current source, include MIDI layers) -> chosen source.
    std::function<int (int, bool)> chooseSource;
    std::function<void (int)> onSourceChange, onChannelChange, onConvChange, onKeyOffsetChange;
    std::function<void()> onRangeChange;

    SimpleButton sourceButton, channelButton, convButton;
    TransposeBox offsetBox;
    NoteBox lowKeyBox, highKeyBox;
    NumberBox lowVelocityBox, highVelocityBox;

    static juce::String getSourceText (int source);
    static juce::String getChannelText (int channel);
    static juce::String getConvText (int convChannel);

private:
    void sourcePressed();
    // The section header, the "no channel" item (id 1) and channels 1-16
    // (ids 2-17), the current one ticked.
    static juce::PopupMenu createChannelMenu (const juce::String& header, const juce::String& firstItem, int current);
    // The low box of a pair changed: the high box may not go below it.
    static void lowChanged (NumberBox& high, int low);
    static void highChanged (NumberBox& low, int high);

    ThemeRef theme{*this};
    const bool isInstrument;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiInputComponent)
};
