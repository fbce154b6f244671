#pragma once

#include "gui/toolkit/GuiTheme.h"
#include "gui/toolkit/Meters.h"
#include "hosting/MyKnownPluginList.h"
#include "hosting/PluginScanOperations.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{

// The page of every plug-in the host knows: one table row per known
// description, then one red row per blacklisted file. From it a person
// removes entries (all, by format, selected, missing, "redundant") and
// starts scans, which the scanner program performs (PluginScanOperations).
// While the scanner runs, an animated busy text, the scanner's progress
// (plug-ins done of those found, and the file being examined) and a
// "FORCE SCAN STOP" button take the place of the "Operations..." button;
// the table stays usable.
//
// The page follows the known list (a change re-sorts quietly and repaints)
// and the process's scan state (busy display, or a reload of the list the
// scanner wrote). Deleting the page does not stop a scan.
//
// Message thread only. The known list is copied under its own lock before
// the page works on it, and changed one entry at a time.
class MyPluginListComponent final : public Component,
                                    public FileDragAndDropTarget,
                                    private ChangeListener
{
public:
    enum ColumnId
    {
        nameColumn = 1,
        formatColumn = 2,
        categoryColumn = 3,
        manufacturerColumn = 4,
        descriptionColumn = 5
    };

    // Operations menu items; the per-format ones add the format's index in
    // the format manager.
    enum OperationsItem
    {
        clearListItem = 1,
        removeSelectedItem = 2,
        removeMissingItem = 3,
        removeRedundantItem = 4,
        showFolderItem = 5,
        scanFilesItem = 6,
        scanFilesDirectlyItem = 7,
        removeAllOfFormatItem = 100,
        scanFormatItem = 200
    };

    // Row menu items.
    enum RowItem
    {
        hintItem1 = 1,
        hintItem2 = 2,
        removeRowItem = 3,
        showRowFolderItem = 4
    };

    static constexpr uint32 busyTextColour = 0xff00ff00;
    static constexpr uint32 blacklistedTextColour = 0xffff0000;
    static constexpr const char* deactivatedText = "Deactivated after failing to initialise correctly";

    // scanState and ui (the editor's root's, through which its menus and
    // questions go) outlive the page.
    MyPluginListComponent (AudioPluginFormatManager& formatManager,
                           MyKnownPluginList& list,
                           const File& crashListFile,
                           PropertiesFile* pluginListFile,
                           PluginScanState& scanState,
                           UiServices& ui);
    ~MyPluginListComponent() override;

    void resized() override;

    //==========================================================================
    void showScanningPacifier (bool show);
    bool isShowingScanningPacifier() const noexcept { return busyText.isVisible(); }

    void showOperationsMenu();
    void operationsMenuChosen (int itemId);
    // The selected row the menu's "Show folder" item was built for.
    void showRowMenu (int row);
    void rowMenuChosen (int row, int itemId);

    void removePluginItem (int row);
    void removeSelectedPlugins();
    void removeMissingPlugins();
    void removeRedundantPlugins();
    void removeAllOfFormat (AudioPluginFormat& format);
    void confirmClearList();
    bool canShowFolder (int row) const;
    // The file (or bundle) of a row's plug-in; nothing for a blacklisted row.
    File getFileOfRow (int row) const;
    void showFolderOfSelected (int row);

    // The manufacturer and name rules that make an entry "redundant" beside
    // one of the format its record names (a VST3 beside a VST).
    static bool isRedundantBeside (const PluginDescription& candidate, const PluginDescription& other);

    //==========================================================================
    // Scans (through the scanner program unless said otherwise).
    void scanFormatWithScanner (AudioPluginFormat& format);
    void scanFilesWithScanner (bool useScanner);
    bool isInterestedInFileDrag (const StringArray& files) override;
    void filesDropped (const StringArray& files, int x, int y) override;

    //==========================================================================
    // The text of a cell as the table shows it; empty for no text.
    String getCellText (int row, int columnId) const;
    int getNumRows() const;

    TableListBox& getTable() noexcept { return table; }
    TextPacifier& getBusyText() noexcept { return busyText; }
    Label& getProgressText() noexcept { return progressText; }
    TextButton& getOperationsButton() noexcept { return operationsButton; }
    TextButton& getForceStopButton() noexcept { return forceStopButton; }

private:
    class TableModel;

    void changeListenerCallback (ChangeBroadcaster* source) override;
    void scanStateShown (bool scannerRunning);
    void updateProgressText();

    PluginScanState& scanState;
    UiServices& ui;
    AudioPluginFormatManager& formatManager;
    MyKnownPluginList& list;
    File crashListFile;
    TableListBox table;
    PropertiesFile* pluginListFile;
    TextPacifier busyText{Colour (busyTextColour)};
    Label progressText;
    TextButton forceStopButton, operationsButton;
    std::unique_ptr<TableModel> tableModel;
    std::unique_ptr<PluginScanOperations> scanOperations;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MyPluginListComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyPluginListComponent)
};

} // namespace juce
