// The scan operations of the known-plug-in list page: the last scanned
// folders per format, the folder and file choices, refusals, dropped files,
// the crash list and the reload of the known list after a scan. The scanner
// here is the scripted stand-in; VeltropScanTests run the real one.
#include "ScanTestSupport.h"

#include "common/TestMessageLoop.h"
#include "hosting/PluginScanProtocol.h"

#include <csignal>

namespace
{
class ScanOperationsTest : public ScanTest
{
protected:
    juce::PropertiesFile& listFile() { return *manager().userSettings.getPluginListFile(); }

    // The key as the file on disk holds it; "<absent>" when missing.
    juce::String storedOnDisk (const juce::String& key)
    {
        juce::PropertiesFile onDisk (UserSettings::getPluginListFilePath(), UserSettings::getPluginListFileOptions());
        return onDisk.containsKey (key) ? onDisk.getValue (key) : juce::String ("<absent>");
    }

    juce::StringArray knownNames()
    {
        juce::StringArray names;

        for (auto& type : manager().knownList.getTypes())
            if (type.pluginFormatName != "Built-In")
                names.add (type.name);

        return names;
    }
};
} // namespace

TEST_F (ScanOperationsTest, LastSearchPathFallsBackToTheFormatDefaults)
{
    auto& vst3 = format ("VST3");
    auto defaults = vst3.getDefaultLocationsToSearch().toString();

    struct Case
    {
        const char* stored; // nullptr: no key
        juce::String expected;
        bool keyKept;
    };

    const Case cases[] = {
        {nullptr, defaults, false},
        {"   ", defaults, false}, // white space only: the key goes
        {"", defaults, false},
        {"/opt/vst3", "/opt/vst3", true},
        {"/opt/a;/opt/b c", "/opt/a;/opt/b c", true},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "no key");
        listFile().removeValue ("lastPluginScanPath_VST3");

        if (c.stored != nullptr)
            listFile().setValue ("lastPluginScanPath_VST3", c.stored);

        EXPECT_EQ (PluginScanOperations::getLastSearchPath (listFile(), vst3).toString(), c.expected);
        EXPECT_EQ (listFile().containsKey ("lastPluginScanPath_VST3"), c.keyKept);
    }
}

TEST_F (ScanOperationsTest, SetLastSearchPathSavesAtOnceAndAnEmptyListRemovesTheKey)
{
    auto& vst = format ("VST");

    PluginScanOperations::setLastSearchPath (listFile(), vst, juce::FileSearchPath ("/opt/vst;/srv/vst"));
    EXPECT_EQ (storedOnDisk ("lastPluginScanPath_VST"), "/opt/vst;/srv/vst");

    PluginScanOperations::setLastSearchPath (listFile(), vst, juce::FileSearchPath());
    EXPECT_EQ (storedOnDisk ("lastPluginScanPath_VST"), "<absent>");
}

TEST_F (ScanOperationsTest, FormatScanOffersTheStoredFoldersStoresTheEditedOnesAndStartsTheScanner)
{
    installFakeScanner ("write:done");
    listFile().setValue ("lastPluginScanPath_VST3", "/opt/old");
    listFile().saveIfNeeded();
    auto operations = makeOperations();

    int startingCalls = 0;
    operations->onScanStarting = [&]
    { ++startingCalls; };

    ui.searchPathAnswers.push_back (juce::String ("/opt/new;/srv/more plugins"));
    operations->scanFormatWithScanner (format ("VST3"));

    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].kind, "searchPath");
    EXPECT_EQ (ui.shown[0].title, "Select folders to scan...");
    EXPECT_EQ (ui.shown[0].text, "/opt/old");

    EXPECT_EQ (startingCalls, 1);
    EXPECT_EQ (storedOnDisk ("lastPluginScanPath_VST3"), "/opt/new;/srv/more plugins");
    EXPECT_EQ (state->scanLabel, "VST3");
    EXPECT_TRUE (state->scanning);

    ASSERT_TRUE (waitForScanToFinish());
    auto runs = fakeScannerRuns();
    ASSERT_EQ (runs.size(), 1u);
    EXPECT_EQ (runs[0].arguments, (juce::StringArray{"VST3", "/opt/new;/srv/more plugins"}));
}

TEST_F (ScanOperationsTest, CancellingTheFolderWindowChangesNothing)
{
    installFakeScanner ("write:done");
    listFile().setValue ("lastPluginScanPath_VST", "/opt/old");
    listFile().saveIfNeeded();
    auto operations = makeOperations();

    operations->scanFormatWithScanner (format ("VST")); // no answer: Cancel

    EXPECT_EQ (listFile().getValue ("lastPluginScanPath_VST"), "/opt/old");
    EXPECT_FALSE (state->scanning);
    EXPECT_TRUE (fakeScannerRuns().empty());
}

TEST_F (ScanOperationsTest, AnEmptiedFolderListRemovesTheKeyAndStillScans)
{
    installFakeScanner ("write:done");
    listFile().setValue ("lastPluginScanPath_VST3", "/opt/old");
    listFile().saveIfNeeded();
    auto operations = makeOperations();

    ui.searchPathAnswers.push_back (juce::String());
    operations->scanFormatWithScanner (format ("VST3"));

    EXPECT_EQ (storedOnDisk ("lastPluginScanPath_VST3"), "<absent>");
    EXPECT_EQ (state->commandLine, (juce::StringArray{state->getScannerProgram().getFullPathName(), "VST3", ""}));
    ASSERT_TRUE (waitForScanToFinish());
    ASSERT_EQ (fakeScannerRuns().size(), 1u);

    // An empty argument cannot reach a program; the scanner reads the name
    // alone as a format scan of no folders.
    auto arguments = fakeScannerRuns()[0].arguments;
    EXPECT_EQ (arguments, juce::StringArray ("VST3"));
    auto command = PluginScanProtocol::parseCommandLine (arguments, {"VST", "VST3"});
    EXPECT_EQ (command.kind, PluginScanProtocol::Command::Kind::formatScan);
    EXPECT_EQ (command.folders.getNumPaths(), 0);
}

TEST_F (ScanOperationsTest, ScansAreRefusedWhileOneRunsOrWithoutTheScanner)
{
    auto operations = makeOperations();
    auto& vst3 = format ("VST3");

    // Without the scanner: the folders are asked for but neither stored
    // nor scanned.
    ui.searchPathAnswers.push_back (juce::String ("/opt/new"));
    operations->scanFormatWithScanner (vst3);
    operations->filesDropped ({"/opt/plugin.so"}, 0, 0);

    ASSERT_EQ (ui.shown.size(), 3u);
    EXPECT_EQ (ui.shown[1].title, "Missing helper program");
    EXPECT_TRUE (ui.shown[1].text.startsWith ("An important file \"Veltrop\" is missing from the Plexa program folder."));
    EXPECT_EQ (ui.shown[2].title, "Missing helper program");
    EXPECT_FALSE (listFile().containsKey ("lastPluginScanPath_VST3"));
    EXPECT_FALSE (state->scanning);

    // While a scan runs, anywhere in the process.
    installFakeScanner ("hang");
    operations->filesDropped ({"/opt/plugin.so"}, 0, 0);
    ASSERT_TRUE (state->scanning);
    ui.shown.clear();

    auto secondPage = makeOperations();
    secondPage->scanFormatWithScanner (vst3);
    operations->filesDropped ({"/opt/other.so"}, 0, 0);

    ASSERT_EQ (ui.shown.size(), 2u);
    for (auto& shown : ui.shown)
    {
        EXPECT_EQ (shown.kind, "warning");
        EXPECT_EQ (shown.title, "Plug-in scan running");
        EXPECT_EQ (shown.text, "A plug-in scan has already been started by another instance of Plexa.");
    }

    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return fakeScannerRuns().size() == 1; },
                                      5000));
    state->forceStop();
}

TEST_F (ScanOperationsTest, DroppedAndChosenFilesAreScannedWithOneArgumentEach)
{
    installFakeScanner ("write:done");
    auto operations = makeOperations();

    operations->filesDropped ({"/opt/my plugins/One.so", "\"/opt/Two.vst3\"", "/opt/semi;colon.so"}, 10, 20);
    EXPECT_EQ (state->scanLabel, "selected");
    ASSERT_TRUE (waitForScanToFinish());

    ui.multipleFileAnswers.push_back ({juce::File ("/opt/Three.so")});
    operations->scanFilesWithScanner (true);
    ASSERT_TRUE (waitForScanToFinish());

    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].kind, "openMany");
    EXPECT_EQ (ui.shown[0].title, "Select plug-in file(s) to scan");

    auto runs = fakeScannerRuns();
    ASSERT_EQ (runs.size(), 2u);
    EXPECT_EQ (runs[0].arguments, (juce::StringArray{"/opt/my plugins/One.so", "/opt/Two.vst3", "/opt/semi;colon.so"}));
    EXPECT_EQ (runs[1].arguments, juce::StringArray ("/opt/Three.so"));
}

TEST_F (ScanOperationsTest, CancelledFileChoiceStartsNothing)
{
    installFakeScanner ("write:done");
    auto operations = makeOperations();

    operations->scanFilesWithScanner (true);
    operations->scanFilesWithScanner (false);

    EXPECT_FALSE (state->scanning);
    EXPECT_TRUE (fakeScannerRuns().empty());
}

// Both file choices of the page scan in the scanner program: "directly" no
// longer loads the plug-ins into this process, where one that crashes would
// end the program and lose its patch. A chooser that gives nothing, or only
// no file, starts nothing.
TEST_F (ScanOperationsTest, BothFileChoicesScanInTheScannerAndOnlyWhatWasChosen)
{
    installFakeScanner ("write:done");
    auto operations = makeOperations();
    const auto tone = testPluginFile ("vst2/PlexaTestTone.so");

    for (auto useScanner : {true, false})
    {
        SCOPED_TRACE (useScanner ? "through the scanner" : "directly");
        folders.getSettingsFolder().getChildFile ("FakeVeltropRuns").deleteFile();

        ui.multipleFileAnswers.push_back ({});
        ui.multipleFileAnswers.push_back ({juce::File()});
        operations->scanFilesWithScanner (useScanner);
        operations->scanFilesWithScanner (useScanner);
        EXPECT_FALSE (state->scanning);

        ui.multipleFileAnswers.push_back ({tone, juce::File()});
        operations->scanFilesWithScanner (useScanner);
        EXPECT_EQ (state->scanLabel, "selected");
        ASSERT_TRUE (waitForScanToFinish());

        auto runs = fakeScannerRuns();
        ASSERT_EQ (runs.size(), 1u);
        EXPECT_EQ (runs[0].arguments, juce::StringArray (tone.getFullPathName()));
        EXPECT_FALSE (knownNames().contains ("PlexaTestTone")) << "loaded in this process";
    }
}

TEST_F (ScanOperationsTest, TheCrashListGoesOntoTheBlacklistAndIsDeleted)
{
    manager().knownList.addToBlacklist ("/opt/Crashy.so");
    pumpMessages();

    // Lines of white space are skipped; an entry already there is not added
    // twice. The list file does not hold the new entries yet, so the reload
    // at construction must not drop them.
    crashListFile().replaceWithText ("/opt/Crashy.so\n   \n\n/opt/Hangs.vst3\n/opt/Crashy.so\n");
    auto operations = makeOperations();

    EXPECT_EQ (manager().knownList.getBlacklistedFiles(), (juce::StringArray{"/opt/Crashy.so", "/opt/Hangs.vst3"}));
    EXPECT_FALSE (crashListFile().exists());

    pumpMessages();
    EXPECT_EQ (storedNames (*readStoredList (folders)), (juce::StringArray{"blacklisted:/opt/Crashy.so", "blacklisted:/opt/Hangs.vst3"}));
}

TEST_F (ScanOperationsTest, TheKnownListIsReloadedFromTheFileWhenTheScannerIsDone)
{
    installFakeScanner ("hang|write:done");
    addKnownTypes ({makeType ("Old Plug")});

    // What the scanner writes, behind the host's back.
    juce::XmlElement written ("KNOWNPLUGINS");
    written.addChildElement (makeType ("Found Plug").createXml().release());
    written.createNewChildElement ("BLACKLISTED")->setAttribute ("id", "/opt/Crashy.so");

    auto operations = makeOperations();
    EXPECT_EQ (displayLog, juce::Array<int>{0});

    operations->filesDropped ({"/opt/Found.vst3"}, 0, 0);
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return displayLog.getLast() == 1; },
                                      3000));

    // A page created during the scan shows the busy state at once.
    juce::Array<int> secondLog;
    auto& pm = manager();
    PluginScanOperations secondPage (pm.formatManager, pm.knownList, crashListFile(), pm.userSettings.getPluginListFile(), *state, ui, [&] (bool busy)
                                     { secondLog.add (busy ? 1 : 0); });
    EXPECT_EQ (secondLog, juce::Array<int>{1});
    EXPECT_TRUE (knownNames().contains ("Old Plug"));

    writeStoredList (folders, written);
    ::kill (fakeScannerRuns()[0].pid, SIGKILL); // the restart writes "done"

    ASSERT_TRUE (waitForScanToFinish());
    pumpMessages();

    EXPECT_EQ (displayLog.getLast(), 0);
    EXPECT_EQ (knownNames(), juce::StringArray ("Found Plug"));
    EXPECT_EQ (manager().knownList.getBlacklistedFiles(), juce::StringArray ("/opt/Crashy.so"));

    // The built-ins are merged back in and the list stored as the scanner
    // left it.
    EXPECT_GT (manager().knownList.getNumTypes(), 1);
    EXPECT_EQ (storedNames (*readStoredList (folders)), (juce::StringArray{"Found Plug", "blacklisted:/opt/Crashy.so"}));
}

TEST_F (ScanOperationsTest, ForceStopReloadsWhatTheScannerHadWrittenSoFar)
{
    installFakeScanner ("hang");
    auto operations = makeOperations();

    operations->filesDropped ({"/opt/Found.vst3"}, 0, 0);
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return fakeScannerRuns().size() == 1; },
                                      5000));

    juce::XmlElement written ("KNOWNPLUGINS");
    written.addChildElement (makeType ("Half Way").createXml().release());
    writeStoredList (folders, written);

    state->forceStop();
    pumpMessages();

    EXPECT_EQ (displayLog.getLast(), 0);
    EXPECT_EQ (knownNames(), juce::StringArray ("Half Way"));
}

TEST (ScanProtocol, CommandLinesAndTheirParsing)
{
    const juce::File scanner ("/opt/Plexa/HelperApps/Veltrop");
    const juce::StringArray formats{"VST", "VST3"};

    EXPECT_EQ (PluginScanProtocol::makeFormatCommandLine (scanner, "VST3", juce::FileSearchPath ("/a;/b c")),
               (juce::StringArray{"/opt/Plexa/HelperApps/Veltrop", "VST3", "/a;/b c"}));
    EXPECT_EQ (PluginScanProtocol::makeFileListCommandLine (scanner, {"\"/a.so\"", "/b.so\"", "/c d.vst3"}),
               (juce::StringArray{"/opt/Plexa/HelperApps/Veltrop", "/a.so", "/b.so", "/c d.vst3"}));

    using Kind = PluginScanProtocol::Command::Kind;

    struct Case
    {
        juce::StringArray arguments;
        Kind kind;
        juce::String formatOrFolders; // format + ":" + folders, or the files joined by "|"
    };

    const Case cases[] = {
        {{}, Kind::invalid, {}},
        {{"VST3", "/a;/b"}, Kind::formatScan, "VST3:/a;/b"},
        {{"VST"}, Kind::formatScan, "VST:"},
        {{"VST", "\"/x;y\";/z"}, Kind::formatScan, "VST:\"/x;y\";/z"},
        {{"/a.so"}, Kind::fileScan, "/a.so"},
        {{"/a.so", "\"/b c.vst3\""}, Kind::fileScan, "/a.so|/b c.vst3"},
        // Files are full paths; anything else (an option, a word, a
        // relative path) is a command line the host never gives.
        {{"VST", "/a.so", "/b.so"}, Kind::invalid, {}},
        {{"LV2", "/a"}, Kind::invalid, {}},
        {{"\"\""}, Kind::invalid, {}},
        {{"--help"}, Kind::invalid, {}},
        {{"-h"}, Kind::invalid, {}},
        {{"VST3", "--verbose"}, Kind::invalid, {}},
        {{"/a.so", "--help"}, Kind::invalid, {}},
        {{"plugins/a.so"}, Kind::invalid, {}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        auto command = PluginScanProtocol::parseCommandLine (c.arguments, formats);
        EXPECT_EQ (command.kind, c.kind);

        if (c.kind == Kind::formatScan)
            EXPECT_EQ (command.formatName + ":" + command.folders.toString(), c.formatOrFolders);
        else if (c.kind == Kind::fileScan)
            EXPECT_EQ (command.files.joinIntoString ("|"), c.formatOrFolders);
    }
}

// The progress file names the plug-in a run was examining: everything after
// the format's line is the name, whatever it holds. Files written before
// names could hold line ends read the same.
TEST (ScanProtocol, ProgressFilesHoldAnyName)
{
    ScopedTestFolders folders;
    auto file = PluginScanProtocol::getProgressFile (folders.getSettingsFolder());

    const juce::String names[] = {
        "/usr/lib/vst/plain.so",
        "/opt/my plugins/b\nCrash.so",
        "/opt/two\n\nline ends\r\n.so",
        "/opt/ends with a line end\n",
        "/opt/\"quotes\" 'and' \\back\\slashes:colons.so",
        juce::String::fromUTF8 ("/opt/\xc3\xbcnicode \xe2\x9c\x93.so"),
    };

    for (auto& name : names)
    {
        SCOPED_TRACE (name.quoted().toStdString());
        ASSERT_TRUE (PluginScanProtocol::writeProgress (file, "VST3", name));
        EXPECT_EQ (PluginScanProtocol::readProgressFile (file), name);
    }

    struct Case
    {
        const char* text;
        const char* name;
    };

    const Case written[] = {
        {"VST\n/usr/lib/vst/old.so", "/usr/lib/vst/old.so"}, // as earlier scanners wrote it
        {"VST", ""},
        {"", ""},
        {"\n", ""},
        {"VST3\n", ""},
    };

    for (auto& c : written)
    {
        SCOPED_TRACE (juce::String (c.text).quoted().toStdString());
        ASSERT_TRUE (file.replaceWithText (c.text));
        EXPECT_EQ (PluginScanProtocol::readProgressFile (file), c.name);
    }

    file.deleteFile();
    EXPECT_EQ (PluginScanProtocol::readProgressFile (file), "");
}

// The status file tells the list page how far a scan has come; what cannot be
// read as counts and a file shows no progress rather than a wrong one.
TEST (ScanProtocol, StatusFilesRoundTripAndOddOnesAreRefused)
{
    ScopedTestFolders folders;
    auto file = PluginScanProtocol::getStatusFile (folders.getSettingsFolder());

    PluginScanProtocol::Status status;
    EXPECT_FALSE (PluginScanProtocol::readStatus (file, status));

    ASSERT_TRUE (PluginScanProtocol::writeStatus (file, {3, 17, "/usr/lib/vst3/two\nlines.vst3"}));
    ASSERT_TRUE (PluginScanProtocol::readStatus (file, status));
    EXPECT_EQ (status.filesDone, 3);
    EXPECT_EQ (status.filesFound, 17);
    EXPECT_EQ (status.currentFile, "/usr/lib/vst3/two\nlines.vst3");

    struct Case
    {
        const char* text;
        bool readable;
    };

    const Case cases[] = {
        {"0 1\n/a.so", true},
        {"0 0\n", true},
        {"4 9\r\n/a.so", true}, // a line end as another system writes it
        {"2 1\n/a.so", false},  // more done than found
        {"1\n/a.so", false},
        {"1 2 3\n/a.so", false},
        {"-1 2\n/a.so", false},
        {"one two\n/a.so", false},
        {"1 2", false},
        {"", false},
    };

    for (auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithText (c.text, false, false, nullptr));
        EXPECT_EQ (PluginScanProtocol::readStatus (file, status), c.readable) << juce::String (c.text).quoted();
    }
}
