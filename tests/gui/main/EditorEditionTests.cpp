// What the main editor offers in each engine edition, driven by gestures on
// the real editor: the AAX build's older engine has no plug-in selector, no
// window reset, no palette grid, no macro learning and no stepped links, and
// loads a ".vstpreset" by its own rule. This file runs twice: in GuiMainTests
// against the current engine and in AaxEditorTests against the engine as
// the AAX build links it; each case states both answers.
#include "LayerTestPlugins.h"
#include "ProcessorTestSupport.h"

#include "common/TestMessageLoop.h"
#include "core/EngineEdition.h"
#include "engine/layers/LayerProcessor.h"
#include "gui/TestEditorResources.h"
#include "gui/main/EditorPanels.h"
#include "gui/main/PlexaEditor.h"
#include "gui/main/PluginWindow.h"
#include "gui/main/ProgramRoot.h"
#include "gui/panels/MacroLinkComponent.h"
#include "gui/panels/MacroLinksEditor.h"
#include "hosting/PluginChooser.h"
#include "hosting/VstPresetFile.h"
#include "platform/ScriptedUiServices.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#ifndef PLEXA_TESTS_AAX_ENGINE
#define PLEXA_TESTS_AAX_ENGINE 0
#endif

using namespace LayerTestPlugins;

namespace
{
constexpr bool aax = PLEXA_TESTS_AAX_ENGINE != 0;

// Counts the selector's launches instead of showing it.
struct CountingChooser final : PluginChooser
{
    void launch (Kind, juce::Rectangle<int>, PickCallback) override { ++launches; }
    int launches = 0;
};

// The texts of a menu and its submenus, depth first ("---" for separators).
juce::StringArray textsOf (const juce::PopupMenu& menu)
{
    juce::StringArray texts;

    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        texts.add (it.getItem().isSeparator ? juce::String ("---") : it.getItem().text);

    return texts;
}

class EditorEditionTest : public ::testing::Test
{
protected:
    ScriptedUiServices ui;
    UiServices::ScopedInstall install{ui};
    TestProgramRoot root{ui};
    juce::SharedResourcePointer<UserSettings> settings;
    juce::TemporaryFile folder;
    std::unique_ptr<PlexaProcessor> processor;
    std::unique_ptr<PlexaEditor> editor;
    std::unique_ptr<MouseDriver> mouse;
    ParameterPlugin* knobPlugin = nullptr;

    void SetUp() override
    {
        settings->setAutoOpenBrowser (false);
        settings->setWindowWidth (1260);
        settings->setWindowHeight (690);
        settings->setStartInAccordionMode (false);
        folder.getFile().createDirectory();
        processor = std::make_unique<PlexaProcessor> (root, PlexaProcessor::Mode::plugin);
        auto plugin = std::make_unique<ParameterPlugin> ("Knob", juce::StringArray{"Cutoff"}, 1);
        knobPlugin = plugin.get();
        ASSERT_TRUE (layer().addInsert (false, std::move (plugin), nullptr, false));
    }

    void TearDown() override
    {
        closeEditorWindow (*processor, editor, mouse);
        processor.reset();
        folder.getFile().deleteRecursively();
        pumpMessages();
    }

    LayerProcessor& layer() const { return *processor->getLayers().getInstrumentLayers()[0]; }
    LayerComponent& strip() const { return *editor->getLayerStack().findStrip (&layer()); }
    MacroLinkList& links() const { return *processor->getMacroKnobs().getMacroLinks (0); }

    PlexaEditor& openEditor() { return openEditorWindow (*processor, editor, mouse); }

    void click (juce::Component& c, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        mouse->click (editor->getLocalPoint (&c, c.getLocalBounds().getCentre()), mods);
        pumpMessages();
    }

    // The menu a click on c shows (dismissed), as texts.
    juce::StringArray menuShownBy (juce::Component& c)
    {
        ui.menus.clear();
        ui.menuAnswers = {0};
        click (c);
        EXPECT_EQ (ui.menus.size(), 1u);
        return ui.menus.empty() ? juce::StringArray() : textsOf (*ui.menus.back());
    }
};
} // namespace

TEST_F (EditorEditionTest, TheSelectorAndWindowResetAreOfferedOnlyByTheCurrentEngine)
{
    EXPECT_EQ (root.getPluginChooser() != nullptr, ! aax) << "the root makes the selector only for the current engine";

    CountingChooser chooser;
    root.setPluginChooser (&chooser);
    openEditor();
    auto& insertBox = *strip().audioEffectsBox;

    const auto slotMenu = menuShownBy (strip().instrumentSlot.operationsButton);
    EXPECT_EQ (slotMenu.contains ("Quick Swap/Search [Right/Ctrl click]"), ! aax) << slotMenu.joinIntoString (", ");
    EXPECT_EQ (slotMenu.contains ("Reset GUI Position"), ! aax);
    EXPECT_TRUE (slotMenu.contains ("Open plug-in GUI"));

    const auto insertMenu = menuShownBy (insertBox.getSlot (0)->operationsButton);
    EXPECT_EQ (insertMenu.contains ("Quick Swap/Search [Right/Ctrl click]"), ! aax) << insertMenu.joinIntoString (", ");
    EXPECT_EQ (insertMenu.contains ("Reset GUI Position"), ! aax);
    EXPECT_TRUE (insertMenu.contains ("Remove plug-in"));

    const auto addMenu = menuShownBy (insertBox.addButton);
    EXPECT_EQ (addMenu.contains ("Quick Load/Search [Right/Ctrl click]"), ! aax) << addMenu.joinIntoString (", ");
    EXPECT_TRUE (addMenu.contains ("Add: All Effects"));

    // The right clicks that open the selector: the instrument slot, an
    // insert slot, the insert box and its "+".
    const auto right = juce::ModifierKeys::rightButtonModifier;
    ui.menus.clear();
    click (strip().instrumentSlot, right);
    click (*insertBox.getSlot (0), right);
    click (insertBox.addButton, right);
    EXPECT_EQ (chooser.launches, aax ? 0 : 3);
    EXPECT_TRUE (ui.menus.empty());
    EXPECT_EQ (layer().getNumInserts (false), 1);
    EXPECT_EQ (layer().getInsertPlugin (false, 0), knobPlugin);
    root.setPluginChooser (nullptr);
}

// The tooltips of the slots, the insert box and its "+" name the right
// click that opens the selector only where there is a selector; what the
// left and double clicks do they name in both.
TEST_F (EditorEditionTest, TooltipsNameTheQuickLoadOnlyInTheCurrentEngine)
{
    openEditor();
    auto& insertBox = *strip().audioEffectsBox;

    struct Tip
    {
        const char* what;
        juce::String text;
        const char* always;
    };

    const Tip tips[] = {
        {"instrument slot", strip().instrumentSlot.getTooltip(), " (no GUI)"},
        {"instrument slot's button", strip().instrumentSlot.operationsButton.getTooltip(), "Click for Load Menu"},
        {"insert slot", insertBox.getSlot (0)->getTooltip(), ": Dbl-click to open"},
        {"insert box", insertBox.getTooltip(), "icon for Load Menu"},
        {"insert box's \"+\"", insertBox.addButton.getTooltip(), "Click for Load Menu"},
    };

    for (const auto& tip : tips)
    {
        SCOPED_TRACE (tip.what);
        EXPECT_TRUE (tip.text.contains (tip.always)) << tip.text;
        EXPECT_EQ (tip.text.contains ("Quick Load"), ! aax) << tip.text;
        EXPECT_EQ (tip.text.contains ("Right/Ctrl"), ! aax) << tip.text;
    }
}

TEST_F (EditorEditionTest, TheColourMenuShowsThePaletteGridOnlyInTheCurrentEngine)
{
    openEditor();
    juce::SharedResourcePointer<GuiTheme> theme;
    ASSERT_GE (theme->instPalette.size(), 2);
    const auto chosen = theme->instPalette.getReference (1);

    ui.menuAnswers = {LayerMenu::firstColourItem + 1};
    click (strip().layerMenuButton, juce::ModifierKeys::rightButtonModifier);
    ASSERT_EQ (ui.menus.size(), 1u);

    for (juce::PopupMenu::MenuItemIterator it (*ui.menus.back()); it.next();)
    {
        EXPECT_EQ (it.getItem().customComponent != nullptr, ! aax);
        if (aax)
            EXPECT_EQ (it.getItem().colour, theme->instPalette.getReference (it.getItem().itemID - LayerMenu::firstColourItem).colour);
    }

    EXPECT_EQ (layer().colour, chosen.colour.getARGB()) << "either way the chosen entry colours the layer";
}

TEST_F (EditorEditionTest, LearningButtonsAndTouchedParametersOnlyInTheCurrentEngine)
{
    openEditor();
    auto& panel = editor->getFooter().getMacroKnobs();
    EXPECT_EQ (panel.learnButton.isVisible(), ! aax);
    for (int i = 0; i < panel.getNumKnobs(); ++i)
        EXPECT_EQ (panel.getKnob (i).learnButton.isVisible(), ! aax) << i;

    // The panel's learn button where a person finds it: the current engine
    // waits for a parameter; the older one has no button there.
    click (editor->getIconStrip().macroKnobsButton);
    ASSERT_TRUE (panel.isShowing());
    click (panel.learnButton);
    EXPECT_EQ (processor->getMacroKnobs().getPendingMacroLearn(), aax ? -2 : -1);

    // The plug-in's knob touched in its window.
    editor->showPluginWindow (&layer(), knobPlugin);
    ASSERT_NE (editor->getPluginWindow (knobPlugin), nullptr);
    auto& cutoff = knobPlugin->parameter (0);
    cutoff.beginChangeGesture();
    cutoff.setValueNotifyingHost (0.7f);
    cutoff.endChangeGesture();

    if (aax)
        EXPECT_TRUE (waitForTimerPeriods (PluginWindow::timerIntervalMs, 3));
    else
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          { return links().size() == 1; },
                                          20000));
    EXPECT_EQ (links().size(), aax ? 0 : 1);
    EXPECT_EQ (processor->getMacroKnobs().getPendingMacroLearn(), -2);
}

TEST_F (EditorEditionTest, TheLinkEditorsLearnButtonsAndSteppedLinksOnlyInTheCurrentEngine)
{
    const auto path = processor->getParameterPaths().getPathPrefix (knobPlugin) + "/Cutoff";
    auto* link = links().add (std::make_unique<MacroLink> (processor->getParameterPaths().getLayerForPath (path), path));
    MacroLinksEditorComponent links0 (macroPanelServices (*processor), 0);
    MouseDriver linksMouse (links0);
    pumpMessages();

    auto* row = dynamic_cast<MacroLinkComponent*> (links0.listBox.getComponentForRowNumber (0));
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (links0.learnButton.isVisible(), ! aax);
    EXPECT_EQ (row->learnButton.isVisible(), ! aax);

    // The link menu: "Set Stepped" is there only for the current engine,
    // and its id does nothing in the older one.
    ui.menus.clear();
    ui.menuAnswers = {MacroLinksEditorComponent::toggleSteppedItem};
    linksMouse.click (links0.getLocalPoint (&row->menuButton, row->menuButton.getLocalBounds().getCentre()));
    pumpMessages();
    ASSERT_EQ (ui.menus.size(), 1u);
    const auto texts = textsOf (*ui.menus.back());
    EXPECT_EQ (texts.contains ("Set Stepped"), ! aax) << texts.joinIntoString (", ");
    EXPECT_TRUE (texts.contains ("Dup.Layer+1"));
    EXPECT_EQ (link->stepped.load(), ! aax);

    // A stepped link's "stepped" attribute is written only by the current engine.
    link->stepped.store (true);
    EXPECT_EQ (link->createXml ("link")->hasAttribute ("stepped"), ! aax);
}

TEST_F (EditorEditionTest, LoadVstPresetGivesTheHostedPluginItsEditionsComponentState)
{
    const auto pluginFile = juce::File (PLEXA_TEST_PLUGIN_DIR).getChildFile ("state/vst3/PlexaTestState.vst3");
    ASSERT_TRUE (pluginFile.exists()) << pluginFile.getFullPathName();
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile (found, pluginFile.getFullPathName());
    ASSERT_EQ (found.size(), 1);
    auto& manager = processor->getLayerPlugins().getPluginManager();
    manager.knownList.addType (*found[0]);
    pumpMessages();
    openEditor();

    // Swapped into the instrument slot by its menu.
    int menuId = 0;
    for (int i = 0; i < manager.allTypes.size(); ++i)
        if (manager.allTypes.getReference (i).name == "Plexa Test State")
            menuId = PluginManager::menuIdBase + i;
    ASSERT_NE (menuId, 0);
    ui.menuAnswers = {menuId};
    click (strip().instrumentSlot.operationsButton);
    auto* hosted = layer().getMainPlugin();
    ASSERT_EQ (hosted->getName(), "Plexa Test State");

    // The file's component chunk starts with the length 5: the current
    // engine hands the plug-in the whole chunk through its own preset
    // loading, the older one the length and the 5 bytes behind it.
    const char chunk[] = {5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'x', 'y'};
    const juce::MemoryBlock component (chunk, sizeof (chunk));
    const auto presetData = VstPresetFile::write (VstPresetFile::classIdOf (*hosted), component, nullptr);
    const auto presetFile = folder.getFile().getChildFile ("Tone.vstpreset");
    ASSERT_TRUE (presetFile.replaceWithData (presetData.getData(), presetData.getSize()));

    ui.menuAnswers = {PluginSlotMenu::loadVstPresetItem};
    ui.fileAnswers = {presetFile};
    click (strip().instrumentSlot.operationsButton);
    ASSERT_FALSE (ui.shown.empty());
    EXPECT_EQ (ui.shown.back().title, "Select .vstpreset file");

    juce::MemoryBlock state;
    hosted->getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    juce::MemoryBlock received;
    ASSERT_TRUE (received.fromBase64Encoding (xml->getChildElementAllSubText ("IComponent", {})));
    EXPECT_EQ (received, aax ? juce::MemoryBlock (chunk, 9) : component);

    // A file that cannot be read is told, in either engine.
    ASSERT_TRUE (presetFile.deleteFile());
    ui.menuAnswers = {PluginSlotMenu::loadVstPresetItem};
    ui.fileAnswers = {presetFile};
    click (strip().instrumentSlot.operationsButton);
    EXPECT_EQ (ui.shown.back().title, "Error loading .vstpreset file");

    manager.knownList.removeType (*found[0]);
}
