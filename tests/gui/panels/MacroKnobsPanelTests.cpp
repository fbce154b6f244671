// The footer's macro knobs as a person uses them: pages, the knobs' places,
// what a turned knob sends to the layers, learning parameters and
// controllers, and every item of the two menus with the files, clipboard
// texts and error alerts they touch; checked on the engine afterwards.
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "core/ParameterAddressing.h"
#include "engine/EngineEvents.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/TestEditorResources.h"
#include "gui/main/EditorPanels.h"
#include "gui/panels/MacroKnobsComponent.h"
#include "gui/panels/MacroLinksEditor.h"
#include "gui/panels/MacroPanelServices.h"
#include "panels/HostGestureRecorder.h"
#include "platform/ScriptedUiServices.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace
{
// Puts a real processor behind the panel and replaces menus, dialogs and clipboard with scripted
// ones. A test queues its answers in ui, clicks through mouse, runs the message loop where a
// change arrives by event, and then reads the result from the engine as well as from the panel.
class MacroKnobsPanelTest : public ::testing::Test
{
protected:
    // The scripted services come first so that they are installed before the processor and the
    // panel are built, and members are destroyed in reverse order, so they outlast both.
    ScriptedUiServices ui;
    UiServices::ScopedInstall install{ui};
    TemporaryFolder folder{"macro-panel"};
    TestEditorResources resources;
    // Held by pointer, like the panel and the windows, so that TearDown can end each of them at a
    // chosen moment.
    std::unique_ptr<PlexaProcessor> processor = std::make_unique<PlexaProcessor> (PlexaProcessor::Mode::plugin);
    std::unique_ptr<MacroLinksWindowSet> windows;
    std::unique_ptr<MacroKnobsComponent> panel;
    std::unique_ptr<MouseDriver> mouse;

    void SetUp() override { makePanel (8, 1); }

    // Users go before what they use: the mouse drives the panel, the panel refers to the window
    // set, and both were built with services taken from the processor. Resetting the processor
    // earlier would leave those references dangling.
    void TearDown() override
    {
        mouse.reset();
        panel.reset();
        windows.reset();
        processor.reset();
    }

    // Can be called again inside a test to get another layout, as the five-page test does after
    // SetUp has already made one page of eight. The processor is kept, so macro state carries over
    // into the new panel.
    void makePanel (int perPage, int pages, int width = 800)
    {
        // The old mouse and panel have to go first, because the assignment to windows below
        // destroys the set the old panel still refers to.
        mouse.reset();
        panel.reset();
        windows = std::make_unique<MacroLinksWindowSet> (resources, macroPanelServices (*processor), processor->getMacroKnobs().getNumMacros());
        panel = std::make_unique<MacroKnobsComponent> (*windows, macroPanelServices (*processor), perPage, pages);
        panel->setSize (width, 90);
        mouse = std::make_unique<MouseDriver> (*panel);
    }

    MacroKnobs& macros() { return processor->getMacroKnobs(); }

    // The mouse driver works on the whole panel, so a child's centre is converted to panel
    // coordinates before it is clicked.
    juce::Point<int> centreOf (juce::Component& c) const { return panel->getLocalPoint (&c, c.getLocalBounds().getCentre()); }
    void click (juce::Component& c, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) { mouse->click (centreOf (c), mods); }

    // The macro's list takes ownership of the link, so the returned reference dies when the links
    // are cleared or the macro is replaced. The layer is looked up from the path, so the path
    // alone decides where the link points.
    MacroLink& addLink (int macro, const juce::String& path)
    {
        return *macros().getMacroLinks (macro)->add (std::make_unique<MacroLink> (processor->getParameterPaths().getLayerForPath (path), path));
    }

    // Takes the messages out of the queue, so tests also call it and ignore the result to discard
    // what their preparation sent.
    std::vector<juce::MidiMessage> drainGuiMidi()
    {
        std::vector<juce::MidiMessage> messages;
        processor->getMidiInput().getState().guiMidi.drain ([&] (const juce::MidiMessage& m)
                                                            { messages.push_back (m); });
        return messages;
    }

    // Searches backwards for the newest alert or warning and gives null if there was none. The
    // pointer leads into ui.shown and must not be kept while further dialogs may be added. The
    // alert may stem from an earlier step, so a caller that cares has to compare positions.
    const ScriptedUiServices::Shown* lastAlert() const
    {
        for (auto it = ui.shown.rbegin(); it != ui.shown.rend(); ++it)
            if (it->kind == "alert" || it->kind == "warning")
                return &*it;
        return nullptr;
    }

    // The text of the menu item with that id in the last menu shown.
    juce::String lastMenuText (int itemId) const
    {
        // No menu and no such item both give an empty text, so a comparison with a real item text
        // fails instead of reading past an empty list.
        if (ui.menus.empty())
            return {};

        // The second argument makes the iterator descend into submenus, so an item is found by its
        // id wherever it sits in the menu.
        for (juce::PopupMenu::MenuItemIterator it (*ui.menus.back(), true); it.next();)
            if (it.getItem().itemID == itemId)
                return it.getItem().text;

        return {};
    }
};
} // namespace

//==============================================================================
TEST_F (MacroKnobsPanelTest, LaysOutTheIconColumnPageButtonsAndOnePageOfKnobs)
{
    // 800 wide: icon column at 776; the knobs' area starts after one page
    // column (24 px) plus 10 and is 762 - 24 - 20 = 718 wide, so 8 knobs of
    // 80 get gaps of (718 - 640) / 7 = 11.
    EXPECT_EQ (panel->operationsButton.getBounds(), juce::Rectangle<int> (778, 10, 20, 20));
    EXPECT_EQ (panel->learnButton.getBounds(), juce::Rectangle<int> (776, 44, 24, 24));
    ASSERT_EQ (panel->getNumPageButtons(), 1);
    EXPECT_EQ (panel->getPageButton (0).getBounds(), juce::Rectangle<int> (0, 0, 22, 16));
    EXPECT_EQ (panel->getPageButton (0).getButtonText(), "1");
    EXPECT_EQ (panel->getPageButton (0).getTooltip(), "Knobs page 1");

    for (int j = 0; j < 8; ++j)
    {
        // Each step is an 80 px knob plus an 11 px gap, starting at 24 + 10 = 34. The last knob
        // ends at 34 + 7 * 91 + 80 = 751, one pixel short of the area's end at 752, because 78 / 7
        // is rounded down.
        EXPECT_EQ (panel->getKnob (j).getBounds(), juce::Rectangle<int> (34 + 91 * j, 0, 80, 70)) << j;
        EXPECT_EQ (panel->getNameLabel (j).getBounds(), juce::Rectangle<int> (34 + 91 * j, 70, 80, 20)) << j;
        EXPECT_EQ (panel->getNameLabel (j).getText(), "Macro" + juce::String (j + 1));
    }

    // The icon column's fill.
    EXPECT_TRUE (coloursNear (pixelAt (*panel, 790, 40), juce::Colour (0.461f, 0.79f, 0.21f, 1.0f), 3));

    // Too narrow for 80-px knobs: the gap stays 8 and the knobs shrink.
    panel->setSize (500, 90);
    // The area is now 500 - 38 - 24 - 20 = 418 wide. Seven gaps of 8 take 56, which leaves 362 / 8
    // = 45 px for each knob, so the second one starts at 34 + 45 + 8 = 87.
    EXPECT_EQ (panel->getKnob (1).getBounds(), juce::Rectangle<int> (34 + (418 - 56) / 8 + 8, 0, (418 - 56) / 8, 70));

    // The one page button keeps page 0.
    click (panel->getPageButton (0));
    EXPECT_EQ (panel->getCurrentPage(), 0);
    // Clicking the page that is already chosen must not switch its button off, or no page would
    // look selected.
    EXPECT_TRUE (panel->getPageButton (0).getToggleState());
}

TEST_F (MacroKnobsPanelTest, FivePagesGiveTwoButtonColumnsAndShowOneKnobEach)
{
    makePanel (1, 5);
    ASSERT_EQ (panel->getNumPageButtons(), 5);

    // Buttons are 16 px high and 18 px apart, four to a column; the fifth starts a second column
    // 24 px further right.
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ (panel->getPageButton (n).getBounds(), juce::Rectangle<int> (0, 18 * n, 22, 16)) << n;

    EXPECT_EQ (panel->getPageButton (4).getBounds(), juce::Rectangle<int> (24, 0, 22, 16));

    click (panel->getPageButton (4));
    EXPECT_EQ (panel->getCurrentPage(), 4);

    // With one knob to a page, knob and page numbers are the same, so i == 4 describes the knob,
    // its label and its page button alike.
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (panel->getKnob (i).isVisible(), i == 4) << i;
        EXPECT_EQ (panel->getNameLabel (i).isVisible(), i == 4) << i;
        EXPECT_EQ (panel->getPageButton (i).getToggleState(), i == 4) << i;
    }

    // Two columns and their gaps, plus 10.
    EXPECT_EQ (panel->getKnob (4).getBounds(), juce::Rectangle<int> (58, 0, 80, 70));
}

TEST_F (MacroKnobsPanelTest, ATurnedKnobSendsItsControllerToTheLayers)
{
    struct Case
    {
        int cc;
        double value;
        // The raw bytes of the one message expected, or empty if none may be sent. 0xb0 is a
        // controller and 0xd0 a channel pressure, both on channel 1; channel pressure has no
        // controller number and is therefore two bytes long.
        std::vector<juce::uint8> expected;
    };

    // Values are scaled by 127 and rounded: 0.5 gives 63.5 and is sent as 64, 1.0 gives 127.
    // Number 128 lies above the MIDI controllers and selects channel pressure, and -1 means that
    // no controller is assigned.
    const Case cases[] = {
        {64, 0.5, {0xb0, 64, 64}},
        {64, 1.0, {0xb0, 64, 127}},
        {128, 0.5, {0xd0, 64}},
        {-1, 0.5, {}},
    };

    auto& knob = panel->getKnob (1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cc);
        macros().setMacroCcNumber (1, c.cc);
        // Moves the knob silently to a value no case uses, since a slider set to the value it
        // already has notifies nobody.
        knob.setValue (0.2, juce::dontSendNotification);
        drainGuiMidi();

        // What a drag does once it moves the knob.
        knob.userChange = true;
        // The synchronous notification runs the knob's listeners before the call returns, so the
        // queue can be read without running the message loop.
        knob.setValue (c.value, juce::sendNotificationSync);

        const auto sent = drainGuiMidi();

        if (c.expected.empty())
        {
            EXPECT_TRUE (sent.empty());
            continue;
        }

        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (std::vector<juce::uint8> (sent[0].getRawData(), sent[0].getRawData() + sent[0].getRawDataSize()), c.expected);
    }

    // A knob moved by the engine (a patch load, the host) sends nothing.
    macros().setMacroCcNumber (1, 7);
    // Controller 7 is assigned at this point, so an empty queue below shows that the engine's
    // change was not sent. Without an assignment nothing would be sent in either case.
    macros().setMacroHostValue (1, 0.9f);
    processor->getBroadcasters().events.sendEvent (EngineEvents::patchLoaded);
    pumpMessages();
    EXPECT_NEAR (knob.getValue(), 0.9, 1e-6);
    EXPECT_TRUE (drainGuiMidi().empty());
}

TEST_F (MacroKnobsPanelTest, LearnButtonsFollowTheMacroAssignmentStates)
{
    // Puts all blinking into one text: "L" or "-" for the panel's learn button, followed by the
    // number of each blinking knob. "-2" means that only knob 2 blinks, and "-" that nothing does.
    auto flashing = [&]
    {
        juce::String s (panel->learnButton.isFlashing() ? "L" : "-");
        for (int i = 0; i < 8; ++i)
            s << (panel->getKnob (i).learnButton.isFlashing() ? juce::String (i) : "");
        return s;
    };

    struct Step
    {
        const char* what;
        std::function<void()> action;
        // The macro waiting for a parameter: 0 or more names a certain knob, -1 stands for the
        // first macro without links, and -2 means that nothing is pending.
        int pending;
        const char* blinking;
    };

    // The steps run in this order on one panel, and each starts from the state the one before
    // left. The second click on a button cancels only because the first one started a learn, so
    // steps cannot be moved or removed singly.
    const Step steps[] = {
        {"learn button", [&]
         { click (panel->learnButton); },
         -1,
         "L"},
        {"learn button again", [&]
         { click (panel->learnButton); },
         -2,
         "-"},
        {"knob 2's learn icon", [&]
         { click (panel->getKnob (2).learnButton); },
         2,
         "-2"},
        {"knob 2's learn icon again", [&]
         { click (panel->getKnob (2).learnButton); },
         -2,
         "-"},
        {"knob 5", [&]
         { click (panel->getKnob (5).learnButton); },
         5,
         "-5"},
        // Nothing is left blinking once nothing is pending.
        {"knob 3 cancels knob 5", [&]
         { click (panel->getKnob (3).learnButton); },
         -2,
         "-"},
        {"learn button, then a knob's icon cancels", [&]
         {
             click (panel->learnButton);
             click (panel->getKnob (1).learnButton);
         },
         -2,
         "-"},
        {"learn button while knob 6 waits cancels", [&]
         {
             click (panel->getKnob (6).learnButton);
             click (panel->learnButton);
         },
         -2,
         "-"},
        {"first free knob takes a touched parameter", [&]
         {
             // Gives macro 0 a link, so the first macro without links is macro 1. The checks after
             // the loop look for the touched parameter there.
             addLink (0, "inst/1/panPos");
             click (panel->learnButton);
             macros().linkParameterToMacro ("inst/1/mixLevel", nullptr, -1);
             pumpMessages();
         },
         -2,
         "-"},
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.action();
        EXPECT_EQ (macros().getPendingMacroLearn(), step.pending);
        EXPECT_EQ (flashing(), step.blinking);
    }

    // The touched parameter went to the first macro without links, which is
    // named after it and shown white.
    ASSERT_EQ (macros().getMacroLinks (1)->size(), 1);
    // The ASSERT on the size comes first because indexing an empty list here would be invalid.
    EXPECT_EQ ((*macros().getMacroLinks (1))[0]->getParamPath(), "inst/1/mixLevel");
    EXPECT_EQ (panel->getNameLabel (1).getText(), "mixLevel");
    EXPECT_EQ (panel->getNameLabel (1).findColour (juce::Label::textColourId), juce::Colours::white);
    // Macro 2 still has no links, so its label keeps the dark blue of an unlinked macro.
    EXPECT_EQ (panel->getNameLabel (2).findColour (juce::Label::textColourId), juce::Colour (0.0f, 0.0f, 0.65f, 1.0f));
}

TEST_F (MacroKnobsPanelTest, MidiLearnTakesTheNextControllerOrChannelPressure)
{
    struct Case
    {
        // A controller event packs the number above the value, so (7 << 8) | 100 is controller 7
        // at value 100. Bit 0x8000 marks channel pressure instead, with the pressure in the low
        // bits, and is stored as 128.
        int event;
        int stored;
        const char* shown;
    };

    for (auto c : {Case{(7 << 8) | 100, 7, "CC7"}, Case{0x8000 | 5, 128, "AT"}})
    {
        SCOPED_TRACE (c.shown);
        auto& knob = panel->getKnob (2);

        // A controller with no learn pending leaves the assignment alone.
        macros().setMacroCcNumber (2, -1);
        // The second round reuses knob 2, which the first round left showing CC7. Both the macro
        // and the knob are cleared, so that each round starts without an assignment.
        knob.setMidiCc (-1);
        processor->getBroadcasters().controllers.sendEvent ((9 << 8) | 1);
        pumpMessages();
        EXPECT_EQ (macros().getMacroCcNumber (2), -1);

        ui.menuAnswers = {MacroKnobsComponent::midiLearnItem};
        click (knob.menuButton);
        EXPECT_EQ (lastMenuText (MacroKnobsComponent::midiLearnItem), "MIDI Learn");
        EXPECT_EQ (panel->getControllerLearnKnob(), 2);
        EXPECT_EQ (knob.ccLabel, "?");

        // While it waits, the menu offers to cancel.
        ui.menuAnswers = {0};
        // Answer 0 is what a menu returns when it is dismissed. The menu gets built and its text
        // can be read, but nothing is chosen and the learn goes on waiting.
        click (knob.menuButton);
        EXPECT_EQ (lastMenuText (MacroKnobsComponent::midiLearnItem), "CANCEL MIDI Learn");

        processor->getBroadcasters().controllers.sendEvent (c.event);
        pumpMessages();
        EXPECT_EQ (macros().getMacroCcNumber (2), c.stored);
        EXPECT_EQ (knob.ccLabel, c.shown);
        // A learn takes a single event and then ends, so later controller movements do not
        // overwrite the assignment.
        EXPECT_EQ (panel->getControllerLearnKnob(), -1);
    }

    // Cancelling leaves the stored controller.
    ui.menuAnswers = {MacroKnobsComponent::midiLearnItem, MacroKnobsComponent::midiLearnItem};
    // The same item id starts a learn on the first click and cancels it on the second, hence the
    // two equal answers.
    click (panel->getKnob (3).menuButton);
    click (panel->getKnob (3).menuButton);
    EXPECT_EQ (panel->getControllerLearnKnob(), -1);
    EXPECT_FALSE (panel->getKnob (3).learning);
}

TEST_F (MacroKnobsPanelTest, KnobMenuItemsAndTheirModifierShortcuts)
{
    using Mods = juce::ModifierKeys;
    const auto left = Mods::leftButtonModifier;

    struct Case
    {
        const char* what;
        int modifiers;
        int answer; // -1: no menu may be shown
        std::function<void()> setUp;
        std::function<void()> check;
    };

    auto& knob = panel->getKnob (1);
    // This pointer is used through all the cases, including those that initialise, paste and swap
    // the macro, so the test relies on these operations changing the macro in place and not
    // replacing the object.
    auto* macro = macros().getMacro (1);

    // The cases build on each other. Copy Knob leaves the macro named "Copied" on the clipboard,
    // INITIALIZE wipes the knob, and Paste Knob brings the copy back; the later cases expect that
    // name until Alt-click resets it.
    const Case cases[] = {
        {"Assign CC: controller 0", left, MacroKnobsComponent::firstCcItem, {}, [&]
         {
             EXPECT_EQ (macros().getMacroCcNumber (1), 0);
             EXPECT_EQ (knob.ccLabel, "CC0");
             // The controller items have consecutive ids starting with controller 0, so 1001 is
             // controller 1. The text is read from the menu this case has just shown.
             EXPECT_EQ (lastMenuText (1001), "CC1 Modulation Wheel (coarse)");
             EXPECT_EQ (lastMenuText (MacroKnobsComponent::channelAftertouchItem), "Channel Aftertouch");
         }},
        {"Assign CC: channel aftertouch", left, MacroKnobsComponent::channelAftertouchItem, {}, [&]
         {
             EXPECT_EQ (macros().getMacroCcNumber (1), 128);
             EXPECT_EQ (knob.ccLabel, "AT");
         }},
        {"Unassign CC", left, MacroKnobsComponent::unassignCcItem, {}, [&]
         {
             EXPECT_EQ (macros().getMacroCcNumber (1), -1);
             EXPECT_EQ (knob.ccLabel, "");
         }},
        {"Copy Value", left, MacroKnobsComponent::copyValueItem, [&]
         { macros().setMacroHostValue (1, 0.25f); },
         [&]
         { EXPECT_EQ (ui.clipboard, "0.25"); }},
        {"Paste Value", left, MacroKnobsComponent::pasteValueItem, [&]
         { ui.clipboard = "0.75"; },
         [&]
         { EXPECT_FLOAT_EQ (macro->value.load(), 0.75f); }},
        {"Copy Knob", left, MacroKnobsComponent::copyKnobItem, [&]
         {
             macros().setMacroName (1, "Copied");
             addLink (1, "inst/1/mixLevel"); },
         [&]
         {
             auto xml = juce::parseXML (ui.clipboard);
             // A failed ASSERT inside a lambda leaves only that lambda. It keeps the lines below
             // from using a null pointer, but the loop goes on to the next case.
             ASSERT_NE (xml, nullptr);
             EXPECT_TRUE (xml->hasTagName ("MacroParameter"));
             EXPECT_EQ (xml->getStringAttribute ("name"), "Copied");
         }},
        {"INITIALIZE", left, MacroKnobsComponent::initializeKnobItem, {}, [&]
         {
             EXPECT_EQ (macro->name, "Macro2");
             EXPECT_TRUE (macro->links.isEmpty());
             EXPECT_EQ (panel->getNameLabel (1).getText(), "Macro2");
         }},
        {"Paste Knob takes the copied macro back", left, MacroKnobsComponent::pasteKnobItem, {}, [&]
         {
             EXPECT_EQ (macro->name, "Copied");
             EXPECT_EQ (macro->links.size(), 1);
             EXPECT_EQ (panel->getNameLabel (1).getText(), "Copied");
         }},
        {"Paste/Swap Knob leaves the knob's own macro on the clipboard", left, MacroKnobsComponent::pasteSwapKnobItem, [&]
         {
             // The clipboard receives "Copied" before the macro is renamed and emptied. After the
             // swap the two have changed places: the knob is "Copied" again and the clipboard
             // holds "Other".
             macros().copyMacroToClipboard (1);
             macros().setMacroName (1, "Other");
             macro->links.clear(); },
         [&]
         {
             EXPECT_EQ (macro->name, "Copied");
             EXPECT_EQ (juce::parseXML (ui.clipboard)->getStringAttribute ("name"), "Other");
         }},
        {"Paste Knob with plain text", left, MacroKnobsComponent::pasteKnobItem, [&]
         { ui.clipboard = "hello"; },
         [&]
         {
             ASSERT_NE (lastAlert(), nullptr);
             EXPECT_EQ (lastAlert()->title, "Invalid format");
             EXPECT_EQ (lastAlert()->text, "Clipboard does not contain valid Link data");
             EXPECT_EQ (macro->name, "Copied");
         }},
        {"Duplicate links to ALL layers", left, MacroKnobsComponent::duplicateToAllLayersItem, [&]
         {
             // The second layer gives the duplicate somewhere to go: the one link to inst/1 is
             // kept and a second to inst/2 is added. The layer stays for the remaining cases.
             ASSERT_NE (processor->getLayerCommands().addInstrumentLayer(), nullptr);
             macro->links.clear();
             addLink (1, "inst/1/mixLevel"); },
         [&]
         {
             ASSERT_EQ (macro->links.size(), 2);
             EXPECT_EQ (macro->links[1]->getParamPath(), "inst/2/mixLevel");
         }},
        {"Linked Parameters... opens the macro's window", left, MacroKnobsComponent::linkedParametersItem, {}, [&]
         {
             ASSERT_NE (windows->getWindow (1), nullptr);
             EXPECT_EQ (windows->getWindow (1)->getName(), "macro/2: Copied");
             // Closed again so that the Ctrl-click case further down has to open the window
             // itself.
             windows->close (1);
         }},
        {"Shift+Ctrl copies the knob without a menu", left | Mods::shiftModifier | Mods::ctrlModifier, -1, [&]
         { ui.clipboard.clear(); },
         [&]
         { EXPECT_TRUE (ui.clipboard.contains ("MacroParameter")); }},
        {"Shift pastes the knob without a menu", left | Mods::shiftModifier, -1, [&]
         { macros().setMacroName (1, "Changed"); },
         [&]
         { EXPECT_EQ (macro->name, "Copied"); }},
        {"Alt initialises without a menu", left | Mods::altModifier, -1, {}, [&]
         { EXPECT_EQ (macro->name, "Macro2"); }},
        {"Ctrl opens the window without a menu", left | Mods::ctrlModifier, -1, {}, [&]
         {
             EXPECT_NE (windows->getWindow (1), nullptr);
             windows->close (1);
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // An empty std::function throws when it is called, so cases without preparation are
        // skipped here.
        if (c.setUp)
            c.setUp();

        // Counting the menus before and after the click is what proves that a modifier shortcut
        // showed none, and that a plain click showed exactly one.
        const auto menusBefore = ui.menus.size();
        ui.menuAnswers.clear();

        if (c.answer >= 0)
            ui.menuAnswers.push_back (c.answer);

        click (knob.menuButton, Mods (c.modifiers));
        pumpMessages();
        EXPECT_EQ (ui.menus.size(), menusBefore + (c.answer >= 0 ? 1u : 0u));
        c.check();
    }

    // A right-click on the knob opens the links window.
    mouse->click (centreOf (knob), Mods (Mods::rightButtonModifier));
    // The Ctrl-click case closed this window, so finding it open shows that the right-click opened
    // it.
    EXPECT_NE (windows->getWindow (1), nullptr);
}

TEST_F (MacroKnobsPanelTest, OperationsMenuItemsWithTheirFilesAndErrors)
{
    const auto presetFolder = processor->getUserSettings().getPresetsFolder();
    const auto notXml = folder.write ("notxml.xml", "this is not XML");
    const auto otherRoot = folder.write ("other.xml", "<Something/>");
    // Only the first element may take effect. The second has no index and must not be read as
    // index 0, which would turn 21 into 22; the third has index 8, past the knobs 0 to 7; the
    // fourth has the wrong tag.
    const auto ccFile = folder.write ("cc.xml",
                                      "<PlexaMidiCCPreset>"
                                      "<KnobCCAssignment index=\"0\" ccNumber=\"21\"/>"
                                      "<KnobCCAssignment ccNumber=\"22\"/>"
                                      "<KnobCCAssignment index=\"8\" ccNumber=\"23\"/>"
                                      "<Other index=\"3\" ccNumber=\"24\"/>"
                                      "</PlexaMidiCCPreset>");
    const auto macroFile = folder / "macros.xml";
    const auto savedCcFile = folder / "savedcc.xml";

    struct Case
    {
        const char* what;
        int item;
        std::function<void()> setUp;
        std::function<void()> check;
        // Left null where the case must not raise an alert; the loop below then checks that none
        // was shown.
        const char* alertTitle = nullptr;
        const char* alertText = nullptr;
    };

    // Order matters here too. The file saved first is loaded by the second case and later serves
    // as a valid file of the wrong kind, Copy ALL fills the clipboard for Paste ALL, and the links
    // of macros 0 and 3 made along the way are what DUPLICATE copies.
    const Case cases[] = {
        {"Save Macro Definitions preset", MacroKnobsComponent::saveMacroPresetItem, [&]
         {
             macros().setMacroName (0, "Saved");
             addLink (0, "inst/1/mixLevel");
             ui.fileAnswers = {macroFile}; },
         [&]
         {
             EXPECT_EQ (ui.shown.back().title, "Save new Macro Definitions preset file");
             // For a file dialog the recorded text is the folder it starts in. That folder has to
             // exist afterwards even though the scripted answer saves somewhere else.
             EXPECT_EQ (ui.shown.back().text, presetFolder.getChildFile ("Macro Presets").getFullPathName());
             EXPECT_EQ (ui.shown.back().patterns, "*.xml");
             EXPECT_TRUE (presetFolder.getChildFile ("Macro Presets").isDirectory());
             EXPECT_TRUE (macroFile.loadFileAsString().startsWith ("<?xml"));
             EXPECT_TRUE (macroFile.loadFileAsString().contains ("\r\n"));
         }},
        {"Load Macro Definitions preset", MacroKnobsComponent::loadMacroPresetItem, [&]
         {
             // Clears the macros, so the name and the link checked below can only have come from
             // the file.
             macros().resetMacros();
             ui.fileAnswers = {macroFile}; },
         [&]
         {
             EXPECT_EQ (macros().getMacro (0)->name, "Saved");
             EXPECT_EQ (macros().getMacroLinks (0)->size(), 1);
             EXPECT_EQ (panel->getNameLabel (0).getText(), "Saved");
         }},
        {"Load a file that is not XML", MacroKnobsComponent::loadMacroPresetItem, [&]
         { ui.fileAnswers = {notXml}; },
         [&]
         { EXPECT_EQ (macros().getMacro (0)->name, "Saved"); },
         "Errors loading Macro Definitions preset file",
         "Not a valid XML file"},
        {"Load another kind of XML", MacroKnobsComponent::loadMacroPresetItem, [&]
         { ui.fileAnswers = {otherRoot}; },
         [&]
         { EXPECT_EQ (macros().getMacro (0)->name, "Saved"); },
         "Errors loading Macro Definitions preset file",
         "Selected file does not contain a valid Macro Definitions preset"},
        {"Cancelled load", MacroKnobsComponent::loadMacroPresetItem, [&]
         { ui.fileAnswers.clear(); },
         [&]
         { EXPECT_EQ (macros().getMacro (0)->name, "Saved"); }},
        {"Copy ALL", MacroKnobsComponent::copyAllItem, {}, [&]
         { EXPECT_TRUE (juce::parseXML (ui.clipboard)->hasTagName ("PlexaMacroPreset")); }},
        {"Paste ALL", MacroKnobsComponent::pasteAllItem, [&]
         {
             macros().resetMacros();
             // Lets the label show the default name before the paste; otherwise it could still
             // read "Saved" from the earlier load and the check would prove nothing.
             pumpMessages(); },
         [&]
         {
             EXPECT_EQ (macros().getMacro (0)->name, "Saved");
             EXPECT_EQ (panel->getNameLabel (0).getText(), "Saved");
         }},
        {"Paste ALL with plain text", MacroKnobsComponent::pasteAllItem, [&]
         {
             ui.clipboard = "plain";
             // A new name that is not in any saved copy shows that the refused paste left the
             // macro as it was.
             macros().setMacroName (0, "Kept"); },
         [&]
         { EXPECT_EQ (macros().getMacro (0)->name, "Kept"); },
         "Errors pasting Macro Definitions",
         "You must Copy macro definitions before you can Paste."},
        {"Save CC Assignments", MacroKnobsComponent::saveCcPresetItem, [&]
         {
             macros().setMacroCcNumber (1, 74);
             ui.fileAnswers = {savedCcFile}; },
         [&]
         {
             EXPECT_EQ (ui.shown.back().title, "Save new MIDI CC Assignments preset file");
             EXPECT_TRUE (presetFolder.getChildFile ("Midi Controller Presets").isDirectory());
             auto xml = juce::parseXML (savedCcFile);
             ASSERT_NE (xml, nullptr);
             EXPECT_TRUE (xml->hasTagName ("PlexaMidiCCPreset"));
             // The elements are written in macro order, so child 1 belongs to macro 1, which was
             // given controller 74.
             EXPECT_EQ (xml->getChildElement (1)->getIntAttribute ("ccNumber"), 74);
         }},
        {"Load CC Assignments skips elements without a good index", MacroKnobsComponent::loadCcPresetItem, [&]
         {
             // Every knob gets a number of its own, 10 to 17, so a controller written to the wrong
             // knob shows up in the loop below.
             for (int i = 0; i < 8; ++i)
                 macros().setMacroCcNumber (i, 10 + i);
             ui.fileAnswers = {ccFile}; },
         [&]
         {
             EXPECT_EQ (ui.shown.back().kind, "open");
             EXPECT_EQ (ui.shown.back().title, "Select a MIDI CC Assignments preset file");
             EXPECT_EQ (macros().getMacroCcNumber (0), 21);
             EXPECT_EQ (panel->getKnob (0).ccLabel, "CC21");

             for (int i = 1; i < 8; ++i)
                 EXPECT_EQ (macros().getMacroCcNumber (i), 10 + i) << i;
         }},
        {"Load CC Assignments that are not XML", MacroKnobsComponent::loadCcPresetItem, [&]
         { ui.fileAnswers = {notXml}; },
         [&] {},
         "Errors loading MIDI CC Assignments file",
         "Not a valid XML file"},
        {"Load CC Assignments of another kind", MacroKnobsComponent::loadCcPresetItem, [&]
         { ui.fileAnswers = {macroFile}; },
         [&] {},
         "Errors loading MIDI CC Assignments file",
         "Selected file does not contain a valid MIDI CC Assignments preset"},
        {"Remove all invalid links", MacroKnobsComponent::removeInvalidLinksItem, [&]
         {
             // There is no ninth instrument layer here, so this link counts as invalid and is
             // removed, while the one to inst/1 stays.
             addLink (3, "inst/9/mixLevel");
             addLink (3, "inst/1/panPos"); },
         [&]
         {
             ASSERT_EQ (macros().getMacroLinks (3)->size(), 1);
             EXPECT_EQ ((*macros().getMacroLinks (3))[0]->getParamPath(), "inst/1/panPos");
         }},
        {"DUPLICATE links to ALL layers", MacroKnobsComponent::duplicateAllToAllLayersItem, [&]
         { ASSERT_NE (processor->getLayerCommands().addInstrumentLayer(), nullptr); },
         [&]
         {
             // Both links were made by earlier cases: macro 3 got panPos when invalid links were
             // removed, and macro 0 got mixLevel in the first case and again through Paste ALL.
             EXPECT_TRUE (macros().getMacroLinks (3)->containsPath ("inst/2/panPos"));
             EXPECT_TRUE (macros().getMacroLinks (0)->containsPath ("inst/2/mixLevel"));
         }},
        {"INITIALIZE (Clear ALL)", MacroKnobsComponent::initializeAllItem, {}, [&]
         {
             for (int i = 0; i < 8; ++i)
             {
                 EXPECT_TRUE (macros().getMacroLinks (i)->isEmpty()) << i;
                 EXPECT_EQ (panel->getNameLabel (i).getText(), "Macro" + juce::String (i + 1));
             }
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (c.setUp)
            c.setUp();

        // Alerts from earlier cases stay in ui.shown. An alert belongs to this case only if its
        // position is at or after this count: with 5 entries before the click, one at position 3
        // is old and one at 5 is new.
        const auto shownBefore = ui.shown.size();
        ui.menuAnswers = {c.item};
        click (panel->operationsButton);
        pumpMessages();

        // Fetched after the click, because a dialog added to the list could move its entries and
        // make an older pointer invalid.
        const auto* alert = lastAlert();
        const auto alerted = alert != nullptr && (size_t) (alert - ui.shown.data()) >= shownBefore;

        if (c.alertTitle != nullptr)
        {
            // In the test body this ASSERT ends the whole test, which protects the reads through
            // alert below.
            ASSERT_TRUE (alerted);
            EXPECT_EQ (alert->kind, "alert");
            EXPECT_EQ (alert->title, c.alertTitle);
            EXPECT_EQ (alert->text, c.alertText);
        }
        else
        {
            EXPECT_FALSE (alerted) << (alerted ? alert->title : juce::String());
        }

        c.check();
    }

    // Alt-click pastes every macro at once, without a menu.
    ui.clipboard = macros().createMacroPresetXml()->toString();
    // Renamed only after the copy was taken. INITIALIZE had given macro 2 its default name, so
    // "Macro3" coming back shows that the clipboard was pasted.
    macros().setMacroName (2, "Pasted over");
    const auto menusBefore = ui.menus.size();
    click (panel->operationsButton, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    EXPECT_EQ (ui.menus.size(), menusBefore);
    EXPECT_EQ (macros().getMacro (2)->name, "Macro3");
}

TEST_F (MacroKnobsPanelTest, NameLabelsRenameMacrosAndFollowPatchLoads)
{
    auto& label = panel->getNameLabel (4);
    label.showEditor();
    ASSERT_NE (label.getCurrentTextEditor(), nullptr);
    label.getCurrentTextEditor()->setText ("Filter", false);
    // False keeps the text typed into the editor; true would discard it and the macro would not be
    // renamed.
    label.hideEditor (false);
    EXPECT_EQ (macros().getMacro (4)->name, "Filter");
    EXPECT_EQ (macros().getMacro (4)->hostParameter->getName (100), "Filter");

    // A patch load brings names and controllers, never MIDI.
    macros().getMacro (5)->name = "Loaded";
    // Written straight into the macro, past the setters, so the panel has to pick up the name and
    // the controller from the patchLoaded event.
    macros().getMacro (5)->midiCCnumber = 11;
    processor->getBroadcasters().events.sendEvent (EngineEvents::patchLoaded);
    pumpMessages();
    EXPECT_EQ (panel->getNameLabel (5).getText(), "Loaded");
    EXPECT_EQ (panel->getKnob (5).ccLabel, "CC11");
    EXPECT_TRUE (drainGuiMidi().empty());
}

TEST_F (MacroKnobsPanelTest, ADraggedKnobIsOneHostGestureAndTheKnobFollowsTheHostsAutomation)
{
    juce::AudioProcessorParameter& parameter = *macros().getMacro (2)->hostParameter;
    const auto index = parameter.getParameterIndex();
    const auto begin = "begin " + juce::String (index), end = "end " + juce::String (index), value = "value " + juce::String (index);
    addLink (2, "inst/1/panPos");
    // Attached after the link is added, so the record starts with the drag.
    HostGestureRecorder host (*processor);

    // A drag up, in two steps: one gesture around the changes, and the
    // macro drives its link as it moves.
    auto& knob = panel->getKnob (2);
    const auto centre = centreOf (knob);
    mouse->press (centre);
    mouse->drag (centre + juce::Point<int> (0, -30));
    mouse->drag (centre + juce::Point<int> (0, -60));
    EXPECT_EQ (host.count (end), 0) << "the gesture lasts while the button is held";
    mouse->release (centre + juce::Point<int> (0, -60));

    // Taking the events also empties the recorder, so the wheel and the automation below are each
    // judged on their own events.
    auto events = host.take();
    ASSERT_GE (events.size(), 3u);
    EXPECT_EQ (events.front(), begin);
    EXPECT_EQ (events.back(), end);
    // Everything between the first and the last event must be a change of this parameter. Five
    // events, for example, need three values, so a second gesture or a change of another parameter
    // would break the count.
    EXPECT_EQ (std::count (events.begin(), events.end(), value), (long) events.size() - 2);
    EXPECT_GT (parameter.getValue(), 0.1f);
    EXPECT_FLOAT_EQ ((float) knob.getValue(), parameter.getValue());
    EXPECT_FLOAT_EQ (macros().getMacro (2)->value.load(), parameter.getValue());
    // The linked parameter has followed the macro by the time the drag ends, without the message
    // loop being run.
    EXPECT_NEAR (getParameterNormalisedValue (*processor, "inst/1/panPos"), parameter.getValue(), 1.0e-4f);

    // A wheel notch is a gesture of its own.
    const auto beforeWheel = parameter.getValue();
    mouse->wheel (centre, 1.0f);
    events = host.take();
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events, (std::vector<juce::String>{begin, value, end}));
    EXPECT_GT (parameter.getValue(), beforeWheel);

    // The host automates on a thread of its own: the knob follows on the
    // message thread, and nothing goes back to the host.
    std::thread automation ([&parameter]
                            { parameter.setValueNotifyingHost (0.25f); });
    // The thread is joined before the loop runs, so the host's change is complete and only the
    // message thread remains to bring it to the knob.
    automation.join();
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return std::abs (knob.getValue() - 0.25) < 1.0e-6; },
                                      2000));
    // The one value is the automation's own change. A knob that passed its new position on would
    // add a further value or a gesture here.
    EXPECT_EQ (host.take(), std::vector<juce::String>{value});
}
