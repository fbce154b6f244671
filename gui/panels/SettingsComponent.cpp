/*
 * Builds the page's controls from the stored settings and wires each control's callback to write
 * its setting back at once. The constructor runs through the rows in order, using addToggle,
 * addButton and addHeading, and calls buildStandaloneRows and buildOscRow only when not running as
 * a plug-in. Positions are set separately: resized holds a table of rows that names the same
 * controls, so a new control needs an entry in both places. Initial values are mostly set without
 * notification, so building the page does not store them again; the GUI size box is the exception.
 * The OSC row works on a private copy of the network parameters and writes that copy back whole.
 * The remaining methods are the button actions, which go through the UI services, the shared
 * database or the owner's callbacks.
 */
#include "SettingsComponent.h"

#include "engine/EngineRoot.h"

#include "core/EngineEdition.h"
#include "engine/layers/LayerProcessor.h"
#include "engine/render/MidiDevicePoll.h"
#include "engine/render/VelocityCurves.h"
#include "gui/panels/TransportComponent.h"
#include "gui/presets/DatabaseView.h"
#include "gui/toolkit/PopupCurveEditor.h"
#include "hosting/PluginFormats.h"
#include "platform/UiServices.h"
#include "presets/PluginRenamer.h"
#include "presets/PresetDatabase.h"

#include "gui/toolkit/WindowPlacement.h"
#include <utility>

namespace
{
// Combos select by id or index without telling anyone; nothing is stored
// until the user picks an item.
void selectIndex (juce::ComboBox& box, int index)
{
    // An index outside the list leaves the box as it was, which is blank for a freshly filled one.
    // The stored value stays untouched until the user picks an item.
    if (index >= 0 && index < box.getNumItems())
        box.setSelectedItemIndex (index, juce::dontSendNotification);
}

// Red, green and blue scaled and truncated; alpha kept.
juce::Colour scaledRgb (juce::Colour colour, float factor)
{
    // Truncation rounds down: a component of 99 at 0.4 gives 39.6 and becomes 39. The factor has
    // to keep each product within 0 to 255, because the cast to uint8 does not clamp.
    return juce::Colour ((juce::uint8) (colour.getRed() * factor), (juce::uint8) (colour.getGreen() * factor), (juce::uint8) (colour.getBlue() * factor), colour.getAlpha());
}
} // namespace

// The curve button is set up from the parameter and not from the services member, because that
// member is declared later in the class and does not exist yet at this point. The member is a copy
// of the struct, but the struct holds references, so the objects behind them must outlive the
// page.
SettingsComponent::SettingsComponent (const Services& engineServices)
    : velocityCurveButton (&engineServices.velocityCurves.getTable (0), 4)
    , services (engineServices)
    , standalone (! engineServices.isPluginInstance)
{
    versionLabel.setText (juce::String ("Plexa ") + EngineEdition::engineVersion, juce::dontSendNotification);
    versionLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    addAndMakeVisible (versionLabel);
    addHeading ("Version", versionLabel);

    // These rows come first, which also puts their controls first among the children. That order
    // decides which control findControl returns when two buttons have the same text.
    if (standalone)
        buildStandaloneRows();

    addToggle (tooltipsToggle, "Show tooltips", "Show/hide these tooltips", settings.getShowTooltips(), [this] (bool on)
               { settings.setShowTooltips (on); });
    addHeading ("Help", tooltipsToggle);

    // The percentage doubles as the item id, so a pick needs no lookup: id 125 is stored as a
    // factor of 1.25.
    for (int percent : {50, 80, 100, 125, 150, 175, 200})
        guiSizeBox.addItem (juce::String (percent) + "%", percent);
    guiSizeBox.setTooltip ("Choose overall magnification");
    guiSizeBox.onChange = [this]
    {
        const auto id = guiSizeBox.getSelectedId();
        // Reads the flag and clears it in one step, so only the first notice is treated as the one
        // from construction. Later picks skip the comparison with the stored factor, which they
        // are meant to replace.
        const auto afterConstruction = std::exchange (guiSizeNoticePending, false);

        // A stored factor that matches no item selects nothing: that is no
        // factor of 0. The notice that follows construction re-applies the
        // stored factor, unless another one was stored in between, which it
        // must not undo.
        if (id <= 0 || (afterConstruction && id != (int) (settings.getGuiScaleFactor() * 100.0 + 0.5)))
            return;

        settings.setGuiScaleFactor (id / 100.0);
    };
    // Adding 0.5 before the cast rounds to the nearest percentage, so a product just below a whole
    // number still finds its item. The notice is asynchronous and arrives after the constructor
    // has returned. If the page is built at factor 1.0 and 1.5 is stored before the notice runs,
    // the handler compares id 100 with 150 and leaves 1.5 alone.
    guiSizeBox.setSelectedId ((int) (settings.getGuiScaleFactor() * 100.0 + 0.5), juce::sendNotificationAsync);
    addAndMakeVisible (guiSizeBox);
    addHeading ("GUI size", guiSizeBox);
    addToggle (autoOpenBrowserToggle, "Auto-Open Browser", "Show patch browser when layer-stack shown", settings.getAutoOpenBrowser(), [this] (bool on)
               { settings.setAutoOpenBrowser (on); });
    addToggle (accordionToggle, "Prefer Accordion Mode (Restart required)", "Layer stack defaults to accordion mode", settings.getStartInAccordionMode(), [this] (bool on)
               { settings.setStartInAccordionMode (on); });

    addToggle (alwaysOnTopToggle, "Always on top (in DAW only)", {}, settings.getPluginWindowsAlwaysOnTop(), [this] (bool on)
               { settings.setPluginWindowsAlwaysOnTop (on); });
    addHeading ("Plugin Windows", alwaysOnTopToggle);
    addToggle (nativeTitleBarsToggle, "Native title bars", {}, settings.getPluginWindowsUseNativeTitleBars(), [this] (bool on)
               { settings.setPluginWindowsUseNativeTitleBars (on); });
    // Has to follow addToggle, which makes every toggle visible. The toggle stays hidden until
    // prepareToShow is called with the hidden options on.
    nativeTitleBarsToggle.setVisible (false);

    addToggle (clearLinksToggle, "Clear All on INIT patch", "Clear all parameter links when INIT button clicked", settings.getClearParameterLinksOnInit(), [this] (bool on)
               { settings.setClearParameterLinksOnInit (on); });
    addHeading ("Parameter Links", clearLinksToggle);
    addToggle (vst3MidiCcToggle, "Don't list VST3 \"MIDI CC\" params", "Don't list extra \"MIDI CC\" parameters of VST3 plug-ins", settings.getIgnoreVst3MidiCcParams(), [this] (bool on)
               { settings.setIgnoreVst3MidiCcParams (on); });

    addToggle (embeddedLinksToggle, "Link ALL macro knobs", "Link ALL macro knobs when adding a embedded Plexa instance", settings.getAddEmbeddedPlexaLinks(), [this] (bool on)
               { settings.setAddEmbeddedPlexaLinks (on); });
    addHeading ("Embedded Plexa", embeddedLinksToggle);
    addToggle (embeddedMissingLinksToggle, "Add missing Macro links", "Add any missing macro links when loading patches with embedded Plexa instance(s)", settings.getAddEmbeddedPlexaLinksForPatches(), [this] (bool on)
               { settings.setAddEmbeddedPlexaLinksForPatches (on); });
    addToggle (embeddedMasterToggle, "Enable Master layer", "Always enable Master Effects layer in embedded Plexa instance(s)", settings.getForceEmbeddedPlexaMasterLayerOn(), [this] (bool on)
               { settings.setForceEmbeddedPlexaMasterLayerOn (on); });

    addToggle (followHostToggle, "Set follow host = When Running", "Set Transport to \"follow host\" even if not set in patch", settings.getForceFollowHost(), [this] (bool on)
               { settings.setForceFollowHost (on); });
    addHeading ("On Patch Load", followHostToggle);
    addToggle (warnChangesToggle, "Ask \"are you sure?\"", "Ask \"are you sure?\" if patch has changed (even slightly)", settings.getWarnAboutChanges(), [this] (bool on)
               { settings.setWarnAboutChanges (on); });
    // Combo ids must not be 0, so they run one ahead of the number of files. The index equals that
    // number, which is why the index is what gets stored: "auto-save 3 files" has id 4 and index
    // 3, and index 0 means none.
    autoSaveBox.addItem ("Don't auto-save", 1);
    for (int n = 1; n <= 10; ++n)
        autoSaveBox.addItem ("auto-save " + juce::String (n) + " files", n + 1);
    selectIndex (autoSaveBox, settings.getNumAutoSaves());
    autoSaveBox.onChange = [this]
    { settings.setNumAutoSaves (autoSaveBox.getSelectedItemIndex()); };
    addAndMakeVisible (autoSaveBox);

    addToggle (rememberLibraryToggle, "Library", "Recall last-used patch Library", settings.getRememberLastLibrary(), [this] (bool on)
               { settings.setRememberLastLibrary (on); });
    addHeading ("Patch Save Defaults", rememberLibraryToggle);
    addToggle (rememberCategoryToggle, "Category", "Recall last-used patch Category", settings.getRememberLastCategory(), [this] (bool on)
               { settings.setRememberLastCategory (on); });
    addToggle (rememberTagsToggle, "Tags", "Recall last-used patch Tags", settings.getRememberLastTags(), [this] (bool on)
               { settings.setRememberLastTags (on); });
    addToggle (rememberAuthorToggle, "Author", "Recall last-used patch Author", settings.getRememberLastAuthor(), [this] (bool on)
               { settings.setRememberLastAuthor (on); });
    // The notification is what does the storing: it runs each toggle's state-change callback,
    // which writes that toggle's own key. With dontSendNotification the ticks would change on
    // screen and nothing would be saved. A toggle already in the wanted state sends nothing.
    auto setAllRemembered = [this] (bool on)
    {
        for (auto* toggle : {&rememberLibraryToggle, &rememberCategoryToggle, &rememberTagsToggle, &rememberAuthorToggle})
            toggle->setToggleState (on, juce::sendNotificationSync);
    };
    // The button's action holds its own copy of the helper, because the local variable is gone
    // once the constructor returns.
    addButton (allButton, "All", "Check all boxes", [setAllRemembered]
               { setAllRemembered (true); });
    addButton (noneButton, "None", "Un-Check all boxes", [setAllRemembered]
               { setAllRemembered (false); });

    // The patch browser reads both keys whenever it lays itself out.
    addToggle (patchCountToggle, "Show patch count", "Show patch count at bottom of browser", settings.getShowPatchCount(), [this] (bool on)
               { settings.setShowPatchCount (on); });
    addHeading ("Patch Browser", patchCountToggle);
    addToggle (patchLoadOptionsToggle, "Show patch-load options menu", "Show click options at bottom of browser", settings.getShowPatchLoadOptions(), [this] (bool on)
               { settings.setShowPatchLoadOptions (on); });

    addButton (changeDataFolderButton, "Change...", "Change root folder for Plexa presets, etc.", [this]
               { changeDataFolder(); });
    addHeading ("Data folder", changeDataFolderButton);
    addButton (openDataFolderButton, "Open...", "Open in Windows Explorer", [this]
               { openDataFolder(); });
    // Set here for the first display, then refreshed by changeDataFolder after a change and by
    // prepareToShow on each page switch.
    dataFolderLabel.setText (settings.getDataDirectoryPath(), juce::dontSendNotification);
    addAndMakeVisible (dataFolderLabel);

    addButton (installContentButton, "Select .vesk file...", "Select a .vesk file to install", [this]
               { installContentFile(); });
    installContentButton.setColour (juce::TextButton::buttonColourId, scaledRgb (theme->accentColour, 0.4f));
    addHeading ("Add content", installContentButton);
    addButton (loadPatchButton, "Load Patch file...", "Choose a Plexa patch file to load", [this]
               { loadPatchFile(); });

    addButton (viewDatabaseButton, "View Database...", "View entire database in tabular form", [this]
               { viewDatabase(); });
    addHeading ("Patch database", viewDatabaseButton);
    addButton (fullRebuildButton, "FULL Rebuild", "FULL database rebuild (use sparingly)", [this]
               { database->forceFullRebuild(); });
    // A rename list is applied once: the button exists only while there is one.
    if (getRenameListFile().existsAsFile())
        addButton (renamePluginsButton, "Rename Plugins...", "Apply renaming list", [this]
                   { renamePlugins(); });

    // This label is the first control of its row, so the "Transport" heading hangs on it and the
    // combo follows to its right.
    triggerModeLabel.setText ("Default Trigger Mode", juce::dontSendNotification);
    addAndMakeVisible (triggerModeLabel);
    addHeading ("Transport", triggerModeLabel);
    TransportComponent::fillTriggerModeMenu (triggerModeBox);
    // The mode is stored as an index into the menu that fillTriggerModeMenu has just filled, so
    // the order of that menu gives the stored number its meaning. The box must be filled before
    // the selection is made.
    selectIndex (triggerModeBox, settings.getDefaultTransportTriggerMode());
    triggerModeBox.onChange = [this]
    { settings.setDefaultTransportTriggerMode (triggerModeBox.getSelectedItemIndex()); };
    addAndMakeVisible (triggerModeBox);

    // Here the id is the octave number itself, so the id is stored and not the index. A stored
    // octave other than 3, 4 or 5 leaves the box blank.
    middleCBox.addItem ("C3 (Yamaha/Apple)", 3);
    middleCBox.addItem ("C4 (Roland)", 4);
    middleCBox.addItem ("C5 (FL Studio)", 5);
    middleCBox.setTooltip ("Octave-number for Middle C");
    middleCBox.setSelectedId (settings.getMiddleCOctave(), juce::dontSendNotification);
    middleCBox.onChange = [this]
    { settings.setMiddleCOctave (middleCBox.getSelectedId()); };
    addAndMakeVisible (middleCBox);
    addHeading ("Show Middle C as", middleCBox);

    for (int n = 1; n <= 16; ++n)
        velocityChannelBox.addItem ("MIDI Ch." + juce::String (n), n);
    velocityChannelBox.setTooltip ("Choose MIDI channel for curve");
    // Selected silently, so velocityCurveChannelChanged does not run. The button matches channel 1
    // anyway: it was constructed with table 0, and its tooltip is set by hand below.
    velocityChannelBox.setSelectedId (1, juce::dontSendNotification);
    velocityChannelBox.onChange = [this]
    { velocityCurveChannelChanged(); };
    addAndMakeVisible (velocityChannelBox);
    addHeading ("Velocity Curves", velocityChannelBox);
    velocityCurveButton.setTooltip ("Adjust curve for MIDI Ch.1");
    velocityCurveButton.onClick = [this]
    { editVelocityCurve(); };
    addAndMakeVisible (velocityCurveButton);

    addToggle (midiLayersToggle, "MIDI Layers", {}, settings.getShowMidiLayersByDefault(), [this] (bool on)
               { settings.setShowMidiLayersByDefault (on); });
    addHeading ("Show by default", midiLayersToggle);
    addToggle (cpuMetersToggle, "CPU Meters", {}, settings.getShowCpuMetersByDefault(), [this] (bool on)
               { settings.setShowCpuMetersByDefault (on); });
    // Shown on when the pop-ups are used, that is when in-place setting is off.
    addToggle (noteRangeToggle, "Note-range pop-ups       (all require restart)", {}, ! settings.getInPlaceLayerRangeSetting(), [this] (bool on)
               { settings.setInPlaceLayerRangeSetting (! on); });

    addToggle (embeddedMidiToggle, "Interpret in Embedded Plexa only (multi-timbral setups)", {}, settings.getMidiFunctionsToEmbedded(), [this] (bool on)
               { settings.setMidiFunctionsToEmbedded (on); });
    addHeading ("MIDI Functions", embeddedMidiToggle);
    // The setting holds a controller number and the toggle shows only whether there is one: a
    // number of 0 or more appears ticked. Ticking stores 7 and unticking stores -1. The expression
    // toggle below does the same with 11.
    addToggle (volumeCcToggle, "CC7 Main Volume", {}, settings.getMidiVolumeCC() >= 0, [this] (bool on)
               { settings.setMidiVolumeCC (on ? 7 : -1); });
    addToggle (expressionCcToggle, "CC11 Expression", {}, settings.getMidiExpressionCC() >= 0, [this] (bool on)
               { settings.setMidiExpressionCC (on ? 11 : -1); });
    addToggle (programChangeToggle, "Bank/Program Change", {}, settings.getMidiProgramChangeEnable(), [this] (bool on)
               { settings.setMidiProgramChangeEnable (on); });
    addToggle (programMessagesToggle, "Bank/Prog error messsages", {}, settings.getMidiProgramChangeMessagesEnable(), [this] (bool on)
               { settings.setMidiProgramChangeMessagesEnable (on); });

    panMethodBox.addItem ("Linear", 1);
    panMethodBox.addItem ("Constant-Power", 2);
    panMethodBox.addItem ("-4.5 dB Hybrid", 3);
    panMethodBox.setTooltip ("How Layer Pan controls work");
    // Read straight from the settings file by key, with 0 as the default, so a file without the
    // key shows "Linear". The handler below stores the index, 0 to 2, and not the ids 1 to 3.
    selectIndex (panMethodBox, settings.getSettingsFile().getIntValue ("panLawTypeIndex", 0));
    // The engines mix by their root's pan law, which follows the setting.
    panMethodBox.onChange = [this]
    { settings.setPanLawTypeIndex (panMethodBox.getSelectedItemIndex()); };
    addAndMakeVisible (panMethodBox);
    addHeading ("Pan Method", panMethodBox);

    addToggle (webBrowserToggle, "Open in default Web browser", {}, settings.getLoadHtmlInDefaultBrowser(), [this] (bool on)
               { settings.setLoadHtmlInDefaultBrowser (on); });
    addHeading ("Link URLs", webBrowserToggle);

    // Runs resized for the first time, so it comes after all controls exist. The size is generous
    // so that nothing is cut off before the owner sets the real bounds: the rows of the standalone
    // program add up to 932 px with their gaps, and those of a plug-in to 824.
    setSize (4000, 1000);
}

SettingsComponent::~SettingsComponent()
{
    // Headings are attached to their controls: they go first.
    headings.clear();
}

// In a plug-in the controls built here are never added to the page. They remain plain members
// without a parent, so they are not drawn and findControl does not find them.
void SettingsComponent::buildStandaloneRows()
{
    addButton (audioButton, "Change...", "Change audio/MIDI settings...", [this]
               { showAudioMidiSettings(); });
    addHeading ("Audio/MIDI settings", audioButton);
    addToggle (midiPollingToggle, "MIDI device polling", "Connect all MIDI input devices automatically", settings.getDoMidiDevicePolling(), [this] (bool on)
               { settings.setDoMidiDevicePolling (on); });
    addToggle (layerColoursToggle, "Ignore layer colors in patches/presets", {}, settings.getForceStandardLayerColours(), [this] (bool on)
               { settings.setForceStandardLayerColours (on); });
    addHeading ("Accessibility", layerColoursToggle);
    addToggle (warnBeforeQuitToggle, "Ask \"are you sure?\" before quitting", {}, settings.getWarnBeforeQuit(), [this] (bool on)
               { settings.setWarnBeforeQuit (on); });
    addHeading ("Standalone App", warnBeforeQuitToggle);
    buildOscRow();
}

// The controls are filled from networkParams, which must be loaded first. The address and port can
// be edited only while OSC is off, and their contents are taken over when it is switched on again,
// in oscEnableChanged.
void SettingsComponent::buildOscRow()
{
    settings.getNetworkParams (networkParams);

    oscEnableToggle.setButtonText ("Enable");
    oscEnableToggle.setTooltip ("Disable to edit, re-enable and restart to accept changes");
    // Set before the callback is assigned and without notification, so showing the stored state
    // does not write the parameters back.
    oscEnableToggle.setToggleState (networkParams.oscConnectAtStartup, juce::dontSendNotification);
    oscEnableToggle.onStateChange = [this]
    { oscEnableChanged(); };
    addAndMakeVisible (oscEnableToggle);
    addHeading ("OSC (advanced)", oscEnableToggle);

    // The loopback address always heads the list. The check below keeps it from appearing twice
    // when the system reports it too. Passing false leaves out IPv6 addresses.
    ipAddresses.add ("127.0.0.1");
    for (const auto& address : juce::IPAddress::getAllAddresses (false))
        if (! ipAddresses.contains (address.toString()))
            ipAddresses.add (address.toString());

    oscAddressBox.setTooltip ("Leave as ANY IP unless you're sure what you're doing");
    oscAddressBox.addItem ("ANY IP", 1);
    // Index 0 is "ANY IP" and serves as the fallback: a stored address that this machine no longer
    // has is shown that way. The stored value itself stays until OSC is next switched on.
    auto selected = 0;
    for (int i = 0; i < ipAddresses.size(); ++i)
    {
        // "ANY IP" takes id 1 and index 0, so the address at position i gets id i + 2 and index i
        // + 1. The second address, at i = 1, has id 3 and index 2.
        oscAddressBox.addItem (ipAddresses[i], i + 2);
        if (ipAddresses[i] == networkParams.oscIP)
            selected = i + 1;
    }
    oscAddressBox.setSelectedItemIndex (selected, juce::dontSendNotification);
    addAndMakeVisible (oscAddressBox);
    addHeading ("IP", oscAddressBox);

    oscPortEditor.setTooltip ("Recommended port is 9001 (range 1024-65535)");
    // This limits typing to five digits but not to the valid range, since 99999 still fits. The
    // range is checked in oscEnableChanged.
    oscPortEditor.setInputRestrictions (5, "0123456789");
    oscPortEditor.setText (juce::String (networkParams.oscPort), false);
    addAndMakeVisible (oscPortEditor);
    addHeading ("Port", oscPortEditor);

    oscNoteLabel.setText ("Disable to edit. Restart required.", juce::dontSendNotification);
    addAndMakeVisible (oscNoteLabel);

    setOscFieldsEditable (! networkParams.oscConnectAtStartup);
}

// The heading attaches itself to the left of the control, joins the control's parent and follows
// its movements, so resized never places headings. The array owns the labels; the page only has
// them as children.
void SettingsComponent::addHeading (const juce::String& text, juce::Component& firstControl)
{
    auto* heading = headings.add (new juce::Label ({}, text));
    heading->attachToComponent (&firstControl, true);
}

// The state is set before the callback is assigned, so building a toggle stores nothing. The
// callback keeps a copy of store but only a reference to the toggle, which therefore has to be a
// member that lives as long as its callback.
void SettingsComponent::addToggle (juce::ToggleButton& toggle, const juce::String& text, const juce::String& tooltip, bool state, std::function<void (bool)> store)
{
    toggle.setButtonText (text);
    toggle.setTooltip (tooltip);
    toggle.setToggleState (state, juce::dontSendNotification);
    // The state-change callback, which also runs on hover and press: those
    // store the value that is already there.
    toggle.onStateChange = [&toggle, store]
    { store (toggle.getToggleState()); };
    addAndMakeVisible (toggle);
}

void SettingsComponent::addButton (juce::TextButton& button, const juce::String& text, const juce::String& tooltip, std::function<void()> action)
{
    button.setButtonText (text);
    button.setTooltip (tooltip);
    button.onClick = std::move (action);
    addAndMakeVisible (button);
}

// Button texts are tried first, in the order the buttons were added, and headings only after that.
// "GUI size" matches no button and is found through its heading, which gives the combo.
// "Change..." is the text of two buttons: the standalone program returns the audio button, which
// is added first, and a plug-in returns the data folder button. Hidden controls are found as well.
juce::Component* SettingsComponent::findControl (const juce::String& text) const
{
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return child;

    // The headings array is searched here because a heading leads to its control through
    // getAttachedComponent. Only the first control of a row section has one, so a combo without a
    // heading, such as the auto-save box, cannot be found by text.
    for (auto* heading : headings)
        if (heading->getText() == text)
            if (auto* owner = heading->getAttachedComponent(); owner != nullptr && owner->getParentComponent() == this)
                return owner;

    return nullptr;
}

void SettingsComponent::prepareToShow (bool showHidden)
{
    showHiddenOptions = showHidden;
    nativeTitleBarsToggle.setVisible (showHidden);
    dataFolderLabel.setText (settings.getDataDirectoryPath(), juce::dontSendNotification);
    // Called directly because the size has not changed, so JUCE would not lay the page out by
    // itself. It has to come after showHiddenOptions is set, which decides whether the title bar
    // toggle gets a place in its row.
    resized();
}

//==============================================================================
juce::DialogWindow* SettingsComponent::showAudioMidiSettings()
{
    auto* manager = services.midiDevices.getDeviceManager();

    // Without a device manager there is nothing to select from, so no dialog opens and the caller
    // gets null.
    if (manager == nullptr)
        return nullptr;

    // Offers no audio inputs, exactly two outputs shown as a stereo pair, and the MIDI inputs but
    // no MIDI output. The size is set next because the dialog is fitted to its content.
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (*manager, 0, 0, 2, 2, true, false, true, false);
    selector->setSize (500, 450);

    juce::DialogWindow::LaunchOptions options;
    // Ownership passes to the launch options here, and from them to the dialog, so the selector
    // must not be deleted by this method.
    options.content.setOwned (selector.release());
    options.dialogTitle = "Audio/MIDI Settings";
    options.dialogBackgroundColour = theme->buttonColour;
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    return WindowPlacement::launchOnScreen (services.resources, options);
}

// Runs on every state change of the toggle, including hover and press. In those cases the toggle
// still equals the copy in networkParams, so turningOn is false and the same values are written
// again.
void SettingsComponent::oscEnableChanged()
{
    const auto on = oscEnableToggle.getToggleState();
    // Compares the toggle with the previous state, so it must be worked out before the next
    // statement overwrites that state.
    const auto turningOn = ! networkParams.oscConnectAtStartup && on;

    networkParams.oscConnectAtStartup = on;
    setOscFieldsEditable (! on);

    if (turningOn)
    {
        const auto address = oscAddressBox.getText();
        // "ANY IP" is stored as the wildcard address, which stands for all network interfaces.
        // When the page is next built, an address that is not in the list selects the first item,
        // so the wildcard comes back as "ANY IP".
        networkParams.oscIP = address == "ANY IP" ? juce::String ("0.0.0.0") : address;

        const auto port = oscPortEditor.getText().initialSectionContainingOnly ("0123456789").getIntValue();
        // A port outside the range leaves the previous one in place. An empty field reads as 0 and
        // "80" as 80, so both are ignored, as is "70000"; "9001" is taken.
        if (port >= 1024 && port <= 65535)
            networkParams.oscPort = port;
    }

    // Written when switching off too, so that the startup flag is saved. The address and port then
    // go back unchanged.
    settings.setNetworkParams (networkParams);
}

void SettingsComponent::setOscFieldsEditable (bool editable)
{
    oscAddressBox.setEnabled (editable);
    oscPortEditor.setEnabled (editable);
}

void SettingsComponent::changeDataFolder()
{
    const auto current = settings.getDataDirectoryPath();
    const auto chosenFolder = services.ui.chooseFolder ("Choose the root folder you want to use", juce::File (current));

    // An empty File means that the user cancelled the dialog.
    if (chosenFolder == juce::File())
        return;

    const auto chosen = chosenFolder.getFullPathName();

    if (chosen == current)
        return;

    // A folder is accepted only if it already holds both "Libraries" and "Presets". Otherwise the
    // setting and the label keep the old path and the user sees the alert below.
    if (chosen.isNotEmpty() && chosenFolder.getChildFile ("Libraries").exists() && chosenFolder.getChildFile ("Presets").exists())
    {
        settings.setDataDirectoryPath (chosen);
        dataFolderLabel.setText (chosen, juce::dontSendNotification);
        return;
    }

    services.ui.showAlert (UiServices::AlertKind::info,
                           "Possible incorrect root folder",
                           "That folder can't be used, because it does not contain expected sub-folders \"Libraries\" and \"Presets\".");
}

void SettingsComponent::openDataFolder()
{
    const auto path = settings.getDataDirectoryPath();

    // An empty path or a missing folder does nothing, without a message. Otherwise the folder is
    // handed over as a file URL.
    if (path.isNotEmpty() && juce::File (path).exists())
        services.ui.openUrl (juce::URL (juce::File (path)).toString (false));
}

void SettingsComponent::loadPatchFile()
{
    const auto file = services.ui.chooseFileToOpen ("Choose a Plexa patch file", {}, "*.plexa");

    // Nothing happens on cancel, or while the owner has not set the callback. The page does not
    // load the patch itself.
    if (file != juce::File() && onLoadPatchFile)
        onLoadPatchFile (file);
}

void SettingsComponent::installContentFile()
{
    const auto file = services.ui.chooseFileToOpen ("Choose your .vesk content file", {}, "*.vesk");

    // The same rule as for patches, except that this callback takes the full path as a string and
    // not a File.
    if (file != juce::File() && onInstallContentPackage)
        onInstallContentPackage (file.getFullPathName());
}

void SettingsComponent::viewDatabase()
{
    DatabaseView::showWindow (services.resources,
                              settings.getLibrariesFolder().getFullPathName(),
                              *database,
                              getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

// Asks the settings for the data folder on each call. Whether the rename button is on the page at
// all was decided once, in the constructor.
juce::File SettingsComponent::getRenameListFile() const
{
    return settings.getDataDirectory().getChildFile (PluginRenamer::renameListFileName);
}

// Applies the list first and deletes it last, so that it is not applied twice. The database is
// rebuilt only if something was renamed, as a full rebuild is costly.
void SettingsComponent::renamePlugins()
{
    const auto changed = PluginRenamer::applyRenameList (settings, PluginFormats::statesNameTheirPlugin);

    if (changed)
        database->forceFullRebuild();

    // The list is also removed when it changed nothing, since applying it again would be of no
    // use. If nothing changed and the file has already gone, the button stays as it is.
    if (changed || getRenameListFile().existsAsFile())
    {
        getRenameListFile().deleteFile();
        renamePluginsButton.setVisible (false);
    }
}

void SettingsComponent::velocityCurveChannelChanged()
{
    // The index is one below the channel number: index 4 is MIDI Ch.5. Without a selection the
    // index is -1, which the limit turns into 0, the first channel.
    const auto c = juce::jlimit (0, 15, velocityChannelBox.getSelectedItemIndex());
    velocityCurveButton.plot.setTable (&services.velocityCurves.getTable (c));
    velocityCurveButton.plot.repaint();
    velocityCurveButton.setTooltip ("Adjust curve for MIDI Ch." + juce::String (c + 1));
}

void SettingsComponent::editVelocityCurve()
{
    // Limited in the same way as in velocityCurveChannelChanged, so the editor opens on the
    // channel that the button is showing.
    const auto c = juce::jlimit (0, 15, velocityChannelBox.getSelectedItemIndex());
    PopupCurveEditor::show (&services.velocityCurves.getCurve (c),
                            "MIDI Ch." + juce::String (c + 1) + " Velocity Curve",
                            "Velocity Curves",
                            &services.velocityCurves.getTable (c),
                            &velocityCurveButton,
                            4,
                            4,
                            {},
                            {});
}

//==============================================================================
void SettingsComponent::resized()
{
    // The width is an upper limit that is cut to what is left of the row, so 100000 means "the
    // rest of the row". The gap is taken off before the control.
    struct Item
    {
        juce::Component* component;
        int width;
        int gapBefore = 0;
    };

    // A row marked standaloneOnly is skipped in a plug-in together with its gap, so the rows below
    // move up.
    struct Row
    {
        int gapAbove, height;
        std::vector<Item> items;
        bool standaloneOnly = false;
    };

    // Built on every call because one entry depends on showHiddenOptions. Controls are placed from
    // left to right in the order given here. The gaps of 20 and 50 before the OSC address and port
    // are where their "IP" and "Port" headings go.
    const std::vector<Row> rows{
        {0, 24, {{&versionLabel, 100000}}},
        {16, 24, {{&audioButton, 80}, {&midiPollingToggle, 140, 20}}, true},
        {16, 20, {{&tooltipsToggle, 120}}},
        {10, 24, {{&guiSizeBox, 80}, {&autoOpenBrowserToggle, 150, 20}, {&accordionToggle, 300, 20}}},
        {10, 24, {{&layerColoursToggle, 280}}},
        {10, 24, {{&warnBeforeQuitToggle, 250}}, true},
        {10, 24, {{&oscEnableToggle, 80}, {&oscAddressBox, 160, 20}, {&oscPortEditor, 50, 50}, {&oscNoteLabel, 100000}}, true},
        {10, 24, {{&alwaysOnTopToggle, 220}, {showHiddenOptions ? &nativeTitleBarsToggle : nullptr, 140}}},
        {10, 24, {{&clearLinksToggle, 180}, {&vst3MidiCcToggle, 280}}},
        {10, 24, {{&embeddedLinksToggle, 180}, {&embeddedMissingLinksToggle, 200}, {&embeddedMasterToggle, 180}}},
        {10, 24, {{&followHostToggle, 230}, {&warnChangesToggle, 160, 10}, {&autoSaveBox, 180, 10}}},
        {10, 24, {{&rememberLibraryToggle, 80}, {&rememberCategoryToggle, 90}, {&rememberTagsToggle, 70}, {&rememberAuthorToggle, 80}, {&allButton, 40, 10}, {&noneButton, 50, 10}}},
        {10, 24, {{&patchCountToggle, 150}, {&patchLoadOptionsToggle, 220}}},
        {20, 24, {{&changeDataFolderButton, 80}, {&openDataFolderButton, 80, 10}, {&dataFolderLabel, 100000, 10}}},
        {20, 24, {{&installContentButton, 140}, {&loadPatchButton, 130, 10}}},
        {20, 24, {{&viewDatabaseButton, 140}, {&fullRebuildButton, 120, 10}, {&renamePluginsButton, 140, 10}}},
        {20, 24, {{&triggerModeLabel, 140}, {&triggerModeBox, 160}}},
        {20, 24, {{&middleCBox, 170}}},
        {20, 40, {{&velocityChannelBox, 120}, {&velocityCurveButton, 50, 10}}},
        {20, 20, {{&midiLayersToggle, 120}, {&cpuMetersToggle, 120}, {&noteRangeToggle, 320}}},
        {20, 20, {{&embeddedMidiToggle, 400}}},
        {4, 20, {{&volumeCcToggle, 150}, {&expressionCcToggle, 150}}},
        {4, 20, {{&programChangeToggle, 180}, {&programMessagesToggle, 200}}},
        {20, 24, {{&panMethodBox, 160}}},
        {20, 20, {{&webBrowserToggle, 220}}},
    };

    auto area = getLocalBounds().reduced (theme->gap);
    // Keeps up to 150 px free on the left, where the headings of each row's first control place
    // themselves.
    area.removeFromLeft (juce::jmin (150, area.getWidth()));

    for (const auto& row : rows)
    {
        if (row.standaloneOnly && ! standalone)
            continue;

        // Each cut is limited to the space that is left, so on a page that is too low the
        // remaining rows end up with no height instead of lying outside the area.
        area.removeFromTop (juce::jmin (row.gapAbove, area.getHeight()));
        auto rowArea = area.removeFromTop (juce::jmin (row.height, area.getHeight()));

        for (const auto& item : row.items)
        {
            // A null entry takes neither its gap nor its width, so a control left out leaves no
            // hole.
            if (item.component == nullptr)
                continue;

            // With 300 px for the GUI size row, the combo takes 80, then come a gap of 20, a
            // toggle of 150 and another gap of 20. That leaves 30 px of the 300 that the accordion
            // toggle asks for.
            rowArea.removeFromLeft (juce::jmin (item.gapBefore, rowArea.getWidth()));
            auto bounds = rowArea.removeFromLeft (juce::jmin (item.width, rowArea.getWidth()));

            // The channel box is a 24 px box centred in its 40 px cell.
            if (item.component == &velocityChannelBox)
                bounds = bounds.withSizeKeepingCentre (bounds.getWidth(), juce::jmin (24, bounds.getHeight()));

            item.component->setBounds (bounds);
        }
    }
}
