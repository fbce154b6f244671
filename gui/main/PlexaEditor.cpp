// The main window's making and unmaking, what it hears from the engine and
// the settings, and the notices it shows inside a host.
#include "PlexaEditor.h"

#include "engine/EngineEvents.h"
#include "engine/EngineRoot.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/main/ProgramRoot.h"
#include "gui/presets/FirstRunSetup.h"
#include "presets/PresetDatabase.h"

namespace
{
juce::Colour scaled (juce::Colour c, float factor)
{
    return juce::Colour ((juce::uint8) (c.getRed() * factor), (juce::uint8) (c.getGreen() * factor), (juce::uint8) (c.getBlue() * factor), c.getAlpha());
}
} // namespace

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
    , resources (ProgramRoot::editorResourcesOf (processorToEdit))
    , theme (resources.getTheme())
    , settings (resources.getSettings())
    , processor (processorToEdit)
    , patchState (processorToEdit.getPatchState())
    , macroLinksWindows (resources, macroPanelServices (processorToEdit), settings.getNumMacroKnobsPerPage() * settings.getNumMacroKnobPages(), this)
    , pluginWindows (*this, resources, processorToEdit, macroLinksWindows)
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
}

PlexaEditor::~PlexaEditor()
{
    processor.editorGoes();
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

void PlexaEditor::setAudioOutputNotice (const juce::String& text)
{
    audioNoticeLabel.setText (text, juce::dontSendNotification);
    audioNoticeLabel.setVisible (text.isNotEmpty());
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
    alertNotice.setMessage (alert.title, alert.message, {"OK"}, alert.kind == UiServices::AlertKind::warning);
    alertNotice.setVisible (true);
    alertNotice.toFront (false);
}
