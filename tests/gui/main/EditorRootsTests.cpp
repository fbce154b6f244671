// Two program roots in one process, each with its own settings folder, data
// folder and UI services, and an editor of each open at once: each editor
// follows its own root's settings and colour palettes, a change made on one
// editor's settings page reaches that root alone, and closing one editor
// leaves the other working.
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "core/UserSettings.h"
#include "engine/processor/PlexaProcessor.h"
#include "engine/layers/LayerProcessor.h"
#include "gui/main/PlexaEditor.h"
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
        ui.menuAnswers = {LayerComponent::firstColourItem + entry};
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
