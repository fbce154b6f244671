#pragma once

#include "core/UserSettings.h"
#include "gui/toolkit/EditorResources.h"
#include "presets/PresetDatabase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <random>

// The patch list at the bottom of the preset browser: one row per patch with
// its favourite heart and name. A click on a name chooses the patch, a click
// on the heart (or F) toggles the favourite, the arrow keys step through the
// list choosing as they go. It never touches the database: choices and
// ratings go out through patchChosen and ratingChanged. A choice made by
// stepping carries the negated ROWID. Message thread only.
class PresetChooser : public juce::Component
{
public:
    // Follows settings (the editor\'s root\'s), which outlive it.
    explicit PresetChooser (UserSettings& settings);
    ~PresetChooser() override;

    // The flags a plain left click is replaced with (the browser's mode).
    int defaultModifiers = juce::ModifierKeys::leftButtonModifier;
    // True when the owner took the choice as the new current patch.
    std::function<bool (int rowId, juce::ModifierKeys mods)> patchChosen;
    std::function<void (int rowId, int rating)> ratingChanged;

    // The rows, in the order the query returned them.
    juce::Array<PresetItem> items;

    PresetItem getItem (int index) const;
    // -1 when no row is selected.
    int getSelectedPresetId() const;
    // Selects the row without choosing it; a ROWID not listed clears the
    // selection.
    void selectPresetById (int rowId);
    // Step and choose. Next returns false when it wrapped to the first row.
    bool selectNext();
    bool selectPrevious();
    // A random row other than the selected one, chosen with the mode's
    // flags (defaultModifiers) or with the flags given.
    bool selectRandomPreset() { return selectRandomPreset (defaultModifiers); }
    bool selectRandomPreset (int modifierFlags);
    void setItemRating (int rowId, int rating);
    void clearItems();
    // After the items changed: no row selected, the rows redrawn.
    void itemsChanged();

    // The random choices are drawn from here; tests seed it.
    std::mt19937& getRandomEngine() noexcept { return randomEngine; }

    juce::ListBox& getListBox() noexcept;
    void resized() override;

    class PresetItemListComponent : public juce::Component
    {
    public:
        PresetItemListComponent (int row, int rightMargin);
        void mouseUp (const juce::MouseEvent& e) override;

        std::function<void (int row, juce::ModifierKeys mods)> nameClicked, heartClicked;
        int row, rightMargin;
    };

    class PresetItemListBoxModel : public juce::ListBoxModel
    {
    public:
        explicit PresetItemListBoxModel (juce::Array<PresetItem>& items);

        int getNumRows() override { return items.size(); }
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;

        juce::Array<PresetItem>& items;
        std::function<bool (int row, juce::ModifierKeys mods)> rowClicked;
        std::function<void (int row, juce::ModifierKeys mods)> heartClicked;
        juce::ListBox* listBox = nullptr;
        ThemeRef theme{[this]
                       { return listBox; }};
    };

    class PresetListBox : public juce::ListBox
    {
    public:
        PresetListBox (PresetChooser& chooser, PresetItemListBoxModel& model);
        bool keyPressed (const juce::KeyPress& key) override;

        PresetChooser& chooser;
    };

private:
    void selectAndChoose (int row, int mods);

    ThemeRef theme{*this};
    UserSettings& settings;
    std::mt19937 randomEngine;
    PresetItemListBoxModel model;
    PresetListBox listBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetChooser)
};
