/*
 * Shows the known plug-ins as a table, with the blacklisted files as extra rows after them, and
 * lets the user remove entries, open their folders and start scans. A row number is a position in
 * the known list, or in the blacklist once the number of types is subtracted, and painting, the
 * menus and removal rely on that one mapping. The table model reads through the page and sorts the
 * list itself; a change message from the list then brings a new sort and a new row count. Scanning
 * is handed to the scan operations object, which reports back through scanStateShown and so
 * switches the bottom strip between the operations button and the busy display. Menu choices come
 * back as item ids, which are turned into calls on the list, the formats or the scan operations.
 */
#include "gui/hosting/MyPluginListComponent.h"

#include "hosting/PluginFormats.h"
#include "hosting/PluginScanProtocol.h"
#include "platform/UiServices.h"

#include <algorithm>

namespace juce
{

namespace
{
constexpr int headerHeight = 22;
constexpr int rowHeight = 20;
constexpr int buttonWidth = 120;
constexpr int stripHeight = 24;
constexpr int busyTextWidth = 240;

// Compares at most the first five characters, ignoring case, and fewer if either name is shorter.
// "Acme Audio" and "ACME Ltd" agree because "Acme " matches "ACME "; an empty name gives length 0
// and agrees with any other.
bool manufacturersAgree (const String& a, const String& b)
{
    const auto length = jmin (5, a.length(), b.length());
    return a.substring (0, length).equalsIgnoreCase (b.substring (0, length));
}
} // namespace

//==============================================================================
class MyPluginListComponent::TableModel final : public TableListBoxModel
{
public:
    TableModel (MyPluginListComponent& pageToShow, MyKnownPluginList& knownList)
        : page (pageToShow)
        , list (knownList)
    {
    }

    int getNumRows() override { return page.getNumRows(); }

    void paintRowBackground (Graphics& g, int, int, int, bool selected) override
    {
        // A selected row gets a colour halfway between the list's background and its text colour,
        // so it follows the look-and-feel without a highlight colour of its own.
        const auto background = page.table.findColour (ListBox::backgroundColourId);
        g.fillAll (selected ? background.interpolatedWith (page.table.findColour (ListBox::textColourId), 0.5f) : background);
    }

    void paintCell (Graphics& g, int row, int columnId, int width, int height, bool) override
    {
        const auto text = page.getCellText (row, columnId);

        // Blank cells are common: a blacklisted row has text only in the name and description
        // columns.
        if (text.isEmpty())
            return;

        const auto textColour = page.table.findColour (ListBox::textColourId);

        // Rows from the number of types upwards are blacklisted files, and this test comes first
        // so that their name cell also takes the warning colour.
        if (row >= list.getNumTypes())
            g.setColour (Colour (blacklistedTextColour));
        else if (columnId == nameColumn)
            g.setColour (textColour);
        else
            g.setColour (textColour.interpolatedWith (Colours::transparentBlack, 0.3f));

        // The font follows the row height: a row of 20 gives 14 pixel text. The text starts 4
        // pixels in and is 6 narrower than the cell, which leaves 2 free on the right, and it may
        // be squeezed to 0.9 of its width.
        g.setFont (Font ((float) height * 0.7f, Font::bold));
        g.drawFittedText (text, 4, 0, width - 6, height, Justification::centredLeft, 1, 0.9f);
    }

    void cellClicked (int row, int, const MouseEvent& e) override
    {
        // A click without the right button is left to the table's own selection handling.
        if (! e.mods.isRightButtonDown() || ! isPositiveAndBelow (row, getNumRows()))
            return;

        // The menu opens from a later message, after this mouse callback has returned. The page
        // may be deleted by then, so only a weak reference travels with the message, and
        // showRowMenu checks the row again because the list may have shrunk.
        WeakReference<MyPluginListComponent> weakPage (&page);
        MessageManager::callAsync ([weakPage, row]
                                   {
                                       if (auto* p = weakPage.get())
                                           p->showRowMenu (row); });
    }

    void sortOrderChanged (int columnId, bool forwards) override
    {
        // Sorting reorders the known list itself and not a view of it, so a row number kept across
        // a sort may name another plug-in afterwards.
        switch (columnId)
        {
            case nameColumn:
                list.sort (KnownPluginList::sortAlphabetically, forwards, true);
                break;
            case formatColumn:
                list.sort (KnownPluginList::sortByFormat, forwards, true);
                break;
            case categoryColumn:
                list.sort (KnownPluginList::sortByCategory, forwards, true);
                break;
            case manufacturerColumn:
                list.sort (KnownPluginList::sortByManufacturer, forwards, true);
                break;
            default:
                // The description column ends here; its header is also created without the
                // sortable flag.
                return;
        }

        // The table is refreshed here too, since a click on a header reaches this method without
        // passing through changeListenerCallback.
        page.table.updateContent();
        page.table.repaint();
    }

    void deleteKeyPressed (int) override { page.removeSelectedPlugins(); }

private:
    MyPluginListComponent& page;
    // Both references must outlive the model; the page owns the model and drops it together with
    // itself.
    MyKnownPluginList& list;
};

//==============================================================================
MyPluginListComponent::MyPluginListComponent (AudioPluginFormatManager& manager,
                                              MyKnownPluginList& knownList,
                                              const File& crashList,
                                              PropertiesFile* listFile,
                                              PluginScanState& scanStateToShow,
                                              UiServices& uiToUse)
    : scanState (scanStateToShow)
    , ui (uiToUse)
    , formatManager (manager)
    , list (knownList)
    , crashListFile (crashList)
    , pluginListFile (listFile)
{
    // The model exists before the table is given it, and the table keeps only a bare pointer, so
    // the page has to hold on to it.
    tableModel = std::make_unique<TableModel> (*this, list);
    table.setModel (tableModel.get());

    auto& header = table.getHeader();
    const auto defaults = TableHeaderComponent::defaultFlags;
    // The sortedForwards flag makes the name column the initial order, which the reSortTable call
    // further down applies to the list.
    header.addColumn ("Name", nameColumn, 300, 100, 700, defaults | TableHeaderComponent::sortedForwards);
    header.addColumn ("Format", formatColumn, 90, 80, 80, defaults & ~TableHeaderComponent::resizable);
    header.addColumn ("Category", categoryColumn, 100, 100, 200, defaults);
    header.addColumn ("Manufacturer", manufacturerColumn, 300, 100, 300, defaults);
    header.addColumn ("Description", descriptionColumn, 440, 100, 500, defaults & ~TableHeaderComponent::sortable);
    table.setHeaderHeight (headerHeight);
    table.setRowHeight (rowHeight);
    table.setMultipleSelectionEnabled (true);
    addAndMakeVisible (table);

    operationsButton.setButtonText ("Operations...");
    operationsButton.setTriggeredOnMouseDown (true);
    operationsButton.onClick = [this]
    { showOperationsMenu(); };
    addAndMakeVisible (operationsButton);

    // The busy text, the progress text and the stop button are added hidden; showScanningPacifier
    // shows and hides the three together.
    addChildComponent (busyText);

    progressText.setColour (Label::textColourId, Colour (busyTextColour));
    progressText.setMinimumHorizontalScale (0.5f);
    addChildComponent (progressText);

    forceStopButton.setColour (TextButton::textColourOffId, Colour (blacklistedTextColour));
    forceStopButton.setButtonText ("FORCE SCAN STOP");
    forceStopButton.onClick = [this]
    { scanState.forceStop(); };
    addChildComponent (forceStopButton);

    // This runs resized() at once, so the child components have to be set up by this point.
    setSize (400, 600);

    // The widgets and the table must be complete before the scan operations are created below,
    // because their first look at the scan state may call scanStateShown while scanOperations is
    // still null. For the same reason scanStateShown must not use that pointer.
    list.addChangeListener (this);
    table.updateContent();
    header.reSortTable();

    // The first look at the scan state (busy display, or a reload of the
    // list), then the crash list, then following the scan state.
    scanOperations = std::make_unique<PluginScanOperations> (formatManager,
                                                             list,
                                                             crashListFile,
                                                             pluginListFile,
                                                             scanState,
                                                             ui,
                                                             [this] (bool running)
                                                             { scanStateShown (running); });
    // The button goes as soon as a scan is starting, before the first running report, so that a
    // second one can't be started from the menu in between. scanStateShown (false) brings it back.
    scanOperations->onScanStarting = [this]
    { operationsButton.setVisible (false); };
}

MyPluginListComponent::~MyPluginListComponent()
{
    // Callbacks into the page are cut off first: the list's messages, then the scan operations
    // with their captured pointer to this page. The table then lets go of its model, so the order
    // in which the members are destroyed no longer matters to it.
    list.removeChangeListener (this);
    scanOperations.reset();
    table.setModel (nullptr);
}

//==============================================================================
void MyPluginListComponent::resized()
{
    // In a page of 800 by 600 the inner area is 784 by 596. The strip takes 24 from the bottom and
    // a gap of 8 follows, which leaves the table 564 high.
    auto area = getLocalBounds().reduced (8, 2);
    auto strip = area.removeFromBottom (jmin (stripHeight, area.getHeight()));

    // The two buttons share one place, as the stop button takes over from the operations button
    // during a scan. The jmin calls keep the pieces inside a page that is smaller than they are.
    const auto buttons = strip.withWidth (jmin (buttonWidth, strip.getWidth()));
    operationsButton.setBounds (buttons);
    forceStopButton.setBounds (buttons);

    // With a page width of 800 the texts run from 136 to 772, which is 636: the busy text takes
    // 240, a gap takes 8 and the progress text gets 388.
    auto texts = strip.withLeft (buttons.getRight() + 8).withTrimmedRight (20);
    busyText.setBounds (texts.removeFromLeft (jmin (busyTextWidth, texts.getWidth())));
    progressText.setBounds (texts.withTrimmedLeft (8));

    table.setBounds (area.withTrimmedBottom (8));
}

//==============================================================================
void MyPluginListComponent::changeListenerCallback (ChangeBroadcaster*)
{
    // Only the known list: the scan state reaches scanStateShown through
    // the scan operations.
    table.getHeader().reSortTable();
    // reSortTable only asks for a sort, which reaches the model's sortOrderChanged in a later
    // message. The row count is therefore brought up to date here, without waiting for it.
    table.updateContent();
    repaint();
}

void MyPluginListComponent::scanStateShown (bool scannerRunning)
{
    // The visibility of the busy text serves as the memory of whether a scan is already on show,
    // so no separate flag has to be kept in step with it.
    if (scannerRunning)
    {
        // The first look shows the busy text as it starts; each later one
        // moves its dots on.
        if (busyText.isVisible())
            busyText.advance();
        else
            showScanningPacifier (true);

        // The status is read again on each running report, the first included, after
        // showScanningPacifier has emptied the label.
        updateProgressText();
        return;
    }

    showScanningPacifier (false);
    // A scan that ended before the busy display was ever shown hid the
    // button as it started.
    operationsButton.setVisible (true);
}

void MyPluginListComponent::showScanningPacifier (bool show)
{
    // Repeated calls with the same value must stop here, or each one would reset the busy text and
    // empty the progress label.
    if (busyText.isVisible() == show)
        return;

    busyText.setText ("Scanning " + scanState.scanLabel + " plug-ins");
    busyText.setVisible (show);
    progressText.setVisible (show);
    // Emptied on both showing and hiding, so a new scan never starts with the last file of the one
    // before.
    progressText.setText ({}, dontSendNotification);
    forceStopButton.setVisible (show);
    operationsButton.setVisible (! show);
}

void MyPluginListComponent::updateProgressText()
{
    // The status file is looked up in the folder that holds the scan's result file. If it can't be
    // read the text stays empty and the label is cleared; otherwise it reads like "3 of 12 done: "
    // and the current file.
    PluginScanProtocol::Status status;
    const auto settingsFolder = scanState.resultFile.getParentDirectory();
    String text;

    if (PluginScanProtocol::readStatus (PluginScanProtocol::getStatusFile (settingsFolder), status))
        text << status.filesDone << " of " << status.filesFound << " done: " << status.currentFile;

    progressText.setText (text, dontSendNotification);
}

//==============================================================================
int MyPluginListComponent::getNumRows() const
{
    // With 10 types and 2 blacklisted files there are 12 rows: 0 to 9 are types, 10 and 11 are the
    // blacklist entries 0 and 1.
    return list.getNumTypes() + list.getBlacklistedFiles().size();
}

String MyPluginListComponent::getCellText (int row, int columnId) const
{
    const auto numTypes = list.getNumTypes();

    if (row >= numTypes)
    {
        const auto& blacklist = list.getBlacklistedFiles();

        // The table may still ask for a row that has just gone from the list, so an index out of
        // range gives an empty text and is not an error.
        if (! isPositiveAndBelow (row - numTypes, blacklist.size()))
            return {};

        return columnId == nameColumn ? blacklist[row - numTypes] : columnId == descriptionColumn ? String (deactivatedText)
                                                                                                  : String();
    }

    // The array is a local copy, so the reference taken from it below stays valid until the method
    // returns.
    const auto types = list.getTypes();

    if (! isPositiveAndBelow (row, types.size()))
        return {};

    const auto& type = types.getReference (row);

    switch (columnId)
    {
        case nameColumn:
            return type.name;
        case formatColumn:
            return type.pluginFormatName;
        case categoryColumn:
            return type.category.isNotEmpty() ? type.category : String ("-");
        case manufacturerColumn:
            return type.manufacturerName;
        case descriptionColumn:
        {
            StringArray parts;

            // The descriptive name is left out when it only repeats the name column. A differing
            // name "Big Reverb" with version 1.2 gives "Big Reverb - 1.2"; removing empty parts
            // avoids a stray dash when one of the two is missing.
            if (type.descriptiveName != type.name)
                parts.add (type.descriptiveName);

            parts.add (type.version);
            parts.removeEmptyStrings();
            return parts.joinIntoString (" - ");
        }
        default:
            return {};
    }
}

//==============================================================================
void MyPluginListComponent::showOperationsMenu()
{
    PopupMenu menu;
    menu.addItem (clearListItem, "Clear list");
    menu.addSeparator();

    const auto formats = formatManager.getFormats();
    const auto types = list.getTypes();

    // Only formats that their records scan: a format without one gets no
    // item, whatever the format manager holds.
    auto isScanned = [] (AudioPluginFormat& format)
    {
        // All three conditions are needed: the format has a record, the record says it is scanned,
        // and the format itself is able to scan.
        auto* record = PluginFormats::of (format);
        return record != nullptr && record->isScanned() && format.canScanForPlugins();
    };

    for (int i = 0; i < formats.size(); ++i)
    {
        if (! isScanned (*formats[i]))
            continue;

        auto hasTypes = std::any_of (types.begin(), types.end(), [&] (const PluginDescription& type)
                                     { return type.pluginFormatName == formats[i]->getName(); });
        // The id carries the format's index in the manager's list, and skipped formats keep their
        // number. If the second of three is skipped, the ids are the base plus 0 and plus 2. The
        // item is greyed out when the list holds no plug-in of that format.
        menu.addItem (removeAllOfFormatItem + i, "Remove all " + formats[i]->getName() + " plug-ins", hasTypes);
    }

    menu.addSeparator();
    menu.addItem (removeSelectedItem, "Remove selected plug-in(s) from list", table.getNumSelectedRows() > 0);
    menu.addItem (removeMissingItem, "Remove any plug-ins whose files no longer exist");
    menu.addItem (removeRedundantItem, "Remove \"redundant\" plug-ins");
    menu.addSeparator();
    // With nothing selected getSelectedRow gives -1, which getFileOfRow turns into an empty file,
    // so the item is disabled.
    menu.addItem (showFolderItem, "Show folder containing selected plug-in", canShowFolder (table.getSelectedRow (0)));
    menu.addSeparator();

    for (int i = 0; i < formats.size(); ++i)
        if (isScanned (*formats[i]))
            menu.addItem (scanFormatItem + i, "Scan for new or updated " + formats[i]->getName() + " plug-ins");

    menu.addSeparator();
    menu.addItem (scanFilesItem, "Select plug-in file(s) to scan...");
    menu.addItem (scanFilesDirectlyItem, "Select and scan directly...");

    // The row whose folder the menu offers is the one selected now.
    const auto row = table.getSelectedRow (0);
    // The row was read before the menu opened, so a selection that changes while it is up can't
    // redirect the folder item to another plug-in.
    const auto chosen = ui.showMenu (menu);

    if (chosen == showFolderItem)
        showFolderOfSelected (row);
    else
        operationsMenuChosen (chosen);
}

void MyPluginListComponent::operationsMenuChosen (int itemId)
{
    // The ids are decoded against a fresh list of formats, which must have the same order as when
    // the menu was built, since the offset from the base is used as an index.
    const auto formats = formatManager.getFormats();

    // The upper bound matters as much as the lower one: an id beyond the last format falls through
    // to the next range and then to the single items.
    if (itemId >= scanFormatItem && isPositiveAndBelow (itemId - scanFormatItem, formats.size()))
    {
        scanFormatWithScanner (*formats[itemId - scanFormatItem]);
        return;
    }

    if (itemId >= removeAllOfFormatItem && isPositiveAndBelow (itemId - removeAllOfFormatItem, formats.size()))
    {
        removeAllOfFormat (*formats[itemId - removeAllOfFormatItem]);
        return;
    }

    switch (itemId)
    {
        case clearListItem:
            confirmClearList();
            break;
        case removeSelectedItem:
            removeSelectedPlugins();
            break;
        case removeMissingItem:
            removeMissingPlugins();
            break;
        // The question is asked here and not in removeRedundantPlugins, so a direct call to that
        // method removes without asking.
        case removeRedundantItem:
            if (ui.askOkCancel ("Remove \"redundant\" plug-ins",
                                "This will remove VST3 plug-ins if an equivalent VST is available.\n"
                                "Are you sure you want to do this?"))
                removeRedundantPlugins();
            break;
        case showFolderItem:
            showFolderOfSelected (table.getSelectedRow (0));
            break;
        case scanFilesItem:
            scanFilesWithScanner (true);
            break;
        case scanFilesDirectlyItem:
            scanFilesWithScanner (false);
            break;
        // An id that matches no range and no case changes nothing.
        default:
            break;
    }
}

void MyPluginListComponent::showRowMenu (int row)
{
    // The call arrives later than the click that caused it, so the row may no longer exist.
    if (! isPositiveAndBelow (row, getNumRows()))
        return;

    PopupMenu menu;

    // The items act on the clicked row alone. With several rows selected that would be ambiguous,
    // so two disabled lines of text take their place.
    if (table.getNumSelectedRows() > 1)
    {
        menu.addItem (hintItem1, "To use this pop-up menu,", false);
        menu.addItem (hintItem2, "please select only one row in the table", false);
    }
    else
    {
        menu.addItem (removeRowItem, "Remove plug-in from list");
        menu.addItem (showRowFolderItem, "Show folder containing plug-in", canShowFolder (row));
    }

    rowMenuChosen (row, ui.showMenu (menu));
}

void MyPluginListComponent::rowMenuChosen (int row, int itemId)
{
    if (itemId == removeRowItem)
        removePluginItem (row);
    else if (itemId == showRowFolderItem)
        showFolderOfSelected (row);
}

//==============================================================================
void MyPluginListComponent::removePluginItem (int row)
{
    // Types are tried first, then the blacklist with the number of types taken off: with 10 types,
    // row 11 is blacklist entry 1. A row outside both does nothing.
    const auto types = list.getTypes();

    if (isPositiveAndBelow (row, types.size()))
    {
        list.removeType (types.getReference (row));
        return;
    }

    const auto& blacklist = list.getBlacklistedFiles();

    if (row >= types.size() && isPositiveAndBelow (row - types.size(), blacklist.size()))
    {
        // The name is copied out first, because the removal changes the array that it comes from.
        const auto file = blacklist[row - types.size()];
        list.removeFromBlacklist (file);
    }
}

void MyPluginListComponent::removeSelectedPlugins()
{
    // From the end, so the lower row numbers stay valid.
    for (int row = getNumRows() - 1; row >= 0; --row)
        if (table.isRowSelected (row))
            removePluginItem (row);

    // The selection is kept by row number, and after the removals those numbers would point at
    // other plug-ins.
    table.deselectAllRows();
}

void MyPluginListComponent::removeMissingPlugins()
{
    // The loop walks a copy, so removing from the list shifts none of the indices still to come.
    const auto types = list.getTypes();

    for (int i = types.size(); --i >= 0;)
    {
        const auto& type = types.getReference (i);
        AudioPluginFormat* format = nullptr;

        for (auto* f : formatManager.getFormats())
            if (f->getName() == type.pluginFormatName)
                format = f;

        // A plug-in whose format the manager doesn't hold counts as missing too, since nothing can
        // confirm that it still exists.
        if (format == nullptr || ! format->doesPluginStillExist (type))
            list.removeType (type);
    }
}

bool MyPluginListComponent::isRedundantBeside (const PluginDescription& candidate, const PluginDescription& other)
{
    // The record of the candidate's format may name one other format that it is redundant beside.
    // The other plug-in must be of that format, have an agreeing manufacturer, and share either
    // the descriptive name or the plain name, ignoring case. The relation is one-way, so swapping
    // the arguments can change the answer.
    auto* record = PluginFormats::find (candidate.pluginFormatName);

    return record != nullptr && record->redundantBeside != nullptr && other.pluginFormatName == record->redundantBeside
           && manufacturersAgree (other.manufacturerName, candidate.manufacturerName)
           && (other.descriptiveName.equalsIgnoreCase (candidate.descriptiveName) || other.name.equalsIgnoreCase (candidate.name));
}

void MyPluginListComponent::removeRedundantPlugins()
{
    // The candidates come from a copy taken at the start, so the removals don't disturb this loop.
    const auto types = list.getTypes();

    for (auto& candidate : types)
    {
        auto* record = PluginFormats::find (candidate.pluginFormatName);

        // isRedundantBeside would reject such a candidate as well; leaving early saves fetching
        // and searching the list for it.
        if (record == nullptr || record->redundantBeside == nullptr)
            continue;

        // The list is fetched again for each candidate, so a plug-in removed earlier in the loop
        // no longer counts as a reason to remove another. If two formats named each other, the
        // first of a pair would go and the second would stay.
        const auto current = list.getTypes();

        if (std::any_of (current.begin(), current.end(), [&] (const PluginDescription& other)
                         { return isRedundantBeside (candidate, other); }))
            list.removeType (candidate);
    }
}

void MyPluginListComponent::removeAllOfFormat (AudioPluginFormat& format)
{
    // The question comes before the list is touched, so cancelling leaves it as it was.
    if (! ui.askOkCancel ("Remove all " + format.getName() + " plug-ins", "Are you sure?"))
        return;

    for (auto& type : list.getTypesForFormat (format))
        list.removeType (type);
}

void MyPluginListComponent::confirmClearList()
{
    if (ui.askOkCancel ("Clear List",
                        "This will remove ALL plug-ins from the list, except for built-in and bundled plug-ins.\n"
                        "If you do this, you will have to scan all of your plug-ins again.\n\n"
                        "You probably DO NOT want to do this. Click CANCEL if not.\n\n"
                        "Click OK only if you are SURE you want do do this."))
        list.clear();
}

File MyPluginListComponent::getFileOfRow (int row) const
{
    const auto types = list.getTypes();

    // Blacklisted rows and -1 end here with an empty file, which is why the folder items are
    // disabled for them.
    if (! isPositiveAndBelow (row, types.size()))
        return {};

    const auto& type = types.getReference (row);

    // As the format's record finds it (an LV2 plug-in, named by its URI, by
    // its bundle).
    for (auto* format : formatManager.getFormats())
        if (auto* record = PluginFormats::of (*format); record != nullptr && type.pluginFormatName == record->name && record->fileOf != nullptr)
            return record->fileOf (*format, type);

    return {};
}

bool MyPluginListComponent::canShowFolder (int row) const
{
    const auto file = getFileOfRow (row);
    // The file has to exist now: a plug-in can stay in the list after its file is gone, until it
    // is removed as missing.
    return file != File() && file.exists();
}

void MyPluginListComponent::showFolderOfSelected (int row)
{
    // The folder itself is opened: revealing a bundle, which is a folder,
    // would open the bundle instead of the folder that holds it.
    if (canShowFolder (row))
        ui.revealFile (getFileOfRow (row).getParentDirectory());
}

//==============================================================================
void MyPluginListComponent::scanFormatWithScanner (AudioPluginFormat& format)
{
    // The end of the scan isn't reported through this call; the page learns of it in
    // scanStateShown.
    scanOperations->scanFormatWithScanner (format);
}

void MyPluginListComponent::scanFilesWithScanner (bool useScanner)
{
    // True comes from the menu item that selects files to scan, false from the one that scans them
    // directly.
    scanOperations->scanFilesWithScanner (useScanner);
}

bool MyPluginListComponent::isInterestedInFileDrag (const StringArray&)
{
    // Any drag is accepted, whatever the files are, and the decision about them is left to the
    // scan operations once they are dropped.
    return true;
}

void MyPluginListComponent::filesDropped (const StringArray& files, int x, int y)
{
    scanOperations->filesDropped (files, x, y);
}

} // namespace juce
