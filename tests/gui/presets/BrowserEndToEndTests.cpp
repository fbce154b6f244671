// The browser in the main editor, used as a person does: find a patch by a
// facet and a typed search text, load it with a click, rate it with its
// heart, and find it still a favourite after a full rebuild.
#include "BrowserFixture.h"
#include "common/ExclusiveDatabaseLock.h"
#include "common/TestMessageLoop.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/TestEditorResources.h"
#include "gui/main/PlexaEditor.h"
#include "gui/main/ProgramRoot.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
class BrowserEndToEndTest : public BrowserFixture
{
protected:
    std::unique_ptr<ProgramRoot> root;
    std::unique_ptr<PlexaProcessor> processor;
    std::unique_ptr<PlexaEditor> editor;
    std::unique_ptr<MouseDriver> mouse;

    void makeProcessor()
    {
        root = std::make_unique<TestProgramRoot> (ui);
        processor = std::make_unique<PlexaProcessor> (*root, PlexaProcessor::Mode::plugin);
    }

    void TearDown() override
    {
        mouse.reset();
        if (editor != nullptr)
            processor->editorBeingDeleted (editor.get());
        editor.reset();
        processor.reset();
        root.reset();
    }

    void click (juce::Component& c, juce::Point<int> inside, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        mouse->click (editor->getLocalPoint (&c, inside), mods);
    }
};
} // namespace

TEST_F (BrowserEndToEndTest, FindLoadRateAndKeepTheFavouriteThroughARebuild)
{
    generatePatches (250);

    // One real patch among the generated ones: three instrument layers.
    makeProcessor();
    processor->getPatchState().initPatch (false);
    const auto layersBefore = processor->getLayers().getInstrumentLayers().size();
    for (int i = 0; i < 3; ++i)
        ASSERT_NE (processor->getLayerCommands().addInstrumentLayer(), nullptr);
    const auto layersInPatch = processor->getLayers().getInstrumentLayers().size();
    ASSERT_NE (layersInPatch, layersBefore);
    auto& metadata = processor->getPatchState().getMetadata();
    metadata.name = "Crystal Harp";
    metadata.library = "Lib 4";
    metadata.category = "Pluck";
    metadata.tags = "Bright";
    ASSERT_TRUE (processor->getPatchFiles().savePatchStateToFile (libraries().getChildFile ("Lib 4/Patches/Crystal Harp.plexa")));
    // A decoy with the same category but another name.
    writePatch ("Lib 2/Patches/Plucked.plexa", []
                { TestPatch p; p.name = "Plucked Night"; p.library = "Lib 2"; p.category = "Pluck"; return p; }());
    runRebuild();
    processor->getPatchState().initPatch (false);
    ASSERT_EQ (processor->getLayers().getInstrumentLayers().size(), layersBefore);

    settings->setAutoOpenBrowser (true);
    settings->setWindowWidth (1260);
    settings->setWindowHeight (690);
    settings->setSidebarFraction (0.22);
    editor.reset (dynamic_cast<PlexaEditor*> (processor->createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    mouse = std::make_unique<MouseDriver> (*editor);
    pumpMessages();

    auto& browser = editor->getSidebar().getBrowser();
    auto& selector = browser.getSelector();
    auto& chooser = browser.getChooser();
    ASSERT_TRUE (editor->getSidebar().isVisible());
    EXPECT_EQ (chooser.items.size(), 252);

    // Open the categories and click "Pluck".
    auto& categories = selector.categoryList;
    click (categories, {60, 10});
    ASSERT_TRUE (categories.isOpen);
    const auto row = selector.categories.indexOf ("Pluck");
    ASSERT_GE (row, 0);
    const auto rowY = StringListComponent::headerHeight + row * StringListComponent::rowHeight + 11;
    selector.listStack.viewport.setViewPosition (0, juce::jmax (0, categories.getY() + rowY - 60));
    click (categories, {60, rowY});
    EXPECT_EQ (chooser.items.size(), sqlCount ("category LIKE '%Pluck%'"));
    EXPECT_EQ (chooser.items.size(), 2);

    // Type into the search box.
    click (selector.searchBox, {20, 10});
    typeText (*editor, "harp");
    pumpMessages();
    EXPECT_EQ (selector.searchBox.getText(), "harp");
    ASSERT_EQ (chooser.items.size(), 1);
    EXPECT_EQ (browser.getCountText(), "Count: 1");
    const auto found = chooser.items[0];
    EXPECT_EQ (found.name, "Crystal Harp");

    // A click on the name loads it (the last load long ago: a plain click
    // within 500 ms of one is refused, as a program change is).
    processor->getMidiInput().setLastPatchLoadTime (0);
    click (chooser, {100, 11});
    pumpMessages();
    EXPECT_EQ (processor->getPatchState().getMetadata().name, "Crystal Harp");
    EXPECT_EQ (processor->getLayers().getInstrumentLayers().size(), layersInPatch);
    EXPECT_EQ (processor->getPatchState().getPatchRowId(), found.rowId);
    EXPECT_EQ (chooser.getSelectedPresetId(), found.rowId);

    // Its heart makes it a favourite.
    click (chooser, {10, 11});
    EXPECT_EQ (sql ("SELECT rating FROM Presets WHERE name = 'Crystal Harp'"), "1");
    EXPECT_EQ (chooser.items[0].rating, 1);

    // Alt-click on the rebuild button: a full rebuild, which makes new rows.
    click (browser.rebuildButton, {12, 12}, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    ASSERT_TRUE (db().waitForThreadToExit (30000));
    pumpMessages();
    pumpMessages();
    EXPECT_FALSE (browser.isShowingBuildingOverlay());
    EXPECT_EQ (sql ("SELECT rating FROM Presets WHERE name = 'Crystal Harp'"), "1");

    // Favourites only: the patch is there with its heart lit.
    click (browser.favouritesButton, {12, 12});
    ASSERT_TRUE (browser.favouritesButton.getToggleState());
    ASSERT_EQ (chooser.items.size(), 1);
    EXPECT_EQ (chooser.items[0].name, "Crystal Harp");
    EXPECT_EQ (chooser.items[0].rating, 1);
    EXPECT_EQ (browser.getCountText(), "Count: 1");
}

TEST_F (BrowserEndToEndTest, TheEditorRemembersTheShownLibraryAndAsksForAQuickRebuild)
{
    generatePatches (60);
    runRebuild();
    makeProcessor();
    settings->setAutoOpenBrowser (true);
    editor.reset (dynamic_cast<PlexaEditor*> (processor->createEditorIfNeeded()));
    mouse = std::make_unique<MouseDriver> (*editor);
    pumpMessages();

    auto& selector = editor->getSidebar().getBrowser().getSelector();
    selector.setSelectedLibrary ("Lib 5");
    pumpMessages();
    pumpMessages();
    EXPECT_EQ (processor->getPatchState().getBrowserFilter(), "Lib 5");
    EXPECT_EQ (editor->getSidebar().getBrowser().getChooser().items.size(), sqlCount ("library = 'Lib 5'"));

    // A new editor shows it again.
    processor->editorBeingDeleted (editor.get());
    mouse.reset();
    editor.reset (dynamic_cast<PlexaEditor*> (processor->createEditorIfNeeded()));
    mouse = std::make_unique<MouseDriver> (*editor);
    pumpMessages();
    pumpMessages();
    EXPECT_EQ (editor->getSidebar().getBrowser().getSelector().getSelectedLibrary(), "Lib 5");

    // The rebuild button's plain click: the shown library is rebuilt.
    writePatch ("Lib 5/Patches/Extra.plexa", []
                { TestPatch p; p.name = "Extra"; p.library = "Lib 5"; return p; }());
    writePatch ("Lib 1/Patches/Ignored.plexa", []
                { TestPatch p; p.name = "Ignored"; p.library = "Lib 1"; return p; }());
    click (editor->getSidebar().getBrowser().rebuildButton, {12, 12});
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return db().isThreadRunning(); },
                                      3000));
    ASSERT_TRUE (db().waitForThreadToExit (30000));
    pumpMessages();
    pumpMessages();
    EXPECT_EQ (sqlCount ("name = 'Extra'"), 1);
    EXPECT_EQ (sqlCount ("name = 'Ignored'"), 0) << "only the shown library was rebuilt";
    EXPECT_EQ (editor->getSidebar().getBrowser().getSelector().getSelectedLibrary(), "Lib 5");
}

TEST_F (BrowserEndToEndTest, AnEditorOpenedDuringARebuildWaitsForItUnderTheBusyText)
{
    generatePatches (1000);
    makeProcessor();
    settings->setAutoOpenBrowser (true);

    // An editor made and closed first, as for every editor but a process's
    // first, so the next one comes up well within the rebuild.
    juce::SharedResourcePointer<GuiTheme> theme;
    editor.reset (dynamic_cast<PlexaEditor*> (processor->createEditorIfNeeded()));
    processor->editorBeingDeleted (editor.get());
    editor.reset();

    // Another program holds the database while the editor comes up, so the
    // rebuild is still waiting for it however long the editor takes.
    auto& database = db();
    ExclusiveDatabaseLock otherProgram (settings->getPresetDatabaseFile());
    ASSERT_TRUE (otherProgram.locked);
    database.forceFullRebuild();
    editor.reset (dynamic_cast<PlexaEditor*> (processor->createEditorIfNeeded()));
    ASSERT_TRUE (db().isThreadRunning()) << "the editor waited for the rebuild";
    auto& browser = editor->getSidebar().getBrowser();
    EXPECT_TRUE (browser.isShowingBuildingOverlay());
    EXPECT_TRUE (browser.getChooser().items.isEmpty());
    otherProgram.release();

    ASSERT_TRUE (db().waitForThreadToExit (30000));
    pumpMessages();
    pumpMessages();
    EXPECT_FALSE (browser.isShowingBuildingOverlay());
    EXPECT_EQ (browser.getChooser().items.size(), 1000);
    EXPECT_EQ (browser.getSelector().libraryNames.size(), libraryNames.size());
}
