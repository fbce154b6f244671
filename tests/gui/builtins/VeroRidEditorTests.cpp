// VERORid's editor, driven the way a person uses it: the file button, its
// chooser and its drag, drops from the desktop, menus, boxes, knobs and the
// Phrasewell page, checked on the player; files, errors and playback the
// player reports, checked on the controls. The MIDI files are made here.
#include "gui/builtins/VeroRidEditor.h"

#include "../../builtins/MidiFileFixtures.h"
#include "EditorTestSupport.h"
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "core/UserSettings.h"
#include "gui/toolkit/ToolkitTestSupport.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

namespace
{
using Bounds = juce::Rectangle<int>;

// A track of notes with a name.
juce::MidiMessageSequence namedTrack (const juce::String& name, std::initializer_list<MidiFileFixtures::Note> notes)
{
    // The namespace in front is needed: the parameter has the same name as the fixture function
    // and would hide it.
    auto track = MidiFileFixtures::notes (notes);
    // Meta event type 3 is the track name in a standard MIDI file; the track menu and the
    // Phrasewell rows show it. It sits at time 0, and an empty note list leaves a track with no
    // event later than that.
    track.addEvent (juce::MidiMessage::textMetaEvent (3, name), 0);
    track.sort();
    return track;
}

// Two bars of 4/4 at 480 ticks a quarter: drums with 3 notes (6 events),
// bass with 2 (4 events).
juce::File writeBeat (const juce::File& file)
{
    // A bar is 4 x 480 = 1920 ticks. The last bass note starts at 1920 and lasts 1800, so it ends
    // at 3720, inside the second bar, which closes at 3840. Tests that expect two bars and two
    // named tracks depend on these numbers.
    return MidiFileFixtures::writeFile (file,
                                        {MidiFileFixtures::conductor (4, 4),
                                         namedTrack ("Drums", {{0, 36, 100}, {960, 38, 100}, {1920, 36, 100}}),
                                         namedTrack ("Bass", {{0, 40, 900}, {1920, 43, 1800}})},
                                        480);
}

// Eight bars of one note a bar.
juce::File writeLong (const juce::File& file)
{
    // The last note starts at 13440 = 7 x 1920 and ends at 15340, just before the eighth bar
    // closes at 15360. One tick past that and the phrase would no longer fit in eight bars.
    return MidiFileFixtures::writeFile (file,
                                        {MidiFileFixtures::conductor (4, 4),
                                         namedTrack ("Pad", {{0, 60, 400}, {1920, 62, 400}, {3840, 64, 400}, {5760, 65, 400}, {7680, 67, 400}, {9600, 69, 400}, {11520, 71, 400}, {13440, 72, 1900}})},
                                        480);
}

juce::StringArray itemTexts (juce::ComboBox& box)
{
    // The tests join this list with "|" and compare one string, which checks the texts, their
    // order and their number together.
    juce::StringArray texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i));
    return texts;
}

// Members are destroyed in reverse order, so the player goes before the folder holding its files,
// and the installed UI services are taken out before the object they refer to. TearDown has
// removed the mouse driver and the editor by then.
struct VeroRidEditorFixture : ::testing::Test
{
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi{ui};
    TemporaryFolder folder;
    VeroRid player{VeroRid::getDescription()};
    std::unique_ptr<VeroRidEditor> editor;
    // Holds the editor's window, so there is one for the whole test.
    std::unique_ptr<MouseDriver> mouseDriver;
    juce::StringArray externalDrags;

    void SetUp() override
    {
        giveEditor (player);
        // 64 samples is also the block length used by settle and the tests that call processBlock
        // themselves.
        player.prepareToPlay (48000.0, 64);
        ASSERT_TRUE (player.hasEditor());
        makeEditor();
    }

    void TearDown() override
    {
        // The driver holds the window the editor sits in, so it goes first; the editor then goes
        // before the player it was made from.
        mouseDriver.reset();
        editor.reset();
    }

    void makeEditor()
    {
        mouseDriver.reset();
        // The old editor must be gone before the next line. While it exists, createEditorIfNeeded
        // returns that same object, and resetting the pointer to it would delete the editor just
        // received.
        editor.reset();
        editor.reset (dynamic_cast<VeroRidEditor*> (player.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        mouseDriver = std::make_unique<MouseDriver> (*editor);
        // Replaces the system's drag, which would need a real drop target. It is a member of the
        // editor, so it has to be set again on each new one. whenDone runs at once, so the drag is
        // already over when the mouse move that began it returns.
        editor->performExternalFileDrag = [this] (const juce::StringArray& files, std::function<void()> whenDone)
        {
            externalDrags.addArray (files);
            whenDone();
            return true;
        };
    }

    // Controls sit inside pages and other components, while the mouse driver takes points in the
    // editor's coordinates, so the bounds are converted before the centre is taken.
    juce::Point<int> at (juce::Component& c) { return editor->getLocalArea (&c, c.getLocalBounds()).getCentre(); }

    // The parameter's value in its own unit, such as 59 for a note or -12.5 for milliseconds, not
    // the 0 to 1 share a host sees.
    float plain (const char* id) { return player.valueTreeState.getRawParameterValue (id)->load(); }

    void setPlain (const char* id, float value)
    {
        auto* parameter = player.valueTreeState.getParameter (id);
        // The host side works in shares from 0 to 1, so the plain value is converted first.
        // Sending it as a host would also informs the parameter's listeners, including attached
        // controls.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // One block: the player takes requests and posts its change notice,
    // which then reaches the editor.
    void settle()
    {
        juce::AudioBuffer<float> audio (2, 64);
        audio.clear();
        juce::MidiBuffer midi;
        player.processBlock (audio, midi);
        // The order matters: the block takes up the requests and queues its events, deliverPending
        // passes them on from the audio side, and only then does the message loop have a change
        // notice to bring to the editor.
        player.getAudioThreadEvents().deliverPending();
        pumpMessages();
    }

    void open (const juce::File& file)
    {
        // The answer has to be queued before the click, because the chooser is answered while it
        // opens. A click without a queued answer counts as a cancelled chooser.
        ui.fileAnswers.push_back (file);
        mouseDriver->click (at (editor->fileButton));
        pumpMessages();
    }

    // The leading :: reaches the free function. This member hides it by name, so a plain call with
    // three arguments would not compile.
    void stepMenu (juce::ComboBox& menu, int steps) { ::stepMenu (*editor, menu, steps); }
};
} // namespace

TEST_F (VeroRidEditorFixture, ChildrenSitWhereTheLayoutPutsThem)
{
    EXPECT_EQ (editor->getWidth(), 640);
    EXPECT_EQ (editor->getHeight(), 320);
    EXPECT_FALSE (editor->isResizable());

    // Bounds are relative to each component's parent; both pages start at 0, 0, so they read like
    // editor coordinates. Content keeps 20 from the sides: the loop bar ends at 20 + 600 = 620 of
    // 640, as does the file button at 276 + 344. The file and error buttons share one place, since
    // one stands in for the other.
    const std::pair<juce::Component*, Bounds> cases[] = {
        {&editor->mainPage, {0, 0, 640, 320}},
        {&editor->loopBar, {20, 22, 600, 14}},
        {&editor->timingLabel, {20, 42, 70, 24}},
        {&editor->timingText, {90, 42, 70, 24}},
        {&editor->timingSlider, {160, 42, 460, 24}},
        {&editor->libraryBox, {20, 75, 246, 24}},
        {&editor->fileButton, {276, 75, 344, 24}},
        {&editor->errorButton, {276, 75, 344, 24}},
        {&editor->startBarBox, {20, 109, 120, 24}},
        {&editor->barCountBox, {146, 109, 120, 24}},
        {&editor->trackBox, {276, 109, 344, 24}},
        {&editor->samplerHeading, {22, 137, 242, 16}},
        {&editor->passThruHeading, {278, 137, 342, 16}},
        {&editor->coarseToggle, {20, 153, 120, 20}},
        {&editor->notesToggle, {280, 153, 140, 20}},
        {&editor->pitchBendToggle, {420, 153, 120, 20}},
        {&editor->controllersToggle, {540, 153, 80, 20}},
        {&editor->fileNotesHeading, {22, 175, 274, 16}},
        {&editor->outputRangeHeading, {374, 175, 246, 16}},
        {&editor->rootLabel, {20, 193, 36, 24}},
        {&editor->homeNoteBox, {56, 193, 32, 24}},
        {&editor->keyModeBox, {98, 193, 110, 24}},
        {&editor->offsetLabel, {208, 193, 54, 24}},
        {&editor->transposeBox, {262, 193, 30, 24}},
        {&editor->rangeModeBox, {374, 193, 140, 24}},
        {&editor->lowestNoteBox, {524, 193, 36, 24}},
        {&editor->rangeSeparator, {560, 193, 24, 24}},
        {&editor->highestNoteBox, {584, 193, 36, 24}},
        {&editor->speedLabeledKnob, {20, 220, 80, 80}},
        {&editor->velocityScaleLabeledKnob, {460, 220, 80, 80}},
        {&editor->velocityOffsetLabeledKnob, {540, 220, 80, 80}},
        {&editor->ratioNumeratorBox, {104, 230, 60, 24}},
        {&editor->ratioSeparator, {164, 230, 16, 24}},
        {&editor->ratioDenominatorBox, {180, 230, 60, 24}},
        {&editor->loopModeBox, {104, 266, 100, 24}},
        {&editor->auditionHeading, {270, 222, 100, 16}},
        {&editor->previousFileButton, {272, 238, 24, 36}},
        {&editor->auditionButton, {302, 238, 36, 36}},
        {&editor->nextFileButton, {344, 238, 24, 36}},
        {&editor->velocityCurveButton, {408, 230, 42, 36}},
        {&editor->keyVelocityToggle, {384, 270, 76, 20}},
        // The Phrasewell page.
        {&editor->phrasewellPage, {0, 0, 640, 320}},
        {&editor->keyCountLabel, {20, 30, 130, 24}},
        {&editor->keyCountBox, {160, 30, 120, 24}},
        {&editor->doneButton, {560, 30, 60, 24}},
        {&editor->phrasewellList, {20, 64, 600, 210}},
    };

    for (const auto& [component, bounds] : cases)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " " << component->getBounds().toString();

    // The Setup button is made but never placed on a page.
    EXPECT_EQ (editor->setupButton.getButtonText(), "Setup...");
    // Without a parent the button can get no mouse click, which is why the Phrasewell test
    // triggers it from code.
    EXPECT_EQ (editor->setupButton.getParentComponent(), nullptr);
    EXPECT_FALSE (editor->setupButton.isShowing());

    EXPECT_TRUE (editor->mainPage.isVisible());
    EXPECT_FALSE (editor->phrasewellPage.isVisible());
    EXPECT_FALSE (editor->errorButton.isVisible());
    EXPECT_EQ (editor->fileButton.getButtonText(), "Click to load MIDI file...");
    EXPECT_EQ (editor->timingText.getText(), "0.0 ms");
    EXPECT_EQ (itemTexts (editor->loopModeBox).joinIntoString ("|"), "One-Shot|Loop/Key|Loop|1Shot/Key");
    EXPECT_EQ (itemTexts (editor->keyModeBox).joinIntoString ("|"), "Play Only|Key Tpose|Poly Tpose");
    EXPECT_EQ (itemTexts (editor->rangeModeBox).joinIntoString ("|"), "Include notes|Exclude notes");
    EXPECT_EQ (editor->ratioNumeratorBox.getNumItems(), 16);
    // One bar before any file.
    EXPECT_EQ (itemTexts (editor->startBarBox).joinIntoString ("|"), "From bar 1");
    EXPECT_EQ (itemTexts (editor->barCountBox).joinIntoString ("|"), "For 1 bars");
    EXPECT_EQ (editor->trackBox.getNumItems(), 0);
    EXPECT_EQ (editor->trackBox.getTextWhenNoChoicesAvailable(), "No tracks");
}

TEST_F (VeroRidEditorFixture, OpeningAFileShowsItsNameTracksAndBars)
{
    const auto beat = writeBeat (folder / "Grooves/Beat.mid");
    open (beat);

    // Checked before back(), which must not be called on an empty list.
    ASSERT_FALSE (ui.shown.empty());
    EXPECT_EQ (ui.shown.back().kind, "open");
    EXPECT_EQ (ui.shown.back().title, "Select a MIDI file");
    EXPECT_EQ (ui.shown.back().patterns, "*.mid");

    EXPECT_EQ (player.getFullPath(), beat.getFullPathName());
    EXPECT_EQ (editor->fileButton.getButtonText(), "Beat.mid (2 bars)");
    // The number in brackets is two above the note events: 6 for the drums shows as 8, and 4 for
    // the bass as 6. The file's first track, made by conductor, is not listed.
    EXPECT_EQ (itemTexts (editor->trackBox).joinIntoString ("|"), "Drums (8)|Bass (6)");
    EXPECT_EQ (editor->trackBox.getSelectedItemIndex(), 0);
    EXPECT_EQ (itemTexts (editor->startBarBox).joinIntoString ("|"), "From bar 1|From bar 2");
    EXPECT_EQ (itemTexts (editor->barCountBox).joinIntoString ("|"), "For 1 bars|For 2 bars");
    // A file opened by hand plays all its bars.
    EXPECT_EQ (editor->startBarBox.getText(), "From bar 1");
    EXPECT_EQ (editor->barCountBox.getText(), "For 2 bars");
    // The bar range is stored as shares from 0 to 1, not as bar numbers. With two bars, a length
    // of two is 1.0 and a length of one is 0.0; starting at bar 2 is 1.0.
    EXPECT_EQ (plain ("barCount"), 1.0f);

    // A cancelled chooser changes nothing.
    auto& mouse = *mouseDriver;
    // No answer is queued this time, so the chooser opens and returns nothing.
    mouse.click (at (editor->fileButton));
    pumpMessages();
    EXPECT_EQ (editor->fileButton.getButtonText(), "Beat.mid (2 bars)");

    // Eight bars with the start at the middle select "From bar 5".
    const auto longFile = writeLong (folder / "Grooves/Long.mid");
    // Long.mid lies in the same folder as Beat.mid, which the previous and next buttons further
    // down rely on to step between the two.
    open (longFile);
    setPlain ("fromBar", 0.5f);
    player.sendChangeMessage();
    // This replaces the mouse driver, so the mouse reference taken above must not be used from
    // here on; the later clicks go through mouseDriver. The new editor has to find the start bar
    // from the player alone.
    makeEditor();
    pumpMessages();
    EXPECT_EQ (editor->fileButton.getButtonText(), "Long.mid (8 bars)");
    EXPECT_EQ (editor->startBarBox.getText(), "From bar 5");
    // The length is not shortened by the later start: bar 5 and eight bars stand side by side.
    EXPECT_EQ (editor->barCountBox.getText(), "For 8 bars");

    // The folder's previous file, with its own tracks.
    mouseDriver->click (at (editor->previousFileButton));
    pumpMessages();
    EXPECT_EQ (editor->fileButton.getButtonText(), "Beat.mid (2 bars)");
    EXPECT_EQ (itemTexts (editor->trackBox).joinIntoString ("|"), "Drums (8)|Bass (6)");
    mouseDriver->click (at (editor->nextFileButton));
    pumpMessages();
    EXPECT_EQ (editor->fileButton.getButtonText(), "Long.mid (8 bars)");
}

TEST_F (VeroRidEditorFixture, ControlGesturesSetThePlayer)
{
    // The track and bar menus have nothing to step through until a file is loaded, and the two-bar
    // beat fixes the values expected from them.
    open (writeBeat (folder / "Beat.mid"));
    auto& mouse = *mouseDriver;

    struct Case
    {
        const char* what;
        std::function<void()> gesture;
        const char* parameter;
        // Menus with a fixed list store the item's index: one step on from "Loop/Key" at 1 gives
        // "Loop" at 2, and one step back from "Poly Tpose" at 2 gives 1. The ratio boxes store the
        // number itself, so two steps on from 1 give 3.
        float expected;
    };

    // Each of these helpers returns a gesture to run later. The component is held by reference,
    // which works because it belongs to the editor, and its position is looked up when the gesture
    // runs rather than when the table is built.
    auto click = [&] (juce::Component& c)
    { return [&mouse, this, &c]
      { mouse.click (at (c)); }; };
    auto step = [this] (juce::ComboBox& menu, int steps)
    { return [this, &menu, steps]
      { stepMenu (menu, steps); }; };
    auto wheel = [&] (juce::Component& c, float delta)
    { return [&mouse, this, &c, delta]
      { mouse.wheel (at (c), delta); }; };
    auto typeLead = [&]
    {
        mouse.click (at (editor->timingText));
        // Ctrl+A selects the text already in the field, so that typing replaces it instead of
        // adding to "0.0 ms". Return then commits the number, which may be typed without its unit.
        pressKey (*editor, juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0));
        typeText (*editor, "-12.5");
        pressKey (*editor, juce::KeyPress (juce::KeyPress::returnKey));
        pumpMessages();
    };

    // clang-format off
    const Case cases[] = {
        { "notes toggle",                click (editor->notesToggle),             "passNotes",        1.0f },
        { "coarse toggle",               click (editor->coarseToggle),            "cc127",            1.0f },
        { "pitch-bend toggle",           click (editor->pitchBendToggle),         "passPB",           1.0f },
        { "controllers toggle",          click (editor->controllersToggle),       "passCC",           1.0f },
        { "key velocity toggle",         click (editor->keyVelocityToggle),       "keyVelocity",      1.0f },
        { "second track",                step (editor->trackBox, 1),              "trackNumber",      1.0f },
        { "from bar 2",                  step (editor->startBarBox, 1),           "fromBar",          1.0f },
        { "for 1 bar",                   step (editor->barCountBox, -1),          "barCount",         0.0f },
        { "key mode Key Tpose",          step (editor->keyModeBox, -1),           "keyTranspose",     1.0f },
        { "loop mode Loop",              step (editor->loopModeBox, 1),           "loopMode",         2.0f },
        { "ratio 3",                     step (editor->ratioNumeratorBox, 2),     "ratioNumerator",   3.0f },
        { "ratio :2",                    step (editor->ratioDenominatorBox, 1),   "ratioDenominator", 2.0f },
        { "exclude notes",               step (editor->rangeModeBox, 1),          "excludeRange",     1.0f },
        { "transpose up by the wheel",   wheel (editor->transposeBox, 1.0f),      "transposeOffset",  1.0f },
        { "home note down by the wheel", wheel (editor->homeNoteBox, -1.0f),      "keyNote",          59.0f },
        { "typed lead",                  typeLead,                                "msecOffset",       -12.5f },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // The cases run in order on one player, each on top of what the earlier ones left. The
        // parameter is read before any block has run, so this checks the path from control to
        // parameter alone; the player's side is checked after settle.
        c.gesture();
        EXPECT_FLOAT_EQ (plain (c.parameter), c.expected) << c.what;
    }

    // The player follows on its next block; the timing text shows the lead.
    settle();
    EXPECT_EQ (player.currentTrackIndex.load(), 1);
    EXPECT_EQ (editor->timingText.getText(), "-12.5 ms");
    EXPECT_TRUE (player.parameters.passNotes.load());
    EXPECT_EQ (player.parameters.keyNote.load(), 59);

    // Knobs: a drag up raises speed and velocity scale; the offset's wheel.
    for (auto* knob : {&editor->speedKnob, &editor->velocityScaleKnob, &editor->velocityOffsetKnob})
    {
        // Each knob is compared with its own starting value. The drag goes up in twelve moves of 5
        // pixels and is released where the last move ended, so the release adds no travel.
        const auto before = knob->getValue();
        const auto centre = at (*knob);
        mouse.press (centre);
        for (int dy = 5; dy <= 60; dy += 5)
            mouse.drag (centre - juce::Point<int> (0, dy));
        mouse.release (centre - juce::Point<int> (0, 60));
        EXPECT_GT (knob->getValue(), before);
    }

    EXPECT_GT (plain ("speedMultiplier"), 100.0f);
    EXPECT_GT (plain ("velocityScale"), 100.0f);
    EXPECT_GT (plain ("velocityOffset"), 0.0f);

    // A host change of the offset reaches the text on the next notice.
    setPlain ("msecOffset", 20.0f);
    // The text is refreshed from the player's change notice, so a block has to run before the new
    // 20.0 can appear.
    settle();
    EXPECT_EQ (editor->timingText.getText(), "20.0 ms");
}

TEST_F (VeroRidEditorFixture, OutputNoteBoxesStayInOrder)
{
    open (writeBeat (folder / "Beat.mid"));
    auto& mouse = *mouseDriver;

    // Dragging the lowest note up past the highest takes the highest along.
    setPlain ("maxOutputNote", 60.0f);
    // Lets the boxes take over the new limit of 60 before the drag starts from their values.
    pumpMessages();
    const auto box = at (editor->lowestNoteBox);
    mouse.press (box);
    // Forty moves of 10 pixels, enough to carry the lowest note beyond 60. The exact end value is
    // left open: the rule is that the highest note ends equal to it.
    for (int dy = 10; dy <= 400; dy += 10)
        mouse.drag (box - juce::Point<int> (0, dy));
    mouse.release (box - juce::Point<int> (0, 400));
    EXPECT_GT (plain ("minOutputNote"), 60.0f);
    EXPECT_EQ (plain ("maxOutputNote"), plain ("minOutputNote"));

    // Lowering the highest below the lowest pulls the lowest down.
    setPlain ("minOutputNote", 40.0f);
    setPlain ("maxOutputNote", 80.0f);
    pumpMessages();
    // Each notch is one note, so fifty take the highest from 80 to 30. It passes the lowest at 40
    // on the way and from there pulls it along, so both end at 30.
    for (int i = 0; i < 50; ++i)
        mouse.wheel (at (editor->highestNoteBox), -1.0f);
    EXPECT_EQ (plain ("maxOutputNote"), 30.0f);
    EXPECT_EQ (plain ("minOutputNote"), 30.0f);

    // The host setting the highest below the lowest: the lowest follows on
    // the next notice.
    setPlain ("minOutputNote", 70.0f);
    setPlain ("maxOutputNote", 50.0f);
    // Here no box is touched, so nothing corrects the order until the player's notice arrives. The
    // highest note is the one that stands: the lowest drops from 70 to 50, in the parameter and in
    // its box.
    settle();
    EXPECT_EQ (plain ("minOutputNote"), 50.0f);
    EXPECT_EQ (editor->lowestNoteBox.getValue(), 50);

    // The boxes learn on an Alt click from notes played into the player.
    mouse.click (at (editor->highestNoteBox), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    ASSERT_TRUE (editor->highestNoteBox.isLearning());
    juce::AudioBuffer<float> audio (2, 64);
    juce::MidiBuffer midi;
    // Note 96 lies above the lowest note, now 50, so learning it does not set off the rule that
    // keeps the two in order.
    midi.addEvent (juce::MidiMessage::noteOn (1, 96, (juce::uint8) 100), 0);
    player.processBlock (audio, midi);
    player.getAudioThreadEvents().deliverPending();
    // The learned note arrives through the message loop, so the test waits until the box leaves
    // learning mode, for two seconds at most, before it reads the parameter.
    EXPECT_TRUE (runMessageLoopUntil ([this]
                                      { return ! editor->highestNoteBox.isLearning(); },
                                      2000));
    EXPECT_EQ (plain ("maxOutputNote"), 96.0f);
}

TEST_F (VeroRidEditorFixture, DropRules)
{
    const auto beat = writeBeat (folder / "Beat.mid");
    juce::MemoryBlock beatBytes;
    ASSERT_TRUE (beat.loadFileAsData (beatBytes));

    struct Case
    {
        const char* what;
        juce::StringArray names; // written with the beat's bytes, unless listed below
        bool interested;
        juce::String buttonText; // empty: the error button shows instead
    };

    // Interest is decided by the name: a single file ending in .mid in any mix of cases. The
    // content counts only at the drop, so the last two cases are accepted as drags and then end in
    // an error.
    const Case cases[] = {
        {"lower case", {"Beat.mid"}, true, "Beat.mid (2 bars)"},
        {"upper case", {"LOUD.MID"}, true, "LOUD.MID (2 bars)"},
        {"mixed case", {"Mixed.Mid"}, true, "Mixed.Mid (2 bars)"},
        {"a wave file", {"Song.wav"}, false, {}},
        {"a name ending in mid without the dot", {"Pyramid"}, false, {}},
        {"a text file named .mid.txt", {"Notes.mid.txt"}, false, {}},
        {"two MIDI files", {"One.mid", "Two.mid"}, false, {}},
        {"text saved as .mid", {"Text.mid"}, true, {}},
        {"a cut-off MIDI file", {"Short.mid"}, true, {}},
    };

    for (const auto& c : cases)
    {
        // An error left by the previous case would keep the file button hidden. It is cleared and
        // the notice delivered before the button's text is noted for comparison.
        player.clearErrorMessage();
        pumpMessages();
        const auto textBefore = editor->fileButton.getButtonText();

        juce::StringArray paths;
        for (const auto& name : c.names)
        {
            const auto file = folder / ("drops/" + name);
            file.getParentDirectory().createDirectory();

            // Short.mid gets the first 30 bytes: the 14-byte header chunk is whole, but the file
            // stops 16 bytes into what follows, long before the note tracks. It starts like MIDI
            // and fails only when read further.
            if (name == "Text.mid")
                file.replaceWithText ("not a MIDI file");
            else if (name == "Short.mid")
                file.replaceWithData (beatBytes.getData(), 30);
            else
                file.replaceWithData (beatBytes.getData(), beatBytes.getSize());

            paths.add (file.getFullPathName());
        }

        EXPECT_EQ (editor->isInterestedInFileDrag (paths), c.interested) << c.what;

        // JUCE drops files only on a target that has shown interest, so refused cases get no drop
        // and must leave the button as it was.
        if (c.interested)
            editor->filesDropped (paths, 300, 80);

        pumpMessages();

        if (! c.interested)
        {
            EXPECT_EQ (editor->fileButton.getButtonText(), textBefore) << c.what;
            EXPECT_TRUE (editor->fileButton.isVisible()) << c.what;
        }
        else if (c.buttonText.isNotEmpty())
        {
            EXPECT_EQ (editor->fileButton.getButtonText(), c.buttonText) << c.what;
            EXPECT_TRUE (editor->fileButton.isVisible()) << c.what;
            EXPECT_EQ (editor->trackBox.getNumItems(), 2) << c.what;
        }
        else
        {
            EXPECT_FALSE (editor->fileButton.isVisible()) << c.what;
            EXPECT_TRUE (editor->errorButton.isVisible()) << c.what;
            // The button carries just the file's name; the full path and the reason appear in the
            // warning that a click opens.
            EXPECT_EQ (editor->errorButton.getButtonText(), c.names[0]) << c.what;
        }
    }
}

TEST_F (VeroRidEditorFixture, TheErrorButtonShowsTheMessageAndClearsIt)
{
    const auto broken = folder / "Broken.mid";
    // The text begins with the four letters that open a MIDI file, so those alone must not be
    // enough to pass as one.
    ASSERT_TRUE (broken.replaceWithText ("MThd but nothing more"));
    editor->filesDropped ({broken.getFullPathName()}, 0, 0);
    pumpMessages();

    ASSERT_TRUE (editor->errorButton.isVisible());
    EXPECT_EQ (editor->errorButton.getButtonText(), "Broken.mid");
    EXPECT_EQ (editor->errorButton.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffff0000));

    auto& mouse = *mouseDriver;
    mouse.click (at (editor->errorButton));
    ASSERT_FALSE (ui.shown.empty());
    EXPECT_EQ (ui.shown.back().kind, "warning");
    EXPECT_EQ (ui.shown.back().title, "MIDI file error");
    EXPECT_EQ (ui.shown.back().text, broken.getFullPathName() + " exists, but is not valid MIDI");

    // The click has emptied the player's message; the buttons swap back once the notice is
    // delivered. As no file was ever loaded, the file button returns to its prompt.
    pumpMessages();
    EXPECT_TRUE (player.getErrorMessage().isEmpty());
    EXPECT_TRUE (editor->fileButton.isVisible());
    EXPECT_FALSE (editor->errorButton.isVisible());
    EXPECT_EQ (editor->fileButton.getButtonText(), "Click to load MIDI file...");

    // An editor opened on a player with an error shows it at once.
    editor->filesDropped ({(folder / "Missing.mid").getFullPathName()}, 0, 0);
    pumpMessages();
    makeEditor();
    // No messages are pumped after makeEditor, so the constructor itself has to show the error.
    EXPECT_TRUE (editor->errorButton.isVisible());
    EXPECT_EQ (editor->errorButton.getButtonText(), "Missing.mid");
}

TEST_F (VeroRidEditorFixture, TheLibraryListNamesTheLibraryFolders)
{
    juce::SharedResourcePointer<UserSettings> settings;
    const auto libraries = settings->getLibrariesFolder();
    // Noted before the next lines create the folder along with its subfolders; the clean-up at the
    // end uses it to choose what to delete.
    const auto made = ! libraries.isDirectory();
    ASSERT_TRUE (libraries.getChildFile ("Beta").createDirectory());
    ASSERT_TRUE (libraries.getChildFile ("Alpha/MIDI Files").createDirectory());
    ASSERT_TRUE (libraries.getChildFile ("Gamma/MIDI Files").createDirectory());
    // A plain file among the folders, which the list must leave out. Beta has no "MIDI Files"
    // folder and is still listed.
    ASSERT_TRUE (libraries.getChildFile ("not a folder.txt").replaceWithText ("x"));
    const auto groove = writeBeat (libraries.getChildFile ("Alpha/MIDI Files/Grooves/Groove.mid"));

    // The editor from SetUp was made before these folders existed, so a new one is needed to list
    // them. Its list is in alphabetical order, although Beta was created first.
    makeEditor();
    EXPECT_EQ (itemTexts (editor->libraryBox).joinIntoString ("|"), "[no library]|Alpha|Beta|Gamma");
    EXPECT_EQ (editor->libraryBox.getText(), "[no library]");

    // A file inside a library selects it.
    open (groove);
    EXPECT_EQ (player.getLibraryName(), "Alpha");
    EXPECT_EQ (editor->libraryBox.getText(), "Alpha");

    // Choosing a library starts the chooser in its MIDI folder; "[no
    // library]" passes an empty name.
    auto& mouse = *mouseDriver;
    // From Alpha at index 1, two steps lead to Gamma at 3; the three steps back further down end
    // at 0, "[no library]".
    stepMenu (editor->libraryBox, 2);
    EXPECT_EQ (player.getLibraryName(), "Gamma");
    mouse.click (at (editor->fileButton));
    EXPECT_EQ (ui.shown.back().text, libraries.getChildFile ("Gamma/MIDI Files").getFullPathName());

    stepMenu (editor->libraryBox, -3);
    EXPECT_EQ (editor->libraryBox.getText(), "[no library]");
    EXPECT_EQ (player.getLibraryName(), "");

    // The editor is closed before its folders are deleted. If the libraries folder was there
    // before the test, only the four entries made here go and the rest stays.
    mouseDriver.reset();
    editor.reset();
    if (made)
        libraries.deleteRecursively();
    else
        for (auto* name : {"Alpha", "Beta", "Gamma", "not a folder.txt"})
            libraries.getChildFile (name).deleteRecursively();
}

TEST_F (VeroRidEditorFixture, TheFileButtonDragsTheFileOutOrOpensTheChooser)
{
    auto& mouse = *mouseDriver;
    const auto start = at (editor->fileButton);

    // With no file loaded a drag is only a click.
    const auto pointerBefore = juce::Desktop::getMousePosition();
    // Moves the pointer onto the button before the presses; its old position was kept above and is
    // restored at the end.
    warpPointer (*editor, start);
    mouse.press (start);
    mouse.drag (start + juce::Point<int> (30, 0));
    mouse.release (start + juce::Point<int> (30, 0));
    EXPECT_TRUE (externalDrags.isEmpty());
    // The count of choosers is the measure through this whole test: each click adds one, a drag
    // that takes the file out adds none.
    EXPECT_EQ (ui.shown.size(), 1u);

    const auto beat = writeBeat (folder / "Beat.mid");
    open (beat);
    ASSERT_EQ (ui.shown.size(), 2u);

    // 10 pixels or less: still a click.
    mouse.press (start);
    mouse.drag (start + juce::Point<int> (6, 0));
    // Exactly 10 pixels is still within the limit; the next gesture reaches 11 and crosses it.
    mouse.drag (start + juce::Point<int> (10, 0));
    mouse.release (start + juce::Point<int> (10, 0));
    EXPECT_TRUE (externalDrags.isEmpty());
    EXPECT_EQ (ui.shown.size(), 3u);

    // Further: the file leaves the window and no chooser opens.
    mouse.press (start);
    mouse.drag (start + juce::Point<int> (8, 0));
    mouse.drag (start + juce::Point<int> (11, 0));
    // The drag began at 11 pixels and has already been reported as done, yet this further move in
    // the same press must not start another: the path is in the list once.
    mouse.drag (start + juce::Point<int> (40, 20));
    mouse.release (start + juce::Point<int> (40, 20));
    EXPECT_EQ (externalDrags, juce::StringArray (beat.getFullPathName()));
    EXPECT_EQ (ui.shown.size(), 3u);
    // whenDone has cleared the drag's state, and the button must not stay pressed, or the next
    // click would not open the chooser.
    EXPECT_FALSE (editor->isFileDragInProgress());
    EXPECT_FALSE (editor->fileButton.isDown());

    // The next click opens the chooser again.
    mouse.click (start);
    EXPECT_EQ (ui.shown.size(), 4u);

    // The pointer goes back where it was, for later tests.
    warpPointer (*editor, editor->getLocalPoint (nullptr, pointerBefore));
}

TEST_F (VeroRidEditorFixture, AuditionPlaysWhileTheHostIsStopped)
{
    open (writeBeat (folder / "Beat.mid"));
    auto& mouse = *mouseDriver;

    mouse.click (at (editor->auditionButton));
    EXPECT_TRUE (editor->auditionButton.getToggleState());

    // The next blocks play the phrase, and the button stays down.
    juce::AudioBuffer<float> audio (2, 64);
    int noteOns = 0;
    // Forty blocks of 64 samples are 2560 samples, about 53 ms at 48 kHz. That is enough to hear a
    // note-on, since both tracks have a note at tick 0.
    for (int block = 0; block < 40; ++block)
    {
        // A new buffer for each block: the player writes its notes into it, and a reused one would
        // feed them back as input and count them again.
        juce::MidiBuffer midi;
        player.processBlock (audio, midi);
        for (const auto metadata : midi)
            noteOns += metadata.getMessage().isNoteOn() ? 1 : 0;
    }
    player.getAudioThreadEvents().deliverPending();
    pumpMessages();
    EXPECT_TRUE (player.auditionPlaying.load());
    EXPECT_GT (noteOns, 0);
    EXPECT_TRUE (editor->auditionButton.getToggleState());
    EXPECT_GT (editor->loopBar.getValue(), 0.0f);

    // Clicking again stops it.
    mouse.click (at (editor->auditionButton));
    // The click is only a request, which the player takes up in its next block, so the stop shows
    // after settle.
    settle();
    EXPECT_FALSE (player.auditionPlaying.load());
    EXPECT_FALSE (editor->auditionButton.getToggleState());

    // While the host plays the button is disabled; a pressed button the
    // player is not following is released without a request.
    player.wasHostPlaying = true;
    // The flag is set by hand, so only the notice is sent and no block is run; the editor reads
    // exactly the state given here. The same goes for the second half below.
    player.sendChangeMessage();
    pumpMessages();
    EXPECT_FALSE (editor->auditionButton.isEnabled());

    player.wasHostPlaying = false;
    // Set without notification, so the button looks pressed but no request goes to the player. The
    // next notice has to release it.
    editor->auditionButton.setToggleState (true, juce::dontSendNotification);
    player.sendChangeMessage();
    pumpMessages();
    EXPECT_TRUE (editor->auditionButton.isEnabled());
    EXPECT_FALSE (editor->auditionButton.getToggleState());
}

TEST_F (VeroRidEditorFixture, TheLoopBarFollowsBarsSpeedAndPosition)
{
    open (writeBeat (folder / "Beat.mid"));

    auto barLines = [this]
    {
        // Beats and bar lines share one list of ticks; this counts those marked as bar lines.
        int n = 0;
        for (const auto& tick : editor->loopBar.getTicks())
            n += tick.barLine ? 1 : 0;
        return n;
    };

    // Two bars of four beats: one bar line inside, seven ticks in all.
    EXPECT_EQ (editor->loopBar.getTicks().size(), 7u);
    EXPECT_EQ (barLines(), 1);

    // Half speed shows the phrase as four bars.
    player.speedFactor = 0.5;
    player.playPosition = 0.25;
    player.sendChangeMessage();
    pumpMessages();
    // Two bars at half speed count as 2 / 0.5 = 4, or 16 beats, which have 15 divisions between
    // them, 3 of them bar lines. The ends of the bar get no tick.
    EXPECT_EQ (editor->loopBar.getTicks().size(), 15u);
    EXPECT_EQ (barLines(), 3);
    EXPECT_FLOAT_EQ (editor->loopBar.getValue(), 0.25f);
}

// A file whose every event sits at its start has no bars: both bar boxes
// are empty and disabled with nothing selected, a new editor's refresh
// leaves the player's bar range as it is, the loop bar has no ticks, and the
// next file with bars fills the boxes again.
TEST_F (VeroRidEditorFixture, AFileOfNoBarsLeavesTheBarBoxesEmptyAndTheRangeAlone)
{
    open (MidiFileFixtures::writeFile (folder / "Empty.mid", {MidiFileFixtures::conductor (4, 4), namedTrack ("Silence", {})}, 480));
    settle();
    ASSERT_EQ (player.getFullPath(), (folder / "Empty.mid").getFullPathName());
    ASSERT_EQ (player.numBars.load(), 0);

    // Taken before the new editor exists and compared exactly afterwards, so even a write that
    // only rounds the values would show.
    const auto fromBar = plain ("fromBar"), barCount = plain ("barCount");
    makeEditor();
    pumpMessages();
    settle();

    for (auto* box : {&editor->startBarBox, &editor->barCountBox})
    {
        EXPECT_EQ (box->getNumItems(), 0);
        EXPECT_FALSE (box->isEnabled());
        // JUCE gives the id 0 when a combo box has no item selected.
        EXPECT_EQ (box->getSelectedId(), 0);
    }

    EXPECT_EQ (plain ("fromBar"), fromBar);
    EXPECT_EQ (plain ("barCount"), barCount);
    EXPECT_TRUE (editor->loopBar.getTicks().empty());

    open (writeBeat (folder / "Beat.mid"));
    EXPECT_EQ (itemTexts (editor->barCountBox).joinIntoString ("|"), "For 1 bars|For 2 bars");
    EXPECT_TRUE (editor->startBarBox.isEnabled());
    EXPECT_EQ (editor->loopBar.getTicks().size(), 7u);
}

TEST_F (VeroRidEditorFixture, ThePhrasewellPageChoosesATrackPerKey)
{
    open (writeBeat (folder / "Beat.mid"));
    auto& mouse = *mouseDriver;

    // The Setup button is on no page; its click is what shows this one.
    editor->setupButton.triggerClick();
    // triggerClick only posts the click, so the page changes once messages are pumped.
    pumpMessages();
    ASSERT_TRUE (editor->phrasewellPage.isVisible());
    EXPECT_FALSE (editor->mainPage.isVisible());
    EXPECT_EQ (editor->keyCountBox.getText(), "12 keys");
    EXPECT_EQ (editor->phrasewellList.getModel()->getNumRows(), 12);

    // One octave: names without octave numbers, tracks by name only.
    auto* row = dynamic_cast<VeroRidEditor::PhrasewellListItem*> (editor->phrasewellList.getComponentForRowNumber (1));
    ASSERT_NE (row, nullptr);
    // Row 1 is the key one above the home note: C at 60 gives C# at 61.
    EXPECT_EQ (row->label.getText(), "C#");
    EXPECT_EQ (itemTexts (row->trackMenu).joinIntoString ("|"), "Drums|Bass");
    EXPECT_EQ (row->label.getBounds(), Bounds (12, 2, 90, 24));
    EXPECT_EQ (row->trackMenu.getX(), 112);

    // The second key plays the bass.
    stepMenu (row->trackMenu, 1);
    // The index is the row's key counted from the home note, and the stored value is the track's
    // index, with Bass at 1.
    EXPECT_EQ (player.phrasewellTracks[1].load(), 1);

    mouse.click (at (editor->phrasewellToggle));
    EXPECT_TRUE (player.phrasewellEnabled.load());

    // Two octaves: names with octave numbers.
    stepMenu (editor->keyCountBox, 1);
    EXPECT_EQ (player.phrasewellKeyCount.load(), 24);
    EXPECT_EQ (editor->phrasewellList.getModel()->getNumRows(), 24);
    // Fetched again rather than kept, since the change of key count may have rebuilt the rows. Row
    // 0 is the home note itself, 60, shown as C3.
    row = dynamic_cast<VeroRidEditor::PhrasewellListItem*> (editor->phrasewellList.getComponentForRowNumber (0));
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->label.getText(), "C3");

    mouse.click (at (editor->doneButton));
    EXPECT_TRUE (editor->mainPage.isVisible());
    EXPECT_FALSE (editor->phrasewellPage.isVisible());

    // A high home note leaves room for fewer keys.
    for (int i = 0; i < 50; ++i)
        mouse.wheel (at (editor->homeNoteBox), 1.0f);
    // Fifty notches up from 60. MIDI notes end at 127, so from 110 there are 18 keys left: 12 fit,
    // while 24 would need notes up to 133. The items' ids are the key counts themselves.
    EXPECT_EQ (plain ("keyNote"), 110.0f);
    EXPECT_TRUE (editor->keyCountBox.isItemEnabled (12));
    EXPECT_FALSE (editor->keyCountBox.isItemEnabled (24));
    EXPECT_FALSE (editor->keyCountBox.isItemEnabled (60));

    // A loaded state shows its table.
    juce::MemoryBlock state;
    player.getStateInformation (state);
    // Cleared after saving, so the player's flag differs from the saved one and only loading the
    // state can set it again.
    player.phrasewellEnabled = false;
    player.setStateInformation (state.getData(), (int) state.getSize());
    settle();
    EXPECT_TRUE (editor->phrasewellToggle.getToggleState());
}

TEST_F (VeroRidEditorFixture, TheVelocityCurveButtonOpensTheCurveEditor)
{
    auto& mouse = *mouseDriver;
    mouse.click (at (editor->velocityCurveButton));
    // The curve editor opens in a call-out box of its own, which may take some turns of the
    // message loop, hence the wait. It is closed again below so that it does not stay open past
    // this test.
    EXPECT_TRUE (runMessageLoopUntil ([]
                                      { return findOpenEditor<PopupCurveEditor>() != nullptr; },
                                      2000));
    EXPECT_TRUE (closeAllCallOutBoxes());
}
