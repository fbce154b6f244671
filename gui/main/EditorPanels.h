#pragma once

#include "core/UserSettings.h"
#include "gui/hosting/MyPluginListComponent.h"
#include "gui/hosting/PluginSubsetComponent.h"
#include "gui/main/LayerStackComponent.h"
#include "gui/panels/MacroKnobsComponent.h"
#include "gui/panels/SettingsComponent.h"
#include "gui/panels/ShowMidiComponent.h"
#include "gui/panels/TransportComponent.h"
#include "hosting/PluginManager.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/GuiTheme.h"
#include "gui/toolkit/Meters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MacroLinksWindowSet;
class PlexaEditor;
class PlexaProcessor;
class Transport;

// The panels the main editor lays out. Each is the least its own later
// work builds on: the header's patch controls and page title, the body's
// pages (the layer stack, the settings page, the known-plug-in list and the
// plug-in subset editor), the footer with the MIDI display, the
// macro knobs and the transport panel, and the icon strip's menus and page
// buttons. The sidebar with the patch browser is
// gui/presets/SidebarComponent.
// Message thread only.

//==============================================================================
// The patch name, the Browse toggle, the Layers menu and the patch menu on
// the layer pages; a page's title and its Close button on the others.
class HeaderComponent final : public juce::Component
{
public:
    HeaderComponent (PlexaEditor& editor, PlexaProcessor& processor);

    // The Browse toggle; with notify its callback runs (the editor's
    // setSidebarVisible).
    void setBrowseButtonState (bool on, bool notify);
    bool getBrowseButtonState() const noexcept { return browseButton.getToggleState(); }
    std::function<void (bool)> onBrowse;

    // Empty on the layer pages, which show the patch controls.
    void setPageTitle (const juce::String& title);
    juce::String getPageTitle() const { return titleLabel.getText(); }
    bool showsLayerPageControls() const noexcept { return titleLabel.getText().isEmpty(); }

    void refreshPatchName();
    juce::String getPatchName() const { return patchNameLabel.getText(); }

    // The patch menu: save, save as, load; and the patch history.
    enum PatchMenuItem
    {
        savePatchItem = 1,
        savePatchAsItem,
        loadPatchItem
    };
    void showPatchMenu();
    void patchMenuChosen (int itemId);
    bool savePatchAs();

    void paint (juce::Graphics& g) override;
    void resized() override;

    SimpleButton browseButton, layersButton, patchButton, historyButton, closeButton;

private:
    PlexaEditor& editor;
    PlexaProcessor& processor;
    juce::SharedResourcePointer<GuiTheme> theme;
    juce::SharedResourcePointer<UserSettings> settings;
    juce::Label patchNameLabel, titleLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderComponent)
};

//==============================================================================
// The pages: the layer stack in accordion (0) or scrolling (1) mode, the
// settings page (2), the known plug-ins (4) and the plug-in subsets (5).
class BodyComponent final : public juce::Component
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

    // False when page is shown already or is no page.
    bool showPage (int page, juce::ModifierKeys mods);
    int getCurrentPage() const noexcept { return currentPage; }
    int getLastLayerPage() const noexcept { return lastLayerPage; }
    static juce::String getPageTitle (int page);

    void setCpuMetersVisible (bool show);
    LayerStackComponent& getLayerStack() noexcept { return layerStack; }
    // The known-plug-in list, while its page is shown.
    juce::MyPluginListComponent* getPluginListPage() const noexcept { return pluginListPage.get(); }
    // The subset editor, while its page is shown.
    PluginSubsetComponent* getSubsetPage() const noexcept { return subsetPage.get(); }
    SettingsComponent& getSettingsPage() noexcept { return settingsPageView; }
    juce::Viewport& getSettingsViewport() noexcept { return settingsViewport; }

    void resized() override;

private:
    juce::Component* pageComponent (int page);

    juce::SharedResourcePointer<GuiTheme> theme;
    juce::SharedResourcePointer<PluginManager> pluginManager;
    LayerStackComponent layerStack;
    juce::Viewport settingsViewport;
    SettingsComponent settingsPageView;
    // Made each time their page is shown, deleted when another page is.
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
class FooterComponent final : public juce::Component, private juce::ChangeListener, private EventListener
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
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void eventReceived (EventBroadcaster* source, int eventId) override;

    PlexaProcessor& processor;
    juce::SharedResourcePointer<GuiTheme> theme;
    juce::SharedResourcePointer<UserSettings> settings;
    ShowMidiComponent midiDisplay;
    std::unique_ptr<MacroKnobsComponent> macroKnobs;
    std::unique_ptr<TransportComponent> transportPanel;
    int mode = midiDisplayMode;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FooterComponent)
};

//==============================================================================
// The strip along the bottom: the Operations and Help menus, the page
// buttons, the footer button and two CPU meters (the processor's load and
// its instrument layers' load).
class IconStrip final : public juce::Component
{
public:
    IconStrip (PlexaEditor& editor, PlexaProcessor& processor, bool startInAccordionMode);

    void setPageButtonSelected (int page);
    // Highlights the button of a footer mode alone; any other mode (0)
    // clears them all.
    void setFooterButtonSelected (int footerMode);
    void setCpuMetersVisible (bool show);
    bool areCpuMetersVisible() const noexcept { return cpuMeter.isVisible(); }

    void resized() override;
    void paint (juce::Graphics& g) override;

    SimpleButton operationsButton, helpButton, accordionButton, scrollingButton, settingsButton, pluginsButton, midiFooterButton, macroKnobsButton, footerButton;
    CpuMeter cpuMeter, layerCpuMeter;

private:
    // Shows the footer in mode, or hides it when its button was lit.
    void footerButtonClicked (SimpleButton& button, int footerMode);

    PlexaEditor& mainEditor;
    juce::SharedResourcePointer<GuiTheme> theme;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconStrip)
};
