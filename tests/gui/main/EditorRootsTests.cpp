// Two program roots in one process, each with its own settings folder, data
// folder and UI services, and an editor of each open at once: each editor
// follows its own root's settings and colour palettes, a change made on one
// editor's settings page reaches that root alone, and closing one editor
// leaves the other working.
#include "builtins/framework/ComboBoxProcessor.h"
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "core/UserSettings.h"
#include "engine/layers/LayerProcessor.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/builtins/combobox/CBPluginWindow.h"
#include "gui/builtins/combobox/ComboBoxEditor.h"
#include "gui/builtins/combobox/GraphEditorPanel.h"
#include "gui/hosting/PluginSelector.h"
#include "gui/main/AboutBox.h"
#include "gui/main/PlexaEditor.h"
#include "gui/main/PluginWindow.h"
#include "gui/main/ProgramRoot.h"
#include "platform/ScriptedUiServices.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
constexpr auto left = juce::ModifierKeys::leftButtonModifier;

// The settings a root is made with, and the instrument palette file its
// data folder holds (two entries, both its own).
struct RootSetup
{
    bool showTooltips, autoOpenBrowser, alwaysOnTop;
    double guiScale;
    juce::uint32 firstInkColour, secondInkColour;
};

// One root with folders of its own: the settings are read from its settings
// folder while its folders are the process's, then keep to them.
struct OwnRoot
{
    explicit OwnRoot (const RootSetup& s)
        : setup (s)
    {
        auto palettes = folders.getDataFolder().getChildFile ("Presets/Color Palettes");
        palettes.createDirectory();
        palettes.getChildFile ("InstColors.txt")
            .replaceWithText ("Ink one #" + juce::String::toHexString (s.firstInkColour) + "\nInk two #" + juce::String::toHexString (s.secondInkColour) + "\n");

        settings = std::make_unique<UserSettings>();
        settings->setShowTooltips (s.showTooltips);
        settings->setAutoOpenBrowser (s.autoOpenBrowser);
        settings->setPluginWindowsAlwaysOnTop (s.alwaysOnTop);
        settings->setGuiScaleFactor (s.guiScale);
        settings->setWindowWidth (1260);
        settings->setWindowHeight (690);
        settings->setStartInAccordionMode (false);
        root = std::make_unique<ProgramRoot> (*settings, ui);
        processor = std::make_unique<PlexaProcessor> (*root, PlexaProcessor::Mode::plugin);
    }

    ~OwnRoot()
    {
        close();
        processor.reset();
        root.reset();
        settings.reset();
    }

    PlexaEditor& open()
    {
        auto& opened = openEditorWindow (*processor, editor, mouse);
        pumpMessages();
        return opened;
    }

    void close() { closeEditorWindow (*processor, editor, mouse); }

    // Both editors' windows lie at one place on the screen: the one clicked
    // comes to the front first, as under a person's hand.
    void click (juce::Component& c, juce::ModifierKeys mods = left)
    {
        editor->toFront (false);
        pumpMessages();
        mouse->click (editor->getLocalPoint (&c, c.getLocalBounds().getCentre()), mods);
        pumpMessages();
    }

    // The first instrument layer's strip, recoloured from its colour menu
    // with the palette's entry.
    juce::uint32 recolourFromMenu (int entry)
    {
        if (editor->getCurrentPage() != BodyComponent::scrollingPage)
            click (editor->getIconStrip().scrollingButton);
        EXPECT_EQ (editor->getCurrentPage(), BodyComponent::scrollingPage);
        auto* layer = processor->getLayers().getInstrumentLayers()[0];
        auto* strip = editor->getLayerStack().findStrip (layer);
        EXPECT_NE (strip, nullptr);
        ui.menuAnswers = {LayerMenu::firstColourItem + entry};
        click (strip->layerMenuButton, juce::ModifierKeys::rightButtonModifier);
        return layer->colour;
    }

    const RootSetup setup;
    ScopedTestFolders folders{ScopedTestFolders::laterStart};
    ScriptedUiServices ui;
    std::unique_ptr<UserSettings> settings;
    std::unique_ptr<ProgramRoot> root;
    std::unique_ptr<PlexaProcessor> processor;
    std::unique_ptr<PlexaEditor> editor;
    std::unique_ptr<MouseDriver> mouse;
};

// The settings page's toggle of text, clicked through its editor.
void clickSettingsToggle (OwnRoot& r, const juce::String& text)
{
    if (r.editor->getCurrentPage() != BodyComponent::settingsPage)
        r.click (r.editor->getIconStrip().settingsButton);
    ASSERT_EQ (r.editor->getCurrentPage(), BodyComponent::settingsPage);
    auto& page = r.editor->getBody().getSettingsPage();
    auto* toggle = page.findControl (text);
    ASSERT_NE (toggle, nullptr) << text;
    ASSERT_TRUE (toggle->isShowing()) << text;
    r.editor->getBody().getSettingsViewport().setViewPosition (0, juce::jmax (0, page.getLocalPoint (toggle, juce::Point<int>()).y - 20));
    r.click (*toggle);
}
} // namespace

TEST (EditorRoots, TwoRootsEditorsFollowTheirOwnSettingsPalettesAndServices)
{
    ignoreHarmlessXErrors();

    // Whatever asks the process instead of its root is caught here.
    ScriptedUiServices processUi;
    UiServices::ScopedInstall installed (processUi);

    OwnRoot a ({true, true, false, 1.0, 0xff102030, 0xff405060});
    OwnRoot b ({false, false, true, 1.25, 0xffa0b0c0, 0xffd0e0f0});
    ASSERT_NE (a.settings->getSettingsFolder(), b.settings->getSettingsFolder());

    // Each engine colours a new layer from its own root's palettes, though
    // B's engine read B's files after A's was made.
    for (auto* r : {&a, &b})
    {
        auto* added = r->processor->getLayerCommands().addInstrumentLayer();
        ASSERT_NE (added, nullptr);
        EXPECT_EQ (added->colour, r->setup.firstInkColour);
    }

    auto& editorA = a.open();
    auto& editorB = b.open();

    // Each editor shows its own settings: the browser opened at start, the
    // tooltips, the scale.
    EXPECT_TRUE (editorA.isSidebarVisible());
    EXPECT_FALSE (editorB.isSidebarVisible());
    EXPECT_TRUE (editorA.hasTooltipWindow());
    EXPECT_FALSE (editorB.hasTooltipWindow());
    EXPECT_EQ (editorA.getTransform().getScaleFactor(), 1.0f);
    EXPECT_EQ (editorB.getTransform().getScaleFactor(), 1.25f);

    // Each root's resources: its settings and the palettes of its data folder,
    // which every component inside its editor reads.
    EXPECT_EQ (&editorA.getEditorResources().getSettings(), a.settings.get());
    EXPECT_EQ (&editorB.getEditorResources().getSettings(), b.settings.get());
    EXPECT_EQ (GuiTheme::of (editorA.getIconStrip()).instPalette[0].colour.getARGB(), 0xff102030u);
    EXPECT_EQ (GuiTheme::of (editorB.getIconStrip()).instPalette[0].colour.getARGB(), 0xffa0b0c0u);

    // A layer's colour menu, a gesture on each strip, lists and applies its
    // own root's palette and asks through its own root's services.
    EXPECT_EQ (a.recolourFromMenu (1), 0xff405060u);
    EXPECT_EQ (b.recolourFromMenu (1), 0xffd0e0f0u);
    ASSERT_EQ (a.ui.menus.size(), 1u);
    ASSERT_EQ (b.ui.menus.size(), 1u);
    EXPECT_EQ (a.ui.menus.back()->getNumItems(), 2);
    EXPECT_TRUE (a.ui.shown.back().text.contains ("Ink two"));
    EXPECT_TRUE (processUi.shown.empty()) << processUi.titles().joinIntoString ("|");

    // A change on B's settings page reaches B's settings and editor alone.
    clickSettingsToggle (b, "Show tooltips");
    EXPECT_TRUE (b.settings->getShowTooltips());
    EXPECT_TRUE (editorB.hasTooltipWindow());
    EXPECT_TRUE (a.settings->getShowTooltips());
    EXPECT_TRUE (editorA.hasTooltipWindow());

    clickSettingsToggle (b, "Always on top (in DAW only)");
    EXPECT_FALSE (b.settings->getPluginWindowsAlwaysOnTop());
    EXPECT_FALSE (a.settings->getPluginWindowsAlwaysOnTop());

    // The same on A's page.
    clickSettingsToggle (a, "Show tooltips");
    EXPECT_FALSE (a.settings->getShowTooltips());
    EXPECT_FALSE (editorA.hasTooltipWindow());
    EXPECT_TRUE (b.settings->getShowTooltips());
    EXPECT_TRUE (editorB.hasTooltipWindow());

    // Closing B's editor leaves A's working, with its own services.
    b.close();
    const auto menusBefore = a.ui.menus.size();
    a.click (editorA.getIconStrip().helpButton);
    EXPECT_EQ (a.ui.menus.size(), menusBefore + 1);
    EXPECT_EQ (a.recolourFromMenu (0), 0xff102030u);
    clickSettingsToggle (a, "Show tooltips");
    EXPECT_TRUE (a.settings->getShowTooltips());
    EXPECT_TRUE (editorA.hasTooltipWindow());
    EXPECT_EQ (b.ui.menus.size(), 1u);
    EXPECT_TRUE (processUi.shown.empty()) << processUi.titles().joinIntoString ("|");
}

namespace
{
// What shows in a window on the desktop: the window itself, or, for a box
// (a call-out) that carries nothing of its own, its content.
const juce::Component& shownIn (const juce::Component& window)
{
    if (EditorResources::find (window) == nullptr && window.getNumChildComponents() > 0)
        return *window.getChildComponent (0);

    return window;
}
} // namespace

// Each window an editor opens is a window of its own, outside the editor's
// component tree, and what it shows paints from its root's palettes and asks
// its root's services: a built-in's editor in a plug-in window (a ComboBox),
// a node of its graph, a macro's links, the About dialog, the plug-in
// selector. B's windows open while A's editor is open too; neither A's
// services nor the process's see anything of them.
TEST (EditorRoots, EveryWindowAnEditorOpensCarriesItsRootsResources)
{
    ignoreHarmlessXErrors();
    ScriptedUiServices processUi;
    UiServices::ScopedInstall installed (processUi);

    OwnRoot a ({true, false, false, 1.0, 0xff102030, 0xff405060});
    OwnRoot b ({false, false, false, 1.0, 0xffa0b0c0, 0xffd0e0f0});
    auto& editorA = a.open();
    auto& editorB = b.open();
    auto& resourcesB = editorB.getEditorResources();

    // B's: the resources found from inside, and the palette of B's data
    // folder in the theme it paints from.
    const auto expectB = [&] (const juce::Component& c, const char* what)
    {
        EXPECT_EQ (EditorResources::find (c), &resourcesB) << what;
        EXPECT_EQ (GuiTheme::of (c).instPalette[0].colour.getARGB(), 0xffa0b0c0u) << what;
    };

    // The ComboBox's editor in its plug-in window; a right click on its
    // graph asks through B's services.
    auto* layer = b.processor->getLayers().getInstrumentLayers()[0];
    ASSERT_TRUE (layer->addInsert (false, b.root->getCatalogue().create<ComboBoxProcessor>(), nullptr, false));
    auto* comboBox = dynamic_cast<ComboBoxProcessor*> (layer->getInsertPlugin (false, 0));
    ASSERT_NE (comboBox, nullptr);
    auto node = comboBox->getPluginGraph().addPluginCallback (b.root->getBuiltinFormat().createInstanceByName ("Sample Delay"), {}, {0.5, 0.5});
    ASSERT_NE (node, nullptr);
    editorB.showPluginWindow (layer, comboBox);
    auto* pluginWindow = editorB.getPluginWindow (comboBox);
    ASSERT_NE (pluginWindow, nullptr);
    auto* comboEditor = dynamic_cast<ComboBoxEditor*> (pluginWindow->getEditor());
    ASSERT_NE (comboEditor, nullptr);
    pumpMessages();
    expectB (*comboEditor, "the ComboBox's editor");

    auto& panel = *comboEditor->getGraphPanel();
    const auto menusBefore = b.ui.menus.size();
    {
        MouseDriver windowMouse (*pluginWindow, MouseDriver::WhereItIs{});
        windowMouse.click (pluginWindow->getLocalPoint (&panel, juce::Point<int> (20, 20)), juce::ModifierKeys::rightButtonModifier);
        EXPECT_EQ (b.ui.menus.size(), menusBefore + 1) << "the graph's menu went elsewhere";

        // A node's window, opened by a double click on its box.
        auto* box = panel.findNodeComponent (node->nodeID);
        ASSERT_NE (box, nullptr);
        windowMouse.doubleClick (pluginWindow->getLocalPoint (box, box->getLocalBounds().getCentre()));
        pumpMessages();
    }

    auto& nodeWindows = GraphNodeWindows::of (comboBox->getPluginGraph()).getWindows();
    ASSERT_EQ (nodeWindows.size(), 1);
    ASSERT_NE (nodeWindows[0]->getEditor(), nullptr);
    expectB (*nodeWindows[0]->getEditor(), "a node's window");

    // A macro's links (one, whose curve shows); the curve editor's menu
    // asks through B's services.
    b.processor->getMacroKnobs().getMacroLinks (0)->add (std::make_unique<MacroLink> (layer, "inst/1/mixLevel"));
    editorB.openMacroLinksWindow (0);
    auto* linksWindow = editorB.getMacroLinksWindows().getWindow (0);
    ASSERT_NE (linksWindow, nullptr);
    expectB (linksWindow->content.curveEditor, "the link window's curve editor");
    {
        MouseDriver windowMouse (*linksWindow, MouseDriver::WhereItIs{});
        auto& curveEditor = linksWindow->content.curveEditor;
        ASSERT_NE (curveEditor.getCurve(), nullptr);
        windowMouse.click (linksWindow->getLocalPoint (&curveEditor, curveEditor.getLocalBounds().getCentre()), juce::ModifierKeys::rightButtonModifier);
        EXPECT_EQ (b.ui.menus.size(), menusBefore + 2) << "the curve menu went elsewhere";
    }

    // The About dialog from B's help menu.
    b.ui.menuAnswers = {PlexaEditor::aboutItem};
    b.click (editorB.getIconStrip().helpButton);
    pumpMessages();
    AboutBox* about = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            if (auto* content = dynamic_cast<AboutBox*> (dialog->getContentComponent()))
                about = content;
    ASSERT_NE (about, nullptr);
    expectB (*about, "the About dialog");

    // The plug-in selector B's engines open at a slot.
    ASSERT_NE (b.root->getPluginChooser(), nullptr);
    b.root->getPluginChooser()->launch (PluginChooser::effects, {200, 200, 40, 20}, [] (const juce::PluginDescription&) {});
    pumpMessages();
    auto* selector = findOpenEditor<PluginSelector>();
    ASSERT_NE (selector, nullptr);
    expectB (*selector, "the plug-in selector");

    // Every window on the desktop but A's editor is B's.
    auto windows = 0;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* window = desktop.getComponent (i);

        if (window == &editorA || ! window->isVisible())
            continue;

        ++windows;
        SCOPED_TRACE (window->getName().toStdString());
        expectB (shownIn (*window), "a window on the desktop");
    }
    EXPECT_GE (windows, 6);

    EXPECT_TRUE (processUi.shown.empty()) << processUi.titles().joinIntoString ("|");
    EXPECT_TRUE (a.ui.shown.empty()) << a.ui.titles().joinIntoString ("|");

    if (selector->callOutBox != nullptr)
        selector->callOutBox->dismiss();
    if (auto* dialog = about->findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (0);
    pumpMessages();
}
