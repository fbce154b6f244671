#pragma once

#include "core/EventBus.h"
#include "core/UserSettings.h"
#include "gui/panels/MacroPanelServices.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/CurveEditors.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/ParameterSliderAttachment.h"
#include "gui/toolkit/ViewTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class MacroLink;
class MacroLinkList;
class MacroLinksEditorComponent;
class MacroLinksWindowSet;
class LayerProcessor;

//==============================================================================
// The rows of the link list: one MacroLinkComponent per link, made afresh
// each time the list updates its content.
class MacroLinkListBoxModel final : public juce::ListBoxModel
{
public:
    MacroLinkListBoxModel (const MacroPanelServices& engine, MacroLinksEditorComponent& editor, juce::ListBox& listBox, MacroLinkList& links);

    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool isRowSelected, juce::Component* existing) override;
    void selectedRowsChanged (int lastRowSelected) override;

    // Appends a straight rising link to path (enabled, smooth), updates the
    // list and announces the new link. Returns it.
    MacroLink* addLink (LayerProcessor* layer, const juce::String& path);
    // The same for a link made and shaped beforehand, so that the list is
    // never published with a half-made link in it.
    MacroLink* addLink (std::unique_ptr<MacroLink> link);

private:
    const MacroPanelServices engine;
    MacroLinksEditorComponent& editor;
    juce::ListBox& listBox;
    MacroLinkList& links;
};

//==============================================================================
// The content of a macro's link window: the list of its links, the curve of
// the selected one with the target's range and value, the slider that moves
// the macro, learning, the add menu and the five shapes a new link can take.
//
// Every change of the link list goes through MacroLinkList, which publishes
// a finished list to whatever thread moves the knob; a pasted link is built
// aside and swapped in whole. Message thread only.
class MacroLinksEditorComponent final : public juce::Component,
                                        private ViewTimer,
                                        private BadPointerListener,
                                        private EventListener
{
    // First: the buttons below take their colours from it.
    ThemeRef theme{*this};

public:
    MacroLinksEditorComponent (const MacroPanelServices& engine, int macroIndex);
    ~MacroLinksEditorComponent() override;

    static constexpr int defaultWidth = 400, defaultHeight = 600;
    static constexpr int rowHeight = 36;
    static constexpr juce::uint32 listBackgroundColour = 0xff092921;
    static constexpr int numPegModes = 5;
    static const char* const pegModeNames[numPegModes];

    // Link menu items (the "Replace" leaves are numbered from 1).
    enum LinkMenuItem
    {
        copyLinkItem = 10000,
        pasteSwapLinkItem = 10001,
        pasteLinkItem = 10002,
        duplicateLinkItem = 10003,
        duplicateNextLayerItem = 10004,
        toggleSteppedItem = 10005
    };
    // The add menu's clipboard item (the tree's leaves are numbered from 1).
    static constexpr int addFromClipboardItem = 10000;

    int getMacroIndex() const noexcept { return macroIndex; }
    MacroLinkList& getLinks() noexcept { return links; }

    void refresh (bool reset, bool selectFirst);
    // Adds a link to path shaped by the chosen peg mode and moves the macro
    // to where the link reproduces the target's current value.
    void addLink (const juce::String& path);
    bool selectLink (int index);
    void deselectLink();
    void linkRowSelected (int row);
    void parameterLearned (const juce::String& path);

    // The learn button: idle (-2) <-> waiting for a new link (-1).
    void toggleLearn();
    // A row's learn button; true when that row now waits for a target.
    bool rowLearnClicked (int row);
    int getLearnState() const noexcept { return learnState; }

    void selectPegMode (int mode);
    int getPegIndex() const noexcept { return pegIndex; }

    void showAddMenu (juce::ModifierKeys mods);
    void addMenuChosen (int itemId, bool byIndex);

    // The row operations (MacroLinkComponent.cpp).
    void removeLink (int row);
    void invertLink (int row);
    void showLinkMenu (int row);
    void linkMenuChosen (int row, int itemId);
    // The link's path after a row edit; true when it resolves.
    bool setLinkPath (int row, const juce::String& path);

    void applyTypedValue (const juce::String& text);

    int getSelectedLink() const noexcept { return selectedLink; }
    juce::String getSelectedPath() const { return selectedPath; }
    int getCurrentPoint() const noexcept { return currentPoint; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    juce::ListBox listBox;
    PiecewiseCurveEditor curveEditor;
    FlashingIconButton learnButton, addButton;
    std::array<std::unique_ptr<IconButton>, numPegModes> pegButtons;
    juce::Slider macroSlider;
    juce::Label minLabel, maxLabel, valueLabel;

private:
    void eventReceived (EventBroadcaster* source, int eventId) override;
    void badPointerReceived (BadPointerBroadcaster* source, void* pointer) override;

    // Puts the selected link's target back on its curve at the macro's
    // position (after a curve drag auditioned other values).
    void applySelectedLink();
    void setRangeLabels (const juce::String& path);
    void auditionValue (float y);
    void curveChanged();
    void updateLearnBlinking();
    // Adds a link restored from a "link" element; the new row is selected.
    void addLinkFromXml (const juce::XmlElement& element);
    MacroLink* getSelectedLinkObject() const;
    // The link at index as the list holds it (null outside the list).
    std::shared_ptr<MacroLink> getSharedLink (int index) const;
    // Shows link's curve (none for null). The editor keeps the link alive
    // while it shows it: an engine edit (invalid links removed, a macro
    // reset) may take it out of the list before the event that tells this
    // editor arrives.
    void showCurveOf (std::shared_ptr<MacroLink> link);
    // The path of the parameter tree's leaf with that menu item id (from 1),
    // by name or by index; empty for no leaf.
    juce::String getLeafPath (int itemId, bool byIndex);
    // The "link" element on the clipboard, or null.
    static std::unique_ptr<juce::XmlElement> parseLinkFromClipboard (UiServices& ui);

    const MacroPanelServices engine;
    UserSettings& settings{engine.settings};
    const int macroIndex;
    MacroLinkList& links;
    int selectedLink = -1;
    std::shared_ptr<MacroLink> curveLink;
    juce::String selectedPath;
    int currentPoint = -1;
    int learnState = -2;
    bool macroMoved = false;
    int pegIndex = 0;

    MacroLinkListBoxModel listModel;
    std::unique_ptr<ParameterSliderAttachment> sliderAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroLinksEditorComponent)
};

//==============================================================================
// The window of one macro's links, titled after the macro.
class MacroLinksEditorWindow final : public CarryingWindow,
                                     private EventListener
{
public:
    // resources: the main editor's, which the window shows to its curve
    // editor and menus. ownerWindow: the component (the main editor) whose
    // window this one belongs to, staying above it; null: none.
    MacroLinksEditorWindow (EditorResources& resources, const MacroPanelServices& engine, MacroLinksWindowSet& owner, int macroIndex, bool alwaysOnTop, const juce::Component* ownerWindow = nullptr);
    ~MacroLinksEditorWindow() override;

    static constexpr juce::uint32 backgroundColour = 0xffd3d3d3;

    void updateTitle();
    void closeButtonPressed() override;

    MacroLinksEditorComponent content;

private:
    void eventReceived (EventBroadcaster* source, int eventId) override;

    const MacroPanelServices engine;
    MacroLinksWindowSet& owner;
    const int macroIndex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroLinksEditorWindow)
};

//==============================================================================
// The open link windows of one editor, one slot per macro.
class MacroLinksWindowSet
{
public:
    // resources: the main editor's, which every link window carries.
    // ownerWindow: the component (the main editor) whose window the link
    // windows belong to; null: none.
    MacroLinksWindowSet (EditorResources& resources, const MacroPanelServices& engine, int numSlots, const juce::Component* ownerWindow = nullptr);
    ~MacroLinksWindowSet();

    // Brings the macro's window to the front, opening it when it is closed.
    void open (int macroIndex);
    void close (int macroIndex);
    void closeAll();
    // Null while the macro's window is closed.
    MacroLinksEditorWindow* getWindow (int macroIndex) const;

    void refreshAll (bool reset, bool selectFirst);
    // A parameter the person touched in a plug-in window: every window that
    // waits for one takes it.
    void parameterLearned (const juce::String& path);

private:
    EditorResources& resources;
    const MacroPanelServices engine;
    UserSettings& settings{engine.settings};
    const juce::Component* const ownerWindow;
    std::vector<std::unique_ptr<MacroLinksEditorWindow>> windows;

    JUCE_DECLARE_NON_COPYABLE (MacroLinksWindowSet)
};
