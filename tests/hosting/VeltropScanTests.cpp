// Real scans through the scanner program Veltrop, started and watched by the
// host's scan state: the project's good, crashing and hanging test plug-ins,
// and Debian's zam plug-ins where they are installed.
#include "Lv2TestBundles.h"
#include "ScanTestSupport.h"

#include "common/TestMessageLoop.h"
#include "common/TestPlugins.h"
#include "hosting/PluginScanProtocol.h"
#include "hosting/scanner/VeltropScanner.h"

#include <algorithm>

namespace
{
const juce::File debianVst3Folder ("/usr/lib/vst3");
const juce::File debianVst2Folders[] = {juce::File ("/usr/lib/vst"), juce::File ("/usr/lib/lxvst")};

class VeltropScanTest : public ScanTest
{
protected:
    // A folder of plug-in files copied under the given names, in the
    // order the scanner takes them (by name).
    juce::File makePluginFolder (std::initializer_list<std::pair<const char*, juce::String>> files)
    {
        auto folder = folders.getRoot().getChildFile ("My Plugins");
        folder.createDirectory();

        for (auto& [name, source] : files)
        {
            auto from = testPluginFile (source);
            auto to = folder.getChildFile (name);
            EXPECT_TRUE (from.isDirectory() ? from.copyDirectoryTo (to) : from.copyFileTo (to)) << source;
        }

        return folder;
    }

    // A folder of the test's own with copies of the named plug-ins (files or
    // bundles) of one of Debian's folders.
    juce::File copyOfDebianPlugins (const juce::File& from, std::initializer_list<const char*> names, const char* folderName)
    {
        auto folder = folders.getRoot().getChildFile (folderName);
        folder.createDirectory();

        for (auto* name : names)
        {
            auto source = from.getChildFile (name);
            auto target = folder.getChildFile (name);
            EXPECT_TRUE (source.isDirectory() ? source.copyDirectoryTo (target) : source.copyFileTo (target)) << name;
        }

        return folder;
    }

    void scanFolders (const juce::String& formatName, const juce::String& folderList)
    {
        ui.searchPathAnswers.push_back (folderList);
        operations->scanFormatWithScanner (format (formatName));
        ASSERT_TRUE (state->scanning) << ui.titles().joinIntoString (", ").toStdString();
    }

    juce::StringArray knownFiles (const juce::String& formatName)
    {
        juce::StringArray files;

        for (auto& type : manager().knownList.getTypes())
            if (type.pluginFormatName == formatName)
                files.add (type.fileOrIdentifier);

        return files;
    }

    juce::StringArray blacklist() { return manager().knownList.getBlacklistedFiles(); }

    // Each plug-in file of the folder (the format decides what counts) is in
    // the known list.
    void expectEveryPluginOfFolderKnown (const juce::File& folder, const juce::String& formatName)
    {
        auto files = format (formatName).searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), true, false);
        EXPECT_FALSE (files.isEmpty()) << folder.getFullPathName();

        auto known = knownFiles (formatName);

        for (auto& file : files)
            EXPECT_TRUE (known.contains (file)) << file;
    }

    void SetUp() override
    {
        ScanTest::SetUp();
        installRealScanner();
        operations = makeOperations();
    }

    void TearDown() override
    {
        operations.reset();
        ScanTest::TearDown();
    }

    std::unique_ptr<PluginScanOperations> operations;
};
} // namespace

TEST_F (VeltropScanTest, CrashingAndHangingPluginsAreBlacklistedAndTheScanGoesOn)
{
    ScopedEnvironmentVariable timeout (VeltropScanner::timeoutVariable, "1500");
    auto folder = makePluginFolder ({{"a Tone.so", "vst2/PlexaTestTone.so"},
                                     {"b Crash.so", "misbehaving/vst2/PlexaTestCrashOnLoad.so"},
                                     {"c Hang.so", "misbehaving/vst2/PlexaTestHangOnLoad.so"},
                                     {"d Tone again.so", "vst2/PlexaTestTone.so"}});

    scanFolders ("VST", folder.getFullPathName());
    ASSERT_TRUE (waitForScanToFinish (60000));

    auto crashing = folder.getChildFile ("b Crash.so").getFullPathName();
    auto hanging = folder.getChildFile ("c Hang.so").getFullPathName();

    EXPECT_EQ (knownFiles ("VST"), (juce::StringArray{folder.getChildFile ("a Tone.so").getFullPathName(), folder.getChildFile ("d Tone again.so").getFullPathName()}));
    EXPECT_EQ (blacklist(), (juce::StringArray{crashing, hanging}));
    EXPECT_EQ (resultFile().loadFileAsString(), "done");
    EXPECT_FALSE (PluginScanProtocol::getProgressFile (folders.getSettingsFolder()).exists());

    // The crash list tells the next list page, which applies and deletes it.
    juce::StringArray crashed;
    crashListFile().readLines (crashed);
    crashed.removeEmptyStrings();
    EXPECT_EQ (crashed, (juce::StringArray{crashing, hanging}));

    auto nextPage = makeOperations();
    EXPECT_FALSE (crashListFile().exists());
    EXPECT_EQ (blacklist(), (juce::StringArray{crashing, hanging}));

    // A second scan opens none of them again.
    nextPage.reset();
    scanFolders ("VST", folder.getFullPathName());
    ASSERT_TRUE (waitForScanToFinish (20000));
    EXPECT_EQ (blacklist(), (juce::StringArray{crashing, hanging}));
    EXPECT_EQ (knownFiles ("VST").size(), 2);
    EXPECT_FALSE (crashListFile().exists());
}

TEST_F (VeltropScanTest, FindsDebiansZamVst3PluginsBesideTheTestTone)
{
    if (! debianVst3Folder.getChildFile ("ZamComp.vst3").isDirectory())
        GTEST_SKIP() << "zam-plugins is not installed";

    // Copies in a folder of the test's own: whatever else the machine has
    // installed stays out of the scan.
    auto zamFolder = copyOfDebianPlugins (debianVst3Folder, {"ZamComp.vst3", "ZamDelay.vst3"}, "VST3 Zam");
    auto toneFolder = testPluginFile ("vst3");
    scanFolders ("VST3", zamFolder.getFullPathName() + ";" + toneFolder.getFullPathName());
    ASSERT_TRUE (waitForScanToFinish (120000));

    expectEveryPluginOfFolderKnown (zamFolder, "VST3");
    EXPECT_TRUE (knownFiles ("VST3").contains (toneFolder.getChildFile ("PlexaTestTone.vst3").getFullPathName()));
    EXPECT_TRUE (blacklist().isEmpty());

    auto zamComp = manager().knownList.getTypeForFile (zamFolder.getChildFile ("ZamComp.vst3").getFullPathName());
    ASSERT_NE (zamComp, nullptr);
    EXPECT_EQ (zamComp->name, "ZamComp");
    EXPECT_FALSE (zamComp->isInstrument);

    // The host's own list holds them too, ready for menus and instances.
    EXPECT_NE (manager().knownList.getTypeForFile (zamComp->fileOrIdentifier), nullptr);
    auto& all = manager().allTypes;
    EXPECT_TRUE (std::any_of (all.begin(), all.end(), [&] (auto& t)
                              { return t.fileOrIdentifier == zamComp->fileOrIdentifier; }));
}

TEST_F (VeltropScanTest, FindsDebiansZamVst2PluginsInTheDefaultFolders)
{
    // Without VST_PATH the folders offered are the format's defaults,
    // Debian's among them.
    {
        const ScopedEnvironmentVariable noPath ("VST_PATH", {});
        auto defaults = format ("VST").getDefaultLocationsToSearch();

        for (auto& folder : debianVst2Folders)
            EXPECT_TRUE (defaults.isFileInPath (folder.getChildFile ("x.so"), false)) << folder.getFullPathName();
    }

    if (! debianVst2Folders[0].getChildFile ("ZamComp-vst.so").existsAsFile())
        GTEST_SKIP() << "zam-plugins is not installed";

    // VST_PATH names the defaults: here two folders of the test's own, with
    // copies of Debian's plug-ins, so nothing else the machine has installed
    // is scanned.
    const auto zamFolder = copyOfDebianPlugins (debianVst2Folders[0], {"ZamComp-vst.so", "ZamDelay-vst.so"}, "VST Zam");
    const auto toneFolder = makePluginFolder ({{"Tone.so", "vst2/PlexaTestTone.so"}});
    const ScopedEnvironmentVariable path ("VST_PATH", zamFolder.getFullPathName() + ":" + toneFolder.getFullPathName());

    auto defaults = format ("VST").getDefaultLocationsToSearch();
    ui.searchPathAnswers.push_back (defaults.toString());
    operations->scanFormatWithScanner (format ("VST"));

    ASSERT_FALSE (ui.shown.empty());
    juce::FileSearchPath offered (ui.shown[0].text);
    EXPECT_EQ (offered.getNumPaths(), 2);
    EXPECT_TRUE (offered.isFileInPath (zamFolder.getChildFile ("x.so"), false));
    EXPECT_TRUE (offered.isFileInPath (toneFolder.getChildFile ("x.so"), false));

    ASSERT_TRUE (waitForScanToFinish (120000));

    for (auto& folder : {zamFolder, toneFolder})
        expectEveryPluginOfFolderKnown (folder, "VST");

    EXPECT_TRUE (blacklist().isEmpty());
}

TEST_F (VeltropScanTest, DroppedBundlesFilesAndFoldersAreScanned)
{
    auto folder = makePluginFolder ({{"Tone.so", "vst2/PlexaTestTone.so"}, {"notes.txt", "vst2/PlexaTestTone.so"}});
    auto bundle = testPluginFile ("vst3/PlexaTestTone.vst3");

    operations->filesDropped ({bundle.getFullPathName(), folder.getFullPathName()}, 0, 0);
    ASSERT_TRUE (waitForScanToFinish (30000));

    EXPECT_EQ (knownFiles ("VST3"), juce::StringArray (bundle.getFullPathName()));
    EXPECT_EQ (knownFiles ("VST"), juce::StringArray (folder.getChildFile ("Tone.so").getFullPathName()));
}

TEST_F (VeltropScanTest, Lv2PluginsThatCrashOrHangAsTheyAreMadeAreBlacklistedByUriAndTheScanGoesOn)
{
    // LV2 plug-ins are named by URI; examining one reads only its data files,
    // so the scanner makes each one too, where a crash or a hang costs only
    // a restart.
    ScopedEnvironmentVariable timeout (VeltropScanner::timeoutVariable, "1500");
    auto folder = makePluginFolder ({{"a Gain.lv2", "lv2/PlexaTestGain.lv2"},
                                     {"b Crash.lv2", "misbehaving/lv2/PlexaTestCrashOnLoad.lv2"},
                                     {"c Hang.lv2", "misbehaving/lv2/PlexaTestHangOnLoad.lv2"}});
    const juce::StringArray bad{"urn:plexa:test:crash-on-load", "urn:plexa:test:hang-on-load"};

    scanFolders ("LV2", folder.getFullPathName());
    ASSERT_TRUE (waitForScanToFinish (60000));

    EXPECT_EQ (knownFiles ("LV2"), juce::StringArray ("urn:plexa:test:gain"));
    EXPECT_EQ (blacklist(), bad);
    EXPECT_EQ (resultFile().loadFileAsString(), "done");

    juce::StringArray crashed;
    crashListFile().readLines (crashed);
    crashed.removeEmptyStrings();
    EXPECT_EQ (crashed, bad);

    const auto gain = manager().knownList.getTypeForFile ("urn:plexa:test:gain");
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->name, "PlexaTestGain");
    EXPECT_EQ (gain->manufacturerName, "Plexa Tests");
    EXPECT_EQ (gain->numInputChannels, 2);
    EXPECT_EQ (gain->numOutputChannels, 2);
    EXPECT_FALSE (gain->isInstrument);

    // A second scan makes none of them again: the unchanged bundle is up to
    // date, the bad ones stay blacklisted. A bundle touched since is
    // examined again.
    makeOperations();
    scanFolders ("LV2", folder.getFullPathName());
    ASSERT_TRUE (waitForScanToFinish (20000));
    EXPECT_EQ (blacklist(), bad);
    EXPECT_EQ (knownFiles ("LV2").size(), 1);

    auto& lv2 = format ("LV2");
    EXPECT_FALSE (lv2.pluginNeedsRescanning (*gain));
    folder.getChildFile ("a Gain.lv2/manifest.ttl").setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1));
    EXPECT_TRUE (lv2.pluginNeedsRescanning (*gain));
}

TEST_F (VeltropScanTest, AHostileLv2BundleCostsOnlyItsOwnListingAndTheGoodBundleBesideItIsListed)
{
    // Each bundle is listed as a job of its own, under the time-out and
    // named in the progress file, by a listing that runs no library of the
    // bundle and refuses a manifest it cannot read within its limits: the
    // scan ends, a refused bundle is blacklisted by its path, and the good
    // bundle sorted after it is listed.
    ScopedEnvironmentVariable timeout (VeltropScanner::timeoutVariable, "3000");
    const auto mark = Lv2TestBundles::dynamicManifestMark (folders.getRoot());
    ScopedEnvironmentVariable marking (Lv2TestBundles::markVariable, mark.getFullPathName());

    for (const auto& hostile : Lv2TestBundles::hostileBundles())
    {
        SCOPED_TRACE (hostile.what);
        manager().knownList.clear();
        manager().knownList.clearBlacklistedFiles();
        pumpMessages();

        auto folder = makePluginFolder ({{"b Gain.lv2", "lv2/PlexaTestGain.lv2"}});
        const auto bad = folder.getChildFile ("a Bad.lv2");
        ASSERT_TRUE (hostile.write (bad));

        makeOperations();
        scanFolders ("LV2", folder.getFullPathName());
        ASSERT_TRUE (waitForScanToFinish (60000));

        EXPECT_EQ (resultFile().loadFileAsString(), "done");
        EXPECT_EQ (knownFiles ("LV2"), juce::StringArray ("urn:plexa:test:gain"));
        EXPECT_EQ (blacklist(), hostile.refused ? juce::StringArray (bad.getFullPathName()) : juce::StringArray());
        EXPECT_FALSE (mark.exists()) << "a dynamic manifest ran";

        folder.deleteRecursively();
    }
}

TEST_F (VeltropScanTest, Lv2ScansOfferTheFoldersOfLv2PathElseTheDefaultsAndFindDebiansPlugins)
{
    {
        const ScopedEnvironmentVariable noPath ("LV2_PATH", {});
        const auto defaults = format ("LV2").getDefaultLocationsToSearch();
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        EXPECT_EQ (defaults.toString(), home.getChildFile (".lv2").getFullPathName() + ";/usr/local/lib/lv2;/usr/lib/lv2");
    }

    // LV2_PATH names two folders of the test's own: the test gain, and copies
    // of Debian's plug-ins where they are installed.
    const auto gainFolder = makePluginFolder ({{"PlexaTestGain.lv2", "lv2/PlexaTestGain.lv2"}});
    const bool haveX42 = SystemPlugins::isInstalled (SystemPlugins::x42NoDelayLv2);
    const auto debianFolder = folders.getRoot().getChildFile ("LV2 Debian");
    debianFolder.createDirectory();

    if (haveX42)
        ASSERT_TRUE (SystemPlugins::fileOf (SystemPlugins::x42NoDelayLv2).copyDirectoryTo (debianFolder.getChildFile ("nodelay.lv2")));

    const ScopedEnvironmentVariable path ("LV2_PATH", gainFolder.getFullPathName() + ":" + debianFolder.getFullPathName());

    ui.searchPathAnswers.push_back (format ("LV2").getDefaultLocationsToSearch().toString());
    operations->scanFormatWithScanner (format ("LV2"));

    ASSERT_FALSE (ui.shown.empty());
    juce::FileSearchPath offered (ui.shown[0].text);
    EXPECT_EQ (offered.getNumPaths(), 2);
    EXPECT_EQ (offered[0], gainFolder);
    EXPECT_EQ (offered[1], debianFolder);
    EXPECT_EQ (state->scanLabel, "LV2");

    ASSERT_TRUE (waitForScanToFinish (120000));
    expectEveryPluginOfFolderKnown (gainFolder, "LV2");
    EXPECT_TRUE (blacklist().isEmpty());

    if (! haveX42)
        GTEST_SKIP() << SystemPlugins::missing ({SystemPlugins::x42NoDelayLv2});

    expectEveryPluginOfFolderKnown (debianFolder, "LV2");
    const auto noDelay = manager().knownList.getTypeForFile (SystemPlugins::x42NoDelayLv2.uri);
    ASSERT_NE (noDelay, nullptr);
    EXPECT_EQ (noDelay->manufacturerName, "Robin Gareus");
}

TEST_F (VeltropScanTest, DroppedLv2BundlesAndFilesInsideThemAreScannedForTheirPlugins)
{
    const auto folder = makePluginFolder ({{"PlexaTestGain.lv2", "lv2/PlexaTestGain.lv2"}});
    const auto bundle = folder.getChildFile ("PlexaTestGain.lv2");

    for (const auto& dropped : {bundle, bundle.getChildFile ("PlexaTestGain.so"), bundle.getChildFile ("manifest.ttl")})
    {
        SCOPED_TRACE (dropped.getFullPathName());
        manager().knownList.clear();
        pumpMessages();

        operations->filesDropped ({dropped.getFullPathName()}, 0, 0);
        ASSERT_TRUE (waitForScanToFinish (30000));

        EXPECT_EQ (knownFiles ("LV2"), juce::StringArray ("urn:plexa:test:gain"));
        EXPECT_TRUE (knownFiles ("VST").isEmpty()) << "a bundle's library is no VST";
    }
}

TEST_F (VeltropScanTest, OnlyARestartBlamesThePluginTheLastRunWasExamining)
{
    auto folder = makePluginFolder ({{"Tone.so", "vst2/PlexaTestTone.so"}});
    auto tone = folder.getChildFile ("Tone.so").getFullPathName();

    struct Case
    {
        const char* resultBefore;
        bool blamed;
    };

    // "scanning" is what a force-stopped scan leaves behind; "done" what a
    // finished one does.
    for (auto c : {Case{"start", true}, Case{"scanning", false}, Case{"done", false}})
    {
        SCOPED_TRACE (c.resultBefore);
        UserSettings::getPluginListFilePath().deleteFile();

        resultFile().replaceWithText (c.resultBefore);
        PluginScanProtocol::writeTextFile (PluginScanProtocol::getProgressFile (folders.getSettingsFolder()), "VST\n" + tone);

        juce::ChildProcess scanner;
        ASSERT_TRUE (scanner.start (juce::StringArray{PLEXA_SCANNER_PATH, "VST", folder.getFullPathName()}, 0));
        ASSERT_TRUE (scanner.waitForProcessToFinish (30000));
        EXPECT_EQ (resultFile().loadFileAsString(), "done");

        auto stored = readStoredList (folders);
        ASSERT_NE (stored, nullptr);
        EXPECT_EQ (storedNames (*stored), c.blamed ? juce::StringArray ("blacklisted:" + tone) : juce::StringArray ("Tone"));
        EXPECT_EQ (crashListFile().existsAsFile(), c.blamed);
        crashListFile().deleteFile();
    }
}

TEST_F (VeltropScanTest, ForceStopDuringAHangKeepsWhatWasFoundAndTheNextScanFinishes)
{
    auto folder = makePluginFolder ({{"a Tone.so", "vst2/PlexaTestTone.so"},
                                     {"b Hang.so", "misbehaving/vst2/PlexaTestHangOnLoad.so"}});
    auto hanging = folder.getChildFile ("b Hang.so").getFullPathName();

    {
        ScopedEnvironmentVariable timeout (VeltropScanner::timeoutVariable, "600000");
        scanFolders ("VST", folder.getFullPathName());

        // The tone is stored as soon as it was found (a VST 2 plug-in is named
        // after its file); the scanner then hangs.
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          {
                                              auto stored = readStoredList (folders);
                                              return stored != nullptr && storedNames (*stored).contains ("a Tone"); },
                                          30000));
        ASSERT_TRUE (state->isScannerRunning());

        state->forceStop();
        pumpMessages();

        EXPECT_FALSE (state->isScannerRunning());
        EXPECT_EQ (knownFiles ("VST"), juce::StringArray (folder.getChildFile ("a Tone.so").getFullPathName()));
        EXPECT_TRUE (blacklist().isEmpty());
        EXPECT_NE (resultFile().loadFileAsString(), "done");
    }

    ScopedEnvironmentVariable timeout (VeltropScanner::timeoutVariable, "1000");
    scanFolders ("VST", folder.getFullPathName());
    ASSERT_TRUE (waitForScanToFinish (30000));
    EXPECT_EQ (blacklist(), juce::StringArray (hanging));
    EXPECT_EQ (knownFiles ("VST").size(), 1);
}

TEST_F (VeltropScanTest, TwoProcessesWritingTheListFileNeverCorruptItOrLoseTheOthersKeys)
{
    // A folder of the test's own, so the scan takes the same plug-ins on any
    // machine: copies of the test tone, one list entry each.
    constexpr int numPlugins = 12;
    auto folder = folders.getRoot().getChildFile ("Many Tones");
    ASSERT_TRUE (folder.createDirectory());

    for (int i = 0; i < numPlugins; ++i)
        ASSERT_TRUE (testPluginFile ("vst2/PlexaTestTone.so").copyFileTo (folder.getChildFile ("Tone " + juce::String (i + 1) + ".so")));

    // The scanner stores the list after every plug-in it finds while this
    // process keeps writing keys of its own to the same file (a number into
    // one of a few keys in turn), each under the lock and on top of what the
    // file holds.
    constexpr int numHostKeys = 32;
    const auto hostKey = [] (int write)
    { return "hostKey" + juce::String (write % numHostKeys); };
    juce::ChildProcess scanner;
    ASSERT_TRUE (scanner.start (juce::StringArray{PLEXA_SCANNER_PATH, "VST", folder.getFullPathName()}, 0));

    juce::PropertiesFile hostSide (UserSettings::getPluginListFilePath(), UserSettings::getPluginListFileOptions());
    auto listPath = UserSettings::getPluginListFilePath();
    int writes = 0, reads = 0;

    // At least two writes and reads however quickly the scanner ends.
    while (scanner.isRunning() || writes < 2 || reads < 2)
    {
        {
            const juce::InterProcessLock::ScopedLockType lock (*UserSettings::getPluginListFileOptions().processLock);
            hostSide.getAllProperties().clear();
            hostSide.reload();
            ++writes;
            hostSide.setValue (hostKey (writes), writes);
            ASSERT_TRUE (hostSide.save());
        }

        // Read without the lock, as any reader might: always a whole file.
        if (listPath.existsAsFile())
        {
            auto xml = juce::parseXML (listPath);
            ASSERT_NE (xml, nullptr) << "torn file after " << writes << " writes";
            EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
            ++reads;
        }
    }

    EXPECT_EQ (scanner.getExitCode(), 0u);

    // Every key of both processes is there: the scanner kept what this
    // process wrote while it scanned, and this process the scanner's list.
    juce::PropertiesFile onDisk (listPath, UserSettings::getPluginListFileOptions());
    juce::StringArray lost;

    for (int write = juce::jmax (1, writes - numHostKeys + 1); write <= writes; ++write)
        if (onDisk.getIntValue (hostKey (write)) != write)
            lost.add (juce::String (write));

    EXPECT_TRUE (lost.isEmpty()) << "of " << writes << " writes beside the scan, lost: " << lost.joinIntoString (" ");

    auto stored = onDisk.getXmlValue ("pluginList");
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getNumChildElements(), numPlugins);
}

TEST_F (VeltropScanTest, ACrashingPluginWithALineEndInItsNameIsBlacklistedWhole)
{
    auto folder = makePluginFolder ({{"a Tone.so", "vst2/PlexaTestTone.so"},
                                     {"b\nCrash.so", "misbehaving/vst2/PlexaTestCrashOnLoad.so"},
                                     {"c Tone.so", "vst2/PlexaTestTone.so"}});
    auto crashing = folder.getFullPathName() + "/b\nCrash.so";
    ASSERT_TRUE (juce::File (crashing).existsAsFile());

    scanFolders ("VST", folder.getFullPathName());
    ASSERT_TRUE (waitForScanToFinish (60000));

    EXPECT_EQ (resultFile().loadFileAsString(), "done");
    EXPECT_TRUE (ui.shown.size() == 1 && ui.shown[0].kind == "searchPath") << ui.titles().joinIntoString (", ");
    EXPECT_EQ (blacklist(), juce::StringArray (crashing));
    EXPECT_EQ (knownFiles ("VST").size(), 2);

    // The crash list holds one name per line, so this one is not written
    // there in pieces; the stored blacklist holds it whole.
    juce::StringArray crashed;
    crashListFile().readLines (crashed);
    crashed.removeEmptyStrings();
    EXPECT_TRUE (crashed.isEmpty()) << crashed.joinIntoString ("|");
    EXPECT_TRUE (storedNames (*readStoredList (folders)).contains ("blacklisted:" + crashing));
}

TEST_F (VeltropScanTest, APluginThatHangsWhileItIsUnloadedDoesNotKeepTheScannerAlive)
{
    // (A bundle's binary carries the bundle's name.)
    auto folder = makePluginFolder ({{"PlexaTestHangOnUnload.vst3", "misbehaving/vst3/PlexaTestHangOnUnload.vst3"}});
    auto bundle = folder.getChildFile ("PlexaTestHangOnUnload.vst3");

    // The scanner alone: it finds the plug-in, reports and ends.
    juce::ChildProcess scanner;
    ASSERT_TRUE (scanner.start (juce::StringArray{PLEXA_SCANNER_PATH, "VST3", folder.getFullPathName()}, 0));
    const auto ended = scanner.waitForProcessToFinish (30000);

    if (! ended)
        scanner.kill();

    ASSERT_TRUE (ended) << "the scanner is still running";
    EXPECT_EQ (scanner.getExitCode(), (juce::uint32) PluginScanProtocol::exitDone);
    EXPECT_EQ (resultFile().loadFileAsString(), "done");
    ASSERT_NE (readStoredList (folders), nullptr);
    EXPECT_EQ (storedNames (*readStoredList (folders)), juce::StringArray ("Plexa Test Tone"));

    // Through the host: the scan ends with the plug-in listed.
    resultFile().deleteFile();
    UserSettings::getPluginListFilePath().deleteFile();
    scanFolders ("VST3", folder.getFullPathName());
    ASSERT_TRUE (waitForScanToFinish (30000));
    EXPECT_EQ (knownFiles ("VST3"), juce::StringArray (bundle.getFullPathName()));
    EXPECT_TRUE (blacklist().isEmpty());
}

// What the scanner does with a command line the host never gives: it prints
// its usage, ends with a non-zero code and leaves every file alone.
TEST_F (VeltropScanTest, BadCommandLinesPrintTheUsageAndTouchNothing)
{
    const juce::StringArray badCommandLines[] = {
        {"--help"},
        {"-h"},
        {},
        {"VST3", "--verbose"},
        {"VST", "/a.so", "/b.so"},
        {"LADSPA"},
        {"relative/plugin.so"},
        {""},
    };

    auto listFile = UserSettings::getPluginListFilePath();

    for (auto& arguments : badCommandLines)
    {
        SCOPED_TRACE ("Veltrop " + arguments.joinIntoString (" "));

        juce::StringArray commandLine (PLEXA_SCANNER_PATH);
        commandLine.addArray (arguments);

        juce::ChildProcess scanner;
        ASSERT_TRUE (scanner.start (commandLine, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        auto output = scanner.readAllProcessOutput();
        ASSERT_TRUE (scanner.waitForProcessToFinish (10000));

        EXPECT_EQ (scanner.getExitCode(), (juce::uint32) PluginScanProtocol::exitUsage);
        EXPECT_TRUE (output.contains ("usage: Veltrop")) << output;
        EXPECT_FALSE (resultFile().exists());
        EXPECT_FALSE (listFile.exists());
        EXPECT_FALSE (crashListFile().exists());
    }

    // A good command line that finds nothing writes "done" and still no
    // empty plug-in list.
    juce::ChildProcess scanner;
    auto emptyFolder = folders.getRoot().getChildFile ("No Plugins");
    ASSERT_TRUE (emptyFolder.createDirectory());
    ASSERT_TRUE (scanner.start (juce::StringArray{PLEXA_SCANNER_PATH, "VST3", emptyFolder.getFullPathName()}, 0));
    ASSERT_TRUE (scanner.waitForProcessToFinish (30000));
    EXPECT_EQ (scanner.getExitCode(), (juce::uint32) PluginScanProtocol::exitDone);
    EXPECT_EQ (resultFile().loadFileAsString(), "done");
    EXPECT_FALSE (listFile.exists());
}
