#include "EditorPanels.h"

#include "PlexaEditor.h"
#include "engine/PlexaProcessor.h"
#include "hosting/PluginScanProtocol.h"
#include "platform/UiServices.h"

namespace
{
void styleButton (SimpleButton& button, const juce::String& text, const juce::String& tooltip, bool toggles)
{
    button.setButtonText (text);
    button.setTooltip (tooltip);
    button.setClickingTogglesState (toggles);
}
} // namespace

//==============================================================================
HeaderComponent::HeaderComponent (PlexaEditor& editorToUse, PlexaProcessor& processorToUse)
    : editor (editorToUse)
    , processor (processorToUse)
{
    styleButton (browseButton, "Browse", "Show or hide the patch browser", true);
    browseButton.onClick = [this]
    {
        if (onBrowse)
            onBrowse (browseButton.getToggleState());
    };
    styleButton (layersButton, "Layers", "Add, paste or show layers", false);
    layersButton.onClick = [this]
    { editor.getLayerStack().showLayersMenu(); };
    styleButton (patchButton, "Patch", "Save or load the patch", false);
    patchButton.onClick = [this]
    { showPatchMenu(); };
    styleButton (historyButton, "History", "Revert the patch or recall an auto-saved one", false);
    historyButton.onClick = [this]
    { processor.getPatchFiles().showPatchHistoryMenu (juce::ModifierKeys::currentModifiers); };
    styleButton (closeButton, "Close", "Back to the layers", false);
    closeButton.onClick = [this]
    { editor.returnToPreviousPage(); };

    patchNameLabel.setFont (juce::Font (theme->montserratBold).withHeight (22.0f));
    patchNameLabel.setColour (juce::Label::textColourId, theme->textColour);
    titleLabel.setFont (juce::Font (theme->montserratBold).withHeight (22.0f));
    titleLabel.setColour (juce::Label::textColourId, theme->textColour);

    for (auto* c : std::initializer_list<juce::Component*>{&patchNameLabel, &browseButton, &layersButton, &patchButton, &historyButton})
        addAndMakeVisible (c);
    addChildComponent (titleLabel);
    addChildComponent (closeButton);

    refreshPatchName();
}

void HeaderComponent::setBrowseButtonState (bool on, bool notify)
{
    browseButton.setToggleState (on, juce::dontSendNotification);

    if (notify && onBrowse)
        onBrowse (on);
}

void HeaderComponent::setPageTitle (const juce::String& newTitle)
{
    titleLabel.setText (newTitle, juce::dontSendNotification);
    const auto layerPage = newTitle.isEmpty();

    for (auto* c : std::initializer_list<juce::Component*>{&patchNameLabel, &browseButton, &layersButton, &patchButton, &historyButton})
        c->setVisible (layerPage);
    titleLabel.setVisible (! layerPage);
    closeButton.setVisible (! layerPage);
    resized();
}

void HeaderComponent::refreshPatchName()
{
    const auto name = processor.getMetadata().name;
    patchNameLabel.setText (name.isNotEmpty() ? name : juce::String ("[no patch name]"), juce::dontSendNotification);
}

void HeaderComponent::showPatchMenu()
{
    juce::PopupMenu menu;
    menu.addItem (savePatchItem, "Save Patch");
    menu.addItem (savePatchAsItem, "Save Patch As...");
    menu.addSeparator();
    menu.addItem (loadPatchItem, "Load Patch...");
    patchMenuChosen (UiServices::get().showMenu (menu));
}

void HeaderComponent::patchMenuChosen (int itemId)
{
    auto& files = processor.getPatchFiles();

    if (itemId == savePatchItem)
    {
        const auto current = files.getCurrentPatchFile();

        // A library patch is never overwritten: it is saved under a new name.
        if (current.existsAsFile() && current.hasFileExtension (PatchFiles::patchFileExtension))
            files.savePatchStateToFile (current);
        else
            savePatchAs();
    }
    else if (itemId == savePatchAsItem)
    {
        savePatchAs();
    }
    else if (itemId == loadPatchItem)
    {
        const auto file = UiServices::get().chooseFileToOpen ("Load Patch", settings->getPresetsFolder(), "*.plexa;*.plxl");

        if (file != juce::File())
            editor.loadPatch (file, PlexaProcessor::loadReplace, file.getFileNameWithoutExtension(), true);
    }
}

bool HeaderComponent::savePatchAs()
{
    auto name = processor.getMetadata().name;
    if (name.isEmpty())
        name = "New Patch";

    const auto initial = settings->getPresetsFolder().getChildFile (juce::File::createLegalFileName (name) + PatchFiles::patchFileExtension);
    auto file = UiServices::get().chooseFileToSave ("Save Patch As", initial, "*.plexa");

    if (file == juce::File())
        return false;

    file = file.withFileExtension (PatchFiles::patchFileExtension);

    // A patch saved under a new name carries that name.
    processor.getMetadata().name = file.getFileNameWithoutExtension();
    const auto saved = processor.getPatchFiles().savePatchStateToFile (file);
    refreshPatchName();
    return saved;
}

void HeaderComponent::paint (juce::Graphics& g)
{
    g.fillAll (theme->darkTealColour);
}

void HeaderComponent::resized()
{
    auto area = getLocalBounds().reduced (12, 8);
    auto top = area.removeFromTop (juce::jmin (area.getHeight(), 52));

    if (! showsLayerPageControls())
    {
        closeButton.setBounds (top.removeFromRight (80).withSizeKeepingCentre (80, 28));
        titleLabel.setBounds (top);
        return;
    }

    browseButton.setBounds (top.removeFromLeft (80).withSizeKeepingCentre (80, 28));
    top.removeFromLeft (12);
    patchButton.setBounds (top.removeFromRight (80).withSizeKeepingCentre (80, 28));
    top.removeFromRight (8);
    historyButton.setBounds (top.removeFromRight (80).withSizeKeepingCentre (80, 28));
    patchNameLabel.setBounds (top);

    auto bottom = area.withTrimmedTop (4);
    layersButton.setBounds (bottom.removeFromLeft (80).withSizeKeepingCentre (80, juce::jmin (28, bottom.getHeight())));
}

//==============================================================================
PlaceholderPage::PlaceholderPage (const juce::String& titleToShow, const juce::String& textToShow)
    : title (titleToShow)
    , text (textToShow)
{
}

void PlaceholderPage::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff132020));
    g.setColour (juce::Colours::white);
    g.setFont (20.0f);
    auto area = getLocalBounds().reduced (24);
    g.drawText (title, area.removeFromTop (32), juce::Justification::centredLeft);
    g.setFont (15.0f);
    g.drawFittedText (text, area.removeFromTop (80), juce::Justification::topLeft, 4);
}

//==============================================================================
BodyComponent::BodyComponent (PlexaEditor& editor, PlexaProcessor& processor, bool startInAccordionMode)
    : layerStack (processor, editor)
    , settingsPageView (processor)
    , subsetsView ("Favorite Plug-in Subsets", "Plug-in subsets are edited here in a later version.")
{
    currentPage = lastLayerPage = startInAccordionMode ? accordionPage : scrollingPage;
    layerStack.setScrollingMode (currentPage == scrollingPage);
    addAndMakeVisible (layerStack);

    settingsPageView.onLoadPatchFile = [&editor, &processor] (const juce::File& file)
    {
        editor.showPage (scrollingPage);
        processor.getPatchFiles().loadPatchFile (file, PlexaProcessor::loadReplace, {}, true);
    };
    settingsPageView.onInstallContentPackage = [&editor] (const juce::String& path)
    { editor.installContentPackage (path); };
    settingsViewport.setViewedComponent (&settingsPageView, false);
    settingsViewport.setScrollBarsShown (true, false);
    addChildComponent (settingsViewport);
    addChildComponent (subsetsView);
}

juce::String BodyComponent::getPageTitle (int page)
{
    switch (page)
    {
        case settingsPage:
            return "Settings";
        case knownPluginsPage:
            return "Known Plug-ins";
        case pluginSubsetsPage:
            return "Favorite Plug-in Subsets";
        default:
            return {};
    }
}

juce::Component* BodyComponent::pageComponent (int page)
{
    switch (page)
    {
        case accordionPage:
        case scrollingPage:
            return &layerStack;
        case settingsPage:
            return &settingsViewport;
        case knownPluginsPage:
            return pluginListPage.get();
        case pluginSubsetsPage:
            return &subsetsView;
        default:
            return nullptr;
    }
}

bool BodyComponent::showPage (int page, juce::ModifierKeys mods)
{
    // Every switch, with Ctrl and Alt held or not, decides whether the
    // settings page shows its hidden options.
    settingsPageView.prepareToShow (mods.isCtrlDown() && mods.isAltDown());

    if (page == currentPage || (page != knownPluginsPage && pageComponent (page) == nullptr))
        return false;

    if (page != knownPluginsPage)
        pluginListPage.reset();
    else
    {
        pluginListPage = std::make_unique<juce::MyPluginListComponent> (pluginManager->formatManager,
                                                                        pluginManager->knownList,
                                                                        PluginScanProtocol::getCrashListFile (pluginManager->userSettings->getSettingsFolder()),
                                                                        pluginManager->userSettings->getPluginListFile());
        pluginListPage->getTable().setColour (juce::ListBox::backgroundColourId, theme->deepTealColour);
        addChildComponent (*pluginListPage);
    }

    auto* shown = pageComponent (page);

    for (auto* child : getChildren())
        child->setVisible (child == shown);

    currentPage = page;

    if (page == accordionPage || page == scrollingPage)
    {
        lastLayerPage = page;
        layerStack.setScrollingMode (page == scrollingPage);
    }

    resized();
    return true;
}

void BodyComponent::setCpuMetersVisible (bool show)
{
    layerStack.setCpuMetersVisible (show);
}

void BodyComponent::resized()
{
    for (auto* child : getChildren())
        child->setBounds (getLocalBounds());
}

//==============================================================================
FooterComponent::FooterComponent (MacroLinksWindowSet& linkWindows, PlexaProcessor& processorToShow)
    : processor (processorToShow)
    , midiDisplay (processorToShow.getMidiInput(), &processorToShow.getKeyZones())
    , macroKnobs (std::make_unique<MacroKnobsComponent> (linkWindows, processorToShow, settings->getNumMacroKnobsPerPage(), settings->getNumMacroKnobPages()))
{
    addChildComponent (midiDisplay);
    addChildComponent (*macroKnobs);
    setMode (mode);
    processor.getLoadBroadcaster().addChangeListener (this);
    processor.getEventBroadcaster().addListener (this);
}

FooterComponent::~FooterComponent()
{
    processor.getEventBroadcaster().removeListener (this);
    processor.getLoadBroadcaster().removeChangeListener (this);
}

void FooterComponent::createTransportPanel (Transport& transport)
{
    transportPanel = std::make_unique<TransportComponent> (transport, processor);
    addChildComponent (*transportPanel);
    setMode (mode);
    resized();
}

void FooterComponent::setMode (int newMode)
{
    mode = newMode;
    midiDisplay.setVisible (mode == midiDisplayMode);
    macroKnobs->setVisible (mode == macroKnobsMode);

    if (transportPanel != nullptr)
        transportPanel->setVisible (mode == transportMode);
}

void FooterComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The display compares with what it shows, so blocks without new MIDI
    // repaint nothing.
    if (mode == midiDisplayMode && isShowing())
        midiDisplay.updateControllerDisplays();
}

void FooterComponent::eventReceived (EventBroadcaster*, int eventId)
{
    if (eventId == PlexaProcessor::eventPatchLoaded)
    {
        midiDisplay.refreshTranspose();
        midiDisplay.updateKeyZoneColours();
    }
}

void FooterComponent::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);
}

void FooterComponent::resized()
{
    const auto g = theme->gap;
    const auto bounds = juce::Rectangle<int> (g, 0, juce::jmax (getWidth() - 2 * g, 0), getHeight() <= 2 * g ? g : getHeight() - g);
    midiDisplay.setBounds (bounds);
    macroKnobs->setBounds (bounds);

    if (transportPanel != nullptr)
        transportPanel->setBounds (bounds);
}

//==============================================================================
IconStrip::IconStrip (PlexaEditor& editor, PlexaProcessor& processor, bool startInAccordionMode)
    : mainEditor (editor)
{
    styleButton (operationsButton, "Operations", "Operations menu", false);
    operationsButton.onClick = [&editor]
    { editor.showOperationsMenu (juce::ModifierKeys::currentModifiers); };
    styleButton (helpButton, "Help", "Help menu", false);
    helpButton.onClick = [&editor]
    { editor.showHelpMenu(); };
    styleButton (accordionButton, "Fit", "All layers in view", false);
    accordionButton.onClick = [&editor]
    { editor.showPage (BodyComponent::accordionPage, juce::ModifierKeys::currentModifiers); };
    styleButton (scrollingButton, "Scroll", "Layers at full height, scrolled", false);
    scrollingButton.onClick = [&editor]
    { editor.showPage (BodyComponent::scrollingPage, juce::ModifierKeys::currentModifiers); };
    styleButton (settingsButton, "Settings", "Settings page", false);
    settingsButton.onClick = [&editor]
    { editor.showPage (BodyComponent::settingsPage, juce::ModifierKeys::currentModifiers); };
    styleButton (pluginsButton, "Plug-ins", "Known Plug-Ins", false);
    pluginsButton.onClick = [&editor]
    {
        if (editor.getCurrentPage() == BodyComponent::knownPluginsPage)
            editor.returnToPreviousPage();
        else
            editor.showPage (BodyComponent::knownPluginsPage, juce::ModifierKeys::currentModifiers);
    };
    styleButton (midiFooterButton, "MIDI", "Show MIDI", false);
    midiFooterButton.onClick = [this]
    { footerButtonClicked (midiFooterButton, FooterComponent::midiDisplayMode); };
    styleButton (macroKnobsButton, "Knobs", "Macro Knobs", false);
    macroKnobsButton.onClick = [this]
    { footerButtonClicked (macroKnobsButton, FooterComponent::macroKnobsMode); };
    styleButton (footerButton, "Transport", "Transport Controls", false);
    footerButton.onClick = [this]
    { footerButtonClicked (footerButton, FooterComponent::transportMode); };

    auto* p = &processor;
    cpuMeter.followLoad ([p]
                         { return (float) p->getCpuLoad(); });
    layerCpuMeter.followLoad ([p]
                              {
                                  float sum = 0.0f;
                                  for (auto* layer : p->getInstrumentLayers())
                                      sum += (float) layer->cpuLoad.load (std::memory_order_relaxed);
                                  return sum; });

    for (auto* c : std::initializer_list<juce::Component*>{&operationsButton, &helpButton, &accordionButton, &scrollingButton, &settingsButton, &pluginsButton, &midiFooterButton, &macroKnobsButton, &footerButton, &cpuMeter, &layerCpuMeter})
        addAndMakeVisible (c);

    setPageButtonSelected (startInAccordionMode ? BodyComponent::accordionPage : BodyComponent::scrollingPage);
}

void IconStrip::setPageButtonSelected (int page)
{
    accordionButton.setToggleState (page == BodyComponent::accordionPage, juce::dontSendNotification);
    scrollingButton.setToggleState (page == BodyComponent::scrollingPage, juce::dontSendNotification);
    settingsButton.setToggleState (page == BodyComponent::settingsPage, juce::dontSendNotification);
    pluginsButton.setToggleState (page == BodyComponent::knownPluginsPage, juce::dontSendNotification);
}

void IconStrip::setFooterButtonSelected (int footerMode)
{
    midiFooterButton.setToggleState (footerMode == FooterComponent::midiDisplayMode, juce::dontSendNotification);
    macroKnobsButton.setToggleState (footerMode == FooterComponent::macroKnobsMode, juce::dontSendNotification);
    footerButton.setToggleState (footerMode == FooterComponent::transportMode, juce::dontSendNotification);
}

void IconStrip::footerButtonClicked (SimpleButton& button, int footerMode)
{
    auto& footer = mainEditor.getFooter();
    const auto hide = button.getToggleState();

    footer.setMode (hide ? (int) FooterComponent::noPanel : footerMode);
    footer.setVisible (! hide);
    setFooterButtonSelected (footer.getMode());
    mainEditor.resized();
}

void IconStrip::setCpuMetersVisible (bool show)
{
    cpuMeter.setVisible (show);
    layerCpuMeter.setVisible (show);
}

void IconStrip::paint (juce::Graphics& g)
{
    g.fillAll (theme->darkTealColour);
}

void IconStrip::resized()
{
    auto area = getLocalBounds().reduced (4, 2);

    for (auto* b : {&operationsButton, &helpButton})
    {
        b->setBounds (area.removeFromLeft (90));
        area.removeFromLeft (4);
    }

    area.removeFromLeft (12);

    for (auto* b : {&accordionButton, &scrollingButton, &settingsButton, &pluginsButton, &midiFooterButton, &macroKnobsButton, &footerButton})
    {
        b->setBounds (area.removeFromLeft (80));
        area.removeFromLeft (4);
    }

    layerCpuMeter.setBounds (area.removeFromRight (60).withSizeKeepingCentre (60, 8));
    area.removeFromRight (6);
    cpuMeter.setBounds (area.removeFromRight (60).withSizeKeepingCentre (60, 8));
}

