/*
 * Edits VuravuDed's time and pitch jitter. Values travel between controls and parameters through
 * the attachments made in attachControls, while change messages from the processor decide which
 * time controls are visible and refresh the range texts. The preset buttons only move the
 * note-value slider, whose attachment carries the change on. The pitch ranges are kept in order
 * both when a box changes and on each change message. The destructor releases the attachments
 * before the controls they refer to are destroyed.
 */
#include "gui/builtins/VuravuDedEditor.h"

#include "GuiBuiltinsImages.h"
#include "core/UserSettings.h"
#include "gui/builtins/BuiltinEditorMaker.h"
#include "gui/builtins/NoteBoxSettings.h"

// The position in this list also selects the button in both preset rows and its entry in
// presetWidths, so all of them must keep the same order and length.
const std::array<const char*, 11> VuravuDedEditor::presetTexts{"-100", "-75", "-67", "-50", "-33", "0", "33", "50", "67", "75", "100"};

namespace
{
// The preset buttons' widths, in the order of their texts.
constexpr std::array<int, 11> presetWidths{30, 24, 24, 24, 24, 16, 20, 20, 20, 20, 24};
} // namespace

// The note and percent boxes get pointers to the editor's own integers, which are declared before
// the boxes and therefore outlive them. Only the trigger boxes follow the user's gesture setting;
// the output boxes are given a fixed true.
VuravuDedEditor::VuravuDedEditor (VuravuDed& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , backgroundImage (juce::ImageCache::getFromMemory (GuiBuiltinsImages::VuravuDedBackground_png, GuiBuiltinsImages::VuravuDedBackground_pngSize))
    , minTriggerBox ("Lowest Input Note", NoteBoxSettings::middleCOctave (p), NoteBoxSettings::swapGestures (p), &minTriggerValue, &p)
    , maxTriggerBox ("Highest Input Note", NoteBoxSettings::middleCOctave (p), NoteBoxSettings::swapGestures (p), &maxTriggerValue, &p)
    , mainNoteBox ("Main Output Note", NoteBoxSettings::middleCOctave (p), true, &mainNoteValue, &p)
    , minOutputBox ("Lowest Output Note", NoteBoxSettings::middleCOctave (p), true, &minOutputValue, &p)
    , maxOutputBox ("Highest Output Note", NoteBoxSettings::middleCOctave (p), true, &maxOutputValue, &p)
    , percentBox ("% time note is random", &percentValue, 0, 100)
{
    setLookAndFeel (theme->lookAndFeel.get());
    // These colours go to the editor's own look-and-feel, which only the two range sliders use;
    // the other controls inherit the theme's.
    lookAndFeel.sliderFillColour = accentColour;
    lookAndFeel.sliderDisabledFillColour = juce::Colour (0xff808080);
    lookAndFeel.negativeFillColour = minColour;
    lookAndFeel.positiveFillColour = maxColour;

    addAndMakeVisible (timeGroup);
    fillRangeMenu (rangeCombo);
    addAndMakeVisible (rangeCombo);

    minRangeLabel.setJustificationType (juce::Justification::centredLeft);
    minRangeLabel.setColour (juce::Label::textColourId, brightened (minColour));
    maxRangeLabel.setJustificationType (juce::Justification::centredRight);
    maxRangeLabel.setColour (juce::Label::textColourId, brightened (maxColour));
    addAndMakeVisible (minRangeLabel);
    addAndMakeVisible (maxRangeLabel);

    // Each text yields two buttons, one for the lower and one for the upper end of the range. They
    // are added hidden, and changeListenerCallback shows them when the range is in note values.
    for (size_t i = 0; i < presetTexts.size(); ++i)
    {
        const auto percent = presetPercent (presetTexts[i]);

        for (auto [buttons, lower] : {std::pair{&minPresetButtons, true}, std::pair{&maxPresetButtons, false}})
        {
            auto& button = (*buttons)[i];
            button.setButtonText (presetTexts[i]);
            button.textColour = brightened (lower ? minColour : maxColour);
            // The click comes long after the loop has ended, so percent and lower are copied into
            // the handler. The form lower = lower is there because C++17 does not let a structured
            // binding be captured by its plain name.
            button.onClick = [this, percent, lower = lower]
            {
                // Nudging lets a lower value above the upper one push it along.
                if (lower)
                    bpmRangeSlider.setMinValue (percent, juce::sendNotificationAsync, true);
                else
                    bpmRangeSlider.setMaxValue (percent, juce::sendNotificationAsync, true);
            };
            addChildComponent (button);
        }
    }

    for (auto* slider : {&msRangeSlider, &bpmRangeSlider})
    {
        slider->setLookAndFeel (&lookAndFeel);
        addChildComponent (slider);
    }

    fillNoteTypeMenu (noteTypeCombo);
    fillMaxBeatDivMenu (maxBeatDivCombo);
    addChildComponent (noteTypeCombo);
    addChildComponent (maxBeatDivCombo);

    addAndMakeVisible (pitchGroup);
    addAndMakeVisible (pitchJitterToggle);
    addAndMakeVisible (mainNoteToggle);

    for (auto* label : {&triggerLabel, &triggerToLabel, &outputLabel, &outputToLabel})
        addAndMakeVisible (label);

    triggerToLabel.setJustificationType (juce::Justification::centred);
    outputToLabel.setJustificationType (juce::Justification::centred);

    for (auto* box : std::initializer_list<NumberBox*>{&minTriggerBox, &maxTriggerBox, &mainNoteBox, &percentBox, &minOutputBox, &maxOutputBox})
        addAndMakeVisible (box);

    // Each range box keeps its partner on its side; the box's parameter has
    // been set when this runs (the attachment calls it afterwards).
    minTriggerBox.onChange = [this]
    { keepInOrder (minTriggerBox, maxTriggerBox, true); };
    maxTriggerBox.onChange = [this]
    { keepInOrder (maxTriggerBox, minTriggerBox, false); };
    minOutputBox.onChange = [this]
    { keepInOrder (minOutputBox, maxOutputBox, true); };
    maxOutputBox.onChange = [this]
    { keepInOrder (maxOutputBox, minOutputBox, false); };

    // Called by hand to show the right controls for the current mode before any message arrives;
    // the sender is not used, so null will do. The range boxes still hold their default values
    // here, which are already in order.
    changeListenerCallback (nullptr);
    processor.addChangeListener (this);
    attachControls();
    setSize (defaultWidth, defaultHeight);
}

VuravuDedEditor::~VuravuDedEditor()
{
    msRangeSlider.setLookAndFeel (nullptr);
    bpmRangeSlider.setLookAndFeel (nullptr);
    detachControls();
    processor.removeChangeListener (this);
    setLookAndFeel (nullptr);
}

// The item index is the rangeIndex parameter, and index 0 must stay the millisecond range, which
// changeListenerCallback tests for. The divisors halve from 64 to 1 under ids 2 to 8, so index 3
// is 1/16; halving 1 gives 0 and ends the loop.
void VuravuDedEditor::fillRangeMenu (juce::ComboBox& box)
{
    box.addItem ("0-150 msec", 1);

    for (int divisor = 64, id = 2; divisor >= 1; divisor /= 2, ++id)
        box.addItem ("1/" + juce::String (divisor) + " +/- %", id);
}

// The index, bound to bpmBits, reads as a mask: 1 for simple, 2 for triplet and 4 for dotted
// notes. "Simple + Dotted" is therefore index 5, and the texts cannot be reordered freely.
void VuravuDedEditor::fillNoteTypeMenu (juce::ComboBox& box)
{
    box.addItemList ({"Arbitrary times", "Simple note times", "Triplets only", "Simple + Triplet", "Dotted only", "Simple + Dotted", "Dotted + Triplet", "All note times"}, 1);
}

// The index is the power of two in the divisor: index 4 has id 5 and reads "min 1/16". The ids are
// one higher because a ComboBox does not accept id 0.
void VuravuDedEditor::fillMaxBeatDivMenu (juce::ComboBox& box)
{
    for (int n = 0; n < 7; ++n)
        box.addItem ("min 1/" + juce::String (1 << n), n + 1);
}

// Reads the number from the button's text and keeps its sign: "-33" gives -33.3333, while "75"
// gives 75.
double VuravuDedEditor::presetPercent (const juce::String& text)
{
    const auto value = text.getIntValue();

    // The thirds stand for their exact values.
    if (std::abs (value) == 67)
        return value > 0 ? 66.6666 : -66.6666;

    if (std::abs (value) == 33)
        return value > 0 ? 33.3333 : -33.3333;

    return (double) value;
}

// Divides each channel's distance from full by 1.4, so no channel gets darker and 255 stays 255.
// The cast drops the fraction: for minColour, 146, 104 and 63 become 177, 147 and 117.
juce::Colour VuravuDedEditor::brightened (juce::Colour colour)
{
    auto channel = [] (juce::uint8 c)
    { return (juce::uint8) (255.0 - (255.0 - c) / 1.4); };
    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()), colour.getAlpha());
}

void VuravuDedEditor::paint (juce::Graphics& g)
{
    // The fill shows wherever the picture is transparent.
    g.fillAll (theme->backgroundColour);
    g.drawImage (backgroundImage, getLocalBounds().toFloat());
}

void VuravuDedEditor::resized()
{
    auto area = getLocalBounds().withTrimmedTop (14).withTrimmedBottom (26).reduced (20, 0);
    timeGroup.setBounds (area.removeFromTop (160));
    area.removeFromTop (12);
    pitchGroup.setBounds (area.removeFromTop (110));

    const auto time = timeGroup.getBounds();
    // The controls are children of the editor and not of the group boxes, so positions given
    // relative to a group need its corner added.
    auto at = [] (juce::Rectangle<int> group, int x, int y, int w, int h)
    { return juce::Rectangle<int> (group.getX() + x, group.getY() + y, w, h); };

    rangeCombo.setBounds (at (time, 16, 26, 120, 24));
    noteTypeCombo.setBounds (at (time, 174, 26, 160, 24));
    maxBeatDivCombo.setBounds (at (time, 344, 26, 100, 24));
    minRangeLabel.setBounds (at (time, 16, 60, 182, 24));
    msRangeSlider.setBounds (at (time, 16, 94, 428, 20));
    // Both sliders take the same place, since only one is visible at a time.
    bpmRangeSlider.setBounds (msRangeSlider.getBounds());
    maxRangeLabel.setBounds (at (time, 262, 124, 182, 24));

    auto placeRow = [] (std::array<SimpleButton, 11>& buttons, int x, int y)
    {
        for (size_t i = 0; i < buttons.size(); ++i)
        {
            buttons[i].setBounds (x, y, presetWidths[i], 24);
            x += presetWidths[i];
        }
    };

    // Each row is 246 wide in total. The upper row runs from 198 to 444 and ends level with the
    // slider, and the lower one runs from 16 to 262, where the upper range's label begins.
    placeRow (maxPresetButtons, time.getX() + 198, time.getY() + 60);
    placeRow (minPresetButtons, time.getX() + 16, time.getY() + 124);

    const auto pitch = pitchGroup.getBounds();
    // The negative offset puts the switch on the group's top edge, where the title made of blanks
    // keeps a gap open in the frame.
    pitchJitterToggle.setBounds (at (pitch, 14, -4, 100, 24));
    triggerLabel.setBounds (at (pitch, 20, 30, 116, 24));
    minTriggerBox.setBounds (at (pitch, 136, 30, 36, 24));
    triggerToLabel.setBounds (at (pitch, 172, 30, 30, 24));
    maxTriggerBox.setBounds (at (pitch, 202, 30, 36, 24));
    mainNoteToggle.setBounds (at (pitch, 264, 30, 140, 24));
    mainNoteBox.setBounds (at (pitch, 404, 30, 36, 24));
    percentBox.setBounds (at (pitch, 50, 64, 36, 24));
    outputLabel.setBounds (at (pitch, 86, 64, 190, 24));
    minOutputBox.setBounds (at (pitch, 276, 64, 36, 24));
    outputToLabel.setBounds (at (pitch, 312, 64, 30, 24));
    maxOutputBox.setBounds (at (pitch, 342, 64, 36, 24));
}

// Brings everything that depends on the mode in line with the parameters. The milliseconds slider
// and the note-value controls exclude each other, and the texts and the switch are set without
// notification so that nothing is written back.
void VuravuDedEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto& parameters = processor.parameters;
    const auto milliseconds = parameters.rangeIndex.load() == 0;

    msRangeSlider.setVisible (milliseconds);
    bpmRangeSlider.setVisible (! milliseconds);
    noteTypeCombo.setVisible (! milliseconds);
    maxBeatDivCombo.setVisible (! milliseconds);

    for (auto* buttons : {&minPresetButtons, &maxPresetButtons})
        for (auto& button : *buttons)
            button.setVisible (! milliseconds);

    // The divisor only matters to the note-value table.
    maxBeatDivCombo.setEnabled (parameters.bpmBits.load() != 0);

    minRangeLabel.setText (processor.minRangeText(), juce::dontSendNotification);
    maxRangeLabel.setText (processor.maxRangeText(), juce::dontSendNotification);
    pitchJitterToggle.setToggleState (parameters.pitchJitterEnable.load(), juce::dontSendNotification);

    // A lowest note set above the highest elsewhere (the host) takes the
    // highest along.
    keepInOrder (minTriggerBox, maxTriggerBox, true);
    keepInOrder (minOutputBox, maxOutputBox, true);
}

// Each range slider stands for two parameters and so has an attachment of its own; the other
// controls go through ParameterControls. The strings must match the parameter ids in the
// processor's state.
void VuravuDedEditor::attachControls()
{
    auto& state = processor.valueTreeState;

    controls.attach (state, {{rangeCombo, "rangeIndex"}});
    msAttachment = std::make_unique<TwoValueSliderAttachment> (state, "msMin", "msMax", msRangeSlider);
    bpmAttachment = std::make_unique<TwoValueSliderAttachment> (state, "bpmMin", "bpmMax", bpmRangeSlider);

    // Only the first entry names its type: the element type of the list is deduced from it, and
    // the other braces are converted to it.
    for (const ParameterControls::Binding& binding : {ParameterControls::Binding{noteTypeCombo, "bpmBits"},
                                                      {maxBeatDivCombo, "maxBeatDiv"},
                                                      {pitchJitterToggle, "pitchJitterEnable"},
                                                      {minTriggerBox, "minTriggerNote"},
                                                      {maxTriggerBox, "maxTriggerNote"},
                                                      {mainNoteToggle, "mainNoteEnable"},
                                                      {mainNoteBox, "mainNote"},
                                                      {percentBox, "pitchJitterPercent"},
                                                      {minOutputBox, "minOutputNote"},
                                                      {maxOutputBox, "maxOutputNote"}})
        controls.add (state, binding);
}

// The destructor calls this in its body, while all the controls still exist.
void VuravuDedEditor::detachControls()
{
    controls.detach();
    msAttachment.reset();
    bpmAttachment.reset();
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<VuravuDed> (juce::AudioProcessor&);
