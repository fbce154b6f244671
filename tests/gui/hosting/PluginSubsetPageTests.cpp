// The plug-in subset editor on the main editor's subsets page, used with the
// mouse and the keyboard through the editor's window: its layout and states,
// a subset made, filled, saved, renamed and deleted, unsafe names refused
// with a message, read-only files, the search, and the plug-in menus built
// from the files the page leaves behind.
#include "HostingGuiTestSupport.h"

#include "common/TestMessageLoop.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/hosting/PluginSubsetComponent.h"
#include "gui/main/PlexaEditor.h"
#include "gui/toolkit/PopupEditors.h"
#include "toolkit/ToolkitTestSupport.h"

namespace
{
// Test fixture that drives the subset page from outside: the helpers turn a control, tree row or
// list row into a point in the editor, click there with the mouse driver, and pump messages so
// that posted work has run before the next check. The helpers read the page member without a null
// check, so a test calls openPage() first and stops if it returns false. Files on disk, the tree,
// the two lists and ui.shown are what the tests then compare.
class SubsetPageTest : public HostingEditorTest
{
protected:
    // Not owned: the editor's body hands it out in openPage(). It is null before that, and it must
    // not be used once another page has been shown, because the body then gives up the subset page
    // while this member keeps its old value.
    PluginSubsetComponent* page = nullptr;

    void SetUp() override
    {
        // Four types that the searches can tell apart: three are instruments and Crusher is not,
        // Beta Bass alone is a VST, Crusher alone comes from Bent Sound, and Delta Keys alone is
        // given a file under the factory VST folder, which the [std] search picks out. Changing
        // one of them changes the expected results in the search test.
        addKnownTypes ({makeType ("Alpha Pad", "VST3", "Acme Audio", true),
                        makeType ("Beta Bass", "VST", "Acme Audio", true),
                        makeType ("Crusher", "VST3", "Bent Sound", false),
                        makeType ("Delta Keys", "VST3", "Acme Audio", true, {}, settings->getFactoryVstFolder().getChildFile ("Delta Keys.vst3").getFullPathName())});
        HostingEditorTest::SetUp();
        pumpMessages();
    }

    // The kind's name is both the folder's name on disk and the text in the kind box, so the same
    // strings serve for both.
    juce::File kindFolder (const char* kind) const { return settings->getPluginSubsetsFolder().getChildFile (kind); }

    // Shows the page and waits until it lists the instruments' folder.
    bool openPage()
    {
        editor->showPage (PlexaEditor::pluginSubsetsPage);
        page = editor->getBody().getSubsetPage();

        // Both conditions are needed: the page must point at the instruments' folder and must also
        // have finished reading it. A null page ends the test at once through the short circuit,
        // with no wait and no access through the pointer.
        const auto ready = page != nullptr && runMessageLoopUntil ([this]
                                                                   { return page->getKindFolder() == kindFolder ("Instruments") && ! page->isLoadingFolders(); },
                                                                   5000);
        // Only what the page shows from here on counts.
        ui.shown.clear();
        return ready;
    }

    // The tree's rows as paths relative to the kind folder.
    juce::StringArray treeRows() const
    {
        juce::StringArray rows;
        auto& tree = page->fileTree;

        // Counts the rows the tree displays at the moment, so the children of a closed folder are
        // not listed. An item's unique name is the full path of its file; made relative to the
        // kind folder, a subset in a folder reads "New Folder/newSubset.xml".
        for (int i = 0; i < tree.getNumRowsInTree(); ++i)
            if (auto* item = tree.getItemOnRow (i))
                rows.add (juce::File (item->getUniqueName()).getRelativePathFrom (page->getKindFolder()));

        return rows;
    }

    // Waits until the tree shows these rows (its folders are read on a
    // thread of their own).
    bool treeShows (const juce::StringArray& expected)
    {
        // The comparison is exact and includes the order of the rows. An empty list also matches a
        // tree that has not been filled yet, which is why openPage() waits for the loading to end
        // before a test asks for no rows.
        auto shown = runMessageLoopUntil ([&]
                                          { return treeRows() == expected; },
                                          5000);
        // Reports the rows as they stood when the time ran out; the false result lets the caller's
        // ASSERT_TRUE stop the test.
        if (! shown)
            ADD_FAILURE() << "tree shows " << treeRows().joinIntoString (", ");
        return shown;
    }

    // The mouse driver takes positions in the editor's coordinates, so the centre is converted
    // from the component's own.
    juce::Point<int> centreOf (juce::Component& c) const { return editor->getLocalPoint (&c, c.getLocalBounds().getCentre()); }

    void click (juce::Component& c, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // A failed ASSERT in a helper leaves only the helper, not the test that called it: the
        // click is skipped and the failure recorded, but the test goes on with its next line.
        ASSERT_TRUE (c.isShowing());
        mouse->click (centreOf (c), mods);
        pumpMessages();
    }

    void clickTreeRow (const juce::String& relativePath)
    {
        auto& tree = page->fileTree;

        for (int i = 0; i < tree.getNumRowsInTree(); ++i)
            if (auto* item = tree.getItemOnRow (i))
                if (juce::File (item->getUniqueName()) == page->getKindFolder().getChildFile (relativePath))
                {
                    // An open folder's position spans its children too.
                    auto row = item->getItemPosition (true).withHeight (item->getItemHeight());
                    mouse->click (editor->getLocalPoint (&tree, row.getCentre()));
                    pumpMessages();
                    // Leaves at the first match, so the failure below is reached only when no
                    // displayed row stands for that file.
                    return;
                }

        ADD_FAILURE() << "no tree row " << relativePath;
    }

    void clickListRow (juce::ListBox& list, int row, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // The row's rectangle is relative to the list's own corner, hence the conversion from the
        // list. Nothing is scrolled here, so the row has to lie in the visible part of the list.
        mouse->click (editor->getLocalPoint (&list, list.getRowPosition (row, true).getCentre()), mods);
        pumpMessages();
    }

    void typeSearch (const juce::String& text)
    {
        // The click puts the keyboard on the search field; the keys that follow are sent to the
        // editor as a whole and reach the field through that focus.
        click (page->searchEditor);
        page->searchEditor.selectAll();
        // With the old text selected, typing replaces it. An empty text would send no key and
        // leave the old search standing, so Delete removes the selection instead.
        if (text.isEmpty())
            pressKey (*editor, juce::KeyPress (juce::KeyPress::deleteKey));
        else
            typeText (*editor, text);
        pumpMessages();
    }

    // Clicks the rename button, types the name into the popup and presses
    // Return. False when no popup came.
    bool renameTo (const juce::String& name)
    {
        click (page->renameButton);
        auto* popup = findOpenEditor<PopupStringEditor>();

        // Keys sent before the popup's field has the focus could miss it. The result is therefore
        // also false when a popup came but did not get the focus within two seconds.
        if (popup == nullptr
            || ! runMessageLoopUntil ([popup]
                                      { return popup->textEditor.hasKeyboardFocus (false); },
                                      2000))
            return false;

        // The offered name is not cleared here: the rename test counts on typing to replace it, so
        // that "Soft Pads" typed over "Pads" gives "Soft Pads.xml" and not a mixture of both.
        typeText (*popup, name);
        pressKey (*popup, juce::KeyPress (juce::KeyPress::returnKey));
        pumpMessages();
        return closeAllCallOutBoxes();
    }

    // Keeps the order of the entries, so comparing the result checks the sorting as well as the
    // contents.
    static juce::StringArray names (const juce::Array<PluginListEntry>& entries)
    {
        juce::StringArray result;
        for (auto& entry : entries)
            result.add (entry.description.name);
        return result;
    }

    // The subsets part of the instruments' swap menu, before its list of all
    // instruments.
    juce::StringArray instrumentSubsetMenu()
    {
        MenuModel menu;
        manager->addInstrumentSubsetsToMenu (menu, "Swap: ", "Swap: All Instruments");
        auto lines = flattenMenu (toPopupMenu (menu));
        auto all = lines.indexOf ("Swap: All Instruments/");
        // The count is larger than what is left after the position, and removeRange clips it to
        // the end. Without any subsets the "All Instruments" line comes first, everything is
        // removed and the result is an empty array.
        lines.removeRange (all, lines.size());

        // Item ids stand for the plug-ins' names.
        for (auto& line : lines)
            if (line.contains (" #"))
                line = line.upToLastOccurrenceOf (" #", false, false) + " = "
                       + manager->allTypes[line.fromLastOccurrenceOf ("#", false, false).getIntValue() - PluginManager::menuIdBase].name;

        return lines;
    }

    juce::String alertsShown() const
    {
        juce::StringArray lines;
        for (auto& s : ui.shown)
            lines.add (s.title + ": " + s.text);
        return lines.joinIntoString ("\n");
    }
};
} // namespace

TEST_F (SubsetPageTest, FillsTheBodyInThreeColumnsAndStartsInTheFolderState)
{
    ASSERT_TRUE (openPage());
    EXPECT_EQ (editor->getHeader().getPageTitle(), "Favorite Plug-in Subsets");
    EXPECT_EQ (page->getBounds(), editor->getBody().getLocalBounds());
    for (auto* kind : {"Instruments", "Audio Effects", "MIDI Effects"})
        EXPECT_TRUE (kindFolder (kind).isDirectory()) << kind;

    const auto w = page->getWidth(), h = page->getHeight();
    // 16 is the two outer margins of 8 and 20 the two gaps of 10 between three columns. For a
    // width of 936 the column is 300, half 145, third 93, x1 318 and x2 628. The divisions round
    // down.
    const auto column = (w - 16 - 20) / 3, half = (column - 10) / 2, third = (column - 20) / 3;
    const auto x1 = 8 + column + 10, x2 = x1 + column + 10, bottom = h - 2 - 24;
    using R = juce::Rectangle<int>;

    EXPECT_EQ (page->kindBox.getBounds(), R (8, 2, 120, 24));
    EXPECT_EQ (page->refreshButton.getBounds(), R (134, 2, 70, 24));
    // Takes what is left of the first column after the kind box and "Refresh": with a column of
    // 300 it runs from 210 to 308 and is 98 wide.
    EXPECT_EQ (page->openButton.getBounds(), R (210, 2, 8 + column - 210, 24));
    EXPECT_EQ (page->newSubsetButton.getBounds(), R (8, bottom, half, 24));
    // Placed from the column's right edge, so a pixel lost in halving the column widens the gap
    // between the buttons and the edges stay aligned.
    EXPECT_EQ (page->newFolderButton.getBounds(), R (8 + column - half, bottom, half, 24));
    EXPECT_EQ (page->deleteButton.getBounds(), R (8, bottom - 30, half, 24));
    EXPECT_EQ (page->renameButton.getBounds(), R (8 + column - half, bottom - 30, half, 24));
    // The first column has two rows of buttons, so the tree ends higher than the lists. For a
    // height of 600, bottom is 574, the upper buttons start at 544 and the tree spans 32 to 538, 6
    // pixels above them.
    EXPECT_EQ (page->fileTree.getBounds(), R (8, 32, column, bottom - 30 - 6 - 32));

    EXPECT_EQ (page->searchEditor.getBounds(), R (x1 + 60, 2, column - 70, 24));
    EXPECT_EQ (page->searchLabel.getRight(), x1 + 60);
    // A single row of buttons lies below this list: for a height of 600 it spans 32 to 568, 6
    // pixels above the buttons at 574.
    EXPECT_EQ (page->availableList.getBounds(), R (x1, 32, column, bottom - 6 - 32));
    EXPECT_EQ (page->availableSelectAllButton.getBounds(), R (x1, bottom, third, 24));
    EXPECT_EQ (page->availableSelectNoneButton.getBounds(), R (x1 + third + 10, bottom, third, 24));
    EXPECT_EQ (page->addButton.getBounds(), R (x1 + column - third, bottom, third, 24));

    EXPECT_EQ (page->saveButton.getBounds(), R (x2 + column - 60, 2, 60, 24));
    EXPECT_EQ (page->subsetLabel.getBounds(), R (x2, 2, column - 66, 24));
    EXPECT_EQ (page->subsetList.getBounds(), R (x2, 32, column, bottom - 6 - 32));
    EXPECT_EQ (page->removeButton.getBounds(), R (x2 + column - third, bottom, third, 24));

    // Nothing chosen: the kind's folder, where subsets and folders can be
    // made but which can be neither renamed nor deleted.
    EXPECT_EQ (page->kindBox.getText(), "Instruments");
    EXPECT_FALSE (page->isEditingSubset());
    EXPECT_TRUE (page->newSubsetButton.isEnabled());
    EXPECT_TRUE (page->newFolderButton.isEnabled());
    EXPECT_FALSE (page->deleteButton.isEnabled());
    EXPECT_FALSE (page->renameButton.isEnabled());
    EXPECT_FALSE (page->saveButton.isEnabled());
    EXPECT_FALSE (page->addButton.isEnabled());
    EXPECT_EQ (page->subsetLabel.getText(), "Choose or create a subset");
    // Before a search is typed the middle list holds the manager's complete sorted list.
    EXPECT_EQ (page->availableList.getModel()->getNumRows(), manager->sortedTypes.size());

    // Another page takes the subset page away.
    editor->showPage (PlexaEditor::scrollingPage);
    // From here on the page member is out of date, so this has to stay the last step of the test.
    EXPECT_EQ (editor->getBody().getSubsetPage(), nullptr);
}

TEST_F (SubsetPageTest, ASubsetIsMadeFilledSavedAndOfferedInTheMenus)
{
    ASSERT_TRUE (openPage());
    ASSERT_TRUE (treeShows ({}));

    // "New Subset" twice: two empty subsets, nothing chosen afterwards.
    click (page->newSubsetButton);
    // The second click works because making a subset does not choose it: with a subset chosen the
    // button is disabled, as checked further down.
    click (page->newSubsetButton);
    // The order counts: "newSubset(2).xml" is expected first although it was made second.
    ASSERT_TRUE (treeShows ({"newSubset(2).xml", "newSubset.xml"}));
    for (auto* name : {"newSubset.xml", "newSubset(2).xml"})
        EXPECT_EQ (kindFolder ("Instruments").getChildFile (name).loadFileAsString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<pluginSelections/>\r\n");
    EXPECT_FALSE (page->isEditingSubset());

    clickTreeRow ("newSubset.xml");
    ASSERT_TRUE (page->isEditingSubset());
    EXPECT_EQ (page->subsetLabel.getText(), "subset: newSubset");
    EXPECT_EQ (page->deleteButton.getButtonText(), "DELETE Subset");
    EXPECT_EQ (page->renameButton.getButtonText(), "Rename Subset");
    EXPECT_TRUE (page->saveButton.isEnabled());
    EXPECT_TRUE (page->addButton.isEnabled());
    EXPECT_FALSE (page->newSubsetButton.isEnabled());

    // The VST3 instruments by search, all selected and added; then Beta Bass
    // by a click on its row, and Alpha Pad again, which is there already.
    typeSearch ("vst3/INST");
    // Both parts of the search must match and case does not matter: Beta Bass fails on the format,
    // Crusher on being an instrument.
    EXPECT_EQ (names (page->getAvailable()), juce::StringArray ({"Alpha Pad", "Delta Keys"}));
    click (page->availableSelectAllButton);
    click (page->addButton);
    typeSearch ("");
    clickListRow (page->availableList, names (page->getAvailable()).indexOf ("Beta Bass"));
    // The row is looked up by name in the list as it is now, so the test does not depend on its
    // number. The modifiers given replace the default ones, so the left button has to be named
    // along with the command key, which adds the row to the selection.
    clickListRow (page->availableList, names (page->getAvailable()).indexOf ("Alpha Pad"), juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);
    click (page->addButton);
    // Beta Bass was added last but stands between the others, so the subset is kept sorted; Alpha
    // Pad, added twice, appears once.
    EXPECT_EQ (names (page->getSubset()), juce::StringArray ({"Alpha Pad", "Beta Bass", "Delta Keys"}));
    EXPECT_EQ (page->availableList.getNumSelectedRows(), 2) << "the middle list keeps its selection";

    // Edits stay on the page until "Save".
    EXPECT_EQ (PluginSubsetFiles::readSubset (*manager, kindFolder ("Instruments").getChildFile ("newSubset.xml")).entries.size(), 0);
    click (page->saveButton);
    // Compared character for character, including the CRLF line ends and the order of the
    // selectors.
    EXPECT_EQ (kindFolder ("Instruments").getChildFile ("newSubset.xml").loadFileAsString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
               "<pluginSelections>\r\n"
               "  <PluginSelector descriptiveName=\"Alpha Pad\" pluginFormatName=\"VST3\"/>\r\n"
               "  <PluginSelector descriptiveName=\"Beta Bass\" pluginFormatName=\"VST\"/>\r\n"
               "  <PluginSelector descriptiveName=\"Delta Keys\" pluginFormatName=\"VST3\"/>\r\n"
               "</pluginSelections>\r\n");

    // Remove the middle one, save, and the menus follow the files.
    clickListRow (page->subsetList, 1);
    click (page->removeButton);
    EXPECT_EQ (names (page->getSubset()), juce::StringArray ({"Alpha Pad", "Delta Keys"}));
    click (page->saveButton);
    EXPECT_TRUE (ui.shown.empty()) << alertsShown();

    // The empty subset is still offered but as a disabled submenu, and Beta Bass is missing
    // because the menu reflects the second save. The last line is the separator before the list of
    // all instruments.
    EXPECT_EQ (instrumentSubsetMenu(), juce::StringArray ({"Swap: newSubset(2)/ (off)", "Swap: newSubset/", "Swap: newSubset/Alpha Pad = Alpha Pad", "Swap: newSubset/Delta Keys = Delta Keys", "---"}));

    // Choosing the subset again reads the saved file; choosing another drops
    // unsaved edits.
    clickTreeRow ("newSubset(2).xml");
    EXPECT_TRUE (page->getSubset().isEmpty());
    clickTreeRow ("newSubset.xml");
    EXPECT_EQ (names (page->getSubset()), juce::StringArray ({"Alpha Pad", "Delta Keys"}));
    click (page->subsetSelectAllButton);
    click (page->removeButton);
    clickTreeRow ("newSubset(2).xml");
    clickTreeRow ("newSubset.xml");
    // Both entries were removed on the page but not saved, so going to the other subset and back
    // reads the two from the file again.
    EXPECT_EQ (page->getSubset().size(), 2);
}

TEST_F (SubsetPageTest, RenamingRefusesUnsafeNamesAndDeletingStaysInTheFolder)
{
    auto instruments = kindFolder ("Instruments");
    // create() also makes missing parent folders, so it has to come before the replaceWithText
    // calls, the page not having been opened yet.
    ASSERT_TRUE (instruments.getChildFile ("Pads.xml").create());
    ASSERT_TRUE (instruments.getChildFile ("Pads.xml").replaceWithText ("<pluginSelections><PluginSelector descriptiveName=\"Alpha Pad\" pluginFormatName=\"VST3\"/></pluginSelections>"));
    ASSERT_TRUE (instruments.getChildFile ("Strings.xml").replaceWithText ("<pluginSelections/>"));
    // Stands outside the instruments' folder with a known text; it is read again after the refused
    // names and at the end to show that neither renaming nor deleting reached it.
    auto outside = folders.getRoot().getChildFile ("outside.xml");
    ASSERT_TRUE (outside.replaceWithText ("keep"));
    ASSERT_TRUE (openPage());
    ASSERT_TRUE (treeShows ({"Pads.xml", "Strings.xml"}));

    // Unsafe names come back with a message and change nothing.
    for (auto* typed : {"../../outside", "/tmp/Pads", "a\\b", "..", "   ", "CON", "x?y"})
    {
        SCOPED_TRACE (typed);
        ui.shown.clear();
        // Each round chooses the row anew, so it does not depend on what the refused rename before
        // it left selected.
        clickTreeRow ("Pads.xml");
        ASSERT_TRUE (renameTo (typed));
        // An ASSERT, because the next lines index the first message. As the list was cleared for
        // this round, one message means this name caused exactly one.
        ASSERT_EQ (ui.shown.size(), 1u) << alertsShown();
        EXPECT_EQ (ui.shown[0].title, "Renaming failed");
        EXPECT_TRUE (ui.shown[0].text.isNotEmpty());
        ASSERT_TRUE (treeShows ({"Pads.xml", "Strings.xml"}));
    }
    EXPECT_EQ (outside.loadFileAsString(), "keep");

    // A good name; the popup offers the name without its extension.
    ui.shown.clear();
    clickTreeRow ("Pads.xml");
    click (page->renameButton);
    auto* popup = findOpenEditor<PopupStringEditor>();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->titleLabel.getText(), "Edit subset name below and hit Enter");
    EXPECT_EQ (popup->textEditor.getText(), "Pads");
    // Closes the popup without Return, so nothing is renamed and renameTo() below finds the popup
    // it opens itself.
    closeAllCallOutBoxes();
    ASSERT_TRUE (renameTo ("Soft Pads"));
    ASSERT_TRUE (treeShows ({"Soft Pads.xml", "Strings.xml"}));

    // Renamed onto another subset, it replaces that one.
    clickTreeRow ("Soft Pads.xml");
    ASSERT_TRUE (renameTo ("Strings"));
    ASSERT_TRUE (treeShows ({"Strings.xml"}));
    EXPECT_TRUE (ui.shown.empty()) << alertsShown();
    clickTreeRow ("Strings.xml");
    // The replaced file was empty and the renamed one held Alpha Pad, so the contents show which
    // of the two survived.
    EXPECT_EQ (names (page->getSubset()), juce::StringArray ("Alpha Pad"));

    // A folder made with nothing chosen, a subset made inside it, the
    // folder renamed, then deleted with what it holds.
    click (page->refreshButton);
    // Refreshing drops the choice of Strings.xml, so the new folder is made directly in the kind's
    // folder.
    EXPECT_FALSE (page->deleteButton.isEnabled());
    click (page->newFolderButton);
    ASSERT_TRUE (treeShows ({"New Folder", "Strings.xml"}));
    clickTreeRow ("New Folder");
    EXPECT_EQ (page->deleteButton.getButtonText(), "DELETE Folder");
    EXPECT_TRUE (page->deleteButton.isEnabled());
    click (page->newSubsetButton);
    ASSERT_TRUE (treeShows ({"New Folder", "New Folder/newSubset.xml", "Strings.xml"}));
    clickTreeRow ("New Folder");
    click (page->renameButton);
    popup = findOpenEditor<PopupStringEditor>();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->titleLabel.getText(), "Edit folder name below and hit Enter");
    closeAllCallOutBoxes();
    ASSERT_TRUE (renameTo ("Vintage"));
    // Folders and files are ordered together by name: as "New Folder" the folder stood before
    // Strings.xml, as "Vintage" it stands after it.
    ASSERT_TRUE (treeShows ({"Strings.xml", "Vintage", "Vintage/newSubset.xml"}));

    EXPECT_EQ (instrumentSubsetMenu(), juce::StringArray ({"Swap: Strings/", "Swap: Strings/Alpha Pad = Alpha Pad", "Swap: Vintage/", "Swap: Vintage/newSubset/ (off)", "---"}));

    clickTreeRow ("Vintage");
    click (page->deleteButton);
    ASSERT_TRUE (treeShows ({"Strings.xml"}));
    EXPECT_FALSE (instruments.getChildFile ("Vintage").exists());
    clickTreeRow ("Strings.xml");
    click (page->deleteButton);
    ASSERT_TRUE (treeShows ({}));
    EXPECT_TRUE (instruments.isDirectory());
    // With no subset files left the menu gets no lines of its own, not even the separator.
    EXPECT_EQ (instrumentSubsetMenu(), juce::StringArray());
    EXPECT_TRUE (ui.shown.empty()) << alertsShown();
    EXPECT_EQ (outside.loadFileAsString(), "keep");

    // A file put there by hand appears on "Refresh"; "Open in Explorer"
    // opens the kind's folder.
    ASSERT_TRUE (instruments.getChildFile ("By Hand.xml").replaceWithText ("<pluginSelections/>"));
    click (page->refreshButton);
    ASSERT_TRUE (treeShows ({"By Hand.xml"}));
    click (page->openButton);
    EXPECT_EQ (ui.openedUrls, juce::StringArray (juce::URL (instruments).toString (false)));
}

TEST_F (SubsetPageTest, TheSearchFiltersTheMiddleListAndSurvivesAKindSwitch)
{
    ASSERT_TRUE (openPage());
    // The unfiltered list is the baseline: each case's expected result is this list thinned by its
    // predicate, so the order is checked too and types beyond the fixture's four need no mention.
    const auto everything = names (page->getAvailable());
    ASSERT_TRUE (everything.contains ("Crusher") && everything.contains ("Delta Keys"));

    const struct
    {
        const char* search;
        // Says which names the search should leave. The cases show that words are combined, !
        // negates the word after it, and quotes hold a phrase with a space together; a lone !
        // leaves nothing, while blanks leave the full list.
        std::function<bool (const juce::String&)> shown;
    } cases[] = {
        {"VST3/INST", [] (const juce::String& n)
         { return n == "Alpha Pad" || n == "Delta Keys"; }},
        {"acme !vst3", [] (const juce::String& n)
         { return n == "Beta Bass"; }},
        {"![STD] acme", [] (const juce::String& n)
         { return n == "Alpha Pad" || n == "Beta Bass"; }},
        {"[std]", [] (const juce::String& n)
         { return n == "Delta Keys"; }},
        {"\"bent sound\"", [] (const juce::String& n)
         { return n == "Crusher"; }},
        {"!", [] (const juce::String&)
         { return false; }},
        {"  ", [] (const juce::String&)
         { return true; }},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.search);
        typeSearch (c.search);
        juce::StringArray expected;
        for (auto& name : everything)
            if (c.shown (name))
                expected.add (name);
        EXPECT_EQ (names (page->getAvailable()), expected);
        EXPECT_EQ (page->availableList.getNumSelectedRows(), 0);
    }

    // A row picked in a subset, then a switch to the audio effects (with
    // the keyboard on the kind box): the right list empties, the middle
    // list and its search stay.
    ASSERT_TRUE (kindFolder ("Instruments").getChildFile ("Keys.xml").replaceWithText ("<pluginSelections><PluginSelector descriptiveName=\"Delta Keys\" pluginFormatName=\"VST3\"/></pluginSelections>"));
    click (page->refreshButton);
    ASSERT_TRUE (treeShows ({"Keys.xml"}));
    clickTreeRow ("Keys.xml");
    EXPECT_EQ (page->getSubset().size(), 1);
    typeSearch ("acme");
    const auto filtered = names (page->getAvailable());

    page->kindBox.grabKeyboardFocus();
    // Down moves the kind box from Instruments to the next kind. The page is then waited for,
    // because the folder need not have changed when the key press returns.
    pressKey (*editor, juce::KeyPress (juce::KeyPress::downKey));
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return page->getKindFolder() == kindFolder ("Audio Effects"); },
                                      2000));
    ASSERT_TRUE (treeShows ({}));
    EXPECT_EQ (page->kindBox.getText(), "Audio Effects");
    EXPECT_FALSE (page->isEditingSubset());
    EXPECT_TRUE (page->getSubset().isEmpty());
    EXPECT_EQ (page->searchEditor.getText(), "acme");
    // Compared with the list taken before the switch, so the search must still be applied and not
    // merely still be written in its field.
    EXPECT_EQ (names (page->getAvailable()), filtered);
}

TEST_F (SubsetPageTest, CategorisedFilesAreShownButNeverOverwritten)
{
    const juce::String categorised = "<categorizedPluginSelections>"
                                     "<pluginSelections category=\"Pads\"><PluginSelector descriptiveName=\"Alpha Pad\" pluginFormatName=\"VST3\"/></pluginSelections>"
                                     "<pluginSelections category=\"Bass\"><PluginSelector descriptiveName=\"Beta Bass\" pluginFormatName=\"VST\"/></pluginSelections>"
                                     "</categorizedPluginSelections>";
    auto file = kindFolder ("Instruments").getChildFile ("Sorted.xml");
    // The page has not been opened yet, so the kind's folder is made here before the file is
    // written into it.
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (categorised));
    ASSERT_TRUE (openPage());
    ASSERT_TRUE (treeShows ({"Sorted.xml"}));

    clickTreeRow ("Sorted.xml");
    ASSERT_TRUE (page->isEditingSubset());
    EXPECT_TRUE (page->isReadOnlySubset());
    EXPECT_EQ (page->subsetLabel.getText(), "subset: Sorted (categorised, read only)");
    // The entries of both categories appear as one flat list.
    EXPECT_EQ (names (page->getSubset()), juce::StringArray ({"Alpha Pad", "Beta Bass"}));
    EXPECT_FALSE (page->saveButton.isEnabled());
    EXPECT_FALSE (page->addButton.isEnabled());
    EXPECT_FALSE (page->removeButton.isEnabled());
    // Renaming stays possible since it leaves the file's contents alone.
    EXPECT_TRUE (page->renameButton.isEnabled());

    // Even when asked directly the file stays as it was.
    clickListRow (page->subsetList, 0);
    // Called directly because the disabled buttons would not pass a click on. The row selected
    // just before gives the removal something it could take out, so the unchanged count of two
    // means it was refused.
    page->removeSelectedFromSubset();
    page->saveSubset();
    EXPECT_EQ (page->getSubset().size(), 2);
    EXPECT_EQ (file.loadFileAsString(), categorised);
    // One message for two calls: the refused removal is silent and the refused save reports.
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].title, "Saving the subset failed");

    // The selected row is painted dark green over the list's deep teal.
    const auto row = page->subsetList.getRowPosition (0, true);
    // The subset has two entries, rows 0 and 1, so the place of row 3 is empty and shows the
    // list's own background.
    const auto free = page->subsetList.getRowPosition (3, true);
    EXPECT_TRUE (coloursNear (pixelAt (page->subsetList, row.getRight() - 4, row.getCentreY()), juce::Colour (PluginSubsetComponent::selectedRowColour)));
    EXPECT_TRUE (coloursNear (pixelAt (page->subsetList, free.getRight() - 4, free.getCentreY()), theme->deepTealColour));

    // A release on the page between its controls picks the row of a list at
    // that position, as if it were inside the list.
    page->subsetList.deselectAllRows();
    // The point lies in the left margin, before the controls begin at x = 8. Taken as a position
    // inside a list, y = 5 falls in its first row, hence row 0 below.
    mouse->click (editor->getLocalPoint (page, juce::Point<int> (3, 5)));
    pumpMessages();
    EXPECT_TRUE (page->availableList.isRowSelected (0));
}
