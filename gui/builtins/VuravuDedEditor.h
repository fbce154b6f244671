#pragma once

#include "builtins/midi/VuravuDed.h"
#include "gui/builtins/ControlAttachments.h"
#include "gui/builtins/ParameterControls.h"
#include "gui/toolkit/BasicLookAndFeel.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/ValueBoxes.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// The window content of VuravuDed: the time jitter (a millisecond range or a
// note-value range with its note kinds and preset percentages) and the pitch
// jitter (trigger range, main output note, probability, output range). The
// controls are bound to the effect's parameters; the effect rebuilds its
// delay sources and pitch stage from them on its own thread. The editor
// follows the effect's change messages to show the current mode's controls
// and the two range texts. Message thread only.
class VuravuDedEditor : public juce::AudioProcessorEditor, private juce::ChangeListener
{
public:
    explicit VuravuDedEditor (VuravuDed& processor);
    ~VuravuDedEditor() override;

    static constexpr int defaultWidth = 500;
    static constexpr int defaultHeight = 328;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The item lists, with ids counting from 1.
    static void fillRangeMenu (juce::ComboBox& box);
    static void fillNoteTypeMenu (juce::ComboBox& box);
    static void fillMaxBeatDivMenu (juce::ComboBox& box);

    // The preset buttons' texts, and the percentage each one sets.
    static const std::array<const char*, 11> presetTexts;
    static double presetPercent (const juce::String& text);

    // Each channel c becomes 255 - (255 - c) / 1.4; alpha stays.
    static juce::Colour brightened (juce::Colour colour);

private:
    ThemeRef theme{*this};
    VuravuDed& processor;

public:
    const juce::Colour minColour{0xff92683f}, maxColour{0xfff9e6d4}, accentColour{0xff92683f};

private:
    BasicLookAndFeel lookAndFeel;
    juce::Image backgroundImage;

public:
    juce::GroupComponent timeGroup{{}, "Time Jitter"};
    juce::ComboBox rangeCombo;
    juce::Label minRangeLabel, maxRangeLabel;
    std::array<SimpleButton, 11> minPresetButtons, maxPresetButtons;
    juce::Slider msRangeSlider{juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox};
    juce::Slider bpmRangeSlider{juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox};
    juce::ComboBox noteTypeCombo, maxBeatDivCombo;

    juce::GroupComponent pitchGroup{{}, juce::String::repeatedString (" ", 22)};
    juce::ToggleButton pitchJitterToggle{"Pitch Jitter"}, mainNoteToggle{"Main Output Note"};
    juce::Label triggerLabel{{}, "Trigger on notes"}, triggerToLabel{{}, "to"}, outputLabel{{}, "% of times, output in range"}, outputToLabel{{}, "to"};

private:
    // What the boxes show and change; the attachments keep them in step
    // with the parameters.
    int minTriggerValue = 0, maxTriggerValue = 127, mainNoteValue = 60, minOutputValue = 36, maxOutputValue = 96, percentValue = 100;

public:
    NoteBox minTriggerBox, maxTriggerBox, mainNoteBox, minOutputBox, maxOutputBox;
    NumberBox percentBox;

private:
    // Made last and dropped first: an attachment never outlives its control.
    ParameterControls controls;
    std::unique_ptr<TwoValueSliderAttachment> msAttachment, bpmAttachment;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void attachControls();
    void detachControls();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuravuDedEditor)
};
