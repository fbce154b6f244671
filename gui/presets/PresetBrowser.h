#pragma once

#include "core/EventBus.h"
#include "core/UserSettings.h"
#include "gui/presets/LibrarySelector.h"
#include "gui/presets/PresetChooser.h"
#include "gui/presets/PresetSelector.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/Meters.h"
#include "presets/PresetDatabase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PlexaProcessor;

// The panel in the editor's sidebar with which a user finds and loads
// patches: the favourites, reset and rebuild buttons, the facet selector, a
// draggable bar, the patch list and a strip with the count and the load mode.
// The library-subset panel lies over it on demand and a busy text covers the
// lists while the database rebuilds.
//
// It turns the selections into the database's list query, fills the facet
// values, follows the database's events, writes ratings back and hands a
// chosen patch (ROWID, file, modifier keys) to patchChosen. It posts its
// owner the command messages storeLibraryCommand and quickRebuildCommand.
// Message thread only.
class PresetBrowser : public juce::Component,
                      private EventListener,
                      private juce::Timer
{
    // First, for the children made from them.
    ThemeRef theme{*this};
    EditorResources& resources;
    UserSettings& settings;
    const std::shared_ptr<PresetDatabase> database = PresetDatabase::shareFor (settings);

public:
    // Command messages posted to the owner: the library combo changed (the
    // owner remembers the shown library), and the rebuild button asked for
    // a quick rebuild of the shown library.
    static constexpr int storeLibraryCommand = 3;
    static constexpr int quickRebuildCommand = 5;

    // The load modes of a plain click the mode combo offers (item id 1 to 4)
    // and the modifier flags each stands for.
    static constexpr int modeFlags[] = {
        juce::ModifierKeys::leftButtonModifier,
        juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier,
        juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier,
        juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier};

    static constexpr int bottomStripHeight = 28;
    static constexpr int narrowestWidthWithModeLabel = 284;

    // owner receives the command messages; either may be null. resources:
    // those of the editor it is shown in, which outlive it.
    PresetBrowser (EditorResources& resources, PlexaProcessor* processor, juce::Component* owner);
    ~PresetBrowser() override;

    std::function<bool (int rowId, juce::File presetFile, juce::ModifierKeys mods)> patchChosen;

    void updatePresetList();
    void updateFacetLists (bool reloadLibraries);
    void showBuildingOverlay (bool show);
    bool isShowingBuildingOverlay() const noexcept { return busyText.isVisible(); }
    void showSearchFieldsMenu (juce::ModifierKeys mods);
    void applyLibrarySubset (const juce::String& name, const juce::StringArray& libraries);
    void reset();
    // The header's random patch: a random row other than the selected one,
    // loaded as a plain click loads it, without the discard question (the
    // header asked). Nothing when the list is empty; a list of one row
    // loads that row again.
    bool loadRandomPatch() { return chooser.selectRandomPreset (0); }

    PresetSelector& getSelector() noexcept { return selector; }
    PresetChooser& getChooser() noexcept { return chooser; }
    LibrarySelector& getLibraryPanel() noexcept { return libraryPanel; }
    const juce::StringArray& getSearchFields() const noexcept { return searchFields; }
    juce::String getCountText() const { return countLabel.getText(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

    class ResizerBar : public juce::StretchableLayoutResizerBar
    {
    public:
        explicit ResizerBar (juce::StretchableLayoutManager* layout);
        void paint (juce::Graphics& g) override;

        const juce::Colour activeColour, idleColour{0xff555555};
    };

    IconButton favouritesButton, rebuildButton;
    SimpleButton resetButton;
    TextPacifier busyText;
    juce::Label countLabel, modeLabel;
    juce::ComboBox modeCombo;

private:
    // "Count: n" for the rows the chooser holds.
    void updateCount();
    void eventReceived (EventBroadcaster* source, int eventId) override;
    void timerCallback() override;
    void selectionChanged (bool refillFacets);
    void subsetButtonClicked (juce::ModifierKeys mods);
    bool presetChosen (int rowId, juce::ModifierKeys mods);
    void ratingChanged (int rowId, int rating);
    void restoreLibraryAndRow (const juce::String& library);
    void postToOwner (int commandId);
    bool hasBottomStrip() const;

    PlexaProcessor* processor;
    juce::Component::SafePointer<juce::Component> owner;

    juce::StretchableLayoutManager layout;
    ResizerBar bar;
    juce::Component selectorHolder;
    PresetSelector selector{settings};
    LibrarySelector libraryPanel{resources};
    PresetChooser chooser{settings};

    juce::String rememberedLibrary;
    int rememberedRowId = -1;
    juce::StringArray searchFields;
    int bottomStripTop = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetBrowser)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};
