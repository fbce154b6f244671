/*
 * Edits plug-in subsets, which are files in one folder per kind: a file tree on the left picks a
 * folder or subset, the middle list shows the known plug-ins, and the right list shows the entries
 * of the open subset. selectionChanged is the centre: it derives currentFile, currentIsSubset,
 * subsetEditable and the enabled buttons from the tree, and loads the entries. Adding and removing
 * change only the array in memory until saveSubset writes it. Creating, renaming and deleting go
 * through PluginSubsetFiles, report a failure and end in resetTree, which brings page and disk
 * back together.
 */
#include "gui/hosting/PluginSubsetComponent.h"

#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/Labels.h"
#include "gui/toolkit/PopupEditors.h"
#include "platform/UiServices.h"

namespace
{
constexpr int rowHeight = 24;
constexpr int rowGap = 6;
constexpr int columnGap = 10;

// Item ids of the kind box. They start at 1 because a combo box uses 0 for "nothing selected".
enum KindId
{
    instrumentsId = 1,
    audioEffectsId = 2,
    midiEffectsId = 3
};

void setUpButton (juce::Component& page, juce::TextButton& button, const juce::String& text, const juce::String& tooltip, bool enabled = true)
{
    button.setButtonText (text);
    button.setTooltip (tooltip);
    button.setEnabled (enabled);
    page.addAndMakeVisible (button);
}

void selectAll (juce::ListBox& list, int size)
{
    // Row numbers are inclusive, so 5 entries select rows 0 to 4. The last argument keeps the list
    // from scrolling to the end of the selection.
    list.selectRangeOfRows (0, size - 1, true);
}

// The three controls of a list's bottom row: two from the left, 10 pixels
// apart, one at the right end.
void layOutListButtons (juce::Rectangle<int> row, juce::TextButton& left, juce::TextButton& next, juce::TextButton& right)
{
    // Thirds, as long as every text fits its third.
    const auto room = juce::jmax (0, row.getWidth() - 2 * columnGap);
    // The division's remainder goes to the last button: a row 322 wide has room for 302, wanted as
    // 100, 100 and 102.
    const auto third = room / 3;
    const auto widths = fitWidthsToTexts ({third, third, room - 2 * third},
                                          {widthToShow (left, row.getHeight()), widthToShow (next, row.getHeight()), widthToShow (right, row.getHeight())},
                                          room);
    left.setBounds (row.withWidth (widths[0]));
    next.setBounds (row.withX (row.getX() + widths[0] + columnGap).withWidth (widths[1]));
    // Placed from the right edge rather than after its neighbour, so it stays flush with the list
    // above it.
    right.setBounds (row.withX (row.getRight() - widths[2]).withWidth (widths[2]));
}
} // namespace

PluginSubsetComponent::PluginSubsetComponent (UserSettings& settingsToUse, UiServices& uiToUse)
    : settings (settingsToUse)
    , ui (uiToUse)
    , factoryVstFolderPath (settings.getFactoryVstFolder().getFullPathName())
{
    // Starts as the whole sorted list, which is also what an empty search gives.
    available = pluginManager->sortedTypes;

    // Only a starting point: the kind chosen at the end of the constructor replaces this folder.
    // Contents are read in the background, so the tree can fill some time after the call.
    directoryList.setDirectory (settings.getPluginSubsetsFolder(), true, true);
    fileTree.setDefaultOpenness (true);
    fileTree.addListener (this);
    scannerThread.startThread (juce::Thread::Priority::low);

    setUpButton (*this, refreshButton, "Refresh", "Refresh the files view and select root folder");
    refreshButton.onClick = [this]
    {
        // Runs before the rescan, so that a kind's folder deleted outside the program is back when
        // the tree is read again.
        createSubsetFolders();
        resetTree();
    };

    kindBox.addItem ("Instruments", instrumentsId);
    kindBox.addItem ("Audio Effects", audioEffectsId);
    kindBox.addItem ("MIDI Effects", midiEffectsId);
    kindBox.onChange = [this]
    { setKind(); };
    addAndMakeVisible (kindBox);

    addAndMakeVisible (fileTree);

    // This and the next three buttons start disabled; selectionChanged enables those that suit the
    // selected item.
    setUpButton (*this, newFolderButton, "New Folder", "Add new subfolder in selected folder", false);
    newFolderButton.onClick = [this]
    { createFolderOrSubset (true); };
    setUpButton (*this, newSubsetButton, "New Subset", "Add new subset in selected folder", false);
    newSubsetButton.onClick = [this]
    { createFolderOrSubset (false); };
    setUpButton (*this, deleteButton, "Delete", "Delete current subset", false);
    deleteButton.onClick = [this]
    { deleteItem(); };
    setUpButton (*this, renameButton, "Rename", "Rename current subset", false);
    renameButton.onClick = [this]
    { renameItem(); };
    setUpButton (*this, openButton, "Open in Explorer", "Reveal root folder in Windows Explorer");
    openButton.onClick = [this]
    {
        // Opens the folder the tree is rooted at, whatever is selected in it.
        const auto folder = directoryList.getDirectory();

        if (folder.exists())
            ui.openUrl (juce::URL (folder).toString (false));
    };

    searchLabel.setText ("Search:", juce::dontSendNotification);
    searchLabel.setJustificationType (juce::Justification::centredRight);
    searchLabel.attachToComponent (&searchEditor, true);
    searchEditor.onTextChange = [this]
    { updatePluginList (searchEditor.getText()); };
    addAndMakeVisible (searchEditor);

    // Both lists take multiple selection because adding and removing work on all selected rows at
    // once.
    for (auto* list : {&availableList, &subsetList})
    {
        list->setColour (juce::ListBox::backgroundColourId, theme->deepTealColour);
        list->setMultipleSelectionEnabled (true);
        addAndMakeVisible (*list);
    }
    availableList.setModel (&availableModel);
    subsetList.setModel (&subsetModel);

    setUpButton (*this, availableSelectAllButton, "Select ALL", "Select all items");
    availableSelectAllButton.onClick = [this]
    { selectAll (availableList, available.size()); };
    setUpButton (*this, availableSelectNoneButton, "Select NONE", "De-Select all items");
    availableSelectNoneButton.onClick = [this]
    { availableList.deselectAllRows(); };
    setUpButton (*this, addButton, "Add selected", "Add selected items to current subset", false);
    addButton.onClick = [this]
    { addSelectedToSubset(); };

    subsetLabel.setText ("Choose or create a subset", juce::dontSendNotification);
    addAndMakeVisible (subsetLabel);
    setUpButton (*this, saveButton, "Save", "Save changes to current subset", false);
    saveButton.onClick = [this]
    { saveSubset(); };

    setUpButton (*this, subsetSelectAllButton, "Select ALL", "Select all items");
    subsetSelectAllButton.onClick = [this]
    { selectAll (subsetList, subset.size()); };
    setUpButton (*this, subsetSelectNoneButton, "Select NONE", "De-Select all items");
    subsetSelectNoneButton.onClick = [this]
    { subsetList.deselectAllRows(); };
    setUpButton (*this, removeButton, "Remove selected", "Remove selected items from current subset");
    removeButton.onClick = [this]
    { removeSelectedFromSubset(); };

    // The kind is applied once the page is shown.
    kindBox.setSelectedId (instrumentsId, juce::sendNotificationAsync);

    // The kind choice above is delivered later through the message queue, so these folders are
    // made before setKind points the tree at one of them.
    createSubsetFolders();
    setSize (600, 400);
}

PluginSubsetComponent::~PluginSubsetComponent()
{
    // The tree and the lists let go of the page and its models before any member is destroyed.
    fileTree.removeListener (this);
    availableList.setModel (nullptr);
    subsetList.setModel (nullptr);
}

bool PluginSubsetComponent::isLoadingFolders() const
{
    return directoryList.isStillLoading();
}

juce::String PluginSubsetComponent::getRowText (const juce::PluginDescription& description) const
{
    // The instrument or effect mark is always included, because the middle list holds plug-ins of
    // every kind, whatever the kind box says.
    return PluginSelector::getRowText (description, true, factoryVstFolderPath);
}

//==============================================================================
void PluginSubsetComponent::createSubsetFolders()
{
    // createDirectory leaves an existing folder and its contents alone, so this can run at each
    // start and each refresh.
    for (auto* kind : {"Instruments", "Audio Effects", "MIDI Effects"})
        settings.getPluginSubsetsFolder().getChildFile (kind).createDirectory();
}

// Roots the tree at the folder of the chosen kind. An unknown id keeps the present folder, but the
// tree is still reset.
void PluginSubsetComponent::setKind()
{
    switch (kindBox.getSelectedId())
    {
        case instrumentsId:
            directoryList.setDirectory (settings.getInstrumentSubsetsFolder(), true, true);
            break;
        case audioEffectsId:
            directoryList.setDirectory (settings.getAudioEffectSubsetsFolder(), true, true);
            break;
        case midiEffectsId:
            directoryList.setDirectory (settings.getMidiEffectSubsetsFolder(), true, true);
            break;
        default:
            break;
    }

    resetTree();
}

// Rereads the folder and returns the page to its state without a selection: currentFile becomes
// the root folder and the right list is emptied. Entries changed but not saved are dropped by
// this.
void PluginSubsetComponent::resetTree()
{
    directoryList.refresh();
    fileTree.deselectAllFiles();
    selectionChanged();
}

// Brings the page in line with the tree. A folder, or no selection, means new items can be created
// there and no subset is open; a file is opened as a subset, and then the buttons for new items
// are off.
void PluginSubsetComponent::selectionChanged()
{
    const auto anySelected = fileTree.getNumSelectedFiles() > 0;
    // Without a selection the root folder stands in, so that new items can be created directly in
    // it. Of several selected files only the first counts.
    currentFile = anySelected ? fileTree.getSelectedFile (0) : directoryList.getDirectory();

    if (currentFile == juce::File() || currentFile.isDirectory())
    {
        currentIsSubset = false;
        subsetEditable = false;
        // False when no folder is set or it is gone from the disk, which turns off all four folder
        // buttons.
        const auto exists = currentFile != juce::File() && currentFile.exists();
        newSubsetButton.setEnabled (exists);
        newFolderButton.setEnabled (exists);
        deleteButton.setButtonText ("DELETE Folder");
        renameButton.setButtonText ("Rename Folder");
        // The kind's own folder can be neither deleted nor renamed.
        deleteButton.setEnabled (exists && anySelected);
        renameButton.setEnabled (exists && anySelected);
        subsetLabel.setText ("Choose or create a subset", juce::dontSendNotification);
        saveButton.setEnabled (false);
        subset.clearQuick();
    }
    else
    {
        currentIsSubset = true;
        newSubsetButton.setEnabled (false);
        newFolderButton.setEnabled (false);
        deleteButton.setButtonText ("DELETE Subset");
        renameButton.setButtonText ("Rename Subset");
        deleteButton.setEnabled (true);
        renameButton.setEnabled (true);

        // Read again from disk at each selection, so leaving a subset without saving and coming
        // back shows the saved entries.
        auto opened = PluginSubsetFiles::readSubset (*pluginManager, currentFile);
        subset = std::move (opened.entries);
        subsetEditable = opened.isEditable();

        // Files in another form are shown as they are and never overwritten.
        juce::String label ("subset: " + currentFile.getFileNameWithoutExtension());
        if (opened.form == PluginSubsetFiles::Form::categorised)
            label << " (categorised, read only)";
        else if (! subsetEditable)
            label << " (read only)";
        subsetLabel.setText (label, juce::dontSendNotification);
        saveButton.setEnabled (subsetEditable);
    }

    addButton.setEnabled (currentIsSubset && subsetEditable);
    // Stays enabled while a folder is current; the right list is empty then, and a click removes
    // nothing.
    removeButton.setEnabled (! currentIsSubset || subsetEditable);
    refreshSubsetList();
}

void PluginSubsetComponent::refreshSubsetList()
{
    // Selection is kept by row number, so after a change of the entries the old one would point at
    // other plug-ins.
    subsetList.deselectAllRows();
    subsetList.updateContent();
    subsetList.repaint();
}

//==============================================================================
void PluginSubsetComponent::updatePluginList (const juce::String& searchText)
{
    // Builds the middle list from the manager's current types, so plug-ins found since the last
    // search appear at the next change of the text. The match uses the same text the rows show,
    // with the search rules of PluginSelector.
    if (searchText.isEmpty())
        available = pluginManager->sortedTypes;
    else
    {
        available.clearQuick();

        for (auto& entry : pluginManager->sortedTypes)
            if (PluginSelector::matchesSearch (getRowText (entry.description), searchText))
                available.add (entry);
    }

    availableList.updateContent();
    availableList.repaint();
    // The old row numbers now belong to other plug-ins, and "Add selected" would add those.
    availableList.deselectAllRows();
}

void PluginSubsetComponent::addSelectedToSubset()
{
    // The same condition enables the button in selectionChanged; a folder has no entries to add
    // to.
    if (! currentIsSubset || ! subsetEditable)
        return;

    const auto selected = availableList.getSelectedRows();

    // Works on the array in memory; the file is untouched until it is saved.
    for (int i = 0; i < selected.size(); ++i)
        if (juce::isPositiveAndBelow (selected[i], available.size()))
            PluginSubsetFiles::addToSubset (subset, available.getReference (selected[i]));

    refreshSubsetList();
}

void PluginSubsetComponent::removeSelectedFromSubset()
{
    if (currentIsSubset && ! subsetEditable)
        return;

    // The rows to keep are gathered in a new array because removing in place would shift later
    // rows away from the list box's selection. Of rows 0 to 3 with 1 and 2 selected, 0 and 3 are
    // kept.
    juce::Array<PluginListEntry> kept;

    for (int row = 0; row < subset.size(); ++row)
        if (! subsetList.isRowSelected (row))
            kept.add (subset.getReference (row));

    subset = std::move (kept);
    refreshSubsetList();
}

void PluginSubsetComponent::saveSubset()
{
    if (! currentIsSubset)
        return;

    // The page is not reset afterwards, so the subset stays open and, after a failure, its entries
    // are still there for another try.
    report (PluginSubsetFiles::saveSubset (*pluginManager, getKindFolder(), currentFile, subset), "Saving the subset failed");
}

// Creates an item in the current folder. The tree is reset whether or not this succeeds, so the
// new item is listed but not selected; it has to be picked before it can be filled.
void PluginSubsetComponent::createFolderOrSubset (bool folder)
{
    juce::File created;
    const auto result = PluginSubsetFiles::createItem (getKindFolder(), currentFile, folder, created);

    if (result.wasOk())
    {
        subset.clearQuick();
        availableList.updateContent();
        refreshSubsetList();
    }

    report (result, folder ? "Creating a folder failed" : "Creating a subset failed");
    resetTree();
}

void PluginSubsetComponent::renameItem()
{
    // The item is copied because the name editor answers later, when currentFile may already be
    // another one. The safe pointer covers the case that the page has been closed by then.
    const auto item = currentFile;
    const auto isFolder = item.isDirectory();
    // A subset's name is offered without its extension, while a folder's name is taken whole,
    // since a dot in it is part of the name.
    const auto name = isFolder ? item.getFileName() : item.getFileNameWithoutExtension();
    juce::Component::SafePointer<PluginSubsetComponent> page (this);

    PopupStringEditor::show (isFolder ? "folder name" : "subset name", name, &renameButton, [page, item] (const juce::String& typed)
                             {
                                 // The choice may have moved on while the editor was open.
                                 if (page != nullptr && page->currentFile == item)
                                     page->applyRename (typed); });
}

void PluginSubsetComponent::applyRename (const juce::String& newName)
{
    juce::File renamed;
    // Works on currentFile, which the callback in renameItem has just compared with the item the
    // editor was opened for.
    report (PluginSubsetFiles::renameItem (getKindFolder(), currentFile, newName, renamed), "Renaming failed");
    resetTree();
}

// Deletes the current folder or subset. The reset that follows matters because currentFile would
// otherwise still name the deleted item.
void PluginSubsetComponent::deleteItem()
{
    report (PluginSubsetFiles::deleteItem (getKindFolder(), currentFile), "Deleting failed");
    resetTree();
}

void PluginSubsetComponent::report (const juce::Result& result, const juce::String& title)
{
    // Success is silent, so callers can pass on each result without looking at it first.
    if (result.failed())
        ui.showAlert (UiServices::AlertKind::info, title, result.getErrorMessage());
}

//==============================================================================
void PluginSubsetComponent::mouseUp (const juce::MouseEvent& event)
{
    // A release on the page itself, between its controls, picks a row as if
    // the position were inside a list.
    const auto position = event.getEventRelativeTo (this).getPosition();
    // The position is relative to the page and is not converted for either list. A list answers -1
    // where it has no row, which the range check rejects.
    const auto availableRow = availableList.getRowContainingPosition (position.x, position.y);

    if (juce::isPositiveAndBelow (availableRow, available.size()))
    {
        availableList.selectRowsBasedOnModifierKeys (availableRow, event.mods, true);
        return;
    }

    // Reached only when the first list has no row at this position, so one release never changes
    // both selections.
    const auto subsetRow = subsetList.getRowContainingPosition (position.x, position.y);

    if (juce::isPositiveAndBelow (subsetRow, subset.size()))
        subsetList.selectRowsBasedOnModifierKeys (subsetRow, event.mods, true);
}

void PluginSubsetComponent::resized()
{
    auto area = getLocalBounds().reduced (8, 2);
    // Three equal columns: a page 600 wide leaves 584 inside the border, and (584 - 20) / 3 gives
    // 188 each.
    const auto columnWidth = juce::jmax (0, (area.getWidth() - 2 * columnGap) / 3);
    auto left = area.removeFromLeft (columnWidth);
    area.removeFromLeft (columnGap);
    auto middle = area.removeFromLeft (columnWidth);
    area.removeFromLeft (columnGap);
    auto right = area.removeFromLeft (columnWidth);

    auto top = left.removeFromTop (rowHeight);
    const auto topRoom = juce::jmax (0, top.getWidth() - 2 * rowGap);
    // 190 is the sum of the first two widths, and the third button gets the rest. With a column of
    // 318 the room is 306 and the wishes are 120, 70 and 116; with 188 it is 176, and the third
    // wish becomes 0 instead of negative.
    const auto topWidths = fitWidthsToTexts ({120, 70, juce::jmax (0, topRoom - 190)},
                                             {widthToShow (kindBox, rowHeight), widthToShow (refreshButton, rowHeight), widthToShow (openButton, rowHeight)},
                                             topRoom);
    kindBox.setBounds (top.removeFromLeft (topWidths[0]));
    top.removeFromLeft (rowGap);
    refreshButton.setBounds (top.removeFromLeft (topWidths[1]));
    top.removeFromLeft (rowGap);
    openButton.setBounds (top);
    left.removeFromTop (rowGap);

    // Each pair of buttons shares the column with 10 pixels between them: 188 gives 89 each. The
    // rows are taken from the bottom upwards, and the tree fills what remains.
    const auto halfWidth = juce::jmax (0, (columnWidth - 10) / 2);
    auto bottom = left.removeFromBottom (rowHeight);
    newSubsetButton.setBounds (bottom.withWidth (halfWidth));
    newFolderButton.setBounds (bottom.withX (bottom.getRight() - halfWidth).withWidth (halfWidth));
    left.removeFromBottom (rowGap);
    bottom = left.removeFromBottom (rowHeight);
    deleteButton.setBounds (bottom.withWidth (halfWidth));
    renameButton.setBounds (bottom.withX (bottom.getRight() - halfWidth).withWidth (halfWidth));
    left.removeFromBottom (rowGap);
    fileTree.setBounds (left);

    top = middle.removeFromTop (rowHeight);
    // The 60 pixels on the left are for the "Search:" label, which is attached to the editor and
    // places itself beside it.
    searchEditor.setBounds (top.withTrimmedLeft (60).withTrimmedRight (10));
    middle.removeFromTop (rowGap);
    layOutListButtons (middle.removeFromBottom (rowHeight), availableSelectAllButton, availableSelectNoneButton, addButton);
    middle.removeFromBottom (rowGap);
    availableList.setBounds (middle);

    top = right.removeFromTop (rowHeight);
    // Save is cut off first at a fixed width, so a long subset name has only the remaining space
    // and cannot push the button away.
    saveButton.setBounds (top.removeFromRight (60));
    top.removeFromRight (rowGap);
    subsetLabel.setBounds (top);
    right.removeFromTop (rowGap);
    layOutListButtons (right.removeFromBottom (rowHeight), subsetSelectAllButton, subsetSelectNoneButton, removeButton);
    right.removeFromBottom (rowGap);
    subsetList.setBounds (right);
}

//==============================================================================
PluginSubsetComponent::PluginListBoxModel::PluginListBoxModel (const PluginSubsetComponent& ownerPage, const juce::Array<PluginListEntry>& shown)
    : owner (ownerPage)
    , entries (shown)
{
}

// The list box remembers this count, which is why the page calls updateContent after changing a
// shown array.
int PluginSubsetComponent::PluginListBoxModel::getNumRows()
{
    return entries.size();
}

void PluginSubsetComponent::PluginListBoxModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // Rows past the last entry can be asked for and stay blank. Text and colours come from
    // PluginSelector, so both choosers show a plug-in in the same way.
    if (juce::isPositiveAndBelow (row, entries.size()))
        PluginSelector::paintRow (g, owner.getRowText (entries.getReference (row).description), width, height, selected);
}
