/*
 * Opens UserSettings on settings files in folders made for the test and checks defaults, limits,
 * events, saving and reloading. A test often writes a file first, makes a Settings holder, uses
 * getters and setters, and then reads the file again through a separate properties object. The
 * holders share one object, and it is the release of the last one that saves pending changes, so
 * the inner scopes decide when the disk is up to date. The folders are declared before the holder,
 * so they are destroyed after it and still exist when that last save runs. Saves on a delay need
 * the message loop, which the wait helpers run.
 */
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "core/UserSettings.h"
#include "platform/Timeouts.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using Id = UserSettings::SettingId;
using Settings = juce::SharedResourcePointer<UserSettings>;

// Writes "Plexa.settings" in the form the properties file uses.
void writeSettingsFile (const ScopedTestFolders& folders, std::initializer_list<std::pair<const char*, juce::String>> values)
{
    // Each pair becomes a VALUE element with the key in "name" and the text in "val". The text
    // goes in as given, so a test can store words or numbers out of range that no setter would
    // write.
    juce::XmlElement root ("PROPERTIES");

    for (auto& [key, value] : values)
    {
        // The root owns the new element; the pointer is only for setting its attributes.
        auto* entry = root.createNewChildElement ("VALUE");
        entry->setAttribute ("name", key);
        entry->setAttribute ("val", value);
    }

    // A failed ASSERT returns from this helper only. The test is marked as failed but still runs
    // on.
    ASSERT_TRUE (root.writeTo (folders.getSettingsFolder().getChildFile ("Plexa.settings")));
}

// Reads one key from the disk with a properties object of its own, so it sees what has been saved
// and not what a live UserSettings still holds in memory. A missing key gives "<absent>", which
// tells it apart from a key stored with empty text.
juce::String storedText (const juce::File& propertiesFile, const juce::String& key)
{
    // Nothing is set on this object, so its destruction writes nothing back and polling with it
    // cannot create or change the file.
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile file (propertiesFile, options);
    return file.getValue (key, "<absent>");
}

// The framework's timers call back through the message loop, so a plain sleep on this thread would
// hold up the delayed save a test is waiting for.
void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Runs the message loop in slices of 10 ms until the condition holds. The condition is tested
// before the deadline, so one that already holds returns true without running the loop, and one
// that comes true in the last slice still counts.
bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 3000)
{
    auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        runMessageLoopFor (10);
    }

    return true;
}

// Keeps the ids in the order they arrive, repeats included, so a test can check how many events
// were sent as well as which.
struct EventRecorder final : EventListener
{
    std::vector<int> ids;
    void eventReceived (EventBroadcaster*, int id) override { ids.push_back (id); }
};
} // namespace

// Ids count from 1, so the loop runs up to and including numSettings. An entry out of place shows
// at once, as its id differs from the position it was asked for by.
TEST (UserSettings, KeyTableNumbersEveryKeyByItsPosition)
{
    juce::StringArray keys;

    for (int position = 1; position <= UserSettings::numSettings; ++position)
    {
        auto& info = UserSettings::getKeyInfo ((Id) position);
        EXPECT_EQ ((int) info.id, position);
        keys.add (info.key);
    }

    // The comparison is case-sensitive. Two entries with the same key would leave fewer than
    // numSettings keys.
    keys.removeDuplicates (false);
    EXPECT_EQ (keys.size(), UserSettings::numSettings) << "every key appears once";

    struct Case
    {
        int position;
        const char* key;
    };

    // The loop above would still pass if the ids and the table were renumbered together. These
    // fixed pairs catch that, which matters because listeners are sent the numbers: 12 has to go
    // on meaning guiScaleFactor.
    for (auto c : {Case{1, "audioSetup"},
                   Case{5, "networkParams"},
                   Case{12, "guiScaleFactor"},
                   Case{24, "dataDirectoryPath"},
                   Case{43, "middleCOctave"},
                   Case{47, "macroMidiCcAssignments"},
                   Case{53, "panLawTypeIndex"},
                   Case{65, "lastMacroPegIconIndex"}})
        EXPECT_EQ (UserSettings::getKey ((Id) c.position), juce::String (c.key));
}

// Starts with no settings file, then looks at what the first release left on the disk and at how a
// second start sees it.
TEST (UserSettings, FirstStartWritesTheFirstRunValues)
{
    ScopedTestFolders folders;
    auto settingsFile = folders.getSettingsFolder().getChildFile ("Plexa.settings");

    {
        // The only holder here, so the closing brace destroys the shared object and the file can
        // be read from the disk below.
        Settings settings;
        EXPECT_FALSE (settings->getSettingsFileExisted());
        EXPECT_EQ (settings->getSettingsFile().getFile(), settingsFile);
        EXPECT_EQ (settings->getPluginListFile()->getFile(), folders.getSettingsFolder().getChildFile ("PluginList.xml"));
    }

    // The last holder's release saved the file.
    ASSERT_TRUE (settingsFile.existsAsFile());

    struct Case
    {
        const char* key;
        const char* stored;
    };

    // Three outcomes are kept apart: a key written with a value, a key written with empty text,
    // such as automationMode, and a key not written at all, such as showTooltips, whose default
    // lives in the reader.
    for (auto c : {Case{"threadPoolSize", "24"},
                   Case{"numMacroKnobsPerPage", "8"},
                   Case{"numMacroKnobPages", "4"},
                   Case{"batchDelaySeconds", "2"},
                   Case{"defaultSampleLibraryName", "Plexa Standard Library"},
                   Case{"defaultSampleFolderName", UserSettings::standardSampleFolderName},
                   Case{"defaultSampleMetafileName", UserSettings::standardSampleMetafileName},
                   Case{"forceLibraryNames", ""},
                   Case{"showCategoryNotLibrary", ""},
                   Case{"automationMode", ""},
                   Case{"showTooltips", "<absent>"},
                   Case{"guiScaleFactor", "<absent>"}})
        EXPECT_EQ (storedText (settingsFile, c.key), juce::String (c.stored)) << c.key;

    // The value of this key is XML in itself, so it is parsed again once it has been read as text.
    auto network = juce::parseXML (storedText (settingsFile, "networkParams"));
    ASSERT_NE (network, nullptr);
    EXPECT_TRUE (network->hasTagName ("networkParams"));
    auto* osc = network->getChildByName ("osc");
    ASSERT_NE (osc, nullptr);
    EXPECT_EQ (osc->getStringAttribute ("ipAddress"), "0.0.0.0");
    EXPECT_EQ (osc->getStringAttribute ("portNumber"), "9001");
    EXPECT_EQ (osc->getStringAttribute ("connectAtStartup"), "0");

    // The outside reverb learns where the libraries are.
    auto reverbFile = folders.getSettingsFolder().getChildFile (".KlangFalter/KlangFalter.settings");
    EXPECT_EQ (storedText (reverbFile, "PlexaLibrariesDirectory"), folders.getDataFolder().getChildFile ("Libraries").getFullPathName());

    // The first object is gone, so this holder makes a new one, and that one finds the file the
    // first start saved.
    Settings again;
    EXPECT_TRUE (again->getSettingsFileExisted());
}

// The file holds three keys with values other than the first-run ones (12 threads instead of 24, 4
// knobs instead of 8), so a first-run value written over a stored one would show.
TEST (UserSettings, FirstRunValuesFillOnlyWhatIsMissing)
{
    ScopedTestFolders folders;
    writeSettingsFile (folders, {{"threadPoolSize", "12"}, {"numMacroKnobsPerPage", "4"}, {"defaultSampleLibraryName", "Mine"}});

    Settings settings;
    EXPECT_TRUE (settings->getSettingsFileExisted());
    EXPECT_EQ (settings->getThreadPoolSize(), 12);
    EXPECT_EQ (settings->getNumMacroKnobsPerPage(), 4);
    EXPECT_EQ (settings->getNumMacroKnobPages(), 4) << "missing, so the first-run 4 is written";
    EXPECT_EQ (settings->getDefaultSampleLibraryName(), "Mine");
    EXPECT_FALSE (settings->getSettingsFile().containsKey ("defaultSampleFolderName")) << "written only with the library name";
    // The reverb's settings are written on a first start; with a settings file already there, not
    // even their folder is made.
    EXPECT_FALSE (folders.getSettingsFolder().getChildFile (".KlangFalter").exists());
}

// No file is written beforehand, so the object has just the first-run values. Keys those leave out
// show the default in the reader, and keys stored empty show what empty text reads as.
TEST (UserSettings, ReadersUseTheTableDefaultsForAbsentKeys)
{
    ScopedTestFolders folders;
    Settings settings;

    struct Case
    {
        const char* what;
        // Returning double lets one table hold switches, counts and fractions: a bool arrives as 0
        // or 1.
        std::function<double()> read;
        double expected;
    };

    const Case cases[] = {
        {"numMacroKnobPages written 4 on first run", [&]
         { return settings->getNumMacroKnobPages(); },
         4},
        {"ignoreVst3MidiCcParams", [&]
         { return settings->getIgnoreVst3MidiCcParams(); },
         1},
        {"autoOpenBrowser", [&]
         { return settings->getAutoOpenBrowser(); },
         1},
        {"startInAccordionMode", [&]
         { return settings->getStartInAccordionMode(); },
         0},
        {"windowWidth", [&]
         { return settings->getWindowWidth(); },
         1260},
        {"windowHeight", [&]
         { return settings->getWindowHeight(); },
         690},
        {"sidebarFraction", [&]
         { return settings->getSidebarFraction(); },
         0.22},
        {"guiScaleFactor", [&]
         { return settings->getGuiScaleFactor(); },
         1.0},
        {"showTooltips", [&]
         { return settings->getShowTooltips(); },
         1},
        {"showMidiLayersByDefault", [&]
         { return settings->getShowMidiLayersByDefault(); },
         0},
        {"showCpuMetersByDefault", [&]
         { return settings->getShowCpuMetersByDefault(); },
         1},
        {"doMidiDevicePolling", [&]
         { return settings->getDoMidiDevicePolling(); },
         1},
        {"defaultTransportTriggerMode", [&]
         { return settings->getDefaultTransportTriggerMode(); },
         1},
        {"pluginWindowsAlwaysOnTop", [&]
         { return settings->getPluginWindowsAlwaysOnTop(); },
         1},
        {"forceLibraryNames (stored empty)", [&]
         { return settings->getForceLibraryNames(); },
         0},
        {"automationMode (stored empty)", [&]
         { return settings->getAutomationMode(); },
         0},
        {"addEmbeddedPlexaLinks", [&]
         { return settings->getAddEmbeddedPlexaLinks(); },
         1},
        {"addEmbeddedPlexaLinksForPatches", [&]
         { return settings->getAddEmbeddedPlexaLinksForPatches(); },
         0},
        {"forceEmbeddedPlexaMasterLayerOn", [&]
         { return settings->getForceEmbeddedPlexaMasterLayerOn(); },
         1},
        {"forceFollowHost", [&]
         { return settings->getForceFollowHost(); },
         1},
        {"warnAboutChanges", [&]
         { return settings->getWarnAboutChanges(); },
         0},
        {"warnBeforeQuit", [&]
         { return settings->getWarnBeforeQuit(); },
         1},
        {"numAutoSaves", [&]
         { return settings->getNumAutoSaves(); },
         5},
        {"middleCOctave", [&]
         { return settings->getMiddleCOctave(); },
         3},
        {"midiVolumeCC", [&]
         { return settings->getMidiVolumeCC(); },
         -1},
        {"midiExpressionCC", [&]
         { return settings->getMidiExpressionCC(); },
         -1},
        {"midiProgramChangeEnable", [&]
         { return settings->getMidiProgramChangeEnable(); },
         0},
        {"panLawTypeIndex", [&]
         { return settings->getPanLawTypeIndex(); },
         0},
        {"attenuationDb", [&]
         { return settings->getAttenuationDb(); },
         0.0},
        {"rememberLastAuthor", [&]
         { return settings->getRememberLastAuthor(); },
         1},
        {"lastShowMidiKeyCount", [&]
         { return settings->getLastShowMidiKeyCount(); },
         61},
        {"lastShowMidiSliderCount", [&]
         { return settings->getLastShowMidiSliderCount(); },
         5},
        {"lastMacroPegIconIndex", [&]
         { return settings->getLastMacroPegIconIndex(); },
         0},
    };

    // The readers run here and not where the table is built, so they all see the settings before
    // the setters below change anything.
    for (auto& c : cases)
        EXPECT_DOUBLE_EQ (c.read(), c.expected) << c.what;

    // These have no numeric form for the table. The two XML getters give null when nothing is
    // there, so callers have to test the pointer.
    EXPECT_TRUE (settings->getLastPatchTags().isEmpty());
    EXPECT_EQ (settings->getAudioSetup(), nullptr);
    EXPECT_EQ (settings->getMacroMidiCcAssignments(), nullptr);

    // The default width depends on another setting: 1260 with the browser opening by itself, 980
    // without. Once a width is stored, as 1500 is here, that one is returned.
    settings->setAutoOpenBrowser (false);
    EXPECT_EQ (settings->getWindowWidth(), 980) << "narrower without the browser";
    settings->setWindowWidth (1500);
    EXPECT_EQ (settings->getWindowWidth(), 1500);
}

// The limits are applied on reading and the stored text stays untouched: "100000" threads read as
// maxThreadPoolSize, yet the file still says "100000" after the settings have been opened and
// closed.
TEST (UserSettings, ValuesThatWouldBreakTheEngineAreClampedButKeptAsWritten)
{
    struct Case
    {
        const char* key;
        const char* stored;
        // Takes the object as an argument because each case opens settings of its own, which do
        // not exist yet when the table is built.
        std::function<int (UserSettings&)> read;
        int expected;
    };

    // Each setting is tried beyond its limits and in places within them. "many" has no number in
    // it and reads as 0, so it is raised to the minimum like "0"; pan law 7 comes down to 2, the
    // highest index, and -1 goes up to 0.
    const Case cases[] = {
        {"threadPoolSize", "0", [] (UserSettings& s)
         { return s.getThreadPoolSize(); },
         UserSettings::minThreadPoolSize},
        {"threadPoolSize", "1", [] (UserSettings& s)
         { return s.getThreadPoolSize(); },
         UserSettings::minThreadPoolSize},
        {"threadPoolSize", "-5", [] (UserSettings& s)
         { return s.getThreadPoolSize(); },
         UserSettings::minThreadPoolSize},
        {"threadPoolSize", "many", [] (UserSettings& s)
         { return s.getThreadPoolSize(); },
         UserSettings::minThreadPoolSize},
        {"threadPoolSize", "4", [] (UserSettings& s)
         { return s.getThreadPoolSize(); },
         4},
        {"threadPoolSize", "100000", [] (UserSettings& s)
         { return s.getThreadPoolSize(); },
         UserSettings::maxThreadPoolSize},
        {"numMacroKnobsPerPage", "0", [] (UserSettings& s)
         { return s.getNumMacroKnobsPerPage(); },
         1},
        {"numMacroKnobsPerPage", "16", [] (UserSettings& s)
         { return s.getNumMacroKnobsPerPage(); },
         16},
        {"numMacroKnobsPerPage", "5000", [] (UserSettings& s)
         { return s.getNumMacroKnobsPerPage(); },
         UserSettings::maxMacroKnobsPerPage},
        {"numMacroKnobPages", "-3", [] (UserSettings& s)
         { return s.getNumMacroKnobPages(); },
         1},
        {"numMacroKnobPages", "99999", [] (UserSettings& s)
         { return s.getNumMacroKnobPages(); },
         UserSettings::maxMacroKnobPages},
        {"panLawTypeIndex", "2", [] (UserSettings& s)
         { return s.getPanLawTypeIndex(); },
         2},
        {"panLawTypeIndex", "7", [] (UserSettings& s)
         { return s.getPanLawTypeIndex(); },
         2},
        {"panLawTypeIndex", "-1", [] (UserSettings& s)
         { return s.getPanLawTypeIndex(); },
         0},
    };

    for (auto& c : cases)
    {
        ScopedTestFolders folders;
        writeSettingsFile (folders, {{c.key, c.stored}});

        {
            // The scope ends before the file is read, so the check below sees the file after any
            // save made on release.
            Settings settings;
            EXPECT_EQ (c.read (*settings), c.expected) << c.key << " = " << c.stored;
        }

        EXPECT_EQ (storedText (folders.getSettingsFolder().getChildFile ("Plexa.settings"), c.key), juce::String (c.stored));
    }
}

// A scale outside the range goes back to 1.0 and not to the nearest limit, unlike the clamped
// values in the test before.
TEST (UserSettings, GuiScaleOutsideItsRangeIsResetAtStart)
{
    struct Case
    {
        const char* stored;
        double expected;
    };

    // Both ends belong to the range: 0.5 and 5.0 are kept, while 0.4 and 5.01 become 1.0. "large"
    // reads as 0, which is below the range, so it becomes 1.0 too.
    for (auto c : {Case{"0.4", 1.0},
                   Case{"0.5", 0.5},
                   Case{"1.25", 1.25},
                   Case{"5.0", 5.0},
                   Case{"5.01", 1.0},
                   Case{"large", 1.0}})
    {
        ScopedTestFolders folders;
        writeSettingsFile (folders, {{"guiScaleFactor", c.stored}});

        Settings settings;
        EXPECT_DOUBLE_EQ (settings->getGuiScaleFactor(), c.expected) << c.stored;
    }
}

// Calls one setter at a time and compares the ids the listener got with the key's position, or
// with an empty list for setters that send nothing.
TEST (UserSettings, SettersSendTheirPositionOnlyWhereTheTableSaysSo)
{
    ScopedTestFolders folders;
    Settings settings;
    EventRecorder recorder;
    settings->addListener (&recorder);

    juce::XmlElement device ("DEVICESETUP");
    juce::XmlElement assignments ("MacroCcAssignments");

    struct Case
    {
        const char* what;
        std::function<void()> set;
        std::vector<int> expected;
    };

    // An event does not depend on a change of value: setting showMidiLayersByDefault to the same
    // value twice gives 14 twice, and showCpuMetersByDefault sends 15 although true is its default
    // already.
    const Case cases[] = {
        {"audioSetup", [&]
         { settings->setAudioSetup (&device); },
         {1}},
        {"networkParams", [&]
         { settings->setNetworkParams (NetworkParams()); },
         {5}},
        {"guiScaleFactor", [&]
         { settings->setGuiScaleFactor (1.5); },
         {12}},
        {"showTooltips", [&]
         { settings->setShowTooltips (false); },
         {13}},
        {"showMidiLayersByDefault, unchanged twice", [&]
         { settings->setShowMidiLayersByDefault (false); settings->setShowMidiLayersByDefault (false); },
         {14, 14}},
        {"showCpuMetersByDefault", [&]
         { settings->setShowCpuMetersByDefault (true); },
         {15}},
        {"dataDirectoryPath", [&]
         { settings->setDataDirectoryPath (folders.getRoot().getChildFile ("other").getFullPathName()); },
         {24}},
        {"middleCOctave", [&]
         { settings->setMiddleCOctave (4); },
         {43}},
        {"macroMidiCcAssignments", [&]
         { settings->setMacroMidiCcAssignments (&assignments); },
         {47}},
        {"warnBeforeQuit", [&]
         { settings->setWarnBeforeQuit (false); },
         {}},
        {"windowWidth", [&]
         { settings->setWindowWidth (1000); },
         {}},
        {"midiVolumeCC", [&]
         { settings->setMidiVolumeCC (7); },
         {}},
        {"lastPatchTags", [&]
         { settings->setLastPatchTags ("Pad"); },
         {}},
        {"midiVelocityCurve", [&]
         { settings->setMidiVelocityCurve (0, std::make_unique<juce::XmlElement> ("curve")); },
         {}},
    };

    for (auto& c : cases)
    {
        // Without this, ids from earlier cases would be counted in this one.
        recorder.ids.clear();
        c.set();
        // The message loop has not run since the setter returned, so the event has to arrive
        // within the setter's own call; one posted for later would be missed here.
        EXPECT_EQ (recorder.ids, c.expected) << c.what;
    }

    // The recorder is declared after the holder and so is destroyed first. Left registered, it
    // would leave the settings with a pointer to an object that is gone.
    settings->removeListener (&recorder);
}

// Follows one change to the disk by way of the timer, and a later one by way of the last release.
TEST (UserSettings, AChangeIsSavedOnceAfterTheDelayAndReloads)
{
    // Set before the first Settings is made, so the short delay is in force for every object in
    // this test.
    Timeouts::ScopedValue delay (Timeouts::settingsSaveDelayMs, 300);
    ScopedTestFolders folders;
    auto file = folders.getSettingsFolder().getChildFile ("Plexa.settings");

    {
        // Opened and released at once, so the first-run values are already on the disk. The object
        // below then starts with nothing to save but what the test changes.
        Settings settings;
    }

    {
        // The save waits for the delay's timer on this thread: nothing is
        // written while the setters return. How late the timer comes is the
        // machine's (the framework's timers fire early on a loaded one), so
        // no time is checked here.
        Settings settings;
        settings->setWarnBeforeQuit (false);
        settings->setLastPatchAuthor ("Ada");
        EXPECT_EQ (storedText (file, "warnBeforeQuit"), "<absent>") << "saved at once";

        // The 20 seconds are only an upper limit for a slow machine; the wait ends as soon as the
        // key appears. It also runs the message loop, without which the timer would not fire.
        ASSERT_TRUE (waitUntil ([&]
                                { return storedText (file, "warnBeforeQuit") == "0"; },
                                20000));
        // Read without another wait: if the author needed a second save, it would still be absent
        // here.
        EXPECT_EQ (storedText (file, "lastPatchAuthor"), "Ada") << "both changes went into the one save";

        // Nothing changed since: no further save recreates the file, not
        // once a timer of the delay started now has fired twice.
        ASSERT_TRUE (file.deleteFile());
        ASSERT_TRUE (waitForTimerPeriods (300, 2));
        EXPECT_FALSE (file.exists());

        // The scope ends right after this, before the message loop runs again, so only the release
        // can save the 7.
        settings->setNumAutoSaves (7);
    }

    Settings reloaded;
    // The file was deleted after these first two changes were saved, so finding them again shows
    // that the release wrote all the values and not just the latest one.
    EXPECT_FALSE (reloaded->getWarnBeforeQuit());
    EXPECT_EQ (reloaded->getNumAutoSaves(), 7);
    EXPECT_EQ (reloaded->getLastPatchAuthor(), "Ada");
}

TEST (UserSettings, OneSharedInstanceUntilTheLastHolderGoes)
{
    ScopedTestFolders folders;

    {
        Settings first;
        Settings second;
        // Two holders alive together point to the same object, so a value set through one is seen
        // through the other at once, with no save between.
        EXPECT_EQ (&first.get(), &second.get());
        first->setMiddleCOctave (5);
        EXPECT_EQ (second->getMiddleCOctave(), 5);
    }

    // Both holders are gone, so this is a new object, and the 5 can only have come from the file.
    Settings later;
    EXPECT_EQ (later->getMiddleCOctave(), 5) << "saved by the last holder and read again";
}

// Sets values of several types and reads them back through the same object, without going through
// the disk.
TEST (UserSettings, TypedValuesRoundTrip)
{
    ScopedTestFolders folders;
    Settings settings;

    settings->setSidebarFraction (0.35);
    settings->setAttenuationDb (-6.5);
    settings->setDefaultTransportTriggerMode (3);
    settings->setLibrarySubsetPresetPath ("Subsets/Mine.xml");
    settings->setForceStandardLayerColours (true);

    EXPECT_DOUBLE_EQ (settings->getSidebarFraction(), 0.35);
    EXPECT_DOUBLE_EQ (settings->getAttenuationDb(), -6.5);
    EXPECT_EQ (settings->getDefaultTransportTriggerMode(), 3);
    EXPECT_EQ (settings->getLibrarySubsetPresetPath(), "Subsets/Mine.xml");
    EXPECT_TRUE (settings->getForceStandardLayerColours());
    // A switch is stored as the text "1", the form the tests that write files by hand use as well.
    EXPECT_EQ (settings->getSettingsFile().getValue ("forceStandardLayerColours"), "1");

    juce::XmlElement device ("DEVICESETUP");
    device.setAttribute ("audioOutputDeviceName", "Out 1+2");
    settings->setAudioSetup (&device);
    auto restored = settings->getAudioSetup();
    ASSERT_NE (restored, nullptr);
    // With false, the order of the attributes has to match too.
    EXPECT_TRUE (restored->isEquivalentTo (&device, false));
}

// A stored value that cannot be used is not the same as an absent key. "some" reads as 0 and not
// as the default 5, and empty text turns showTooltips off although it is on when absent.
TEST (UserSettings, StoredNonNumbersReadAsZeroOrTheDefault)
{
    ScopedTestFolders folders;
    writeSettingsFile (folders, {{"numAutoSaves", "some"}, {"showTooltips", ""}, {"attenuationDb", "inf"}});

    Settings settings;
    EXPECT_EQ (settings->getNumAutoSaves(), 0);
    EXPECT_FALSE (settings->getShowTooltips()) << "an empty stored value reads false";
    EXPECT_DOUBLE_EQ (settings->getAttenuationDb(), 0.0) << "a non-finite level is not handed on";
}

// Each getter has to agree with the file right after opening and with the setter right after a
// change. Two of the keys are in the file and two are not, so both starting points are covered.
TEST (UserSettings, AudioThreadMirrorsFollowTheFileAndTheSetters)
{
    ScopedTestFolders folders;
    writeSettingsFile (folders, {{"midiVolumeCC", "7"}, {"midiFunctionsToEmbedded", "1"}});

    Settings settings;
    EXPECT_EQ (settings->getMidiVolumeCC(), 7);
    EXPECT_EQ (settings->getMidiExpressionCC(), -1);
    EXPECT_TRUE (settings->getMidiFunctionsToEmbedded());
    EXPECT_FALSE (settings->getMidiProgramChangeEnable());

    // Back to -1, the value an absent key gives; the 7 from the file must not come back.
    settings->setMidiVolumeCC (-1);
    settings->setMidiExpressionCC (11);
    settings->setMidiProgramChangeEnable (true);
    settings->setMidiFunctionsToEmbedded (false);

    EXPECT_EQ (settings->getMidiVolumeCC(), -1);
    EXPECT_EQ (settings->getMidiExpressionCC(), 11);
    EXPECT_TRUE (settings->getMidiProgramChangeEnable());
    EXPECT_FALSE (settings->getMidiFunctionsToEmbedded());
    // The setter changes the stored properties as well as what the getter returns, so the value is
    // there for the next save.
    EXPECT_EQ (settings->getSettingsFile().getValue ("midiExpressionCC"), "11");
}

TEST (UserSettings, NetworkParamsStoreTheOscPartOnly)
{
    ScopedTestFolders folders;
    Settings settings;

    // A new object has -1 for both ports, so the 9001 and 27016 below must have been filled in by
    // getNetworkParams.
    NetworkParams fresh;
    EXPECT_EQ (fresh.oscPort, -1);
    EXPECT_EQ (fresh.dspPort, -1);
    settings->getNetworkParams (fresh);
    EXPECT_EQ (fresh.oscIP, "0.0.0.0");
    EXPECT_EQ (fresh.oscPort, 9001);
    EXPECT_FALSE (fresh.oscConnectAtStartup);
    EXPECT_EQ (fresh.dspPort, 27016);

    NetworkParams changed;
    changed.oscIP = "192.168.1.20";
    changed.oscPort = 9100;
    changed.oscConnectAtStartup = true;
    changed.dspIP = "10.0.0.1";
    changed.dspPort = 30000;
    settings->setNetworkParams (changed);

    // This is the text as it stands in the properties, looked at before any getter can put
    // defaults in.
    auto stored = settings->getSettingsFile().getValue ("networkParams");
    EXPECT_FALSE (stored.contains ("10.0.0.1")) << "the DSP part is never stored";
    EXPECT_FALSE (stored.contains ("30000"));

    NetworkParams read;
    settings->getNetworkParams (read);
    EXPECT_EQ (read.oscIP, "192.168.1.20");
    EXPECT_EQ (read.oscPort, 9100);
    EXPECT_TRUE (read.oscConnectAtStartup);
    EXPECT_EQ (read.dspIP, "0.0.0.0");
    EXPECT_EQ (read.dspPort, 27016);
}

TEST (UserSettings, NetworkParamsReadWhatTheOscElementHolds)
{
    struct Case
    {
        const char* stored;
        const char* ip;
        int port;
        bool connect;
    };

    // Defaults stand in for a missing osc element as a whole and not for single attributes: with
    // the element there but no portNumber the port is 0, and with no element it is 9001. The
    // element is found whatever the case of its name and need not come first, and "yes" counts as
    // true.
    for (auto c : {Case{"<networkParams><osc ipAddress=\"1.2.3.4\" connectAtStartup=\"1\"/></networkParams>", "1.2.3.4", 0, true},
                   Case{"<networkParams><other/><OSC portNumber=\"9500\" connectAtStartup=\"yes\"/></networkParams>", "", 9500, true},
                   Case{"<networkParams><osc portNumber=\"9002\" connectAtStartup=\"false\"/></networkParams>", "", 9002, false},
                   Case{"<networkParams/>", "0.0.0.0", 9001, false}})
    {
        ScopedTestFolders folders;
        writeSettingsFile (folders, {{"networkParams", c.stored}});

        Settings settings;
        NetworkParams params;
        settings->getNetworkParams (params);
        EXPECT_EQ (params.oscIP, juce::String (c.ip)) << c.stored;
        EXPECT_EQ (params.oscPort, c.port) << c.stored;
        EXPECT_EQ (params.oscConnectAtStartup, c.connect) << c.stored;
    }
}

TEST (UserSettings, VelocityCurvesAreKeptOnePerChannelInPlace)
{
    ScopedTestFolders folders;
    Settings settings;

    // Builds a new element for each call, since the setter takes ownership. The value marks which
    // curve is which when they are read back.
    auto curve = [] (float value)
    {
        auto element = std::make_unique<juce::XmlElement> ("velocityCurve");
        element->createNewChildElement ("Segment")->setAttribute ("fyMax", value);
        return element;
    };

    // Channels count from 0 here and from 1 in the stored names, so 15 becomes "Ch16". Of the five
    // calls two curves remain: the third replaces the first, and 16 and -1 are out of range and
    // ignored.
    settings->setMidiVelocityCurve (15, curve (0.25f));
    settings->setMidiVelocityCurve (0, curve (0.5f));
    settings->setMidiVelocityCurve (15, curve (0.75f));
    settings->setMidiVelocityCurve (16, curve (1.0f));
    settings->setMidiVelocityCurve (-1, curve (1.0f));

    auto stored = juce::parseXML (settings->getSettingsFile().getValue ("midiVelocityCurves"));
    ASSERT_NE (stored, nullptr);
    ASSERT_EQ (stored->getNumChildElements(), 2);
    EXPECT_EQ (stored->getChildElement (0)->getTagName(), "Ch16") << "replaced in the first one's place";
    EXPECT_EQ (stored->getChildElement (1)->getTagName(), "Ch1");

    auto channel16 = settings->getMidiVelocityCurve (15);
    ASSERT_NE (channel16, nullptr);
    // 0.75 is the second curve set for this channel; the 0.25 it replaced is gone.
    EXPECT_FLOAT_EQ ((float) channel16->getChildByName ("Segment")->getDoubleAttribute ("fyMax"), 0.75f);
    // A channel in range without a curve and a channel out of range both give null.
    EXPECT_EQ (settings->getMidiVelocityCurve (3), nullptr);
    EXPECT_EQ (settings->getMidiVelocityCurve (16), nullptr);
}

// For each text the settings have to start with first-run values, keep the old bytes under another
// name and leave a readable file in the usual place.
TEST (UserSettings, AnUnreadableFileIsKeptBesideTheNewOne)
{
    // The second would send the framework's own XML parser into an endless
    // loop; the checked reader refuses it before the settings are opened.
    const std::string texts[] = {
        "<PROPERTIES><VALUE name=\"x\" val=\"1\"",
        "<?"
        "?><P n=\"\"><?"
        "?>o",
        "<PROPERTIES><VALUE name=\"\xff\" val=\"1\"/></PROPERTIES>",
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        // New folders for each text, so a file kept from an earlier round cannot satisfy the
        // checks below.
        ScopedTestFolders folders;
        auto file = folders.getSettingsFolder().getChildFile ("Plexa.settings");
        // Written as raw bytes, because the last text holds one that is not valid UTF-8 and has to
        // reach the disk unchanged.
        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));

        {
            Settings settings;
            // 24 is the first-run value, which shows that nothing was taken from the refused text
            // and that the start went on as if there were no file.
            EXPECT_EQ (settings->getThreadPoolSize(), 24);
        }

        juce::MemoryBlock kept;
        EXPECT_TRUE (file.getSiblingFile ("Plexa.settings.unreadable").loadFileAsData (kept));
        // Compared byte for byte, so the user's old file can still be recovered by hand exactly as
        // it was.
        EXPECT_EQ (kept, juce::MemoryBlock (text.data(), text.size()));
        EXPECT_EQ (storedText (file, "threadPoolSize"), "24");
    }
}
