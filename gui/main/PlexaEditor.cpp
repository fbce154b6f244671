#include "PlexaEditor.h"
#include "engine/EngineEvents.h"

#include "engine/EngineRoot.h"

#include "AboutBox.h"
#include "engine/processor/PlexaProcessor.h"
#include "engine/layers/LayerProcessor.h"
#include "builtins/framework/ComboBoxProcessor.h"
#include "gui/builtins/combobox/CBPluginWindow.h"
#include "gui/builtins/combobox/ComboBoxEditor.h"
#include "gui/main/ProgramRoot.h"
#include "gui/presets/FirstRunSetup.h"
#include "platform/UiServices.h"
#include "presets/PresetDatabase.h"
#include "hosting/PluginFormats.h"

namespace
{
// The maker's pages the Help menu and the load-error box open.
constexpr const char* updatesUrl = "https://www.corvantis.com/plexa/versions";
constexpr const char* newsUrl = "https://www.corvantis.com/plexa/news";
constexpr const char* manualUrl = "https://www.corvantis.com/plexa/manual";
constexpr const char* forumsUrl = "https://forum.corvantis.com";
constexpr const char* webSiteUrl = "https://www.corvantis.com";
constexpr const char* loadErrorUrl = "https://www.corvantis.com/plexa/manual/load-errors";

juce::Colour scaled (juce::Colour c, float factor)
{
    return juce::Colour ((juce::uint8) (c.getRed() * factor), (juce::uint8) (c.getGreen() * factor), (juce::uint8) (c.getBlue() * factor), c.getAlpha());
}
} // namespace

//==============================================================================
PlexaEditor::ResizerBar::ResizerBar (juce::StretchableLayoutManager* layout, juce::Colour drag, juce::Colour rest)
    : juce::StretchableLayoutResizerBar (layout, 1, true)
    , dragColour (drag)
    , restColour (rest)
{
}

void PlexaEditor::ResizerBar::paint (juce::Graphics& g)
{
    bool active = false;

    for (auto& source : juce::Desktop::getInstance().getMouseSources())
        if (source.getComponentUnderMouse() == this && (! source.isMouse() || source.isDragging()))
            active = true;

    g.fillAll (active ? dragColour : restColour);
}

//==============================================================================
PlexaEditor::PlexaEditor (PlexaProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit)
    , DroppedFilesHandler (processorToEdit.getRoot().getSettings(), processorToEdit.getRoot().getUi())
    , ViewTimer (static_cast<const juce::Component&> (*this))
    , resources (ProgramRoot::editorResourcesOf (processorToEdit))
    , theme (resources.getTheme())
    , settings (resources.getSettings())
    , processor (processorToEdit)
    , patchState (processorToEdit.getPatchState())
    , macroLinksWindows (macroPanelServices (processorToEdit), settings.getNumMacroKnobsPerPage() * settings.getNumMacroKnobPages(), this)
    , header (*this, processorToEdit)
    , body (*this, processorToEdit, settings.getStartInAccordionMode())
    , footer (macroLinksWindows, processorToEdit)
    , iconStrip (*this, processorToEdit, settings.getStartInAccordionMode())
    , sidebar (resources, this, &processorToEdit)
    , resizerBar (&sidebarLayout, scaled (theme.accentColour, 0.8f), theme.darkTealColour)
    , localContent (theme.backgroundColour)
{
    processor.editorShows();
    localContent.onClose = [this]
    { hideLocalContent(); };

    showCpuMeters = settings.getShowCpuMetersByDefault();
    extraExtensions.addArray ({PatchFiles::patchFileExtension, ".plxl"});

    auto& lookAndFeel = *theme.lookAndFeel;
    setLookAndFeel (&lookAndFeel);
    const auto dialog = juce::Colour (0xff061c17);
    lookAndFeel.setColour (juce::ListBox::backgroundColourId, dialog);
    lookAndFeel.setColour (juce::TreeView::backgroundColourId, dialog);
    lookAndFeel.setColour (juce::AlertWindow::backgroundColourId, dialog);
    lookAndFeel.setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, juce::Colour (0xff006400));
    lookAndFeel.setColour (juce::TextButton::buttonColourId, dialog.withSaturation (0.4f));
    lookAndFeel.setColour (juce::ScrollBar::thumbColourId, theme.accentColour);
    lookAndFeel.setColour (juce::TooltipWindow::textColourId, theme.textColour);
    lookAndFeel.setColour (juce::TooltipWindow::backgroundColourId, scaled (theme.accentColour, 0.23809525f));
    lookAndFeel.setColour (juce::TooltipWindow::outlineColourId, theme.accentColour);

    // The key zones light pressed keys and the key under the mouse in the
    // theme's colours.
    patchState.getKeyZones().setThemeColours (theme.getKeyDownColour(), theme.getMouseOverColour());

    guiScale = (float) settings.getGuiScaleFactor();

    if (processor.isPluginInstance())
    {
        if (! processor.isEmbeddedInstance())
            setScaleFactor (guiScale);

        setResizable (true, true);
        setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    }

    showTooltipsChanged();

    header.onBrowse = [this] (bool show)
    { setSidebarVisible (show); };

    mainArea.addAndMakeVisible (header);
    mainArea.addAndMakeVisible (body);
    mainArea.addChildComponent (footer);
    mainArea.addAndMakeVisible (iconStrip);
    addAndMakeVisible (mainArea);
    addChildComponent (sidebar);
    sidebar.patchChosen = [this] (int rowId, juce::File file, juce::ModifierKeys mods)
    { return patchChosen (rowId, file, mods); };

    const auto fraction = (double) (float) settings.getSidebarFraction();
    sidebarLayout.setItemLayout (0, -(1.0 - theme.maxSidebarFraction), -(1.0 - theme.minSidebarFraction), -(1.0 - fraction));
    sidebarLayout.setItemLayout (1, theme.sidebarDividerWidth, theme.sidebarDividerWidth, theme.sidebarDividerWidth);
    sidebarLayout.setItemLayout (2, -theme.minSidebarFraction, -theme.maxSidebarFraction, -fraction);

    addChildComponent (resizerBar);

    if (settings.getAutoOpenBrowser())
    {
        sidebar.setVisible (true);
        resizerBar.setVisible (true);
    }

    audioNoticeLabel.setColour (juce::Label::textColourId, juce::Colour (audioNoticeColour));
    audioNoticeLabel.setFont (juce::Font (15.0f, juce::Font::bold));
    audioNoticeLabel.setJustificationType (juce::Justification::centredRight);
    addChildComponent (audioNoticeLabel);

    // A first start shows the on-screen keyboard, so that the patch the
    // first start loads can be played without a MIDI keyboard.
    if (FirstRunSetup::isDataFolderUnchosen (settings))
    {
        footer.setMode (FooterComponent::midiDisplayMode);
        footer.setVisible (true);
        iconStrip.setFooterButtonSelected (FooterComponent::midiDisplayMode);
    }

    // Inside a host the first-run questions wait in a panel for the user
    // (below): the editor starts with the data folder the settings name.
    // Elsewhere, without a data folder there is nothing to browse or install
    // into: the editor stays a bare window.
    if (processor.isPluginInstance() || chooseDataFolderOnFirstRun (settings, processor.getRoot().getUi()))
    {
        // While a rebuild holds the database, asking it would hold up the
        // editor until the rebuild ends; the browser fills itself then.
        if (processor.getRoot().getPresetDatabase().isThreadRunning())
            sidebar.getBrowser().showBuildingOverlay (true);
        else
            sidebar.refreshBrowser (true);

        postCommandMessage (restoreBrowserCommand);

        // The Browse toggle is set again once the constructor has returned,
        // so that its callback finds the editor complete.
        processor.getEditorMemory().sidebarShown = false;
        postCommandMessage (restoreBrowseButtonCommand);

        processor.getBroadcasters().events.addListener (this);
        settings.addListener (this);
        guiScaleFactorChanged();

        // Its modal questions wait until the window is up and showing its
        // first page.
        if (! processor.isPluginInstance())
            postCommandMessage (offerFactoryContentCommand);
    }

    if (processor.isPluginInstance())
    {
        firstRunPanel = FirstRunPanel::createIfDue (settings, *this);

        if (firstRunPanel != nullptr)
        {
            firstRunPanel->onDataFolderReady = [this]
            { sidebar.refreshBrowser (true); };
            addAndMakeVisible (*firstRunPanel);
        }

        hostKeyboard = std::make_unique<HostKeyboard> (*this);

        // Only a host's window: the standalone program sizes its own.
        if (processor.isPluginInstance() && ! processor.isEmbeddedInstance())
            hostWindowSize = std::make_unique<HostWindowSize> (*this, *getConstrainer());

        alertNotice.onButton = [this] (int)
        { showNextNotice(); };
        addChildComponent (alertNotice);
        showKeptAlerts();
    }

    setSize (settings.getWindowWidth(), settings.getWindowHeight());
    setCpuMetersShown (showCpuMeters);
    startTimer (1000);
}

PlexaEditor::~PlexaEditor()
{
    processor.editorGoes();
    stopTimer();
    settings.removeListener (this);
    processor.getBroadcasters().events.removeListener (this);
    closeAllPluginWindows();
    macroLinksWindows.closeAll();
    tooltipTimer.reset();
    tooltipWindow.reset();
    setLookAndFeel (nullptr);
}

void PlexaEditor::parentHierarchyChanged()
{
    if (hostKeyboard != nullptr)
        hostKeyboard->attach();

    if (hostWindowSize != nullptr)
        hostWindowSize->attach();
}

juce::AudioProcessorEditor* PlexaEditor::create (PlexaProcessor& processor)
{
    auto* editor = new PlexaEditor (processor);

    if (processor.isPluginInstance())
        editor->createTransportPanel (processor.getTransport());

    return editor;
}

void PlexaEditor::openMacroLinksWindow (int macroIndex)
{
    macroLinksWindows.open (macroIndex);
}

void PlexaEditor::refreshMacroLinksWindows()
{
    macroLinksWindows.refreshAll (true, false);
}

void PlexaEditor::createTransportPanel (Transport& transportToShow)
{
    transport = &transportToShow;
    footer.createTransportPanel (transportToShow);
}

//==============================================================================
int PlexaEditor::standaloneBorder() const noexcept
{
    return processor.isPluginInstance() ? 0 : 2 * windowBorder;
}

void PlexaEditor::setSizeKeepingPosition (int width, int height)
{
    setSize (width, height);
    sendChangeMessage();
}

void PlexaEditor::setSidebarVisible (bool show)
{
    if (show == processor.getEditorMemory().sidebarShown)
        return;

    sidebar.setVisible (show);
    processor.getEditorMemory().sidebarShown = show;
    processor.getEditorMemory().browseButtonOn = show;

    auto mainShare = sidebarLayout.getItemCurrentRelativeSize (0);
    auto sidebarShare = sidebarLayout.getItemCurrentRelativeSize (2);

    if (std::isnan (mainShare) || std::isnan (sidebarShare) || mainShare == 0.0)
    {
        const auto fraction = (double) (float) settings.getSidebarFraction();
        mainShare = 1.0 - fraction;
        sidebarShare = fraction;
    }

    const auto width = show ? (int) (getWidth() * sidebarShare / mainShare + 0.5) : sidebar.getWidth();
    resizerBar.setVisible (show);

    if (settings.getAutoOpenBrowser())
    {
        resized();
        return;
    }

    const auto change = (width + theme.sidebarDividerWidth) * (show ? 1 : -1);
    setSizeKeepingPosition (getWidth() + change + standaloneBorder(), getHeight() + standaloneBorder());
}

void PlexaEditor::saveWindowSize()
{
    if (! settings.getAutoOpenBrowser())
    {
        header.setBrowseButtonState (false, false);
        setSidebarVisible (false);
        processor.getEditorMemory().browseButtonOn = false;
    }

    settings.setWindowWidth (getWidth() - standaloneBorder());
    settings.setWindowHeight (getHeight() - standaloneBorder());

    if (sidebar.isVisible())
        settings.setSidebarFraction ((float) std::abs (sidebarLayout.getItemCurrentRelativeSize (2)));
}

void PlexaEditor::revertWindowSize()
{
    if (! settings.getAutoOpenBrowser())
    {
        header.setBrowseButtonState (false, false);
        setSidebarVisible (false);
        processor.getEditorMemory().browseButtonOn = false;
    }

    auto width = theme.defaultWindowWidth;

    if (settings.getAutoOpenBrowser())
        width += theme.sidebarDividerWidth + theme.sidebarWidth;

    setSizeKeepingPosition (width + standaloneBorder(), theme.defaultWindowHeight + standaloneBorder());
}

void PlexaEditor::showLocalContent (bool accepted)
{
    if (! accepted)
        return;

    localContent.setVisible (true);
    addAndMakeVisible (localContent);
    localContent.toFront (false);
    localContent.setBounds (getLocalBounds());
}

void PlexaEditor::hideLocalContent()
{
    removeChildComponent (&localContent);
}

//==============================================================================
void PlexaEditor::presetSaved (const juce::String& library, bool restrict, const juce::File& file)
{
    patchState.setBrowserFilter (sidebar.getBrowser().getSelector().getSelectedLibrary());
    {
        auto& database = processor.getRoot().getPresetDatabase();
        auto row = database.getPresetRowID (file);

        if (row < 0)
        {
            row = database.addNewPresetRecord (file, true);
        }
        else
        {
            database.updatePresetRecord (row, file);
        }

        patchState.setPatchRowId (row > 0 ? row : -1);
    }
    refreshPresetList (restrict ? library : juce::String());
    reselectCurrentPatchLater();
}

void PlexaEditor::updatePresetRecord (const juce::File& file)
{
    patchState.setBrowserFilter (sidebar.getBrowser().getSelector().getSelectedLibrary());
    processor.getRoot().getPresetDatabase().updatePresetRecord (patchState.getPatchRowId(), file);
    refreshPresetList (patchState.getBrowserFilter());
    reselectCurrentPatchLater();
}

void PlexaEditor::deletePresetRecord (int rowId)
{
    patchState.setBrowserFilter (sidebar.getBrowser().getSelector().getSelectedLibrary());
    processor.getRoot().getPresetDatabase().deletePresetRecord (rowId);
    refreshPresetList (patchState.getBrowserFilter());

    if (rowId == patchState.getPatchRowId())
        patchState.setPatchRowId (-1);

    reselectCurrentPatchLater();
}

void PlexaEditor::deleteCurrentPatch()
{
    const auto file = processor.getPatchFiles().getCurrentPatchFile();

    if (! file.existsAsFile())
        return;

    if (! processor.getRoot().getUi().askOkCancel ("Confirm delete operation",
                                         "Are you sure you want to delete \"" + file.getFileName() + "\"?",
                                         "DELETE",
                                         "CANCEL"))
        return;

    if (! file.deleteFile())
    {
        processor.getRoot().getUi().showAlert (UiServices::AlertKind::warning, "Confirm delete operation", "Could not delete \"" + file.getFullPathName() + "\".");
        return;
    }

    processor.getPatchFiles().setCurrentPatchFile ({});

    if (patchState.getPatchRowId() >= 0)
        deletePresetRecord (patchState.getPatchRowId());
}

void PlexaEditor::refreshPresetList (const juce::String& library)
{
    auto& browser = sidebar.getBrowser();
    browser.showBuildingOverlay (false);

    // A new library is listed once the facets are filled again.
    if (library.isNotEmpty())
        browser.updateFacetLists (true);

    browser.updatePresetList();
    browser.getSelector().setSelectedLibrary (library);
}

void PlexaEditor::reselectCurrentPatchLater()
{
    juce::Component::SafePointer<PlexaEditor> self (this);
    juce::Timer::callAfterDelay (100, [self]
                                 {
                                     if (self == nullptr)
                                         return;

                                     auto& browser = self->sidebar.getBrowser();
                                     browser.getSelector().setSelectedLibrary (self->patchState.getBrowserFilter());
                                     browser.getChooser().selectPresetById (self->patchState.getPatchRowId()); });
}

void PlexaEditor::setAudioOutputNotice (const juce::String& text)
{
    audioNoticeLabel.setText (text, juce::dontSendNotification);
    audioNoticeLabel.setVisible (text.isNotEmpty());
}

//==============================================================================
void PlexaEditor::showPage (int page, juce::ModifierKeys mods)
{
    processor.getEditorMemory().browseButtonOn = processor.getEditorMemory().sidebarShown;

    if (! body.showPage (page, mods))
        return;

    const auto layerPage = page == accordionPage || page == scrollingPage;
    header.setPageTitle (layerPage ? juce::String() : BodyComponent::getPageTitle (page));
    iconStrip.setPageButtonSelected (page);

    if (! layerPage)
    {
        footer.setVisible (false);
        footer.setMode (FooterComponent::noPanel);
        iconStrip.setFooterButtonSelected (FooterComponent::noPanel);
        header.setBrowseButtonState (false, true);
    }
    else if (settings.getAutoOpenBrowser())
    {
        header.setBrowseButtonState (true, true);
    }

    resized();
}

void PlexaEditor::returnToPreviousPage()
{
    const auto page = body.getLastLayerPage();

    if (! body.showPage (page, {}))
        return;

    iconStrip.setPageButtonSelected (page);
    header.setPageTitle ({});
    header.setBrowseButtonState (settings.getAutoOpenBrowser() || processor.getEditorMemory().browseButtonOn, true);
    resized();
}

void PlexaEditor::handleCommandMessage (int commandId)
{
    // Commands posted before a host attached the editor (showing the sidebar
    // changes its width) find it at its full size again.
    if (hostWindowSize != nullptr)
        hostWindowSize->handleUpdateNowIfNeeded();

    auto& browser = sidebar.getBrowser();

    switch (commandId)
    {
        case restoreBrowseButtonCommand:
            header.setBrowseButtonState (processor.getEditorMemory().browseButtonOn, true);
            break;
        case restoreBrowserCommand:
            browser.getSelector().setSelectedLibrary (patchState.getBrowserFilter());
            browser.getChooser().selectPresetById (patchState.getPatchRowId());
            break;
        case storeBrowserLibraryCommand:
            patchState.setBrowserFilter (browser.getSelector().getSelectedLibrary());
            break;
        case quickRebuildCommand:
            startQuickRebuild();
            break;
        case offerFactoryContentCommand:
            if (! processor.isPluginInstance())
                offerFactoryContentInstall (settings, *this);
            break;
        case deletePatchCommand:
            deleteCurrentPatch();
            break;
        default:
            break;
    }
}

void PlexaEditor::startQuickRebuild()
{
    patchState.setBrowserFilter (sidebar.getBrowser().getSelector().getSelectedLibrary());

    if (getCurrentPage() != accordionPage && getCurrentPage() != scrollingPage)
        returnToPreviousPage();

    header.setBrowseButtonState (true, true);

    // The rebuild starts a moment later, once the browser shows again.
    juce::Component::SafePointer<PlexaEditor> self (this);
    juce::Timer::callAfterDelay (100, [self]
                                 {
        if (self == nullptr)
            return;

        auto& database = self->processor.getRoot().getPresetDatabase();

        if (database.getLibrariesQueuedForRebuild().isEmpty())
        {
            const auto& library = self->patchState.getBrowserFilter();
            database.queueLibraryForRebuild (library.isNotEmpty() ? juce::StringArray (library)
                                                                   : self->sidebar.getBrowser().getLibraryPanel().getSelectedLibraries());
        }

        database.startThread(); });
}

//==============================================================================
void PlexaEditor::showOperationsMenu (juce::ModifierKeys mods)
{
    if (mods.isAltDown())
    {
        operationsMenuChosen (toggleCpuMetersItem);
        return;
    }

    juce::PopupMenu menu;
    menu.addItem (toggleCpuMetersItem, "Toggle CPU meters");
    menu.addSeparator();
    menu.addItem (saveWindowSizeItem, "Save preferred window size");
    menu.addItem (revertWindowSizeItem, "Revert to default window size");
    menu.addSeparator();
    menu.addItem (closeAllPluginWindowsItem, "Close all plug-in windows");
    menu.addItem (pluginWindowsToFrontItem, "All plug-in windows to front");

    if (processor.isEmbeddedInstance())
    {
        menu.addSeparator();
        menu.addItem (loadNoPitchShiftItem, "Load patches 'No Pitch Shift'", true, patchState.getNumNoPitchShiftPatches() != 0);
    }

    operationsMenuChosen (processor.getRoot().getUi().showMenu (menu));
}

void PlexaEditor::operationsMenuChosen (int itemId)
{
    switch (itemId)
    {
        case toggleCpuMetersItem:
            setCpuMetersShown (! showCpuMeters);
            break;
        case saveWindowSizeItem:
            saveWindowSize();
            break;
        case revertWindowSizeItem:
            revertWindowSize();
            break;
        case closeAllPluginWindowsItem:
            closeAllPluginWindows();
            break;
        case pluginWindowsToFrontItem:
            for (auto& entry : pluginWindows)
            {
                if (entry.second.window == nullptr)
                    continue;

                entry.second.window->toFront (true);

                // A ComboBox brings its graph's node windows along, without
                // taking the focus from its own.
                if (auto* comboBox = dynamic_cast<ComboBoxProcessor*> (entry.first))
                    if (dynamic_cast<ComboBoxEditor*> (comboBox->getActiveEditor()) != nullptr)
                        if (auto* nodeWindows = dynamic_cast<GraphNodeWindows*> (comboBox->getPluginGraph().getNodeWindows()))
                            nodeWindows->bringWindowsToFront();
            }
            break;
        case loadNoPitchShiftItem:
            patchState.setLoadNoPitchShift (patchState.getNumNoPitchShiftPatches() == 0);
            break;
        default:
            break;
    }
}

void PlexaEditor::setCpuMetersShown (bool show)
{
    showCpuMeters = show;
    iconStrip.setCpuMetersVisible (show);
    body.setCpuMetersVisible (show);
}

void PlexaEditor::showHelpMenu()
{
    juce::PopupMenu menu;
    menu.addItem (tooltipsItem, settings.getShowTooltips() ? "Hide Tooltips" : "Show Tooltips");
    menu.addItem (aboutItem, "About Plexa...");
    menu.addItem (updatesItem, "Check for Updates...");
    menu.addItem (newsItem, "Plexa News...");
    menu.addItem (manualItem, "Plexa Manual...");
    menu.addItem (forumsItem, "Corvantis Forums...");
    menu.addItem (webSiteItem, "Corvantis Web site...");
    helpMenuChosen (processor.getRoot().getUi().showMenu (menu));
}

void PlexaEditor::helpMenuChosen (int itemId)
{
    switch (itemId)
    {
        case tooltipsItem:
            settings.setShowTooltips (! settings.getShowTooltips());
            break;
        case aboutItem:
            AboutBox::show();
            break;
        case updatesItem:
            processor.getRoot().getUi().openUrl (updatesUrl);
            break;
        case newsItem:
            processor.getRoot().getUi().openUrl (newsUrl);
            break;
        case manualItem:
            processor.getRoot().getUi().openUrl (manualUrl);
            break;
        case forumsItem:
            processor.getRoot().getUi().openUrl (forumsUrl);
            break;
        case webSiteItem:
            processor.getRoot().getUi().openUrl (webSiteUrl);
            break;
        default:
            break;
    }
}

//==============================================================================
int PlexaEditor::loadModeForModifiers (juce::ModifierKeys mods)
{
    const auto ctrl = mods.isCtrlDown(), alt = mods.isAltDown(), shift = mods.isShiftDown();

    if (mods.isRightButtonDown() || (ctrl && ! shift && ! alt))
        return -1;

    if (alt)
        return ctrl ? PlexaProcessor::loadAddFirstInstrument : PlexaProcessor::loadAddAllLayers;

    if (shift)
        return ctrl ? PlexaProcessor::loadIntoNewLayerNoPitchShift : PlexaProcessor::loadIntoNewLayer;

    return PlexaProcessor::loadReplace;
}

bool PlexaEditor::patchChosen (int rowId, const juce::File& file, juce::ModifierKeys mods)
{
    const auto plainClick = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();

    if (plainClick && rowId >= 0 && ! processor.getMidiInput().isProgramChangeAllowed())
        return false;

    const auto row = std::abs (rowId);
    juce::String name;
    {
        auto& database = processor.getRoot().getPresetDatabase();
        name = database.getPresetNameByRowID (row);
    }

    auto mode = loadModeForModifiers (mods);

    if (mode < 0)
    {
        juce::PopupMenu menu;
        menu.addSectionHeader (name);
        menu.addItem (1, "Load Patch [click]");
        menu.addItem (2, "Add all layers to current Patch [Alt+click]");
        menu.addItem (3, "Add INST1 layer to current Patch [Ctrl+Alt+click]");
        menu.addItem (4, "Load into new Plexa layer [Shift+click]");
        menu.addItem (5, "Plexa/drum (No Pitch Shift) [Ctrl+Shift+click]");
        menu.addSeparator();
        menu.addItem (copyNameItem, "Copy patch name to clipboard");
        menu.addItem (revealItem, "Reveal in Windows Explorer");
        menu.addItem (deletePatchItem, "DELETE this Patch", row == patchState.getPatchRowId() && row >= 0);

        const auto chosen = processor.getRoot().getUi().showMenu (menu);

        if (chosen == copyNameItem)
            processor.getRoot().getUi().copyTextToClipboard (name);
        else if (chosen == revealItem)
            processor.getRoot().getUi().revealFile (file);
        else if (chosen == deletePatchItem)
            postCommandMessage (deletePatchCommand);

        if (chosen < 1 || chosen > 5)
            return false;

        mode = chosen - 1;
    }

    if (loadPatch (file, mode, name, rowId >= 0) && mode == PlexaProcessor::loadReplace)
    {
        patchState.setPatchRowId (row);
        return true;
    }

    return false;
}

bool PlexaEditor::loadPatch (const juce::File& file, int mode, const juce::String& name, bool ask)
{
    if (file.getFullPathName().isEmpty() || file.isDirectory())
        return false;

    if (mode == PlexaProcessor::loadReplace)
    {
        if (ask && ! processor.getPatchFiles().confirmDiscardChanges (false))
            return false;

        closeAllPluginWindows();
        getLayerStack().removeAllLayerComponents();
    }

    processor.getPatchFiles().loadPatchFile (file, mode, name, false);
    showPatchLoadErrors();
    return true;
}

void PlexaEditor::showPatchLoadErrors()
{
    const auto& errors = patchState.getLoadErrors();

    if (errors.isEmpty())
        return;

    auto text = errors.joinIntoString ("\n");

    if (! text.contains ("Unable to load "))
    {
        processor.getRoot().getUi().showAlert (UiServices::AlertKind::info, "Errors loading Plexa patch", text, "OK");
        return;
    }

    text << "\n\nClick below for instructions in your web browser.";

    if (processor.getRoot().getUi().askOkCancel ("Can't load patch: plug-in is missing or wrong format", text, "Open load-error page in Plexa manual", "Cancel"))
        processor.getRoot().getUi().openUrl (loadErrorUrl);
}

//==============================================================================
juce::String PlexaEditor::makePluginWindowTitle (const LayerProcessor& layer, const juce::AudioProcessor& plugin)
{
    juce::String descriptiveName = plugin.getName(), formatName;

    if (auto* instance = dynamic_cast<const juce::AudioPluginInstance*> (&plugin))
    {
        const auto description = instance->getPluginDescription();
        if (description.descriptiveName.isNotEmpty())
            descriptiveName = description.descriptiveName;
        formatName = description.pluginFormatName;
    }

    if (auto* info = layer.getPluginInfo (&plugin))
    {
        if (info->description.descriptiveName.isNotEmpty())
            descriptiveName = info->description.descriptiveName;
        if (info->description.pluginFormatName.isNotEmpty())
            formatName = info->description.pluginFormatName;
    }

    return layer.getDisplayName (": ") + " | " + descriptiveName + " [" + formatName + "]";
}

void PlexaEditor::openPluginWindow (juce::AudioProcessor& plugin, PluginWindowRecord& record)
{
    // Generic editors and those of formats whose records say so (the
    // built-ins') follow the GUI scale; a hosted plug-in's own editor draws at
    // its own size.
    auto* format = PluginFormats::of (plugin);
    const auto followsScale = ! plugin.hasEditor() || (format != nullptr && format->editorFollowsGuiScale);

    record.window = std::make_unique<PluginWindow> (plugin,
                                                    makePluginWindowTitle (*record.layer, plugin),
                                                    record.position.x,
                                                    record.position.y,
                                                    settings.getPluginWindowsUseNativeTitleBars(),
                                                    processor.getRoot().getPluginManager().pluginWindowsAlwaysOnTop,
                                                    followsScale,
                                                    WindowPlacement::usableScreenArea (*this),
                                                    this);
    record.window->addChangeListener (this);
}

void PlexaEditor::showPluginWindow (LayerProcessor* layer, juce::AudioProcessor* plugin)
{
    if (plugin == nullptr || layer == nullptr)
        return;

    if (const auto refusal = PluginFormats::windowRefusalFor (*plugin); refusal.isNotEmpty())
    {
        processor.getRoot().getUi().showAlert (UiServices::AlertKind::warning, PluginFormats::windowRefusalTitle, refusal);
        return;
    }

    auto found = pluginWindows.find (plugin);

    if (found == pluginWindows.end())
    {
        auto& record = pluginWindows[plugin];
        record.layer = layer;
        record.position = getScreenPosition() + juce::Point<int> (200, 200);
        openPluginWindow (*plugin, record);
        return;
    }

    auto& record = found->second;

    if (record.window != nullptr)
        record.window->toFront (true);
    else
        openPluginWindow (*plugin, record);
}

void PlexaEditor::resetPluginWindowPosition (juce::AudioProcessor* plugin)
{
    auto found = pluginWindows.find (plugin);

    if (found == pluginWindows.end())
        return;

    auto& record = found->second;
    record.position = getScreenPosition() + juce::Point<int> (200, 200);

    if (record.window != nullptr)
    {
        record.window->setTopLeftPosition (record.position);
        record.window->keepOnScreen();
    }
}

void PlexaEditor::closePluginWindow (juce::AudioProcessor* plugin, bool forget)
{
    auto found = pluginWindows.find (plugin);

    if (found == pluginWindows.end())
        return;

    auto& record = found->second;

    if (record.window != nullptr)
    {
        record.position = record.window->getPosition();
        record.window.reset();
    }

    if (forget)
        pluginWindows.erase (found);
}

void PlexaEditor::closeAllPluginWindows()
{
    pluginWindows.clear();
}

PluginWindow* PlexaEditor::getPluginWindow (juce::AudioProcessor* plugin) const
{
    auto found = pluginWindows.find (plugin);
    return found != pluginWindows.end() ? found->second.window.get() : nullptr;
}

void PlexaEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    for (auto& entry : pluginWindows)
    {
        auto& record = entry.second;

        if (record.window.get() != source)
            continue;

        if (! record.window->holdsPluginEditor())
        {
            record.position = record.window->getPosition();
            record.window.reset();
            return;
        }

        // A parameter a person moved: a pending macro learn takes it.
        auto* plugin = entry.first;
        auto index = -1;
        record.window->getLastTouchedParameter (index);
        const auto prefix = processor.getParameterPaths().getPathPrefix (plugin);

        if (index >= 0 && prefix.isNotEmpty())
        {
            const auto path = prefix + "/" + getParameterPathName (plugin, index);
            processor.getMacroKnobs().linkParameterToMacro (path, plugin, index);
            macroLinksWindows.parameterLearned (path);
        }

        return;
    }
}

void PlexaEditor::timerCallback()
{
    for (auto& entry : pluginWindows)
        if (entry.second.window != nullptr && processor.getLayers().contains (entry.second.layer))
            entry.second.window->setName (makePluginWindowTitle (*entry.second.layer, *entry.first));
}

//==============================================================================
void PlexaEditor::patchFileDropped (const juce::String& path)
{
    // A dropped patch replaces the current one without the discard question
    // and is not tied to its file.
    closeAllPluginWindows();
    processor.getPatchFiles().loadPatchFile (juce::File (path), PlexaProcessor::loadReplace, {}, true);
    showPatchLoadErrors();
}

void PlexaEditor::librariesInstalled (const juce::StringArray& libraryNames)
{
    processor.getRoot().getPresetDatabase().queueLibraryForRebuild (libraryNames);
}

void PlexaEditor::patchesInstalled (bool patchesWereInstalled)
{
    if (patchesWereInstalled)
        startQuickRebuild();
}

//==============================================================================
void PlexaEditor::eventReceived (EventBroadcaster* source, int eventId)
{
    if (source == &settings)
    {
        if (eventId == UserSettings::getPosition (UserSettings::SettingId::guiScaleFactor))
            guiScaleFactorChanged();
        else if (eventId == UserSettings::getPosition (UserSettings::SettingId::showTooltips))
            showTooltipsChanged();
        return;
    }

    // The engine's event numbers are fixed at link time (they differ between
    // engine editions), so they are compared, not switched on.
    if (eventId == EngineEvents::instrumentLayersChanged || eventId == EngineEvents::midiLayersChanged
        || eventId == EngineEvents::audioFxLayersChanged)
    {
        macroLinksWindows.refreshAll (true, false);
    }
    else if (eventId == EngineEvents::patchLoaded)
    {
        // The loaded patch is selected in the browser when it lists it.
        const auto& metadata = patchState.getMetadata();
        const auto row = processor.getRoot().getPresetDatabase().getPresetRowID (metadata.library, metadata.name);
        sidebar.getBrowser().getChooser().selectPresetById (row);
        macroLinksWindows.refreshAll (true, true);
    }
    else if (eventId == EngineEvents::variationChanged)
    {
        header.getMetadataDisplay().updateVariationLabel();
    }
    else if (eventId == EngineEvents::macrosChanged || eventId == EngineEvents::macroLinkAdded
             || eventId == EngineEvents::macroLinkRemoved || eventId == EngineEvents::macroAssigned)
    {
        // A link added by a window keeps that window's selection.
        macroLinksWindows.refreshAll (eventId != EngineEvents::macroLinkAdded, false);
    }
    else if (eventId == EngineEvents::layerEnableChanged)
    {
        body.repaint();
    }
    else if (eventId == EngineEvents::alertsKept)
    {
        showKeptAlerts();
    }
}

void PlexaEditor::guiScaleFactorChanged()
{
    const auto scale = (float) settings.getGuiScaleFactor();

    if (processor.isPluginInstance())
    {
        if (scale != guiScale)
        {
            guiScale = scale;
            setScaleFactor (scale);
        }
        return;
    }

    auto& desktop = juce::Desktop::getInstance();

    if (desktop.getGlobalScaleFactor() != scale)
    {
        // The new scale keeps the window's pixels and so shrinks or grows
        // everything inside it in the scale's units; the editor asks for its
        // old size again, so that the window grows or shrinks instead.
        const auto width = getWidth(), height = getHeight();
        desktop.setGlobalScaleFactor (scale);
        setSizeKeepingPosition (width + standaloneBorder(), height + standaloneBorder());
    }
}

void PlexaEditor::showTooltipsChanged()
{
    if (settings.getShowTooltips())
    {
        if (tooltipWindow == nullptr)
        {
            tooltipWindow = std::make_unique<juce::TooltipWindow> (this);
            // It watches the mouse over this editor.
            tooltipTimer = std::make_unique<FrameworkTimerTakeOver> (*this, FrameworkTimerTakeOver::timerOf (*tooltipWindow));
        }
    }
    else
    {
        tooltipTimer.reset();
        tooltipWindow.reset();
    }
}

//==============================================================================
void PlexaEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme.backgroundColour);
}

void PlexaEditor::keepSidebarLayoutReadable (int totalWidth)
{
    // The shares of the width keep their limits (the main area at least 40 %,
    // the browser at least 10 %), but in a narrow window a share is too
    // little for what the panels show: there each side keeps the pixels its
    // controls need, the main area first. The dragged sizes are kept.
    const auto total = (double) totalWidth;
    const auto room = juce::jmax (0.0, total - theme.sidebarDividerWidth);
    const auto mainLeast = juce::jmin (room, juce::jmax (total * (1.0 - theme.maxSidebarFraction), (double) theme.minMainAreaWidth));
    const auto sidebarLeast = juce::jmin (room - mainLeast, juce::jmax (total * theme.minSidebarFraction, (double) theme.minSidebarWidth));

    double minimum, maximum, preferred;
    sidebarLayout.getItemLayout (0, minimum, maximum, preferred);
    sidebarLayout.setItemLayout (0, mainLeast, room - sidebarLeast, preferred);
    sidebarLayout.getItemLayout (2, minimum, maximum, preferred);
    sidebarLayout.setItemLayout (2, sidebarLeast, room - mainLeast, preferred);
}

void PlexaEditor::resized()
{
    const auto bounds = getLocalBounds();
    localContent.setBounds (bounds);

    if (sidebar.isVisible())
    {
        keepSidebarLayoutReadable (bounds.getWidth());
        juce::Component* items[] = {&mainArea, &resizerBar, &sidebar};
        sidebarLayout.layOutComponents (items, 3, 0, 0, bounds.getWidth(), bounds.getHeight(), false, true);
    }
    else
    {
        mainArea.setBounds (bounds);
    }

    const auto w = mainArea.getWidth();
    auto y = 0, r = mainArea.getHeight();

    if (header.isVisible())
    {
        const auto hh = juce::jmin (header.showsLayerPageControls() ? theme.headerHeight : theme.headerHeight - 44, r);
        header.setBounds (0, 0, w, hh);
        const auto g = juce::jmin (theme.gap, r - hh);
        y = hh + g;
        r -= hh + g;
    }

    const auto s = juce::jmin (theme.iconStripHeight, r);
    r -= s;
    iconStrip.setBounds (0, y + r, w, s);

    if (footer.isVisible())
    {
        const auto f = juce::jmin (theme.footerHeight, r);
        footer.setBounds (0, y + r - f, w, f);
        r -= f;
    }

    body.setBounds (0, y, w, r - juce::jmin (theme.gap, r));

    // Right-aligned up to the header's button column, never over Browse.
    const auto& browse = header.browseButton;
    const auto noticeRight = header.isVisible() && browse.isVisible() ? header.getX() + browse.getX() - 8 : w - 12;
    const auto noticeLeft = juce::jmin (noticeRight, 130);
    audioNoticeLabel.setBounds (mainArea.getX() + noticeLeft, 0, juce::jmax (0, noticeRight - noticeLeft), juce::jmin (28, mainArea.getHeight()));

    if (firstRunPanel != nullptr)
        firstRunPanel->setBounds (MessagePanel::centredIn (bounds));

    alertNotice.setBounds (MessagePanel::centredIn (bounds));
}

//==============================================================================
void PlexaEditor::showKeptAlerts()
{
    for (auto& alert : patchState.takeKeptAlerts())
        waitingNotices.push_back (std::move (alert));

    if (! alertNotice.isVisible())
        showNextNotice();
}

void PlexaEditor::showNextNotice()
{
    if (waitingNotices.empty())
    {
        alertNotice.setVisible (false);
        return;
    }

    const auto alert = waitingNotices.front();
    waitingNotices.pop_front();
    alertNotice.setMessage (alert.title, alert.message, { "OK" }, alert.kind == UiServices::AlertKind::warning);
    alertNotice.setVisible (true);
    alertNotice.toFront (false);
}
