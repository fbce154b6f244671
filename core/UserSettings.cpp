/*
 * Keeps preferences as text in a properties file and hands them out as typed values, with one
 * table row per key giving its name, type, default and whether a change is announced. Setters
 * write the value first and then call changed(), which renews the audio thread's atomic copies and
 * notifies listeners. The constructor relies on its order: open, keep a copy of an unreadable
 * file, repair the scale, fill in missing keys, load the atomic copies. Data folder getters build
 * on the stored path, and plug-in list edits run under a lock shared between processes.
 */
#include "core/UserSettings.h"

#include "core/EngineEdition.h"
#include "core/OutsideNumbers.h"
#include "core/OutsideXml.h"
#include "core/PropertiesFiles.h"
#include "core/XmlChildren.h"
#include "platform/PlatformFolders.h"
#include "platform/PlatformPaths.h"
#include "platform/Timeouts.h"

#include <cmath>

namespace
{
using Id = UserSettings::SettingId;
using Type = UserSettings::ValueType;

// The key table, in position order (position = SettingId in the current
// engine; getPosition gives the AAX build's).
const UserSettings::KeyInfo keyTable[] = {
    {Id::audioSetup, "audioSetup", Type::xml, 0, true},
    {Id::threadPoolSize, "threadPoolSize", Type::integer, 24, false},
    {Id::useMaxThreadPriority, "useMaxThreadPriority", Type::unused, 0, false},
    {Id::ignoreVst3MidiCcParams, "ignoreVst3MidiCcParams", Type::boolean, 1, false},
    {Id::networkParams, "networkParams", Type::xml, 0, true},
    {Id::librarySubsetPresetPath, "librarySubsetPresetPath", Type::text, 0, false},
    {Id::autoOpenBrowser, "autoOpenBrowser", Type::boolean, 1, false},
    {Id::startInAccordionMode, "startInAccordionMode", Type::boolean, 0, false},
    {Id::windowWidth, "windowWidth", Type::integer, 1260, false},
    {Id::windowHeight, "windowHeight", Type::integer, 690, false},
    {Id::sidebarFraction, "sidebarFraction", Type::real, 0.22, false},
    {Id::guiScaleFactor, "guiScaleFactor", Type::real, 1.0, true},
    {Id::showTooltips, "showTooltips", Type::boolean, 1, true},
    {Id::showMidiLayersByDefault, "showMidiLayersByDefault", Type::boolean, 0, true},
    {Id::showCpuMetersByDefault, "showCpuMetersByDefault", Type::boolean, 1, true},
    {Id::doMidiDevicePolling, "doMidiDevicePolling", Type::boolean, 1, false},
    {Id::showPatchCount, "showPatchCount", Type::boolean, 1, false},
    {Id::showPatchLoadOptions, "showPatchLoadOptions", Type::boolean, 1, false},
    {Id::loadHtmlInDefaultBrowser, "loadHtmlInDefaultBrowser", Type::boolean, 1, false},
    {Id::defaultTransportTriggerMode, "defaultTransportTriggerMode", Type::integer, 1, false},
    {Id::pluginWindowsUseNativeTitleBars, "pluginWindowsUseNativeTitleBars", Type::boolean, 0, false},
    {Id::pluginWindowsAlwaysOnTop, "pluginWindowsAlwaysOnTop", Type::boolean, 1, false},
    {Id::pluginWindowsMayScale, "pluginWindowsMayScale", Type::boolean, 0, false},
    {Id::dataDirectoryPath, "dataDirectoryPath", Type::text, 0, true},
    {Id::recordingFolderPath, "recordingFolderPath", Type::unused, 0, false},
    {Id::defaultSampleLibraryName, "defaultSampleLibraryName", Type::text, 0, false},
    {Id::defaultSampleFolderName, "defaultSampleFolderName", Type::text, 0, false},
    {Id::defaultSampleMetafileName, "defaultSampleMetafileName", Type::text, 0, false},
    {Id::batchDelaySeconds, "batchDelaySeconds", Type::integer, 0, false},
    {Id::forceLibraryNames, "forceLibraryNames", Type::boolean, 0, false},
    {Id::showCategoryNotLibrary, "showCategoryNotLibrary", Type::boolean, 0, false},
    {Id::addEmbeddedPlexaLinks, "addEmbeddedPlexaLinks", Type::boolean, 1, false},
    {Id::addEmbeddedPlexaLinksForPatches, "addEmbeddedPlexaLinksForPatches", Type::boolean, 0, false},
    {Id::forceEmbeddedPlexaMasterLayerOn, "forceEmbeddedPlexaMasterLayerOn", Type::boolean, 1, false},
    {Id::inPlaceLayerRangeSetting, "inPlaceLayerRangeSetting", Type::boolean, 1, false},
    {Id::clearParameterLinksOnInit, "clearParameterLinksOnInit", Type::boolean, 1, false},
    {Id::forceFollowHost, "forceFollowHost", Type::boolean, 1, false},
    {Id::warnAboutChanges, "warnAboutChanges", Type::boolean, 0, false},
    {Id::warnBeforeQuit, "warnBeforeQuit", Type::boolean, 1, false},
    {Id::numAutoSaves, "numAutoSaves", Type::integer, 5, false},
    {Id::automationMode, "automationMode", Type::boolean, 0, false},
    {Id::forceStandardLayerColours, "forceStandardLayerColours", Type::boolean, 0, false},
    {Id::middleCOctave, "middleCOctave", Type::integer, 3, true},
    {Id::midiVelocityCurves, "midiVelocityCurves", Type::xml, 0, false},
    {Id::numMacroKnobsPerPage, "numMacroKnobsPerPage", Type::integer, 8, false},
    {Id::numMacroKnobPages, "numMacroKnobPages", Type::integer, 1, false},
    {Id::macroMidiCcAssignments, "macroMidiCcAssignments", Type::xml, 0, true},
    {Id::midiVolumeCC, "midiVolumeCC", Type::integer, -1, false},
    {Id::midiExpressionCC, "midiExpressionCC", Type::integer, -1, false},
    {Id::midiProgramChangeEnable, "midiProgramChangeEnable", Type::boolean, 0, false},
    {Id::midiFunctionsToEmbedded, "midiFunctionsToEmbedded", Type::boolean, 0, false},
    {Id::midiProgramChangeMessagesEnable, "midiProgramChangeMessagesEnable", Type::boolean, 0, false},
    {Id::panLawTypeIndex, "panLawTypeIndex", Type::integer, 0, true},
    {Id::attenuationDb, "attenuationDb", Type::real, 0.0, false},
    {Id::rememberLastLibrary, "rememberLastLibrary", Type::boolean, 1, false},
    {Id::rememberLastCategory, "rememberLastCategory", Type::boolean, 1, false},
    {Id::rememberLastTags, "rememberLastTags", Type::boolean, 1, false},
    {Id::rememberLastAuthor, "rememberLastAuthor", Type::boolean, 1, false},
    {Id::lastPatchLibraryName, "lastPatchLibraryName", Type::text, 0, false},
    {Id::lastPatchCategory, "lastPatchCategory", Type::text, 0, false},
    {Id::lastPatchTags, "lastPatchTags", Type::text, 0, false},
    {Id::lastPatchAuthor, "lastPatchAuthor", Type::text, 0, false},
    {Id::lastShowMidiKeyCount, "lastShowMidiKeyCount", Type::integer, 61, false},
    {Id::lastShowMidiSliderCount, "lastShowMidiSliderCount", Type::integer, 5, false},
    {Id::lastMacroPegIconIndex, "lastMacroPegIconIndex", Type::integer, 0, false},
};

// Catches a row that was added or dropped without the enum's count following. It does not see two
// rows in the wrong order, and since getKeyInfo finds a row by position alone, a swap would make
// both keys read and write each other's entry.
static_assert (sizeof (keyTable) / sizeof (keyTable[0]) == UserSettings::numSettings);

// Common options for the settings, plug-in list and reverb files. No process lock is set here;
// getPluginListFileOptions adds one for the file that two processes write.
juce::PropertiesFile::Options makeOptions (const juce::String& applicationName,
                                           const juce::String& suffix,
                                           const juce::String& folderName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = suffix;
    options.folderName = folderName;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // Read at the time of the call, so a file keeps the delay that was in force when its options
    // were built. Changes made within the delay are written together.
    options.millisecondsBeforeSaving = Timeouts::settingsSaveDelayMs.load();
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

// The file the options name, placed in our settings folder rather than where
// the framework would put it, so the platform layer decides the folder.
juce::File settingsFileFor (const juce::PropertiesFile::Options& options)
{
    // For example "PluginList" and ".xml" give "PluginList.xml". The options' folderName plays no
    // part in this path.
    return PlatformFolders::getSettingsFolder().getChildFile (options.applicationName + options.filenameSuffix);
}

} // namespace

// The lock is a function static: it is built once, at the first call, and lives until the program
// ends. The options hold a plain pointer to it, so a list file opened with them can outlive this
// call. The logon name goes through createLegalFileName because it becomes part of the lock's name
// and may hold characters a file name cannot.
juce::PropertiesFile::Options UserSettings::getPluginListFileOptions()
{
    // One lock per user: the framework keeps its lock files in a shared
    // temporary folder, where another user's file could not be opened.
    static juce::InterProcessLock listLock (juce::String (PlatformFolders::makerName) + "-PluginList-"
                                            + juce::File::createLegalFileName (juce::SystemStats::getLogonName()));

    auto options = makeOptions ("PluginList", ".xml", PlatformFolders::makerName);
    options.processLock = &listLock;
    return options;
}

juce::File UserSettings::getPluginListFilePath()
{
    return settingsFileFor (getPluginListFileOptions());
}

// Positions start at 1 and rows at 0, so windowWidth, position 9, is found in row 8. The enum
// value is used here and not getPosition, because the table has the same rows in both builds; only
// the event ids shift.
const UserSettings::KeyInfo& UserSettings::getKeyInfo (SettingId id) noexcept
{
    auto position = (int) id;

    if (position < 1 || position > numSettings)
        return keyTable[0];

    return keyTable[position - 1];
}

// Gives the id that listeners see. With the older engine, guiScaleFactor stays at 12,
// dataDirectoryPath moves from 24 to 23 (one missing key before it) and middleCOctave from 43 to
// 41 (two before it).
int UserSettings::getPosition (SettingId id) noexcept
{
    auto position = (int) id;

    if (! EngineEdition::isAaxEngine)
        return position;

    // The older engine's table lacks two keys.
    const auto missing = {(int) SettingId::defaultTransportTriggerMode, (int) SettingId::forceStandardLayerColours};
    int below = 0;

    for (auto m : missing)
    {
        // 0 is not a valid position, which is what lets exists() use it to mean that the key is
        // not there.
        if (position == m)
            return 0;
        if (position > m)
            ++below;
    }

    return position - below;
}

// Opens both files and brings the settings into a usable state before anyone can read them. The
// refusal text of the settings file is used just for the decision to keep a copy, while that of
// the plug-in list is stored for getPluginListRefusal.
UserSettings::UserSettings()
{
    auto options = makeOptions (PlatformFolders::productName, ".settings", PlatformFolders::makerName);
    auto file = settingsFileFor (options);
    // Asked before anything is written, because the first-run values below would create the file
    // and make a first start look like a later one. removeProductVstPluginEntries relies on this
    // answer too.
    settingsFileExisted = file.existsAsFile();
    juce::String refusal;
    settingsFile = PropertiesFiles::open (file, options, &refusal);

    // A file that yields nothing, or not all it holds, would be overwritten
    // by the first-run values below; keep the user's copy beside it.
    if (settingsFileExisted && file.getSize() > 0 && (refusal.isNotEmpty() || settingsFile->getAllProperties().size() == 0))
        file.copyFileTo (file.withFileExtension (".settings.unreadable"));

    // A broken scale would make every window unusable before the user could
    // reach the settings page.
    const auto scale = OutsideNumbers::toDouble (settingsFile->getValue (getKey (SettingId::guiScaleFactor)), 1.0);
    // Both limits are themselves allowed: 0.5 and 5.0 stay, while a stored 0.1 or 20 is replaced
    // by 1.0 in the file, not just in what the getter returns.
    if (scale < 0.5 || scale > 5.0)
        setGuiScaleFactor (1.0);

    // Has to follow the copy made above: from here on the properties hold new values, and the next
    // save replaces what was on disk.
    writeFirstRunValues();

    pluginListFile = PropertiesFiles::open (getPluginListFilePath(), getPluginListFileOptions(), &pluginListRefusal);

    // The four getters used by the audio thread read just the atomics, so without this they would
    // report -1 and false until one of those settings was next changed.
    refreshAudioThreadMirrors();
}

// Deleting a PropertiesFile writes out changes still waiting for its save delay, so this is where
// the last edits to both files reach the disk.
UserSettings::~UserSettings()
{
    pluginListFile.reset();
    settingsFile.reset();
}

// Runs at each start, not just the first, and tests the keys one by one, so a file from which some
// keys are missing is completed without touching the values it has.
void UserSettings::writeFirstRunValues()
{
    // The library name stands for the whole group: the three sample keys are written together or
    // not at all, so a user's own library is not paired with the standard folder and sound. The
    // reverb's settings file is brought up to date on the same occasion.
    if (isAbsent (SettingId::defaultSampleLibraryName))
    {
        settingsFile->setValue (getKey (SettingId::defaultSampleLibraryName), standardLibraryName);
        settingsFile->setValue (getKey (SettingId::defaultSampleFolderName), standardSampleFolderName);
        settingsFile->setValue (getKey (SettingId::defaultSampleMetafileName), standardSampleMetafileName);
        writeReverbLibrariesSetting();
    }

    // Writes straight to the file instead of using the typed setters, so no event is sent and no
    // mirror is renewed for these keys.
    auto writeIfAbsent = [this] (SettingId id, const juce::var& value)
    {
        if (isAbsent (id))
            settingsFile->setValue (getKey (id), value);
    };

    writeIfAbsent (SettingId::batchDelaySeconds, 2);
    writeIfAbsent (SettingId::forceLibraryNames, juce::String());
    writeIfAbsent (SettingId::showCategoryNotLibrary, juce::String());
    writeIfAbsent (SettingId::threadPoolSize, 24);
    writeIfAbsent (SettingId::numMacroKnobsPerPage, 8);
    // The stored value overrides the table's default of 1, so a new user gets 4 pages. The 1
    // applies when the key is missing at the time of reading.
    writeIfAbsent (SettingId::numMacroKnobPages, 4);
    writeIfAbsent (SettingId::automationMode, juce::String());

    if (isAbsent (SettingId::networkParams))
    {
        NetworkParams params;
        params.oscIP = "0.0.0.0";
        params.oscPort = NetworkParams::defaultOscPort;
        params.oscConnectAtStartup = false;
        // Uses the normal setter because the value is an XML element; this is the one first-run
        // value that also sends an event.
        setNetworkParams (params);
    }
}

// A key stored with an empty text counts as present, so a value the user has cleared is not filled
// in again at the next start.
bool UserSettings::isAbsent (SettingId id) const
{
    return ! settingsFile->containsKey (getKey (id));
}

//==============================================================================
bool UserSettings::getBool (SettingId id) const
{
    // For a key this build lacks, the table's default wins even if the file holds a value for it.
    if (! exists (id))
        return getKeyInfo (id).defaultValue != 0;

    // The text is read as a number and any non-zero value is true. setBool stores 1 or 0; a
    // hand-written "true" is not a number and reads as false.
    return settingsFile->getBoolValue (getKey (id), getKeyInfo (id).defaultValue != 0);
}

int UserSettings::getInt (SettingId id) const
{
    // The table holds its defaults as double for the sake of the real-valued keys; the integer
    // defaults convert back exactly.
    const auto fallback = (int) getKeyInfo (id).defaultValue;

    if (! exists (id) || ! settingsFile->containsKey (getKey (id)))
        return fallback;

    // A stored value that is no number reads as 0, as it always has.
    return OutsideNumbers::toInt (settingsFile->getValue (getKey (id)), 0);
}

// Unlike getInt, a stored text that is no number gives the table's default here, not 0: a garbled
// sidebarFraction reads as 0.22. There is no exists() test because neither of the keys the older
// engine lacks is a real.
double UserSettings::getReal (SettingId id) const
{
    const auto fallback = getKeyInfo (id).defaultValue;

    if (! settingsFile->containsKey (getKey (id)))
        return fallback;

    return OutsideNumbers::toDouble (settingsFile->getValue (getKey (id)), fallback);
}

// An absent key gives an empty string; the table's numeric default is not used for texts.
juce::String UserSettings::getText (SettingId id) const
{
    return settingsFile->getValue (getKey (id));
}

// The element is built from the stored text at each call and belongs to the caller, so changing it
// has no effect until it goes back through setXml. Callers must expect null when nothing is
// stored.
std::unique_ptr<juce::XmlElement> UserSettings::getXml (SettingId id) const
{
    return PropertiesFiles::getXmlValue (*settingsFile, getKey (id));
}

// The five typed setters share this pattern. A key this build lacks is left out before anything is
// written, which also keeps changed() from sending an event with id 0.
void UserSettings::setBool (SettingId id, bool value)
{
    if (! exists (id))
        return;

    settingsFile->setValue (getKey (id), value);
    // Must come after setValue: both the mirrors and the listeners read the value back from the
    // file's properties and would otherwise pick up the old one.
    changed (id);
}

void UserSettings::setInt (SettingId id, int value)
{
    if (! exists (id))
        return;

    // Stored as given, without a range check; limits are applied by the getters that need them.
    settingsFile->setValue (getKey (id), value);
    changed (id);
}

void UserSettings::setReal (SettingId id, double value)
{
    if (! exists (id))
        return;

    settingsFile->setValue (getKey (id), value);
    changed (id);
}

void UserSettings::setText (SettingId id, const juce::String& value)
{
    if (! exists (id))
        return;

    settingsFile->setValue (getKey (id), value);
    changed (id);
}

void UserSettings::setXml (SettingId id, const juce::XmlElement* value)
{
    if (! exists (id))
        return;

    // The element is turned into text here, so the caller keeps ownership and may delete it
    // straight afterwards. A null element leaves the key in place with an empty value.
    settingsFile->setValue (getKey (id), value);
    changed (id);
}

// The last step of the typed setters. A listener runs before the setter returns, on the thread
// that called it, so slow work in a listener holds up the caller.
void UserSettings::changed (SettingId id)
{
    // These are the keys that have an atomic mirror. A newly mirrored key has to be added here as
    // well as in refreshAudioThreadMirrors, or its getter would keep the old value until the next
    // start.
    if (id == SettingId::midiVolumeCC || id == SettingId::midiExpressionCC
        || id == SettingId::midiProgramChangeEnable || id == SettingId::midiFunctionsToEmbedded)
        refreshAudioThreadMirrors();

    // Sent whether or not the value changed: listeners re-read and re-apply.
    if (getKeyInfo (id).setterSendsEvent)
        sendSynchronousEvent (getPosition (id));
}

bool UserSettings::getFactoryContentDeclined() const
{
    return settingsFile->getBoolValue (factoryContentDeclinedKey, false);
}

// Saves straight away, where the typed setters leave their change to the file's save delay.
void UserSettings::setFactoryContentDeclined (bool declined)
{
    settingsFile->setValue (factoryContentDeclinedKey, declined);
    // A choice made once for good must outlive a program that is killed.
    PropertiesFiles::saveIfNeeded (*settingsFile);
}

//==============================================================================
int UserSettings::getThreadPoolSize() const
{
    // A stored 1000 gives 256. A text that is no number reads as 0 in getInt and so becomes 2,
    // while an absent key gives the default of 24.
    return juce::jlimit (minThreadPoolSize, maxThreadPoolSize, getInt (SettingId::threadPoolSize));
}

int UserSettings::getNumMacroKnobsPerPage() const
{
    return juce::jlimit (minMacroKnobsPerPage, maxMacroKnobsPerPage, getInt (SettingId::numMacroKnobsPerPage));
}

int UserSettings::getNumMacroKnobPages() const
{
    return juce::jlimit (minMacroKnobPages, maxMacroKnobPages, getInt (SettingId::numMacroKnobPages));
}

// With three laws the valid indices are 0 to 2, so a stored -1 reads as 0 and a stored 7 as 2.
int UserSettings::getPanLawTypeIndex() const
{
    return juce::jlimit (0, numPanLaws - 1, getInt (SettingId::panLawTypeIndex));
}

// Tests for the key itself, since the fallback depends on another setting; the table's fixed
// default is therefore not what decides the width here.
int UserSettings::getWindowWidth() const
{
    if (isAbsent (SettingId::windowWidth))
        return getAutoOpenBrowser() ? 1260 : 980;

    return getInt (SettingId::windowWidth);
}

// The default ports go in first so that the stored element can override them. When nothing is
// stored, the other fields keep whatever the caller had put into params.
void UserSettings::getNetworkParams (NetworkParams& params) const
{
    params.oscPort = NetworkParams::defaultOscPort;
    params.dspPort = NetworkParams::defaultDspPort;

    if (auto stored = getXml (SettingId::networkParams))
        params.restoreFromXml (*stored);
}

void UserSettings::setNetworkParams (const NetworkParams& params)
{
    auto element = params.createXml (getKey (SettingId::networkParams));
    setXml (SettingId::networkParams, element.get());
}

// Channels count from 0 and the element names from 1, so channel 0 reads "Ch1" and channel 15
// reads "Ch16".
std::unique_ptr<juce::XmlElement> UserSettings::getMidiVelocityCurve (int channel) const
{
    if (channel < 0 || channel > 15)
        return {};

    auto stored = getXml (SettingId::midiVelocityCurves);
    if (stored == nullptr)
        return {};

    // Copied because the child belongs to the parsed tree, which is deleted when this method
    // returns.
    if (auto* curve = stored->getChildByName ("Ch" + juce::String (channel + 1)))
        return std::make_unique<juce::XmlElement> (*curve);

    return {};
}

// Takes over the curve, then reads the whole stored element, changes one child and stores it all
// again, so the curves of the other channels survive. A curve refused by the first test is deleted
// on return.
void UserSettings::setMidiVelocityCurve (int channel, std::unique_ptr<juce::XmlElement> curve)
{
    if (curve == nullptr || channel < 0 || channel > 15)
        return;

    auto root = getXml (SettingId::midiVelocityCurves);
    if (root == nullptr)
        root = std::make_unique<juce::XmlElement> (getKey (SettingId::midiVelocityCurves));

    auto name = "Ch" + juce::String (channel + 1);
    // Renamed before it is inserted, because the tag name is what getMidiVelocityCurve searches
    // for: channel 9 must be stored as "Ch10", whatever the curve was called before.
    curve->setTagName (name);

    // Replacing deletes the old child, so a channel does not end up with two curves, of which
    // getChildByName would find just the first. In both branches the tree becomes the owner, hence
    // release().
    if (auto* existing = root->getChildByName (name))
        root->replaceChildElement (existing, curve.release());
    else
        root->addChildElement (curve.release());

    setXml (SettingId::midiVelocityCurves, root.get());
}

// Reads through getInt and getBool, since the public getters of these keys return the mirrors
// themselves. Relaxed order is enough: each value stands alone and no other data is published
// through it. A reader may briefly see one new value beside an old one.
void UserSettings::refreshAudioThreadMirrors()
{
    midiVolumeCCMirror.store (getInt (SettingId::midiVolumeCC), std::memory_order_relaxed);
    midiExpressionCCMirror.store (getInt (SettingId::midiExpressionCC), std::memory_order_relaxed);
    midiProgramChangeEnableMirror.store (getBool (SettingId::midiProgramChangeEnable), std::memory_order_relaxed);
    midiFunctionsToEmbeddedMirror.store (getBool (SettingId::midiFunctionsToEmbedded), std::memory_order_relaxed);
}

//==============================================================================
juce::String UserSettings::getDataDirectoryPath() const
{
    // Trimmed first, since a leading space would make an absolute path look relative and send the
    // user to the default folder.
    auto stored = getText (SettingId::dataDirectoryPath).trim();

    // An empty or relative path would put the user's content wherever the
    // program happens to run from.
    if (stored.isEmpty() || ! juce::File::isAbsolutePath (stored))
        return getDefaultDataDirectory().getFullPathName();

    // Passing through juce::File brings the path into one form, for instance without a trailing
    // separator.
    return juce::File (stored).getFullPathName();
}

// The path has to be stored first, because writeReverbLibrariesSetting works out the libraries
// folder from the stored value; the other way round the reverb would be given the old folder.
// Listeners hear of the change before the reverb's file is written.
void UserSettings::setDataDirectoryPath (const juce::String& path)
{
    setText (SettingId::dataDirectoryPath, path);
    writeReverbLibrariesSetting();
}

// Applies the same test as getDataDirectoryPath and has to stay in step with it: where this gives
// false, that method returns the default folder.
bool UserSettings::isDataDirectoryStored() const
{
    const auto stored = getText (SettingId::dataDirectoryPath).trim();
    return stored.isNotEmpty() && juce::File::isAbsolutePath (stored);
}

juce::File UserSettings::getDataDirectory() const { return juce::File (getDataDirectoryPath()); }
juce::File UserSettings::getDefaultDataDirectory() const { return PlatformFolders::getDefaultDataFolder(); }

// Each getter from here to the auto-saved patches builds on its parent's getter, so
// getMidiLayerPresetsFolder gives "Presets/Layer Presets/MIDI Layers" below the data folder. The
// names are those on the user's disk: changing one here would leave existing content behind in the
// old folder.
juce::File UserSettings::getPresetsFolder() const { return getDataDirectory().getChildFile ("Presets"); }
juce::File UserSettings::getLayerPresetsFolder() const { return getPresetsFolder().getChildFile ("Layer Presets"); }
juce::File UserSettings::getMidiLayerPresetsFolder() const { return getLayerPresetsFolder().getChildFile ("MIDI Layers"); }
juce::File UserSettings::getAudioLayerPresetsFolder() const { return getLayerPresetsFolder().getChildFile ("Audio Layers"); }
juce::File UserSettings::getInstrumentLayerPresetsFolder() const { return getLayerPresetsFolder().getChildFile ("Instrument Layers"); }
juce::File UserSettings::getPluginSubsetsFolder() const { return getPresetsFolder().getChildFile ("Plugin Subsets"); }
juce::File UserSettings::getMidiEffectSubsetsFolder() const { return getPluginSubsetsFolder().getChildFile ("MIDI Effects"); }
juce::File UserSettings::getAudioEffectSubsetsFolder() const { return getPluginSubsetsFolder().getChildFile ("Audio Effects"); }
juce::File UserSettings::getInstrumentSubsetsFolder() const { return getPluginSubsetsFolder().getChildFile ("Instruments"); }
juce::File UserSettings::getPluginPresetsFolder() const { return getPresetsFolder().getChildFile ("Plugin Presets"); }
juce::File UserSettings::getMacroPresetsFolder() const { return getPresetsFolder().getChildFile ("Macro Presets"); }
juce::File UserSettings::getMidiControllerPresetsFolder() const { return getPresetsFolder().getChildFile ("Midi Controller Presets"); }
juce::File UserSettings::getColourPalettesFolder() const { return getPresetsFolder().getChildFile ("Color Palettes"); }
juce::File UserSettings::getSamplesFolder() const { return getDataDirectory().getChildFile ("Samples"); }
juce::File UserSettings::getLibrariesFolder() const { return getDataDirectory().getChildFile ("Libraries"); }
// The preset database lies with the libraries, not in the presets folder.
juce::File UserSettings::getPresetDatabaseFile() const { return getLibrariesFolder().getChildFile ("presets.db"); }
juce::File UserSettings::getMidiControllerFilesFolder() const { return getDataDirectory().getChildFile ("MIDI Controller Files"); }
juce::File UserSettings::getMidiBankFilesFolder() const { return getDataDirectory().getChildFile ("MIDI Bank Files"); }
juce::File UserSettings::getAutoSavedPatchesFolder() const { return getDataDirectory().getChildFile ("Auto-Saved Patches"); }

// The factory getters and the two after them start from the program folder, so a change of data
// folder does not move them.
juce::File UserSettings::getFactoryPresetsFolder() const { return PlatformFolders::getProgramFolder().getChildFile ("Presets"); }
juce::File UserSettings::getFactoryMidiEffectSubsetFile() const { return getFactoryPresetsFolder().getChildFile ("Plugin Subsets/Plexa Standard").getChildFile ("MIDI Effects.xml"); }
juce::File UserSettings::getFactoryAudioEffectSubsetFile() const { return getFactoryPresetsFolder().getChildFile ("Plugin Subsets/Plexa Standard").getChildFile ("Audio Effects.xml"); }
juce::File UserSettings::getFactoryInstrumentSubsetFile() const { return getFactoryPresetsFolder().getChildFile ("Plugin Subsets/Plexa Standard").getChildFile ("Instruments.xml"); }
juce::File UserSettings::getFactoryVstFolder() const { return PlatformFolders::getProgramFolder().getChildFile ("VST"); }
juce::File UserSettings::getHelperAppsFolder() const { return PlatformFolders::getProgramFolder().getChildFile ("HelperApps"); }

// Taken from the open file rather than worked out again, so it names the folder that is really in
// use.
juce::File UserSettings::getSettingsFolder() const { return settingsFile->getFile().getParentDirectory(); }
juce::File UserSettings::getPluginRulesFolder() const { return getSettingsFolder().getChildFile ("PluginRules-Plexa"); }

//==============================================================================
namespace
{
juce::PropertiesFile::Options reverbSettingsOptions()
{
    auto options = makeOptions ("KlangFalter", ".settings", {});
    // Replaces the common delay with three seconds for this file. writeReverbLibrariesSetting does
    // not wait for it, as it saves explicitly.
    options.millisecondsBeforeSaving = 3000;
    return options;
}
} // namespace

juce::File UserSettings::getReverbSettingsFile() const
{
    // The reverb finds its file where the framework's own rule puts it (no
    // folder name given, so a folder named after the reverb), not where ours
    // would.
    return PlatformFolders::getFrameworkSettingsFile (reverbSettingsOptions());
}

// Opens the existing file, sets one key and saves, so the other keys stored there are kept. The
// file object is deleted on return and holds nothing that could later overwrite changes made by
// the reverb.
void UserSettings::writeReverbLibrariesSetting()
{
    auto reverbSettings = PropertiesFiles::open (getReverbSettingsFile(), reverbSettingsOptions());
    reverbSettings->setValue ("PlexaLibrariesDirectory", getLibrariesFolder().getFullPathName());
    PropertiesFiles::saveIfNeeded (*reverbSettings);
}

// Builds a new list from the entries to keep and hands it to updatePluginListFile, so the
// filtering works on what is on disk under the lock and not on the possibly older copy in
// pluginList.
void UserSettings::removeProductVstPluginEntries (juce::PropertiesFile* pluginList)
{
    if (pluginList == nullptr || ! settingsFileExisted)
        return;

    // The two folders are the same while the data folder is the default one; after a move both
    // count, so entries from the earlier place are dropped too.
    const auto defaultVstFolder = getDefaultDataDirectory().getChildFile ("VST").getFullPathName();
    const auto dataVstFolder = getDataDirectory().getChildFile ("VST").getFullPathName();

    updatePluginListFile (*pluginList, [&] (juce::PropertiesFile& onDisk, bool readable)
                          {
                              // An unreadable file is treated like one with no list: the callback
                              // returns false and nothing is written over it.
                              auto stored = readable ? PropertiesFiles::getXmlValue (onDisk, "pluginList") : nullptr;

                              if (stored == nullptr || ! stored->hasTagName ("KNOWNPLUGINS"))
                                  return false;

                              auto cleaned = std::make_unique<juce::XmlElement> ("KNOWNPLUGINS");
                              XmlChildren::List kept;
                              auto removedAny = false;

                              for (auto* child : stored->getChildIterator())
                              {
                                  // Compared as folders, so a neighbour such as
                                  // "VST Plugins" keeps its entries.
                                  const auto file = child->getStringAttribute ("file");

                                  if (child->hasTagName ("PLUGIN")
                                      && (PlatformPaths::isPathInsideFolderPath (defaultVstFolder, file)
                                          || PlatformPaths::isPathInsideFolderPath (dataVstFolder, file)))
                                  {
                                      removedAny = true;
                                      continue;
                                  }

                                  // Copied because the original still belongs to the stored tree.
                                  kept.push_back (std::make_unique<juce::XmlElement> (*child));
                              }

                              XmlChildren::appendAll (*cleaned, std::move (kept));

                              // The result is also the callback's answer. When nothing was
                              // dropped, the file is neither changed nor saved, and pluginList
                              // stays as it is.
                              if (removedAny)
                                  PropertiesFiles::setXmlValue (onDisk, "pluginList", cleaned.get());

                              return removedAny; });
}

// Runs in a fixed order under one lock: read the file, let change edit that copy, save it, then
// copy the result into listFile. The lock is held until the return, so no other process using it
// can write between the read and the save.
bool UserSettings::updatePluginListFile (juce::PropertiesFile& listFile,
                                         const std::function<bool (juce::PropertiesFile& onDisk, bool readable)>& change)
{
    auto options = getPluginListFileOptions();
    // Waits for as long as another process holds the lock. If locking fails, change is not called
    // at all.
    const juce::InterProcessLock::ScopedLockType processLock (*options.processLock);

    if (! processLock.isLocked())
        return false;

    // Read afresh under the lock: what this process held may be older than
    // what the scanner (or another instance) stored since. The lock is held
    // already, so the copy does not take it again.
    options.processLock = nullptr;
    juce::String refusal;
    auto onDisk = PropertiesFiles::open (listFile.getFile(), options, &refusal);

    // Both conditions count: the file must parse as a properties file, and nothing in it may have
    // been refused on opening.
    if (! change (*onDisk, onDisk->isValidFile() && refusal.isEmpty()))
    {
        // Without this, deleting the copy would save edits that change made before it decided to
        // return false. Having nothing to change counts as success.
        onDisk->setNeedsToBeSaved (false);
        return true;
    }

    // After a failed save, listFile keeps its old contents, so it does not show a change that is
    // not on disk.
    if (! PropertiesFiles::save (*onDisk))
        return false;

    // Other threads may be reading listFile, so its contents are exchanged under its own lock.
    const juce::ScopedLock sl (listFile.getLock());
    listFile.getAllProperties() = onDisk->getAllProperties();
    // The contents now match the disk, so a save still pending from before must not run later and
    // overwrite what another process has stored by then. It also means that edits made directly to
    // listFile and not yet saved are dropped here; they have to be made through change.
    listFile.setNeedsToBeSaved (false);
    return true;
}
