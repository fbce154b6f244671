// The known-plug-in list page: its table (columns, texts, painting,
// sorting), the removal rules, its menus, and its busy display during a
// real scan that the test slows down with a plug-in that hangs.
#include "HostingGuiTestSupport.h"

#include "common/TestMessageLoop.h"
#include "common/TestPlugins.h"
#include "gui/hosting/MyPluginListComponent.h"
#include "hosting/PluginScanProtocol.h"
#include "hosting/scanner/VeltropScanner.h"
#include "toolkit/ToolkitTestSupport.h"

#include <algorithm>

namespace
{
// Builds the page on a manager, scan state and settings file in fresh test folders, and compares
// what its table, menus and buttons show with the shared known list. Tests put types and
// blacklisted paths into that list, open the page and then act on it by mouse or by its own
// methods, with scripted answers standing in for menus and confirmations. An answer has to be
// queued before the step that asks for it. Changes to the list and the table settle through
// messages, so the tests pump the message loop between an action and the checks on it.
class PluginListPageTest : public HostingGuiTest
{
protected:
    // Declared before the mouse, which is built on this page; TearDown resets the two in the
    // opposite order for the same reason.
    std::unique_ptr<juce::MyPluginListComponent> page;
    std::unique_ptr<MouseDriver> mouse;

    juce::MyPluginListComponent& openPage()
    {
        page = std::make_unique<juce::MyPluginListComponent> (manager->formatManager,
                                                              manager->knownList,
                                                              PluginScanProtocol::getCrashListFile (folders.getSettingsFolder()),
                                                              settings->getPluginListFile(),
                                                              scanState(),
                                                              ui);
        // The page stands alone here, without an editor around it, so the test itself gives the
        // table the theme's background; the painting checks compare pixels with this colour.
        page->getTable().setColour (juce::ListBox::backgroundColourId, theme->deepTealColour);
        // Without a size the header and the cells would have no area, and clicks computed from
        // their positions would hit nothing.
        page->setSize (1000, 600);
        mouse = std::make_unique<MouseDriver> (*page);
        pumpMessages();
        return *page;
    }

    // The page refers to the manager, the scan state and the scripted services of the base
    // fixture, so it goes before the base's own clean-up, and the mouse goes before the page it
    // drives.
    void TearDown() override
    {
        mouse.reset();
        page.reset();
        HostingGuiTest::TearDown();
    }

    // The scanned plug-ins shown, by name and format, in table order.
    juce::StringArray scannedRows()
    {
        juce::StringArray rows;

        for (int row = 0; row < page->getNumRows(); ++row)
        {
            auto format = page->getCellText (row, juce::MyPluginListComponent::formatColumn);

            // The prefix takes in both VST and VST3. An empty format marks a blacklisted file,
            // which is listed by its path alone, while a description reads like "Beta VST". The
            // built-ins share the table and are dropped here, so expected lists need not name
            // them.
            if (format.startsWith ("VST") || format == "LV2" || format.isEmpty())
                rows.add (page->getCellText (row, juce::MyPluginListComponent::nameColumn) + (format.isNotEmpty() ? " " + format : juce::String()));
        }

        return rows;
    }

    // Finds a row by its texts, because sorting and removals move rows and an index kept from
    // earlier may point elsewhere. A blacklisted file is found by its path and an empty format.
    // With equal texts the first match wins, and -1 means that no row matches.
    int rowOf (const juce::String& name, const juce::String& format)
    {
        for (int row = 0; row < page->getNumRows(); ++row)
            if (page->getCellText (row, 1) == name && page->getCellText (row, 2) == format)
                return row;

        return -1;
    }

    juce::Point<int> cellCentre (int row, int column)
    {
        auto& table = page->getTable();
        // The final argument asks for a position relative to the table's top-left corner, which
        // takes the header and scrolling into account. The result is then moved into the page's
        // coordinates, since the mouse drives the page. Nothing is scrolled here, so the row has
        // to be in view already.
        auto cell = table.getCellPosition (column, row, true);
        return page->getLocalPoint (&table, cell.getCentre());
    }
};
} // namespace

// Checks one ordinary row and one blacklisted row as text, then samples the blacklisted row's
// pixels before and after it is selected.
TEST_F (PluginListPageTest, TableColumnsTextsAndPainting)
{
    auto blacklisted = folders.getRoot().getChildFile ("Broken.so").getFullPathName();
    auto echo = makeType ("Tape Echo", "VST3", "Acme Audio", false, "Tape Echo Deluxe");
    // The description column joins the descriptive name and the version, giving "Tape Echo Deluxe
    // - 1.0" below.
    echo.version = "1.0";
    addKnownTypes ({echo});
    manager->knownList.addToBlacklist (blacklisted);
    pumpMessages();
    auto& p = openPage();

    auto& header = p.getTable().getHeader();
    ASSERT_EQ (header.getNumColumns (true), 5);
    const char* titles[] = {"Name", "Format", "Category", "Manufacturer", "Description"};
    // Column ids start at 1 and the array at 0, so id 1 is "Name" and id 5 is "Description".
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (header.getColumnName (i + 1), titles[i]);
    EXPECT_EQ (header.getColumnWidth (1), 300);
    EXPECT_EQ (header.getSortColumnId(), 1);
    EXPECT_TRUE (header.isSortedForwards());
    EXPECT_EQ (p.getTable().getRowHeight(), 20);
    EXPECT_EQ (p.getTable().getHeader().getHeight(), 22);

    // A description row, then the blacklisted file.
    const auto row = rowOf ("Tape Echo", "VST3");
    // Stops the test if the type is not listed, as the cell checks below need a real row and not
    // -1.
    ASSERT_GE (row, 0);
    EXPECT_EQ (p.getCellText (row, 3), "Effect");
    EXPECT_EQ (p.getCellText (row, 4), "Acme Audio");
    EXPECT_EQ (p.getCellText (row, 5), "Tape Echo Deluxe - 1.0");
    // Blacklisted files come after the descriptions, so the single one sits in the last row
    // whatever the sort order.
    const auto last = p.getNumRows() - 1;
    EXPECT_EQ (p.getCellText (last, 1), blacklisted);
    EXPECT_EQ (p.getCellText (last, 2), "");
    EXPECT_EQ (p.getCellText (last, 5), juce::MyPluginListComponent::deactivatedText);

    // The blacklisted row's name is drawn in red, the background in deep
    // teal (half-way to the text colour once selected).
    p.getTable().scrollToEnsureRowIsOnscreen (last);
    // The table makes components for rows in view only, so the scroll has to take effect before
    // the row's component is asked for.
    pumpMessages();
    auto* rowComponent = p.getTable().getComponentForRowNumber (last);
    ASSERT_NE (rowComponent, nullptr);
    auto snapshot = rowComponent->createComponentSnapshot (rowComponent->getLocalBounds(), true, 1.0f);
    bool red = false;
    // Searches the left part of the 300 pixel wide name column, inside the 20 pixel high row, and
    // stops at the first red pixel. The limit on green keeps out white or light text, which is
    // high in red too. One pixel is enough, so the check does not depend on the font's shapes.
    for (int x = 4; x < 200 && ! red; ++x)
        for (int y = 2; y < 18 && ! red; ++y)
            red = snapshot.getPixelAt (x, y).getRed() > 150 && snapshot.getPixelAt (x, y).getGreen() < 80;
    EXPECT_TRUE (red);
    // Close to the right edge and the top of the row, away from the text, so this pixel shows the
    // background.
    EXPECT_TRUE (coloursNear (snapshot.getPixelAt (snapshot.getWidth() - 3, 1), theme->deepTealColour, 2));

    p.getTable().selectRow (last);
    pumpMessages();
    // A snapshot is a fixed image, so the selection needs a new one.
    auto selected = rowComponent->createComponentSnapshot (rowComponent->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (coloursNear (selected.getPixelAt (selected.getWidth() - 3, 1),
                              theme->deepTealColour.interpolatedWith (p.getTable().findColour (juce::ListBox::textColourId), 0.5f),
                              2));
}

// Clicks one header after another on the same page, so each order starts from the one before it;
// this shows how rows with equal keys are placed.
TEST_F (PluginListPageTest, SortingByHeaderClicks)
{
    addKnownTypes ({makeType ("Alpha", "VST3", "Zeta Audio"),
                    makeType ("Beta", "VST", "Acme Audio"),
                    makeType ("Gamma", "VST3", "Midway")});
    auto& p = openPage();
    auto& header = p.getTable().getHeader();

    auto clickHeader = [&] (int column)
    {
        // The header wants the column's index among the visible columns, not its id, hence the
        // conversion first.
        auto area = header.getColumnPosition (header.getIndexOfColumnId (column, true));
        mouse->click (p.getLocalPoint (&header, area.getCentre()));
        pumpMessages();
    };

    EXPECT_EQ (scannedRows(), (juce::StringArray{"Alpha VST3", "Beta VST", "Gamma VST3"}));

    clickHeader (juce::MyPluginListComponent::manufacturerColumn);
    // Acme Audio, Midway and Zeta Audio put Beta first and Alpha last.
    EXPECT_EQ (scannedRows(), (juce::StringArray{"Beta VST", "Gamma VST3", "Alpha VST3"}));

    clickHeader (juce::MyPluginListComponent::formatColumn);
    // VST sorts before VST3. The two VST3 rows stood as Gamma, Alpha after the previous click and
    // are now Alpha, Gamma, so rows of equal format are ordered by name and do not keep their
    // earlier order.
    EXPECT_EQ (scannedRows(), (juce::StringArray{"Beta VST", "Alpha VST3", "Gamma VST3"}));

    // The description column does not sort.
    clickHeader (juce::MyPluginListComponent::descriptionColumn);
    EXPECT_EQ (scannedRows(), (juce::StringArray{"Beta VST", "Alpha VST3", "Gamma VST3"}));

    // A display sort never reaches the file: the stored list keeps its order.
    EXPECT_FALSE (settings->getPluginListFile()->needsToBeSaved());
}

// First checks the pair rule behind "remove redundant" on its own, then runs four removals on one
// list. The removals build on each other, so their order matters: ten scanned rows lose one, five,
// one and one, which leaves two.
TEST_F (PluginListPageTest, RemovalRules)
{
    // Which VST3 entries are "redundant" beside a VST entry.
    struct RedundantCase
    {
        juce::PluginDescription vst3, vst;
        bool redundant;
    };

    // A VST3 entry is redundant when the name or the descriptive name matches that of a VST entry
    // and the makers' names begin alike, with case ignored throughout. "Acme Audio" agrees with
    // "ACME Inc", but "Acmf" and "Acme" differ at the fourth letter. A shorter maker such as "Ac"
    // is compared over its own length, and an empty one matches "Anyone". The last two pairs show
    // that the first entry has to be a VST3 and the second a VST.
    const RedundantCase redundantCases[] = {
        {makeType ("Echo", "VST3", "Acme Audio", false, "Echo 3"), makeType ("Echo", "VST", "ACME Inc", false, "Echo 2"), true},
        {makeType ("Echo", "VST3", "Acme Audio", false, "Tape"), makeType ("Other", "VST", "acme", false, "tape"), true},
        {makeType ("Echo", "VST3", "Acme Audio"), makeType ("Echo", "VST", "Acmf Audio"), false},
        {makeType ("Echo", "VST3", "Acme Audio"), makeType ("Echo", "VST", "Ac"), true},
        {makeType ("Echo", "VST3", ""), makeType ("echo", "VST", "Anyone"), true},
        {makeType ("Echo", "VST3", "Acme"), makeType ("Delay", "VST", "Acme"), false},
        {makeType ("Echo", "VST", "Acme"), makeType ("Echo", "VST", "Acme"), false},
        {makeType ("Echo", "VST3", "Acme"), makeType ("Echo", "VST3", "Acme"), false},
    };

    for (auto& c : redundantCases)
        EXPECT_EQ (juce::MyPluginListComponent::isRedundantBeside (c.vst3, c.vst), c.redundant)
            << c.vst3.name << "/" << c.vst3.manufacturerName << " beside " << c.vst.name << "/" << c.vst.manufacturerName;

    auto existing = folders.getRoot().getChildFile ("Here.so");
    // The file has to exist, empty as it is: it keeps "Here" through the removal of missing
    // plug-ins and lets its folder be shown.
    existing.create();

    // The Flanger pair differs in the maker's fourth letter, so it outlasts the redundant step and
    // goes with the missing files in the next one.
    addKnownTypes ({makeType ("Echo", "VST3", "Acme Audio", false, "Echo 3"),
                    makeType ("Echo", "VST", "ACME Inc", false, "Echo 2"),
                    makeType ("Flanger", "VST3", "Acmf Audio"),
                    makeType ("Flanger", "VST", "Acme Audio"),
                    makeType ("Gone", "VST", "Acme Audio", false, {}, folders.getRoot().getChildFile ("Gone.so").getFullPathName()),
                    makeType ("Here", "VST", "Acme Audio", false, {}, existing.getFullPathName()),
                    // LV2 plug-ins are named by URI: one whose bundle a scan
                    // found, one no bundle declares.
                    makeType ("PlexaTestGain", "LV2", "Plexa Tests", false, {}, "urn:plexa:test:gain"),
                    makeType ("Gone", "LV2", "Acme Audio", false, {}, "urn:plexa:test:gone")});
    // An LV2 identifier is no path that could be looked up on disk. This search makes the format
    // aware of the test bundles, and without it the gain plug-in would count as missing too.
    format ("LV2").searchPathsForPlugins (juce::FileSearchPath (juce::File (PLEXA_TEST_PLUGIN_DIR).getChildFile ("lv2").getFullPathName()), false);
    // Neither path has to exist. Removing missing plug-ins leaves blacklisted entries alone, which
    // is why this one is still listed at the end.
    manager->knownList.addToBlacklist ("/plugins/Crashed.so");
    manager->knownList.addToBlacklist ("/plugins/Hung.so");
    pumpMessages();
    auto& p = openPage();

    // Each rule as the Operations menu offers it.
    struct Case
    {
        const char* what;
        std::function<void()> act;
        juce::StringArray gone;
    };

    const Case cases[] = {
        {"redundant",
         [&]
         {
             // Both answers are queued before the click, since the menu and then the confirmation
             // ask for them. This case goes through the real button, whereas the others call the
             // page's methods directly.
             ui.okCancelAnswers = {true};
             ui.menuAnswers = {juce::MyPluginListComponent::removeRedundantItem};
             mouse->press (p.getLocalPoint (&p.getOperationsButton(), p.getOperationsButton().getLocalBounds().getCentre()));
             mouse->release (p.getLocalPoint (&p.getOperationsButton(), p.getOperationsButton().getLocalBounds().getCentre()));
         },
         {"Echo VST3"}},
        {"missing", [&]
         { p.operationsMenuChosen (juce::MyPluginListComponent::removeMissingItem); },
         {"Echo VST", "Flanger VST", "Flanger VST3", "Gone LV2", "Gone VST"}},
        {"a blacklisted row by its menu", [&]
         {
             ui.menuAnswers = {juce::MyPluginListComponent::removeRowItem};
             // The row menu offers its actions for a single selected row, so the row is selected
             // before the menu is shown.
             p.getTable().selectRow (rowOf ("/plugins/Hung.so", ""));
             p.showRowMenu (rowOf ("/plugins/Hung.so", ""));
         },
         {"/plugins/Hung.so"}},
        {"all VST", [&]
         {
             ui.okCancelAnswers = {true};
             p.removeAllOfFormat (format ("VST"));
         },
         {"Here VST"}},
    };

    // The folder of an existing plug-in file can be shown, that of a
    // missing one cannot.
    EXPECT_TRUE (p.canShowFolder (rowOf ("Here", "VST")));
    EXPECT_FALSE (p.canShowFolder (rowOf ("Gone", "VST")));
    EXPECT_FALSE (p.canShowFolder (rowOf ("/plugins/Hung.so", "")));
    // The identifier is a URI, so the folder has to come from the bundle that the search above
    // found.
    EXPECT_TRUE (p.canShowFolder (rowOf ("PlexaTestGain", "LV2")));
    EXPECT_FALSE (p.canShowFolder (rowOf ("Gone", "LV2")));
    ui.menuAnswers = {juce::MyPluginListComponent::showRowFolderItem};
    // This runs before the removals, while "Here" is still in the list.
    p.getTable().selectRow (rowOf ("Here", "VST"));
    p.showRowMenu (rowOf ("Here", "VST"));
    ASSERT_EQ (ui.revealedFiles.size(), 1);
    // The file lies directly in the root, so what is revealed is its folder and not the file.
    EXPECT_EQ (ui.revealedFiles[0], folders.getRoot());

    for (auto& c : cases)
    {
        // Comparing the rows before and after shows exactly what a step took away, including rows
        // it should have spared. The names are sorted with case respected, so the expected lists
        // are written in that order and do not depend on the table's.
        auto before = scannedRows();
        c.act();
        pumpMessages();
        auto after = scannedRows();
        juce::StringArray gone;
        for (auto& row : before)
            if (! after.contains (row))
                gone.add (row);
        gone.sort (false);
        EXPECT_EQ (gone, c.gone) << c.what;
    }

    EXPECT_EQ (scannedRows(), juce::StringArray ("PlexaTestGain LV2", "/plugins/Crashed.so"));
    // Removals reach the stored list at once.
    auto stored = settings->getPluginListFile();
    // Reads the file again from disk, so the count below tests what was saved and not what the
    // settings still hold in memory.
    stored->reload();
    auto xml = stored->getXmlValue ("pluginList");
    ASSERT_NE (xml, nullptr);
    // One element for the gain plug-in and one for the blacklisted file; the built-ins are not
    // stored.
    EXPECT_EQ (xml->getNumChildElements(), 2);
}

// Covers what the menus offer for no selection and for two selected rows, and how confirmations
// decide over clearing the list.
TEST_F (PluginListPageTest, SelectionsMenusAndConfirmations)
{
    addKnownTypes ({makeType ("A", "VST3", "M"), makeType ("B", "VST3", "M"), makeType ("C", "VST3", "M"), makeType ("D", "VST3", "M"), makeType ("E", "VST3", "M"), makeType ("F", "VST3", "M")});
    auto& p = openPage();

    // Nothing selected: the Operations menu's selection items are off.
    using Page = juce::MyPluginListComponent;
    const auto& formats = manager->formatManager.getFormats();
    // A per-format menu item has the number of its group plus the format's index in the format
    // manager. For a format at index 2, the scan item would be scanFormatItem + 2.
    const auto vst = juce::String (formats.indexOf (&format ("VST"))), vst3 = juce::String (formats.indexOf (&format ("VST3")));
    const auto lv2 = juce::String (formats.indexOf (&format ("LV2")));
    // Zero is the result of a menu closed without a choice, so the menu is recorded and nothing is
    // carried out.
    ui.menuAnswers = {0};
    p.showOperationsMenu();
    auto menu = flattenMenu (*ui.menus.back());
    EXPECT_TRUE (menu.contains ("Remove selected plug-in(s) from list #" + juce::String (Page::removeSelectedItem) + " (off)"));
    EXPECT_TRUE (menu.contains ("Show folder containing selected plug-in #" + juce::String (Page::showFolderItem) + " (off)"));
    EXPECT_TRUE (menu.contains ("Scan for new or updated VST3 plug-ins #" + juce::String (Page::scanFormatItem + vst3.getIntValue())));
    EXPECT_TRUE (menu.contains ("Remove all VST3 plug-ins #" + juce::String (Page::removeAllOfFormatItem + vst3.getIntValue())));
    // Scanning is offered for a format without entries, but removing is not: the list holds VST3
    // types alone, so this item is off while the VST3 one is on.
    EXPECT_TRUE (menu.contains ("Remove all VST plug-ins #" + juce::String (Page::removeAllOfFormatItem + vst.getIntValue()) + " (off)"));
    EXPECT_TRUE (menu.contains ("Scan for new or updated LV2 plug-ins #" + juce::String (Page::scanFormatItem + lv2.getIntValue())));
    EXPECT_TRUE (menu.contains ("Remove all LV2 plug-ins #" + juce::String (Page::removeAllOfFormatItem + lv2.getIntValue()) + " (off)"));
    // The entries are joined because a string array looks for whole entries, and the format's name
    // could be part of a longer one.
    EXPECT_FALSE (menu.joinIntoString ("|").contains ("Built-In"));

    // A right click on a row while two are selected shows only the hints.
    const auto c = rowOf ("C", "VST3"), f = rowOf ("F", "VST3");
    ASSERT_LT (c, f);
    p.getTable().selectRow (c);
    // The last argument keeps the earlier selection, so C and F are selected together.
    p.getTable().selectRow (f, false, false);
    ui.menuAnswers = {0};
    mouse->click (cellCentre (c, 1), juce::ModifierKeys::rightButtonModifier);
    pumpMessages();
    EXPECT_EQ (flattenMenu (*ui.menus.back()),
               (juce::StringArray{"To use this pop-up menu, #1 (off)", "please select only one row in the table #2 (off)"}));

    // Both selected rows go, the higher one first.
    p.removeSelectedPlugins();
    pumpMessages();
    // Had C gone first, F would have moved up by one and its old index would have hit another row.
    EXPECT_EQ (scannedRows(), (juce::StringArray{"A VST3", "B VST3", "D VST3", "E VST3"}));
    EXPECT_EQ (p.getTable().getNumSelectedRows(), 0);

    // Cancel leaves the list alone; OK clears it, the built-ins stay.
    ui.okCancelAnswers = {false, true};
    // The answers are used in order: this first question is cancelled and the same command below
    // is confirmed.
    p.operationsMenuChosen (juce::MyPluginListComponent::clearListItem);
    pumpMessages();
    EXPECT_EQ (scannedRows().size(), 4);
    EXPECT_EQ (ui.shown.back().title, "Clear List");
    p.operationsMenuChosen (juce::MyPluginListComponent::clearListItem);
    pumpMessages();
    EXPECT_TRUE (scannedRows().isEmpty());
    EXPECT_EQ (p.getNumRows(), manager->builtInTypes.size());
}

// A format handed to the format manager without a record gets no item:
// nothing of it can be scanned or listed.
TEST_F (PluginListPageTest, AFormatWithoutARecordGetsNoOperationsItems)
{
    // The format manager takes ownership of the new format.
    manager->formatManager.addFormat (new FifthFormat());
    auto& p = openPage();

    ui.menuAnswers = {0};
    p.showOperationsMenu();
    const auto menu = flattenMenu (*ui.menus.back()).joinIntoString ("|");
    // Makes sure that the menu was really filled, as an empty one would pass the next check as
    // well.
    EXPECT_TRUE (menu.contains ("Scan for new or updated VST3 plug-ins")) << menu;
    EXPECT_FALSE (menu.contains (FifthFormat::formatName)) << menu;
}

// A real scan of a folder with a good plug-in, one that hangs until the
// scanner's time-out ends the run, and another good one: the page shows the
// scan's progress and stays usable all along, and ends with the hanging
// plug-in on the blacklist.
TEST_F (PluginListPageTest, ThePageDuringASlowScan)
{
    // Set before the scan starts and held to the end of the test, because the scan depends on it
    // throughout.
    ScopedEnvironmentVariable timeout (VeltropScanner::timeoutVariable, "4000");
    installScanner();
    addKnownTypes ({makeType ("Old One", "VST", "Acme")});
    // The leading letters put the hanging file between the two good ones. One is finished before
    // the hang, and the other can be found only if the scan goes on after it.
    auto folder = makePluginFolder ("Slow Plugins", {{"a Tone.so", "vst2/PlexaTestTone.so"}, {"b Hang.so", "misbehaving/vst2/PlexaTestHangOnLoad.so"}, {"c Tone.so", "vst2/PlexaTestTone.so"}});
    auto& p = openPage();
    EXPECT_TRUE (p.getOperationsButton().isVisible());
    EXPECT_FALSE (p.isShowingScanningPacifier());

    // Answers the question for the folders to search, which the scan command asks next.
    ui.searchPathAnswers.push_back (folder.getFullPathName());
    p.operationsMenuChosen (juce::MyPluginListComponent::scanFormatItem + manager->formatManager.getFormats().indexOf (&format ("VST")));
    ASSERT_TRUE (scanState().scanning) << ui.titles().joinIntoString (", ");
    EXPECT_FALSE (p.getOperationsButton().isVisible());

    // While the scanner waits for the hanging plug-in, the page shows what
    // it does.
    const auto hanging = folder.getChildFile ("b Hang.so").getFullPathName();
    // The scan runs in another program, so the test keeps the message loop going until the page
    // names the hanging file, for at most 8000 ms.
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return p.getProgressText().getText().endsWith (hanging); },
                                      8000))
        << p.getProgressText().getText();
    // Only "a Tone.so" has been dealt with at this point, hence 1 of 3.
    EXPECT_EQ (p.getProgressText().getText(), "1 of 3 done: " + hanging);
    EXPECT_TRUE (p.isShowingScanningPacifier());
    EXPECT_TRUE (p.getForceStopButton().isVisible());
    EXPECT_FALSE (p.getOperationsButton().isVisible());
    // The number of dots changes with time, so the text is compared up to the first one.
    EXPECT_TRUE (p.getBusyText().getShownText().startsWith ("Scanning VST plug-ins."));

    // The dots move on at every look at the scanner.
    const auto dots = p.getBusyText().getDotCount();
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return p.getBusyText().getDotCount() != dots; },
                                      2000));

    // The table answers meanwhile: a header click sorts, a row is selected
    // and removed.
    auto& header = p.getTable().getHeader();
    mouse->click (p.getLocalPoint (&header, header.getColumnPosition (header.getIndexOfColumnId (3, true)).getCentre()));
    pumpMessages();
    EXPECT_EQ (header.getSortColumnId(), 3);
    // The row is looked up again after the sort, which may have moved it.
    mouse->click (cellCentre (rowOf ("Old One", "VST"), 1));
    EXPECT_EQ (p.getTable().getSelectedRow(), rowOf ("Old One", "VST"));
    p.removeSelectedPlugins();
    pumpMessages();
    EXPECT_EQ (rowOf ("Old One", "VST"), -1);

    // A second page made now shows the same scan at once.
    {
        juce::MyPluginListComponent second (manager->formatManager,
                                            manager->knownList,
                                            PluginScanProtocol::getCrashListFile (folders.getSettingsFolder()),
                                            settings->getPluginListFile(),
                                            scanState(),
                                            ui);
        // No messages are pumped after construction, so the page must have read the shared scan
        // state in its constructor.
        EXPECT_TRUE (second.isShowingScanningPacifier());
        EXPECT_EQ (second.getBusyText().getShownText(), "Scanning VST plug-ins...");
    }

    ASSERT_TRUE (waitForScanToFinish (30000));
    EXPECT_FALSE (p.isShowingScanningPacifier());
    EXPECT_TRUE (p.getOperationsButton().isVisible());
    EXPECT_FALSE (p.getForceStopButton().isVisible());
    EXPECT_FALSE (PluginScanProtocol::getStatusFile (folders.getSettingsFolder()).exists());

    auto known = manager->knownList.getTypes();
    // Compared by path, since both files are copies of one plug-in and their names would not tell
    // them apart. Finding "c Tone.so" shows that the scan went on after the time-out.
    for (auto* name : {"a Tone.so", "c Tone.so"})
        EXPECT_TRUE (std::any_of (known.begin(), known.end(), [&] (const juce::PluginDescription& d)
                                  { return d.fileOrIdentifier == folder.getChildFile (name).getFullPathName(); }))
            << name;
    EXPECT_EQ (manager->knownList.getBlacklistedFiles(), juce::StringArray (hanging));
    EXPECT_EQ (p.getCellText (p.getNumRows() - 1, 1), hanging);
    // The removal made during the scan was kept.
    EXPECT_EQ (rowOf ("Old One", "VST"), -1);
}
