/*
 * Shows and edits a MIDI filter's settings, which live in the filter's atomic members rather than
 * here. User actions store into those members; refresh goes the other way, copying the settings
 * back into the controls, and runs at construction, after a channel choice and on each change
 * message. Its updates to menus and toggles send no notification, so showing a value does not
 * store it again. The note and transpose boxes go through boxFields, which groups each box with
 * its shown integer and its filter field.
 */
#include "gui/builtins/MidiFilterEditor.h"

#include "core/UserSettings.h"
#include "gui/builtins/BuiltinEditorMaker.h"
#include "gui/builtins/NoteBoxSettings.h"
#include "gui/toolkit/BasicLookAndFeel.h"
#include "gui/toolkit/Sliders.h"
#include "platform/UiServices.h"

// The boxes receive the addresses of the shown integers, which are declared before them and so are
// already initialised at this point.
MidiFilterEditor::MidiFilterEditor (MidiFilter& f)
    : juce::AudioProcessorEditor (f)
    , filter (f)
    , lokeyBox ("Lowest Note", NoteBoxSettings::middleCOctave (f), NoteBoxSettings::swapGestures (f), &shownLokey, &f.noteEvents)
    , hikeyBox ("Highest Note", NoteBoxSettings::middleCOctave (f), NoteBoxSettings::swapGestures (f), &shownHikey, &f.noteEvents)
    , tposeLokeyBox ("Lowest Note", NoteBoxSettings::middleCOctave (f), NoteBoxSettings::swapGestures (f), &shownTposeLokey, &f.noteEvents)
    , tposeHikeyBox ("Highest Note", NoteBoxSettings::middleCOctave (f), NoteBoxSettings::swapGestures (f), &shownTposeHikey, &f.noteEvents)
    , transposeBox ("Semitones", &shownTransposeOffset, -64, 64)
{
    setLookAndFeel (theme->lookAndFeel.get());

    for (auto* group : {&channelGroup, &modifyGroup, &sustainGroup, &suppressGroup, &controllerGroup})
        addAndMakeVisible (group);

    // Each label stands left of its control.
    const std::pair<juce::Label*, juce::Component*> labelled[] = {
        {&channelLabel, &channelButton}, {&rangeLabel, &lokeyBox}, {&rangeToLabel, &hikeyBox}, {&transposeLabel, &transposeBox}, {&windowToLabel, &tposeHikeyBox}, {&convChannelLabel, &convChannelButton}};

    for (const auto& [label, control] : labelled)
    {
        addAndMakeVisible (control);
        label->setJustificationType (juce::Justification::centredRight);
        // An attached label joins its control's parent and follows the control when that moves, so
        // resized places no labels and none is added here.
        label->attachToComponent (control, true);
    }

    addAndMakeVisible (tposeLokeyBox);

    for (auto* button : {&channelButton, &convChannelButton})
        button->outlineColour = theme->slateGreyColour;

    channelButton.onClick = [this]
    { chooseChannel (filter.midiChannel, "ALL"); };
    convChannelButton.onClick = [this]
    { chooseChannel (filter.convChannel, "NC"); };

    for (const auto& field : boxFields())
        field.bind();

    sustainMenu.addItemList ({"Pass Thru", "Suppress", "Emulate", "Em + Latch"}, 1);
    // The stored mode is the item's position in the list: 0 for "Pass Thru", 3 for "Em + Latch".
    sustainMenu.onChange = [this]
    { filter.sustainMode.store (sustainMenu.getSelectedItemIndex()); };
    addAndMakeVisible (sustainMenu);

    sustainLamp.setColour (juce::Label::textColourId, theme->brightGreenColour);
    sustainLamp.setFont (theme->defaultFonts[0]);
    addAndMakeVisible (sustainLamp);

    const std::pair<juce::ToggleButton*, std::atomic<bool>*> toggles[] = {
        {&allNotesToggle, &filter.suppressAllNoteEvents}, {&repeatedToggle, &filter.suppressMultipleNoteOns}, {&pitchBendToggle, &filter.suppressPitchBend}, {&afterTouchToggle, &filter.suppressAfterTouch}, {&systemToggle, &filter.suppressSystemMessages}};

    for (const auto& [toggle, member] : toggles)
    {
        toggle->setToggleState (member->load(), juce::dontSendNotification);
        // Structured bindings cannot be captured directly in C++17, and copying the two pointers
        // keeps the lambda valid after the toggles array is gone.
        toggle->onClick = [toggle = toggle, member = member]
        { member->store (toggle->getToggleState()); };
        addAndMakeVisible (toggle);
    }

    // ID 1 stands for passFilteredCCs being true and ID 2 for false; refresh relies on the same
    // pairing.
    controllerModeMenu.addItem ("Pass only", 1);
    controllerModeMenu.addItem ("Block only", 2);
    controllerModeMenu.onChange = [this]
    { filter.passFilteredCCs.store (controllerModeMenu.getSelectedId() == 1); };
    addAndMakeVisible (controllerModeMenu);

    for (int i = 0; i < MidiFilter::numFilteredCCs; ++i)
    {
        // i is captured by value, since each button must remember its own slot after the loop
        // ends.
        controllerSlots[(size_t) i].onClick = [this, i]
        { chooseController (i); };
        addAndMakeVisible (controllerSlots[(size_t) i]);
    }

    sustainMenu.setSelectedItemIndex (filter.sustainMode.load(), juce::dontSendNotification);
    controllerModeMenu.setSelectedId (filter.passFilteredCCs.load() ? 1 : 2, juce::dontSendNotification);
    // Fills in what is not yet set above, such as the channel and slot texts, before the editor
    // starts listening for changes.
    refresh();
    filter.addChangeListener (this);
    setSize (defaultWidth, defaultHeight);
}

MidiFilterEditor::~MidiFilterEditor()
{
    // Unregistering comes first, so that no change message reaches an editor that is being torn
    // down.
    filter.removeChangeListener (this);
    // JUCE expects components to let go of a look and feel before it is deleted; the theme member
    // is destroyed only after this body.
    setLookAndFeel (nullptr);
}

juce::String MidiFilterEditor::channelText (int channel, const char* zeroText)
{
    return channel == 0 ? juce::String (zeroText) : juce::String (channel);
}

juce::String MidiFilterEditor::controllerSlotText (int controller)
{
    return controller < 0 ? juce::String ("cc?") : "CC#" + juce::String (controller);
}

void MidiFilterEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);
}

void MidiFilterEditor::resized()
{
    // Groups 20 pixels in from both sides and 14 apart; the controls sit at
    // fixed places inside them, limited by the space there is.
    auto area = getLocalBounds().reduced (20, 0).withTrimmedTop (20);
    // Cuts a group off the top of area and then a 14-pixel gap, so the calls below must follow the
    // order on screen.
    auto nextGroup = [&area] (juce::GroupComponent& group, int height)
    {
        group.setBounds (area.removeFromTop (juce::jmin (height, area.getHeight())));
        area.removeFromTop (14);
        return group.getBounds();
    };

    // x and y are relative to the group's corner; the intersection trims a control that would
    // reach past the group's edge.
    auto place = [] (juce::Component& c, juce::Rectangle<int> group, int x, int y, int w, int h)
    { c.setBounds (juce::Rectangle<int> (group.getX() + x, group.getY() + y, w, h).getIntersection (group)); };

    // At the default height of 632 the five groups take 108 + 108 + 74 + 130 + 112 = 532 pixels,
    // and the last one ends at 20 + 532 + 4 * 14 = 608.
    auto channel = nextGroup (channelGroup, 108);
    place (channelButton, channel, 110, 30, 40, 24);
    place (lokeyBox, channel, 110, 64, 40, 24);
    place (hikeyBox, channel, 180, 64, 40, 24);

    auto modify = nextGroup (modifyGroup, 108);
    place (transposeBox, modify, 85, 30, 36, 24);
    place (tposeLokeyBox, modify, 131, 30, 40, 24);
    place (tposeHikeyBox, modify, 194, 30, 40, 24);
    place (convChannelButton, modify, 120, 64, 40, 24);

    auto sustain = nextGroup (sustainGroup, 74);
    place (sustainMenu, sustain, 20, 30, 140, 24);
    place (sustainLamp, sustain, 194, 30, 40, 24);

    auto suppress = nextGroup (suppressGroup, 130);
    place (allNotesToggle, suppress, 18, 30, 110, 24);
    place (repeatedToggle, suppress, 128, 30, 108, 24);
    place (pitchBendToggle, suppress, 18, 60, 110, 24);
    place (afterTouchToggle, suppress, 128, 60, 108, 24);
    place (systemToggle, suppress, 18, 90, 218, 20);

    auto controllers = nextGroup (controllerGroup, 112);
    // The mode menu sits in the group's title line, just above the frame.
    controllerModeMenu.setBounds (controllers.getX() + 90, controllers.getY() - 2, 140, 20);

    // Three slots to a row: slot 4 lands in column 1 of row 1, at x 18 + 77 = 95 and y 34 + 34 =
    // 68 within the group.
    for (int i = 0; i < MidiFilter::numFilteredCCs; ++i)
        place (controllerSlots[(size_t) i], controllers, 18 + (i % 3) * 77, 34 + (i / 3) * 34, 60, 24);
}

void MidiFilterEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

// The constructor's bind and refresh's show both run through this one list, so a box added to the
// editor needs an entry here to get both.
std::array<NumberBoxField, 5> MidiFilterEditor::boxFields()
{
    return {{{lokeyBox, shownLokey, filter.lokey},
             {hikeyBox, shownHikey, filter.hikey},
             {tposeLokeyBox, shownTposeLokey, filter.tposeLokey},
             {tposeHikeyBox, shownTposeHikey, filter.tposeHikey},
             {transposeBox, shownTransposeOffset, filter.transposeOffset}}};
}

void MidiFilterEditor::refresh()
{
    channelButton.setButtonText (channelText (filter.midiChannel.load(), "ALL"));
    convChannelButton.setButtonText (channelText (filter.convChannel.load(), "NC"));

    for (const auto& field : boxFields())
        field.show();

    if (sustainMenu.getSelectedItemIndex() != filter.sustainMode.load())
        sustainMenu.setSelectedItemIndex (filter.sustainMode.load(), juce::dontSendNotification);

    // The lamp is a text label: empty text means that the pedal is up.
    sustainLamp.setText (filter.isSustainPedalDown() ? "SUS" : "", juce::dontSendNotification);

    // A state loaded while the editor is open shows in every toggle,
    // the system-message one included.
    allNotesToggle.setToggleState (filter.suppressAllNoteEvents.load(), juce::dontSendNotification);
    repeatedToggle.setToggleState (filter.suppressMultipleNoteOns.load(), juce::dontSendNotification);
    pitchBendToggle.setToggleState (filter.suppressPitchBend.load(), juce::dontSendNotification);
    afterTouchToggle.setToggleState (filter.suppressAfterTouch.load(), juce::dontSendNotification);
    systemToggle.setToggleState (filter.suppressSystemMessages.load(), juce::dontSendNotification);

    controllerModeMenu.setSelectedId (filter.passFilteredCCs.load() ? 1 : 2, juce::dontSendNotification);

    for (int i = 0; i < MidiFilter::numFilteredCCs; ++i)
        controllerSlots[(size_t) i].setButtonText (controllerSlotText (filter.filteredCC[(size_t) i].load()));
}

// Item IDs are the channel plus one, because JUCE menus keep 0 for a menu closed without a choice.
// Choosing channel 10 returns 11 and stores 10; the first item returns 1 and stores 0, which shows
// as zeroText.
void MidiFilterEditor::chooseChannel (std::atomic<int>& channel, const char* zeroText)
{
    const auto current = channel.load();
    juce::PopupMenu menu;
    menu.addItem (1, zeroText, true, current == 0);

    for (int c = 1; c <= 16; ++c)
        menu.addItem (c + 1, juce::String (c), true, current == c);

    if (const auto chosen = EditorResources::uiOf (*this).showMenu (menu); chosen > 0)
    {
        channel.store (chosen - 1);
        refresh();
    }
}

// IDs here are the controller number plus two: controller 64 is item 66, while "NONE" is item 1
// and stores -1, the empty slot that controllerSlotText shows as "cc?".
void MidiFilterEditor::chooseController (int slot)
{
    juce::PopupMenu menu;
    menu.addItem (1, "NONE");

    for (int n = 0; n < 128; ++n)
    {
        const auto text = UnidirectionalSlider::getControllerItemText (n);

        menu.addItem (n + 2, text);
    }

    if (const auto chosen = EditorResources::uiOf (*this).showMenu (menu); chosen > 0)
    {
        filter.filteredCC[(size_t) slot].store (chosen - 2);
        // This choice changes one slot's text, so a full refresh is not needed.
        controllerSlots[(size_t) slot].setButtonText (controllerSlotText (chosen - 2));
    }
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<MidiFilter> (juce::AudioProcessor&);
