/*
 * Shows a MIDI monitor's log as it grows, with switches and a channel menu that write to the
 * processor's settings. Each change message runs refresh for the controls, then copyNewLogText,
 * then showEndOfLog. The log itself lives in the processor; the editor keeps a copy in logDocument
 * and tracks with copiedLogSize and copiedClears how far that copy reaches, so that normally just
 * the new text is appended.
 */
#include "gui/builtins/MidiMonitorEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"
#include "gui/toolkit/BasicLookAndFeel.h"

MidiMonitorEditor::MidiMonitorEditor (MidiMonitor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , logView (logDocument, nullptr)
{
    logDocument.setNewLineCharacters ("\r\n");
    copyNewLogText();
    setLookAndFeel (theme->lookAndFeel.get());

    struct Switch
    {
        juce::ToggleButton& button;
        std::atomic<bool>& flag;
    };

    for (auto s : {Switch{systemButton, processor.allowSystemCommonRealTime},
                   Switch{noteButton, processor.allowNoteOnOff},
                   Switch{controllerButton, processor.allowController},
                   Switch{pitchBendButton, processor.allowPitchBend},
                   Switch{aftertouchButton, processor.allowAfterTouch}})
    {
        // These references bind to the members behind s, not to the loop's local copy, so the
        // lambda can keep them after the loop.
        auto& button = s.button;
        auto& flag = s.flag;
        button.onClick = [&button, &flag]
        { flag = button.getToggleState(); };
    }

    channelBox.addItem ("ALL", 1);

    for (int channel = 1; channel <= 16; ++channel)
        channelBox.addItem (juce::String (channel), channel + 1);

    channelBox.onChange = [this]
    {
        // The index is the channel number, with 0 for "ALL" and 10 for channel 10; an index of -1
        // means no selection and is not stored.
        if (channelBox.getSelectedItemIndex() >= 0)
            processor.midiChannel = channelBox.getSelectedItemIndex();
    };

    channelLabel.setJustificationType (juce::Justification::centredRight);
    channelLabel.attachToComponent (&channelBox, true);

    clearButton.onClick = [this]
    {
        processor.clearLog();
        // Copying right after the clear empties the view without waiting for a change message.
        copyNewLogText();
    };

    logView.setReadOnly (true);
    logView.setLineNumbersShown (false);

    for (auto* child : std::initializer_list<juce::Component*>{&group, &systemButton, &noteButton, &controllerButton, &pitchBendButton, &aftertouchButton, &channelBox, &channelLabel, &clearButton, &logView})
        addAndMakeVisible (child);

    refresh();
    processor.addChangeListener (this);
    setResizable (true, true);
    setSize (defaultWidth, defaultHeight);
    // Scrolling comes last, since the view needs its size before it can bring the caret into
    // sight.
    showEndOfLog();
}

MidiMonitorEditor::~MidiMonitorEditor()
{
    processor.removeChangeListener (this);
    setLookAndFeel (nullptr);
}

void MidiMonitorEditor::refresh()
{
    systemButton.setToggleState (processor.allowSystemCommonRealTime.load(), juce::dontSendNotification);
    noteButton.setToggleState (processor.allowNoteOnOff.load(), juce::dontSendNotification);
    controllerButton.setToggleState (processor.allowController.load(), juce::dontSendNotification);
    pitchBendButton.setToggleState (processor.allowPitchBend.load(), juce::dontSendNotification);
    aftertouchButton.setToggleState (processor.allowAfterTouch.load(), juce::dontSendNotification);
    // Clamped to the menu's 17 items, so a stored channel of 20 would show as 16.
    channelBox.setSelectedItemIndex (juce::jlimit (0, 16, processor.midiChannel.load()), juce::dontSendNotification);
}

void MidiMonitorEditor::showEndOfLog()
{
    logView.moveCaretToEnd (false);
    logView.scrollToKeepCaretOnScreen();
}

void MidiMonitorEditor::copyNewLogText()
{
    // A different clear count, or a log shorter than what was copied, means the copy is stale and
    // starts over from zero. The count is needed for a log that was cleared and has since grown
    // past the copied size, which the size alone would not reveal.
    if (copiedClears != processor.getNumClears() || copiedLogSize > processor.getLogSize())
    {
        logDocument.replaceAllContent ({});
        // Otherwise the undo history would keep the replaced text.
        logDocument.clearUndoHistory();
        copiedLogSize = 0;
        copiedClears = processor.getNumClears();
    }

    // With 500 already copied and a log size of 620, this fetches what lies from 500 on, and the
    // next line moves the mark to 620.
    const auto text = processor.getLogTextFrom (copiedLogSize);
    copiedLogSize = processor.getLogSize();

    if (text.isNotEmpty())
        logDocument.insertText (logDocument.getNumCharacters(), text);
}

void MidiMonitorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
    copyNewLogText();
    showEndOfLog();
}

void MidiMonitorEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);
}

void MidiMonitorEditor::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    auto nonNegative = [] (int length)
    { return juce::jmax (0, length); };

    group.setBounds (10, 10, nonNegative (w - 20), juce::jlimit (0, 84, h - 20));

    // At a width of 500, clearX is 400 and channelX is 276, which leaves systemButton 246 pixels.
    const auto clearX = w - 20 - 80;
    const auto channelX = clearX - 60 - 64;
    systemButton.setBounds (20, 30, nonNegative (channelX - 10 - 20), 24);
    channelBox.setBounds (channelX, 30, 64, 24);
    clearButton.setBounds (clearX, 30, 80, 24);

    noteButton.setBounds (20, 64, 100, 20);
    controllerButton.setBounds (130, 64, 50, 20);
    pitchBendButton.setBounds (190, 64, 100, 20);
    aftertouchButton.setBounds (300, 64, juce::jlimit (0, 120, w - 20 - 300), 20);

    logView.setBounds (10, 104, nonNegative (w - 20), nonNegative (h - 10 - 104));
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<MidiMonitor> (juce::AudioProcessor&);
