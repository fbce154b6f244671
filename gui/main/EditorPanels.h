#pragma once

#include "core/UserSettings.h"
#include "gui/hosting/MyPluginListComponent.h"
#include "gui/hosting/PluginSubsetComponent.h"
#include "gui/main/LayerStackComponent.h"
#include "gui/main/PresetMetadataComponent.h"
#include "gui/panels/MacroKnobsComponent.h"
#include "gui/panels/SettingsComponent.h"
#include "gui/panels/ShowMidiComponent.h"
#include "gui/panels/TransportComponent.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/Labels.h"
#include "gui/toolkit/Meters.h"
#include "gui/toolkit/Sliders.h"
#include "hosting/PluginManager.h"
#include "presets/PresetDatabase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MacroLinksWindowSet;
struct MacroPanelServices;
class PlexaEditor;
class PlexaProcessor;
class PresetBrowser;
class Transport;

// What the macro panels and the layer stack work with of the processor.
MacroPanelServices macroPanelServices (PlexaProcessor& processor);
LayerPanelServices layerPanelServices (PlexaProcessor& processor);
// The preset database and the plug-in manager of the processor's root.
PresetDatabase& presetDatabaseOf (PlexaProcessor& processor);
PluginManager& pluginManagerOf (PlexaProcessor& processor);

// The panels the main editor lays out: the header's patch controls and page
// title, the body's pages (the layer stack, the settings page, the
// known-plug-in list and the plug-in subset editor), the footer with the MIDI
// display, the macro knobs and the transport panel, and the icon strip's
// menus and page buttons. The sidebar with the patch browser is
// gui/presets/SidebarComponent.
// Message thread only.

//==============================================================================
// A SimpleButton whose click passes the click's modifier keys to its owner.
class SimpleButtonWithModifiers : public SimpleButton
{
public:
    SimpleButtonWithModifiers() = default;

    std::function<void (const juce::ModifierKeys&)> onClickWithModifiers;

protected:
    void clicked (const juce::ModifierKeys& modifiers) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleButtonWithModifiers)
};

//==============================================================================
// The bar across the top of the main area. On the layer pages: the brand
// column with the Layers button, the current patch (PresetMetadataComponent),
// the patch-stepping arrows, the Global Gain slider and the patch buttons
// Browse, Init, Revert and Save; Save leads through the metadata dialog to
// updating the patch file, saving it under a new name or one patch per
// instrument layer. On the other pages: the page's title and Close. It
// follows the processor's patch loads and saves and the database's rebuilds.
class HeaderComponent final : public juce::Component, private EventListener
{
public:
    HeaderComponent (PlexaEditor& editor, PlexaProcessor& processor);
    ~HeaderComponent() override;

    // The Browse toggle; with notify its callback runs (the editor's
    // setSidebarVisible). True when it changed.
    bool setBrowseButtonState (bool on, bool notify);
    bool getBrowseButtonState() const noexcept { return browseButton.getToggleState(); }
    std::function<void (bool)> onBrowse;

    // Empty on the layer pages, which show the patch controls. True when
    // that changed the controls shown.
    bool setPageTitle (const juce::String& title);
    juce::String getPageTitle() const { return titleLabel.getText(); }
    bool showsLayerPageControls() const noexcept { return patchControlsVisible; }

    juce::String getPatchName() const;
    PresetMetadataComponent& getMetadataDisplay() noexcept { return metadataDisplay; }

    // The patch stepping of the arrows and INIT; each asks first whether
    // the patch may be left and closes the plug-in windows.
    void loadNextPatch();
    void loadPreviousPatch();
    void loadRandomPatch();
    void initPatch (juce::ModifierKeys mods);

    // The save flows.
    enum SaveChoice
    {
        cancelSave = 0,
        updateSave = 1,
        saveAsNew = 2,
        saveLayerPatches = 3
    };
    void saveButtonClicked (juce::ModifierKeys mods);
    // Writes the patch under a new name; false when nothing was written.
    bool savePatchAs();
    // The metadata step of a save: returns a SaveChoice. runMetadataDialog
    // unless a test puts its own answer in.
    std::function<int()> showMetadataDialog;

    // A patch name as a file name: \ / : * ? | < > and " become "_".
    static juce::String makeSafeName (const juce::String& name);
    // The name "automationMode" saves under in folder: name without its
    // trailing digits and spaces, then "<that> 1", "<that> 2", ... until
    // no "<name>.plexa" exists there.
    static juce::String makeAutomationName (const juce::File& folder, const juce::String& name);

    void paint (juce::Graphics& g) override;
    void resized() override;

    SimpleButtonWithIcon layersButton, nextButton, randomButton, previousButton;
    SimpleButton browseButton;
    SimpleButtonWithModifiers initButton, revertButton, saveButton;
    SimpleSlider gainSlider;
    ParameterValueDisplay gainReadout;
    juce::Label titleLabel;
    SimpleButton closeButton;

private:
    void eventReceived (EventBroadcaster* source, int eventId) override;
    // False when the user keeps the patch; else the plug-in windows close.
    bool mayLeavePatch();
    void stepPatch (std::function<void (PresetBrowser&)> step);
    // The metadata importers, then the modal "Preset Metadata" dialog.
    int runMetadataDialog();
    void updatePatchFile();
    void savePerLayerPatches();
    // The library's patch folder, created when missing (newFolder).
    juce::File getPatchFolder (bool& newFolder) const;
    void patchWritten (const juce::File& file, bool newFolder);
    void setPatchButtonsEnabled (bool enabled);
    juce::Array<juce::Component*> patchControls();

    PlexaEditor& editor;
    PlexaProcessor& processor;
    ThemeRef theme{*this};
    UserSettings& settings;
    PresetDatabase& database{presetDatabaseOf (processor)};
    PresetMetadataComponent metadataDisplay;
    std::unique_ptr<juce::Drawable> logo;
    juce::Rectangle<int> logoArea, middleArea;
    bool patchControlsVisible = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderComponent)
};

//==============================================================================
// The pages: the layer stack in accordion (0) or scrolling (1) mode, the
// settings page (2), the known plug-ins (4) and the plug-in subsets (5).
// The plug-in pages exist only while shown. The layer stack follows the
// processor's layer changes and patch loads.
class BodyComponent final : public juce::Component, private EventListener
{
public:
    enum Page
    {
        accordionPage = 0,
        scrollingPage = 1,
        settingsPage = 2,
        knownPluginsPage = 4,
        pluginSubsetsPage = 5
    };

    BodyComponent (PlexaEditor& editor, PlexaProcessor& processor, bool startInAccordionMode);
    ~BodyComponent() override;

    // False when page is shown already or is no page.
    bool showPage (int page, juce::ModifierKeys mods);
    int getCurrentPage() const noexcept { return currentPage; }
    int getLastLayerPage() const noexcept { return lastLayerPage; }
    static juce::String getPageTitle (int page);

    void setCpuMetersVisible (bool show);
    LayerStackComponent& getLayerStack() noexcept { return layerStack; }
    // The plug-in pages, while shown.
    juce::MyPluginListComponent* getPluginListPage() const noexcept { return pluginListPage.get(); }
    // The subset editor, while its page is shown.
    PluginSubsetComponent* getSubsetPage() const noexcept { return subsetPage.get(); }
    SettingsComponent& getSettingsPage() noexcept { return settingsPageView; }
    juce::Viewport& getSettingsViewport() noexcept { return settingsViewport; }

    void resized() override;

private:
    void eventReceived (EventBroadcaster* source, int eventId) override;

    PlexaEditor& editor;
    PlexaProcessor& processor;
    ThemeRef theme{*this};
    PluginManager& pluginManager{pluginManagerOf (processor)};
    LayerStackComponent layerStack;
    juce::Viewport settingsViewport;
    SettingsComponent settingsPageView;
    std::unique_ptr<juce::MyPluginListComponent> pluginListPage;
    std::unique_ptr<PluginSubsetComponent> subsetPage;
    int currentPage = scrollingPage, lastLayerPage = scrollingPage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BodyComponent)
};

//==============================================================================
// The footer: shows the MIDI display (mode 1), the macro knobs (mode 2) or
// the transport panel (mode 3). The MIDI display follows the processor's
// blocks while shown and takes the patch's transpose and key zones after
// every patch load.
class FooterComponent final : public juce::Component, private EventListener
{
public:
    FooterComponent (MacroLinksWindowSet& linkWindows, PlexaProcessor& processor);
    ~FooterComponent() override;

    enum Mode
    {
        noPanel = 0,
        midiDisplayMode = 1,
        macroKnobsMode = 2,
        transportMode = 3
    };
    void setMode (int newMode);
    int getMode() const noexcept { return mode; }
    MacroKnobsComponent& getMacroKnobs() noexcept { return *macroKnobs; }
    ShowMidiComponent& getMidiDisplay() noexcept { return midiDisplay; }

    void createTransportPanel (Transport& transport);
    bool hasTransportPanel() const noexcept { return transportPanel != nullptr; }
    TransportComponent* getTransportPanel() const noexcept { return transportPanel.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // The shown display follows the blocks.
    void showLoads();
    void eventReceived (EventBroadcaster* source, int eventId) override;

    PlexaProcessor& processor;
    ThemeRef theme{*this};
    UserSettings& settings;
    ShowMidiComponent midiDisplay;
    std::unique_ptr<MacroKnobsComponent> macroKnobs;
    std::unique_ptr<TransportComponent> transportPanel;
    int mode = midiDisplayMode;
    ViewChangeListener loadUpdates;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FooterComponent)
};

//==============================================================================
// The strip along the bottom: the stop-latched-notes button and the footer
// buttons at the left, the Help and Operations menus and the MIDI panic in
// the middle, the page buttons at the right, and between them two meters of
// the processor's CPU load (the total, and its split into the MIDI,
// instrument, AUX and master layers), updated on the processor's meter
// messages while shown.
class IconStrip final : public juce::Component
{
    // First, for the buttons made from its colours.
    ThemeRef theme{*this};

public:
    IconStrip (PlexaEditor& editor, PlexaProcessor& processor, bool startInAccordionMode);
    ~IconStrip() override;

    // Highlights the button of a page alone (other pages: none).
    void setPageButtonSelected (int page);
    // Highlights the button of a footer mode alone; any other mode (0)
    // clears them all.
    void setFooterButtonSelected (int footerMode);
    void setCpuMetersVisible (bool show);
    bool areCpuMetersVisible() const noexcept { return cpuMeter.isVisible(); }

    // The MIDI panic: notes off now, every layer graph reset 100 ms later.
    void panic();

    void resized() override;
    void paint (juce::Graphics& g) override;

    IconButton helpButton, panicButton, operationsButton, stopButton;
    // The page buttons in page order, and the footer buttons in mode order
    // (footerButton shows the transport).
    IconButton accordionButton, scrollingButton, settingsButton, pluginsButton, subsetsButton;
    IconButton midiFooterButton, macroKnobsButton, footerButton;
    CpuMeter cpuMeter;
    FiveColourProportionMeter proportionMeter;

private:
    void showCpuLoads();
    // Shows the footer in mode, or hides it when its button was lit.
    void footerButtonClicked (IconButton& button, int footerMode);
    // Settings and the plug-in pages toggle back to the last layer page.
    void togglePage (IconButton& button, int page);

    PlexaEditor& mainEditor;
    PlexaProcessor& processor;
    ViewChangeListener meterUpdates;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconStrip)
};
