// The preset browser over a generated database of a few hundred patches:
// the counts and facet values it shows against SQL on the same file, facet
// choices across library changes, the rebuild overlay, favourites, reset,
// the search-fields menu, the buttons' requests and the layout.
#include "BrowserFixture.h"
#include "common/TestMessageLoop.h"
#include "gui/presets/PresetBrowser.h"
#include "gui/presets/SidebarComponent.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// Records the command messages the browser posts to its owner.
struct Owner : juce::Component
{
    // Posted commands arrive through the message loop, so a test has to pump messages before it
    // looks at commands.
    void handleCommandMessage (int id) override { commands.add (id); }
    juce::Array<int> commands;
};

// Every test starts with 300 patches, some of them rated, and a browser whose facet lists and
// preset list are already filled. The helpers drive the real controls, so a choice travels through
// the browser's own callbacks to its query. Combo and button changes are sent synchronously, while
// search text and database events need pumpMessages before their effect can be checked.
class BrowserTest : public BrowserFixture
{
protected:
    Owner owner;
    std::unique_ptr<PresetBrowser> browser;

    void SetUp() override
    {
        generatePatches (300);
        runRebuild();

        // A few favourites.
        juce::Array<PresetItem> all;
        db().populateChooserArrays (all, {});
        // Rates every seventh patch from 1 to 3: index 0 gets 1, index 7 gets 2, index 14 gets 3
        // and index 21 gets 1 again. None of these is 0, so all 43 of them count as favourites.
        for (int i = 0; i < all.size(); i += 7)
            db().updatePresetRating (all[i].rowId, 1 + i % 3);

        // Delivers what the rebuild and the rating writes left queued while there is no browser
        // yet to react to it.
        pumpMessages();
        browser = std::make_unique<PresetBrowser> (resources, nullptr, &owner);
        browser->updateFacetLists (true);
        browser->updatePresetList();
    }

    // Destroys the browser while the owner and the fixture's resources it was given still exist.
    void TearDown() override { browser.reset(); }

    PresetSelector& selector() { return browser->getSelector(); }
    PresetChooser& chooser() { return browser->getChooser(); }
    // Reads the number from the label's text, so "Count: 300" gives 300. A text without "Count: "
    // gives 0.
    int shownCount() { return browser->getCountText().fromFirstOccurrenceOf ("Count: ", false, false).getIntValue(); }

    // Item 0 of the combo stands for all libraries, which puts each name one place after its index
    // in libraryNames. An unknown name gives index 0 and fails the assertion, but that leaves only
    // this helper and the test goes on.
    void chooseLibrary (const juce::String& library)
    {
        const auto index = library.isEmpty() ? 0 : selector().libraryNames.indexOf (library) + 1;
        ASSERT_TRUE (library.isEmpty() || index > 0) << library;
        selector().libraryCombo.setSelectedItemIndex (index, juce::sendNotificationSync);
    }

    // Selects facet values by their text, each a change as a click makes it.
    static void chooseValues (StringListComponent& list, const juce::StringArray& values)
    {
        // The old choice goes first and the rows are then added one by one, so an empty array
        // clears the facet. A value that is not listed ends the helper with a failure and leaves
        // the later values unchosen.
        list.listBox.deselectAllRows();
        for (auto& value : values)
        {
            const auto row = list.items->indexOf (value);
            ASSERT_GE (row, 0) << value;
            list.listBox.selectRow (row, false, false);
        }
    }

    // Returns the values in row order, not in the order they were chosen.
    static juce::StringArray selectedValues (StringListComponent& list)
    {
        juce::StringArray values;
        for (int row = 0; row < list.items->size(); ++row)
            if (list.listBox.isRowSelected (row))
                values.add (list.items->getReference (row));
        return values;
    }
};

// The condition the browser's query must amount to, written independently:
// one LIKE per value, OR within a facet, AND between facets.
struct Expected
{
    // Each question mark in where is bound to the entry at the same position in values, so the two
    // must grow together and in the same order.
    juce::String where;
    juce::StringArray values;

    void add (const juce::String& column, const juce::StringArray& choices, bool equals = false)
    {
        // A facet without choices adds no condition at all, so it restricts nothing.
        if (choices.isEmpty())
            return;

        juce::StringArray items;
        for (auto& choice : choices)
        {
            items.add (column + (equals ? " = ?" : " LIKE ? ESCAPE '!'"));
            // The escape character has to be doubled first, or the marks added for % and _ would
            // be doubled too. A search for "%" becomes "%!%%", which matches texts holding a real
            // percent sign; in the wrong order it would become "%!!%%" and look for an exclamation
            // mark.
            values.add (equals ? choice : "%" + choice.replace ("!", "!!").replace ("%", "!%").replace ("_", "!_") + "%");
        }

        where << (where.isEmpty() ? "" : " AND ") << "(" << items.joinIntoString (" OR ") << ")";
    }
};
} // namespace

TEST_F (BrowserTest, CountsAndFacetValuesEqualTheDatabases)
{
    // Everything, then the facet values of all libraries.
    EXPECT_EQ (shownCount(), 300);
    EXPECT_EQ (chooser().items.size(), 300);
    EXPECT_EQ (sorted (selector().categories), sqlDistinctPieces ("category"));
    EXPECT_EQ (sorted (selector().instruments), sqlDistinctPieces ("instPlugins"));

    // The libraries in natural order.
    EXPECT_EQ (selector().libraryNames, juce::StringArray ("Lib 1", "Lib 2", "Lib 3", "Lib 4", "Lib 5", "Lib 6", "Lib 10"));

    // The fixed seed makes a failing round come back when the test is run again with the same
    // standard library.
    std::mt19937 random (99);
    // Draws from 0 to 99, so chance (25) holds for the 25 values from 0 to 24.
    auto chance = [&random] (int percent)
    { return std::uniform_int_distribution<int> (0, 99) (random) < percent; };
    // Keeps each value with a chance of one in four. The result can be empty, which also exercises
    // facets left unrestricted.
    auto some = [&random, &chance] (const juce::StringArray& from)
    {
        juce::StringArray chosen;
        for (auto& value : from)
            if (chance (25))
                chosen.add (value);
        return chosen;
    };
    // The empty text is listed twice so that more rounds go without a search. The others try upper
    // case, a quote inside the text, and a percent sign that must not act as a wildcard.
    const juce::StringArray searches{"", "", "night", "GLASS", "o'b", "1", "%"};

    for (int round = 0; round < 40; ++round)
    {
        const auto library = chance (60) ? libraryNames[std::uniform_int_distribution<int> (0, libraryNames.size() - 1) (random)] : juce::String();
        chooseLibrary (library);
        SCOPED_TRACE ("round " + juce::String (round) + ", library '" + library + "'");

        // The facet values follow the library.
        const auto libraryWhere = library.isEmpty() ? juce::String() : juce::String ("library = ?");
        const auto libraryValues = library.isEmpty() ? juce::StringArray() : juce::StringArray (library);
        ASSERT_EQ (sorted (selector().categories), sqlDistinctPieces ("category", libraryWhere, libraryValues));
        ASSERT_EQ (sorted (selector().tags), sqlDistinctPieces ("tags", libraryWhere, libraryValues));
        ASSERT_EQ (sorted (selector().authors), sqlDistinctPieces ("author", libraryWhere, libraryValues));
        ASSERT_EQ (sorted (selector().instruments), sqlDistinctPieces ("instPlugins", libraryWhere, libraryValues));

        // These are picked after the library change, from the lists as they now stand, so
        // chooseValues can find every one of them.
        const auto categories = some (selector().categories);
        const auto tags = some (selector().tags);
        const auto authors = some (selector().authors);
        const auto instruments = some (selector().instruments);
        const auto search = searches[std::uniform_int_distribution<int> (0, searches.size() - 1) (random)];
        const auto favourites = chance (20);

        chooseValues (selector().categoryList, categories);
        chooseValues (selector().tagList, tags);
        chooseValues (selector().authorList, authors);
        chooseValues (selector().instrumentList, instruments);
        selector().searchBox.setText (search, true);
        // The search box reports its new text through a posted message, so the query has not seen
        // it until this runs.
        pumpMessages();
        browser->favouritesButton.setToggleState (favourites, juce::sendNotificationSync);

        Expected expected;
        expected.add ("library", libraryValues, true);
        expected.add ("category", categories);
        expected.add ("tags", tags);
        expected.add ("author", authors);
        expected.add ("instPlugins", instruments);

        if (search.isNotEmpty())
        {
            Expected text;
            for (auto& field : juce::StringArray{"name", "category", "tags", "author", "comment"})
                text.add (field, search);
            // add joins the fields with AND, but a search may match in any of them. "(name LIKE
            // ...) AND (category LIKE ...)" turns into "(name LIKE ... OR category LIKE ...)", and
            // the outer brackets keep those ORs apart from the facets. The order of the question
            // marks does not change, so the values can simply be appended.
            expected.where << (expected.where.isEmpty() ? "" : " AND ") << "(" << text.where.replace (") AND (", " OR ") << ")";
            expected.values.addArray (text.values);
        }

        if (favourites)
            expected.where << (expected.where.isEmpty() ? "" : " AND ") << "rating >= 1";

        const auto count = sqlCount (expected.where, expected.values);
        EXPECT_EQ (shownCount(), count) << expected.where;
        EXPECT_EQ (chooser().items.size(), count);

        // Compares neighbours without regard to case and lets equal names pass, since nothing here
        // fixes their order.
        for (int i = 1; i < chooser().items.size(); ++i)
            ASSERT_LE (chooser().items[i - 1].name.compareIgnoreCase (chooser().items[i].name), 0) << "listed by name";
    }
}

TEST_F (BrowserTest, ChosenFacetValuesSurviveALibraryChangeByValue)
{
    selector().categoryList.isOpen = true;
    chooseValues (selector().categoryList, {"Pads", "Lead"});
    chooseValues (selector().authorList, {"O'Brien"});
    const auto beforeCount = shownCount();
    EXPECT_EQ (beforeCount, sqlCount ("(category LIKE '%Pads%' OR category LIKE '%Lead%') AND author LIKE '%O''Brien%'"));

    // Lib 2 offers fewer values, in other rows: the same values stay chosen.
    chooseLibrary ("Lib 2");
    // Chosen as Pads, then Lead, but read back in row order.
    EXPECT_EQ (selectedValues (selector().categoryList), juce::StringArray ("Lead", "Pads"));
    EXPECT_EQ (selectedValues (selector().authorList), juce::StringArray ("O'Brien"));
    EXPECT_EQ (shownCount(), sqlCount ("library = 'Lib 2' AND (category LIKE '%Pads%' OR category LIKE '%Lead%') AND author LIKE '%O''Brien%'"));
    pumpMessages();
    // Only the last command is checked, because earlier changes may have posted others.
    EXPECT_EQ (owner.commands.getLast(), PresetBrowser::storeLibraryCommand);

    // A value the new library does not offer is no longer chosen.
    writePatch ("Solo/Patches/Only.plexa", []
                { TestPatch p; p.name = "Only"; p.library = "Solo"; p.category = "Pads"; p.author = "Zed"; return p; }());
    runRebuild();
    pumpMessages();
    chooseValues (selector().categoryList, {"Pads"});
    chooseValues (selector().authorList, {"O'Brien"});
    chooseLibrary ("Solo");
    EXPECT_EQ (selectedValues (selector().categoryList), juce::StringArray ("Pads"));
    // Zed is the only author in Solo. Had O'Brien stayed in the query unseen, it would have
    // excluded the one patch and the count below would be 0.
    EXPECT_TRUE (selectedValues (selector().authorList).isEmpty());
    EXPECT_EQ (shownCount(), 1);
}

TEST_F (BrowserTest, ARebuildCoversTheListsAndRestoresLibraryAndRow)
{
    chooseLibrary ("Lib 3");
    ASSERT_GT (chooser().items.size(), 5);
    // The row id identifies the patch from here on, as its place in the list can change when the
    // rebuild adds another.
    const auto rowId = chooser().items[4].rowId;
    chooser().selectPresetById (rowId);

    // While it builds: buttons off, lists hidden, the busy text counting dots.
    browser->showBuildingOverlay (true);
    EXPECT_FALSE (browser->favouritesButton.isEnabled());
    EXPECT_FALSE (browser->resetButton.isEnabled());
    EXPECT_FALSE (browser->rebuildButton.isEnabled());
    EXPECT_FALSE (chooser().isVisible());
    EXPECT_FALSE (selector().getParentComponent()->isVisible());
    EXPECT_TRUE (browser->busyText.isVisible());
    EXPECT_EQ (browser->busyText.getShownText(), "Building Patch Database...");
    EXPECT_EQ (browser->getCountText(), "Count: 0") << "the count of the lists that went";
    // Seeing five dots and then one again shows that the counter wraps round. The message loop has
    // to run meanwhile for the text to advance.
    EXPECT_TRUE (runMessageLoopUntil ([this]
                                      { return browser->busyText.getDotCount() == 5; },
                                      3000));
    EXPECT_TRUE (runMessageLoopUntil ([this]
                                      { return browser->busyText.getDotCount() == 1; },
                                      3000));
    // The overlay was switched on by hand with no rebuild behind it, so it is taken off and the
    // list refilled by hand as well.
    browser->showBuildingOverlay (false);
    browser->updatePresetList();

    // A real rebuild of a changed library: events 1000 and 1001.
    chooseLibrary ("Lib 3");
    chooser().selectPresetById (rowId);
    writePatch ("Lib 3/Patches/New.plexa", []
                { TestPatch p; p.name = "Added"; p.library = "Lib 3"; return p; }());
    runRebuild();
    pumpMessages();

    EXPECT_TRUE (chooser().isVisible());
    EXPECT_TRUE (browser->resetButton.isEnabled());
    EXPECT_FALSE (browser->busyText.isVisible());
    EXPECT_EQ (selector().getSelectedLibrary(), "Lib 3");
    // The unchanged file kept its row id through the rebuild, and the browser selected it again by
    // that id.
    EXPECT_EQ (chooser().getSelectedPresetId(), rowId);
    EXPECT_EQ (shownCount(), sqlCount ("library = 'Lib 3'"));
}

TEST_F (BrowserTest, RecordEventsKeepTheSelectionExceptAfterADelete)
{
    const auto rowId = chooser().items[10].rowId;
    chooser().selectPresetById (rowId);

    db().updatePresetRecord (rowId, db().getPresetFileByRowID (rowId));
    pumpMessages();
    EXPECT_EQ (chooser().getSelectedPresetId(), rowId);

    // The deleted patch is not the selected one, which is at index 10, and still the selection is
    // dropped.
    db().deletePresetRecord (chooser().items[20].rowId);
    pumpMessages();
    EXPECT_EQ (chooser().getSelectedPresetId(), -1);
    EXPECT_EQ (shownCount(), 299);
}

TEST_F (BrowserTest, FavouritesAreWrittenAndListedUntilTheNextQuery)
{
    browser->favouritesButton.setToggleState (true, juce::sendNotificationSync);
    const auto favourites = sqlCount ("rating >= 1");
    ASSERT_GT (favourites, 0);
    EXPECT_EQ (shownCount(), favourites);

    // Clearing a heart writes the rating; the row stays until the list is asked again.
    const auto rowId = chooser().items[0].rowId;
    auto mouse = std::make_unique<MouseDriver> (*browser);
    // x 10 falls on the heart and y 11 within the first row. The point is converted because the
    // mouse driver works in the browser's coordinates, not the chooser's.
    mouse->click (browser->getLocalPoint (&chooser(), juce::Point<int> (10, 11)));
    EXPECT_EQ (sql ("SELECT rating FROM Presets WHERE ROWID = " + juce::String (rowId)), "0");
    EXPECT_EQ (chooser().items[0].rating, 0);
    EXPECT_EQ (chooser().items.size(), favourites);

    // Only a new query applies the favourites condition again, and the patch now rated 0 drops
    // out.
    browser->updatePresetList();
    EXPECT_EQ (shownCount(), favourites - 1);
}

TEST_F (BrowserTest, ResetClearsEverySelectionAndReselectsThePatch)
{
    chooseLibrary ("Lib 2");
    chooseValues (selector().tagList, {"Warm"});
    ASSERT_GT (chooser().items.size(), 0);
    const auto chosen = chooser().items[0];
    const auto rowId = chosen.rowId;
    // The rating, and the search for its own name below, keep this patch listed under every
    // filter, so it is still selected when the reset comes.
    db().updatePresetRating (rowId, 1);
    chooser().selectPresetById (rowId);
    selector().searchBox.setText (chosen.name, true);
    pumpMessages();
    browser->favouritesButton.setToggleState (true, juce::sendNotificationSync);
    ASSERT_EQ (chooser().getSelectedPresetId(), rowId);

    browser->reset();
    pumpMessages();
    EXPECT_EQ (selector().getSelectedLibrary(), "");
    EXPECT_TRUE (selector().searchBox.isEmpty());
    EXPECT_TRUE (selectedValues (selector().tagList).isEmpty());
    EXPECT_FALSE (browser->favouritesButton.getToggleState());
    EXPECT_EQ (shownCount(), 300);
    // The reselection comes after a delay, so pumping the messages once is not enough.
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return chooser().getSelectedPresetId() == rowId; },
                                      2000));

    // The delayed reselection finds no browser once it is gone: it has come
    // (and touched nothing) once a delayed call of the same or a longer
    // delay asked for after it has come.
    chooser().selectPresetById (rowId);
    // Two different calls: the first resets the browser's choices and starts the delayed
    // reselection, the second destroys the browser before it is due.
    browser->reset();
    browser.reset();
    EXPECT_TRUE (waitForTimerPeriods (200, 1));
}

TEST_F (BrowserTest, TheSearchFieldsMenuChoosesOneOrSeveralFieldsButNeverNone)
{
    // Looks at the top level of the last menu shown. Its ticks show the fields as they were before
    // that menu was answered, and an item that is not there counts as unticked.
    auto ticked = [this] (int item)
    {
        for (juce::PopupMenu::MenuItemIterator it (*ui.menus.back()); it.next();)
            if (it.getItem().itemID == item)
                return it.getItem().isTicked;
        return false;
    };

    ui.menuAnswers = {2};
    // Without a modifier the chosen field replaces all the others.
    browser->showSearchFieldsMenu ({});
    EXPECT_TRUE (ticked (1000)) << "ALL while all six are searched";
    EXPECT_EQ (browser->getSearchFields(), juce::StringArray ("category"));

    const auto multi = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    // With Ctrl each answer toggles one field, and a field put back goes to the end. Starting from
    // category: 1 adds name, 2 removes category, 2 appends it after name, 1 removes name, and the
    // last 2 is refused because nothing would be left. One answer is used up by each of the five
    // calls.
    ui.menuAnswers = {1, 2, 2, 1, 2};
    browser->showSearchFieldsMenu (multi);
    EXPECT_FALSE (ticked (1000));
    EXPECT_TRUE (ticked (2));
    EXPECT_EQ (browser->getSearchFields(), juce::StringArray ("category", "name"));
    browser->showSearchFieldsMenu (multi);
    browser->showSearchFieldsMenu (multi);
    EXPECT_EQ (browser->getSearchFields(), juce::StringArray ("name", "category"));
    browser->showSearchFieldsMenu (multi);
    EXPECT_EQ (browser->getSearchFields(), juce::StringArray ("category"));
    browser->showSearchFieldsMenu (multi);
    EXPECT_EQ (browser->getSearchFields(), juce::StringArray ("category")) << "the last field stays";

    // Searching names only.
    ui.menuAnswers = {1};
    browser->showSearchFieldsMenu ({});
    selector().searchBox.setText ("night", true);
    pumpMessages();
    EXPECT_EQ (shownCount(), sqlCount ("name LIKE '%night%'"));

    ui.menuAnswers = {1000};
    browser->showSearchFieldsMenu ({});
    EXPECT_EQ (browser->getSearchFields().size(), 6);
    // "night" is still in the search box, so going back to all fields widens the result at once.
    EXPECT_EQ (shownCount(), sqlCount ("name LIKE '%night%' OR comment LIKE '%night%' OR tags LIKE '%night%' OR genre LIKE '%night%' OR category LIKE '%night%' OR author LIKE '%night%'"));
}

TEST_F (BrowserTest, TheRebuildButtonAsksTheOwnerOrStartsAFullRebuildWithAlt)
{
    auto mouse = std::make_unique<MouseDriver> (*browser);
    const auto centre = browser->rebuildButton.getBounds().getCentre();

    mouse->click (centre);
    pumpMessages();
    EXPECT_EQ (owner.commands, juce::Array<int> (PresetBrowser::quickRebuildCommand));
    // A plain click only posts the request; the database's own thread has not been started.
    EXPECT_FALSE (db().isThreadRunning());

    mouse->click (centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    // The full rebuild runs on the database's thread. It has to end before the messages are
    // pumped, or its events would not all be there yet.
    ASSERT_TRUE (db().waitForThreadToExit (30000));
    pumpMessages();
    // Still only the command from the first click: with Alt the owner is not asked.
    EXPECT_EQ (owner.commands.size(), 1);
    EXPECT_EQ (shownCount(), 300);
}

TEST_F (BrowserTest, ThePlainClickModeFollowsTheModeCombo)
{
    juce::Array<int> flags;
    browser->patchChosen = [&] (int, juce::File, juce::ModifierKeys mods)
    {
        // The raw flags show which modifiers the mode adds to a plain left click.
        flags.add (mods.getRawFlags());
        return false;
    };

    auto mouse = std::make_unique<MouseDriver> (*browser);
    // x 100 keeps clear of the heart near the left edge, so the click chooses the patch and does
    // not change its rating.
    const auto row = browser->getLocalPoint (&chooser(), juce::Point<int> (100, 11));

    for (int id = 1; id <= 4; ++id)
    {
        browser->modeCombo.setSelectedId (id, juce::sendNotificationSync);
        mouse->click (row);
    }

    // The left button is 16, Shift 1, Ctrl 2 and Alt 4. The four modes therefore give a plain
    // click, Ctrl with Alt (16 + 2 + 4), Shift (16 + 1) and Shift with Ctrl (16 + 1 + 2).
    EXPECT_EQ (flags, juce::Array<int> (16, 22, 17, 19));
}

TEST_F (BrowserTest, LayoutFollowsTheWidthAndTheSettings)
{
    browser->setSize (245, 800);
    EXPECT_EQ (browser->favouritesButton.getBounds(), juce::Rectangle<int> (0, 4, 24, 24));
    // The reset button takes the width left between the two others: 245 - 26 - 48 = 171.
    EXPECT_EQ (browser->resetButton.getBounds(), juce::Rectangle<int> (48, 4, 245 - 26 - 48, 24));
    EXPECT_EQ (browser->rebuildButton.getBounds(), juce::Rectangle<int> (245 - 26, 4, 24, 24));
    EXPECT_EQ (browser->busyText.getBounds(), juce::Rectangle<int> (0, 32, 245, 800 - 32));
    EXPECT_EQ (browser->countLabel.getBounds(), juce::Rectangle<int> (2, 800 - 28 + 2, 120, 24));
    EXPECT_EQ (browser->modeCombo.getBounds(), juce::Rectangle<int> (245 - 4 - 113 + 2, 800 - 28 + 4, 113, 20));
    // The list ends 28 px above the bottom to leave room for the count and the mode combo.
    EXPECT_EQ (chooser().getBottom(), 800 - 28);
    EXPECT_TRUE (browser->modeCombo.isVisible());
    EXPECT_FALSE (browser->modeLabel.isVisible()) << "narrower than 284 px";

    browser->setSize (300, 800);
    EXPECT_TRUE (browser->modeLabel.isVisible());

    settings->setShowPatchCount (false);
    settings->setShowPatchLoadOptions (false);
    // The height changes as well, because setting the same size again would not lay the browser
    // out anew.
    browser->setSize (300, 700);
    EXPECT_FALSE (browser->countLabel.isVisible());
    EXPECT_FALSE (browser->modeCombo.isVisible());
    // With both footer controls hidden, the list takes over their 28 px.
    EXPECT_EQ (chooser().getBottom(), 700);
}

TEST_F (BrowserTest, TheSelectorAndTheSubsetPanelLayTheirControlsOut)
{
    auto& s = selector();
    s.setSize (245, 300);
    // The button fills the last 30 px, and a gap of 3 leaves 245 - 30 - 3 = 212 for the combo. The
    // second row starts at 26 + 3 = 29.
    EXPECT_EQ (s.subsetButton.getBounds(), juce::Rectangle<int> (215, 0, 30, 26));
    EXPECT_EQ (s.libraryCombo.getBounds(), juce::Rectangle<int> (0, 0, 212, 26));
    EXPECT_EQ (s.searchFieldsButton.getBounds(), juce::Rectangle<int> (215, 29, 30, 26));
    EXPECT_EQ (s.searchBox.getBounds(), juce::Rectangle<int> (0, 29, 212, 26));
    // Lies inside the search box, 12 px from its right edge and centred in its height: 29 + (26 -
    // 16) / 2 = 34.
    EXPECT_EQ (s.clearButton.getBounds(), juce::Rectangle<int> (184, 34, 16, 16));
    EXPECT_EQ (s.listStack.getBounds(), juce::Rectangle<int> (0, 55, 245, 245));

    auto& panel = browser->getLibraryPanel();
    panel.setSize (245, 800);
    EXPECT_EQ (panel.titleLabel.getBounds(), juce::Rectangle<int> (0, 26, 185, 36));
    // Centred on the title beside it: 26 + (36 - 24) / 2 = 32.
    EXPECT_EQ (panel.closeButton.getBounds(), juce::Rectangle<int> (185, 32, 60, 24));
    EXPECT_EQ (panel.presetLabel.getBounds(), juce::Rectangle<int> (0, 72, 245, 24));
    EXPECT_EQ (panel.allLibrariesButton.getBounds(), juce::Rectangle<int> (0, 102, 112, 24));
    EXPECT_EQ (panel.loadButton.getBounds(), juce::Rectangle<int> (122, 102, 56, 24));
    EXPECT_EQ (panel.saveButton.getBounds(), juce::Rectangle<int> (189, 102, 56, 24));
    EXPECT_EQ (panel.getListBox().getBounds(), juce::Rectangle<int> (0, 142, 245, 658));

    // Nothing goes negative on a tiny panel.
    panel.setSize (20, 30);
    // At 20 px wide the title's width of panel minus 60 would come to -40, and at 30 px high the
    // list's height would be 30 - 142.
    for (auto* child : panel.getChildren())
        EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0);
}

TEST_F (BrowserTest, TheSidebarFramesTheBrowserAndForwardsChoices)
{
    SidebarComponent sidebar (resources, &owner, nullptr);
    sidebar.setSize (280, 600);
    // A margin of 8 px on each side leaves 280 - 16 = 264 for the browser.
    EXPECT_EQ (sidebar.getBrowser().getBounds(), juce::Rectangle<int> (8, 0, 264, 600));
    EXPECT_EQ (pixelAt (sidebar, 3, 300), juce::Colour (0xff141414));

    // Without a receiver only a choice with no flags counts as taken.
    EXPECT_TRUE (sidebar.callPatchChosen (3, {}, {}));
    EXPECT_FALSE (sidebar.callPatchChosen (3, {}, juce::ModifierKeys (16)));

    juce::File received;
    // No listed patch has row id -5, so this receiver notes the file but reports every choice from
    // the list as not taken.
    sidebar.patchChosen = [&] (int rowId, juce::File file, juce::ModifierKeys)
    { received = file; return rowId == -5; };
    sidebar.refreshBrowser (true);
    const auto first = sidebar.getBrowser().getChooser().items[0];
    sidebar.getBrowser().getChooser().selectPresetById (first.rowId);
    // Going back from the first row wraps round to the last, so the file received must be that of
    // the last item.
    sidebar.getBrowser().getChooser().selectPrevious();
    EXPECT_EQ (received, db().getPresetFileByRowID (sidebar.getBrowser().getChooser().items.getLast().rowId));
}
