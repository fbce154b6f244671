/*
 * Turns changes in the library combo, the search text and the facet lists into calls of
 * selectionChanged, which pass through notify(). The combo is rebuilt from libraryNames and the
 * current subset, and its item positions are later mapped back to that array. Code that refills or
 * reselects the facet lists sets the shared quiet flag, so that its own changes are not reported
 * as the user's.
 */
#include "gui/presets/PresetSelector.h"

#include "gui/presets/LibrarySelector.h"
#include "gui/toolkit/Icons.h"

PresetSelector::PresetSelector (UserSettings& settingsToUse)
    : settings (settingsToUse)
    , clearButton (Icons::x(), theme->lightGreyColour)
{
    subsetButton.setTooltip ("Change Library subset");
    // The button runs clicked() before onClick, so lastModifiers already holds the keys of this
    // very click.
    subsetButton.onClick = [this]
    {
        if (subsetButtonClicked)
            subsetButtonClicked (juce::ModifierKeys (subsetButton.lastModifiers));
    };

    searchBox.setTooltip ("Enter partial preset name to search");
    searchBox.setTextToShowWhenEmpty ("Enter search text", juce::Colour (0xff808080));
    searchBox.onTextChange = [this]
    { notify (false); };

    searchFieldsButton.setTooltip ("Choose fields to search");
    searchFieldsButton.onClick = [this]
    {
        if (searchFieldsButtonClicked)
            searchFieldsButtonClicked (juce::ModifierKeys (searchFieldsButton.lastModifiers));
    };

    clearButton.setTooltip ("Clear the search box");
    clearButton.onClick = [this]
    { searchBox.setText ({}, true); };

    addAndMakeVisible (libraryCombo);
    addAndMakeVisible (subsetButton);
    addAndMakeVisible (searchBox);
    addAndMakeVisible (searchFieldsButton);
    addAndMakeVisible (clearButton);

    const auto remembered = LibrarySubsets::resolve (settings, settings.getLibrarySubsetPresetPath());

    if (remembered != juce::File() && remembered.existsAsFile())
    {
        applyLibrarySubsetFile (remembered);
    }
    else
    {
        subsetName.clear();
        updateLibraryCombo();
    }

    for (auto* list : getFacetLists())
    {
        list->onSelectionChanged = [this]
        { notify (false); };
        listStack.addList (list);
    }

    addAndMakeVisible (listStack);
    listStack.layOutLists();
}

PresetSelector::~PresetSelector()
{
    // Members are destroyed after this body, so the handlers that capture this go first and a late
    // change cannot call notify() on a half-destroyed object.
    libraryCombo.onChange = nullptr;
    searchBox.onTextChange = nullptr;

    for (auto* list : getFacetLists())
        list->onSelectionChanged = nullptr;
}

void PresetSelector::notify (bool refillFacets)
{
    if (selectionChanged && ! quiet)
        selectionChanged (refillFacets);
}

// The order is a contract: getSelectedFacetValues() and selectFacetValues() match lists and values
// by position in it.
juce::Array<StringListComponent*> PresetSelector::getFacetLists()
{
    return {&categoryList, &tagList, &authorList, &instrumentList};
}

juce::SparseSet<int> PresetSelector::getSelectedRows (StringListComponent& list) const
{
    return list.listBox.getSelectedRows();
}

void PresetSelector::updateLibraryCombo()
{
    // Detached while the items are replaced, so that a rebuild does not ask for the facets to be
    // refilled.
    libraryCombo.onChange = nullptr;
    libraryCombo.clear (juce::dontSendNotification);
    libraryCombo.addItem (subsetName.isEmpty() ? juce::String ("All Libraries") : "All: " + subsetName, 1);
    libraryCombo.addSeparator();

    // Id 1 is the first item and 0 means "nothing selected" to a ComboBox, so the libraries count
    // from 2.
    auto id = 2;

    for (auto& name : libraryNames)
    {
        if (! subsetLibraries.isEmpty() && ! subsetLibraries.contains (name, true))
            continue;

        // A ComboBox does not accept an item with empty text, hence the placeholder for a library
        // without a name.
        libraryCombo.addItem (name.isEmpty() ? juce::String ("<none specified>") : name, id++);
    }

    libraryCombo.setSelectedItemIndex (0, juce::dontSendNotification);
    libraryCombo.onChange = [this]
    { notify (true); };
}

// An empty subset means no restriction. Names dropped here are gone from libraryNames, so it must
// be filled again before a wider subset can show them.
void PresetSelector::restrictLibrariesToSubset()
{
    if (subsetLibraries.isEmpty())
        return;

    juce::StringArray kept;

    for (auto& name : libraryNames)
        if (subsetLibraries.contains (name))
            kept.add (name);

    libraryNames = kept;
}

void PresetSelector::setLibrarySubset (const juce::String& name, const juce::StringArray& libraries)
{
    subsetName = name;
    subsetLibraries = libraries;
    restrictLibrariesToSubset();
    updateLibraryCombo();
}

void PresetSelector::applyLibrarySubsetFile (const juce::File& file)
{
    setLibrarySubset (LibrarySubsets::nameOf (file.getFileName()), LibrarySubsets::readLibraries (file));
}

// Separators have no index, so item 0 is the "All" entry and item 3 is libraryNames[2]. This holds
// only while the combo lists the whole of libraryNames in order, which is why setLibrarySubset()
// restricts the names before it rebuilds the combo.
juce::String PresetSelector::getSelectedLibrary() const
{
    const auto index = libraryCombo.getSelectedItemIndex();
    return index > 0 ? libraryNames[index - 1] : juce::String();
}

void PresetSelector::setSelectedLibrary (const juce::String& name)
{
    if (name.isEmpty())
        return;

    const auto position = libraryNames.indexOf (name);

    if (position >= 0)
        libraryCombo.setSelectedItemIndex (position + 1, juce::sendNotificationAsync);
}

// Does not set quiet, so the resets go out through the usual handlers; the combo's arrives later,
// as its notification is asynchronous.
void PresetSelector::resetSelections()
{
    libraryCombo.setSelectedItemIndex (0, juce::sendNotificationAsync);
    searchBox.setText ({}, true);

    for (auto* list : getFacetLists())
        list->listBox.deselectAllRows();
}

// Only closes lists; one that has values again stays closed until something else opens it.
void PresetSelector::collapseEmptyLists()
{
    for (auto* list : getFacetLists())
        if (list->items->isEmpty())
            list->isOpen = false;

    listStack.layOutLists();
}

void PresetSelector::facetValuesChanged()
{
    // updateContent() drops selected rows beyond the new end of a list, which would otherwise be
    // reported as a change. The setter restores the earlier value of quiet on leaving.
    const juce::ScopedValueSetter<bool> silence (quiet, true);

    for (auto* list : getFacetLists())
        list->listBox.updateContent();

    listStack.layOutLists();
    resized();
}

juce::Array<juce::StringArray> PresetSelector::getSelectedFacetValues()
{
    juce::Array<juce::StringArray> values;

    for (auto* list : getFacetLists())
    {
        juce::StringArray selected;

        for (int row = 0; row < list->items->size(); ++row)
            if (list->listBox.isRowSelected (row))
                selected.add (list->items->getReference (row));

        values.add (selected);
    }

    return values;
}

// Call after facetValuesChanged(): a ListBox refuses rows beyond the count it took at its last
// updateContent(). If values has fewer entries than there are lists, the remaining lists end up
// with nothing selected.
void PresetSelector::selectFacetValues (const juce::Array<juce::StringArray>& values)
{
    const juce::ScopedValueSetter<bool> silence (quiet, true);
    const auto lists = getFacetLists();

    for (int i = 0; i < lists.size(); ++i)
    {
        auto& list = *lists[i];
        list.listBox.deselectAllRows();

        // Values are compared with case. The last argument of selectRow() keeps the rows selected
        // so far; with true only the last match would stay selected.
        for (int row = 0; row < list.items->size(); ++row)
            if (values[i].contains (list.items->getReference (row)))
                list.listBox.selectRow (row, true, false);
    }
}

// The fixed part is 55 pixels and must follow any change of the row heights in resized().
int PresetSelector::getHeightForHeaders() const
{
    // The two rows of resized(), then one header per list.
    return 26 + 3 + 26 + listStack.lists.size() * StringListComponent::headerHeight;
}

// At 200 by 300 the combo is 167 wide, the search row starts at y 29 and the list stack gets 245
// pixels from y 55. When the height runs out, lower rows shrink to nothing: at height 20 the first
// row takes it all and the others get 0.
void PresetSelector::resized()
{
    const auto w = getWidth(), h = getHeight();

    const auto h1 = juce::jmin (26, h);
    const auto subsetWidth = juce::jmin (30, w);
    subsetButton.setBounds (w - subsetWidth, 0, subsetWidth, h1);
    libraryCombo.setBounds (0, 0, juce::jmax (0, w - 33), h1);

    const auto y = h1 + juce::jmin (3, h - h1);
    const auto h2 = juce::jmin (26, h - y);
    searchFieldsButton.setBounds (w - 30, y, 30, h2);
    searchBox.setBounds (0, y, juce::jmax (0, w - 33), h2);

    // Places the clear button over the right end of the search box: for width 200 and a full row
    // it is a 16 pixel square at x 139, inside a box that ends at 167.
    const auto w2 = (w - 33) - 7;
    const auto s = juce::jmin (w2, h2);
    clearButton.setBounds (w2 - s + 5, y + 5, juce::jmax (0, s - 10), juce::jmax (0, h2 - 10));

    listStack.setBounds (0, y + h2, w, juce::jmax (0, h - y - h2));
}
