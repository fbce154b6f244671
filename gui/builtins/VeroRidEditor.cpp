/*
 * Builds and runs a two-page window for a phrase player: menus, knobs and toggles bound to the
 * player's parameters, plus buttons that call the player directly. The constructor fills the
 * menus, refreshes once with a null source, registers for change messages, binds the controls and
 * sets the size last; the destructor undoes those ties before members go. Actions such as opening
 * a file go to the processor, and the result comes back through changeListenerCallback, which
 * reads the processor's atomics and flags and rebuilds what they affect. Fills made while
 * refreshing are mostly silent, so that showing a value is not taken for a user's choice.
 */
#include "gui/builtins/VeroRidEditor.h"

#include "GuiBuiltinsImages.h"
#include "core/UserSettings.h"
#include "gui/builtins/BuiltinEditorMaker.h"
#include "gui/builtins/NoteBoxSettings.h"
#include "gui/toolkit/Icons.h"
#include "platform/UiServices.h"

namespace
{
// The library folders, in the order the library box lists them.
juce::Array<juce::File> libraryFolders (const InternalPlugin& plugin)
{
    // Reads the disk on each call. fillLibraryMenu and selectLibraryItem both rely on this one
    // order: the folder at position i has menu ID i + 2, because ID 1 is the entry for no library.
    const auto& settings = plugin.getUserSettings();
    auto folders = settings.getLibrariesFolder().findChildFiles (juce::File::findDirectories, false);
    // A directory scan promises no order, so the sort is what makes positions repeatable. The
    // comparison is case-sensitive, which puts "Zed" before "alpha".
    std::sort (folders.begin(), folders.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compare (b.getFullPathName()) < 0; });
    return folders;
}

// These numbers serve both as the text and as the item IDs of keyCountBox, so a selected ID can be
// stored as the key count without a lookup.
constexpr int keyCounts[] = {12, 24, 36, 48, 60};
} // namespace

//==============================================================================
VeroRidEditor::DraggableTextButton::DraggableTextButton (VeroRidEditor& o)
    : owner (o)
{
}

// Turns a long enough drag into an external file drag and leaves shorter ones to the base button.
// dragStarted stays set until mouseUp, so one press starts at most one file drag.
void VeroRidEditor::DraggableTextButton::mouseDrag (const juce::MouseEvent& e)
{
    if (dragStarted)
        return;

    // A movement of exactly 10 still counts as part of a click; 11 starts the drag. Without
    // dragAllowed, which updateFileButton sets once a file is loaded, the press stays an ordinary
    // click however far it moves.
    if (dragAllowed && e.getDistanceFromDragStart() > 10)
    {
        dragStarted = true;
        // The base class will not see this press end, because mouseUp skips it after a drag, so
        // the button has to be taken out of its pressed look here.
        setState (juce::Button::buttonNormal);
        owner.startFileDrag();
        return;
    }

    juce::TextButton::mouseDrag (e);
}

void VeroRidEditor::DraggableTextButton::mouseUp (const juce::MouseEvent& e)
{
    // Passing the release on after a drag could count as a click and open the file chooser on top
    // of the drag.
    if (! dragStarted)
        juce::TextButton::mouseUp (e);

    // Cleared for both outcomes, so the next press starts afresh.
    dragStarted = false;
}

//==============================================================================
VeroRidEditor::PhrasewellListItem::PhrasewellListItem (VeroRid& p, int r)
    : processor (p)
    , row (r)
{
    addAndMakeVisible (label);
    addAndMakeVisible (trackMenu);
    // The handler reads the row member when it runs rather than capturing r, because the list
    // reuses this component for other rows through update.
    trackMenu.onChange = [this]
    {
        const auto index = trackMenu.getSelectedItemIndex();

        // The index is -1 when nothing is selected, and the row may lie outside the track table;
        // either case stores nothing.
        if (index >= 0 && juce::isPositiveAndBelow (row, (int) processor.phrasewellTracks.size()))
            processor.phrasewellTracks[(size_t) row].store (index);
    };
    update (r);
}

void VeroRidEditor::PhrasewellListItem::update (int r)
{
    // Set first, since the note name, the table lookup and the menu's handler below all work from
    // this member.
    row = r;
    const auto keyCount = processor.phrasewellKeyCount.load();
    // Row 0 is the home note itself: with a home note of 60, row 3 is labelled as note 63.
    label.setText (rowNoteName (processor.parameters.keyNote.load() + row, keyCount, NoteBoxSettings::middleCOctave (processor)), juce::dontSendNotification);

    // Refilled without notification, so redrawing a row does not write to the track table. IDs
    // start at 1, while the table holds zero-based item indexes, which are also the track's
    // position in the list of names.
    trackMenu.clear (juce::dontSendNotification);
    trackMenu.addItemList (processor.getTrackNames(), 1);

    if (juce::isPositiveAndBelow (row, (int) processor.phrasewellTracks.size()))
        trackMenu.setSelectedItemIndex (processor.phrasewellTracks[(size_t) row].load(), juce::dontSendNotification);
}

void VeroRidEditor::PhrasewellListItem::resized()
{
    // The label takes at most 90 pixels and the menu gets what is left after a gap of 10.
    auto area = getLocalBounds().reduced (0, 2).withTrimmedLeft (12);
    label.setBounds (area.removeFromLeft (juce::jmin (90, area.getWidth())));
    area.removeFromLeft (10);
    trackMenu.setBounds (area);
}

int VeroRidEditor::PhrasewellListBoxModel::getNumRows()
{
    // A negative key count would otherwise reach the list as a row count.
    return juce::jmax (0, owner.processor.phrasewellKeyCount.load());
}

void VeroRidEditor::PhrasewellListBoxModel::paintListBoxItem (int, juce::Graphics& g, int, int, bool)
{
    // Paints only the backdrop; the label and menu of the row are drawn by the component that
    // refreshComponentForRow supplies.
    g.fillAll (owner.theme->backgroundColour);
}

// The list hands over its old component and takes whatever is returned, so on each path the old
// one is either returned or deleted. Dropping it would leak, and returning it after deletion would
// leave the list with a dead pointer.
juce::Component* VeroRidEditor::PhrasewellListBoxModel::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    if (row >= getNumRows())
    {
        delete existing;
        return nullptr;
    }

    // Reusing the row's component keeps scrolling cheap; update points it at its new row and
    // refills it.
    if (auto* item = dynamic_cast<PhrasewellListItem*> (existing))
    {
        item->update (row);
        return item;
    }

    // Reached when there is no old component or it is of another type; deleting a null pointer
    // does nothing.
    delete existing;
    return new PhrasewellListItem (owner.processor, row);
}

// Strips trailing digits and minus signs when the zone has 12 keys or fewer, so "C#3" and "C#-1"
// both become "C#". With 24 keys the same letter occurs twice, and the full name is kept to tell
// the rows apart.
juce::String VeroRidEditor::rowNoteName (int note, int keyCount, int octave)
{
    const auto name = NoteBox::getNoteName (note, octave);

    // One octave of keys needs no octave numbers.
    return keyCount > 12 ? name : name.trimCharactersAtEnd ("-0123456789");
}

//==============================================================================
VeroRidEditor::VeroRidEditor (VeroRid& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , transposeValue (p.parameters.transposeOffset.load())
    , homeNoteValue (p.parameters.keyNote.load())
    , lowestNoteValue (p.parameters.minOutputNote.load())
    , highestNoteValue (p.parameters.maxOutputNote.load())
    , backgroundImage (juce::ImageCache::getFromMemory (GuiBuiltinsImages::VeroRidBackground_jpg, GuiBuiltinsImages::VeroRidBackground_jpgSize))
    , samplerHeading ("Vesk Sampler", 30, theme->lightGreyColour, theme->lightGreyColour)
    , phrasewellHeading (juce::CharPointer_UTF8 ("Phrasewell\xe2\x84\xa2"), 0, theme->lightGreyColour, theme->lightGreyColour)
    , passThruHeading ("MIDI Pass-Thru", 30, theme->lightGreyColour, theme->lightGreyColour)
    , fileNotesHeading ("MIDI file notes", -65, theme->lightGreyColour, theme->lightGreyColour)
    , outputRangeHeading ("Output note range", -24, theme->lightGreyColour, theme->lightGreyColour)
    , auditionHeading ("Audition", 0, theme->lightGreyColour, theme->lightGreyColour)
    , velocityCurveButton (&p.velocityTable, 4)
    , transposeBox ("Transpose offset, semitones", &transposeValue, -60, 60)
    , homeNoteBox ("Home note for sequence", NoteBoxSettings::middleCOctave (p), true, &homeNoteValue, &p)
    , lowestNoteBox ("Lowest output note", NoteBoxSettings::middleCOctave (p), true, &lowestNoteValue, &p)
    , highestNoteBox ("Highest output note", NoteBoxSettings::middleCOctave (p), true, &highestNoteValue, &p)
    , auditionButton (Icons::playCircle(), juce::Colour (0xffabfdfd))
    , previousFileButton (Icons::minusCircle(), juce::Colour (0xff9be5e5))
    , nextFileButton (Icons::plusCircle(), juce::Colour (0xff9be5e5))
{
    // The false argument forbids moving the files, so the drop target may copy the loaded file but
    // not take it away from its folder. startFileDrag goes through this member instead of calling
    // the framework, which lets the action be swapped.
    performExternalFileDrag = [this] (const juce::StringArray& files, std::function<void()> whenDone)
    { return juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, this, std::move (whenDone)); };

    setLookAndFeel (theme->lookAndFeel.get());
    addAndMakeVisible (mainPage);
    // Added hidden; showPhrasewellPage swaps the visibility of the two pages.
    addChildComponent (phrasewellPage);

    // The timing slider's own colours: green below zero, pale yellow above.
    timingLookAndFeel.negativeFillColour = juce::Colour (0xff008000);
    timingLookAndFeel.positiveFillColour = juce::Colour (0x80ffff00);
    // The slider refers to a look-and-feel that is a member of this window, so the destructor
    // clears it again.
    timingSlider.setLookAndFeel (&timingLookAndFeel);
    timingSlider.onValueChange = [this]
    { updateTimingText(); };
    mainPage.addAndMakeVisible (timingSlider);
    // getFloatValue reads the leading number and ignores the rest, so "12.5 ms" gives 12.5 without
    // the user removing the unit; text with no leading number gives 0. The slider limits the value
    // to its range.
    timingText.onReturnKey = [this]
    { timingSlider.setValue (timingText.getText().getFloatValue(), juce::sendNotificationAsync); };
    mainPage.addAndMakeVisible (timingText);

    timingLabel.setJustificationType (juce::Justification::centredRight);
    mainPage.addAndMakeVisible (timingLabel);

    for (auto* heading : {&samplerHeading, &passThruHeading, &fileNotesHeading, &outputRangeHeading, &auditionHeading})
        mainPage.addAndMakeVisible (heading);

    mainPage.addAndMakeVisible (loopBar);

    // Filled before onChange is set and without notification, so building the menu does not change
    // the chosen library.
    fillLibraryMenu();
    libraryBox.onChange = [this]
    {
        // Index 0 is "[no library]" and -1 means no selection; both pass an empty name to the
        // processor. Other entries pass the folder's name, which selectLibraryItem later matches.
        const auto index = libraryBox.getSelectedItemIndex();
        processor.setLibraryName (index <= 0 ? juce::String() : libraryBox.getItemText (index));
    };
    mainPage.addAndMakeVisible (libraryBox);

    fileButton.setColour (juce::TextButton::textColourOffId, curveColour);
    fileButton.setColour (juce::TextButton::textColourOnId, curveColour);
    fileButton.onClick = [this]
    { chooseMidiFile(); };
    mainPage.addAndMakeVisible (fileButton);

    errorButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffff0000));
    errorButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffff0000));
    errorButton.onClick = [this]
    { showMidiFileError(); };
    // Starts hidden and shares the file button's rectangle. changeListenerCallback shows one of
    // the two, depending on whether the processor has an error message.
    mainPage.addChildComponent (errorButton);

    trackBox.setTextWhenNoChoicesAvailable ("No tracks");

    // The ID equals the number shown, so the item for n sits at index n - 1.
    for (int n = 1; n <= 16; ++n)
    {
        ratioNumeratorBox.addItem (juce::String (n), n);
        ratioDenominatorBox.addItem (juce::String (n), n);
    }

    ratioSeparator.setJustificationType (juce::Justification::centred);
    rangeSeparator.setJustificationType (juce::Justification::centred);
    loopModeBox.addItemList ({"One-Shot", "Loop/Key", "Loop", "1Shot/Key"}, 1);

    // The Phrasewell page is not offered on the main page: its button is
    // made, but placed on no page.
    setupButton.setButtonText ("Setup...");
    setupButton.onClick = [this]
    { showPhrasewellPage (true); };

    keyModeBox.addItemList ({"Play Only", "Key Tpose", "Poly Tpose"}, 1);
    offsetLabel.setJustificationType (juce::Justification::centredRight);
    rootLabel.setJustificationType (juce::Justification::centredRight);
    rangeModeBox.addItemList ({"Include notes", "Exclude notes"}, 1);

    // Moving the home note shifts the top of the key zone, which can make some zone sizes run past
    // the note range.
    homeNoteBox.onChange = [this]
    { updateKeyCountItems(); };
    // Each range box keeps its partner on its side; the box's parameter has
    // been set when this runs (the attachment calls it afterwards).
    lowestNoteBox.onChange = [this]
    { keepInOrder (lowestNoteBox, highestNoteBox, true); };
    highestNoteBox.onChange = [this]
    { keepInOrder (highestNoteBox, lowestNoteBox, false); };

    velocityCurveButton.plot.setColours (juce::Colours::black, juce::Colours::white, curveColour);
    velocityCurveButton.onClick = [this]
    { showVelocityCurveEditor(); };
    keyVelocityToggle.setTooltip ("The phrase plays as hard as the key that starts it is struck");

    for (auto* component : std::initializer_list<juce::Component*>{&trackBox, &ratioNumeratorBox, &ratioSeparator, &ratioDenominatorBox, &rangeSeparator, &loopModeBox, &startBarBox, &barCountBox, &coarseToggle, &notesToggle, &pitchBendToggle, &controllersToggle, &keyModeBox, &velocityCurveButton, &keyVelocityToggle, &transposeBox, &homeNoteBox, &lowestNoteBox, &highestNoteBox, &offsetLabel, &rootLabel, &rangeModeBox, &speedLabeledKnob, &velocityScaleLabeledKnob, &velocityOffsetLabeledKnob, &auditionButton, &previousFileButton, &nextFileButton})
        mainPage.addAndMakeVisible (component);

    // The player starts or stops the audition on its next block; a pressed
    // button that the player is not (or no longer) following is released by
    // the next change message.
    auditionButton.setClickingTogglesState (true);
    // This callback also runs for hover and press changes. It sends the toggle state as it stands
    // instead of flipping anything, so extra calls repeat the same request.
    auditionButton.onStateChange = [this]
    { processor.setAuditionRequest (auditionButton.getToggleState()); };
    previousFileButton.onClick = [this]
    { processor.previousMidiFile(); };
    nextFileButton.onClick = [this]
    { processor.nextMidiFile(); };

    // The Phrasewell page.
    for (auto id : keyCounts)
        keyCountBox.addItem (juce::String (id) + " keys", id);

    // The ID is 0 when nothing is selected, and then the stored count is kept. The list is
    // refreshed either way, because the count decides both the number of rows and whether their
    // names carry octave numbers.
    keyCountBox.onChange = [this]
    {
        if (const auto id = keyCountBox.getSelectedId(); id > 0)
            processor.phrasewellKeyCount.store (id);

        phrasewellList.updateContent();
        phrasewellList.repaint();
    };
    phrasewellToggle.setButtonText ("On");
    phrasewellToggle.onClick = [this]
    { processor.phrasewellEnabled.store (phrasewellToggle.getToggleState()); };
    doneButton.setButtonText ("Done");
    doneButton.onClick = [this]
    { showPhrasewellPage (false); };
    // The list keeps a plain pointer to the model, which the destructor takes back.
    phrasewellList.setModel (&phrasewellModel);
    phrasewellList.setRowHeight (28);
    phrasewellList.setColour (juce::ListBox::backgroundColourId, theme->backgroundColour);

    for (auto* component : std::initializer_list<juce::Component*>{&phrasewellHeading, &keyCountLabel, &keyCountBox, &phrasewellToggle, &doneButton, &phrasewellList})
        phrasewellPage.addAndMakeVisible (component);

    updateFileButton();
    updateBarRangeText();
    // A null source forces the full refresh, as no message has arrived yet. It runs before the
    // window registers as a listener.
    changeListenerCallback (nullptr);
    processor.addChangeListener (this);
    // Bound after the menus have been filled, so that the track and bar boxes already hold the
    // items their parameters refer to.
    attachControls();
    updateKeyCountItems();
    // Last, because it triggers resized, which lays out both pages and expects their children to
    // be in place.
    setSize (defaultWidth, defaultHeight);
}

VeroRidEditor::~VeroRidEditor()
{
    // The popup was given the velocity button and the processor's curve and table, so it is closed
    // while the button still exists.
    PopupCurveEditor::closeForOwner (curveEditor.getComponent());
    // No change message may reach a window that is being taken apart, so this comes before the
    // controls are unbound.
    processor.removeChangeListener (this);
    detachControls();
    phrasewellList.setModel (nullptr);
    // Components refer to their look-and-feel without owning it; letting go here keeps those
    // references from outliving the objects.
    timingSlider.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void VeroRidEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);
    // The image is stretched to the window over the plain fill, which still shows through where
    // the image has nothing to draw.
    g.drawImage (backgroundImage, getLocalBounds().toFloat());
}

void VeroRidEditor::resized()
{
    // Both pages get the full window, the hidden one too, so switching pages needs no new layout.
    mainPage.setBounds (getLocalBounds());
    phrasewellPage.setBounds (getLocalBounds());
    layoutMainPage();
    layoutPhrasewellPage();
}

// Cuts rows off the top of one shrinking rectangle, so the order of the calls is the order on
// screen. At the default 640 by 320 the margin leaves 600 by 280: the rows and gaps down to the
// note row take 197, then a gap of 3 and a knob row of 80 end exactly at the bottom margin.
void VeroRidEditor::layoutMainPage()
{
    auto area = mainPage.getLocalBounds().reduced (20);

    area.removeFromTop (2);
    loopBar.setBounds (area.removeFromTop (14));

    area.removeFromTop (6);
    auto row = area.removeFromTop (24);
    timingLabel.setBounds (row.removeFromLeft (70));
    timingText.setBounds (row.removeFromLeft (70));
    timingSlider.setBounds (row);

    area.removeFromTop (9);
    row = area.removeFromTop (24);
    libraryBox.setBounds (row.removeFromLeft (246));
    row.removeFromLeft (10);
    // Both buttons get the same place, 344 pixels wide at the default size, since one is hidden
    // while the other shows.
    fileButton.setBounds (row);
    errorButton.setBounds (row);

    area.removeFromTop (10);
    row = area.removeFromTop (24);
    startBarBox.setBounds (row.removeFromLeft (120));
    row.removeFromLeft (6);
    barCountBox.setBounds (row.removeFromLeft (120));
    row.removeFromLeft (10);
    trackBox.setBounds (row);

    area.removeFromTop (4);
    row = area.removeFromTop (16);
    samplerHeading.setBounds (row.getX() + 2, row.getY(), 242, 16);
    // Starts at 258 so that it sits above the three pass-through toggles, whose left edge is 600 -
    // 80 - 120 - 140 = 260 at the default size.
    passThruHeading.setBounds (row.withTrimmedLeft (258));

    row = area.removeFromTop (20);
    coarseToggle.setBounds (row.removeFromLeft (120));
    controllersToggle.setBounds (row.removeFromRight (80));
    pitchBendToggle.setBounds (row.removeFromRight (120));
    notesToggle.setBounds (row.removeFromRight (140));

    area.removeFromTop (2);
    row = area.removeFromTop (16);
    fileNotesHeading.setBounds (row.getX() + 2, row.getY(), 274, 16);
    outputRangeHeading.setBounds (row.removeFromRight (246));

    area.removeFromTop (2);
    row = area.removeFromTop (24);
    // A copy, so the left-hand controls and the right-hand ones below eat into the same row from
    // opposite ends. They use 272 and 246 pixels, which leaves 82 free at the default width but
    // would overlap in a much narrower window.
    auto left = row;
    rootLabel.setBounds (left.removeFromLeft (36));
    homeNoteBox.setBounds (left.removeFromLeft (32));
    left.removeFromLeft (10);
    keyModeBox.setBounds (left.removeFromLeft (110));
    offsetLabel.setBounds (left.removeFromLeft (54));
    transposeBox.setBounds (left.removeFromLeft (30));

    highestNoteBox.setBounds (row.removeFromRight (36));
    rangeSeparator.setBounds (row.removeFromRight (24));
    lowestNoteBox.setBounds (row.removeFromRight (36));
    row.removeFromRight (10);
    rangeModeBox.setBounds (row.removeFromRight (140));

    // The knob row: speed at the left, velocity at the right, and between
    // them the ratio and loop mode, the audition buttons and the curve.
    auto knobs = juce::Rectangle<int> (area.getX(), area.getY() + 3, area.getWidth(), 80);
    speedLabeledKnob.setBounds (knobs.removeFromLeft (80));
    velocityOffsetLabeledKnob.setBounds (knobs.removeFromRight (80));
    velocityScaleLabeledKnob.setBounds (knobs.removeFromRight (80));

    // Fixed offsets from the end of the speed knob. By default x is 20 + 80 + 4 = 104, and the
    // widest reach, the key velocity toggle at x + 280 with width 76, ends at 460, just where the
    // velocity scale knob begins.
    const auto x = knobs.getX() + 4, y = knobs.getY();
    ratioNumeratorBox.setBounds (x, y + 10, 60, 24);
    ratioSeparator.setBounds (x + 60, y + 10, 16, 24);
    ratioDenominatorBox.setBounds (x + 76, y + 10, 60, 24);
    loopModeBox.setBounds (x, y + 46, 100, 24);
    auditionHeading.setBounds (x + 166, y + 2, 100, 16);
    previousFileButton.setBounds (x + 168, y + 18, 24, 36);
    auditionButton.setBounds (x + 198, y + 18, 36, 36);
    nextFileButton.setBounds (x + 240, y + 18, 24, 36);
    velocityCurveButton.setBounds (x + 304, y + 10, 42, 36);
    keyVelocityToggle.setBounds (x + 280, y + 50, 76, 20);
}

// Each width is capped by what is left of the row, so a small window squeezes the controls. The
// done button is taken from the right before the toggle is placed, which keeps the toggle from
// claiming its space.
void VeroRidEditor::layoutPhrasewellPage()
{
    auto area = phrasewellPage.getLocalBounds().reduced (20);
    phrasewellHeading.setBounds (area.getX(), area.getY() - 12, area.getWidth(), 16);

    auto row = juce::Rectangle<int> (20, 30, area.getWidth(), 24);
    keyCountLabel.setBounds (row.removeFromLeft (juce::jmin (area.getWidth(), 130)));
    row.removeFromLeft (10);
    keyCountBox.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), 120)));
    doneButton.setBounds (row.removeFromRight (juce::jmin (row.getWidth(), 60)));
    row.removeFromLeft (10);
    phrasewellToggle.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), 80)));

    // setTop keeps the bottom edge and shortens the rectangle. By default the list runs from 54 +
    // 10 = 64 down to 300 - 26 = 274, which is 210 pixels or seven and a half rows of 28.
    area.setTop (row.getBottom() + 10);
    area.removeFromBottom (26);
    phrasewellList.setBounds (area);
}

void VeroRidEditor::showPhrasewellPage (bool show)
{
    // The home note can change while the table is hidden, so the rows are brought up to date
    // before they are seen.
    if (show)
    {
        phrasewellList.updateContent();
        phrasewellList.repaint();
    }

    mainPage.setVisible (! show);
    phrasewellPage.setVisible (show);
}

void VeroRidEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The bar shows the loop as long as it really lasts: 4 bars at a speed of 2 count as 2. A
    // speed of zero or less leaves the length unscaled, which also avoids dividing by zero.
    const auto speed = processor.speedFactor.load();
    loopBar.setLoop ((float) (speed > 0.0 ? processor.numBars.load() / speed : (double) processor.numBars.load()), processor.beatsPerBar.load());
    loopBar.setValue ((float) processor.playPosition.load());
    loopBar.repaint();

    // The player posts a change message every block; the lists are only
    // rebuilt when it has a new file or a loaded state to show.
    const auto fullRefresh = source == nullptr || processor.takeFileChangedFlag() || processor.takeStateLoadedFlag();

    // The test above stops at its first true part. A null source therefore leaves both flags set,
    // and a new file leaves the state-loaded flag set, so the next message makes one more full
    // refresh.
    if (fullRefresh)
    {
        selectLibraryItem();

        if (processor.getErrorMessage().isNotEmpty())
        {
            // With an error pending, the red button carries the file's name and the track and bar
            // lists keep their contents; they are rebuilt by a full refresh that finds no error.
            errorButton.setButtonText (processor.getFileName());
            fileButton.setVisible (false);
            errorButton.setVisible (true);
        }
        else
        {
            fileButton.setVisible (true);
            errorButton.setVisible (false);

            // Shown without notification, because these values come from the processor and need
            // not be written back.
            phrasewellToggle.setToggleState (processor.phrasewellEnabled.load(), juce::dontSendNotification);
            keyCountBox.setSelectedId (processor.phrasewellKeyCount.load(), juce::dontSendNotification);
            updateKeyCountItems();
            phrasewellList.updateContent();
            phrasewellList.repaint();

            updateFileButton();
            updateBarRangeText();
        }
    }

    // Auditioning is offered only while the host is stopped.
    auditionButton.setEnabled (! processor.wasHostPlaying.load());

    // Released silently, so letting go of the button does not send another audition request.
    if (auditionButton.getToggleState() && ! processor.auditionPlaying.load())
        auditionButton.setToggleState (false, juce::dontSendNotification);

    // Only the constructor's call has a null source, so this gives the note boxes their first
    // text.
    if (source == nullptr)
        for (auto* box : {&homeNoteBox, &lowestNoteBox, &highestNoteBox})
            box->updateText();

    // A highest note set below the lowest elsewhere (the host) takes the
    // lowest down with it.
    keepInOrder (highestNoteBox, lowestNoteBox, false);

    // Catches changes made without the slider. The last shown value starts at -1000, so the first
    // pass normally fills in the text.
    if (processor.parameters.msecOffset.load() != lastTimingValue)
        updateTimingText();
}

void VeroRidEditor::updateFileButton()
{
    // Cleared before the file test, so with no file loaded the box stays empty and shows its "No
    // tracks" text.
    trackBox.clear (juce::sendNotificationAsync);

    if (processor.getFileName().isEmpty())
    {
        fileButton.setButtonText ("Click to load MIDI file...");
        fileButton.dragAllowed = false;
        return;
    }

    fileButton.setButtonText (processor.getMidiFileButtonText());
    fileButton.dragAllowed = true;

    const auto& names = processor.getTrackNames();

    // IDs count from 1 and tracks from 0, so item i describes track i - 1: its name followed by
    // its number of events in brackets.
    for (int i = 1; i <= processor.numTracks.load(); ++i)
        trackBox.addItem (names[i - 1] + " (" + juce::String (processor.getNumTrackEvents (i - 1)) + ")", i);

    trackBox.setSelectedItemIndex (processor.currentTrackIndex.load(), juce::dontSendNotification);
}

// Rebuilds both bar menus for the current number of bars, then restores the selections from the
// parameters. The notifications are asynchronous and a combo box merges those still waiting, so
// listeners hear once, after the refill, and not of the empty state in between.
void VeroRidEditor::updateBarRangeText()
{
    const auto bars = processor.numBars.load();
    startBarBox.clear (juce::sendNotificationAsync);
    barCountBox.clear (juce::sendNotificationAsync);

    for (int i = 1; i <= bars; ++i)
    {
        startBarBox.addItem ("From bar " + juce::String (i), i);
        barCountBox.addItem ("For " + juce::String (i) + " bars", i);
    }

    // Without bars there is nothing to choose, so the empty menus are disabled.
    startBarBox.setEnabled (bars >= 1);
    barCountBox.setEnabled (bars >= 1);

    // The parameter is turned into an item index for this particular number of bars, since the
    // lists differ in length from file to file.
    startBarBox.setSelectedItemIndex (VeroRidParameters::indexAt (bars, processor.parameters.fromBar.load()), juce::sendNotificationAsync);
    barCountBox.setSelectedItemIndex (VeroRidParameters::indexAt (bars, processor.parameters.barCount.load()), juce::sendNotificationAsync);
}

void VeroRidEditor::chooseMidiFile()
{
    const auto file = EditorResources::uiOf (*this).chooseFileToOpen ("Select a MIDI file", processor.getBrowseFolder(), "*.mid");

    // An empty file means the chooser was cancelled, and the loaded file stays. After an open, the
    // window updates when the processor's change message arrives.
    if (file != juce::File())
        processor.openFile (file.getFullPathName());
}

void VeroRidEditor::showMidiFileError()
{
    // Shown before it is cleared, because the alert takes its text from the processor.
    EditorResources::uiOf (*this).showAlert (UiServices::AlertKind::warning, "MIDI file error", processor.getErrorMessage());
    processor.clearErrorMessage();
}

void VeroRidEditor::fillLibraryMenu()
{
    libraryBox.clear (juce::dontSendNotification);
    libraryBox.addItem ("[no library]", 1);
    int id = 2;

    for (const auto& folder : libraryFolders (processor))
        libraryBox.addItem (folder.getFileName(), id++);
}

void VeroRidEditor::selectLibraryItem()
{
    // Falls back to "[no library]" first, so a stored library whose folder is gone does not leave
    // the previous entry selected.
    libraryBox.setSelectedItemIndex (0, juce::dontSendNotification);
    const auto& name = processor.getLibraryName();

    if (name.isEmpty())
        return;

    const auto folders = libraryFolders (processor);

    for (int i = 0; i < folders.size(); ++i)
        if (folders.getReference (i).getFileName() == name)
        {
            // The offset of 2 matches fillLibraryMenu: the first folder has ID 2.
            libraryBox.setSelectedId (i + 2, juce::dontSendNotification);
            return;
        }
}

void VeroRidEditor::updateTimingText()
{
    // Remembered so that changeListenerCallback can tell whether the text is out of date. It keeps
    // the full value, while the text rounds to one decimal: 12.34 shows as "12.3 ms".
    lastTimingValue = processor.parameters.msecOffset.load();
    timingText.setText (juce::String::formatted ("%.1f ms", (double) lastTimingValue), juce::dontSendNotification);
}

// Greys out zone sizes that reach too high above the home note. With a home note of 80, 36 keys
// give 116 and stay available, while 48 give 128 and are disabled. The current selection is not
// changed.
void VeroRidEditor::updateKeyCountItems()
{
    for (auto id : keyCounts)
        keyCountBox.setItemEnabled (id, homeNoteValue + id < 128);
}

void VeroRidEditor::showVelocityCurveEditor()
{
    // Kept in a safe pointer, which turns null if the popup is deleted first, so the destructor
    // can ask for it to be closed in either case.
    curveEditor = PopupCurveEditor::show (&processor.velocityCurve, "Velocity Curve", "Velocity Curves", &processor.velocityTable, &velocityCurveButton, 0, 0, nullptr, nullptr);
}

void VeroRidEditor::startFileDrag()
{
    // A second drag is refused while one is running, and without a path there is nothing to drag.
    if (fileDragInProgress || processor.getFullPath().isEmpty())
        return;

    // Set before the call, because the completion callback may clear it before the call returns;
    // setting it afterwards would then leave it stuck.
    fileDragInProgress = true;
    // The window can be closed while the drag is still going on, so the callback holds a pointer
    // that turns null instead of a plain this.
    juce::Component::SafePointer<VeroRidEditor> self (this);

    if (! performExternalFileDrag (juce::StringArray (processor.getFullPath()), [self]
                                   {
                                       if (self != nullptr)
                                           self->fileDragInProgress = false; }))
        fileDragInProgress = false;
}

bool VeroRidEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() == 1 && files[0].endsWithIgnoreCase (".mid");
}

void VeroRidEditor::filesDropped (const juce::StringArray& files, int, int)
{
    // Checked again at the drop, so a list of several files or another file type opens nothing.
    if (isInterestedInFileDrag (files))
        processor.openFile (files[0]);
}

void VeroRidEditor::attachControls()
{
    // Pairs a control with the ID of the parameter it drives. The knobs themselves are bound, not
    // the labelled wrappers around them. The library, audition and Phrasewell controls are absent
    // because their own handlers write to the processor.
    controls.attach (processor.valueTreeState,
                     {{trackBox, "trackNumber"},
                      {homeNoteBox, "keyNote"},
                      {startBarBox, "fromBar"},
                      {barCountBox, "barCount"},
                      {loopModeBox, "loopMode"},
                      {ratioNumeratorBox, "ratioNumerator"},
                      {ratioDenominatorBox, "ratioDenominator"},
                      {timingSlider, "msecOffset"},
                      {speedKnob, "speedMultiplier"},
                      {velocityScaleKnob, "velocityScale"},
                      {velocityOffsetKnob, "velocityOffset"},
                      {keyVelocityToggle, "keyVelocity"},
                      {notesToggle, "passNotes"},
                      {coarseToggle, "cc127"},
                      {pitchBendToggle, "passPB"},
                      {controllersToggle, "passCC"},
                      {keyModeBox, "keyTranspose"},
                      {transposeBox, "transposeOffset"},
                      {lowestNoteBox, "minOutputNote"},
                      {highestNoteBox, "maxOutputNote"},
                      {rangeModeBox, "excludeRange"}});
}

void VeroRidEditor::detachControls()
{
    // Called from the destructor while the bound controls still exist.
    controls.detach();
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<VeroRid> (juce::AudioProcessor&);
