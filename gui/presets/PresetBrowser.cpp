/*
 * Connects the facet lists in selector, the preset list in chooser and the library subset panel to
 * the preset database. A changed selection arrives in selectionChanged, which refills the facet
 * values when asked and then lets updatePresetList query the database from the present state of
 * the controls. Facets are refilled before that query, because it is made of their values and
 * selected rows. Database events drive the rest: a rebuild hides the lists behind a busy text, and
 * its end refills them and brings back the remembered library and preset.
 */
#include "gui/presets/PresetBrowser.h"

#include "core/XmlWriter.h"
#include "gui/toolkit/Icons.h"
#include "gui/toolkit/Labels.h"
#include "platform/UiServices.h"

namespace
{
constexpr juce::uint32 stripLineColour = 0xff424242;
constexpr int busyTextIntervalMs = 500;
constexpr int reselectDelayMs = 100;
// Has to stay above the number of searchable fields, whose menu items count up from 1.
constexpr int searchFieldsAllItem = 1000;

// The zap icon turned a little, so it reads as a flash rather than a letter.
juce::String tiltedZap()
{
    auto svg = juce::parseXML (Icons::zap());

    if (svg == nullptr)
        return Icons::zap();

    auto* group = new juce::XmlElement ("g");
    // Turns by 10 degrees about the point (12, 12).
    group->setAttribute ("transform", "rotate(10 12 12)");

    // Each child is detached without being deleted, so that the group can take ownership of it.
    // The group joins the root only after the loop; added earlier, it would itself be met as a
    // child to move.
    while (auto* child = svg->getFirstChildElement())
    {
        svg->removeChildElement (child, false);
        group->addChildElement (child);
    }

    svg->addChildElement (group);
    return XmlWriter::toSingleLine (*svg);
}

// Scales red, green and blue, dropping fractions, and keeps the alpha: 196 at 0.8 gives 156. The
// factor has to lie between 0 and 1, as a larger one could exceed the 8 bits of a channel.
juce::Colour scaled (juce::Colour c, float factor)
{
    return juce::Colour ((juce::uint8) (c.getRed() * factor), (juce::uint8) (c.getGreen() * factor), (juce::uint8) (c.getBlue() * factor), c.getAlpha());
}
} // namespace

//==============================================================================
PresetBrowser::ResizerBar::ResizerBar (juce::StretchableLayoutManager* manager)
    : juce::StretchableLayoutResizerBar (manager, 1, false)
    , activeColour (scaled (juce::Colour (0xff29c49f), 0.8f))
{
}

void PresetBrowser::ResizerBar::paint (juce::Graphics& g)
{
    bool active = false;

    // A mouse colours the bar only while it drags; a touch or pen counts as soon as it is on the
    // bar.
    for (auto& source : juce::Desktop::getInstance().getMouseSources())
        if (source.getComponentUnderMouse() == this && (source.isDragging() || ! source.isMouse()))
            active = true;

    g.fillAll (active ? activeColour : idleColour);
}

//==============================================================================
PresetBrowser::PresetBrowser (EditorResources& resourcesToUse, PlexaProcessor* p, juce::Component* o)
    : resources (resourcesToUse)
    , settings (resourcesToUse.getSettings())
    , favouritesButton (Icons::heart(), theme->lightGreyColour)
    , rebuildButton (tiltedZap(), theme->lightGreyColour)
    , busyText (juce::Colour (0xff00ff00))
    , processor (p)
    , owner (o)
    , bar (&layout)
{
    favouritesButton.setClickingTogglesState (true);
    favouritesButton.setTooltip ("Show Favorites Only");
    favouritesButton.onClick = [this]
    { updatePresetList(); };
    addAndMakeVisible (favouritesButton);

    rebuildButton.setTooltip ("QUICK DB rebuild (Alt-click for FULL)");
    // A full rebuild goes straight to the database, while a quick one is requested from the owner,
    // so without an owner a plain click does nothing.
    rebuildButton.onClick = [this]
    {
        if (rebuildButton.lastClickModifiers.isAltDown())
            database->forceFullRebuild();
        else
            postToOwner (quickRebuildCommand);
    };
    addAndMakeVisible (rebuildButton);

    resetButton.setButtonText ("Reset");
    resetButton.setTooltip ("Clear all selections, show all patches");
    resetButton.onClick = [this]
    { reset(); };
    addAndMakeVisible (resetButton);

    addChildComponent (busyText);

    // However low the window, the facet lists' headers all show.
    layout.setItemLayout (0, juce::jmax (100, selector.getHeightForHeaders()), -0.9, -0.4);
    // Equal minimum, maximum and preferred sizes keep the divider's width fixed.
    layout.setItemLayout (1, theme->sidebarDividerWidth, theme->sidebarDividerWidth, theme->sidebarDividerWidth);
    // Negative sizes are shares of the whole: at least 10%, at most 90%, preferably 60%.
    layout.setItemLayout (2, -0.1, -0.9, -0.6);

    addAndMakeVisible (bar);
    selectorHolder.addAndMakeVisible (selector);
    addAndMakeVisible (selectorHolder);
    addAndMakeVisible (chooser);

    addChildComponent (countLabel);
    modeLabel.setText ("Mode:", juce::dontSendNotification);
    // An attached label follows its combo box, so resized() sets only its visibility.
    modeLabel.attachToComponent (&modeCombo, true);
    modeCombo.addItem ("Normal", 1);
    modeCombo.addItem ("INST1 only", 2);
    modeCombo.addItem ("Plexa layer", 3);
    modeCombo.addItem ("Plexa/drum", 4);
    modeCombo.setSelectedId (1, juce::dontSendNotification);
    modeCombo.onChange = [this]
    {
        // Item ids start at 1 and modeFlags at 0, so id 1 reads modeFlags[0]. The id is 0 when
        // nothing is selected, which the check leaves out.
        const auto id = modeCombo.getSelectedId();

        if (id >= 1 && id <= (int) std::size (modeFlags))
            chooser.defaultModifiers = modeFlags[id - 1];
    };
    addChildComponent (modeCombo);

    selector.selectionChanged = [this] (bool refillFacets)
    { selectionChanged (refillFacets); };
    selector.subsetButtonClicked = [this] (juce::ModifierKeys mods)
    { subsetButtonClicked (mods); };
    selector.searchFieldsButtonClicked = [this] (juce::ModifierKeys mods)
    { showSearchFieldsMenu (mods); };
    libraryPanel.subsetChosen = [this] (juce::String name, juce::StringArray libraries)
    { applyLibrarySubset (name, libraries); };
    chooser.patchChosen = [this] (int rowId, juce::ModifierKeys mods)
    { return presetChosen (rowId, mods); };
    chooser.ratingChanged = [this] (int rowId, int rating)
    { ratingChanged (rowId, rating); };

    database->addListener (this);
    // Added after the other children so that it lies in front of them when shown.
    addChildComponent (libraryPanel);
    PresetDatabase::getSearchableColumnNames (searchFields, false);

    // Calls resized(), so the layout items and the children have to be set up by now.
    setSize (245, 800);
}

PresetBrowser::~PresetBrowser()
{
    // No event may arrive once the members that eventReceived uses are being destroyed.
    database->removeListener (this);
    stopTimer();
}

// The message is only queued here; the owner handles it later from the message loop, after the
// calling handler has returned.
void PresetBrowser::postToOwner (int commandId)
{
    if (owner != nullptr)
        owner->postCommandMessage (commandId);
}

//==============================================================================
void PresetBrowser::updatePresetList()
{
    // Taken first, because the refill below can move the preset to another row.
    const auto selectedId = chooser.getSelectedPresetId();

    juce::SparseSet<int> libraryRows;
    auto& libraries = selector.selectedLibraries;
    libraries.clear();
    const auto libraryIndex = selector.libraryCombo.getSelectedItemIndex();

    // Index 0 of the combo box is not a single library, so the entries are one ahead of
    // libraryNames. Index 3 gives the range {2, 3}, whose end is exclusive, and so selects row 2
    // alone. A single library takes precedence over the subset, of which all rows count.
    if (libraryIndex > 0)
    {
        libraries = selector.libraryNames;
        libraryRows.addRange ({libraryIndex - 1, libraryIndex});
    }
    else if (! selector.subsetLibraries.isEmpty())
    {
        libraries = selector.subsetLibraries;
        libraryRows.addRange ({0, libraries.size()});
    }

    PresetDatabase::ChooserQuery query;
    query.searchText = selector.searchBox.getText();
    query.searchFields = searchFields;
    query.libraries = {libraries, libraryRows};
    query.categories = {selector.categories, selector.getSelectedRows (selector.categoryList)};
    query.tags = {selector.tags, selector.getSelectedRows (selector.tagList)};
    query.authors = {selector.authors, selector.getSelectedRows (selector.authorList)};
    query.instruments = {selector.instruments, selector.getSelectedRows (selector.instrumentList)};
    // With the button on, a preset needs a rating of at least 1 to be listed.
    query.minimumRating = favouritesButton.getToggleState() ? 1 : 0;
    database->populateChooserArrays (chooser.items, query);

    // The query wrote straight into chooser.items, so the list has to be told before a preset is
    // selected in it.
    chooser.itemsChanged();

    if (selectedId >= 0)
        chooser.selectPresetById (selectedId);

    updateCount();
}

void PresetBrowser::updateCount()
{
    const auto text = "Count: " + juce::String (chooser.items.size());

    // Unchanged text needs no new layout.
    if (text == countLabel.getText())
        return;

    countLabel.setText (text, juce::dontSendNotification);
    // A narrow browser sizes the count by its text.
    resized();
}

void PresetBrowser::updateFacetLists (bool reloadLibraries)
{
    if (reloadLibraries)
    {
        database->populateStringArrayFromColumn (selector.libraryNames, "library", nullptr, {});
        selector.libraryNames.sortNatural();
        selector.restrictLibrariesToSubset();
        selector.updateLibraryCombo();
    }

    // Overwrites the remembered library with what the combo box shows now; a caller that still
    // needs the earlier one has to copy it first.
    rememberedLibrary = selector.getSelectedLibrary();
    // Chosen facet values stay chosen where the new values still offer them
    // (by value: the same row may hold another value now).
    const auto chosenValues = selector.getSelectedFacetValues();

    juce::StringArray restriction;

    // The facets offer values from the chosen library, or else from the subset. With neither, the
    // restriction stays empty.
    if (rememberedLibrary.isNotEmpty())
        restriction.add (rememberedLibrary);
    else
        restriction = selector.subsetLibraries;

    const std::pair<juce::StringArray*, const char*> facets[] = {
        {&selector.categories, "category"},
        {&selector.tags, "tags"},
        {&selector.genres, "genre"},
        {&selector.authors, "author"},
        {&selector.instruments, "instPlugins"}};

    for (auto& [values, column] : facets)
    {
        database->populateStringArrayFromColumn (*values, column, ",;", restriction);
        values->sortNatural();
    }

    // The lists have to take over the new values before rows can be selected by value.
    selector.facetValuesChanged();
    selector.selectFacetValues (chosenValues);
}

// Showing it clears the selections and the preset list, so anything to be restored after the
// rebuild has to be remembered before the call.
void PresetBrowser::showBuildingOverlay (bool show)
{
    if (show)
    {
        selector.resetSelections();
        chooser.clearItems();
        updateCount();
        busyText.setText ("Building Patch Database");
        startTimer (busyTextIntervalMs);
    }
    else
    {
        stopTimer();
    }

    // The disabled buttons keep the user from starting another rebuild or a query here while one
    // runs. The casts give the braced list a single pointer type.
    for (auto* button : {(juce::Component*) &favouritesButton, (juce::Component*) &rebuildButton, (juce::Component*) &resetButton})
        button->setEnabled (! show);

    selectorHolder.setVisible (! show);
    chooser.setVisible (! show);
    bar.setVisible (! show);
    busyText.setVisible (show);
}

void PresetBrowser::timerCallback()
{
    busyText.advance();
}

//==============================================================================
void PresetBrowser::selectionChanged (bool refillFacets)
{
    // A rebuild holds the database, and its end refills all the lists, so a change during it can
    // be dropped.
    if (database->isThreadRunning())
        return;

    if (! refillFacets)
    {
        updatePresetList();
        return;
    }

    // Refilling can change which facet rows are selected, so the preset query has to come after
    // it.
    updateFacetLists (false);
    selector.collapseEmptyLists();
    updatePresetList();
    postToOwner (storeLibraryCommand);
}

void PresetBrowser::subsetButtonClicked (juce::ModifierKeys mods)
{
    if (! mods.isCtrlDown() && ! mods.isRightButtonDown())
    {
        libraryPanel.setVisible (true);
        libraryPanel.toFront (false);
        return;
    }

    libraryPanel.showSubsetPresetMenu();

    // The menu changes the panel's subset without closing the panel, so the handler that close()
    // would call is called here. If the menu is dismissed, this applies the present subset again.
    if (libraryPanel.subsetChosen)
        libraryPanel.subsetChosen (libraryPanel.getSubsetName(), libraryPanel.getSelectedLibraries());
}

void PresetBrowser::applyLibrarySubset (const juce::String& name, const juce::StringArray& libraries)
{
    database->populateStringArrayFromColumn (selector.libraryNames, "library", nullptr, {});
    selector.libraryNames.sortNatural();
    selector.setLibrarySubset (name, libraries);
    // True fills the library box for the new subset first, since the library selected there
    // restricts the facets.
    updateFacetLists (true);
    // The list follows the new subset at once rather than at the next
    // selection change.
    updatePresetList();
}

void PresetBrowser::showSearchFieldsMenu (juce::ModifierKeys mods)
{
    const auto multi = mods.isCtrlDown() || mods.isRightButtonDown();
    juce::StringArray allFields, displayNames;
    PresetDatabase::getSearchableColumnNames (allFields, false);
    PresetDatabase::getSearchableColumnNames (displayNames, true);
    // Comparing the counts is enough, because a field is added only when it is absent.
    const auto all = searchFields.size() == allFields.size();

    juce::PopupMenu menu;
    menu.addItem (searchFieldsAllItem, multi ? "MULTI" : "ALL", true, ! multi && all);
    menu.addSeparator();

    // While all fields are searched, the first item carries the tick instead of each field.
    for (int i = 0; i < displayNames.size(); ++i)
        menu.addItem (i + 1, displayNames[i], true, ! all && searchFields.contains (displayNames[i].toLowerCase()));

    const auto chosen = resources.getUi().showMenu (menu);

    if (chosen == searchFieldsAllItem)
    {
        // With several fields being picked, the first item serves as a heading and changes
        // nothing.
        if (multi)
            return;

        searchFields = allFields;
    }
    else if (chosen >= 1 && chosen <= displayNames.size())
    {
        const auto field = displayNames[chosen - 1].toLowerCase();

        // A plain click replaces the choice with one field; otherwise the field is toggled.
        // Removal needs at least two fields, so toggling the last one leaves it in place and a
        // search always has a field. Starting from all fields, picking one takes it out.
        if (! multi)
            searchFields = juce::StringArray (field);
        else if (! searchFields.contains (field))
            searchFields.add (field);
        else if (searchFields.size() >= 2)
            searchFields.removeString (field);
    }
    else
    {
        return;
    }

    // Without search text the fields make no difference to the list.
    if (selector.searchBox.getText().isNotEmpty())
        updatePresetList();
}

void PresetBrowser::reset()
{
    const auto selectedId = chooser.getSelectedPresetId();

    selector.resetSelections();
    // If the button was on, the synchronous notification runs its onClick, which refills the list
    // at once.
    favouritesButton.setToggleState (false, juce::sendNotificationSync);

    if (selectedId >= 0)
    {
        // The browser may be deleted during the delay; the weak reference is then null and nothing
        // is selected.
        juce::WeakReference<PresetBrowser> self (this);
        juce::Timer::callAfterDelay (reselectDelayMs, [self, selectedId]
                                     {
                                         if (self != nullptr)
                                             self->chooser.selectPresetById (selectedId); });
    }
}

//==============================================================================
bool PresetBrowser::presetChosen (int rowId, juce::ModifierKeys mods)
{
    // Without a handler the result is true only when no modifier or mouse button flag is set.
    if (! patchChosen)
        return mods.getRawFlags() == 0;

    // The lookup uses the absolute row id, while the handler receives the id with its sign.
    const auto file = database->getPresetFileByRowID (std::abs (rowId));
    return patchChosen (rowId, file, mods);
}

// Stores the rating and changes the listed item in place, without a new query. eventReceived does
// nothing on the ratingChanged event, so the list is not refilled while the user is rating.
void PresetBrowser::ratingChanged (int rowId, int rating)
{
    database->updatePresetRating (rowId, rating);
    chooser.setItemRating (rowId, rating);
    chooser.getListBox().updateContent();
    chooser.getListBox().repaint();
}

void PresetBrowser::eventReceived (EventBroadcaster* source, int eventId)
{
    if (source != database.get())
        return;

    switch (eventId)
    {
        case PresetDatabase::rebuildStarted:
            // Both are read before the overlay is shown, because showing it clears the selections.
            rememberedLibrary = selector.getSelectedLibrary();
            rememberedRowId = chooser.getSelectedPresetId();
            showBuildingOverlay (true);
            break;

        case PresetDatabase::rebuildFinished:
        {
            // Copied because updateFacetLists overwrites rememberedLibrary with the library box's
            // current choice, which the overlay has reset.
            const auto library = rememberedLibrary;
            showBuildingOverlay (false);
            updateFacetLists (true);
            libraryPanel.refreshLibraryList();
            restoreLibraryAndRow (library);
            break;
        }

        case PresetDatabase::ratingChanged:
            break;

        default:
        {
            const auto library = rememberedLibrary;
            rememberedLibrary = selector.getSelectedLibrary();
            // After a deletion no preset is remembered, as the selected one may be the one that is
            // gone.
            rememberedRowId = eventId == PresetDatabase::recordDeleted ? -1 : chooser.getSelectedPresetId();
            restoreLibraryAndRow (library);
            break;
        }
    }
}

void PresetBrowser::restoreLibraryAndRow (const juce::String& library)
{
    updatePresetList();
    rememberedLibrary = library;
    selector.setSelectedLibrary (rememberedLibrary);
    // The preset is looked up by id, since its row can differ in the refilled list.
    chooser.selectPresetById (rememberedRowId);
}

//==============================================================================
bool PresetBrowser::hasBottomStrip() const
{
    return settings.getShowPatchCount() || settings.getShowPatchLoadOptions();
}

// Places everything from the top down and cuts each size to the room left, so a tiny window gives
// zero sizes rather than negative ones. For w = 245, Reset runs from 48 to 219 and the rebuild
// button follows in the last 26 pixels.
void PresetBrowser::resized()
{
    const auto w = getWidth(), h = getHeight();
    libraryPanel.setBounds (0, 0, w, h);

    const auto top = juce::jmin (4, h);
    const auto rowHeight = juce::jmin (24, h - top);
    const auto favouritesWidth = juce::jmin (24, w);
    favouritesButton.setBounds (0, top, favouritesWidth, rowHeight);
    const auto resetLeft = juce::jmin (w, favouritesWidth + 24);
    const auto rebuildSlot = juce::jmin (26, w - resetLeft);
    rebuildButton.setBounds (w - rebuildSlot, top, juce::jmin (24, rebuildSlot), rowHeight);
    resetButton.setBounds (resetLeft, top, juce::jmax (0, w - rebuildSlot - resetLeft), rowHeight);

    auto y = top + rowHeight;
    y += juce::jmin (4, h - y);
    busyText.setBounds (0, y, w, h - y);

    auto bottom = h;
    // Tells paint() that there is no strip, unless one is placed below.
    bottomStripTop = -1;
    const auto showCount = settings.getShowPatchCount();
    const auto showMode = settings.getShowPatchLoadOptions();

    if (hasBottomStrip())
    {
        const auto stripHeight = juce::jmin (bottomStripHeight, h - y);
        bottom = h - stripHeight;
        bottomStripTop = bottom;

        auto labelWidth = juce::jmax (0, juce::jmin (120, w - 4));
        auto comboWidth = juce::jlimit (0, 120, w - (2 + labelWidth) - 10);

        // A narrow browser: the count keeps what its text needs and leaves
        // the rest to the mode box, so both stay readable.
        const auto comboNeeds = widthToShow (modeCombo, juce::jmax (0, stripHeight - 8));

        // The count has priority. With w = 150 the mode box first gets 18; if it needs 80 and the
        // count 50, the label becomes 58 and the box 80. A count needing 70 would leave the box
        // 68.
        if (showMode && comboWidth < comboNeeds)
        {
            labelWidth = juce::jlimit (0, labelWidth, juce::jmax (widthToShow (countLabel, countLabel.getText()), w - 2 - 10 - comboNeeds));
            comboWidth = juce::jlimit (0, 120, w - (2 + labelWidth) - 10);
        }

        countLabel.setBounds (2, bottom + 2, labelWidth, juce::jmax (0, stripHeight - 4));
        modeCombo.setBounds (w - 4 - comboWidth + 2, bottom + 4, comboWidth, juce::jmax (0, stripHeight - 8));
    }

    countLabel.setVisible (showCount);
    modeCombo.setVisible (showMode);
    modeLabel.setVisible (showMode && w >= narrowestWidthWithModeLabel);

    juce::Component* items[] = {&selectorHolder, &bar, &chooser};
    layout.layOutComponents (items, 3, 0, y, w, bottom - y, true, true);
    // Stretches the preset list to the full width and down to the strip, whatever the layout gave
    // it; the limit covers a list pushed below the bottom.
    chooser.setBounds (chooser.getX(), chooser.getY(), w, juce::jmax (0, bottom - chooser.getY()));
    // The selector sits inside its holder, so it takes the holder's local bounds, which are known
    // only after the layout.
    selector.setBounds (selectorHolder.getLocalBounds());
}

void PresetBrowser::paint (juce::Graphics& g)
{
    if (bottomStripTop < 0)
        return;

    g.setColour (juce::Colour (stripLineColour));
    g.fillRect (0, bottomStripTop, getWidth(), 1);
}
