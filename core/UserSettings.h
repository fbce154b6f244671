#pragma once

#include "core/EventBus.h"
#include "core/NetworkParams.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>

// The user's preferences: one XML properties file, "Plexa.settings" in the
// settings folder, read and written key by key through typed getters and
// setters, and the known-plug-in list file "PluginList.xml" beside it.
//
// Owned by whoever builds a program (its root), which hands it to everything
// that follows the settings; a program has one (pending changes are saved
// when it is deleted).
//
// Some setters tell the listeners synchronously, with the key's position in
// the key table (getPosition) as the event id, so open windows can follow.
// The AAX build's older engine has no "defaultTransportTriggerMode" and no
// "forceStandardLayerColours": their getters give the defaults, their
// setters store nothing, and the keys after them sit one or two positions
// lower.
// Getters and setters may be called from any thread (the property set has its
// own lock); the few values the audio thread reads at every block come from
// atomic mirrors instead, so the audio thread never waits for that lock.
//
// This object is also the one place that knows the folder layout: the data
// folder (key "dataDirectoryPath"), the program folder and the settings
// folder, and every file and folder the system keeps in them. No folder
// getter creates anything; callers create what they write into.
class UserSettings : public EventBroadcaster
{
public:
    UserSettings();
    ~UserSettings() override;

    // Position of each key in the current engine's key table.
    enum class SettingId
    {
        audioSetup = 1,
        threadPoolSize,
        useMaxThreadPriority,
        ignoreVst3MidiCcParams,
        networkParams,
        librarySubsetPresetPath,
        autoOpenBrowser,
        startInAccordionMode,
        windowWidth,
        windowHeight,
        sidebarFraction,
        guiScaleFactor,
        showTooltips,
        showMidiLayersByDefault,
        showCpuMetersByDefault,
        doMidiDevicePolling,
        showPatchCount,
        showPatchLoadOptions,
        loadHtmlInDefaultBrowser,
        defaultTransportTriggerMode,
        pluginWindowsUseNativeTitleBars,
        pluginWindowsAlwaysOnTop,
        pluginWindowsMayScale,
        dataDirectoryPath,
        recordingFolderPath,
        defaultSampleLibraryName,
        defaultSampleFolderName,
        defaultSampleMetafileName,
        batchDelaySeconds,
        forceLibraryNames,
        showCategoryNotLibrary,
        addEmbeddedPlexaLinks,
        addEmbeddedPlexaLinksForPatches,
        forceEmbeddedPlexaMasterLayerOn,
        inPlaceLayerRangeSetting,
        clearParameterLinksOnInit,
        forceFollowHost,
        warnAboutChanges,
        warnBeforeQuit,
        numAutoSaves,
        automationMode,
        forceStandardLayerColours,
        middleCOctave,
        midiVelocityCurves,
        numMacroKnobsPerPage,
        numMacroKnobPages,
        macroMidiCcAssignments,
        midiVolumeCC,
        midiExpressionCC,
        midiProgramChangeEnable,
        midiFunctionsToEmbedded,
        midiProgramChangeMessagesEnable,
        panLawTypeIndex,
        attenuationDb,
        rememberLastLibrary,
        rememberLastCategory,
        rememberLastTags,
        rememberLastAuthor,
        lastPatchLibraryName,
        lastPatchCategory,
        lastPatchTags,
        lastPatchAuthor,
        lastShowMidiKeyCount,
        lastShowMidiSliderCount,
        lastMacroPegIconIndex
    };

    static constexpr int numSettings = 65;

    enum class ValueType
    {
        unused, // kept in the table for its position; nothing reads it
        boolean,
        integer,
        real,
        text,
        xml
    };

    // One row of the key table.
    struct KeyInfo
    {
        SettingId id;
        const char* key;
        ValueType type;
        double defaultValue; // for booleans, numbers; texts and XML default to empty
        bool setterSendsEvent;
    };

    // The key's position in this build's key table: the id of the settings
    // event that its setter sends (for the keys that send one). 0 for a key
    // this build does not have.
    static int getPosition (SettingId id) noexcept;
    static bool exists (SettingId id) noexcept { return getPosition (id) != 0; }

    // The row of a key; positions outside 1..numSettings give the first row.
    static const KeyInfo& getKeyInfo (SettingId id) noexcept;
    static juce::String getKey (SettingId id) { return getKeyInfo (id).key; }

    // Working ranges for numbers that other parts size things by. The stored
    // text is left as the user wrote it; only what the getters return is
    // clamped, so a hand-edited 0 or 100000 cannot stop the engine.
    static constexpr int minThreadPoolSize = 2, maxThreadPoolSize = 256;
    static constexpr int minMacroKnobsPerPage = 1, maxMacroKnobsPerPage = 32;
    static constexpr int minMacroKnobPages = 1, maxMacroKnobPages = 16;
    static constexpr int numPanLaws = 3;

    // First-run values of the sampler's default sound (the standard library
    // that the installer provides).
    static constexpr const char* standardLibraryName = "Plexa Standard Library";
    static constexpr const char* standardSampleFolderName = "Keys";
    static constexpr const char* standardSampleMetafileName = "Grand Piano";

    //==========================================================================
    // Typed getters and setters, named after their keys.

    std::unique_ptr<juce::XmlElement> getAudioSetup() const { return getXml (SettingId::audioSetup); }
    void setAudioSetup (const juce::XmlElement* deviceState) { setXml (SettingId::audioSetup, deviceState); }

    int getThreadPoolSize() const;

    bool getIgnoreVst3MidiCcParams() const { return getBool (SettingId::ignoreVst3MidiCcParams); }
    void setIgnoreVst3MidiCcParams (bool value) { setBool (SettingId::ignoreVst3MidiCcParams, value); }

    // Sets the OSC port to 9001 and the DSP port to 27016, then takes the OSC
    // fields from the stored "osc" element when there is one.
    void getNetworkParams (NetworkParams& params) const;
    // Stores the OSC fields only.
    void setNetworkParams (const NetworkParams& params);

    juce::String getLibrarySubsetPresetPath() const { return getText (SettingId::librarySubsetPresetPath); }
    void setLibrarySubsetPresetPath (const juce::String& value) { setText (SettingId::librarySubsetPresetPath, value); }

    bool getAutoOpenBrowser() const { return getBool (SettingId::autoOpenBrowser); }
    void setAutoOpenBrowser (bool value) { setBool (SettingId::autoOpenBrowser, value); }

    bool getStartInAccordionMode() const { return getBool (SettingId::startInAccordionMode); }
    void setStartInAccordionMode (bool value) { setBool (SettingId::startInAccordionMode, value); }

    // 1260 when "autoOpenBrowser" is on, else 980, when the key is absent.
    int getWindowWidth() const;
    void setWindowWidth (int value) { setInt (SettingId::windowWidth, value); }

    int getWindowHeight() const { return getInt (SettingId::windowHeight); }
    void setWindowHeight (int value) { setInt (SettingId::windowHeight, value); }

    double getSidebarFraction() const { return getReal (SettingId::sidebarFraction); }
    void setSidebarFraction (double value) { setReal (SettingId::sidebarFraction, value); }

    double getGuiScaleFactor() const { return getReal (SettingId::guiScaleFactor); }
    void setGuiScaleFactor (double value) { setReal (SettingId::guiScaleFactor, value); }

    bool getShowTooltips() const { return getBool (SettingId::showTooltips); }
    void setShowTooltips (bool value) { setBool (SettingId::showTooltips, value); }

    bool getShowMidiLayersByDefault() const { return getBool (SettingId::showMidiLayersByDefault); }
    void setShowMidiLayersByDefault (bool value) { setBool (SettingId::showMidiLayersByDefault, value); }

    bool getShowCpuMetersByDefault() const { return getBool (SettingId::showCpuMetersByDefault); }
    void setShowCpuMetersByDefault (bool value) { setBool (SettingId::showCpuMetersByDefault, value); }

    bool getDoMidiDevicePolling() const { return getBool (SettingId::doMidiDevicePolling); }
    void setDoMidiDevicePolling (bool value) { setBool (SettingId::doMidiDevicePolling, value); }

    bool getShowPatchCount() const { return getBool (SettingId::showPatchCount); }
    void setShowPatchCount (bool value) { setBool (SettingId::showPatchCount, value); }

    bool getShowPatchLoadOptions() const { return getBool (SettingId::showPatchLoadOptions); }
    void setShowPatchLoadOptions (bool value) { setBool (SettingId::showPatchLoadOptions, value); }

    bool getLoadHtmlInDefaultBrowser() const { return getBool (SettingId::loadHtmlInDefaultBrowser); }
    void setLoadHtmlInDefaultBrowser (bool value) { setBool (SettingId::loadHtmlInDefaultBrowser, value); }

    int getDefaultTransportTriggerMode() const { return getInt (SettingId::defaultTransportTriggerMode); }
    void setDefaultTransportTriggerMode (int value) { setInt (SettingId::defaultTransportTriggerMode, value); }

    bool getPluginWindowsUseNativeTitleBars() const { return getBool (SettingId::pluginWindowsUseNativeTitleBars); }
    void setPluginWindowsUseNativeTitleBars (bool value) { setBool (SettingId::pluginWindowsUseNativeTitleBars, value); }

    bool getPluginWindowsAlwaysOnTop() const { return getBool (SettingId::pluginWindowsAlwaysOnTop); }
    void setPluginWindowsAlwaysOnTop (bool value) { setBool (SettingId::pluginWindowsAlwaysOnTop, value); }

    bool getPluginWindowsMayScale() const { return getBool (SettingId::pluginWindowsMayScale); }
    void setPluginWindowsMayScale (bool value) { setBool (SettingId::pluginWindowsMayScale, value); }

    juce::String getDefaultSampleLibraryName() const { return getText (SettingId::defaultSampleLibraryName); }
    juce::String getDefaultSampleFolderName() const { return getText (SettingId::defaultSampleFolderName); }
    juce::String getDefaultSampleMetafileName() const { return getText (SettingId::defaultSampleMetafileName); }

    bool getForceLibraryNames() const { return getBool (SettingId::forceLibraryNames); }
    bool getShowCategoryNotLibrary() const { return getBool (SettingId::showCategoryNotLibrary); }

    bool getAddEmbeddedPlexaLinks() const { return getBool (SettingId::addEmbeddedPlexaLinks); }
    void setAddEmbeddedPlexaLinks (bool value) { setBool (SettingId::addEmbeddedPlexaLinks, value); }

    bool getAddEmbeddedPlexaLinksForPatches() const { return getBool (SettingId::addEmbeddedPlexaLinksForPatches); }
    void setAddEmbeddedPlexaLinksForPatches (bool value) { setBool (SettingId::addEmbeddedPlexaLinksForPatches, value); }

    bool getForceEmbeddedPlexaMasterLayerOn() const { return getBool (SettingId::forceEmbeddedPlexaMasterLayerOn); }
    void setForceEmbeddedPlexaMasterLayerOn (bool value) { setBool (SettingId::forceEmbeddedPlexaMasterLayerOn, value); }

    bool getInPlaceLayerRangeSetting() const { return getBool (SettingId::inPlaceLayerRangeSetting); }
    void setInPlaceLayerRangeSetting (bool value) { setBool (SettingId::inPlaceLayerRangeSetting, value); }

    bool getClearParameterLinksOnInit() const { return getBool (SettingId::clearParameterLinksOnInit); }
    void setClearParameterLinksOnInit (bool value) { setBool (SettingId::clearParameterLinksOnInit, value); }

    bool getForceFollowHost() const { return getBool (SettingId::forceFollowHost); }
    void setForceFollowHost (bool value) { setBool (SettingId::forceFollowHost, value); }

    bool getWarnAboutChanges() const { return getBool (SettingId::warnAboutChanges); }
    void setWarnAboutChanges (bool value) { setBool (SettingId::warnAboutChanges, value); }

    bool getWarnBeforeQuit() const { return getBool (SettingId::warnBeforeQuit); }
    void setWarnBeforeQuit (bool value) { setBool (SettingId::warnBeforeQuit, value); }

    int getNumAutoSaves() const { return getInt (SettingId::numAutoSaves); }
    void setNumAutoSaves (int value) { setInt (SettingId::numAutoSaves, value); }

    bool getAutomationMode() const { return getBool (SettingId::automationMode); }

    bool getForceStandardLayerColours() const { return getBool (SettingId::forceStandardLayerColours); }
    void setForceStandardLayerColours (bool value) { setBool (SettingId::forceStandardLayerColours, value); }

    int getMiddleCOctave() const { return getInt (SettingId::middleCOctave); }
    void setMiddleCOctave (int value) { setInt (SettingId::middleCOctave, value); }

    // The curve of one MIDI channel (0..15): a copy of the child "Ch1".."Ch16"
    // of the stored "midiVelocityCurves" element, or null.
    std::unique_ptr<juce::XmlElement> getMidiVelocityCurve (int channel) const;
    // Renames curve to "Ch" + (channel + 1) and replaces that child in place,
    // or appends it. A channel outside 0..15 stores nothing.
    void setMidiVelocityCurve (int channel, std::unique_ptr<juce::XmlElement> curve);

    int getNumMacroKnobsPerPage() const;
    int getNumMacroKnobPages() const;

    std::unique_ptr<juce::XmlElement> getMacroMidiCcAssignments() const { return getXml (SettingId::macroMidiCcAssignments); }
    void setMacroMidiCcAssignments (const juce::XmlElement* assignments) { setXml (SettingId::macroMidiCcAssignments, assignments); }

    // Read by the MIDI input stage at every block: these four come from
    // atomic mirrors (no lock, no allocation).
    int getMidiVolumeCC() const noexcept { return midiVolumeCCMirror.load (std::memory_order_relaxed); }
    void setMidiVolumeCC (int value) { setInt (SettingId::midiVolumeCC, value); }

    int getMidiExpressionCC() const noexcept { return midiExpressionCCMirror.load (std::memory_order_relaxed); }
    void setMidiExpressionCC (int value) { setInt (SettingId::midiExpressionCC, value); }

    bool getMidiProgramChangeEnable() const noexcept { return midiProgramChangeEnableMirror.load (std::memory_order_relaxed); }
    void setMidiProgramChangeEnable (bool value) { setBool (SettingId::midiProgramChangeEnable, value); }

    bool getMidiFunctionsToEmbedded() const noexcept { return midiFunctionsToEmbeddedMirror.load (std::memory_order_relaxed); }
    void setMidiFunctionsToEmbedded (bool value) { setBool (SettingId::midiFunctionsToEmbedded, value); }

    bool getMidiProgramChangeMessagesEnable() const { return getBool (SettingId::midiProgramChangeMessagesEnable); }
    void setMidiProgramChangeMessagesEnable (bool value) { setBool (SettingId::midiProgramChangeMessagesEnable, value); }

    // 0 linear, 1 sine/cosine, 2 square root; anything else reads as the
    // nearest of these (an unknown law would silence every layer).
    int getPanLawTypeIndex() const;
    void setPanLawTypeIndex (int value) { setInt (SettingId::panLawTypeIndex, value); }

    double getAttenuationDb() const { return getReal (SettingId::attenuationDb); }
    void setAttenuationDb (double value) { setReal (SettingId::attenuationDb, value); }

    bool getRememberLastLibrary() const { return getBool (SettingId::rememberLastLibrary); }
    void setRememberLastLibrary (bool value) { setBool (SettingId::rememberLastLibrary, value); }

    bool getRememberLastCategory() const { return getBool (SettingId::rememberLastCategory); }
    void setRememberLastCategory (bool value) { setBool (SettingId::rememberLastCategory, value); }

    bool getRememberLastTags() const { return getBool (SettingId::rememberLastTags); }
    void setRememberLastTags (bool value) { setBool (SettingId::rememberLastTags, value); }

    bool getRememberLastAuthor() const { return getBool (SettingId::rememberLastAuthor); }
    void setRememberLastAuthor (bool value) { setBool (SettingId::rememberLastAuthor, value); }

    juce::String getLastPatchLibraryName() const { return getText (SettingId::lastPatchLibraryName); }
    void setLastPatchLibraryName (const juce::String& value) { setText (SettingId::lastPatchLibraryName, value); }

    juce::String getLastPatchCategory() const { return getText (SettingId::lastPatchCategory); }
    void setLastPatchCategory (const juce::String& value) { setText (SettingId::lastPatchCategory, value); }

    juce::String getLastPatchTags() const { return getText (SettingId::lastPatchTags); }
    void setLastPatchTags (const juce::String& value) { setText (SettingId::lastPatchTags, value); }

    juce::String getLastPatchAuthor() const { return getText (SettingId::lastPatchAuthor); }
    void setLastPatchAuthor (const juce::String& value) { setText (SettingId::lastPatchAuthor, value); }

    int getLastShowMidiKeyCount() const { return getInt (SettingId::lastShowMidiKeyCount); }
    void setLastShowMidiKeyCount (int value) { setInt (SettingId::lastShowMidiKeyCount, value); }

    int getLastShowMidiSliderCount() const { return getInt (SettingId::lastShowMidiSliderCount); }
    void setLastShowMidiSliderCount (int value) { setInt (SettingId::lastShowMidiSliderCount, value); }

    int getLastMacroPegIconIndex() const { return getInt (SettingId::lastMacroPegIconIndex); }
    void setLastMacroPegIconIndex (int value) { setInt (SettingId::lastMacroPegIconIndex, value); }

    //==========================================================================
    // Folder layout. Everything below the data folder is read anew at each
    // call, so a change of "dataDirectoryPath" takes effect at the next call.

    // The data folder's full path: the stored "dataDirectoryPath", or the
    // default data folder when the key is absent or does not hold an
    // absolute path.
    juce::String getDataDirectoryPath() const;
    // Stores the path, sends its event (24, 23 in the AAX build), then writes the new libraries folder
    // into the outside reverb's settings file.
    void setDataDirectoryPath (const juce::String& path);

    juce::File getDataDirectory() const;
    juce::File getDefaultDataDirectory() const;

    // True once a data folder was stored (chosen by the user or taken as the
    // default on a first start); a settings file another program wrote, a
    // host's plug-in scan say, may have none.
    bool isDataDirectoryStored() const;

    juce::File getPresetsFolder() const;
    juce::File getLayerPresetsFolder() const;
    juce::File getMidiLayerPresetsFolder() const;
    juce::File getAudioLayerPresetsFolder() const;
    juce::File getInstrumentLayerPresetsFolder() const;
    juce::File getPluginSubsetsFolder() const;
    juce::File getMidiEffectSubsetsFolder() const;
    juce::File getAudioEffectSubsetsFolder() const;
    juce::File getInstrumentSubsetsFolder() const;
    juce::File getPluginPresetsFolder() const;
    juce::File getMacroPresetsFolder() const;
    juce::File getMidiControllerPresetsFolder() const;
    juce::File getColourPalettesFolder() const;
    juce::File getSamplesFolder() const;
    juce::File getLibrariesFolder() const;
    juce::File getPresetDatabaseFile() const;
    juce::File getMidiControllerFilesFolder() const;
    juce::File getMidiBankFilesFolder() const;
    juce::File getAutoSavedPatchesFolder() const;

    juce::File getFactoryPresetsFolder() const;
    juce::File getFactoryMidiEffectSubsetFile() const;
    juce::File getFactoryAudioEffectSubsetFile() const;
    juce::File getFactoryInstrumentSubsetFile() const;
    juce::File getFactoryVstFolder() const;
    juce::File getHelperAppsFolder() const;

    // The folder that holds "Plexa.settings".
    juce::File getSettingsFolder() const;
    juce::File getPluginRulesFolder() const;

    //==========================================================================
    // Files.

    juce::PropertiesFile& getSettingsFile() noexcept { return *settingsFile; }
    // The known-plug-in list file (key "pluginList"), and why it could not
    // be read, or not all of it, when it was opened (empty when it could).
    juce::PropertiesFile* getPluginListFile() noexcept { return pluginListFile.get(); }
    const juce::String& getPluginListRefusal() const noexcept { return pluginListRefusal; }

    // Where the known-plug-in list file lies and how it is opened. The
    // scanner program writes the same file from its own process, so these
    // options carry one inter-process lock that every read and save of the
    // file takes, in either process.
    static juce::File getPluginListFilePath();
    static juce::PropertiesFile::Options getPluginListFileOptions();

    // How every writer of the known-plug-in list file changes it, in either
    // process: under the inter-process lock, change gets the file as it is
    // on disk at that moment (readable is false for a file that exists but
    // is not a properties file) and returns whether it changed anything.
    // Only then is the file saved, at once, and listFile takes what was
    // saved; otherwise listFile is left as it was. False when the file
    // could not be locked or written.
    static bool updatePluginListFile (juce::PropertiesFile& listFile,
                                      const std::function<bool (juce::PropertiesFile& onDisk, bool readable)>& change);

    // Whether the factory content offer was declined for good ("Don't ask
    // again"). Key "factoryContentDeclined", kept outside the key table: it
    // has no position and sends no event. Written to the file at once.
    static constexpr const char* factoryContentDeclinedKey = "factoryContentDeclined";
    bool getFactoryContentDeclined() const;
    void setFactoryContentDeclined (bool declined);

    // True when "Plexa.settings" existed when this object was made.
    bool getSettingsFileExisted() const noexcept { return settingsFileExisted; }

    // The outside convolution reverb's settings file: "KlangFalter.settings"
    // where the framework keeps it for an application of that name
    // (~/.KlangFalter on Linux), below PLEXA_SETTINGS_DIR when that is set.
    juce::File getReverbSettingsFile() const;
    // Tells the outside reverb where the content libraries are (its key
    // "PlexaLibrariesDirectory"); the file is saved and closed at once.
    void writeReverbLibrariesSetting();

    // Drops every stored known-plug-in entry whose file lies in one of the
    // product's own "VST" folders (the default data folder's and the current
    // data folder's), so the list is rebuilt from the program's own list.
    // Other children of the stored list, the user's blacklist among them,
    // are kept. Does nothing on a first start, and leaves a list it cannot
    // read exactly as it is (the plug-in manager reports it).
    void removeProductVstPluginEntries (juce::PropertiesFile* pluginList);

private:
    std::unique_ptr<juce::PropertiesFile> settingsFile;
    std::unique_ptr<juce::PropertiesFile> pluginListFile;
    juce::String pluginListRefusal;
    bool settingsFileExisted = false;

    std::atomic<int> midiVolumeCCMirror{-1};
    std::atomic<int> midiExpressionCCMirror{-1};
    std::atomic<bool> midiProgramChangeEnableMirror{false};
    std::atomic<bool> midiFunctionsToEmbeddedMirror{false};

    bool getBool (SettingId id) const;
    int getInt (SettingId id) const;
    double getReal (SettingId id) const;
    juce::String getText (SettingId id) const;
    std::unique_ptr<juce::XmlElement> getXml (SettingId id) const;

    void setBool (SettingId id, bool value);
    void setInt (SettingId id, int value);
    void setReal (SettingId id, double value);
    void setText (SettingId id, const juce::String& value);
    void setXml (SettingId id, const juce::XmlElement* value);
    void changed (SettingId id);

    bool isAbsent (SettingId id) const;
    void writeFirstRunValues();
    void refreshAudioThreadMirrors();

    JUCE_DECLARE_NON_COPYABLE (UserSettings)
};
