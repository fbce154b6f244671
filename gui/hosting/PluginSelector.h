#pragma once

#include "core/UserSettings.h"
#include "gui/toolkit/EditorResources.h"
#include "hosting/PluginChooser.h"
#include "hosting/PluginManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A small searchable chooser of known plug-ins of one kind: a search field,
// the matching plug-ins and a "Load Selected" button. It lives in a call-out
// box at a layer slot; choosing a row (the button, a double click or
// Return in the search field) calls onPluginChosen and closes the box.
//
// The search keeps the rows whose text (descriptive name, format, for the
// kind that lists everything also "inst" or "effect", manufacturer, and
// " [STD]" for the program's own plug-ins) holds every word, ignoring case.
// "Quoted words" are one word; a word that begins with "!" keeps the rows
// that do not hold the rest of it.
//
// It reads the plug-in manager's sorted types when it is made and at each
// change of the search; later scans do not reach an open selector.
// Message thread only.
class PluginSelector final : public juce::Component, public EditorResources::Carrier
{
public:
    // Lists the plug-ins of the plug-in manager of the settings of
    // resources (a root's editors'), which outlive the selector and which
    // it carries: its box is a window of its own.
    PluginSelector (int kind, EditorResources& resources);
    ~PluginSelector() override;

    std::function<void (const juce::PluginDescription&)> onPluginChosen;
    // The box that shows the selector, set by the opener; closed after a
    // choice and by Escape.
    juce::Component::SafePointer<juce::CallOutBox> callOutBox;

    void updateList (const juce::String& searchText);
    bool matchesKind (const PluginListEntry& entry) const;
    // The text a row shows and the search looks at.
    juce::String getRowText (const juce::PluginDescription& description) const;
    // The same text for any list of plug-ins: with showKind the format is
    // followed by "/inst" or "/effect".
    static juce::String getRowText (const juce::PluginDescription& description, bool showKind, const juce::String& factoryVstFolderPath);
    // Whether a row text passes a search (the grammar above).
    static bool matchesSearch (const juce::String& rowText, const juce::String& searchText);

    // Chooses the selected row, if any.
    void loadSelected();

    const juce::Array<PluginListEntry>& getShownTypes() const noexcept { return shownTypes; }

    void resized() override;

    // Opens selectors in call-out boxes for the engine's slot choices,
    // over the plug-ins of the settings of the resources resourcesOf gives
    // (a root's editors', made when its first editor opens).
    class Chooser final : public PluginChooser
    {
    public:
        explicit Chooser (std::function<EditorResources&()> resourcesOfRoot)
            : resourcesOf (std::move (resourcesOfRoot))
        {
        }
        void launch (Kind kind, juce::Rectangle<int> area, PickCallback onPick) override;

    private:
        const std::function<EditorResources&()> resourcesOf;
    };

    EditorResources* getCarriedResources() const noexcept override { return &resources; }

    // The search field: up and down move through the rows.
    class MyTextEditor final : public juce::TextEditor
    {
    public:
        bool keyPressed (const juce::KeyPress& key) override;
        std::function<void()> onUpArrow, onDownArrow;
    };

    class PluginListBoxModel final : public juce::ListBoxModel
    {
    public:
        PluginListBoxModel (const juce::Array<PluginListEntry>& shownTypes, const PluginSelector& owner);

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

        std::function<void()> onDoubleClick;

    private:
        const juce::Array<PluginListEntry>& shownTypes;
        const PluginSelector& owner;
    };

    static constexpr juce::uint32 selectedRowColour = 0xff006400;
    // A row of a plug-in list: white text at the top left, dark green behind
    // it when selected.
    static void paintRow (juce::Graphics& g, const juce::String& text, int width, int height, bool selected);

private:
    void moveSelection (int delta);

    ThemeRef guiTheme{*this};
    EditorResources& resources;
    UserSettings& userSettings{resources.getSettings()};
    const std::shared_ptr<PluginManager> pluginManager = PluginManager::shareFor (userSettings);
    juce::Array<PluginListEntry> shownTypes;
    PluginListBoxModel listModel{shownTypes, *this};
    const int kind;
    const juce::String factoryVstFolderPath;

public:
    // The children, for the layout and for tests.
    juce::Label searchLabel;
    MyTextEditor searchEditor;
    juce::ListBox listBox;
    juce::TextButton loadButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSelector)
};
