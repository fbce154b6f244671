// The editors of the CC Mapper, RE Didav, the Doraruro Player, the MIDI
// Monitor and CC Sender under Xvfb: where their children sit at their
// sizes, and a person's clicks, menu choices, drags and typed values
// checked on the processors; changes made elsewhere checked on the
// controls.
#include "EditorTestSupport.h"
#include "gui/builtins/CCMapperEditor.h"
#include "gui/builtins/CCSenderEditor.h"
#include "gui/builtins/DoraruroPlayerEditor.h"
#include "gui/builtins/MidiMonitorEditor.h"
#include "gui/builtins/ReDidavEditor.h"

#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "gui/toolkit/ToolkitTestSupport.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Bounds = juce::Rectangle<int>;

struct MenuItem
{
    int id;
    juce::String text;
    bool ticked;
};

// Walks the top level of the menu only, since JUCE's iterator does not enter submenus unless
// asked. Index n of the result is the n-th item a person could choose.
std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();

        // Separators and section headers carry the id 0 in JUCE. Leaving them out keeps the
        // indices and counts in the tests independent of how a menu is grouped.
        if (item.itemID != 0)
            items.push_back ({item.itemID, item.text, item.isTicked});
    }

    return items;
}

// The editor the catalogue's maker gives the processor.
template <typename Editor>
std::unique_ptr<Editor> openEditor (InternalPlugin& processor)
{
    // The processor must be given its editor before hasEditor is asked and the editor made.
    giveEditor (processor);
    EXPECT_TRUE (processor.hasEditor());
    // The caller owns the editor and must let it go before the processor, so each test declares
    // the processor first. An editor of another type becomes null here, hence the ASSERT_NE after
    // each call.
    return std::unique_ptr<Editor> (dynamic_cast<Editor*> (processor.createEditorIfNeeded()));
}

// Maps through however many parents lie between the two, which a plain getBounds() would not.
// MouseDriver takes points in the editor's coordinates, so buttons inside a row or a labelled knob
// need this.
juce::Point<int> centreOf (juce::Component& parent, juce::Component& child)
{
    return parent.getLocalArea (&child, child.getLocalBounds()).getCentre();
}

// Holds a reference, so the component must outlive the expectBounds call it is listed in.
struct Child
{
    juce::Component& component;
    Bounds bounds;
};

// Each child where the layout puts it (i: its place in the list).
void expectBounds (std::initializer_list<Child> children)
{
    int i = 0;

    for (auto& c : children)
        EXPECT_EQ (c.component.getBounds(), c.bounds) << "child " << i++;
}

// Whatever MIDI the block makes is dropped with the local buffer. Callers want only the change
// notices the block leaves for the message thread.
void runOneBlock (juce::AudioProcessor& processor, int numSamples = 256)
{
    juce::AudioBuffer<float> audio (2, numSamples);
    juce::MidiBuffer midi;
    processor.processBlock (audio, midi);
}
} // namespace

//==============================================================================
TEST (ReDidavEditor, ChildrenSitWhereTheLayoutPutsThem)
{
    ReDidav lfo (ReDidav::getDescription());
    auto editor = openEditor<ReDidavEditor> (lfo);
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (editor->getWidth(), 360);
    EXPECT_EQ (editor->getHeight(), 140);
    EXPECT_EQ (editor->group.getText(), "RE Didav: MIDI LFO");
    EXPECT_EQ (editor->channelButton.getButtonText(), "Ch.1");
    EXPECT_EQ (editor->controllerButton.getButtonText(), "CC#20");
    EXPECT_EQ (editor->depthLabeledKnob.name, "Amount");
    EXPECT_EQ (editor->cycleBox.getNumItems(), 8);
    EXPECT_EQ (editor->cycleBox.getItemText (0), "8 Bars");
    EXPECT_EQ (editor->cycleBox.getItemText (7), "1/4 Beat");
    EXPECT_EQ (editor->cycleBox.getText(), "1 Bar");
    EXPECT_EQ (editor->depthKnob.getValue(), 100.0);

    // The left column spans x 20 to 120: two buttons of 49 with a gap of 2 (20 + 49 + 2 = 71, 71 +
    // 49 = 120), the same 100 as the cycle box below them. The knob starts where that column ends.
    expectBounds ({
        {editor->group, {10, 10, 210, 120}},
        {editor->channelButton, {20, 40, 49, 24}},
        {editor->controllerButton, {71, 40, 49, 24}},
        {editor->cycleBox, {20, 70, 100, 24}},
        {editor->syncButton, {40, 94, 60, 24}},
        {editor->depthLabeledKnob, {120, 40, 90, 80}},
        {editor->phaseBar, {230, 12, 120, 6}},
        {editor->curveButton, {230, 20, 120, 106}},
    });

    // The point (3, 3) lies outside the group, which starts at (10, 10), so it shows the editor's
    // own background.
    EXPECT_EQ (pixelAt (*editor, 3, 3).getARGB(), 0xff141414u);
}

// One processor and one editor go through all the steps, so each step starts from what the one
// before left. Moving a step changes the values the later ones expect.
TEST (ReDidavEditor, MenusSwitchesKnobAndCycleDriveTheProcessor)
{
    ScriptedUiServices ui;
    // While this is in scope, menus the editor opens are recorded in ui and answered from its
    // script. ui is declared first so that it outlives the installation.
    UiServices::ScopedInstall install (ui);
    ReDidav lfo (ReDidav::getDescription());
    auto editor = openEditor<ReDidavEditor> (lfo);
    ASSERT_NE (editor, nullptr);
    MouseDriver mouse (*editor);

    // The channel menu: 16 channels, the current one ticked.
    ui.menuAnswers = {5, 0};
    // The answers are used up in order, one for each menu: this click gets 5 and the next gets 0,
    // JUCE's result for a menu closed without a choice.
    mouse.click (editor->channelButton.getBounds().getCentre());
    ASSERT_EQ (ui.menus.size(), 1u);
    auto items = itemsOf (*ui.menus[0]);
    ASSERT_EQ (items.size(), 16u);
    EXPECT_EQ (items[0].text, "MIDI Ch#1");
    // The tick belongs to the moment the menu was built. Channel 1 is ticked although the answer
    // has already set the channel to 5.
    EXPECT_TRUE (items[0].ticked);
    EXPECT_EQ (lfo.midiChannel.load(), 5);
    EXPECT_EQ (editor->channelButton.getButtonText(), "Ch.5");

    mouse.click (editor->channelButton.getBounds().getCentre()); // dismissed
    EXPECT_EQ (lfo.midiChannel.load(), 5);

    // The controller menu: 128 controllers, then channel pressure.
    ui.menuAnswers = {1007, ReDidavEditor::channelPressureItemId};
    // Item ids are 1000 plus the controller number, so 1007 stores 7, and channel pressure follows
    // the last controller as 1128. The second answer waits for the next click on this button.
    mouse.click (editor->controllerButton.getBounds().getCentre());
    items = itemsOf (*ui.menus.back());
    ASSERT_EQ (items.size(), 129u);
    EXPECT_EQ (items[1].text, "CC1 Modulation Wheel (coarse)");
    EXPECT_EQ (items[3].text, "CC3");
    // Controllers start at index 0, so index and number agree: the tick at 20 is the CC#20 the
    // button showed at the start.
    EXPECT_TRUE (items[20].ticked);
    EXPECT_EQ (items[128].text, "Channel Pressure (Aftertouch)");
    EXPECT_EQ (items[128].id, 1128);
    EXPECT_EQ (lfo.ccNumber.load(), 7);
    EXPECT_EQ (editor->controllerButton.getButtonText(), "7");

    // The next change notice names it as the editor does.
    runOneBlock (lfo);
    // The order matters: the block has to run first to leave a notice, deliverPending passes it
    // on, and the message loop lets the editor act on it. Until then the button keeps the short
    // text set by the menu choice.
    lfo.getAudioThreadEvents().deliverPending();
    pumpMessages();
    EXPECT_EQ (editor->controllerButton.getButtonText(), "CC#7");

    mouse.click (editor->controllerButton.getBounds().getCentre());
    EXPECT_EQ (lfo.ccNumber.load(), ReDidav::channelPressure);
    EXPECT_EQ (editor->controllerButton.getButtonText(), "AT");
    runOneBlock (lfo);
    lfo.getAudioThreadEvents().deliverPending();
    pumpMessages();
    EXPECT_EQ (editor->controllerButton.getButtonText(), "CP/AT");
    // Two blocks have run by now, so the phase must have left zero. How far it has come is not
    // fixed here.
    EXPECT_GT (editor->phaseBar.getValue(), 0.0f);

    // The sync switch.
    mouse.click (editor->syncButton.getBounds().getCentre());
    EXPECT_FALSE (lfo.syncToSongPos.load());

    // The cycle length through its box, the depth through its knob.
    editor->cycleBox.setSelectedItemIndex (6, juce::sendNotificationSync);
    // sendNotificationSync calls the listeners before it returns, so the parameter can be read
    // without pumping messages. The stored value is the box's zero-based index, not an item id.
    EXPECT_EQ (lfo.parameters.beatDiv.load(), 6);

    const auto knob = centreOf (*editor, editor->depthKnob);
    mouse.press (knob);
    mouse.drag (knob + juce::Point<int> (0, 10));
    // Screen y grows downwards, so this turns the knob down. Only the direction is checked below,
    // because the amount depends on the knob's drag sensitivity.
    mouse.drag (knob + juce::Point<int> (0, 30));
    mouse.release (knob + juce::Point<int> (0, 30));
    EXPECT_LT (lfo.parameters.depth.load(), 1.0f);

    // The drag has left the depth below 1.0, so reading 1.0 afterwards shows that the double click
    // put it back.
    mouse.doubleClick (knob);
    EXPECT_FLOAT_EQ (lfo.parameters.depth.load(), 1.0f);

    // A restored state shows.
    lfo.midiChannel = 2;
    lfo.syncToSongPos = true;
    juce::MemoryBlock state;
    lfo.getStateInformation (state);
    // The fields above were written straight to the processor, while the controls were last seen
    // at channel 5 with sync off. Restoring the state is what makes the editor read them again.
    lfo.setStateInformation (state.getData(), (int) state.getSize());
    pumpMessages();
    EXPECT_EQ (editor->channelButton.getButtonText(), "Ch.2");
    EXPECT_TRUE (editor->syncButton.getToggleState());
}

TEST (ReDidavEditor, TheCurveButtonOpensTheLfoCurve)
{
    ReDidav lfo (ReDidav::getDescription());
    auto editor = openEditor<ReDidavEditor> (lfo);
    ASSERT_NE (editor, nullptr);

    MouseDriver mouse (*editor);
    mouse.click (editor->curveButton.getBounds().getCentre());
    ASSERT_NE (editor->getCurveEditor(), nullptr);
    EXPECT_EQ (editor->getCurveEditor()->titleLabel.getText(), "LFO Curve");

    // Its reset gives the triangle back.
    lfo.lfoCurve.setSegments ({{0.0f, 1.0f, 1.0f, 1.0f, 0.0f}});
    // triggerClick only posts the click, so the result has to be awaited. Both table entries are
    // tested, since a table full of ones would pass the check on entry 511 alone.
    editor->getCurveEditor()->resetButton.triggerClick();
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return lfo.curveTable.get (511) > 0.99f && lfo.curveTable.get (0) < 0.01f; },
                                      2000));

    // It goes with the editor.
    editor.reset();
    pumpMessages();
    // The editor that could be asked for its popup is gone, so the open windows are searched
    // instead.
    EXPECT_EQ (findOpenEditor<PopupCurveEditor>(), nullptr);
}

//==============================================================================
TEST (CCMapperEditor, RowsGrowTheEditorAndTheirControlsEditTheItems)
{
    ScriptedUiServices ui;
    UiServices::ScopedInstall install (ui);
    CCMapper mapper (CCMapper::getDescription());
    auto editor = openEditor<CCMapperEditor> (mapper);
    ASSERT_NE (editor, nullptr);
    MouseDriver mouse (*editor);

    EXPECT_EQ (editor->getWidth(), 360);
    EXPECT_EQ (editor->getHeight(), 74);
    EXPECT_EQ (editor->addButton.getBounds(), Bounds (20, 30, 320, 24));

    mouse.click (editor->addButton.getBounds().getCentre());
    // The button's place is read afresh, because the first new row has pushed it down by 50, from
    // y 30 to 80. Clicking the old place would miss it.
    mouse.click (editor->addButton.getBounds().getCentre());
    ASSERT_EQ (mapper.getNumItems(), 2);
    ASSERT_EQ (editor->rows.size(), 2u);
    // The height is 74 plus 50 for each row: 174 for two, and later 124 for one and 224 for three.
    // The add button moves by the same step, and row n starts at y 20 + 50n.
    EXPECT_EQ (editor->getHeight(), 174);
    EXPECT_EQ (editor->addButton.getBounds(), Bounds (20, 130, 320, 24));
    EXPECT_EQ (editor->rows[1]->getBounds(), Bounds (20, 70, 320, 50));

    // This reference is good only until the row is deleted further down. After that the test goes
    // through editor->rows again.
    auto& row = *editor->rows[0];
    expectBounds ({
        {row.deleteButton, {5, 5, 20, 34}},
        {row.enableButton, {34, 0, 24, 44}},
        {row.inputButton, {68, 8, 70, 28}},
        {row.curveButton, {153, 4, 50, 36}},
        {row.outputButton, {218, 8, 70, 28}},
        {row.targetIcon, {298, 0, 18, 44}},
    });

    EXPECT_EQ (row.inputButton.getButtonText(), "None");
    EXPECT_TRUE (row.enableButton.getToggleState());

    // The panel colour, and the gap under the row.
    EXPECT_EQ (pixelAt (row, 2, 2), juce::Colour (0.461f, 0.79f, 0.21f, 1.0f));
    // y 67 is 47 down from the row's top at 20, still inside its 50 pixels. The background colour
    // there shows that the panel is painted shorter than the row.
    EXPECT_EQ (pixelAt (*editor, 22, 20 + 47).getARGB(), 0xff141414u);

    // The controller menu, and what each kind of choice stores.
    struct Choice
    {
        int itemId;
        int stored;
        const char* text;
    };

    // Id 0 is taken by dismissal, so the ids are shifted: 1 is none (stored as 129), 2 is
    // aftertouch (stored as 128) and controller n is n + 3. Thus 77 stores 74, and 3 stores 0,
    // which must read as CC#0 and not as none.
    for (auto c : {Choice{3 + 74, 74, "CC#74"}, Choice{2, 128, "ChAT"}, Choice{3, 0, "CC#0"}, Choice{1, 129, "None"}})
    {
        ui.menuAnswers = {c.itemId};
        mouse.click (centreOf (*editor, row.inputButton));
        EXPECT_EQ (row.item.inputCc.load(), c.stored);
        EXPECT_EQ (row.inputButton.getButtonText(), c.text);
    }

    auto items = itemsOf (*ui.menus.back());
    ASSERT_EQ (items.size(), 130u);
    EXPECT_EQ (items[0].text, "NONE");
    EXPECT_EQ (items[1].text, "ChAT Channel Aftertouch");
    // NONE and ChAT come first, so controller n sits at index n + 2, and the whole list has 128 +
    // 2 = 130 items.
    EXPECT_EQ (items[3].text, "CC1 Modulation Wheel (coarse)");
    EXPECT_EQ (items[5].text, "CC3");

    ui.menuAnswers = {3 + 7};
    mouse.click (centreOf (*editor, row.outputButton));
    EXPECT_EQ (row.item.outputCc.load(), 7);
    // The single scripted answer went to the click before, so this menu ends without a choice and
    // the output must stay at 7.
    mouse.click (centreOf (*editor, row.outputButton)); // dismissed
    EXPECT_EQ (row.item.outputCc.load(), 7);

    mouse.click (centreOf (*editor, row.enableButton));
    // Read through the mapper and not through the row, which shows that the row edits the mapper's
    // own item and not a copy.
    EXPECT_FALSE (mapper.getItem (0)->enabled.load());

    // The delete button takes the first item away.
    auto* second = mapper.getItem (1);
    mouse.click (centreOf (*editor, row.deleteButton));
    pumpMessages();
    ASSERT_EQ (mapper.getNumItems(), 1);
    // Comparing pointers shows that the surviving item is the same object, moved from index 1 to
    // 0.
    EXPECT_EQ (mapper.getItem (0), second);
    EXPECT_EQ (editor->rows.size(), 1u);
    EXPECT_EQ (editor->getHeight(), 124);

    // A restored state rebuilds the rows.
    CCMapper other (CCMapper::getDescription());
    for (int i = 0; i < 3; ++i)
        other.addItem()->inputCc = 10 + i;

    juce::MemoryBlock state;
    other.getStateInformation (state);
    // A weak pointer watches the item without keeping it alive. It can therefore tell whether the
    // editor's row still shares ownership once the mapper has replaced its items; without that
    // share, painting the old row would read a destroyed item.
    std::weak_ptr<CCMapperItem> shown = mapper.getSharedItem (0);
    mapper.setStateInformation (state.getData(), (int) state.getSize());

    // Until the change message comes, the editor still shows (and may
    // paint) the items the state replaced.
    EXPECT_FALSE (shown.expired());
    EXPECT_EQ (pixelAt (*editor->rows[0], 2, 2), juce::Colour (0.461f, 0.79f, 0.21f, 1.0f));
    pumpMessages();
    EXPECT_TRUE (shown.expired()) << "the rebuilt rows let the old items go";
    ASSERT_EQ (editor->rows.size(), 3u);
    EXPECT_EQ (editor->getHeight(), 224);
    EXPECT_EQ (editor->rows[2]->inputButton.getButtonText(), "CC#12");
}

TEST (CCMapperEditor, TheCurveButtonOpensTheResponseCurve)
{
    CCMapper mapper (CCMapper::getDescription());
    // Added before the editor opens, so this also needs the editor to build rows for items that
    // already exist.
    mapper.addItem();
    auto editor = openEditor<CCMapperEditor> (mapper);
    ASSERT_NE (editor, nullptr);

    auto& row = *editor->rows[0];
    MouseDriver mouse (*editor);
    mouse.click (centreOf (*editor, row.curveButton));
    ASSERT_NE (row.getCurveEditor(), nullptr);
    EXPECT_EQ (row.getCurveEditor()->titleLabel.getText(), "Response Curve");
    EXPECT_EQ (findOpenEditor<PopupCurveEditor>(), row.getCurveEditor());

    // Deleting the row takes its popup with it.
    mouse.click (centreOf (*editor, row.deleteButton));
    pumpMessages();
    // The row and its getCurveEditor are gone, so only a search can show that no popup was left
    // behind.
    EXPECT_EQ (findOpenEditor<PopupCurveEditor>(), nullptr);
    EXPECT_EQ (mapper.getNumItems(), 0);
}

//==============================================================================
TEST (DoraruroPlayerEditor, OpensPresetsAndSetsTheStrum)
{
    TemporaryFolder folder;
    ScriptedUiServices ui;
    UiServices::ScopedInstall install (ui);
    DoraruroPlayer player (DoraruroPlayer::getDescription());
    // Set before the editor exists, so the slider has to take its first value from the player.
    player.setStrumOffsetMs (25.0);
    auto editor = openEditor<DoraruroPlayerEditor> (player);
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (editor->getWidth(), 460);
    EXPECT_EQ (editor->getHeight(), 130);
    EXPECT_EQ (editor->link.getBounds(), Bounds (20, 20, 420, 20));
    EXPECT_EQ (editor->openButton.getBounds(), Bounds (20, 50, 110, 24));
    EXPECT_EQ (editor->presetLabel.getBounds(), Bounds (140, 50, 280, 24));
    EXPECT_EQ (editor->strumLabel.getBounds(), Bounds (20, 84, 80, 26));
    EXPECT_EQ (editor->strumSlider.getBounds(), Bounds (100, 84, 340, 26));
    EXPECT_EQ (editor->presetLabel.getText(), "Preset: No preset loaded");
    EXPECT_EQ (editor->strumLabel.getText(), "Strum (ms)");
    // The player reports its strum in whole samples, and 25 ms at 44100 Hz would be 1102.5 of
    // them. The tolerance leaves room for such rounding, which is worth about 0.01 ms.
    EXPECT_NEAR (editor->strumSlider.getValue(), 25.0, 0.1);
    EXPECT_EQ (editor->strumSlider.getMaximum(), 150.0);

    // Smaller: each child keeps what is left.
    editor->setSize (200, 60);
    // The label ends 40 short of the right edge: 200 - 40 - 140 = 20 wide, and 60 - 50 = 10 high.
    EXPECT_EQ (editor->presetLabel.getBounds(), Bounds (140, 50, 20, 10));
    // The slider ends 20 short of the edge, 200 - 20 - 100 = 80 wide. Its top at 84 is already
    // below the editor's 60, so the height stops at 0 and does not go negative.
    EXPECT_EQ (editor->strumSlider.getBounds(), Bounds (100, 84, 80, 0));
    editor->setSize (460, 130);

    // The open button: a cancelled chooser changes nothing, a file loads.
    MouseDriver mouse (*editor);
    // No file answer has been scripted yet, which stands for a cancelled chooser.
    mouse.click (editor->openButton.getBounds().getCentre());
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].title, "Select an RPC file");
    EXPECT_EQ (ui.shown[0].patterns, "*.rpc");
    EXPECT_EQ (editor->presetLabel.getText(), "Preset: No preset loaded");

    // The preset maps a single note, 60, hence the key map of size 1 below.
    ui.fileAnswers = {folder.write ("Jazz.rpc", R"(<doraruro><KeyboardMapping name="Jazz" strumOffsetMs="5"><mapping note="60"><chord name="C" notes="60;64;67"/></mapping></KeyboardMapping></doraruro>)")};
    mouse.click (editor->openButton.getBounds().getCentre());
    EXPECT_EQ (editor->presetLabel.getText(), "Preset: Jazz");
    EXPECT_EQ (player.getKeyMap().size(), 1u);

    // The slider sets the strum.
    editor->strumSlider.setValue (100.0, juce::sendNotificationSync);
    // 100 ms at 44100 Hz is 4410 samples.
    EXPECT_EQ (player.getStrumSamples(), 4410u);

    const auto slider = centreOf (*editor, editor->strumSlider);
    mouse.press (slider);
    mouse.drag (slider - juce::Point<int> (60, 0));
    mouse.release (slider - juce::Point<int> (60, 0));
    EXPECT_LT (player.getStrumSamples(), 4410u);

    // A restored state's name shows.
    DoraruroPlayer other (DoraruroPlayer::getDescription());
    juce::XmlElement root ("doraruro");
    root.createNewChildElement ("KeyboardMapping")->setAttribute ("name", "Blues");
    // Read from XML in memory, so the name reaches the first player through the saved state alone,
    // with no file involved.
    other.readPresetXml (root);
    juce::MemoryBlock state;
    other.getStateInformation (state);
    player.setStateInformation (state.getData(), (int) state.getSize());
    pumpMessages();
    EXPECT_EQ (editor->presetLabel.getText(), "Preset: Blues");
}

//==============================================================================
TEST (MidiMonitorEditor, SwitchesChannelAndClearDriveTheMonitor)
{
    MidiMonitor monitor (MidiMonitor::getDescription());
    monitor.setRateAndBufferSizeDetails (48000.0, 256);
    // Preparing does not itself record the rate in a JUCE processor, so the line above does that
    // first, as a host would before the first block.
    monitor.prepareToPlay (48000.0, 256);
    auto editor = openEditor<MidiMonitorEditor> (monitor);
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (editor->getWidth(), 600);
    EXPECT_EQ (editor->getHeight(), 400);
    EXPECT_TRUE (editor->isResizable());

    expectBounds ({
        {editor->group, {10, 10, 580, 84}},
        {editor->systemButton, {20, 30, 346, 24}},
        {editor->channelBox, {376, 30, 64, 24}},
        {editor->clearButton, {500, 30, 80, 24}},
        {editor->noteButton, {20, 64, 100, 20}},
        {editor->controllerButton, {130, 64, 50, 20}},
        {editor->pitchBendButton, {190, 64, 100, 20}},
        {editor->aftertouchButton, {300, 64, 120, 20}},
        {editor->logView, {10, 104, 580, 286}},
    });

    EXPECT_EQ (editor->channelBox.getText(), "ALL");
    // ALL takes the first place, ahead of the 16 channels. Ids therefore run one ahead of the
    // channel: id 6 chosen below stores channel 5.
    EXPECT_EQ (editor->channelBox.getNumItems(), 17);
    EXPECT_EQ (editor->channelLabel.getText(), "MIDI Ch");
    EXPECT_TRUE (editor->noteButton.getToggleState());
    EXPECT_FALSE (editor->controllerButton.getToggleState());
    EXPECT_TRUE (editor->logView.isReadOnly());

    // Each switch sets its flag.
    MouseDriver mouse (*editor);
    struct Switch
    {
        juce::ToggleButton& button;
        std::atomic<bool>& flag;
    };

    // The flags do not all start alike, so each is compared with its own earlier value. The loop
    // leaves controllers switched on and notes off; the CC7 message further down relies on the
    // first.
    for (auto s : {Switch{editor->systemButton, monitor.allowSystemCommonRealTime},
                   Switch{editor->noteButton, monitor.allowNoteOnOff},
                   Switch{editor->controllerButton, monitor.allowController},
                   Switch{editor->pitchBendButton, monitor.allowPitchBend},
                   Switch{editor->aftertouchButton, monitor.allowAfterTouch}})
    {
        const auto before = s.flag.load();
        mouse.click (s.button.getBounds().getCentre());
        EXPECT_EQ (s.flag.load(), ! before) << s.button.getButtonText();
        EXPECT_EQ (s.button.getToggleState(), ! before);
    }

    editor->channelBox.setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (monitor.midiChannel.load(), 5);

    // Lines show in the view; Clear empties it.
    juce::AudioBuffer<float> audio (2, 256);
    juce::MidiBuffer midi;
    // Sent on channel 5, the one just chosen in the box, so that the channel filter lets it
    // through.
    midi.addEvent (juce::MidiMessage::controllerEvent (5, 7, 100), 10);
    monitor.processBlock (audio, midi);
    // The block only queues the message. This call writes it to the log, and the message loop then
    // brings it into the view.
    monitor.writeQueuedMessages();
    pumpMessages();
    EXPECT_TRUE (editor->logView.getDocument().getAllContent().contains ("CC7 (Volume (coarse)): 100"));

    mouse.click (editor->clearButton.getBounds().getCentre());
    EXPECT_TRUE (monitor.getLogText().isEmpty());

    // A restored state shows in the open editor.
    MidiMonitor other (MidiMonitor::getDescription());
    // All five are set so that the restore has something to change: the loop above left the note
    // switch off.
    other.allowSystemCommonRealTime = other.allowNoteOnOff = other.allowController = other.allowPitchBend = other.allowAfterTouch = true;
    other.midiChannel = 16;
    juce::MemoryBlock state;
    other.getStateInformation (state);
    monitor.setStateInformation (state.getData(), (int) state.getSize());
    pumpMessages();
    EXPECT_EQ (editor->channelBox.getText(), "16");

    for (auto* button : {&editor->systemButton, &editor->noteButton, &editor->controllerButton, &editor->pitchBendButton, &editor->aftertouchButton})
        EXPECT_TRUE (button->getToggleState()) << button->getButtonText();

    // Smaller and larger.
    editor->setSize (300, 150);
    // The clear button keeps its distance from the right edge: 300 - 100 = 200, as 600 - 100 = 500
    // before.
    EXPECT_EQ (editor->clearButton.getBounds(), Bounds (200, 30, 80, 24));
    // The button's left edge at 300 is already past the space left, so its width stops at 0.
    EXPECT_EQ (editor->aftertouchButton.getBounds(), Bounds (300, 64, 0, 20));
    // The view loses 20 in width and 114 in height to the margins and the group: 300 - 20 = 280
    // and 150 - 114 = 36.
    EXPECT_EQ (editor->logView.getBounds(), Bounds (10, 104, 280, 36));
}

//==============================================================================
TEST (CCSenderEditor, RowsScrollAndTheirSlidersSetTheParameters)
{
    CCSender sender (CCSender::getDescription());
    auto editor = openEditor<CCSenderEditor> (sender);
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (editor->getWidth(), 400);
    EXPECT_EQ (editor->getHeight(), 400);
    EXPECT_EQ (editor->channelBox.getBounds(), Bounds (180, 10, 56, 20));
    EXPECT_EQ (editor->viewport.getBounds(), Bounds (0, 44, 400, 356));
    // One row for each of the 128 controllers, then channel pressure at 128 and program change at
    // 129.
    ASSERT_EQ (editor->rows.size(), 130u);
    EXPECT_EQ (editor->rows[3]->getBounds(), Bounds (0, 150, 390, 50));
    // 130 rows of 50 each. They are 390 wide in a viewport of 400, and stay 10 narrower when the
    // editor widens.
    EXPECT_EQ (editor->content->getHeight(), 6500);
    EXPECT_EQ (editor->rows[0]->slider.getBounds(), Bounds (10, 16, 370, 30));
    EXPECT_EQ (editor->rows[0]->getHeaderArea(), Bounds (40, 0, 340, 19));
    EXPECT_EQ (editor->channelLabel.getText(), "Send on MIDI Channel");
    EXPECT_EQ (editor->channelBox.getText(), "1");

    EXPECT_EQ (CCSenderEditor::CcBox::getTitle (1), "CC #1 (Modulation Wheel (coarse))");
    EXPECT_EQ (CCSenderEditor::CcBox::getTitle (3), "CC #3");
    EXPECT_EQ (CCSenderEditor::CcBox::getTitle (128), "Channel Pressure (Mono Aftertouch)");
    EXPECT_EQ (CCSenderEditor::CcBox::getTitle (129), "Program Change");

    // A drag on the first row's slider moves its parameter and queues.
    MouseDriver mouse (*editor);
    const auto slider = centreOf (*editor, editor->rows[0]->slider);
    mouse.press (slider);
    mouse.drag (slider + juce::Point<int> (20, 0));
    mouse.release (slider + juce::Point<int> (20, 0));
    // Where the drag lands depends on the slider's pixel scale, so the value is read back and
    // compared with what was sent.
    const auto dragged = (int) editor->rows[0]->slider.getValue();
    EXPECT_GT (dragged, 0);
    EXPECT_EQ (sender.getLastSentValue (0), dragged);

    // Scrolled to the end, the last row is in view; its slider sends.
    editor->viewport.setViewPosition (0, 6500);
    // The request goes past the end and is held to the content height less the visible 356, which
    // is 6144. The last row starts at 6450, so it fills the bottom 50 pixels of the view.
    EXPECT_EQ (editor->viewport.getViewPositionY(), 6500 - 356);
    editor->rows[129]->slider.setValue (42.0, juce::sendNotificationSync);
    EXPECT_EQ (sender.getLastSentValue (129), 42);

    // The channel box, and a restored channel.
    editor->channelBox.setSelectedId (9, juce::sendNotificationSync);
    // This box has no ALL entry, so id and channel are the same number, unlike in the monitor's
    // box.
    EXPECT_EQ (sender.midiChannel.load(), 9);
    juce::MemoryBlock state;
    CCSender other (CCSender::getDescription());
    other.midiChannel = 14;
    other.getStateInformation (state);
    sender.setStateInformation (state.getData(), (int) state.getSize());
    pumpMessages();
    EXPECT_EQ (editor->channelBox.getText(), "14");

    // Automation on another thread moves the slider soon after.
    std::thread automation ([&sender]
                            { sender.getParameters()[7]->setValueNotifyingHost (100.0f / 127.0f); });
    // Joining first means the parameter is already set when the wait begins. The slider itself may
    // only be touched on the message thread, so its move needs the loop to run. The host's value
    // is normalised, and 100/127 comes out as 100.
    automation.join();
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return editor->rows[7]->slider.getValue() == 100.0; },
                                      2000));

    // Wider: rows follow the width.
    editor->setSize (500, 300);
    EXPECT_EQ (editor->rows[0]->getWidth(), 490);
    EXPECT_EQ (editor->viewport.getBounds(), Bounds (0, 44, 500, 256));
}
