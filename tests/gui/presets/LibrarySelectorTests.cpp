// Library subsets: saving, loading and clearing them on the panel, the file
// format, the menu of saved subsets, the setting that brings the last one
// back, and what the browser makes of a subset.
#include "BrowserFixture.h"
#include "common/TestMessageLoop.h"
#include "gui/presets/LibrarySelector.h"
#include "gui/presets/PresetBrowser.h"

#include <gtest/gtest.h>

namespace
{
// Each test here runs over a freshly rebuilt database of 140 generated patches. A test queues its
// answers in ui before it makes the panel ask, then reads back what was shown, the subset files
// and the settings. Panels restore the remembered subset while they are constructed, so a test
// that relies on the setting has to write it before it makes the panel or browser.
class SubsetTest : public BrowserFixture
{
protected:
    void SetUp() override
    {
        generatePatches (140);
        runRebuild();
    }

    // Replaces the whole selection: it clears every row, then adds each row whose name is wanted.
    // An empty array therefore just deselects everything, and a name the list does not hold is
    // passed over silently.
    static void select (LibrarySelector& panel, const juce::StringArray& libraries)
    {
        auto& list = panel.getListBox();
        list.deselectAllRows();
        for (int row = 0; row < list.getModel()->getNumRows(); ++row)
            if (libraries.contains (static_cast<LibrarySelector::LibraryList*> (list.getModel())->getName (row)))
                list.selectRow (row, true, false);
    }

    // The item ids and texts of the last menu shown, sub-menus flattened.
    juce::StringArray lastMenuTexts() const
    {
        // Needs at least one menu to have been shown, since it reads the last one. Items that open
        // a sub-menu are skipped but their contents are visited, so a folder's name never appears
        // in the result.
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (*ui.menus.back(), true); it.next();)
            if (it.getItem().subMenu == nullptr && ! it.getItem().isSeparator)
                texts.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
        return texts;
    }
};
} // namespace

TEST_F (SubsetTest, ASavedSubsetHoldsOneLibraryPerLineAndLoadsBack)
{
    LibrarySelector panel{resources};
    EXPECT_EQ (panel.getPresetLabelText(), "Preset: All Libraries");

    // Given out of order on purpose, to show that the result follows the rows and not the order of
    // choosing.
    select (panel, {"Lib 10", "Lib 2"});
    EXPECT_EQ (panel.getSubsetName(), "Unsaved Library Subset");
    EXPECT_EQ (panel.getPresetLabelText(), "Preset: Unsaved Library Subset");
    EXPECT_EQ (panel.getSelectedLibraries(), juce::StringArray ("Lib 2", "Lib 10")) << "in the list's natural order";

    // The answer has to be waiting before the call, because the file question is asked within
    // saveSubsetPreset.
    ui.fileAnswers = {subsetsFolder().getChildFile ("Mine.txt")};
    panel.saveSubsetPreset();
    EXPECT_EQ (ui.shown.back().title, "Save/replace libraries preset file");
    EXPECT_EQ (ui.shown.back().patterns, "*.txt");
    EXPECT_EQ (subsetsFolder().getChildFile ("Mine.txt").loadFileAsString(), "Lib 2\r\nLib 10\r\n");
    EXPECT_EQ (panel.getSubsetName(), "Mine");
    EXPECT_EQ (settings->getLibrarySubsetPresetPath(), "Mine.txt");

    // Cleared, then loaded from the menu.
    panel.clearSubsetPreset();
    EXPECT_TRUE (panel.getSelectedLibraries().isEmpty());
    EXPECT_EQ (settings->getLibrarySubsetPresetPath(), "");

    // Id 1 is the entry for all libraries, so the only saved file gets id 2.
    ui.menuAnswers = {2};
    panel.showSubsetPresetMenu();
    EXPECT_EQ (panel.getSelectedLibraries(), juce::StringArray ("Lib 2", "Lib 10"));
    EXPECT_EQ (panel.getPresetLabelText(), "Preset: Mine");
    EXPECT_EQ (settings->getLibrarySubsetPresetPath(), "Mine.txt");

    // A new panel restores it from the setting.
    LibrarySelector next{resources};
    EXPECT_EQ (next.getSelectedLibraries(), juce::StringArray ("Lib 2", "Lib 10"));
    EXPECT_EQ (next.getSubsetName(), "Mine");

    // Nothing selected saves a single line end.
    select (panel, {});
    EXPECT_EQ (panel.getPresetLabelText(), "Preset: All Libraries");
    // The answer has no extension, yet the text is read back from Empty.txt: saving adds it.
    ui.fileAnswers = {subsetsFolder().getChildFile ("Empty")};
    panel.saveSubsetPreset();
    EXPECT_EQ (subsetsFolder().getChildFile ("Empty.txt").loadFileAsString(), "\r\n");
}

TEST_F (SubsetTest, SubsetFilesAreReadLineByLineAndMatchedExactly)
{
    subsetsFolder().createDirectory();
    // A blank line and a line of spaces are dropped, and a lone carriage return parts "Lib 3" from
    // "lib 4". Of the five lines left, "lib 4" differs in case, "Lib 5  " keeps its trailing
    // spaces and "Nowhere" is no library, so the panel selects only two.
    subsetsFolder().getChildFile ("Mixed.txt").replaceWithText ("Lib 1\r\n\r\n   \nLib 3\rlib 4\nLib 5  \nNowhere\n");

    LibrarySelector panel{resources};
    panel.restoreSubsetPreset ("Mixed.txt");
    EXPECT_EQ (panel.getSelectedLibraries(), juce::StringArray ("Lib 1", "Lib 3"));
    EXPECT_EQ (LibrarySubsets::readLibraries (subsetsFolder().getChildFile ("Mixed.txt")),
               juce::StringArray ("Lib 1", "Lib 3", "lib 4", "Lib 5  ", "Nowhere"));

    // A missing file, a folder or a path out of the folder clears the subset.
    for (auto path : {"Gone.txt", "", "../Mixed.txt"})
    {
        // Loading a good subset first gives each pass something to clear; otherwise the second and
        // third paths would start from an empty selection and prove nothing.
        panel.restoreSubsetPreset ("Mixed.txt");
        panel.restoreSubsetPreset (path);
        EXPECT_TRUE (panel.getSelectedLibraries().isEmpty()) << path;
        EXPECT_EQ (settings->getLibrarySubsetPresetPath(), "") << path;
    }
}

TEST_F (SubsetTest, TheMenuOffersTxtFilesWithSubFoldersAsSubMenus)
{
    LibrarySelector panel{resources};

    // An empty folder: an alert instead of a menu.
    panel.showSubsetPresetMenu();
    EXPECT_TRUE (ui.menus.empty());
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].title, "No saved presets");
    EXPECT_EQ (ui.shown[0].text, "You haven't saved any library-subset presets yet.");

    // Creating the file also creates its parent folders, which the writes after it depend on.
    subsetsFolder().getChildFile ("Drums/Kits.txt").create();
    subsetsFolder().getChildFile ("Drums/Kits.txt").replaceWithText ("Lib 6\r\n");
    subsetsFolder().getChildFile ("Loud.TXT").replaceWithText ("Lib 1\r\n");
    subsetsFolder().getChildFile ("notes.md").replaceWithText ("Lib 1\r\n");

    ui.menuAnswers = {2};
    panel.showSubsetPresetMenu();
    // Neither Loud.TXT nor notes.md is offered, so the extension has to match in lower case. The
    // ids run on into the sub-menu, which makes Kits 2.
    EXPECT_EQ (lastMenuTexts(), juce::StringArray ("1 ALL Libraries", "2 Kits"));
    EXPECT_EQ (panel.getSelectedLibraries(), juce::StringArray ("Lib 6"));
    EXPECT_EQ (panel.getSubsetName(), "Kits");
    EXPECT_EQ (settings->getLibrarySubsetPresetPath(), "Drums/Kits.txt");

    // A backslash written on another system reads as a separator.
    settings->setLibrarySubsetPresetPath ("Drums\\Kits.txt");
    LibrarySelector restored{resources};
    EXPECT_EQ (restored.getSelectedLibraries(), juce::StringArray ("Lib 6"));
    EXPECT_EQ (restored.getSubsetName(), "Kits");

    ui.menuAnswers = {1};
    panel.showSubsetPresetMenu();
    EXPECT_TRUE (panel.getSelectedLibraries().isEmpty());
}

TEST_F (SubsetTest, ARebuildKeepsTheSelectionAndTheName)
{
    LibrarySelector panel{resources};
    select (panel, {"Lib 2", "Lib 5"});
    ui.fileAnswers = {subsetsFolder().getChildFile ("Pair.txt")};
    panel.saveSubsetPreset();

    // Lib 0 sorts ahead of the other libraries and moves them all down a row. Lib 2 goes from row
    // 1 to row 2 and Lib 5 from row 4 to row 5, so a selection kept by row number would end up on
    // Lib 1 and Lib 4.
    writePatch ("Lib 0/Patches/New.plexa", []
                { TestPatch p; p.name = "New"; p.library = "Lib 0"; return p; }());
    runRebuild();
    panel.refreshLibraryList();
    EXPECT_EQ (panel.getSelectedLibraries(), juce::StringArray ("Lib 2", "Lib 5"));
    EXPECT_EQ (panel.getSubsetName(), "Pair");
    EXPECT_EQ (panel.getListBox().getModel()->getNumRows(), 8);
}

TEST_F (SubsetTest, TheBrowserKeepsToTheSubsetItIsHanded)
{
    subsetsFolder().createDirectory();
    subsetsFolder().getChildFile ("Three.txt").replaceWithText ("Lib 3\r\nLib 1\r\nLib 9\r\n");
    settings->setLibrarySubsetPresetPath ("Three.txt");

    // A new browser starts within the remembered subset.
    PresetBrowser browser (resources, nullptr, nullptr);
    browser.updateFacetLists (true);
    browser.updatePresetList();
    auto& selector = browser.getSelector();
    EXPECT_EQ (selector.libraryCombo.getItemText (0), "All: Three");
    EXPECT_EQ (selector.libraryNames, juce::StringArray ("Lib 1", "Lib 3")) << "subset libraries without patches are left out";
    // The list and the facet values are both limited to the subset, although no single library is
    // chosen in the combo.
    EXPECT_EQ (browser.getChooser().items.size(), sqlCount ("library IN ('Lib 1', 'Lib 3')"));
    EXPECT_EQ (sorted (selector.categories), sqlDistinctPieces ("category", "library IN ('Lib 1', 'Lib 3')"));

    // The panel opens on a plain click of the subset button and hands its
    // subset over when closed.
    selector.subsetButtonClicked (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    auto& panel = browser.getLibraryPanel();
    EXPECT_TRUE (panel.isVisible());
    select (panel, {"Lib 5"});
    panel.closeButton.triggerClick();
    // triggerClick only posts the click, so the panel is still open until the messages have been
    // delivered.
    pumpMessages();
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (selector.libraryCombo.getItemText (0), "All: Unsaved Library Subset");
    EXPECT_EQ (browser.getChooser().items.size(), sqlCount ("library = 'Lib 5'"));

    // Closing with nothing selected: all libraries.
    select (panel, {});
    panel.close();
    EXPECT_EQ (selector.libraryCombo.getItemText (0), "All Libraries");
    EXPECT_EQ (browser.getChooser().items.size(), 140);

    // A subset file matching no library keeps its name but restricts nothing.
    subsetsFolder().getChildFile ("Three.txt").deleteFile();
    // With Three.txt gone, None.txt is the only file left and takes menu id 2.
    subsetsFolder().getChildFile ("None.txt").replaceWithText ("Elsewhere\r\n");
    ui.menuAnswers = {2};
    // The right button brings up the menu of saved subsets directly and leaves the panel closed.
    selector.subsetButtonClicked (juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (panel.isVisible());
    ASSERT_EQ (panel.getSubsetName(), "None");
    EXPECT_EQ (selector.libraryCombo.getItemText (0), "All: None");
    EXPECT_EQ (browser.getChooser().items.size(), 140);
}
