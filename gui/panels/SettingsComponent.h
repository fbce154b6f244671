#pragma once

#include "core/NetworkParams.h"
#include "core/UserSettings.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/FunctionTablePlots.h"
#include "presets/PresetDatabase.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MidiDevicePoll;
class PresetDatabase;
class UiServices;
class VelocityCurves;

// The settings page: one control per user setting, each storing its key the
// moment it changes (no OK step, no undo), under headings, and the buttons
// that start the page's actions (audio and MIDI devices, OSC, the data
// folder, loading a patch, a database rebuild, the velocity curves). The
// standalone program's rows (devices, polling, layer colours, quitting,
// OSC) are built only when the processor is no plug-in. The settings file
// is the page's state: it listens to nothing, so it shows a key changed
// elsewhere when it is next built. Message thread only.
class SettingsComponent final : public juce::Component
{
public:
    // What of the engine the page works with: its editor's resources (which
    // the page's dialogs carry), its root's UI services, its velocity curves,
    // its MIDI devices, and whether it is a plug-in.
    struct Services
    {
        EditorResources& resources;
        UiServices& ui;
        UserSettings& settings;
        VelocityCurves& velocityCurves;
        MidiDevicePoll& midiDevices;
        bool isPluginInstance;
    };

    explicit SettingsComponent (const Services& services);
    ~SettingsComponent() override;

    // Every switch to a page: shows "Native title bars" only with the hidden
    // options, and shows the data folder as it is now.
    void prepareToShow (bool showHiddenOptions);

    // Actions.
    juce::DialogWindow* showAudioMidiSettings();
    void oscEnableChanged();
    void setOscFieldsEditable (bool editable);
    void changeDataFolder();
    void openDataFolder();
    void loadPatchFile();
    void installContentFile();
    void viewDatabase();
    void renamePlugins();
    void velocityCurveChannelChanged();
    void editVelocityCurve();

    // The owner loads a chosen patch (the editor shows the layers first).
    std::function<void (const juce::File&)> onLoadPatchFile;
    // The owner installs a chosen content package (its drop handler).
    std::function<void (const juce::String&)> onInstallContentPackage;

    // The control whose button text or, for combos, whose heading is text;
    // null when there is none on the page.
    juce::Component* findControl (const juce::String& text) const;

    void resized() override;

    juce::Label versionLabel;
    juce::TextButton audioButton;
    juce::ToggleButton midiPollingToggle, tooltipsToggle;
    juce::ComboBox guiSizeBox;
    juce::ToggleButton autoOpenBrowserToggle, accordionToggle, layerColoursToggle, warnBeforeQuitToggle;
    juce::ToggleButton oscEnableToggle;
    juce::ComboBox oscAddressBox;
    juce::TextEditor oscPortEditor;
    juce::Label oscNoteLabel;
    juce::ToggleButton alwaysOnTopToggle, nativeTitleBarsToggle;
    juce::ToggleButton clearLinksToggle, vst3MidiCcToggle;
    juce::ToggleButton embeddedLinksToggle, embeddedMissingLinksToggle, embeddedMasterToggle;
    juce::ToggleButton followHostToggle, warnChangesToggle;
    juce::ComboBox autoSaveBox;
    juce::ToggleButton rememberLibraryToggle, rememberCategoryToggle, rememberTagsToggle, rememberAuthorToggle;
    juce::TextButton allButton, noneButton;
    juce::ToggleButton patchCountToggle, patchLoadOptionsToggle;
    juce::TextButton changeDataFolderButton, openDataFolderButton;
    juce::Label dataFolderLabel;
    juce::TextButton installContentButton, loadPatchButton;
    juce::TextButton viewDatabaseButton, fullRebuildButton, renamePluginsButton;
    juce::Label triggerModeLabel;
    juce::ComboBox triggerModeBox, middleCBox;
    juce::ComboBox velocityChannelBox;
    FunctionTablePlotButton velocityCurveButton;
    juce::ToggleButton midiLayersToggle, cpuMetersToggle, noteRangeToggle;
    juce::ToggleButton embeddedMidiToggle, volumeCcToggle, expressionCcToggle, programChangeToggle, programMessagesToggle;
    juce::ComboBox panMethodBox;
    juce::ToggleButton webBrowserToggle;

    NetworkParams networkParams;
    juce::StringArray ipAddresses;

private:
    void addHeading (const juce::String& text, juce::Component& firstControl);
    void addToggle (juce::ToggleButton& toggle, const juce::String& text, const juce::String& tooltip, bool state, std::function<void (bool)> store);
    void addButton (juce::TextButton& button, const juce::String& text, const juce::String& tooltip, std::function<void()> action);
    void buildStandaloneRows();
    void buildOscRow();
    juce::File getRenameListFile() const;

    ThemeRef theme{*this};
    const Services services;
    UserSettings& settings{services.settings};
    const std::shared_ptr<PresetDatabase> database = PresetDatabase::shareFor (settings);
    const bool standalone;
    bool showHiddenOptions = false;
    // Until the size combo's notice that follows construction has run.
    bool guiSizeNoticePending = true;
    juce::OwnedArray<juce::Label> headings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};
