#pragma once

#include "core/UserSettings.h"
#include "gui/hosting/PluginSelector.h"
#include "gui/toolkit/EditorResources.h"
#include "hosting/PluginManager.h"
#include "hosting/PluginSubsetFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The page on which a person keeps the plug-in subsets: on the left the
// subset folder of one kind (Instruments, Audio Effects or MIDI Effects) as
// a tree, with buttons to create, rename, delete and reveal; in the middle
// every known plug-in, filtered by a search; on the right the plug-ins of
// the subset chosen in the tree, which "Add selected", "Remove selected" and
// "Save" change.
//
// Choosing a folder (or nothing) puts the page in the folder state: new
// subsets and folders can be made there, the right list is empty. Choosing a
// subset file puts it in the subset state. Every create, rename, delete,
// refresh and kind switch ends with nothing chosen. Edits of the right list
// are kept only by "Save".
//
// The file work is PluginSubsetFiles': names typed for a rename are checked
// and refused with a message, nothing is written outside the subset folder,
// and a categorised or foreign file is shown read-only.
//
// Message thread only; the folder contents are read on scannerThread.
class PluginSubsetComponent final : public juce::Component, public juce::FileBrowserListener
{
public:
    // With the settings and UI services of the editor's root, which outlive
    // the page.
    PluginSubsetComponent (UserSettings& settings, UiServices& ui);
    ~PluginSubsetComponent() override;

    void selectionChanged() override;
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File&) override {}
    void browserRootChanged (const juce::File&) override {}

    void setKind();
    void createSubsetFolders();
    void updatePluginList (const juce::String& searchText);
    void addSelectedToSubset();
    void removeSelectedFromSubset();
    void saveSubset();
    void createFolderOrSubset (bool folder);
    void renameItem();
    void applyRename (const juce::String& newName);
    void deleteItem();

    void resized() override;
    void mouseUp (const juce::MouseEvent& event) override;

    // The folder of the kind shown, and what the page works on.
    juce::File getKindFolder() const { return directoryList.getDirectory(); }
    const juce::File& getCurrentFile() const noexcept { return currentFile; }
    bool isEditingSubset() const noexcept { return currentIsSubset; }
    bool isReadOnlySubset() const noexcept { return currentIsSubset && ! subsetEditable; }
    bool isLoadingFolders() const;
    const juce::Array<PluginListEntry>& getAvailable() const noexcept { return available; }
    const juce::Array<PluginListEntry>& getSubset() const noexcept { return subset; }
    juce::String getRowText (const juce::PluginDescription& description) const;

    class PluginListBoxModel final : public juce::ListBoxModel
    {
    public:
        PluginListBoxModel (const PluginSubsetComponent& owner, const juce::Array<PluginListEntry>& entries);

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;

    private:
        const PluginSubsetComponent& owner;
        const juce::Array<PluginListEntry>& entries;
    };

    static constexpr juce::uint32 selectedRowColour = PluginSelector::selectedRowColour;

private:
    // Deselects every tree item and reloads the folder, which shows the
    // page in the folder state of the kind's root.
    void resetTree();
    void refreshSubsetList();
    // Shows a failed file operation; nothing for a success.
    void report (const juce::Result& result, const juce::String& title);

    ThemeRef theme{*this};
    UserSettings& settings;
    UiServices& ui;
    const std::shared_ptr<PluginManager> pluginManager = PluginManager::shareFor (settings);
    const juce::String factoryVstFolderPath;

    juce::Array<PluginListEntry> available;
    PluginListBoxModel availableModel{*this, available};
    juce::Array<PluginListEntry> subset;
    PluginListBoxModel subsetModel{*this, subset};

    juce::WildcardFileFilter xmlFilter{"*.xml", "*", "XML File Filter"};
    juce::TimeSliceThread scannerThread{"XML File Scanner Thread"};
    juce::DirectoryContentsList directoryList{&xmlFilter, scannerThread};

    juce::File currentFile;
    bool currentIsSubset = false;
    // False for a subset file the page shows but does not change.
    bool subsetEditable = false;

public:
    // The controls, for the layout and for tests.
    juce::TextButton refreshButton, openButton;
    juce::ComboBox kindBox;
    juce::FileTreeComponent fileTree{directoryList};
    juce::TextButton newFolderButton, newSubsetButton, deleteButton, renameButton;
    juce::Label searchLabel;
    juce::TextEditor searchEditor;
    juce::ListBox availableList;
    juce::TextButton availableSelectAllButton, availableSelectNoneButton, addButton;
    juce::Label subsetLabel;
    juce::TextButton saveButton;
    juce::ListBox subsetList;
    juce::TextButton subsetSelectAllButton, subsetSelectNoneButton, removeButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSubsetComponent)
};
