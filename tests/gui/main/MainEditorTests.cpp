// The main editor as a person uses it: the window's layout and sizes, pages,
// the menus, patch loads from clicks, menus and drops, plug-in windows, the
// layer stack and its strips, driven by mouse events through the window
// system's peer and checked on the engine afterwards. Also the editor coming
// and going while audio runs.
#include "app/WindowManagerStandIn.h"
#include "app/XMapWatch.h"
#include "builtins/EveryBuiltin.h"
#include "builtins/framework/ComboBoxProcessor.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "builtins/instruments/soundfont/SoundFontPlayer.h"
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "common/TestPatches.h"
#include "engine/layers/LayerProcessor.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/TestEditorResources.h"
#include "gui/builtins/combobox/CBPluginWindow.h"
#include "gui/builtins/combobox/ComboBoxEditor.h"
#include "gui/main/AboutBox.h"
#include "gui/main/PlexaEditor.h"
#include "gui/main/PluginWindow.h"
#include "gui/main/ProgramRoot.h"
#include "gui/presets/FirstRunSetup.h"
#include "gui/presets/SidebarComponent.h"
#include "gui/toolkit/StringLists.h"
#include "gui/toolkit/ViewTimer.h"
#include "gui/toolkit/WindowPlacement.h"
#include "platform/ScriptedUiServices.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace
{
// Shared ground for the tests below that need one plug-in engine and at most one editor on it. A
// test scripts the answers in ui, opens the editor, sends gestures through mouse, then reads the
// engine, the strips and what ui recorded. The members depend on those declared above them, and
// C++ destroys them in reverse order, so a new member has to go below whatever it refers to.
class MainEditorTest : public ::testing::Test
{
protected:
    // Answers menus, file choosers and message boxes from lists that a test fills before the
    // gesture that brings them up, and records what was shown. Nothing waits for a person, so an
    // answer has to be in place before the click.
    ScriptedUiServices ui;
    // Holds a reference to ui and is declared after it, so it ends first.
    UiServices::ScopedInstall install{ui};
    TestProgramRoot root{ui};
    // A SharedResourcePointer gives its holders within the process the same object, so a value set
    // here is the one the editor reads, and a value a test leaves behind can reach the next one.
    juce::SharedResourcePointer<UserSettings> settings;
    // TemporaryFile just picks a free path. SetUp turns it into a folder, and TearDown empties it
    // recursively, because deleting it as a plain file does not remove a folder that still has
    // patches in it.
    juce::TemporaryFile patchFolder;

    // The editor refers to its processor and the mouse driver to its editor, so the three stand in
    // this order and go in the opposite one.
    std::unique_ptr<PlexaProcessor> processor;
    std::unique_ptr<PlexaEditor> editor;
    std::unique_ptr<MouseDriver> mouse;

    // Puts the settings that the tests change or measure by back to known values, since a test may
    // switch off tooltips or change the window size. The processor is made last, so it starts from
    // these values.
    void SetUp() override
    {
        settings->setAutoOpenBrowser (true);
        settings->setWindowWidth (1260);
        settings->setWindowHeight (690);
        // With the 1260 pixels above this makes a sidebar of about 277 pixels: 1260 * 0.22 =
        // 277.2. Several layout tests count on both numbers.
        settings->setSidebarFraction (0.22);
        settings->setShowTooltips (true);
        settings->setShowCpuMetersByDefault (true);
        settings->setStartInAccordionMode (false);
        patchFolder.getFile().createDirectory();
        processor = std::make_unique<PlexaProcessor> (root, PlexaProcessor::Mode::plugin);
    }

    // The editor goes while its processor still lives, then the processor, and the patch folder
    // once neither of them is left to use a file in it.
    void TearDown() override
    {
        closeEditor();
        processor.reset();
        patchFolder.getFile().deleteRecursively();
    }

    // Fills both editor and mouse. The reference, and those to parts of the editor, hold until
    // closeEditor().
    PlexaEditor& openEditor()
    {
        return openEditorWindow (*processor, editor, mouse);
    }

    void closeEditor() { closeEditorWindow (*processor, editor, mouse); }

    // The centre of a component inside the editor, in the editor's
    // coordinates.
    juce::Point<int> centreOf (juce::Component& c) const
    {
        // Reads the editor, so it needs an open one. The point is worked out at the time of the
        // call: after a resize or a page change it has to be asked for again.
        return editor->getLocalPoint (&c, c.getLocalBounds().getCentre());
    }

    // x and y count from the top left corner of c, so a test can aim at a certain row of a strip,
    // such as y = 10 in the title row.
    juce::Point<int> pointIn (juce::Component& c, int x, int y) const { return editor->getLocalPoint (&c, juce::Point<int> (x, y)); }

    // Aims at the centre of c and sends the click to the editor's window, so a control that is
    // hidden or covered there does not get it. Extra modifiers must include the button itself, as
    // in left button plus Alt.
    void click (juce::Component& c, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) { mouse->click (centreOf (c), mods); }

    LayerStackComponent& stack() const { return editor->getLayerStack(); }

    // Looks the strip up at each call instead of keeping it, because strips are destroyed and
    // rebuilt along with their layers. The layer must have a strip by then: after adding a layer,
    // pump the messages first.
    LayerComponent& strip (const LayerProcessor* layer) const
    {
        auto* found = stack().findStrip (layer);
        EXPECT_NE (found, nullptr);
        return *found;
    }

    // Runs the editor's deferred commands as the message loop would.
    static void handleCommandsOf (PlexaEditor& e) { e.handleCommandMessage (PlexaEditor::restoreBrowseButtonCommand); }

    // Counts from 0, while the strips' titles count from 1: instrument (0) is "INST 1". The index
    // names a place, not a layer, so after a move or a deletion the same index gives another
    // layer.
    LayerProcessor* instrument (int index) const { return processor->getLayers().getInstrumentLayers()[index]; }
};

// An audio effect with one knob, as a hosted plug-in's window shows it.
class KnobEffect final : public InternalPlugin
{
public:
    KnobEffect()
        : InternalPlugin (InternalPlugin::makeDescription ("Knob Effect", false, 2, 2))
    {
        // The range 0 to 1 makes the normalised value and the knob's own value the same number.
        // The display name "Cutoff", not the ID "cutoff", is what ends the parameter's path in the
        // macro test.
        addHostedParameter (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("cutoff", 1), "Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // Leaves the buffer as it came. The test that uses this effect moves its parameter and needs
    // no sound from it.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
};

// Gives the state of the first item with this id. An id that the menu lacks also gives false, so
// an expectation of false does not prove that the item is there.
bool isItemEnabled (const juce::PopupMenu& menu, int itemId)
{
    // The second argument makes the iterator go into submenus too, so an item is found however
    // deep it is nested.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID == itemId)
            return it.getItem().isEnabled;

    return false;
}

// Works like isItemEnabled, including false for an id that the menu lacks. The menus in ui were
// recorded as they were shown, so the tick is the state before the choice made in that menu.
bool isItemTicked (const juce::PopupMenu& menu, int itemId)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID == itemId)
            return it.getItem().isTicked;

    return false;
}
} // namespace

//==============================================================================
TEST_F (MainEditorTest, OpensAtItsSizeWithTheSidebarShareAndTheBandsOfTheMainArea)
{
    auto& e = openEditor();

    EXPECT_EQ (e.getWidth(), 1260);
    EXPECT_EQ (e.getHeight(), 690);
    ASSERT_TRUE (e.isSidebarVisible());
    EXPECT_TRUE (e.getResizerBar().isVisible());
    EXPECT_EQ (e.getResizerBar().getWidth(), 5);
    // The divider's 5 pixels are part of the sum: main area, divider and sidebar fill the 1260
    // pixels without a gap or an overlap.
    EXPECT_EQ (e.getMainArea().getWidth() + 5 + e.getSidebar().getWidth(), 1260);
    EXPECT_NEAR (e.getSidebar().getWidth() / 1260.0, 0.22, 0.01);

    // Header 112, gap 8, body, gap 8, icon strip 28; the footer hidden.
    EXPECT_EQ (e.getHeader().getBounds(), juce::Rectangle<int> (0, 0, e.getMainArea().getWidth(), 112));
    EXPECT_FALSE (e.getFooter().isVisible());
    // 690 - 28 = 662 is the strip's top. The body ends 8 pixels above it at 654 and starts at 112
    // + 8 = 120, which leaves 534.
    EXPECT_EQ (e.getIconStrip().getBounds(), juce::Rectangle<int> (0, 662, e.getMainArea().getWidth(), 28));
    EXPECT_EQ (e.getBody().getBounds(), juce::Rectangle<int> (0, 120, e.getMainArea().getWidth(), 534));
    EXPECT_TRUE (e.getIconStrip().areCpuMetersVisible());
    EXPECT_TRUE (e.hasTooltipWindow());

    // The footer button shows the transport above the icon strip.
    e.createTransportPanel (processor->getTransport());
    // Leaves the footer visible for the rest of the test, and the squeezed sizes below rely on
    // that.
    click (e.getIconStrip().footerButton);
    EXPECT_TRUE (e.getFooter().isVisible());
    EXPECT_EQ (e.getFooter().getBounds().getBottom(), 662);
    EXPECT_EQ (e.getFooter().getHeight(), 90);
    // The footer takes its 90 pixels from the body alone: the body now ends at 120 + 444 = 564,
    // and the footer starts 8 pixels lower at 572.
    EXPECT_EQ (e.getBody().getHeight(), 534 - 90);

    // Too small for everything: the header, then the icon strip, then the
    // footer take their room in turn; what is left over goes to the body, and
    // no band overlaps another or leaves the window.
    struct Squeeze
    {
        // The window's height, then the height expected of each band at that height.
        int height, header, iconStrip, footer, body;
    };

    // At 150 the header takes 112 and a gap 8, which leaves 30: 28 for the icon strip and 2 for
    // the footer. At 130 the same sum leaves 10, all for the icon strip. At 100 the header itself
    // is cut to 100 and the others get nothing.
    for (const auto& c : {Squeeze{150, 112, 28, 2, 0}, Squeeze{130, 112, 10, 0, 0}, Squeeze{100, 100, 0, 0, 0}})
    {
        SCOPED_TRACE (c.height);
        // setSize() calls resized() before it returns, so the bands can be measured without
        // pumping messages.
        e.setSize (900, c.height);
        EXPECT_EQ (e.getHeader().getHeight(), c.header);
        EXPECT_EQ (e.getIconStrip().getHeight(), c.iconStrip);
        EXPECT_EQ (e.getFooter().getHeight(), c.footer);
        EXPECT_EQ (e.getBody().getHeight(), c.body);
        // The icon strip stays at the lower edge even when it has no height left: its bottom is
        // 150, 130 and 100 in the three cases.
        EXPECT_EQ (e.getIconStrip().getBottom(), juce::jmax (c.height, c.header));
        // Compared from the bottom up: the footer ends above the icon strip and the body above the
        // footer, so a band squeezed to nothing cannot slide under its neighbour either.
        EXPECT_LE (e.getFooter().getBottom(), e.getIconStrip().getY());
        EXPECT_LE (e.getBody().getBottom(), e.getFooter().getY());
    }
}

// At the window's default size and 100% scale, on every page and with every
// footer panel: each label's, button's and group title's text fits the room
// it is drawn in, the instrument slot's name included.
TEST_F (MainEditorTest, EveryTextFitsWhereItIsDrawn)
{
    const auto soundFont = SoundFontPlayer::getDescription();
    // Loaded before the editor opens, so the strip is built with the plug-in already in its slot.
    // The description is passed by address as well, so it lives in a variable of its own.
    instrument (0)->setMainPlugin (processor->getLayerPlugins().loadPlugin (soundFont, 0, 2, nullptr), &soundFont, true);
    auto& e = openEditor();

    auto expectFits = [&] (const char* what)
    {
        // The trace ends with the lambda, so a failure names the page or footer panel that was
        // being looked at.
        SCOPED_TRACE (what);
        // Gives the texts that do not fit, so an empty list is the good result and a failure can
        // print which ones they are.
        const auto texts = findUnfittingTexts (e);
        EXPECT_TRUE (texts.empty()) << describeTexts (texts);
    };

    auto& slot = strip (instrument (0)).instrumentSlot;
    EXPECT_EQ (slot.getSlotName(), "SoundFont Player");
    // Measured with the slot's own font, so a change of font or size is checked as well. The next
    // line makes sure the text area does not run under the button.
    EXPECT_LE (slot.getFont().getStringWidthFloat (slot.getSlotName()), (float) slot.getTextArea().getWidth());
    EXPECT_FALSE (slot.getTextArea().intersects (slot.operationsButton.getBounds()));

    for (auto mode : {FooterComponent::midiDisplayMode, FooterComponent::macroKnobsMode, FooterComponent::transportMode})
    {
        e.getFooter().setMode (mode);
        e.getFooter().setVisible (true);
        // JUCE does not call a parent's resized() when a child is shown, so the bands are laid out
        // here by hand before the texts are measured.
        e.resized();
        // toRawUTF8() points into a temporary string. That string lives until the end of this full
        // expression, which covers the whole call.
        expectFits (("layer page, footer " + juce::String (mode)).toRawUTF8());
    }

    for (auto page : {PlexaEditor::settingsPage, PlexaEditor::knownPluginsPage, PlexaEditor::pluginSubsetsPage})
    {
        e.showPage (page);
        pumpMessages();
        expectFits (("page " + juce::String (page)).toRawUTF8());
        // Going back each time makes every page start from the layer page, as it does for a
        // person.
        e.returnToPreviousPage();
    }
}

// At the smallest size the window allows (the standalone program's editor
// inside its border, and a plug-in's), with the browser at its default width
// and dragged as wide as it goes, on every page and with every footer panel:
// every text still fits where it is drawn, the transport's and the browser's
// included.
TEST_F (MainEditorTest, EveryTextFitsAtTheSmallestWindow)
{
    auto& e = openEditor();

    auto expectFits = [&] (const juce::String& what)
    {
        // Copies the text for the trace, so the caller may pass a string that it has just put
        // together.
        SCOPED_TRACE (what.toStdString());
        const auto texts = findUnfittingTexts (e);
        EXPECT_TRUE (texts.empty()) << describeTexts (texts);
    };

    // Both edges of the window's border, taken off the minimum size to get the room left for an
    // editor inside it.
    const int border = 2 * PlexaEditor::windowBorder;

    // Drags the divider to the window's left edge, making the browser as
    // wide as it goes.
    auto widenBrowserFully = [&] (int step)
    {
        // Read at each call, because the divider has moved since the last drag or resize.
        const auto from = centreOf (e.getResizerBar());
        mouse->press (from);
        // Moves in steps as a hand does. The last step can stop short of the edge: from x = 970
        // with steps of 40 it ends at 10, and the release below goes to 0.
        for (int x = from.x; x >= 0; x -= step)
            mouse->drag ({x, from.y});
        mouse->release ({0, from.y});
    };

    // However the browser is dragged, the main area keeps what its panels
    // need, in a wide window too (where 40 % of the width would be less).
    e.setSize (1260, 690);
    {
        widenBrowserFully (40);
        // The main area stops the drag at 680 pixels, so the browser gets at most 1260 - 5 - 680 =
        // 575. A share of 40 % would have left the main area just 504. The tolerance of 1 allows
        // for rounding.
        EXPECT_NEAR (e.getMainArea().getWidth(), 680, 1);
        EXPECT_EQ (e.getMainArea().getWidth() + 5 + e.getSidebar().getWidth(), 1260);
    }

    for (auto size : {juce::Point<int> (PlexaEditor::minWidth - border, PlexaEditor::minHeight - border), juce::Point<int> (PlexaEditor::minWidth, PlexaEditor::minHeight)})
    {
        for (auto widestSidebar : {false, true})
        {
            // Goes into the messages below, since the same checks run for four combinations of
            // size and browser width.
            const auto where = juce::String (size.x) + " x " + juce::String (size.y) + (widestSidebar ? ", widest browser" : ", browser at its default width");
            e.setSize (size.x, size.y);
            ASSERT_TRUE (e.isSidebarVisible());

            if (widestSidebar)
                widenBrowserFully (20);

            EXPECT_LE (e.getSidebar().getRight(), e.getWidth());
            // The same 680 pixels hold for both sizes and both browser widths, not just for the
            // wide window above.
            EXPECT_GE (e.getMainArea().getWidth(), 680) << where;

            // The header of every facet list shows whole in the browser.
            for (auto* list : e.getSidebar().getBrowser().getSelector().getFacetLists())
            {
                // A list scrolls inside a viewport and can be larger than it, so what is visible
                // depends on the viewport around it and not on the list's own bounds.
                auto* viewport = list->findParentComponentOfClass<juce::Viewport>();
                ASSERT_NE (viewport, nullptr);
                // Compared in screen coordinates, as list and viewport have different parents. The
                // list's bounds are cut to the height of its header: the rows below may scroll out
                // of view, the header may not.
                EXPECT_TRUE (viewport->getScreenBounds().contains (list->getScreenBounds().withHeight (StringListComponent::headerHeight)))
                    << where << ": " << list->getName() << " at " << list->getScreenBounds().toString() << " in " << viewport->getScreenBounds().toString();
            }

            for (auto mode : {FooterComponent::midiDisplayMode, FooterComponent::macroKnobsMode, FooterComponent::transportMode})
            {
                e.getFooter().setMode (mode);
                e.getFooter().setVisible (true);
                // As in the test above, showing the footer does not lay the editor out by itself.
                e.resized();
                expectFits (where + ", layer page, footer " + juce::String (mode));
            }

            for (auto page : {PlexaEditor::settingsPage, PlexaEditor::knownPluginsPage, PlexaEditor::pluginSubsetsPage})
            {
                e.showPage (page);
                pumpMessages();
                expectFits (where + ", page " + juce::String (page));
                e.returnToPreviousPage();
            }
        }
    }
}

// Every built-in's window, as narrow as its editor, shows the whole title
// the editor gives it (the layer, the plug-in and its format) in the title
// bar beside the close button, and every text of the editor inside it fits.
// With either title bar it comes on the screen once, at its editor's size:
// never first as an empty window of the framework's minimum size (128 x 128),
// which a window manager may keep.
TEST_F (MainEditorTest, EveryBuiltinWindowShowsItsWholeTitle)
{
    // A layer with a title, as a sound's program name gives it.
    auto& layer = *instrument (0);
    // Set before the windows are made, because makeTitle() below takes the layer as it is at that
    // moment.
    layer.setTitle ("Acoustic Grand Piano");
    auto& e = openEditor();

    for (auto nativeTitleBar : {false, true})
    {
        SCOPED_TRACE (nativeTitleBar ? "native title bar" : "own title bar");

        // The lambda runs once for each built-in. Its returns, those inside the ASSERT macros
        // included, leave just this round and go on with the next built-in.
        forEachBuiltin ([&] (const auto& entry, auto& plugin)
                        {
            // Stands before the window is made, so the window's first appearance on the screen
            // falls within the watch. Made later, it could miss the short moment this test is
            // about.
            XMapWatch watch;
            // A local object: the window closes at the end of the round, before the plug-in it
            // shows is given back.
            PluginWindow window (e.getEditorResources(), plugin, PluginWindowSet::makeTitle (layer, plugin), 0, 0, nativeTitleBar, false, true);

            // A built-in whose window does not show has nothing to measure and is passed over.
            if (! window.isVisible())
                return;

            auto* peer = window.getPeer();
            ASSERT_NE (peer, nullptr);
            const auto handle = (std::uintptr_t) peer->getNativeHandle();
            // Corner minus corner gives width and height as one point. The size comes from the
            // peer, which stands for the window as the window system knows it.
            const auto size = peer->getBounds().getBottomRight() - peer->getBounds().getPosition();
            const auto editorSize = window.getEditor()->getBounds().getBottomRight() - window.getEditor()->getBounds().getPosition();
            // At least the editor's size and not exactly that, since title bar and border may add
            // to it.
            EXPECT_GE (size.x, editorSize.x) << entry.name;
            EXPECT_GE (size.y, editorSize.y) << entry.name;

            // Each appearance has to have the final size already, and a second window that appears
            // meanwhile is held to the same size. Comparing strings makes a failure print both
            // sizes.
            for (const auto& a : watch.appearancesUntil (handle, 5000))
                EXPECT_EQ (juce::Point<int> (a.width, a.height).toString(), size.toString()) << entry.name << (a.window == handle ? "" : " (another window)");

            // With a native title bar the window manager draws the title, so there is no space or
            // font of the window's own to measure.
            if (! nativeTitleBar)
            {
                const auto title = window.getName();
                const auto space = window.getTitleSpace();
                // The title may be squeezed down to minimumTitleScale, so that narrowest form is
                // what has to fit. The extra pixel in the comparison below allows for rounding.
                const auto needed = window.getTitleFont().getStringWidthFloat (title) * PluginWindow::minimumTitleScale;
                EXPECT_TRUE (title.contains (entry.name) && title.contains ("Acoustic Grand Piano")) << title;
                EXPECT_LE (needed, (float) space.getWidth() + 1.0f) << title << " in " << window.getWidth();
            }

            const auto texts = findUnfittingTexts (window);
            EXPECT_TRUE (texts.empty()) << describeTexts (texts); });
    }
}

// Without the automatic opening the browser is added to the window instead of being cut out of it:
// the main area keeps its 980 pixels while the window grows and shrinks.
TEST_F (MainEditorTest, BrowseGrowsAndShrinksTheWindowWithoutAutoOpen)
{
    settings->setAutoOpenBrowser (false);
    settings->setWindowWidth (980);
    // Set before the editor opens, together with the settings above, because the editor brings the
    // browser back when this memory says it was open.
    processor->getEditorMemory().browseButtonOn = false;
    auto& e = openEditor();
    ASSERT_EQ (e.getWidth(), 980);
    ASSERT_FALSE (e.isSidebarVisible());

    // Registered after the editor has opened, so it counts the changes made by the clicks and none
    // from the opening.
    ChangeMessageCounter changes (e);
    click (e.getHeader().browseButton);
    EXPECT_TRUE (e.isSidebarVisible());
    // 980 * 0.22 / 0.78 is about 276.4, rounded to 276, and the divider adds 5: the window becomes
    // 1261 wide. Dividing by 0.78 makes the browser 22 % of the new total and not of the old
    // width.
    EXPECT_EQ (e.getWidth(), 980 + (int) (980 * 0.22 / 0.78 + 0.5) + 5);
    EXPECT_EQ (e.getMainArea().getWidth(), 980);
    // Change messages travel through the message loop, and several that are pending arrive as one.
    // Pumping after each click keeps the two changes apart.
    pumpMessages();
    EXPECT_EQ (changes.count, 1);

    click (e.getHeader().browseButton);
    EXPECT_FALSE (e.isSidebarVisible());
    EXPECT_EQ (e.getWidth(), 980);
    pumpMessages();
    EXPECT_EQ (changes.count, 2);
}

// Compares the operations menu of a plug-in instance with that of an embedded one, then follows
// the option through two patch loads, one with it on and one with it off.
TEST_F (MainEditorTest, OnlyAnEmbeddedInstanceOffersLoadingPatchesWithoutPitchShift)
{
    // A plug-in instance has no such item.
    auto& e = openEditor();
    // An answer of 0 is a menu closed without a choice: the menu is recorded and nothing happens.
    ui.menuAnswers = {0};
    click (e.getIconStrip().operationsButton);
    ASSERT_FALSE (ui.shown.empty());
    EXPECT_FALSE (ui.shown.back().text.contains ("No Pitch Shift"));
    closeEditor();

    // An embedded one with a VERORid insert that passes pitch bends.
    PlexaProcessor embedded (root, PlexaProcessor::Mode::embedded);
    auto& layer = *embedded.getLayers().getInstrumentLayers()[0];
    ASSERT_TRUE (layer.addMidiInsert (root.getBuiltinFormat().createInstanceByName ("VERORid"), nullptr, false));
    // A load replaces the layers: the insert is looked up each time.
    auto passPB = [&embedded]
    {
        // The first argument picks the MIDI inserts, where addMidiInsert() above has put the
        // plug-in. Audio inserts are reached with false.
        auto* insert = embedded.getLayers().getInstrumentLayers()[0]->getInsertPlugin (true, 0);
        // -1 lies outside the 0 to 1 of a normalised parameter, so a missing insert cannot pass
        // for either expected value.
        if (insert == nullptr)
            return -1.0f;
        // The base parameter class has no ID, so parameters without one are skipped by the cast.
        for (auto* parameter : insert->getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter); withId != nullptr && withId->paramID == "passPB")
                return parameter->getValue();
        ADD_FAILURE() << "no passPB";
        return -1.0f;
    };
    // Sets the insert's parameters to 1, passPB among them, which the check below confirms. The
    // saved patch therefore holds a 1, and a 0 after a load can come only from the option.
    for (auto* parameter : layer.getInsertPlugin (true, 0)->getParameters())
        parameter->setValueNotifyingHost (1.0f);
    ASSERT_EQ (passPB(), 1.0f);
    const auto file = patchFolder.getFile().getChildFile ("Bends.plexa");
    ASSERT_TRUE (embedded.getPatchFiles().savePatchStateToFile (file));

    std::unique_ptr<PlexaEditor> embeddedEditor;
    std::unique_ptr<MouseDriver> embeddedMouse;
    // This processor gets an editor and a mouse of its own. The fixture's click() and centreOf()
    // work on the fixture's editor, which is closed here.
    auto& ee = openEditorWindow (embedded, embeddedEditor, embeddedMouse);
    auto clickOperations = [&]
    {
        auto& button = ee.getIconStrip().operationsButton;
        embeddedMouse->click (ee.getLocalPoint (&button, button.getLocalBounds().getCentre()));
    };

    // Ticked while on; each patch load then switches the pitch switches off.
    ui.menuAnswers = {PlexaEditor::loadNoPitchShiftItem};
    clickOperations();
    EXPECT_TRUE (ui.shown.back().text.contains ("Load patches 'No Pitch Shift' [6]"));
    // The recorded menu shows the state before the choice. This first choice switches the option
    // on, yet its own menu still has no tick; the tick appears in the second menu.
    EXPECT_FALSE (isItemTicked (*ui.menus.back(), PlexaEditor::loadNoPitchShiftItem));
    ASSERT_TRUE (embedded.getPatchFiles().loadPatchFile (file, PlexaProcessor::loadReplace, {}, false));
    // The file holds 1, so this 0 is the load's doing and not a value read from the patch.
    EXPECT_EQ (passPB(), 0.0f);

    ui.menuAnswers = {PlexaEditor::loadNoPitchShiftItem};
    clickOperations();
    EXPECT_TRUE (isItemTicked (*ui.menus.back(), PlexaEditor::loadNoPitchShiftItem));
    // The same file again, now with the option off: the saved 1 comes through unchanged.
    ASSERT_TRUE (embedded.getPatchFiles().loadPatchFile (file, PlexaProcessor::loadReplace, {}, false));
    EXPECT_EQ (passPB(), 1.0f) << "switched off again";

    // Closed by hand while the embedded processor still exists, as the fixture does with its own
    // pair.
    closeEditorWindow (embedded, embeddedEditor, embeddedMouse);
}

// Opens three windows (the editor, a ComboBox and a node of its graph), puts the editor in front
// of the others and lets the menu item bring the other two forward again.
TEST_F (MainEditorTest, PluginWindowsToFrontBringAComboBoxsNodeWindowsAlong)
{
    auto& layer = *processor->getLayers().getInstrumentLayers()[0];
    auto comboBoxInstance = root.getBuiltinFormat().createInstanceByName ("ComboBox");
    // Taken before the instance is moved into the layer. The move hands over ownership and leaves
    // the object where it is, so the pointer stays good for as long as the layer keeps the insert.
    auto* comboBox = dynamic_cast<ComboBoxProcessor*> (comboBoxInstance.get());
    ASSERT_NE (comboBox, nullptr);
    ASSERT_TRUE (layer.addAudioInsert (std::move (comboBoxInstance), nullptr, false));
    auto node = comboBox->getPluginGraph().addPluginCallback (root.getBuiltinFormat().createInstanceByName ("Sample Delay"), {}, {0.5, 0.5});
    ASSERT_NE (node, nullptr);

    auto& e = openEditor();
    // Opening the plug-in window creates the ComboBox's editor, as the checks below confirm. The
    // node's window is then asked for from the graph's own set of windows.
    e.showPluginWindow (&layer, comboBox);
    ASSERT_NE (e.getPluginWindow (comboBox), nullptr);
    ASSERT_NE (dynamic_cast<ComboBoxEditor*> (comboBox->getActiveEditor()), nullptr);
    auto* nodeWindow = GraphNodeWindows::of (comboBox->getPluginGraph()).getOrCreateWindowFor (node.get(), GraphNodeWindowType::normal, e.getEditorResources());
    ASSERT_NE (nodeWindow, nullptr);
    pumpMessages();

    // The editor over both, then the menu item: the plug-in window and its
    // graph's node window come in front of the editor (the desktop's order
    // is the order of those requests, always-on-top windows kept on top;
    // without a window manager nothing else moves a window).
    auto& desktop = juce::Desktop::getInstance();
    // A higher index is nearer the front, as the desktop keeps its windows from back to front. A
    // window that is not on the desktop gives -1.
    auto order = [&desktop] (juce::Component* window)
    {
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (desktop.getComponent (i) == window)
                return i;
        return -1;
    };
    auto* pluginWindow = e.getPluginWindow (comboBox);
    auto* editorWindow = e.getTopLevelComponent();
    editorWindow->toFront (false);
    // Makes sure that the editor really covers the node's window first. Without this the
    // comparisons after the menu could hold from the start and prove nothing.
    ASSERT_GT (order (editorWindow), order (nodeWindow));

    ui.menuAnswers = {PlexaEditor::pluginWindowsToFrontItem};
    click (e.getIconStrip().operationsButton);
    EXPECT_GT (order (pluginWindow), order (editorWindow));
    EXPECT_GT (order (nodeWindow), order (editorWindow));

    e.closeAllPluginWindows();
}

// Runs the same session twice, with and without the browser opening at start, because saving and
// reverting treat the browser's width differently in the two cases.
TEST_F (MainEditorTest, WindowSizesAreSavedAndRevertedThroughTheOperationsMenu)
{
    struct Case
    {
        bool autoOpenBrowser;
        // The window's width after the revert item. It is not the saved width: 1200 x 800 is saved
        // first, and the revert still leads to 1265 x 690 or 980 x 690.
        int width;
    };

    for (auto c : {Case{true, 1265}, Case{false, 980}})
    {
        // Set before the editor opens, as the setting takes part in how it opens.
        settings->setAutoOpenBrowser (c.autoOpenBrowser);
        auto& e = openEditor();

        // Without the browser opening at start, saving closes it first and
        // stores the size without it.
        processor->getEditorMemory().browseButtonOn = true;
        // Handles the command directly instead of waiting for the loop. With the memory switched
        // on above, the browser is open in the second case too, which gives saving something to
        // close.
        handleCommandsOf (e);
        ASSERT_TRUE (e.isSidebarVisible());
        e.setSize (1200, 800);
        // Includes the divider's 5 pixels and is read before the menu, since saving closes the
        // browser in the second case.
        const auto sidebarWidth = e.getSidebar().getWidth() + 5;
        ui.menuAnswers = {PlexaEditor::saveWindowSizeItem};
        click (e.getIconStrip().operationsButton);
        // With the browser part of the opening size the whole 1200 is stored. Otherwise the
        // browser and its divider are taken off first.
        EXPECT_EQ (settings->getWindowWidth(), c.autoOpenBrowser ? 1200 : 1200 - sidebarWidth);
        EXPECT_EQ (settings->getWindowHeight(), 800);
        // In the second case the stored share stays at the 0.22 from SetUp, because the size was
        // stored without a browser.
        EXPECT_NEAR (settings->getSidebarFraction(), c.autoOpenBrowser ? sidebarWidth / 1200.0 : 0.22, 0.01);

        ui.menuAnswers = {PlexaEditor::revertWindowSizeItem};
        click (e.getIconStrip().operationsButton);
        EXPECT_EQ (e.getWidth(), c.width) << c.autoOpenBrowser;
        EXPECT_EQ (e.getHeight(), 690);
        EXPECT_EQ (e.isSidebarVisible(), c.autoOpenBrowser);

        // Alt on the button toggles the CPU meters without a menu.
        const auto menus = ui.menus.size();
        // The modifiers carry the left button as well as Alt, since they replace click()'s
        // default. The number of menus noted above must not grow.
        click (e.getIconStrip().operationsButton, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
        EXPECT_EQ (ui.menus.size(), menus);
        EXPECT_FALSE (e.getIconStrip().areCpuMetersVisible());
        EXPECT_FALSE (stack().getStrips().getFirst()->cpuMeter.isVisible());

        // The next round needs a fresh editor that opens under its own setting.
        closeEditor();
    }
}

// Goes from the layer page to the settings and back. The browser is open before, hidden on the
// page and open again afterwards, so its state has to be remembered across the page.
TEST_F (MainEditorTest, PagesSwitchTheHeaderAndRememberTheSidebar)
{
    auto& e = openEditor();
    ASSERT_TRUE (e.isSidebarVisible());

    click (e.getIconStrip().settingsButton);
    EXPECT_EQ (e.getCurrentPage(), PlexaEditor::settingsPage);
    EXPECT_EQ (e.getHeader().getPageTitle(), "Settings");
    // A page with a title has a lower header, 68 pixels instead of 112. Closing the page brings
    // back both the height and the empty title.
    EXPECT_EQ (e.getHeader().getHeight(), 68);
    EXPECT_FALSE (e.isSidebarVisible());
    EXPECT_FALSE (stack().isVisible());

    // The same page again changes nothing.
    e.showPage (PlexaEditor::settingsPage);
    EXPECT_EQ (e.getHeader().getPageTitle(), "Settings");

    click (e.getHeader().closeButton);
    EXPECT_EQ (e.getCurrentPage(), PlexaEditor::scrollingPage);
    EXPECT_TRUE (e.getHeader().getPageTitle().isEmpty());
    EXPECT_EQ (e.getHeader().getHeight(), 112);
    EXPECT_TRUE (e.isSidebarVisible());

    click (e.getIconStrip().accordionButton);
    EXPECT_FALSE (stack().isScrollingMode());
}

// Uses the help menu twice. The text of each menu tells the state before its own choice, which is
// why "Hide Tooltips" goes with tooltips that are off afterwards.
TEST_F (MainEditorTest, HelpMenuTogglesTooltipsOpensPagesAndTheAboutBox)
{
    auto& e = openEditor();

    ui.menuAnswers = {PlexaEditor::tooltipsItem};
    click (e.getIconStrip().helpButton);
    // Tooltips were on when this menu was built, so it offers to hide them. The two checks after
    // it see the choice carried out in the setting and in the editor.
    EXPECT_TRUE (ui.shown.back().text.contains ("Hide Tooltips"));
    EXPECT_FALSE (settings->getShowTooltips());
    EXPECT_FALSE (e.hasTooltipWindow());

    ui.menuAnswers = {PlexaEditor::manualItem};
    click (e.getIconStrip().helpButton);
    EXPECT_TRUE (ui.shown.back().text.contains ("Show Tooltips"));
    // Fixes the count at one, so that the about box's page is the entry at index 1 below.
    ASSERT_EQ (ui.openedUrls.size(), 1);

    AboutBox box;
    EXPECT_EQ (box.getWidth(), 420);
    EXPECT_EQ (box.getHeight(), 116);
    // The lines are as wide as the box less 10 pixels on both sides: 420 - 20 = 400. The last one
    // ends at 82 + 24 = 106, again 10 above the lower edge at 116.
    EXPECT_EQ (box.productLine.getBounds(), juce::Rectangle<int> (10, 10, 400, 24));
    EXPECT_EQ (box.vstLine.getBounds(), juce::Rectangle<int> (10, 82, 400, 24));
    // The about box is not part of the editor, so it needs a driver of its own: the fixture's
    // mouse sends its events to the editor.
    MouseDriver boxMouse (box);
    boxMouse.click (box.openSourceLine.getBounds().getCentre());
    EXPECT_EQ (ui.openedUrls[1], AboutBox::openSourceUrl);
}

//==============================================================================
// The gestures of a session, one after the other on one editor, each
// checked on the engine.
TEST_F (MainEditorTest, AUserBuildsAPatchWithTheMouse)
{
    auto& e = openEditor();
    ASSERT_EQ (processor->getLayers().getInstrumentLayers().size(), 1);

    // Gesture and check are separate functions, so that the loop at the end can deliver the
    // pending messages between them.
    struct Step
    {
        const char* what;
        std::function<void()> gesture;
        std::function<void()> check;
    };

    const auto patchFile = patchFolder.getFile().getChildFile ("Built.plexa");

    // The steps build on one another and cannot be reordered: later ones need the layers, key
    // range and level left by earlier ones. The lambdas look up layers and strips when they run,
    // since INST 2 does not exist while this array is made.
    const Step steps[] = {
        {"add an instrument layer from the Layers menu",
         [&]
         {
             ui.menuAnswers = {LayerStackComponent::emptyInstrumentItem};
             click (e.getHeader().layersButton);
         },
         [&]
         {
             EXPECT_EQ (processor->getLayers().getInstrumentLayers().size(), 2);
             EXPECT_NE (stack().findStrip (instrument (1)), nullptr);
         }},
        {"add an AUX layer",
         [&]
         {
             ui.menuAnswers = {LayerStackComponent::emptyAuxItem};
             click (e.getHeader().layersButton);
         },
         [&]
         {
             // One audio-effect layer, the master, was there before, so adding one gives two. INST
             // 1 has a send for each of the two.
             EXPECT_EQ (processor->getLayers().getAudioFxLayers().size(), 2);
             EXPECT_EQ (strip (instrument (0)).getSendCount(), 2);
         }},
        {"right-drag the low end of INST 2's key range",
         [&]
         {
             auto& s = strip (instrument (1));
             // The key range is drawn across the strip's width less 24 pixels, so the distances
             // below are shares of this width.
             const auto keyWidth = (float) (s.getWidth() - 24);
             mouse->press (pointIn (s, (int) (keyWidth * 0.1f), 10), juce::ModifierKeys::rightButtonModifier);
             // The distance counts, not the place: pressed at a tenth of the width, near key 13,
             // and dragged by the width of 36 keys, the low end goes from 0 to 36 and not to the
             // key under the pointer.
             mouse->drag (pointIn (s, (int) (keyWidth * 0.1f + keyWidth * 36 / 128.0f), 10), juce::ModifierKeys::rightButtonModifier);
             // Released without modifiers, since no button is down any more at that moment.
             mouse->release (pointIn (s, (int) (keyWidth * 0.1f + keyWidth * 36 / 128.0f), 10));
         },
         [&]
         {
             // One key either way is allowed, because the distance is cut to whole pixels.
             EXPECT_NEAR (instrument (1)->getMidiSettings().lokey, 36, 1);
             EXPECT_EQ (instrument (1)->getMidiSettings().hikey, 127);
             // Without a fade the fade key lies on the range's end. It has to move along, or the
             // drag would leave a fade behind.
             EXPECT_EQ (instrument (1)->getMidiSettings().loFadeKey, instrument (1)->getMidiSettings().lokey);
         }},
        {"right-drag the high end of INST 2's key range down",
         [&]
         {
             auto& s = strip (instrument (1));
             const auto keyWidth = (float) (s.getWidth() - 24);
             // Starts close to the right edge, at key 126, to take hold of the high end. Moving 24
             // keys to the left takes it from 127 to 103.
             const auto start = (int) (keyWidth * 126.0f / 127.0f);
             mouse->press (pointIn (s, start, 10), juce::ModifierKeys::rightButtonModifier);
             mouse->drag (pointIn (s, start - (int) (keyWidth * 24 / 128.0f), 10), juce::ModifierKeys::rightButtonModifier);
             mouse->release (pointIn (s, start - (int) (keyWidth * 24 / 128.0f), 10));
         },
         [&]
         {
             EXPECT_NEAR (instrument (1)->getMidiSettings().hikey, 103, 1);
             // The low end set by the step before must not move while the high end is dragged.
             EXPECT_NEAR (instrument (1)->getMidiSettings().lokey, 36, 1);
             EXPECT_EQ (instrument (1)->getMidiSettings().hiFadeKey, instrument (1)->getMidiSettings().hikey);
         }},
        {"solo INST 2",
         [&]
         { click (strip (instrument (1)).soloButton); },
         [&]
         {
             EXPECT_EQ (instrument (1)->muteState.load(), LayerProcessor::muteStateSolo);
             EXPECT_TRUE (strip (instrument (1)).soloButton.getToggleState());
         }},
        {"Ctrl-solo INST 1 leaves only it soloed",
         [&]
         { click (strip (instrument (0)).soloButton, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier)); },
         [&]
         {
             EXPECT_EQ (instrument (0)->muteState.load(), LayerProcessor::muteStateSolo);
             // Ctrl makes the solo exclusive: INST 2 was soloed in the step before and goes back
             // to playing, not to muted.
             EXPECT_EQ (instrument (1)->muteState.load(), LayerProcessor::muteStatePlaying);
             pumpMessages();
             EXPECT_FALSE (strip (instrument (1)).soloButton.getToggleState());
         }},
        {"mute INST 2",
         [&]
         { click (strip (instrument (1)).muteButton); },
         [&]
         { EXPECT_EQ (instrument (1)->muteState.load(), LayerProcessor::muteStateMuted); }},
        {"drag INST 2's level up",
         [&]
         {
             auto& slider = *strip (instrument (1)).levelSlider;
             const auto from = centreOf (slider);
             mouse->press (from);
             mouse->drag (from + juce::Point<int> (20, 0));
             mouse->release (from + juce::Point<int> (20, 0));
         },
         [&]
         { EXPECT_GT (instrument (1)->mixLevel.getValue(), 0.0f); }},
        {"save the patch as a file, named in the metadata step",
         [&]
         {
             // Stands in for the metadata dialog: it writes the name as a person would and returns
             // the button that was pressed. The save then asks for a file and gets the answer
             // below.
             e.getHeader().showMetadataDialog = [this]
             {
                 processor->getPatchState().getMetadata().name = "Built";
                 return (int) HeaderComponent::saveAsNew;
             };
             ui.fileAnswers = {patchFile};
             click (e.getHeader().saveButton);
         },
         [&]
         {
             EXPECT_TRUE (patchFile.existsAsFile());
             EXPECT_EQ (processor->getPatchFiles().getCurrentPatchFile(), patchFile);
             EXPECT_EQ (e.getHeader().getPatchName(), "Built");
         }},
        {"delete INST 2 by Alt-clicking its menu button",
         [&]
         { click (strip (instrument (1)).layerMenuButton, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier)); },
         [&]
         {
             EXPECT_EQ (processor->getLayers().getInstrumentLayers().size(), 1);
             // INST 1, the AUX layer and the master remain. The file was saved before this
             // deletion, so the next step can bring INST 2 back.
             EXPECT_EQ (stack().getStrips().size(), 3);
         }},
        {"load the saved patch back with Revert",
         [&]
         {
             ui.menuAnswers = {PatchFiles::revertMenuId};
             // Answers the one question that comes up during the revert with no.
             ui.yesNoCancelAnswers = {UiServices::no};
             click (e.getHeader().revertButton);
             pumpMessages();
         },
         [&]
         {
             // An ASSERT, as the lines below use the second instrument layer and need it to be
             // there.
             ASSERT_EQ (processor->getLayers().getInstrumentLayers().size(), 2);
             EXPECT_NEAR (instrument (1)->getMidiSettings().lokey, 36, 1);
             // Range, mute state and level come from the earlier gestures, so they show that the
             // file carried what the mouse had set.
             EXPECT_EQ (instrument (1)->muteState.load(), LayerProcessor::muteStateMuted);
             EXPECT_GT (instrument (1)->mixLevel.getValue(), 0.0f);
             EXPECT_EQ (stack().getStrips().size(), 4);
             // The second strip belongs to the new layer object that the load made, not to the one
             // that was deleted.
             EXPECT_EQ (&stack().getStrips()[1]->getLayer(), instrument (1));
         }},
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.gesture();
        // Some views follow the engine through queued messages. Pumping here lets the checks read
        // the strips and not just the layers.
        pumpMessages();
        step.check();
    }
}

// Moves a layer through the strips alone: press, move and release go to the editor's window, and
// the result is read from the order of the engine's layers.
TEST_F (MainEditorTest, DraggingAStripOntoAnotherMovesTheLayer)
{
    processor->getLayerCommands().addInstrumentLayer();
    processor->getLayerCommands().addInstrumentLayer();
    auto& e = openEditor();
    juce::ignoreUnused (e);
    // Kept as a pointer, because the test asks whether this same layer is the first one
    // afterwards, whatever its index has become.
    const auto* third = instrument (2);

    // The third strip's title row onto the upper half of the first.
    auto& source = strip (third);
    auto& target = strip (instrument (0));
    const auto from = pointIn (source, 200, 10);
    // y = 5 lies in the upper half of the target strip, which means in front of it. In the lower
    // half the layer would land behind.
    const auto to = pointIn (target, 200, 5);
    mouse->press (from);
    // Both points were worked out before the press, so the path stays the same whatever the stack
    // shows during the drag.
    mouse->drag (from + juce::Point<int> (0, -10));
    mouse->drag (to);
    mouse->drag (to);
    mouse->release (to);
    pumpMessages();

    EXPECT_EQ (instrument (0), third);
}

// Lays out presets in the two places the menu reads, the user's own folder and a library's, and
// loads from both. It goes on to copy and paste and to the limit of audio-effect layers.
TEST_F (MainEditorTest, LayersMenuListsLayerPresetsAndLoadsThem)
{
    const auto userFolder = settings->getLayerPresetsFolder().getChildFile ("MIDI Layers");
    const auto library = settings->getDataDirectory().getChildFile ("Libraries/Pads/Presets/Layer Presets/Instrument Layers");
    ASSERT_TRUE (userFolder.createDirectory());
    ASSERT_TRUE (library.createDirectory());

    // A layer preset is one layer element, as a copied layer is.
    auto layerXml = processor->getLayers().getInstrumentLayers()[0]->createXml();
    ASSERT_NE (layerXml, nullptr);
    // Gives the preset a key range of its own. The element otherwise equals the one a new layer
    // would write.
    layerXml->setAttribute ("lokey", 48);
    ASSERT_TRUE (library.getChildFile ("Warm.xml").replaceWithText (layerXml->toString()));
    // The ending counts in its exact case: "Loud.XML" holds the same valid layer as "Warm.xml" and
    // still stays out of the menu, as does the text file.
    ASSERT_TRUE (library.getChildFile ("Loud.XML").replaceWithText (layerXml->toString()));
    ASSERT_TRUE (library.getChildFile ("notes.txt").replaceWithText ("x"));
    ASSERT_TRUE (userFolder.getChildFile ("Broken.xml").replaceWithText ("not xml"));

    auto& e = openEditor();

    ui.menuAnswers = {LayerStackComponent::firstInstrumentPresetItem};
    click (e.getHeader().layersButton);
    pumpMessages();
    // The library's name heads its presets in the menu, so both "Pads" and "Warm" have to appear.
    EXPECT_TRUE (ui.shown.back().text.contains ("Pads"));
    EXPECT_TRUE (ui.shown.back().text.contains ("Warm"));
    EXPECT_FALSE (ui.shown.back().text.contains ("Loud"));
    EXPECT_FALSE (ui.shown.back().text.contains ("notes"));
    ASSERT_EQ (processor->getLayers().getInstrumentLayers().size(), 2);

    // The MIDI folder found ignoring case; a preset that is no XML says so
    // and shows the MIDI layers first.
    ui.menuAnswers = {LayerStackComponent::firstMidiPresetItem};
    click (e.getHeader().layersButton);
    EXPECT_TRUE (ui.shown.back().text.contains ("Broken"));
    EXPECT_TRUE (processor->getPatchState().areMidiLanesShown());
    // Titles are recorded in the order shown, so the last one belongs to the gesture just made.
    EXPECT_EQ (ui.titles()[ui.titles().size() - 1], "Errors loading layer preset");

    // Paste without a copied layer, then with one.
    ui.clipboard = "nothing";
    ui.menuAnswers = {LayerStackComponent::pasteItem};
    click (e.getHeader().layersButton);
    // Text that holds no layer is refused with a message, and the number of layers stays at two,
    // as the count after the real paste shows.
    EXPECT_EQ (ui.titles()[ui.titles().size() - 1], "Copy before paste");

    ui.menuAnswers = {LayerMenu::copyLayerItem};
    // Copying puts the layer on the scripted clipboard in place of "nothing", and the same paste
    // item now adds a third instrument layer.
    click (strip (instrument (0)).layerMenuButton);
    ui.menuAnswers = {LayerStackComponent::pasteItem};
    click (e.getHeader().layersButton);
    pumpMessages();
    EXPECT_EQ (processor->getLayers().getInstrumentLayers().size(), 3);

    // Five audio-effect layers at most.
    for (int i = 0; i < 5; ++i)
    {
        // The master already counts as one of the five, so four of these clicks add a layer and
        // the fifth brings up the message checked below.
        ui.menuAnswers = {LayerStackComponent::emptyAuxItem};
        click (e.getHeader().layersButton);
    }
    EXPECT_EQ (processor->getLayers().getAudioFxLayers().size(), 5);
    EXPECT_EQ (ui.titles()[ui.titles().size() - 1], "Unable to add AUX layer");
}

//==============================================================================
TEST_F (MainEditorTest, StripsFollowLayersAddedAndDeletedElsewhere)
{
    auto& e = openEditor();
    juce::ignoreUnused (e);
    // A fresh patch has one instrument layer and the master.
    ASSERT_EQ (stack().getStrips().size(), 2);

    // These calls go to the engine and past the editor, so the new strips show that the stack
    // listens for changes made elsewhere.
    processor->getLayerCommands().addMidiLayer();
    processor->getLayerCommands().addInstrumentLayer();
    // New strips are made when the change arrives through the message loop, so the count is right
    // only after pumping.
    pumpMessages();
    ASSERT_EQ (stack().getStrips().size(), 4);

    // Display order: MIDI, instruments, AUX, master.
    EXPECT_EQ (stack().getStrips()[0]->getKind(), LayerComponent::midiKind);
    EXPECT_EQ (stack().getStrips()[1]->getKind(), LayerComponent::instrumentKind);
    EXPECT_EQ (stack().getStrips()[3]->getKind(), LayerComponent::masterKind);

    // A deleted layer's strip goes before the layer does, at once.
    auto* doomed = instrument (1);
    processor->getLayerCommands().deleteInstrumentLayer (1);
    // No pumping before this check, unlike after an addition: a strip holds a reference to its
    // layer and must be gone before the layer is. The pointer serves here just as a key to search
    // by.
    EXPECT_EQ (stack().findStrip (doomed), nullptr);
    EXPECT_EQ (stack().getStrips().size(), 3);
    pumpMessages();
    // Draws the stack once more after the deletion, with the queued messages delivered before and
    // after, so anything that still leads to the old layer would show up here.
    stack().repaint();
    pumpMessages();
    EXPECT_EQ (stack().getStrips().size(), 3);

    // A patch load drops every strip and builds them anew.
    processor->getPatchState().initPatch (false);
    pumpMessages();
    // Back to the instrument layer and master of a fresh patch: the MIDI layer added above is gone
    // too.
    EXPECT_EQ (stack().getStrips().size(), 2);
}

// Gives the stack a fixed size of 600 x 300 and checks how the strips divide it. The expected
// values follow from the number of strips, five at first and six once the MIDI layer is there.
TEST_F (MainEditorTest, StackLayoutInScrollingAndAccordionModes)
{
    for (int i = 0; i < 3; ++i)
        processor->getLayerCommands().addInstrumentLayer();
    auto& e = openEditor();
    juce::ignoreUnused (e);
    ASSERT_EQ (stack().getStrips().size(), 5);

    stack().setBounds (stack().getX(), stack().getY(), 600, 300);
    stack().setScrollingMode (true);
    // Five strips of 66 and four gaps of 4 make 346 pixels. That is more than the 300 visible, so
    // this mode has something to scroll.
    EXPECT_EQ (stack().getContent().getHeight(), 5 * 66 + 4 * 4);
    EXPECT_EQ (stack().getContent().getWidth(), 600 - 16);

    stack().setScrollingMode (false);
    // In accordion mode the strips share the visible height instead of scrolling.
    EXPECT_EQ (stack().getContent().getHeight(), 300);
    for (auto* s : stack().getStrips())
        EXPECT_EQ (s->getHeight(), (300 - 20 + 4) / 5);

    // Hidden MIDI layers are 16 px with a 2-px gap.
    processor->getLayerCommands().addMidiLayer();
    pumpMessages();
    processor->getPatchState().setMidiLanesShown (false);
    stack().setScrollingMode (true);
    EXPECT_EQ (stack().getStrips()[0]->getHeight(), 16);
    // The hidden strip's 16 pixels and its gap of 2. The instrument strip after it keeps the full
    // 66, so hiding affects the MIDI layers alone.
    EXPECT_EQ (stack().getStrips()[1]->getY(), 18);
    EXPECT_EQ (stack().getStrips()[1]->getHeight(), 66);
}

// Sets one strip to three heights and checks which controls each layout shows. The strip is
// resized directly, so the stack's own layout plays no part until the master's strip at the end.
TEST_F (MainEditorTest, StripGeometryByHeight)
{
    processor->getLayerCommands().addAuxLayer();
    processor->getLayerCommands().addAuxLayer();
    auto& e = openEditor();
    juce::ignoreUnused (e);
    pumpMessages();

    auto& s = strip (instrument (0));
    s.setSize (900, 66);
    EXPECT_EQ (s.getLayoutMode(), 2);
    // One send for each audio-effect layer: the two added above and the master.
    EXPECT_EQ (s.getSendCount(), 3);
    ASSERT_TRUE (s.sendKnobs[0]->isVisible() && s.sendKnobs[2]->isVisible());
    // There are more knobs than sends. Those beyond the send count exist but stay hidden.
    EXPECT_FALSE (s.sendKnobs[3]->isVisible());
    EXPECT_LT (s.sendKnobs[0]->getX(), s.sendKnobs[2]->getX());
    EXPECT_EQ (s.levelSlider->getRight(), 900 - 20);
    EXPECT_EQ (s.levelSlider->getWidth(), 99);
    // Counted from the right edge: 20 margin, 99 slider, 10 gap, 28, 10 gap and the button's own
    // 20 put it at x = 713.
    EXPECT_EQ (s.muteButton.getBounds(), juce::Rectangle<int> (900 - 20 - 99 - 10 - 28 - 10 - 20, 28, 20, 13));
    EXPECT_EQ (s.midiLamp.getBounds(), juce::Rectangle<int> (16, 28, 10, 30));

    s.setSize (900, 40);
    // At 40 pixels there is no room for the slider and the pan knob, but the meter stays.
    EXPECT_EQ (s.getLayoutMode(), 1);
    EXPECT_FALSE (s.levelSlider->isVisible());
    EXPECT_FALSE (s.panKnob->isVisible());
    EXPECT_TRUE (s.meter.isVisible());
    // Mute and solo lie side by side here, at the same height.
    EXPECT_EQ (s.muteButton.getY(), s.soloButton.getY());

    s.setSize (900, 30);
    // The lowest layout gives up the meter too and keeps the title.
    EXPECT_EQ (s.getLayoutMode(), 0);
    EXPECT_FALSE (s.meter.isVisible());
    EXPECT_TRUE (s.title.isVisible());

    // The master strip's bypass shades it and names it.
    auto& master = strip (processor->getLayers().getMasterLayer());
    // The change shows in three places: the engine's state, the shading and the title. The last
    // two are read after pumping.
    click (master.bypassButton);
    pumpMessages();
    EXPECT_TRUE (processor->getLayerCommands().areMasterEffectsDisabled());
    EXPECT_TRUE (master.isShaded());
    EXPECT_EQ (master.getTitleText(), "MASTER EFFECTS (DISABLED)");
}

// Drives the key range past its ends and checks that it stops there with its width unhurt. The
// strip's gestures are taken one by one: moving, bending a fade and resetting.
TEST_F (MainEditorTest, KeyRangeGesturesStopAtTheirLimits)
{
    auto& e = openEditor();
    juce::ignoreUnused (e);
    auto& layer = *instrument (0);
    // Fade keys equal to the range's ends mean a range without fades, which lets the checks below
    // see whether they still move along.
    layer.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                              {
                                  ms.lokey = 36;
                                  ms.loFadeKey = 36;
                                  ms.hikey = 84;
                                  ms.hiFadeKey = 84; });

    auto& s = strip (&layer);
    const auto keyWidth = (float) (s.getWidth() - 24);
    // Key 60 lies halfway between 36 and 84, so the press falls in the middle third, and the half
    // puts it inside the key and not on its edge.
    const auto middle = (int) (60.5f * keyWidth / 127.0f);
    const auto right = juce::ModifierKeys::rightButtonModifier;

    // The middle third moves the range until the high key reaches 127.
    mouse->press (pointIn (s, middle, 10), right);
    EXPECT_EQ (s.getEditMode(), LayerComponent::editRange);
    // Asks for 60 keys to the right in steps of 4 pixels. The high key starts at 84 and would
    // reach 144, so the limit of 127 has to stop it.
    for (int dx = 4; dx <= (int) (keyWidth * 60 / 128.0f); dx += 4)
        mouse->drag (pointIn (s, middle + dx, 10), right);
    mouse->release (pointIn (s, middle + (int) (keyWidth * 60 / 128.0f), 10));
    // 84 - 36 = 48 keys, as at the start: at the limit the whole range stops, and the low end does
    // not go on alone.
    EXPECT_EQ (layer.getMidiSettings().hikey - layer.getMidiSettings().lokey, 48);
    EXPECT_EQ (layer.getMidiSettings().loFadeKey, layer.getMidiSettings().lokey);
    EXPECT_EQ (layer.getMidiSettings().hiFadeKey, layer.getMidiSettings().hikey);
    EXPECT_LE (layer.getMidiSettings().hikey, 127);
    // Allows the range to stop a few keys short of 127, because a step that would pass the limit
    // need not be carried out in part.
    EXPECT_GE (layer.getMidiSettings().hikey, 120);
    EXPECT_EQ (s.getEditMode(), LayerComponent::editNone);

    // Shift on the low third bends the low fade, within -2..2.
    const auto lowThird = (int) ((layer.getMidiSettings().lokey + 4) * keyWidth / 127.0f);
    mouse->press (pointIn (s, lowThird, 10), juce::ModifierKeys (right | juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (s.getEditMode(), LayerComponent::editLowCurvature);
    // 500 pixels up is far more than the bend needs, so the value ends at its limit of 2 exactly.
    mouse->drag (pointIn (s, lowThird, 10 - 500), juce::ModifierKeys (right | juce::ModifierKeys::shiftModifier));
    mouse->release (pointIn (s, lowThird, 10 - 500));
    EXPECT_FLOAT_EQ (layer.getMidiSettings().loFadeCurvature, 2.0f);

    // A narrow range is reset to the full keyboard by one right double-click.
    layer.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                              {
                                  ms.lokey = 60;
                                  ms.loFadeKey = 60;
                                  ms.hikey = 62;
                                  ms.hiFadeKey = 62; });
    // Built by hand to carry a click count of 2 and the right button. The handler is then called
    // directly, so this step does not go through the window as the gestures above do.
    const juce::MouseEvent doubleClick (juce::Desktop::getInstance().getMainMouseSource(), {10.0f, 10.0f}, juce::ModifierKeys::rightButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &s, &s, juce::Time::getCurrentTime(), {10.0f, 10.0f}, juce::Time::getCurrentTime(), 2, false);
    s.keyRangeDoubleClick (doubleClick);
    // The range of three keys is too narrow to aim at its thirds, so the reset has to work from
    // anywhere in the row. The click is at x = 10, far to the left of key 60.
    EXPECT_EQ (layer.getMidiSettings().lokey, 0);
    EXPECT_EQ (layer.getMidiSettings().hikey, 127);
}

//==============================================================================
TEST_F (MainEditorTest, PatchClicksMapModifiersToLoadModes)
{
    using MK = juce::ModifierKeys;
    struct Case
    {
        int mods;
        // A plain int, so that -1 for no load fits beside the load modes.
        int mode;
    };

    // Shift changes nothing once Ctrl and Alt are both held. Ctrl alone and the right button give
    // -1 because they open the patch menu, as the next test shows.
    const Case cases[] = {
        {0, PlexaProcessor::loadReplace},
        {MK::altModifier, PlexaProcessor::loadAddAllLayers},
        {MK::ctrlModifier | MK::altModifier, PlexaProcessor::loadAddFirstInstrument},
        {MK::ctrlModifier | MK::altModifier | MK::shiftModifier, PlexaProcessor::loadAddFirstInstrument},
        {MK::shiftModifier, PlexaProcessor::loadIntoNewLayer},
        {MK::ctrlModifier | MK::shiftModifier, PlexaProcessor::loadIntoNewLayerNoPitchShift},
        {MK::ctrlModifier, -1},
        {MK::rightButtonModifier, -1},
    };

    for (const auto& c : cases)
        EXPECT_EQ (PlexaEditor::loadModeForModifiers (MK (c.mods)), c.mode) << c.mods;
}

// Calls patchChosen() as the browser would, with a row number, a file and the modifiers. It checks
// the number of layers, the current row and the menu after each call.
TEST_F (MainEditorTest, PatchClicksLoadWithinTheGateAndTheMenuOffersDeleteOnlyForTheCurrentPatch)
{
    processor->getLayerCommands().addInstrumentLayer();
    const auto file = patchFolder.getFile().getChildFile ("Two.plexa");
    // The file holds two instrument layers and the running patch is then reset to one, so the
    // count tells whether a load took place.
    ASSERT_TRUE (processor->getPatchFiles().savePatchStateToFile (file));
    processor->getPatchState().initPatch (false);
    auto& e = openEditor();

    // A plain click right after a load is dropped by the 500-ms gate.
    processor->getMidiInput().notePatchLoaded();
    EXPECT_FALSE (e.patchChosen (7, file, {}));
    EXPECT_EQ (processor->getLayers().getInstrumentLayers().size(), 1);

    // A negative row loads without the question and becomes the current row.
    EXPECT_TRUE (e.patchChosen (-7, file, {}));
    EXPECT_EQ (processor->getLayers().getInstrumentLayers().size(), 2);
    EXPECT_EQ (processor->getPatchState().getPatchRowId(), 7);

    // Alt adds the layers; the row stays.
    EXPECT_FALSE (e.patchChosen (-9, file, juce::ModifierKeys::altModifier));
    EXPECT_EQ (processor->getLayers().getInstrumentLayers().size(), 4);
    EXPECT_EQ (processor->getPatchState().getPatchRowId(), 7);

    // The patch menu: DELETE enabled only for the current row.
    ui.menuAnswers = {0};
    // Row 9 is not the current row, which is still 7, and the sign plays no part in that.
    e.patchChosen (-9, file, juce::ModifierKeys::rightButtonModifier);
    ASSERT_FALSE (ui.menus.empty());
    EXPECT_FALSE (isItemEnabled (*ui.menus.back(), PlexaEditor::deletePatchItem));
    ui.menuAnswers = {PlexaEditor::revealItem};
    // Ctrl opens the same menu as the right button. This time the row is the current one, and the
    // chosen item shows the file in the file manager.
    e.patchChosen (7, file, juce::ModifierKeys::ctrlModifier);
    ASSERT_EQ (ui.menus.size(), 2u);
    EXPECT_TRUE (isItemEnabled (*ui.menus.back(), PlexaEditor::deletePatchItem));
    ASSERT_EQ (ui.revealedFiles.size(), 1);
    EXPECT_EQ (ui.revealedFiles[0], file);
}

// Sends a file drop through the window's peer. A drop replaces the patch at once and leaves
// neither a current file nor a current row, so a later save has no file to write over.
TEST_F (MainEditorTest, ADroppedPatchReplacesThePatchWithoutAskingAndWithoutItsFile)
{
    processor->getLayerCommands().addInstrumentLayer();
    processor->getLayerCommands().addInstrumentLayer();
    const auto file = patchFolder.getFile().getChildFile ("Three.plexa");
    ASSERT_TRUE (processor->getPatchFiles().savePatchStateToFile (file));
    processor->getPatchState().initPatch (false);
    auto& e = openEditor();
    // The answer depends on the file's name alone at this point: a patch is taken and a text file
    // is not.
    ASSERT_TRUE (e.isInterestedInFileDrag ({file.getFullPathName()}));
    EXPECT_FALSE (e.isInterestedInFileDrag ({"/tmp/readme.txt"}));

    // Dropped by the window system, through the window's peer.
    juce::ComponentPeer::DragInfo info;
    info.files = {file.getFullPathName()};
    info.position = {300, 300};
    ASSERT_NE (e.getPeer(), nullptr);
    // The move comes first, as it does from a window system. JUCE looks for the component under
    // the point that accepts the file and gives it the drop.
    e.getPeer()->handleDragMove (info);
    e.getPeer()->handleDragDrop (info);
    pumpMessages();

    EXPECT_EQ (processor->getLayers().getInstrumentLayers().size(), 3);
    EXPECT_EQ (processor->getPatchFiles().getCurrentPatchFile(), juce::File());
    EXPECT_EQ (processor->getPatchState().getPatchRowId(), -1);
    // Three instrument strips and the master.
    EXPECT_EQ (stack().getStrips().size(), 4);
    // No title was recorded, so neither a question nor an error box came up on the way.
    EXPECT_TRUE (ui.titles().isEmpty());
}

// The first file fails as a whole because of its version. The second is sound but names a plug-in
// that cannot be found, and its box offers to open a page.
TEST_F (MainEditorTest, LoadErrorsAreShownInOneOfTwoBoxes)
{
    auto& e = openEditor();
    const auto bad = patchFolder.getFile().getChildFile ("Bad.plexa");
    ASSERT_TRUE (bad.replaceWithText ("<PlexaPreset version=\"9.9\"/>"));

    // Gives true although the patch brought errors: the result tells that the load was carried
    // out, and the errors go to the message box.
    EXPECT_TRUE (e.loadPatch (bad, PlexaProcessor::loadReplace, "Bad", false));
    ASSERT_FALSE (ui.shown.empty());
    EXPECT_EQ (ui.shown.back().title, "Errors loading Plexa patch");

    // A missing plug-in offers the manual's page.
    const auto missing = patchFolder.getFile().getChildFile ("Missing.plexa");
    // Starts from the running patch, so that everything but the plug-in is valid and the missing
    // plug-in is the one cause of the error.
    auto xml = processor->getPatchState().createPatchXml();
    auto* layerXml = xml->getChildByName ("Layer");
    ASSERT_NE (layerXml, nullptr);
    // Its instrument becomes a VST3 plug-in that is nowhere.
    std::function<void (juce::XmlElement&)> replacePlugins = [&] (juce::XmlElement& element)
    {
        // PLUGIN elements can lie at different depths in a layer, so the function goes through the
        // children and calls itself for each. It is a std::function so that the lambda can name
        // itself.
        if (element.hasTagName ("PLUGIN"))
        {
            element.setAttribute ("name", "Nowhere Synth");
            element.setAttribute ("descriptiveName", "Nowhere Synth");
            element.setAttribute ("format", "VST3");
            element.setAttribute ("file", "/nowhere/Nowhere Synth.vst3");
            // The id is written under both attribute names, so that neither still leads to the
            // plug-in that was there.
            element.setAttribute ("uniqueId", "12345678");
            element.setAttribute ("uid", "12345678");
        }
        for (auto* child : element.getChildIterator())
            replacePlugins (*child);
    };
    replacePlugins (*layerXml);
    ASSERT_TRUE (writeBinaryXml (*xml, missing));

    // OK on the box opens the page, which the last check counts.
    ui.okCancelAnswers = {true};
    e.loadPatch (missing, PlexaProcessor::loadReplace, "Missing", false);
    ASSERT_TRUE (processor->getPatchState().getLoadErrors().joinIntoString ("\n").contains ("Unable to load ")) << processor->getPatchState().getLoadErrors().joinIntoString ("\n");
    EXPECT_EQ (ui.shown.back().title, "Can't load patch: plug-in is missing or wrong format");
    EXPECT_TRUE (ui.shown.back().text.endsWith ("Click below for instructions in your web browser."));
    EXPECT_EQ (ui.openedUrls.size(), 1);
}

// Follows a window's position through a record that outlives the window: made on opening, kept on
// closing and dropped by the menu item that closes them all.
TEST_F (MainEditorTest, PluginWindowsRememberWhereTheyWere)
{
    auto& e = openEditor();
    auto* layer = instrument (0);
    auto* plugin = layer->getMainPlugin();
    ASSERT_NE (plugin, nullptr);

    mouse->doubleClick (centreOf (strip (layer).instrumentSlot));
    auto* window = e.getPluginWindow (plugin);
    ASSERT_NE (window, nullptr);
    // A first opening has no record, so the window stands 200 pixels right of and below the
    // editor's corner.
    EXPECT_EQ (window->getPosition(), e.getScreenPosition() + juce::Point<int> (200, 200));
    EXPECT_TRUE (window->getName().startsWith ("INST 1 | "));
    EXPECT_TRUE (window->getName().endsWith ("]"));

    // Its close button closes it; the record keeps the position.
    window->setTopLeftPosition (321, 234);
    window->closeButtonPressed();
    pumpMessages();
    EXPECT_EQ (e.getPluginWindow (plugin), nullptr);
    // The window is gone and its record is not. That difference is what lets the next opening
    // return to 321, 234.
    EXPECT_EQ (e.getNumPluginWindowRecords(), 1);

    e.showPluginWindow (layer, plugin);
    ASSERT_NE (e.getPluginWindow (plugin), nullptr);
    EXPECT_EQ (e.getPluginWindow (plugin)->getPosition(), juce::Point<int> (321, 234));

    // "Close all plug-in windows" forgets the positions.
    ui.menuAnswers = {PlexaEditor::closeAllPluginWindowsItem};
    click (e.getIconStrip().operationsButton);
    // The menu item drops the records too, so a window opened after it would again start from the
    // default place.
    EXPECT_EQ (e.getNumPluginWindowRecords(), 0);

    // A window whose layer is deleted goes with it.
    processor->getLayerCommands().addInstrumentLayer();
    pumpMessages();
    auto* second = instrument (1);
    e.showPluginWindow (second, second->getMainPlugin());
    ASSERT_NE (e.getPluginWindow (second->getMainPlugin()), nullptr);
    processor->getLayerCommands().deleteInstrumentLayer (1);
    EXPECT_EQ (e.getPluginWindow (second->getMainPlugin()), nullptr);
    pumpMessages();
}

// A plug-in window opens wholly on the screen that holds the main window,
// however near its edge the main window is, and one the user left partly
// off the screen comes back onto it, as near to where it was as that allows.
TEST_F (MainEditorTest, PluginWindowsOpenWhollyOnTheMainWindowsScreen)
{
    auto* layer = instrument (0);
    auto comboBox = root.getBuiltinFormat().createInstanceByName ("ComboBox");
    auto* plugin = comboBox.get();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (layer->addAudioInsert (std::move (comboBox), nullptr, false));

    auto& e = openEditor();
    const auto area = WindowPlacement::usableScreenArea (e);
    // Leaves 300 pixels to the right and 200 below. The usual offset of 200 would put the window's
    // corner at the lower edge of the area with 100 pixels left beside it, so it has to be moved
    // to fit.
    e.setTopLeftPosition (area.getRight() - 300, area.getBottom() - 200);

    e.showPluginWindow (layer, plugin);
    auto* window = e.getPluginWindow (plugin);
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (area.contains (window->getBounds())) << window->getBounds().toString() << " on " << area.toString();

    // 50 pixels of the window remain on the screen. This place is what the record keeps when the
    // window closes.
    window->setTopLeftPosition (area.getRight() - 50, area.getY() + 10);
    window->closeButtonPressed();
    pumpMessages();
    e.showPluginWindow (layer, plugin);
    window = e.getPluginWindow (plugin);
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (area.contains (window->getBounds())) << window->getBounds().toString() << " on " << area.toString();
    // Just the direction that did not fit is corrected: the window keeps its height on the screen
    // and moves left until its right edge meets the area's.
    EXPECT_EQ (window->getY(), area.getY() + 10);
    EXPECT_EQ (window->getRight(), area.getRight());
}

// An instance whose editor is closed lets the timer that delivers its audio
// thread's notices rest while blocks play and nothing sounds: the meters',
// loads' and transport's announcements serve only an editor. With the
// editor shown they keep it at its pace again.
TEST_F (MainEditorTest, WithoutAnEditorTheTimerOfTheAudioThreadsNoticesRests)
{
    auto& events = processor->getBroadcasters().audioThreadEvents;
    processor->prepareToPlay (48000.0, 512);
    // Read by the host thread and written here, so it is atomic. The same holds for the flag in
    // the later test with an audio thread.
    std::atomic<bool> playing{true};

    // Silent blocks at their pace from a host's thread, as a host plays.
    std::thread host ([&]
                      {
                          juce::AudioBuffer<float> buffer (2, 512);
                          juce::MidiBuffer midi;

                          while (playing)
                          {
                              {
                                  // Held as a host holds it while a block renders. The inner
                                  // braces let go of it before the pause, so the message thread
                                  // can get it when the editor opens or closes.
                                  const juce::ScopedLock lock (processor->getCallbackLock());
                                  buffer.clear();
                                  processor->processBlock (buffer, midi);
                              }

                              // Close to the real length of a block: 512 samples at 48000 Hz last
                              // about 10.7 ms.
                              std::this_thread::sleep_for (std::chrono::milliseconds (10));
                          } });

    // Runs the message loop while waiting and gives up after the time limit. These are EXPECTs on
    // purpose of the thread: an ASSERT would leave the test before join(), and destroying a
    // running std::thread ends the program.
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return events.isResting(); },
                                      10000))
        << "the timer serves no editor and does not rest";
    openEditor();
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return ! events.isResting(); },
                                      10000))
        << "the editor's announcements wait for a resting timer";
    // The resting state is checked before, during and after the editor, so it is seen to return
    // and not just to be the starting state.
    closeEditor();
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return events.isResting(); },
                                      10000))
        << "the timer does not rest after the editor closed";

    playing = false;
    // The thread has to be finished before the resources it renders with are released.
    host.join();
    processor->releaseResources();
}

// A plug-in's window belongs to the top-level window that holds the main
// editor, as a window manager reads it (WM_TRANSIENT_FOR): the editor's own
// window, or, with the editor inside a host's window, the host's; so a
// click on that window leaves the plug-in's window above it, and nothing
// puts it above other programs. A node window of a ComboBox graph belongs
// to the ComboBox's window in turn.
TEST_F (MainEditorTest, PluginAndNodeWindowsBelongToTheWindowTheyWereOpenedFrom)
{
    auto* layer = instrument (0);
    auto made = root.getBuiltinFormat().createInstanceByName ("ComboBox");
    auto* comboBox = dynamic_cast<ComboBoxProcessor*> (made.get());
    ASSERT_NE (comboBox, nullptr);
    ASSERT_TRUE (layer->addAudioInsert (std::move (made), nullptr, false));

    // One layer and ComboBox serve both rounds. The editor is made anew for each, as its window is
    // placed differently.
    for (const auto inHostWindow : {false, true})
    {
        SCOPED_TRACE (inHostWindow ? "the editor inside a host's window" : "the editor in a window of its own");
        auto& e = openEditor();
        std::unique_ptr<juce::Component> hostWindow;

        if (inHostWindow)
        {
            // A host's window, with the editor's window inside it as a
            // host embeds a plug-in's editor.
            hostWindow = std::make_unique<juce::Component>();
            // Larger than the editor by 40 and 60. With the editor at 20, 40 this leaves 20 pixels
            // left, right and below, and 40 above.
            hostWindow->setSize (e.getWidth() + 40, e.getHeight() + 60);
            hostWindow->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            hostWindow->setVisible (true);
            // An editor already on the desktop has a window of its own. It gives that up and gets
            // a new one inside the host's window, named by its native handle.
            e.removeFromDesktop();
            e.addToDesktop (0, hostWindow->getPeer()->getNativeHandle());
            e.setTopLeftPosition (20, 40);
            pumpMessages();
        }

        // The window that both the editor and the plug-in's window are expected to belong to. The
        // handle comes as a pointer and is turned into the number by which X11 names a window.
        const auto mainWindow = inHostWindow ? (unsigned long) (juce::pointer_sized_uint) hostWindow->getPeer()->getNativeHandle()
                                             : (unsigned long) (juce::pointer_sized_uint) e.getPeer()->getNativeHandle();
        EXPECT_EQ (WindowPlacement::getTopLevelWindow (e), mainWindow);

        e.showPluginWindow (layer, comboBox);
        auto* window = e.getPluginWindow (comboBox);
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (WindowPlacement::getOwnerWindow (*window), mainWindow) << "the plug-in's window belongs to no main window";

        auto& graph = comboBox->getPluginGraph();
        auto node = graph.findNodeByProcessorName ("Audio Input");
        ASSERT_NE (node, nullptr);
        auto* nodeWindow = GraphNodeWindows::of (graph).getOrCreateWindowFor (node.get(), GraphNodeWindowType::debug, e.getEditorResources());
        ASSERT_NE (nodeWindow, nullptr);
        // The owner is the ComboBox's window, not the main window, so the chain has two links.
        EXPECT_EQ (WindowPlacement::getOwnerWindow (*nodeWindow), (unsigned long) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle())
            << "the node's window belongs to no ComboBox window";
        // Closed from the inside out: the node's window, the ComboBox's, the editor, then the
        // host's window, which has to last as long as the editor inside it.
        nodeWindow->closeButtonPressed();

        e.closePluginWindow (comboBox, true);
        pumpMessages();
        closeEditor();
        hostWindow.reset();
    }
}

// While the main window is minimised or hidden, every timer that keeps one
// of its views up to date (meters, lamps, knobs that follow their
// parameters, the strips' titles) stands still; they run again once it
// shows.
TEST_F (MainEditorTest, ItsViewsTimersStandStillWhileTheWindowIsMinimisedOrHidden)
{
    auto& e = openEditor();
    ASSERT_NE (e.getPeer(), nullptr);
    // Waits until timers are running, since a count of 0 further down would prove nothing if none
    // had started.
    ASSERT_TRUE (runMessageLoopUntil ([]
                                      { return ViewTimer::getNumRunning() > 0; },
                                      5000));
    // Goes through the ways one after another on the same editor, so each has to start its timers
    // again before the next is tried.
    for (const auto& way : waysWindowsGo())
    {
        SCOPED_TRACE (way.name);
        way.hide (e);
        // The change reaches the views through the window system and the message loop, so the
        // count is polled until it gets there instead of being read once.
        EXPECT_TRUE (runMessageLoopUntil ([]
                                          { return ViewTimer::getNumRunning() == 0; },
                                          10000))
            << ViewTimer::getNumRunning() << " timers still run";

        way.show (e);
        EXPECT_TRUE (runMessageLoopUntil ([]
                                          { return ViewTimer::getNumRunning() > 0; },
                                          10000));
    }
}

//==============================================================================
// The editor's listeners and timers come and go with it while blocks render
// on another thread, patches load while it is open, and the processor may go
// after the editor.
TEST_F (MainEditorTest, OpensAndClosesWhileAudioRunsAndLeavesNothingBehind)
{
    processor->setRateAndBufferSizeDetails (48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    // Counted before the first editor is made. After four rounds of opening and closing the
    // numbers must be the same, or an editor has left a listener behind.
    const auto eventListeners = processor->getBroadcasters().events.getNumListeners();
    const auto badPointerListeners = processor->getBroadcasters().badPointers.getNumListeners();

    std::atomic<bool> running{true};
    // Counted by the audio thread and read by the message thread, to tell that blocks really went
    // by while the editor was open.
    std::atomic<int> blocks{0};
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 256);
                           juce::MidiBuffer midi;
                           while (running)
                           {
                               {
                                   // As every host does: the lists change
                                   // under this lock while a patch loads.
                                   const juce::ScopedLock lock (processor->getCallbackLock());
                                   midi.clear();
                                   // A note in every block keeps the instrument and the meters
                                   // busy, so the editor has something to follow.
                                   midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
                                   processor->processBlock (buffer, midi);
                               }
                               ++blocks;
                               std::this_thread::sleep_for (std::chrono::milliseconds (2));
                           } });

    // The editor's loop (its timers, meters and repaints) runs while blocks
    // render.
    auto renderWhileOpen = [&]
    {
        // Waits for at least 11 more blocks while the editor's timers and repaints run. It gives
        // false if the audio stands still until the time limit.
        const auto before = blocks.load();
        return runMessageLoopUntil ([&]
                                    { return blocks.load() > before + 10; },
                                    10000);
    };

    const auto patch = patchFolder.getFile().getChildFile ("Reload.plexa");
    processor->getLayerCommands().addInstrumentLayer();
    ASSERT_TRUE (processor->getPatchFiles().savePatchStateToFile (patch));

    for (int round = 0; round < 4; ++round)
    {
        auto& e = openEditor();
        EXPECT_TRUE (renderWhileOpen());
        // Replaces the layers while the other thread renders and the editor shows them. The window
        // opened next belongs to a layer from this load.
        EXPECT_TRUE (e.loadPatch (patch, PlexaProcessor::loadReplace, "Reload", false));
        e.showPluginWindow (instrument (0), instrument (0)->getMainPlugin());
        EXPECT_TRUE (renderWhileOpen());
        // One strip for each layer after the load, with none left from before and none missing.
        EXPECT_EQ (stack().getStrips().size(), processor->getLayers().getNumLayers());
        // The plug-in window opened above is still there, so closing the editor has to take it
        // along.
        closeEditor();
        pumpMessages();
    }

    running = false;
    // The audio thread ends before the listeners are counted and before the processor is taken
    // down below.
    audio.join();

    EXPECT_EQ (processor->getBroadcasters().events.getNumListeners(), eventListeners);
    EXPECT_EQ (processor->getBroadcasters().badPointers.getNumListeners(), badPointerListeners);

    // The processor goes after an editor whose messages are still queued.
    openEditor();
    // Queues messages for the editor, which is closed before they are delivered.
    processor->getLayerCommands().addInstrumentLayer();
    closeEditor();
    processor->releaseResources();
    processor.reset();
    // Delivers what is still queued after both have gone: none of it may reach the editor or the
    // processor.
    pumpMessages();
}

//==============================================================================
TEST_F (MainEditorTest, StripControlsWriteTheLayer)
{
    processor->getLayerCommands().addInstrumentLayer();
    processor->getLayerCommands().addAuxLayer();
    auto& e = openEditor();
    juce::ignoreUnused (e);
    auto* first = instrument (0);
    auto* second = instrument (1);
    // Index 0 of the audio-effect layers is taken from the start, so the layer added above is at
    // index 1.
    auto* aux = processor->getLayers().getAudioFxLayers()[1];
    auto* master = processor->getLayers().getMasterLayer();
    // Noted before the drag, because the master must keep exactly this value.
    const auto masterLevel = master->mixLevel.getValue();

    // Alt-dragging INST 1's level moves INST 2 and AUX 1 by the same
    // decibels; the master stays.
    {
        auto& slider = *strip (first).levelSlider;
        const auto from = centreOf (slider);
        const auto alt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
        mouse->press (from, alt);
        // Five small steps instead of one jump, so the other layers have to follow along the way
        // and not just at the end.
        for (int dx = 2; dx <= 10; dx += 2)
            mouse->drag (from + juce::Point<int> (dx, 0), alt);
        mouse->release (from + juce::Point<int> (10, 0));
        const auto moved = first->mixLevel.getDenormalisedValue();
        EXPECT_GT (moved, 0.5f);
        // The three layers started at the same level, so moving by the same decibels leaves them
        // at the same value. A tolerance covers the arithmetic on the way.
        EXPECT_NEAR (second->mixLevel.getDenormalisedValue(), moved, 0.01f);
        EXPECT_NEAR (aux->mixLevel.getDenormalisedValue(), moved, 0.01f);
        EXPECT_EQ (master->mixLevel.getValue(), masterLevel);
        pumpMessages();
        // Pumped first, because the readout is part of the strip and follows the value through the
        // loop.
        EXPECT_TRUE (strip (first).valueReadout.getText().contains ("Level")) << strip (first).valueReadout.getText();
    }

    // The MIDI lamp turns the layer's MIDI off and shades the strip.
    click (strip (second).midiLamp);
    EXPECT_TRUE (second->getMidiSettings().midiDisabled);
    pumpMessages();
    // The layer's setting changes with the click, while the shading is read after pumping.
    EXPECT_TRUE (strip (second).isShaded());

    // A soloed layer silences the others' meters (the peaks stand for what
    // the audio thread measured).
    for (LayerProcessor* layer : {first, second, static_cast<LayerProcessor*> (aux)})
    {
        // Written straight into the fields from which the strips read their meters. No block is
        // rendered in this test, so nothing writes over them.
        layer->meterLeft = 0.5f;
        layer->meterRight = 0.5f;
    }
    // Sent synchronously, so the meters have taken the peaks before the next line and no timer
    // comes in between.
    processor->getBroadcasters().meters.sendSynchronousChangeMessage();
    // The meter's scale is not the raw peak: a peak of 0.5 is shown above 0.5.
    EXPECT_GT (strip (second).meter.getLevel (0), 0.5f);
    EXPECT_GT (strip (aux).meter.getLevel (1), 0.5f);

    click (strip (first).soloButton);
    processor->getBroadcasters().meters.sendSynchronousChangeMessage();
    EXPECT_GT (strip (first).meter.getLevel (0), 0.5f);
    // The peaks set above are still 0.5, so this zero comes from the solo and not from silence. It
    // applies to the AUX layer as well.
    EXPECT_EQ (strip (second).meter.getLevel (0), 0.0f);
    EXPECT_EQ (strip (aux).meter.getLevel (1), 0.0f);

    // A double-click in the title row edits the title.
    mouse->doubleClick (pointIn (strip (second), 200, 10));
    pumpMessages();
    // The text goes to the title's editor, so it must be open before the keys are typed. Return
    // then takes the text over.
    ASSERT_TRUE (strip (second).title.isBeingEdited());
    typeText (strip (second).title, "Strings");
    pressKey (strip (second).title, juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages();
    EXPECT_EQ (second->getTitle (false), "Strings");
    // The strip puts the layer's name in front of the title. The layer itself keeps just what was
    // typed.
    EXPECT_EQ (strip (second).getTitleText(), "INST 2:    Strings");
}

// Asks the stack directly for deletions and moves that it has to refuse or carry out, and checks
// the menu where a person would start them.
TEST_F (MainEditorTest, DeleteAndMoveRules)
{
    auto& e = openEditor();
    juce::ignoreUnused (e);

    // The only instrument layer and the master stay.
    stack().deleteLayer (strip (instrument (0)));
    EXPECT_EQ (processor->getLayers().getInstrumentLayers().size(), 1);
    ui.menuAnswers = {0};
    click (strip (processor->getLayers().getMasterLayer()).layerMenuButton);
    // The menu does not offer the deletion, and the direct call below is refused as well, so the
    // rule does not rest on the menu alone.
    EXPECT_FALSE (isItemEnabled (*ui.menus.back(), LayerMenu::deleteLayerItem));
    stack().deleteLayer (strip (processor->getLayers().getMasterLayer()));
    EXPECT_NE (processor->getLayers().getMasterLayer(), nullptr);

    // A MIDI layer goes through the strip's menu.
    processor->getLayerCommands().addMidiLayer();
    pumpMessages();
    ui.menuAnswers = {LayerMenu::deleteLayerItem};
    click (strip (processor->getLayers().getMidiLayers()[0]).layerMenuButton);
    pumpMessages();
    // Unlike instrument layers, the last MIDI layer may go.
    EXPECT_EQ (processor->getLayers().getMidiLayers().size(), 0);

    // Dropping the third strip on the upper or the lower half of the first.
    processor->getLayerCommands().addInstrumentLayer();
    processor->getLayerCommands().addInstrumentLayer();
    pumpMessages();

    struct Case
    {
        bool before;
        int expectedIndex;
    };

    // With layers A, B, C the first round puts C before A and gives C, A, B. In the second round B
    // is the third layer and goes behind C, to index 1: C, B, A.
    for (auto c : {Case{true, 0}, Case{false, 1}})
    {
        auto* third = instrument (2);
        stack().moveLayer (strip (third), strip (instrument (0)), c.before);
        // The list holds instrument layers, so the pointer to the base class is cast before it is
        // looked up.
        EXPECT_EQ (processor->getLayers().getInstrumentLayers().indexOf (dynamic_cast<InstrumentProcessor*> (third)), c.expectedIndex) << c.before;
        // A move can change the strips, so the next round looks them up after the messages have
        // been delivered.
        pumpMessages();
    }
}

// Saves, changes and reverts a patch, then saves again over the same file. The last part is about
// the editor's scale.
TEST_F (MainEditorTest, HistoryRevertsToTheSavedPatchAndPluginEditorsScale)
{
    auto& e = openEditor();
    const auto file = patchFolder.getFile().getChildFile ("Saved.plexa");
    // Accepts the dialog as it is, with no change to the metadata, and picks the button that asks
    // for a new file.
    e.getHeader().showMetadataDialog = []
    { return (int) HeaderComponent::saveAsNew; };
    ui.fileAnswers = {file};
    click (e.getHeader().saveButton);
    ASSERT_TRUE (file.existsAsFile());

    ui.menuAnswers = {LayerStackComponent::emptyInstrumentItem};
    click (e.getHeader().layersButton);
    pumpMessages();
    ASSERT_EQ (processor->getLayers().getInstrumentLayers().size(), 2);

    ui.menuAnswers = {PatchFiles::revertMenuId};
    ui.yesNoCancelAnswers = {UiServices::no};
    click (e.getHeader().revertButton);
    pumpMessages();
    // The layer added after the save is gone, so the patch comes from the file and not from
    // memory.
    EXPECT_EQ (processor->getLayers().getInstrumentLayers().size(), 1);
    EXPECT_EQ (stack().getStrips().size(), 2);

    // Update writes the current file again.
    // Dated an hour back, so a new write shows in the file time at once.
    ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
    // Read back from the file instead of taken from the computed time, as a file system may store
    // times less finely.
    const auto before = file.getLastModificationTime();
    e.getHeader().showMetadataDialog = []
    { return (int) HeaderComponent::updateSave; };
    // This button writes to the file of the last save, so no answer for a file chooser is set up.
    click (e.getHeader().saveButton);
    EXPECT_GT (file.getLastModificationTime(), before);

    // A plug-in's editor follows the scale setting by itself.
    settings->setGuiScaleFactor (1.5);
    // The transform follows within the call, without pumping.
    EXPECT_NEAR (e.getTransform().getScaleFactor(), 1.5f, 0.001f);
    // Put back to 1, because the settings object is shared and SetUp does not reset this value.
    settings->setGuiScaleFactor (1.0);
    EXPECT_NEAR (e.getTransform().getScaleFactor(), 1.0f, 0.001f);
}

// Reads single pixels from the title row. A colour that was set by hand makes the two shades, the
// row's own and the lighter range, known in advance.
TEST_F (MainEditorTest, TheKeyRangeAndItsFadesAreDrawnAcrossTheTitleRow)
{
    auto& e = openEditor();
    juce::ignoreUnused (e);
    auto& layer = *instrument (0);
    auto& s = strip (&layer);
    s.setLayerColour (juce::Colour (0xff1d6b5c));
    s.setSize (900, 66);
    const auto keyWidth = 900.0f - 24.0f;
    const auto title = juce::Colour (0xff1d6b5c);
    // Each channel goes one eleventh of the way to white, in whole numbers. Red 29 has 226 to go,
    // of which 205 remain, so it becomes 50. The title's 29, 107, 92 gives 50, 121, 107.
    const auto light = juce::Colour ((juce::uint8) (255 - (255 - 0x1d) * 10 / 11), (juce::uint8) (255 - (255 - 0x6b) * 10 / 11), (juce::uint8) (255 - (255 - 0x5c) * 10 / 11));
    // With 876 pixels for 128 keys a key is almost 7 wide. The cases use halves, such as 60.5
    // giving x = 414, to hit the middle of a key and stay clear of its edges.
    auto xOfKey = [&] (float key)
    { return (int) (key * keyWidth / 128.0f); };

    struct Case
    {
        const char* what;
        int lo, loFade, hiFade, hi;
        float key;
        int y;
        juce::Colour expected;
    };

    // A fade rises from the bottom of the row to its top between the two low keys. At 38.5 it is
    // 2.5 of 12 keys in, about a fifth of the height, so y = 18 is inside the range and y = 2
    // above it. From key 48 on the full height is filled.
    const Case cases[] = {
        {"the full range fills the row", 0, 0, 127, 127, 10.5f, 10, light},
        {"outside a range", 36, 36, 84, 84, 20.5f, 10, title},
        {"inside a range", 36, 36, 84, 84, 60.5f, 3, light},
        {"low in a low fade", 36, 48, 84, 84, 38.5f, 18, light},
        {"high in a low fade", 36, 48, 84, 84, 38.5f, 2, title},
        {"past the fade", 36, 48, 84, 84, 60.5f, 2, light},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        layer.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                  {
                                      ms.lokey = c.lo;
                                      ms.loFadeKey = c.loFade;
                                      ms.hiFadeKey = c.hiFade;
                                      ms.hikey = c.hi; });
        // A difference of 3 is allowed in the colours, and a failure prints the colour that was
        // found.
        EXPECT_TRUE (coloursNear (pixelAt (s, xOfKey (c.key), c.y), c.expected, 3)) << pixelAt (s, xOfKey (c.key), c.y).toDisplayString (true);
    }
}

// Moves the same knob twice, first with no macro armed and then with one. The first move shows
// that a link does not come from the movement alone.
TEST_F (MainEditorTest, AParameterMovedInAPluginWindowIsLearnedByTheArmedMacro)
{
    auto* layer = instrument (0);
    ASSERT_TRUE (layer->addAudioInsert (std::make_unique<KnobEffect>(), nullptr, false));
    // The layer owns the effect from here on. The pointer is taken from the layer, as the
    // unique_ptr was handed over above.
    auto* effect = layer->getInsertPlugin (false, 0);
    auto& e = openEditor();
    e.showPluginWindow (layer, effect);
    ASSERT_NE (e.getPluginWindow (effect), nullptr);

    auto& macros = processor->getMacroKnobs();
    auto linked = [&]
    {
        // A macro without links has an empty list, so one list with something in it is enough.
        for (int i = 0; i < macros.getNumMacros(); ++i)
            if (! macros.getMacroLinks (i)->isEmpty())
                return true;
        return false;
    };

    // The person moves the knob in the window, as its editor reports it.
    auto move = [&] (float value)
    {
        auto* parameter = effect->getParameters()[0];
        // A move by hand is enclosed in a gesture, as a plug-in's editor does it, which sets it
        // apart from a value that just changes.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    };

    // Nothing is armed: nothing changes, also once the window has published
    // the move and its listeners have heard it.
    move (0.2f);
    int touched = -1;
    // Waits until the window reports the parameter at index 0 as touched. Without this the check
    // for no link could come before the move was heard at all.
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return e.getPluginWindow (effect)->getLastTouchedParameter (touched) && touched == 0; },
                                      10000));
    pumpMessages();
    EXPECT_FALSE (linked());

    // -1 arms the learning without naming a macro. The link then lands on the first one, and the
    // value goes to -2 once it is done.
    macros.setPendingMacroLearn (-1);
    move (0.7f);
    ASSERT_TRUE (runMessageLoopUntil (linked, 2000));
    EXPECT_EQ (macros.getPendingMacroLearn(), -2);
    // The path is the plug-in's own prefix with the parameter's display name, "Cutoff", at the
    // end.
    EXPECT_EQ (macros.getMacroLinks (0)->operator[] (0)->getParamPath(), processor->getParameterPaths().getPathPrefix (effect) + "/Cutoff");
}

//==============================================================================
// The panels in the editor: the footer's MIDI and transport pages behind the
// icon strip's buttons, the settings page with its hidden option and its
// patch loading, and what a patch load tells the MIDI display.
TEST_F (MainEditorTest, FooterButtonsShowTheMidiDisplayAndTheTransport)
{
    openEditor();
    // Hides the fixture's strip() inside this test, so strips of layers cannot be looked up by
    // that name here.
    auto& strip = editor->getIconStrip();
    auto& footer = editor->getFooter();
    ASSERT_TRUE (editor->hasTransportPanel()) << "a plug-in's editor has its transport panel";
    EXPECT_FALSE (footer.isVisible());

    click (strip.midiFooterButton);
    EXPECT_TRUE (footer.isVisible());
    EXPECT_TRUE (footer.getMidiDisplay().isVisible());
    EXPECT_FALSE (footer.getTransportPanel()->isVisible());
    // 8 pixels are left free on both sides, and the display is 82 of the footer's 90 pixels high.
    EXPECT_EQ (footer.getMidiDisplay().getBounds(), juce::Rectangle<int> (8, 0, footer.getWidth() - 16, 82));

    // The footer is open with another panel, so this button changes the panel and does not close
    // it.
    click (strip.footerButton);
    EXPECT_TRUE (footer.isVisible());
    EXPECT_FALSE (footer.getMidiDisplay().isVisible());
    EXPECT_TRUE (footer.getTransportPanel()->isVisible());
    EXPECT_TRUE (strip.footerButton.getToggleState());
    EXPECT_FALSE (strip.midiFooterButton.getToggleState());

    // The same button again, while its own panel is shown, closes the footer and lets go of the
    // button.
    click (strip.footerButton);
    EXPECT_FALSE (footer.isVisible());
    EXPECT_FALSE (strip.footerButton.getToggleState());

    // The transport's trigger menu in the footer changes the mode that
    // stopped the clock at once.
    click (strip.footerButton);
    auto& transportPanel = *footer.getTransportPanel();
    EXPECT_EQ (transportPanel.triggerBox.getText(), "MIDI / Quick Stop");
    // With the synchronous notification the box calls its listener before it returns, so the
    // transport can be checked on the next line.
    transportPanel.triggerBox.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (processor->getTransport().getTriggerMode(), Transport::midiLatch);
}

// Opens the settings page twice, with and without Ctrl and Alt, then loads a patch from it and
// follows the transpose into the engine and the MIDI display.
TEST_F (MainEditorTest, CtrlAltShowsTheHiddenOptionAndAPatchLoadsFromThePage)
{
    openEditor();
    // The page exists before it is shown and stays the same object, so the reference can be used
    // through the whole test.
    auto& page = editor->getBody().getSettingsPage();

    click (editor->getIconStrip().settingsButton, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier));
    ASSERT_EQ (editor->getCurrentPage(), PlexaEditor::settingsPage);
    EXPECT_TRUE (editor->getBody().getSettingsViewport().isVisible());
    EXPECT_TRUE (page.nativeTitleBarsToggle.isVisible());

    click (editor->getHeader().closeButton);
    click (editor->getIconStrip().settingsButton);
    // The option belongs to the way the page was opened: a plain click hides it again.
    EXPECT_FALSE (page.nativeTitleBarsToggle.isVisible());

    // A patch saved with a transpose loads through "Load Patch file...":
    // the layers are shown and the MIDI display takes the transpose.
    const auto patch = patchFolder.getFile().getChildFile ("Transposed.plexa");
    processor->getMidiInput().setGlobalTranspose (5);
    ASSERT_TRUE (processor->getPatchFiles().savePatchStateToFile (patch));
    // Back to 0 after saving, so the 5 expected below can come only from the file. The display is
    // refreshed to match.
    processor->getMidiInput().setGlobalTranspose (0);
    editor->getFooter().getMidiDisplay().refreshTranspose();

    ui.fileAnswers.push_back (patch);
    // triggerClick() just queues the click, so the chooser and the load take place while the
    // messages are pumped.
    page.loadPatchButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (ui.shown.back().title, "Choose a Plexa patch file");
    // The load has left the settings page for the layers.
    EXPECT_EQ (editor->getCurrentPage(), PlexaEditor::scrollingPage);
    EXPECT_EQ (processor->getMidiInput().getGlobalTranspose(), 5);
    EXPECT_EQ (editor->getFooter().getMidiDisplay().transposeBox.getButtonText(), "+5");
}

// The standalone program's first start on fresh folders: the welcome choice
// while the editor is made, then, once it runs, the offer of the factory
// content, both modal. Folders of an earlier start with the factory content
// in place ask nothing. (A plug-in's editor asks inside itself:
// PluginEditorNoticeTests.)
TEST (MainEditorFirstStart, AsksForTheDataFolderThenOffersTheFactoryContent)
{
    struct Case
    {
        // Whether the folders are fresh or already set up, and whether a file stands in the way of
        // the chosen one. The titles are those of the boxes expected, in their order.
        ScopedTestFolders::Start start;
        bool folderBlocked;
        juce::StringArray expectedTitles;
    };

    // A blocked folder ends the sequence after the choice with an error instead of the offer, and
    // a later start shows nothing at all.
    for (const auto& c : {Case{ScopedTestFolders::firstStart, false, {"Hello and welcome to Plexa!", "Choose location of Plexa data folder", "Install Plexa Factory Content"}},
                          Case{ScopedTestFolders::firstStart, true, {"Hello and welcome to Plexa!", "Choose location of Plexa data folder", "Could not create data folder"}},
                          Case{ScopedTestFolders::laterStart, false, {}}})
    {
        SCOPED_TRACE (juce::String (c.start == ScopedTestFolders::firstStart ? "first start" : "later start") + (c.folderBlocked ? ", blocked" : ""));
        // Comes before the settings and the root, so that they are made when the test's folders
        // are in place, and outlasts both.
        ScopedTestFolders folders (c.start);
        ScriptedUiServices ui;
        UiServices::ScopedInstall install (ui);
        // Reports a fixed amount of free space, so the offer does not depend on the disk of the
        // machine. The query belongs to the whole process and is taken back at the end of the
        // round.
        DroppedFilesHandler::setFreeSpaceQuery ([] (const juce::File&)
                                                { return FirstRunSetup::recommendedFreeSpace; });

        const auto chosen = folders.getRoot().getChildFile (c.folderBlocked ? "blocked/Plexa" : "Chosen/Plexa");
        if (c.folderBlocked)
            folders.getRoot().getChildFile ("blocked").replaceWithText ("a file, not a folder");

        // "Let me choose", the chosen folder, then Escape on the offer.
        ui.choiceAnswers = {2};
        ui.fileAnswers = {chosen};

        {
            // The inner block ends the settings, the root, the processor and the editor before the
            // free space query and the folders are given back.
            juce::SharedResourcePointer<UserSettings> settings;
            // Noted before the editor is made, to show later that a refused or unasked choice
            // leaves the folder setting alone.
            const auto dataBefore = settings->getDataDirectoryPath();
            TestProgramRoot root (ui);
            PlexaProcessor processor (root, PlexaProcessor::Mode::standalone);
            std::unique_ptr<PlexaEditor> editor (dynamic_cast<PlexaEditor*> (processor.createEditorIfNeeded()));
            ASSERT_NE (editor, nullptr);

            // Taken before the first pumping, which separates the boxes shown during the making of
            // the editor from those that wait for the loop.
            const auto askedWhileMade = ui.shown.size();
            pumpMessages();

            EXPECT_EQ (ui.titles(), c.expectedTitles);

            if (c.start == ScopedTestFolders::firstStart && ! c.folderBlocked)
            {
                EXPECT_EQ (askedWhileMade, 2u) << "the offer waits for the message loop";
                EXPECT_EQ (ui.shown[0].patterns, "Use default location|Let me choose");
                // The third box is the offer of the content. It got no scripted answer, which
                // stands for Escape.
                EXPECT_EQ (ui.shown[2].patterns, "I have it|Download it now|Later|Don't ask again");
                EXPECT_TRUE (chosen.getChildFile ("Libraries").isDirectory());
                EXPECT_EQ (settings->getDataDirectoryPath(), chosen.getFullPathName());
                EXPECT_FALSE (chosen.getChildFile ("Libraries/Plexa Standard Library").exists()) << "Escape installs nothing";
            }
            else
            {
                // Applies to the blocked first start as well as to the later start.
                EXPECT_EQ (settings->getDataDirectoryPath(), dataBefore);
            }

            // JUCE expects a processor to be told before its editor is deleted, so that it forgets
            // its active editor. The editor then goes before the processor that it refers to.
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }

        DroppedFilesHandler::setFreeSpaceQuery ({});
    }
}

// Two roots in one process, each with its own UI services: each editor asks
// through its own engine's root, whichever root installed its services as
// the process's last.
TEST (MainEditorRoots, EachEditorAsksThroughItsOwnEnginesRoot)
{
    // Two separate records, so a box that goes to the wrong root shows up as an entry too many in
    // one and one too few in the other.
    ScriptedUiServices uiA, uiB;
    juce::SharedResourcePointer<UserSettings> settings;
    ProgramRoot rootA (*settings, uiA);
    // Made second, so its services are the last ones installed. A menu of the first editor that
    // went through the process's services would land in uiB.
    ProgramRoot rootB (*settings, uiB);
    PlexaProcessor a (rootA, PlexaProcessor::Mode::plugin), b (rootB, PlexaProcessor::Mode::plugin);
    // createEditor() hands over a new editor that the caller owns. Both are declared after the
    // processors and so are destroyed before them.
    std::unique_ptr<juce::AudioProcessorEditor> editorA (a.createEditor()), editorB (b.createEditor());
    auto* plexaA = dynamic_cast<PlexaEditor*> (editorA.get());
    auto* plexaB = dynamic_cast<PlexaEditor*> (editorB.get());
    ASSERT_NE (plexaA, nullptr);
    ASSERT_NE (plexaB, nullptr);

    // Counted after both editors exist, so anything shown while they were made does not disturb
    // the comparison.
    const auto shownA = uiA.shown.size(), shownB = uiB.shown.size();
    plexaA->showHelpMenu();
    ASSERT_EQ (uiA.shown.size(), shownA + 1);
    EXPECT_EQ (uiA.shown.back().kind, "menu");
    // The other root's record must not move. The second half checks the same in the opposite
    // direction, where uiA keeps the one menu it has already shown.
    EXPECT_EQ (uiB.shown.size(), shownB);

    plexaB->showOperationsMenu();
    ASSERT_EQ (uiB.shown.size(), shownB + 1);
    EXPECT_EQ (uiB.shown.back().kind, "menu");
    EXPECT_EQ (uiA.shown.size(), shownA + 1);
}
