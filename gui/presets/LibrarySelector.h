#pragma once

#include "core/UserSettings.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"
#include "presets/PresetDatabase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Library-subset files: a named set of content libraries the preset browser
// restricts itself to. Each is a ".txt" file below the data folder's
// "Presets/Library Subsets" (sub-folders allowed) holding one library name
// per line; blank lines are dropped, other lines match a library's name
// exactly. Stored paths are relative to that folder with "/" between names (a
// backslash from another system is read as one).
struct LibrarySubsets
{
    // The folder of the data folder of settings.
    static juce::File getFolder (const UserSettings& settings);
    // The subset file a stored relative path names, inside the folder; an
    // invalid File when the path would leave it.
    static juce::File resolve (const UserSettings& settings, const juce::String& relativePath);
    // The non-blank lines of the file, taken exactly (no trimming).
    static juce::StringArray readLibraries (const juce::File& file);
    // The text between the last separator and the last dot.
    static juce::String nameOf (const juce::String& relativePath);
};

// The panel over the whole preset browser on which a user builds a library
// subset by selecting libraries, saves it, loads a saved one or clears it.
// The last subset saved, loaded or cleared is remembered in the setting
// "librarySubsetPresetPath". Message thread only.
class LibrarySelector : public juce::Component
{
public:
    // With the resources of the editor it is shown in, which outlive it.
    explicit LibrarySelector (EditorResources& resources);
    ~LibrarySelector() override;

    // Called when the panel closes (and by the browser after the subset
    // menu) with the subset's name and libraries.
    std::function<void (juce::String name, juce::StringArray libraries)> subsetChosen;

    // The selected libraries in list order.
    juce::StringArray getSelectedLibraries() const;
    // After a rebuild: the names again, keeping the selection and the name.
    void refreshLibraryList();

    // The load menu; "No saved presets" when the folder holds no subset.
    void showSubsetPresetMenu();
    void saveSubsetPreset();
    void clearSubsetPreset();
    void restoreSubsetPreset (const juce::String& relativePath);
    void librarySelectionChanged();

    // Hides the panel and hands the subset on.
    void close();

    const juce::String& getSubsetName() const noexcept { return subsetName; }
    const juce::String& getSubsetPath() const noexcept { return subsetPath; }
    juce::String getPresetLabelText() const { return presetLabel.getText(); }
    juce::ListBox& getListBox() noexcept { return listBox; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    class LibraryList : public juce::ListBoxModel
    {
    public:
        int getNumRows() override { return names.size(); }
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;
        juce::String getName (int row) const { return names[row]; }

        explicit LibraryList (UserSettings& settings)
            : database (PresetDatabase::shareFor (settings))
        {
        }

        std::function<void()> onSelectionChanged;
        juce::StringArray names;
        const std::shared_ptr<PresetDatabase> database;
    };

    juce::Label titleLabel, presetLabel;
    SimpleButton closeButton;
    juce::TextButton allLibrariesButton{"All Libraries"}, loadButton{"Load"}, saveButton{"Save..."};

private:
    void loadLibraryNames();
    void applySubsetFile (const juce::File& file);
    void setSubset (const juce::String& name, const juce::String& path);
    static void addSubsetFilesToMenu (juce::PopupMenu& menu, juce::Array<juce::File>& files, const juce::File& folder);

    ThemeRef theme{*this};
    EditorResources& resources;
    UserSettings& settings{resources.getSettings()};
    LibraryList libraryList{settings};
    juce::ListBox listBox;
    juce::String subsetName, subsetPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibrarySelector)
};
