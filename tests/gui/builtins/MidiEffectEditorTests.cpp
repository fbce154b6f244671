// The MIDI effects' editors, driven the way a person uses them: clicks,
// menus, drags and keys, checked on the effect; changes made elsewhere (a
// loaded state, the pedal, a learned note) checked on the controls.
#include "gui/builtins/MidiFilterEditor.h"
#include "gui/builtins/RudidurIvaEditor.h"
#include "gui/builtins/VodeZazEditor.h"
#include "gui/builtins/VuravuDedEditor.h"

#include "EditorTestSupport.h"
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "gui/toolkit/ToolkitTestSupport.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

namespace
{
using Bounds = juce::Rectangle<int>;

// Given to a click on a note box to make it start learning. The Alt click used further down builds
// its own modifiers.
const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier);

// Converts the child's own bounds into the editor's coordinates, so the point is right for a child
// nested inside other components too. The mouse driver is built on the editor, so its points must
// be given in that space.
template <typename Editor>
juce::Point<int> centreOf (Editor& editor, juce::Component& c)
{
    return editor.getLocalArea (&c, c.getLocalBounds()).getCentre();
}

// Plays one block of MIDI through a MIDI effect, as a layer does.
void play (juce::AudioProcessor& effect, std::initializer_list<juce::MidiMessage> messages)
{
    // The 64 samples match the block size the effects are prepared with. The audio is cleared
    // because a new AudioBuffer leaves its samples uninitialised.
    juce::AudioBuffer<float> audio (2, 64);
    audio.clear();
    juce::MidiBuffer midi;
    int position = 0;

    // Each message gets its own sample position, 0, 1, 2 and so on, which keeps the order of the
    // list. A list must therefore stay within the 64 samples of the block. An empty list gives a
    // block without MIDI, which some tests use just to make the effect run.
    for (const auto& message : messages)
        midi.addEvent (message, position++);

    // The effect rewrites the MIDI buffer in place, and here its output is dropped on return.
    // Tests that look at the output build their own buffer instead.
    effect.processBlock (audio, midi);
}

// The order of the members matters: the scripted services must exist before the install object
// that refers to them, and the filter before its editor. Destruction runs the other way, so the
// filter and the services outlive the editor.
struct MidiFilterEditorFixture : ::testing::Test
{
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi{ui};
    MidiFilter filter{MidiFilter::getDescription()};
    std::unique_ptr<MidiFilterEditor> editor;

    void SetUp() override
    {
        giveEditor (filter);
        filter.prepareToPlay (48000.0, 64);
        ASSERT_TRUE (filter.hasEditor());
        // The caller owns the editor that comes back. The cast gives the tests the concrete type
        // and so its child components; another type would give null. A failed assertion in SetUp
        // makes googletest skip the test body, so the tests need not check the pointer again.
        editor.reset (dynamic_cast<MidiFilterEditor*> (filter.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    // The editor must go before its processor: a JUCE editor reports its deletion to the processor
    // it belongs to.
    void TearDown() override { editor.reset(); }

    juce::Point<int> at (juce::Component& c) { return centreOf (*editor, c); }
};
} // namespace

TEST_F (MidiFilterEditorFixture, ChildrenSitWhereTheLayoutPutsThem)
{
    EXPECT_EQ (editor->getWidth(), 294);
    EXPECT_EQ (editor->getHeight(), 632);

    // The expected bounds are relative to each component's direct parent, because they are
    // compared with getBounds. The failure message prints the actual bounds, so a row can be
    // updated from it after an intended layout change.
    const std::pair<juce::Component*, Bounds> cases[] = {
        {&editor->channelGroup, {20, 20, 254, 108}},
        {&editor->channelButton, {130, 50, 40, 24}},
        {&editor->lokeyBox, {130, 84, 40, 24}},
        {&editor->hikeyBox, {200, 84, 40, 24}},
        {&editor->modifyGroup, {20, 142, 254, 108}},
        {&editor->transposeBox, {105, 172, 36, 24}},
        {&editor->tposeLokeyBox, {151, 172, 40, 24}},
        {&editor->tposeHikeyBox, {214, 172, 40, 24}},
        {&editor->convChannelButton, {140, 206, 40, 24}},
        {&editor->sustainGroup, {20, 264, 254, 74}},
        {&editor->sustainMenu, {40, 294, 140, 24}},
        {&editor->sustainLamp, {214, 294, 40, 24}},
        {&editor->suppressGroup, {20, 352, 254, 130}},
        {&editor->allNotesToggle, {38, 382, 110, 24}},
        {&editor->repeatedToggle, {148, 382, 108, 24}},
        {&editor->pitchBendToggle, {38, 412, 110, 24}},
        {&editor->afterTouchToggle, {148, 412, 108, 24}},
        {&editor->systemToggle, {38, 442, 218, 20}},
        {&editor->controllerGroup, {20, 496, 254, 112}},
        {&editor->controllerModeMenu, {110, 494, 140, 20}},
        {&editor->controllerSlots[0], {38, 530, 60, 24}},
        {&editor->controllerSlots[2], {192, 530, 60, 24}},
        {&editor->controllerSlots[4], {115, 564, 60, 24}},
    };

    for (const auto& [component, bounds] : cases)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " " << component->getBounds().toString();

    // Labels stand left of their controls.
    EXPECT_EQ (editor->channelLabel.getText(), "MIDI Channel");
    // Only the edges are compared: each label must end exactly where its control begins, so moving
    // a control without its label fails here.
    EXPECT_EQ (editor->channelLabel.getRight(), editor->channelButton.getX());
    EXPECT_EQ (editor->transposeLabel.getRight(), editor->transposeBox.getX());
}

TEST_F (MidiFilterEditorFixture, ChannelAndControllerMenusSetTheFilter)
{
    MouseDriver mouse (*editor);
    EXPECT_EQ (editor->channelButton.getButtonText(), "ALL");
    EXPECT_EQ (editor->convChannelButton.getButtonText(), "NC");
    EXPECT_EQ (editor->controllerSlots[1].getButtonText(), "cc?");

    // The member is read through a function because it has to be loaded after the click, and
    // because the rows look at different fields, including single elements of filteredCC.
    struct Case
    {
        const char* what;
        juce::Button* button;
        int menuAnswer; // 0: dismissed
        std::function<int()> member;
        int expectedValue;
        juce::String expectedText;
    };

    // The rows run in order on one filter, so a dismissed menu must show what the row before it
    // left. Item 0 means dismissed, so the channel items are numbered one above the channel: 6
    // gives channel 5, and 1 gives 0, shown as "ALL" or "NC". Controller items are two above the
    // number: 9 gives CC7, 2 gives CC0 and 1 gives -1, an empty slot.
    const Case cases[] = {
        {"channel 5", &editor->channelButton, 6, [this]
         { return filter.midiChannel.load(); },
         5,
         "5"},
        {"channel menu dismissed", &editor->channelButton, 0, [this]
         { return filter.midiChannel.load(); },
         5,
         "5"},
        {"all channels", &editor->channelButton, 1, [this]
         { return filter.midiChannel.load(); },
         0,
         "ALL"},
        {"converted to 16", &editor->convChannelButton, 17, [this]
         { return filter.convChannel.load(); },
         16,
         "16"},
        {"no conversion", &editor->convChannelButton, 1, [this]
         { return filter.convChannel.load(); },
         0,
         "NC"},
        {"slot 2: CC7", &editor->controllerSlots[1], 9, [this]
         { return filter.filteredCC[1].load(); },
         7,
         "CC#7"},
        {"slot 2 menu dismissed", &editor->controllerSlots[1], 0, [this]
         { return filter.filteredCC[1].load(); },
         7,
         "CC#7"},
        {"slot 2: NONE", &editor->controllerSlots[1], 1, [this]
         { return filter.filteredCC[1].load(); },
         -1,
         "cc?"},
        {"slot 6: CC0", &editor->controllerSlots[5], 2, [this]
         { return filter.filteredCC[5].load(); },
         0,
         "CC#0"},
    };

    for (const auto& c : cases)
    {
        // The answer has to be queued before the click, since the click is what opens the menu
        // that uses it.
        ui.menuAnswers.push_back (c.menuAnswer);
        mouse.click (at (*c.button));
        EXPECT_EQ (c.member(), c.expectedValue) << c.what;
        EXPECT_EQ (c.button->getButtonText(), c.expectedText) << c.what;
    }

    // The channel menu ticks the current channel; the controller menu names
    // the controllers the framework knows.
    ui.menuAnswers.push_back (0);
    // The last conversion case set the channel back to 0, so "NC" is the item to be ticked. The
    // menu is dismissed, which leaves the filter as it was while the recorded menu can still be
    // read.
    mouse.click (at (editor->convChannelButton));
    juce::StringArray ticked;
    for (juce::PopupMenu::MenuItemIterator item (*ui.menus.back()); item.next();)
        if (item.getItem().isTicked)
            ticked.add (item.getItem().text);
    // The ticked texts are joined before the comparison, so a second ticked item would fail the
    // test as well as a wrong one.
    EXPECT_EQ (ticked.joinIntoString (","), "NC");

    ui.menuAnswers.push_back (0);
    mouse.click (at (editor->controllerSlots[0]));
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator item (*ui.menus.back()); item.next();)
        texts.add (item.getItem().text);
    // One "NONE" item and the 128 controllers 0 to 127 make 129. Controller n therefore sits at
    // index n + 1, which is why the next lines index with 1 + 7 and 1 + 3.
    EXPECT_EQ (texts.size(), 129);
    EXPECT_EQ (texts[0], "NONE");
    EXPECT_EQ (texts[1 + 7], "CC7 " + juce::String (juce::MidiMessage::getControllerName (7)));
    // Controller 3 has no name in the framework, so its item is the bare number with nothing after
    // it.
    EXPECT_EQ (texts[1 + 3], "CC3");
}

TEST_F (MidiFilterEditorFixture, TogglesMenusAndBoxesWriteTheFilter)
{
    MouseDriver mouse (*editor);

    // Each toggle is paired with the atomic flag it must change, so a toggle wired to the wrong
    // flag leaves its own one unchanged and fails.
    const std::pair<juce::ToggleButton*, std::atomic<bool>*> toggles[] = {
        {&editor->allNotesToggle, &filter.suppressAllNoteEvents},
        {&editor->repeatedToggle, &filter.suppressMultipleNoteOns},
        {&editor->pitchBendToggle, &filter.suppressPitchBend},
        {&editor->afterTouchToggle, &filter.suppressAfterTouch},
        {&editor->systemToggle, &filter.suppressSystemMessages},
    };

    for (const auto& [toggle, member] : toggles)
    {
        // The click is checked against the value before it rather than against a fixed one, so the
        // test does not depend on which flags start out on.
        const auto before = member->load();
        mouse.click (at (*toggle));
        EXPECT_NE (member->load(), before) << toggle->getButtonText();
    }

    // The sustain modes and the controller list's meaning, by arrow keys.
    stepMenu (*editor, editor->sustainMenu, 2);
    EXPECT_EQ (filter.sustainMode.load(), MidiFilter::emulateSustain);
    EXPECT_EQ (editor->sustainMenu.getText(), "Emulate");
    stepMenu (*editor, editor->controllerModeMenu, -1);
    EXPECT_TRUE (filter.passFilteredCCs.load());

    // Dragging the transpose box up 30 pixels: three semitones.
    const auto transpose = at (editor->transposeBox);
    // Screen y grows downwards, so subtracting from it moves the mouse up. Thirty pixels for three
    // semitones means ten pixels each. The drag comes in two moves of 15 on purpose: a box that
    // rounded each move down on its own would reach only 2, so the remainder has to carry over.
    mouse.press (transpose);
    mouse.drag (transpose - juce::Point<int> (0, 15));
    mouse.drag (transpose - juce::Point<int> (0, 30));
    mouse.release (transpose - juce::Point<int> (0, 30));
    EXPECT_EQ (filter.transposeOffset.load(), 3);
    // The text carries an explicit plus sign, which tells an upward shift from a plain number.
    EXPECT_EQ (editor->transposeBox.getButtonText(), "+3");
}

TEST_F (MidiFilterEditorFixture, ThePedalLampAndLearnedNotesFollowTheFilter)
{
    MouseDriver mouse (*editor);

    // The emulated pedal lights "SUS" while it is down.
    filter.sustainMode.store (MidiFilter::emulateSustain);
    // Controller 64 is the sustain pedal in the MIDI standard; 127 presses it and the 0 sent
    // further down lets it go.
    play (filter, {juce::MidiMessage::controllerEvent (1, 64, 127)});
    // The filter's block only leaves an event behind. Delivering it by hand passes it on without
    // waiting, and the message loop that follows gives the editor the chance to update its lamp.
    filter.getAudioThreadEvents().deliverPending();
    EXPECT_TRUE (runMessageLoopUntil ([this]
                                      { return editor->sustainLamp.getText() == "SUS"; },
                                      2000));
    play (filter, {juce::MidiMessage::controllerEvent (1, 64, 0)});
    filter.getAudioThreadEvents().deliverPending();
    EXPECT_TRUE (runMessageLoopUntil ([this]
                                      { return editor->sustainLamp.getText().isEmpty(); },
                                      2000));

    // A right click makes the lowest-note box learn; the next note the
    // filter hears sets it, also when the filter drops that note.
    filter.suppressAllNoteEvents.store (true);
    // Dropping of all notes was switched on just before. The learning must therefore pick the note
    // up on its way in, as it never appears in the filter's output.
    mouse.click (at (editor->lokeyBox), rightButton);
    ASSERT_TRUE (editor->lokeyBox.isLearning());
    play (filter, {juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100)});
    filter.getAudioThreadEvents().deliverPending();
    EXPECT_TRUE (runMessageLoopUntil ([this]
                                      { return ! editor->lokeyBox.isLearning(); },
                                      2000));
    // The learned number has to reach both the filter's field and the text on the box, so both are
    // compared with note 50.
    EXPECT_EQ (filter.lokey.load(), 50);
    EXPECT_EQ (editor->lokeyBox.getButtonText(), NoteBox::getNoteName (50, 3));

    // A state loaded while the editor is open shows everywhere.
    MidiFilter other{MidiFilter::getDescription()};
    // The state comes from a second filter, so the open editor can learn of these values only
    // through the loaded state and not through any control of its own.
    other.midiChannel.store (3);
    other.hikey.store (90);
    other.filteredCC[2].store (11);
    other.sustainMode.store (MidiFilter::emulateSustainLatched);
    juce::MemoryBlock state;
    other.getStateInformation (state);
    filter.suppressSystemMessages.store (false); // not part of the state, but shown on every refresh
    filter.setStateInformation (state.getData(), (int) state.getSize());
    filter.getAudioThreadEvents().deliverPending();
    // The wait is on one control and the others are checked straight after it, because a single
    // refresh updates them together. It is an assertion since the checks below would mean nothing
    // if that refresh had not come.
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return editor->channelButton.getButtonText() == "3"; },
                                      2000));
    EXPECT_EQ (editor->hikeyBox.getButtonText(), NoteBox::getNoteName (90, 3));
    EXPECT_FALSE (editor->systemToggle.getToggleState());
    EXPECT_EQ (editor->controllerSlots[2].getButtonText(), "CC#11");
    EXPECT_EQ (editor->sustainMenu.getText(), "Em + Latch");
}

namespace
{
// The effect is declared before the editor and so outlives it. No scripted services are installed
// here, as these tests use combo boxes, toggles and buttons only, and none of them answers a popup
// menu or a file dialog.
struct VodeZazEditorFixture : ::testing::Test
{
    VodeZaz vodeZaz{VodeZaz::getDescription()};
    std::unique_ptr<VodeZazEditor> editor;

    void SetUp() override
    {
        giveEditor (vodeZaz);
        vodeZaz.prepareToPlay (48000.0, 64);
        // Without this block the reset that is pending after preparation would still be waiting,
        // and the first count of All Notes Off messages in a test would be 16 instead of 0.
        play (vodeZaz, {}); // takes the first reset
        ASSERT_TRUE (vodeZaz.hasEditor());
        editor.reset (dynamic_cast<VodeZazEditor*> (vodeZaz.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override { editor.reset(); }

    // The All Notes Off messages the next block sends: one per channel
    // after a reset.
    int allNotesOffInNextBlock()
    {
        // Counting is not free of side effects: it runs a block, and that block uses up a pending
        // reset. A second call right after the first therefore returns 0, which the pool test
        // relies on. The MIDI buffer goes in empty, so whatever is counted was made by the effect.
        juce::AudioBuffer<float> audio (2, 64);
        juce::MidiBuffer midi;
        vodeZaz.processBlock (audio, midi);
        int count = 0;
        for (const auto metadata : midi)
            count += metadata.getMessage().isAllNotesOff() ? 1 : 0;
        return count;
    }

    // Reads the texts by index, in the order the box shows them, so that a whole list can be
    // compared as one string. Item ids play no part here.
    static juce::StringArray itemsOf (juce::ComboBox& box)
    {
        juce::StringArray items;
        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (box.getItemText (i));
        return items;
    }
};
} // namespace

// The voices box and the master box have the same bounds on purpose: only one of them is visible
// at a time, depending on the mode. The background picture is checked at its own size, which is
// larger than the editor.
TEST_F (VodeZazEditorFixture, ChildrenSitWhereTheLayoutPutsThem)
{
    EXPECT_EQ (editor->getWidth(), 540);
    EXPECT_EQ (editor->getHeight(), 85);

    const std::pair<juce::Component*, Bounds> cases[] = {
        {&editor->poolBox, {76, 16, 60, 24}},
        {&editor->firstChannelBox, {266, 16, 60, 24}},
        {&editor->voicesBox, {460, 16, 60, 24}},
        {&editor->masterBox, {460, 16, 60, 24}},
        {&editor->randomToggle, {20, 48, 80, 24}},
        {&editor->resetButton, {110, 48, 50, 24}},
        {&editor->modeBox, {400, 48, 120, 24}},
    };

    for (const auto& [component, bounds] : cases)
        EXPECT_EQ (component->getBounds(), bounds) << component->getBounds().toString();

    // The pool list starts at 2, so the first item already stands for two channels; index and
    // channel count differ by 2.
    EXPECT_EQ (itemsOf (editor->poolBox).joinIntoString (" "), "2 3 4 5 6 7 8 9 10 11 12 13 14 15 16");
    // The voices list does not simply count up to its end: the seventeenth item is 32, not 17. An
    // index must therefore not be taken for a number of voices.
    EXPECT_EQ (itemsOf (editor->voicesBox)[16], "32");
    EXPECT_EQ (itemsOf (editor->modeBox).joinIntoString (","), "Mono/EP,Chord,Ch/AR,Knob,Knob/RT,cc126,cc126/RT,MPE Synth,MPE Kbd");
    EXPECT_EQ (VodeZazEditor::getBackgroundPicture().getBounds(), juce::Rectangle<int> (0, 0, 1100, 174));
}

TEST_F (VodeZazEditorFixture, TheMpeModesSwapVoicesForTheMasterChannel)
{
    MouseDriver mouse (*editor);
    EXPECT_TRUE (editor->voicesBox.isVisible());
    EXPECT_TRUE (editor->voicesBox.isEnabled());
    EXPECT_FALSE (editor->masterBox.isVisible());

    // Chord mode: the voices box greys out, "Random" stays.
    stepMenu (*editor, editor->modeBox, 1);
    // The editor starts on the first mode, "Mono/EP", so one step reaches "Chord". Six more reach
    // index 7, "MPE Synth", in the order the layout test lists.
    EXPECT_EQ (vodeZaz.getMode(), VodeZaz::chord);
    EXPECT_FALSE (editor->voicesBox.isEnabled());
    EXPECT_FALSE (editor->voicesLabel.isEnabled());
    EXPECT_TRUE (editor->randomToggle.isEnabled());

    // "MPE Synth": the first channel moves off 1, the master box lists the
    // channels outside the pool 2..5 and the one after it.
    stepMenu (*editor, editor->modeBox, 6);
    EXPECT_EQ (vodeZaz.getMode(), VodeZaz::mpeSynth);
    // The checks below need the boxes as they stand once the mode change has worked through the
    // message queue, so the queue is emptied first.
    pumpMessages();
    // The pool of 4 now covers channels 2 to 5. With channel 6, the one after it, also left out,
    // the master list keeps 1 and 7 to 16, which is eleven items.
    EXPECT_EQ (vodeZaz.getFirstMidiChannel(), 2);
    EXPECT_FALSE (editor->voicesBox.isVisible());
    EXPECT_TRUE (editor->masterBox.isVisible());
    EXPECT_TRUE (editor->masterLabel.isVisible());
    EXPECT_FALSE (editor->randomToggle.isEnabled());
    EXPECT_EQ (editor->firstChannelBox.getText(), "2");
    EXPECT_EQ (itemsOf (editor->masterBox).joinIntoString (" "), "1 7 8 9 10 11 12 13 14 15 16");

    // Choosing a master channel changes nothing else.
    stepMenu (*editor, editor->masterBox, 1);
    // The list jumps from 1 to 7, so one step down from master channel 1 gives 7. The box has to
    // pass on the channel written in the item, not its position.
    EXPECT_EQ (vodeZaz.mpeMasterChannel.load(), 7);
    EXPECT_EQ (vodeZaz.getPoolSize(), 4);
    EXPECT_EQ (vodeZaz.getFirstMidiChannel(), 2);
}

TEST_F (VodeZazEditorFixture, APoolChangeResetsOnceAndButtonsReachTheProcessor)
{
    MouseDriver mouse (*editor);
    // Checks the starting point: no reset may be waiting, or the 16 messages counted below could
    // come from before the pool change.
    ASSERT_EQ (allNotesOffInNextBlock(), 0);

    // A larger pool: the refilled first-channel box sets its channel again,
    // and that resets the processor.
    stepMenu (*editor, editor->poolBox, 2);
    // The refilled first-channel box acts through the message queue, so the queue has to run
    // before the next block is looked at.
    pumpMessages();
    EXPECT_EQ (vodeZaz.getPoolSize(), 6);
    EXPECT_EQ (editor->poolBox.getText(), "6");
    // The pool goes from 4 to 6 in two steps. A reset sends one All Notes Off on each of the 16
    // channels, so 16 stands for one reset; the 0 from the block after it shows that no second one
    // was left waiting.
    EXPECT_EQ (allNotesOffInNextBlock(), 16);
    EXPECT_EQ (allNotesOffInNextBlock(), 0);

    mouse.click (centreOf (*editor, editor->resetButton));
    EXPECT_EQ (allNotesOffInNextBlock(), 16);

    mouse.click (centreOf (*editor, editor->randomToggle));
    EXPECT_TRUE (vodeZaz.randomMode.load());

    stepMenu (*editor, editor->voicesBox, 2);
    // The item ids of the voices box are the voice counts themselves, so the selected id can be
    // compared directly with the processor's value.
    EXPECT_EQ (vodeZaz.getVoicesPerChannel(), editor->voicesBox.getSelectedId());
}

TEST_F (VodeZazEditorFixture, ALoadedStateShowsInTheEditor)
{
    // The state is made by a second processor with a mode, a pool size and a master channel that
    // the open editor does not show yet. The mode also decides which boxes are visible, so loading
    // it has to update visibility as well as texts.
    VodeZaz other{VodeZaz::getDescription()};
    other.setMode (VodeZaz::mpeKeyboard);
    other.setPoolSize (3);
    other.mpeMasterChannel.store (16);
    juce::MemoryBlock state;
    other.getStateInformation (state);

    vodeZaz.setStateInformation (state.getData(), (int) state.getSize());
    // Loading a state reaches the editor through the message loop, and no block is played in
    // between. The mode text is waited for first, and the other controls are then read from the
    // same update.
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return editor->modeBox.getText() == "MPE Kbd"; },
                                      2000));
    EXPECT_TRUE (editor->masterBox.isVisible());
    EXPECT_FALSE (editor->voicesBox.isVisible());
    EXPECT_FALSE (editor->randomToggle.isEnabled());
    EXPECT_EQ (editor->poolBox.getText(), "3");
    EXPECT_EQ (editor->masterBox.getText(), "16");
}

namespace
{
// The parameters live in a value tree state, so these tests read and set them by id. The editor
// follows in two ways: attached controls follow the parameter, and the labels and the visible set
// of controls follow the effect's announcement after a block.
struct VuravuDedEditorFixture : ::testing::Test
{
    VuravuDed effect{VuravuDed::getDescription()};
    std::unique_ptr<VuravuDedEditor> editor;

    void SetUp() override
    {
        giveEditor (effect);
        effect.prepareToPlay (48000.0, 64);
        ASSERT_TRUE (effect.hasEditor());
        editor.reset (dynamic_cast<VuravuDedEditor*> (effect.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override { editor.reset(); }

    // Reads the parameter in its own units, such as milliseconds or note numbers, not as the 0 to
    // 1 value a host sees. The id must exist, because an unknown one gives a null pointer and that
    // is dereferenced here.
    float plain (const char* id) { return effect.valueTreeState.getRawParameterValue (id)->load(); }

    void setPlain (const char* id, float value)
    {
        // The host-facing setter takes a value from 0 to 1, so the plain value is converted first.
        // Setting it this way also notifies the listeners, as a change coming from the host would.
        auto* parameter = effect.valueTreeState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // One block, so the effect rebuilds from its parameters and announces
    // it; then the announcement reaches the editor.
    void settle()
    {
        // The three steps depend on each other: the block produces the announcement, delivering it
        // queues the editor's update, and the message pump carries that update out. Left in
        // another order, the editor would still show the old values.
        play (effect, {});
        effect.getAudioThreadEvents().deliverPending();
        pumpMessages();
    }
};
} // namespace

// The two range sliders share one place because only one is shown at a time. The brightened colour
// at the end shows that fractions are cut, not rounded: the blue part 0x3f is 63, and 255 - 192 /
// 1.4 is 117.86, which becomes 117 or 0x75; rounding would give 0x76.
TEST_F (VuravuDedEditorFixture, ChildrenSitWhereTheLayoutPutsThem)
{
    EXPECT_EQ (editor->getWidth(), 500);
    EXPECT_EQ (editor->getHeight(), 328);

    const std::pair<juce::Component*, Bounds> cases[] = {
        {&editor->timeGroup, {20, 14, 460, 160}},
        {&editor->rangeCombo, {36, 40, 120, 24}},
        {&editor->noteTypeCombo, {194, 40, 160, 24}},
        {&editor->maxBeatDivCombo, {364, 40, 100, 24}},
        {&editor->minRangeLabel, {36, 74, 182, 24}},
        {&editor->maxPresetButtons[0], {218, 74, 30, 24}},
        {&editor->maxPresetButtons[5], {344, 74, 16, 24}},
        {&editor->maxPresetButtons[10], {440, 74, 24, 24}},
        {&editor->msRangeSlider, {36, 108, 428, 20}},
        {&editor->bpmRangeSlider, {36, 108, 428, 20}},
        {&editor->minPresetButtons[0], {36, 138, 30, 24}},
        {&editor->minPresetButtons[10], {258, 138, 24, 24}},
        {&editor->maxRangeLabel, {282, 138, 182, 24}},
        {&editor->pitchGroup, {20, 186, 460, 110}},
        {&editor->pitchJitterToggle, {34, 182, 100, 24}},
        {&editor->triggerLabel, {40, 216, 116, 24}},
        {&editor->minTriggerBox, {156, 216, 36, 24}},
        {&editor->triggerToLabel, {192, 216, 30, 24}},
        {&editor->maxTriggerBox, {222, 216, 36, 24}},
        {&editor->mainNoteToggle, {284, 216, 140, 24}},
        {&editor->mainNoteBox, {424, 216, 36, 24}},
        {&editor->percentBox, {70, 250, 36, 24}},
        {&editor->outputLabel, {106, 250, 190, 24}},
        {&editor->minOutputBox, {296, 250, 36, 24}},
        {&editor->outputToLabel, {332, 250, 30, 24}},
        {&editor->maxOutputBox, {362, 250, 36, 24}},
    };

    for (const auto& [component, bounds] : cases)
        EXPECT_EQ (component->getBounds(), bounds) << component->getBounds().toString();

    EXPECT_EQ (editor->rangeCombo.getItemText (0), "0-150 msec");
    EXPECT_EQ (editor->rangeCombo.getItemText (1), "1/64 +/- %");
    EXPECT_EQ (editor->rangeCombo.getItemText (7), "1/1 +/- %");
    EXPECT_EQ (editor->maxBeatDivCombo.getItemText (6), "min 1/64");
    EXPECT_EQ (editor->noteTypeCombo.getItemText (7), "All note times");

    // Brightening: 255 - (255 - c) / 1.4, whole numbers.
    EXPECT_EQ (VuravuDedEditor::brightened (juce::Colour (0xff92683f)), juce::Colour (0xffb19375));
}

TEST_F (VuravuDedEditorFixture, TheRangeChoiceSwapsTheTimeControls)
{
    MouseDriver mouse (*editor);
    // The labels are filled in from the effect's announcement, so one block has to pass before
    // their first texts can be checked.
    settle();
    EXPECT_EQ (editor->minRangeLabel.getText(), "min  0.0 ms");
    EXPECT_EQ (editor->maxRangeLabel.getText(), "max  150.0 ms");
    EXPECT_TRUE (editor->msRangeSlider.isVisible());
    EXPECT_FALSE (editor->bpmRangeSlider.isVisible());
    EXPECT_FALSE (editor->noteTypeCombo.isVisible());
    EXPECT_FALSE (editor->minPresetButtons[3].isVisible());

    // "1/16 +/- %": the note-value controls; the divisor combo is shown but
    // greyed out while the times are arbitrary.
    stepMenu (*editor, editor->rangeCombo, 3);
    // Item 0 is the millisecond range and the note values start at 1 with 1/64, so item 3 is 1/16.
    // The parameter changes with the key press itself, while the controls below swap only after
    // the block in settle.
    EXPECT_EQ (plain ("rangeIndex"), 3.0f);
    settle();
    EXPECT_FALSE (editor->msRangeSlider.isVisible());
    EXPECT_TRUE (editor->bpmRangeSlider.isVisible());
    EXPECT_TRUE (editor->noteTypeCombo.isVisible());
    EXPECT_TRUE (editor->maxBeatDivCombo.isVisible());
    EXPECT_FALSE (editor->maxBeatDivCombo.isEnabled());
    EXPECT_TRUE (editor->maxPresetButtons[10].isVisible());
    // With a shift of zero the label shows the note value alone. A percentage is added only when
    // there is one, as in the last check of this test.
    EXPECT_EQ (editor->minRangeLabel.getText(), "min 1/16");

    stepMenu (*editor, editor->noteTypeCombo, 1);
    EXPECT_EQ (plain ("bpmBits"), 1.0f);
    settle();
    EXPECT_TRUE (editor->maxBeatDivCombo.isEnabled());

    // Presets: a lower "100" while the upper value is 50 pushes both to 100;
    // a lower "-33" then leaves the upper one; an upper "-67" pushes the
    // lower one down.
    setPlain ("bpmMax", 50.0f);
    // The clamping below starts from an upper value of 50, so that change has to reach the editor
    // before the first preset button is clicked.
    pumpMessages();

    struct Case
    {
        SimpleButton* button;
        float lower, upper;
    };

    // Each row starts from what the row before it left. The first sets the lower value to 100,
    // above the upper 50, so both become 100. The second lowers only the lower value to -33.3,
    // which is still in order. The third sets the upper value to -66.7, below -33.3, so the lower
    // one is pulled down to it.
    const Case cases[] = {
        {&editor->minPresetButtons[10], 100.0f, 100.0f},
        {&editor->minPresetButtons[4], -33.3333f, 100.0f},
        {&editor->maxPresetButtons[2], -66.6666f, -66.6666f},
    };

    for (const auto& c : cases)
    {
        mouse.click (centreOf (*editor, *c.button));
        pumpMessages();
        // The thirds cannot be stored exactly and also pass through the 0 to 1 conversion on their
        // way to the parameter, so they are compared with a tolerance.
        EXPECT_NEAR (plain ("bpmMin"), c.lower, 1.0e-3) << c.button->getButtonText();
        EXPECT_NEAR (plain ("bpmMax"), c.upper, 1.0e-3) << c.button->getButtonText();
    }

    settle();
    // The label rounds the lower value of -66.6666 to a whole -67 and puts it after the note
    // value.
    EXPECT_EQ (editor->minRangeLabel.getText(), "min 1/16 -67%");
}

TEST_F (VuravuDedEditorFixture, PitchBoxesKeepTheirRangesInOrderAndLearnNotes)
{
    MouseDriver mouse (*editor);

    // Dragging the lowest trigger note up past the highest takes it along.
    setPlain ("maxTriggerNote", 60.0f);
    // The highest note must have reached its box before the drag starts, as the drag of the other
    // box is compared with it.
    pumpMessages();
    const auto box = centreOf (*editor, editor->minTriggerBox);
    mouse.press (box);
    // The mouse moves up in 40 steps of 10 pixels, like a real drag. The distance is only meant to
    // be far enough to pass note 60, so the test does not fix the final note, just that both ends
    // of the range are equal there.
    for (int dy = 10; dy <= 400; dy += 10)
        mouse.drag (box - juce::Point<int> (0, dy));
    mouse.release (box - juce::Point<int> (0, 400));
    EXPECT_GT (plain ("minTriggerNote"), 60.0f);
    EXPECT_EQ (plain ("maxTriggerNote"), plain ("minTriggerNote"));

    // The host lowering the highest output note below the lowest: the
    // lowest comes along once the effect has rebuilt.
    setPlain ("minOutputNote", 70.0f);
    setPlain ("maxOutputNote", 50.0f);
    settle();
    // The 50 that was set does not stay: after one block the highest note reads 70, the value of
    // the lowest. The effect makes this correction itself, so it also covers changes that never
    // went through a box.
    EXPECT_EQ (plain ("maxOutputNote"), 70.0f);

    // An output box learns with an Alt click, from any event's second byte:
    // a controller's number.
    mouse.click (centreOf (*editor, editor->mainNoteBox), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    ASSERT_TRUE (editor->mainNoteBox.isLearning());
    // Controller 74 has 74 as its second byte and 10 as its third. Learning 74 shows that the box
    // takes the number and not the value, and that an event other than a note is enough.
    play (effect, {juce::MidiMessage::controllerEvent (1, 74, 10)});
    effect.getAudioThreadEvents().deliverPending();
    EXPECT_TRUE (runMessageLoopUntil ([this]
                                      { return ! editor->mainNoteBox.isLearning(); },
                                      2000));
    EXPECT_EQ (plain ("mainNote"), 74.0f);
}

TEST_F (VuravuDedEditorFixture, TheMainNoteSwitchDecidesWhatUnjitteredNotesBecome)
{
    MouseDriver mouse (*editor);

    // No delay, every trigger note kept from the random draw.
    setPlain ("msMax", 0.0f);
    // With the maximum delay at 0 a note leaves in the block it came in with, which the helper
    // below relies on. A jitter of 0 percent keeps the random draw out of the result, so the notes
    // can be compared exactly.
    setPlain ("pitchJitterPercent", 0.0f);
    setPlain ("mainNote", 72.0f);
    mouse.click (centreOf (*editor, editor->pitchJitterToggle));
    EXPECT_EQ (plain ("pitchJitterEnable"), 1.0f);

    // Sends one note-on and returns the number of the first note-on that comes out, or -1 if none
    // does. The note-off goes in a block of its own, so no key stays held when the helper is
    // called again. That block has its own buffer, so the output of the first is still there to be
    // searched.
    auto noteOut = [this] (int key)
    {
        juce::AudioBuffer<float> audio (2, 64);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
        effect.processBlock (audio, midi);
        play (effect, {juce::MidiMessage::noteOff (1, key)});
        for (const auto metadata : midi)
            if (metadata.getMessage().isNoteOn())
                return metadata.getMessage().getNoteNumber();
        return -1;
    };

    EXPECT_EQ (noteOut (50), 50);
    mouse.click (centreOf (*editor, editor->mainNoteToggle));
    EXPECT_EQ (plain ("mainNoteEnable"), 1.0f);
    // The same key 50 went out as 50 before the switch, so the 72 can come only from the main
    // note.
    EXPECT_EQ (noteOut (50), 72);

    // Off again: the key passes, and the parameter keeps the main note.
    mouse.click (centreOf (*editor, editor->mainNoteToggle));
    EXPECT_EQ (noteOut (50), 50);
    // The switch has a parameter of its own, so turning it off must not overwrite the chosen note.
    // Turning it on again would bring back 72.
    EXPECT_EQ (plain ("mainNote"), 72.0f);
}

namespace
{
struct RudidurIvaEditorFixture : ::testing::Test
{
    // Declared first, so the test folders are in place before the effect is built and are removed
    // only after the effect and its editor are gone. The preset files written by the tests go
    // through the effect's user settings.
    ScopedTestFolders folders;
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi{ui};
    RudidurIva effect{RudidurIva::getDescription()};
    std::unique_ptr<RudidurIvaEditor> editor;

    void SetUp() override
    {
        giveEditor (effect);
        effect.prepareToPlay (48000.0, 64);
        ASSERT_TRUE (effect.hasEditor());
        editor.reset (dynamic_cast<RudidurIvaEditor*> (effect.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override { editor.reset(); }

    // One block and its change message.
    void settle()
    {
        // The labels, the lamp and the button texts follow the effect only after a block has run
        // and its message has been delivered and handled, in that order.
        play (effect, {});
        effect.getAudioThreadEvents().deliverPending();
        pumpMessages();
    }

    // Asks the editor's own function for the folder, so the files a test writes are the ones the
    // menu lists.
    juce::File presets() const { return RudidurIvaEditor::getPresetFolder (effect.getUserSettings()); }

    // The texts of a menu's items, sub-menus as "name/" and their items after.
    static juce::StringArray describe (const juce::PopupMenu& menu)
    {
        // Calls itself for sub-menus and indents their items by two spaces. An item with an id
        // gets " #" and the id after its text; a header, with no positive id, stays bare. That
        // mark is how the preset test tells the files from the headers and folders.
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
        {
            const auto& i = item.getItem();
            if (i.subMenu != nullptr)
            {
                texts.add (i.text + "/");
                for (auto& inner : describe (*i.subMenu))
                    texts.add ("  " + inner);
            }
            else
                texts.add (i.text + (i.itemID > 0 ? " #" + juce::String (i.itemID) : juce::String()));
        }
        return texts;
    }
};
} // namespace

TEST_F (RudidurIvaEditorFixture, ChildrenSitWhereTheLayoutPutsThem)
{
    EXPECT_EQ (editor->getWidth(), 470);
    EXPECT_EQ (editor->getHeight(), 648);

    // Two controls overlap their neighbours on purpose: each "bpm" toggle lies inside the bounds
    // of the knob it belongs to, for example the start delay's toggle at y 333 in a knob that
    // reaches from 258 to 368.
    const std::pair<juce::Component*, Bounds> cases[] = {
        {&editor->presetLabel, {20, 20, 406, 24}},
        {&editor->lamp, {428, 22, 20, 20}},
        {&editor->loadButton, {20, 54, 120, 24}},
        {&editor->saveButton, {160, 54, 120, 24}},
        {&editor->triggeringGroup, {10, 98, 310, 140}},
        {&editor->controllerButton, {30, 128, 180, 24}},
        {&editor->ccMinBox, {94, 158, 36, 24}},
        {&editor->ccMaxBox, {154, 158, 36, 24}},
        {&editor->passToggle, {30, 184, 180, 24}},
        {&editor->probability, {220, 118, 80, 100}},
        {&editor->curveButton, {350, 128, 90, 80}},
        {&editor->inputGroup, {10, 248, 450, 140}},
        {&editor->triggerModeBox, {30, 278, 230, 24}},
        {&editor->velocitySourceBox, {30, 336, 230, 22}},
        {&editor->startDelay, {280, 258, 80, 110}},
        {&editor->startDelayBpm, {294, 333, 66, 18}},
        {&editor->exitGroup, {240, 398, 220, 200}},
        {&editor->exitActionButton, {260, 424, 134, 24}},
        {&editor->exitNoteBox, {400, 424, 40, 24}},
        {&editor->exitGate, {360, 448, 80, 130}},
        {&editor->exitGateBpm, {374, 543, 66, 18}},
    };

    for (const auto& [component, bounds] : cases)
        EXPECT_EQ (component->getBounds(), bounds) << component->getBounds().toString();

    EXPECT_EQ (editor->presetLabel.getText(), "Preset: None");
    EXPECT_EQ (editor->enterActionButton.getButtonText(), "Send Note-ON");
    EXPECT_EQ (editor->exitActionButton.getButtonText(), "Trigger Note");
    EXPECT_EQ (RudidurIvaEditor::actionName (7), "Do Nothing");
}

TEST_F (RudidurIvaEditorFixture, PresetsSaveAndLoadThroughTheMenu)
{
    MouseDriver mouse (*editor);

    // An empty folder: only the header, and nothing to choose.
    ui.menuAnswers.push_back (0);
    mouse.click (centreOf (*editor, editor->loadButton));
    // Asserted rather than expected, because the next line reads the last recorded menu and there
    // must be one.
    ASSERT_EQ (ui.menus.size(), 1u);
    EXPECT_EQ (describe (*ui.menus.back()).joinIntoString ("|"), "No presets saved yet");
    // Nothing has been saved yet, but the folder exists once the menu has been opened.
    EXPECT_TRUE (presets().isDirectory());

    // Saved as "Lead.xml": the name goes into the effect, the file and the label.
    effect.ccMax.store (100);
    // The file chosen in the dialog is queued before the click on "Save". The effect's upper
    // controller limit was set to 100 first, so this file can later be told from the copies that
    // carry 90.
    ui.fileAnswers.push_back (presets().getChildFile ("Lead.xml"));
    mouse.click (centreOf (*editor, editor->saveButton));
    EXPECT_EQ (ui.shown.back().title, "Save/replace preset file");
    EXPECT_EQ (ui.shown.back().patterns, "*.xml");
    EXPECT_EQ (effect.presetName, "Lead");
    EXPECT_EQ (editor->presetLabel.getText(), "Preset: Lead");
    // The file is parsed again from disk, so the checks cover what was written and not what the
    // effect holds in memory. Parsing gives null if the text is not valid XML, hence the
    // assertion.
    auto saved = juce::XmlDocument::parse (presets().getChildFile ("Lead.xml"));
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getTagName(), "RudidurIva");
    EXPECT_EQ (saved->getStringAttribute ("presetName"), "Lead");
    EXPECT_TRUE (presets().getChildFile ("Lead.xml").loadFileAsString().contains ("\r\n"));

    // More files: one without a name, one in a sub-folder, one in capitals,
    // one that is no XML and one of another effect.
    saved->removeAttribute ("presetName");
    // Only the parsed copy in memory is changed; "Lead.xml" on disk keeps its name and its 100.
    // The copies written below therefore have no preset name and a limit of 90.
    saved->setAttribute ("ccMax", 90);
    ASSERT_TRUE (saved->writeTo (presets().getChildFile ("Bass.xml")));
    ASSERT_TRUE (presets().getChildFile ("Drums").createDirectory());
    ASSERT_TRUE (saved->writeTo (presets().getChildFile ("Drums/Kick.xml")));
    ASSERT_TRUE (saved->writeTo (presets().getChildFile ("Loud.XML")));
    ASSERT_TRUE (presets().getChildFile ("Broken.xml").replaceWithText ("not a preset"));
    ASSERT_TRUE (juce::XmlElement ("Other").writeTo (presets().getChildFile ("Other.xml")));

    ui.menuAnswers.push_back (0);
    mouse.click (centreOf (*editor, editor->loadButton));
    // Every ".xml" file once, the sub-folder's in its sub-menu, numbered 1
    // to 5 across both; "Loud.XML" left out.
    auto texts = describe (*ui.menus.back());
    EXPECT_TRUE (texts.contains ("Drums/"));
    juce::StringArray names;
    juce::Array<int> numbers;
    // Only the items with a number are files, so "Drums/" is passed over. A number used twice
    // would be added once, leaving fewer than five in the list and failing the comparison below.
    for (auto& text : texts)
        if (text.contains (" #"))
        {
            names.add (text.upToFirstOccurrenceOf (" #", false, false));
            numbers.addIfNotAlreadyThere (text.fromLastOccurrenceOf ("#", false, false).getIntValue());
        }
    // Folder listings come in no fixed order, so both lists are sorted before they are compared.
    // "Kick" comes first because its sub-menu indent of two spaces sorts before letters.
    names.sort (false);
    numbers.sort();
    EXPECT_EQ (names.joinIntoString ("|"), "  Kick|Bass|Broken|Lead|Other");
    EXPECT_EQ (numbers, juce::Array<int> ({1, 2, 3, 4, 5}));

    // Choosing each file by its number, as the menu numbered it.
    auto numberOf = [&] (const juce::String& name)
    {
        // Looks in the menu shown last, where the files keep the numbers they had when it was
        // built. The " #" after the name stops a match on a longer name with the same start. A
        // file that is not found gives 0, which would dismiss the menu.
        for (auto& text : describe (*ui.menus.back()))
            if (text.trim().startsWith (name + " #"))
                return text.fromLastOccurrenceOf ("#", false, false).getIntValue();
        return 0;
    };

    struct Case
    {
        const char* file;
        int ccMax;
        const char* presetName;
        const char* label;
    };

    // The rows build on each other. After "Bass" the effect holds 90 and the name "Bass"; "Broken"
    // and "Other" must leave both alone, so the same values are expected again. "Kick" has the
    // same 90 but takes its own file's name, and "Lead" brings back the 100 it was saved with.
    const Case cases[] = {
        {"Bass", 90, "Bass", "Preset: Bass"},   // no name in the file: the file's
        {"Broken", 90, "Bass", "Preset: Bass"}, // not XML: nothing changes
        {"Other", 90, "Bass", "Preset: Other"}, // another root: only the label
        {"Kick", 90, "Kick", "Preset: Kick"},
        {"Lead", 100, "Lead", "Preset: Lead"},
    };

    const auto menu = ui.menus.back();
    for (const auto& c : cases)
    {
        ui.menuAnswers.push_back (numberOf (c.file));
        mouse.click (centreOf (*editor, editor->loadButton));
        EXPECT_EQ (effect.ccMax.load(), c.ccMax) << c.file;
        EXPECT_EQ (effect.presetName, c.presetName) << c.file;
        EXPECT_EQ (editor->presetLabel.getText(), c.label) << c.file;
    }

    // The next change message shows the effect's name as it stands.
    settle();
    // Choosing a preset writes "Preset: " before the name, while the change message shows the bare
    // name, so the text is shorter after the block.
    EXPECT_EQ (editor->presetLabel.getText(), "Lead");

    // A name too wide for the header hides "CC in range".
    EXPECT_TRUE (editor->rangeLabel.isVisible());
    // Six repeats of ten characters after the "Preset: " make 68 characters, well beyond the width
    // of the label.
    editor->setPresetLabel ("Preset: " + juce::String::repeatedString ("Wide Name ", 6));
    EXPECT_FALSE (editor->rangeLabel.isVisible());
}

TEST_F (RudidurIvaEditorFixture, MenusAndBoxesFollowTheEnablementRules)
{
    MouseDriver mouse (*editor);

    // Controller 7: both texts; a state with controller 5 shows 5 after the
    // next block.
    ui.menuAnswers.push_back (8);
    // The items of this menu are one above the controller number, so 8 gives controller 7. The
    // filter's controller menu is two above, because it has a "NONE" item first.
    mouse.click (centreOf (*editor, editor->controllerButton));
    EXPECT_EQ (effect.ccNum.load(), 7);
    EXPECT_EQ (editor->controllerButton.getButtonText(), "MIDI CC#7");
    EXPECT_EQ (editor->passToggle.getButtonText(), "Pass CC#7 to output");

    // Changing one attribute of the effect's own state keeps every other setting as it is, so only
    // the controller number can cause the new texts. The test keeps ownership of the XML and lends
    // it to the effect.
    auto state = effect.createStateXml();
    state->setAttribute ("ccNum", 5);
    effect.applyStateXml (state.get());
    settle();
    EXPECT_EQ (editor->controllerButton.getButtonText(), "MIDI CC#5");
    EXPECT_EQ (editor->passToggle.getButtonText(), "Pass CC#5 to output");

    // "Note-OFF triggers output note" offers the velocity choice; "Note-ON
    // triggers output note" takes it away without touching the setting.
    stepMenu (*editor, editor->triggerModeBox, 2);
    // The menu items follow the trigger mode numbers here: two steps down give mode 3, so the box
    // started on 1, and one step back gives 2.
    EXPECT_EQ (effect.triggerMode.load(), 3);
    EXPECT_TRUE (editor->velocitySourceBox.isEnabled());
    stepMenu (*editor, editor->velocitySourceBox, 1);
    EXPECT_FALSE (effect.velocityFromNoteOn.load());
    stepMenu (*editor, editor->triggerModeBox, -1);
    EXPECT_EQ (effect.triggerMode.load(), 2);
    EXPECT_FALSE (editor->velocitySourceBox.isEnabled());
    // A greyed-out box shows the velocity that this mode really uses, while the stored choice
    // stays false. The text and the field may differ here, and the choice is still there when the
    // mode goes back to 3.
    EXPECT_EQ (editor->velocitySourceBox.getText(), "Use Input Note-ON velocity");
    EXPECT_FALSE (effect.velocityFromNoteOn.load());
    EXPECT_TRUE (editor->startDelay.isEnabled());

    // The enter actions.
    struct Case
    {
        int menuAnswer;
        bool note, velocity, gate;
    };

    // The answers 1, 2 and 4 are the actions 0, 1 and 3, since the menu items start at 1. Action 0
    // needs no further settings, action 1 a note and a velocity, and action 3 a gate time as well.
    // The last row leaves the gate enabled, which the click on its "bpm" toggle after the loop
    // needs, as a disabled button ignores clicks.
    for (auto c : {Case{1, false, false, false}, Case{2, true, true, false}, Case{4, true, true, true}})
    {
        ui.menuAnswers.push_back (c.menuAnswer);
        mouse.click (centreOf (*editor, editor->enterActionButton));
        EXPECT_EQ (effect.enterMode.load(), c.menuAnswer - 1);
        EXPECT_EQ (editor->enterNoteBox.isEnabled(), c.note) << c.menuAnswer;
        EXPECT_EQ (editor->enterVelocity.isEnabled(), c.velocity) << c.menuAnswer;
        EXPECT_EQ (editor->enterGate.isEnabled(), c.gate) << c.menuAnswer;
        EXPECT_EQ (editor->enterGateBpm.isEnabled(), c.gate) << c.menuAnswer;
    }

    // A "bpm" toggle: the flag and the knob's note-value display.
    mouse.click (centreOf (*editor, editor->enterGateBpm));
    // One click has to do two things: store the flag in the effect and switch the knob to its
    // synced display.
    EXPECT_TRUE (effect.enterGateTimeBpmMode.load());
    EXPECT_TRUE (editor->enterGateKnob.synced);

    // The lamp toggles the window state; it lights with the next block.
    mouse.click (centreOf (*editor, editor->lamp));
    // The window state changes in the effect at once, but the lamp and the white label follow only
    // after settle.
    EXPECT_TRUE (effect.ccInRange.load());
    settle();
    EXPECT_TRUE (editor->lamp.isLit());
    EXPECT_EQ (editor->rangeLabel.findColour (juce::Label::textColourId), juce::Colour (0xffffffff));

    // Boxes write the effect's fields.
    const auto box = centreOf (*editor, editor->ccMaxBox);
    // Dragging down lowers the value, and the box starts at the top of its range. The test fixes
    // only the direction and that the box and the effect agree, not the number of steps for 30
    // pixels.
    mouse.press (box);
    mouse.drag (box + juce::Point<int> (0, 30));
    mouse.release (box + juce::Point<int> (0, 30));
    EXPECT_LT (effect.ccMax.load(), 127);
    EXPECT_EQ (effect.ccMax.load(), editor->ccMaxBox.getValue());
}

TEST (RudidurIvaEditorLearning, ANoteBoxLearnsFromTheEngineWhileTheEffectPassesNotes)
{
    // The engine as the effect sees it: the notes played into it.
    struct Engine final : InternalPlugin::Owner
    {
        // The owner interface requires this function; the test has no load errors to collect, so
        // it does nothing.
        void addLoadErrors (const juce::StringArray&) override {}
        EventBroadcaster* getNoteBroadcaster() noexcept override { return &notes; }
        EventBroadcaster notes;
    } engine;

    RudidurIva effect{RudidurIva::getDescription()};
    giveEditor (effect);
    // The engine is a local declared before the effect, so it is still alive when the effect and
    // the editor are destroyed. It is connected before the editor is made.
    effect.ownerProcessor = &engine;
    effect.prepareToPlay (48000.0, 64);
    effect.triggerMode.store (0); // played notes are ignored
    std::unique_ptr<RudidurIvaEditor> editor (dynamic_cast<RudidurIvaEditor*> (effect.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    MouseDriver mouse (*editor);

    // Runs one message through the effect and counts the note-ons in the same buffer afterwards,
    // where the effect has put its output. A result of 1 means the note passed, 0 that it was
    // ignored.
    auto noteOnsOut = [&effect] (juce::MidiMessage message)
    {
        juce::AudioBuffer<float> audio (2, 64);
        juce::MidiBuffer midi;
        midi.addEvent (message, 0);
        effect.processBlock (audio, midi);
        int count = 0;
        for (const auto metadata : midi)
            count += metadata.getMessage().isNoteOn() ? 1 : 0;
        return count;
    };

    // The comparison case: in trigger mode 0 and without learning, a played note does not come
    // out.
    EXPECT_EQ (noteOnsOut (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 90)), 0);
    noteOnsOut (juce::MidiMessage::noteOff (1, 50));

    // Learning: played notes pass as they are, and the next one sets the box.
    mouse.click (centreOf (*editor, editor->exitNoteBox), rightButton);
    ASSERT_TRUE (editor->exitNoteBox.isLearning());
    // The block alone shows that the note now passes, but it does not end the learning. The box
    // hears the note from the engine's broadcaster, which the test calls separately on the next
    // line.
    EXPECT_EQ (noteOnsOut (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 90)), 1);
    // The event is delivered inside this call, so the box and the field can be checked at once
    // without running the message loop.
    engine.notes.sendSynchronousEvent (61);
    EXPECT_FALSE (editor->exitNoteBox.isLearning());
    EXPECT_EQ (effect.exitNoteNum.load(), 61);

    // Learning over: the held note's note-off passes, then notes are
    // ignored again.
    noteOnsOut (juce::MidiMessage::noteOff (1, 61));
    // The same trigger mode as at the start applies again: letting notes through lasted only as
    // long as the box was learning.
    EXPECT_EQ (noteOnsOut (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90)), 0);
}
