#pragma once

#include "core/EventBus.h"
#include "core/UserSettings.h"
#include "engine/layers/PluginWindowHost.h"
#include "engine/patch/KeptAlerts.h"
#include "gui/hosting/PluginSelector.h"
#include "gui/main/EditorPanels.h"
#include "gui/main/LocalContentComponent.h"
#include "gui/main/PluginWindow.h"
#include "gui/main/PluginWindowSet.h"
#include "gui/panels/MacroLinksEditor.h"
#include "gui/presets/DroppedFilesHandler.h"
#include "gui/presets/FirstRunPanel.h"
#include "gui/presets/SidebarComponent.h"
#include "gui/toolkit/BasicLookAndFeel.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/GuiTheme.h"
#include "gui/toolkit/HostKeyboard.h"
#include "gui/toolkit/HostWindowSize.h"
#include "gui/toolkit/MessagePanel.h"
#include "gui/toolkit/ViewTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <map>

class PatchState;
class PlexaProcessor;
class Transport;
class LayerProcessor;

// The main window: header, body (the layer stack and the other pages),
// footer, icon strip and the sidebar beside them, its size and the sidebar's
// share, the Operations and Help menus and patch loads from clicks and drops;
// the windows of the plug-ins in the layers are its PluginWindowSet's.
//
// In the standalone program every size change the editor makes itself
// (sidebar, reverting the size, a new "guiScaleFactor") ends with a change
// message, on which the window content and the window follow its size; the
// window's border of windowBorder pixels on each side is why sizes it
// requests there include 2 x windowBorder.
//
// It listens to the processor's events and the settings; both listeners go
// before anything else in the destructor, so a posted event never reaches a
// half-destroyed editor. Deferred commands are posted command messages, which
// the framework drops once the editor is gone.
//
// Message thread only.
class PlexaEditor : public juce::AudioProcessorEditor,
                    public DroppedFilesHandler,
                    public juce::ChangeBroadcaster,
                    public PluginWindowHost,
                    public EditorResources::Carrier,
                    private EventListener
{
public:
    static constexpr int windowBorder = 2;
    static constexpr int defaultWindowWidth = 980;
    static constexpr int defaultWindowHeight = 690;
    static constexpr int sidebarWidth = 280;
    static constexpr int dividerWidth = 5;
    static constexpr int minWidth = 900, minHeight = 400;
    static constexpr int maxWidth = 2800, maxHeight = 2400;
    static constexpr juce::uint32 backgroundColour = 0xff141414;
    static constexpr juce::uint32 audioNoticeColour = 0xfff0a030;

    // Operations menu items.
    enum OperationsItem
    {
        toggleCpuMetersItem = 1,
        saveWindowSizeItem = 2,
        revertWindowSizeItem = 3,
        closeAllPluginWindowsItem = 4,
        pluginWindowsToFrontItem = 5,
        loadNoPitchShiftItem = 6
    };

    // Help menu items.
    enum HelpItem
    {
        tooltipsItem = 1,
        aboutItem,
        updatesItem,
        newsItem,
        manualItem,
        forumsItem,
        webSiteItem
    };

    // Body pages.
    enum Page
    {
        accordionPage = BodyComponent::accordionPage,
        scrollingPage = BodyComponent::scrollingPage,
        settingsPage = BodyComponent::settingsPage,
        knownPluginsPage = BodyComponent::knownPluginsPage,
        pluginSubsetsPage = BodyComponent::pluginSubsetsPage
    };

    // Deferred commands (postCommandMessage).
    static constexpr int restoreBrowseButtonCommand = 1;
    // Shows the remembered library and the current patch in the browser.
    static constexpr int restoreBrowserCommand = 2;
    static constexpr int storeBrowserLibraryCommand = PresetBrowser::storeLibraryCommand;
    static constexpr int quickRebuildCommand = PresetBrowser::quickRebuildCommand;
    // Asks, then deletes the current patch file and its database row.
    static constexpr int deletePatchCommand = 4;
    // Offers the factory content while the standard library is missing, in
    // modal windows: the standalone program's (a plug-in's editor asks
    // inside itself).
    static constexpr int offerFactoryContentCommand = 6;

    explicit PlexaEditor (PlexaProcessor& processor);
    ~PlexaEditor() override;

    // The processor's editor maker (its root's, ProgramRoot): a plug-in's
    // editor gets the transport panel at once (the standalone window content
    // adds it itself).
    static juce::AudioProcessorEditor* create (PlexaProcessor& processor);

    // Its root's: the settings, UI services and theme its panels and
    // windows work with.
    EditorResources& getEditorResources() const noexcept { return resources; }
    EditorResources* getCarriedResources() const noexcept override { return &resources; }

    // Creates the footer's transport panel for transport, replacing any
    // previous one.
    void createTransportPanel (Transport& transport);
    bool hasTransportPanel() const noexcept { return footer.hasTransportPanel(); }

    //==========================================================================
    // The macros' link windows, one per macro.
    void openMacroLinksWindow (int macroIndex);
    void refreshMacroLinksWindows();
    MacroLinksWindowSet& getMacroLinksWindows() noexcept { return macroLinksWindows; }

    //==========================================================================
    // Size and sidebar.
    void setSidebarVisible (bool show);
    bool isSidebarVisible() const noexcept { return sidebar.isVisible(); }
    // "Save preferred window size" and "Revert to default window size".
    void saveWindowSize();
    void revertWindowSize();

    //==========================================================================
    // The browser after a save: the saved file's row (added, or updated
    // when the database has it) becomes the current one; the list is
    // refilled (restricted to library when restrict is set) and the row
    // selected again 100 ms later. updatePresetRecord: the current row
    // from an updated file.
    void presetSaved (const juce::String& library, bool restrict, const juce::File& file);
    void updatePresetRecord (const juce::File& file);
    void deletePresetRecord (int rowId);
    void refreshPresetList (const juce::String& library);

    //==========================================================================
    // The local-content viewer over the whole editor: shown when accepted
    // (what the header's patch picture links to), hidden by its close.
    void showLocalContent (bool accepted);
    void hideLocalContent();
    LocalContentComponent& getLocalContentViewer() noexcept { return localContent; }
    bool isLocalContentShown() const noexcept { return localContent.getParentComponent() == this; }

    //==========================================================================
    // Pages.
    void showPage (int page, juce::ModifierKeys mods = {});
    void returnToPreviousPage();
    int getCurrentPage() const noexcept { return body.getCurrentPage(); }

    //==========================================================================
    // Menus.
    void showOperationsMenu (juce::ModifierKeys mods = {});
    void operationsMenuChosen (int itemId);
    void showHelpMenu();
    void helpMenuChosen (int itemId);
    bool areCpuMetersShown() const noexcept { return showCpuMeters; }
    bool hasTooltipWindow() const noexcept { return tooltipWindow != nullptr; }

    //==========================================================================
    // Patch loading.

    // A patch clicked in the browser: the row (negative: load without the
    // discard question), its file and the click's modifier keys. True when
    // it replaced the patch.
    bool patchChosen (int rowId, const juce::File& file, juce::ModifierKeys mods);
    static constexpr int patchMenuFirstModeItem = 1, copyNameItem = 6, revealItem = 7, deletePatchItem = 8;
    // The load mode of a click's modifier keys, or -1 for the patch menu.
    static int loadModeForModifiers (juce::ModifierKeys mods);

    bool loadPatch (const juce::File& file, int mode, const juce::String& name, bool ask);
    void showPatchLoadErrors();

    //==========================================================================
    // Plug-in windows (PluginWindowSet).
    void showPluginWindow (LayerProcessor* layer, juce::AudioProcessor* plugin) override { pluginWindows.show (layer, plugin); }
    void closePluginWindow (juce::AudioProcessor* plugin, bool forget) { pluginWindows.close (plugin, forget); }
    void closeAllPluginWindows() override { pluginWindows.closeAll(); }
    PluginWindow* getPluginWindow (juce::AudioProcessor* plugin) const { return pluginWindows.find (plugin); }
    int getNumPluginWindowRecords() const noexcept { return pluginWindows.getNumRecords(); }
    void resetPluginWindowPosition (juce::AudioProcessor* plugin) { pluginWindows.resetPosition (plugin); }
    PluginWindowSet& getPluginWindows() noexcept { return pluginWindows; }

    //==========================================================================
    // Files dropped on the editor, and what an installed content package
    // brought.
    void patchFileDropped (const juce::String& path) override;
    void librariesInstalled (const juce::StringArray& libraryNames) override;
    void patchesInstalled (bool patchesWereInstalled) override;

    //==========================================================================
    // A warning in the header that there is no audio output (the standalone
    // program without an audio device); empty hides it.
    void setAudioOutputNotice (const juce::String& text);
    juce::String getAudioOutputNotice() const { return audioNoticeLabel.getText(); }
    bool isAudioOutputNoticeShown() const noexcept { return audioNoticeLabel.isVisible(); }

    //==========================================================================
    // Inside a host (a plug-in instance's editor) questions and alerts are
    // shown inside the editor, never in windows of their own: the first-run
    // questions (null once answered, or when another editor shows them),
    // and the alerts the processor kept from its loads, one at a time,
    // each closed with its OK.
    FirstRunPanel* getFirstRunPanel() const noexcept { return firstRunPanel != nullptr && firstRunPanel->isVisible() ? firstRunPanel.get() : nullptr; }
    MessagePanel* getAlertNotice() noexcept { return alertNotice.isVisible() ? &alertNotice : nullptr; }
    int getNumWaitingNotices() const noexcept { return (int) waitingNotices.size(); }

    // The panels, for the views that work with them (and tests).
    HeaderComponent& getHeader() noexcept { return header; }
    BodyComponent& getBody() noexcept { return body; }
    FooterComponent& getFooter() noexcept { return footer; }
    IconStrip& getIconStrip() noexcept { return iconStrip; }
    SidebarComponent& getSidebar() noexcept { return sidebar; }
    juce::Component& getMainArea() noexcept { return mainArea; }
    juce::Component& getResizerBar() noexcept { return resizerBar; }
    LayerStackComponent& getLayerStack() noexcept { return body.getLayerStack(); }
    PlexaProcessor& getProcessor() noexcept { return processor; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;
    void parentHierarchyChanged() override;

private:
    // Lets neither the main area nor the browser become too narrow for
    // their controls, whatever share of the width the browser was given.
    void keepSidebarLayoutReadable (int totalWidth);

    class ResizerBar final : public juce::StretchableLayoutResizerBar
    {
    public:
        ResizerBar (juce::StretchableLayoutManager* layout, juce::Colour dragColour, juce::Colour restColour);
        void paint (juce::Graphics& g) override;

        const juce::Colour dragColour, restColour;
    };

    void eventReceived (EventBroadcaster* source, int eventId) override;
    void guiScaleFactorChanged();
    // Takes what the processor kept and shows it after what is waiting.
    void showKeptAlerts();
    void showNextNotice();
    void showTooltipsChanged();
    void setCpuMetersShown (bool show);
    int standaloneBorder() const noexcept;
    void setSizeKeepingPosition (int width, int height);
    void startQuickRebuild();
    void deleteCurrentPatch();
    // 100 ms later: the browser shows the remembered library and the
    // current row again.
    void reselectCurrentPatchLater();

    // The resources of the processor's root, which outlive the editor.
    EditorResources& resources;
    GuiTheme& theme;
    UserSettings& settings;
    PlexaProcessor& processor;
    // The processor's patch: its file, database row, browser filter, load
    // errors and kept alerts, which most of the editor's commands touch.
    PatchState& patchState;
    float guiScale = 1.0f;
    Transport* transport = nullptr;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<FrameworkTimerTakeOver> tooltipTimer;

    MacroLinksWindowSet macroLinksWindows;
    // After the link windows, which a learn from a plug-in window reaches.
    PluginWindowSet pluginWindows;
    HeaderComponent header;
    BodyComponent body;
    FooterComponent footer;
    IconStrip iconStrip;
    SidebarComponent sidebar;
    juce::Component mainArea;
    juce::StretchableLayoutManager sidebarLayout;
    ResizerBar resizerBar;
    juce::Label audioNoticeLabel;
    LocalContentComponent localContent;
    std::unique_ptr<FirstRunPanel> firstRunPanel;
    MessagePanel alertNotice;
    // In a host's window: the keys a person types while the host keeps the
    // window's keyboard focus, and the size the host reads when it attaches
    // the editor.
    std::unique_ptr<HostKeyboard> hostKeyboard;
    std::unique_ptr<HostWindowSize> hostWindowSize;
    std::deque<KeptAlerts::Alert> waitingNotices;
    bool showCpuMeters = true;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PlexaEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlexaEditor)
};
