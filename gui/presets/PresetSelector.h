#pragma once

#include "core/UserSettings.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/StringLists.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The upper half of the preset browser: the library combo with the subset
// button, the search box with its clear and search-fields buttons, and the
// four collapsible facet lists. It owns the values they show, which the
// browser fills from the database, and reports every change through its
// callbacks; it runs no query itself. Message thread only.
class PresetSelector : public juce::Component
{
    // First, for the children made from them.
    ThemeRef theme{*this};
    UserSettings& settings;

public:
    // Follows settings (the editor's root's), which outlive it.
    explicit PresetSelector (UserSettings& settings);
    ~PresetSelector() override;

    // True when the library combo changed (the facet values must follow).
    std::function<void (bool refillFacets)> selectionChanged;
    std::function<void (juce::ModifierKeys)> subsetButtonClicked;
    std::function<void (juce::ModifierKeys)> searchFieldsButtonClicked;

    void updateLibraryCombo();
    // With a subset current, keeps only the subset's libraries.
    void restrictLibrariesToSubset();
    void setLibrarySubset (const juce::String& name, const juce::StringArray& libraries);
    void applyLibrarySubsetFile (const juce::File& file);

    // The library the combo shows; empty for the first item.
    juce::String getSelectedLibrary() const;
    // Selects the library (notifying asynchronously); unknown names are
    // ignored.
    void setSelectedLibrary (const juce::String& name);
    void resetSelections();
    void collapseEmptyLists();

    // The facet lists' value arrays and the lists that show them, in the
    // order categories, tags, authors, instruments.
    juce::Array<StringListComponent*> getFacetLists();
    juce::SparseSet<int> getSelectedRows (StringListComponent& list) const;
    // Lets every facet list follow its values and lays the stack out.
    void facetValuesChanged();
    // The selected values of each facet list, and selecting them again
    // after the values changed (values no longer offered are dropped);
    // selecting sends no selectionChanged.
    juce::Array<juce::StringArray> getSelectedFacetValues();
    void selectFacetValues (const juce::Array<juce::StringArray>& values);

    void resized() override;
    // The height that shows the library box, the search box and the header
    // of every facet list.
    int getHeightForHeaders() const;

    // A text button that keeps the modifier keys of its last click.
    class TextButtonWithModifiers : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        int lastModifiers = 0;

    protected:
        void clicked (const juce::ModifierKeys& modifiers) override { lastModifiers = modifiers.getRawFlags(); }
    };

    juce::StringArray libraryNames;
    juce::StringArray categories, tags, genres, authors, instruments;
    juce::StringArray selectedLibraries;
    juce::String subsetName;
    juce::StringArray subsetLibraries;

    juce::ComboBox libraryCombo;
    TextButtonWithModifiers subsetButton{"..."};
    juce::TextEditor searchBox;
    TextButtonWithModifiers searchFieldsButton{"..."};
    IconButton clearButton;
    StringListComponent categoryList{"Categories", &categories};
    StringListComponent tagList{"Tags", &tags};
    StringListComponent authorList{"Authors", &authors};
    StringListComponent instrumentList{"Instruments", &instruments};
    StringListStack listStack;

private:
    void notify (bool refillFacets);

    bool quiet = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSelector)
};
