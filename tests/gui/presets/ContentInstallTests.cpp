// Installing content packages the way a user does (drops, questions, the
// progress window and its Cancel button) and the first-run set-up of the
// data folder and the factory content.
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "gui/TestEditorResources.h"
#include "gui/presets/DroppedFilesHandler.h"
#include "gui/presets/FirstRunSetup.h"
#include "platform/ScriptedUiServices.h"
#include "presets/ContentPackageTestSupport.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
struct RecordingHandler final : private TestServices, public DroppedFilesHandler
{
    RecordingHandler()
        : DroppedFilesHandler (*TestServices::settings, *TestServices::ui)
    {
    }

    juce::StringArray dropped;
    std::vector<juce::String> calls;

    void patchFileDropped (const juce::String& path) override { dropped.add (path); }
    void librariesInstalled (const juce::StringArray& names) override { calls.push_back ("libraries:" + names.joinIntoString (",")); }
    void patchesInstalled (bool installed) override { calls.push_back (installed ? "patches:true" : "patches:false"); }
};

class ContentInstallTest : public ::testing::Test
{
protected:
    ScopedTestFolders folders;
    ScriptedUiServices ui;
    UiServices::ScopedInstall install{ui};
    juce::SharedResourcePointer<UserSettings> settings;

    void SetUp() override { ignoreHarmlessXErrors(); }
    ~ContentInstallTest() override { DroppedFilesHandler::setFreeSpaceQuery ({}); }

    juce::File data() const { return folders.getDataFolder(); }
    juce::File package (const juce::String& name, const std::vector<std::pair<juce::String, juce::String>>& entries) const
    {
        return writeZip (folders.getRoot().getChildFile (name), entries);
    }
};

// The button of the progress window, found among the desktop's windows.
juce::Button* findProgressWindowButton (const juce::String& text)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)); window != nullptr && window->isVisible())
            for (auto* child : window->getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                    return button;
    return nullptr;
}
} // namespace

TEST_F (ContentInstallTest, DropAcceptanceAndFormatting)
{
    RecordingHandler handler;
    handler.extraExtensions = {".plexa", ".plxl"};

    const std::pair<juce::StringArray, bool> drags[] = {
        {{"/x/Pack.vesk"}, true},
        {{"/x/Pack.VESK"}, false},
        {{"/x/a.vesk", "/x/b.vesk"}, false},
        {{"/x/Patch.plexa"}, true},
        {{"/x/Library.plxl"}, true},
        {{"/x/readme.txt"}, false},
    };
    for (const auto& [files, wanted] : drags)
        EXPECT_EQ (handler.isInterestedInFileDrag (files), wanted) << files.joinIntoString (" ");

    handler.filesDropped ({"/x/Patch.plexa"}, 0, 0);
    EXPECT_EQ (handler.dropped, juce::StringArray ("/x/Patch.plexa"));

    const std::pair<juce::int64, const char*> sizes[] = {
        {0, "0.0 Megabytes"},
        {1048576000, "1000.0 Megabytes"},
        {1048576000 + 1048576, "1.00 Gigabytes"},
        {(juce::int64) 20480 << 20, "20.48 Gigabytes"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ (formatByteSize (bytes), text);
}

TEST_F (ContentInstallTest, HostilePackageIsRefusedWithAMessageAndNoQuestion)
{
    RecordingHandler handler;
    const auto file = package ("Evil.vesk", {{"../../escaped.txt", "x"}});

    handler.installContentPackage (file.getFullPathName());

    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].kind, "warning");
    EXPECT_EQ (ui.shown[0].title, "Cannot install Plexa content");
    EXPECT_TRUE (ui.shown[0].text.contains ("\"Evil\"")) << ui.shown[0].text;
    EXPECT_TRUE (handler.calls.empty());
    EXPECT_FALSE (folders.getRoot().getParentDirectory().getChildFile ("escaped.txt").exists());
}

TEST_F (ContentInstallTest, DiskSpaceIsCheckedAgainstTheEntriesSize)
{
    RecordingHandler handler;
    const auto file = package ("Big Library.vesk", {{"Libraries/Big/Patches/P.plexa", "0123456789"}});
    juce::File queried;

    DroppedFilesHandler::setFreeSpaceQuery ([&queried] (const juce::File& folder)
                                            { queried = folder; return (juce::int64) 9; });
    ui.choiceAnswers.push_back (2);
    handler.installContentPackage (file.getFullPathName());

    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].kind, "choiceWarning");
    EXPECT_EQ (ui.shown[0].title, "Insufficient disk space");
    EXPECT_TRUE (ui.shown[0].text.startsWith ("\"Big Library\" requires 0.0 Megabytes of disk space")) << ui.shown[0].text;
    EXPECT_EQ (ui.shown[0].patterns, "OK|More information (web page)...");
    EXPECT_EQ (ui.openedUrls, juce::StringArray (DroppedFilesHandler::dataFolderHelpUrl));
    EXPECT_EQ (queried, data());
    EXPECT_FALSE (data().getChildFile ("Libraries/Big").exists());

    // Exactly enough passes the test; declining the question installs nothing.
    ui.shown.clear();
    DroppedFilesHandler::setFreeSpaceQuery ([] (const juce::File&)
                                            { return (juce::int64) 10; });
    ui.okCancelAnswers.push_back (false);
    handler.installContentPackage (file.getFullPathName());
    ASSERT_EQ (ui.titles(), juce::StringArray ("Install Plexa Content"));
    EXPECT_EQ (ui.shown[0].text, "Do you want to install Big Library?");
    EXPECT_FALSE (data().getChildFile ("Libraries/Big").exists());
    EXPECT_TRUE (handler.calls.empty());
}

TEST_F (ContentInstallTest, InstallsBehindTheProgressWindowAndReportsWhatArrived)
{
    RecordingHandler handler;
    const auto file = package ("Synths.vesk", {{"Libraries/Synths/Patches/One.plexa", "1"}, {"Libraries/Synths/Patches/Two.plexa", "2"}, {"Samples/s.wav", "s"}});

    ui.okCancelAnswers.push_back (true);
    handler.installContentPackage (file.getFullPathName());

    EXPECT_EQ (handler.calls, (std::vector<juce::String>{"libraries:Synths", "patches:true"}));
    EXPECT_EQ (ui.titles(), juce::StringArray ({"Install Plexa Content", "New content installed successfully"}));
    EXPECT_EQ (ui.shown.back().text, "Synths installation done.");
    EXPECT_EQ (data().getChildFile ("Libraries/Synths/Patches/Two.plexa").loadFileAsString(), "2");
    EXPECT_TRUE (data().getChildFile ("Samples/s.wav").existsAsFile());

    // Samples only: still a success, no libraries, no patches.
    handler.calls.clear();
    ui.okCancelAnswers.push_back (true);
    handler.installContentPackage (package ("Samples.vesk", {{"Samples/t.wav", "t"}}).getFullPathName());
    EXPECT_EQ (handler.calls, (std::vector<juce::String>{"libraries:", "patches:false"}));

    // A standard-library package lands in the libraries folder.
    ui.okCancelAnswers.push_back (true);
    handler.installContentPackage (package ("Std.vesk", {{"Plexa Standard Library/Patches/S.plexa", "s"}}).getFullPathName());
    EXPECT_TRUE (data().getChildFile ("Libraries/Plexa Standard Library/Patches/S.plexa").existsAsFile());
}

// A damaged package says so and names the entry to blame: one whose
// directory is damaged before any question, one whose data is damaged when
// it is unpacked; neither changes the user's files or reports new content.
// A package whose damaged entry replaced a user's file once reported
// "installed" and left that file empty.
TEST_F (ContentInstallTest, ADamagedPackageIsReportedNamingTheEntryAndInstallsNothing)
{
    RecordingHandler handler;
    const auto patchName = juce::String ("Libraries/Synths/Patches/One.plexa");
    const auto file = package ("Damaged.vesk", {{patchName, juce::String::repeatedString ("one ", 200)}, {"Samples/s.wav", "s"}});
    data().getChildFile (patchName).create();
    data().getChildFile (patchName).replaceWithText ("the user's own");

    juce::MemoryBlock good;
    ASSERT_TRUE (file.loadFileAsData (good));
    const std::string bytes (static_cast<const char*> (good.getData()), good.getSize());
    const auto dataStart = bytes.find (patchName.toStdString()) + (size_t) patchName.length();

    // A byte of the patch's data: found when it is unpacked.
    auto damaged = good;
    static_cast<char*> (damaged.getData())[dataStart + 5] ^= 0x10;
    file.replaceWithData (damaged.getData(), damaged.getSize());
    ui.okCancelAnswers.push_back (true);
    handler.installContentPackage (file.getFullPathName());

    EXPECT_EQ (ui.titles(), juce::StringArray ({"Install Plexa Content", "Error unpacking file"}));
    EXPECT_TRUE (ui.shown.back().text.contains ("damaged") && ui.shown.back().text.contains ("\"" + patchName + "\"")) << ui.shown.back().text;

    // Cut short: refused before the question.
    ui.shown.clear();
    file.replaceWithData (good.getData(), good.getSize() - 30);
    handler.installContentPackage (file.getFullPathName());

    ASSERT_EQ (ui.titles(), juce::StringArray ("Cannot install Plexa content"));
    EXPECT_TRUE (ui.shown[0].text.contains ("\"Damaged\" cannot be installed. It is damaged")) << ui.shown[0].text;

    EXPECT_TRUE (handler.calls.empty());
    EXPECT_EQ (data().getChildFile (patchName).loadFileAsString(), "the user's own");
    EXPECT_FALSE (data().getChildFile ("Samples/s.wav").exists());
}

// A package that unpacks to far more than its own size asks before it
// installs (a made-up one fills the disk and keeps the installer busy for
// hours); declined, nothing is written. Ordinary packages ask no more than
// before (the tests above).
TEST_F (ContentInstallTest, AnUnusuallyLargePackageAsksBeforeItInstalls)
{
    RecordingHandler handler;
    const auto silence = juce::String::repeatedString ("0", 4 << 20);
    const auto file = package ("Silence.vesk", {{"Samples/silence.wav", silence}});
    ASSERT_LT (file.getSize() * 200, silence.length());

    ui.okCancelAnswers.push_back (false);
    handler.installContentPackage (file.getFullPathName());

    ASSERT_EQ (ui.titles(), juce::StringArray ("Unusually large content"));
    EXPECT_TRUE (ui.shown[0].text.contains ("\"Silence\"") && ui.shown[0].text.contains ("4.0 Megabytes")) << ui.shown[0].text;
    EXPECT_FALSE (data().getChildFile ("Samples").exists());
    EXPECT_TRUE (handler.calls.empty());

    ui.shown.clear();
    ui.okCancelAnswers = {true, true};
    handler.installContentPackage (file.getFullPathName());

    EXPECT_EQ (ui.titles(), juce::StringArray ({"Unusually large content", "Install Plexa Content", "New content installed successfully"}));
    EXPECT_EQ (data().getChildFile ("Samples/silence.wav").getSize(), silence.length());
}

TEST_F (ContentInstallTest, CancelInTheProgressWindowLeavesNothingInstalled)
{
    const auto file = package ("Slow.vesk", {{"Libraries/Slow/Patches/A.plexa", "a"}, {"Libraries/Slow/Patches/B.plexa", "b"}, {"Libraries/Slow/Patches/C.plexa", "c"}});
    ContentPackage contentPackage (file);
    ASSERT_TRUE (contentPackage.isValid());

    LibraryUnzipper unzipper;
    std::atomic<bool> waiting{false};
    // The worker holds at the second entry until the window's Cancel has
    // asked it to stop.
    unzipper.onProgress = [&] (const juce::String& status)
    {
        if (status != "B.plexa")
            return;
        waiting = true;
        // Bounded only so that a lost Cancel fails the test (the script's
        // own deadline dismisses the window first).
        for (int i = 0; i < 9000 && ! unzipper.threadShouldExit(); ++i)
            juce::Thread::sleep (10);
    };

    ModalScript canceller ([&]
                           {
                               auto* cancel = findProgressWindowButton ("Cancel");
                               return cancel != nullptr && waiting && clickInWindow (*cancel); });

    const auto finished = unzipper.runModal (contentPackage, data(), data());

    EXPECT_FALSE (finished);
    EXPECT_FALSE (unzipper.success);
    EXPECT_TRUE (unzipper.errorText.isEmpty());
    EXPECT_FALSE (data().getChildFile ("Libraries/Slow").exists());
    EXPECT_EQ (data().findChildFiles (juce::File::findDirectories, false, ".plexa-install*").size(), 0);

    // Run again without the hold: it completes.
    unzipper.onProgress = nullptr;
    EXPECT_TRUE (unzipper.runModal (contentPackage, data(), data()));
    EXPECT_TRUE (unzipper.success);
    EXPECT_TRUE (data().getChildFile ("Libraries/Slow/Patches/C.plexa").existsAsFile());
}

//==============================================================================
TEST (FirstRunSetup, ChoosesAndCreatesTheDataFolderOnAnEmptyHome)
{
    TemporaryFolder home;
    ScopedEnvironmentVariable homeVariable ("HOME", home.getFile().getFullPathName());
    ScopedEnvironmentVariable configHome ("XDG_CONFIG_HOME", (home / ".config").getFullPathName());
    ScopedEnvironmentVariable settingsDir ("PLEXA_SETTINGS_DIR", (home / "settings").getFullPathName());
    ScopedEnvironmentVariable dataDir ("PLEXA_DATA_DIR", {});

    ScriptedUiServices ui;
    UiServices::ScopedInstall install (ui);
    juce::int64 freeSpace = FirstRunSetup::recommendedFreeSpace - 1;
    DroppedFilesHandler::setFreeSpaceQuery ([&freeSpace] (const juce::File&)
                                            { return freeSpace; });

    {
        juce::SharedResourcePointer<UserSettings> settings;
        ASSERT_FALSE (settings->getSettingsFileExisted());
        const auto expected = home / "Documents/Corvantis/Plexa";
        EXPECT_EQ (settings->getDefaultDataDirectory(), expected);

        // Low space warns; "Let me choose" with a cancelled chooser keeps the
        // default.
        ui.choiceAnswers.push_back (2);
        EXPECT_TRUE (chooseDataFolderOnFirstRun (*settings, ui));
        ASSERT_EQ (ui.shown.size(), 2u);
        EXPECT_EQ (ui.shown[0].kind, "choiceWarning");
        EXPECT_EQ (ui.shown[0].title, "Hello and welcome to Plexa!");
        EXPECT_TRUE (ui.shown[0].text.startsWith ("You need to choose where you'd like Plexa's content to live on your system.\nThe default location is \"" + expected.getFullPathName() + "\", on your primary disk - drive"));
        EXPECT_EQ (ui.shown[0].patterns, "Use default location|Let me choose");
        EXPECT_EQ (ui.shown[1].title, "Choose location of Plexa data folder");
        EXPECT_TRUE (expected.getChildFile ("Libraries").isDirectory());
        EXPECT_TRUE (expected.getChildFile ("Samples").isDirectory()) << "the sampler's own folder";
        EXPECT_TRUE (expected.getChildFile ("Presets").isDirectory()) << "what the settings page asks of a data folder";
        EXPECT_EQ (settings->getSettingsFile().getValue ("dataDirectoryPath"), expected.getFullPathName());

        // Enough space informs; a chosen folder replaces the default.
        ui.shown.clear();
        freeSpace = FirstRunSetup::recommendedFreeSpace;
        ui.choiceAnswers.push_back (2);
        ui.fileAnswers.push_back (home / "Elsewhere/Plexa");
        EXPECT_TRUE (chooseDataFolderOnFirstRun (*settings, ui));
        EXPECT_EQ (ui.shown[0].kind, "choice");
        EXPECT_TRUE (ui.shown[0].text.endsWith ("but you might prefer a different location"));
        EXPECT_TRUE ((home / "Elsewhere/Plexa/Libraries").isDirectory());
        EXPECT_TRUE ((home / "Elsewhere/Plexa/Samples").isDirectory());
        EXPECT_EQ (settings->getDataDirectoryPath(), (home / "Elsewhere/Plexa").getFullPathName());

        // A folder that cannot be made: the message, false, settings kept.
        ui.shown.clear();
        (home / "blocked").replaceWithText ("a file");
        ui.choiceAnswers.push_back (2);
        ui.fileAnswers.push_back (home / "blocked/Plexa");
        EXPECT_FALSE (chooseDataFolderOnFirstRun (*settings, ui));
        EXPECT_EQ (ui.shown.back().title, "Could not create data folder");
        EXPECT_EQ (settings->getDataDirectoryPath(), (home / "Elsewhere/Plexa").getFullPathName());
        settings->getSettingsFile().saveIfNeeded();
    }

    // With the settings file there, nothing is asked.
    {
        ui.shown.clear();
        juce::SharedResourcePointer<UserSettings> settings;
        ASSERT_TRUE (settings->getSettingsFileExisted());
        EXPECT_TRUE (chooseDataFolderOnFirstRun (*settings, ui));
        EXPECT_TRUE (ui.shown.empty());
    }
    DroppedFilesHandler::setFreeSpaceQuery ({});
}

TEST_F (ContentInstallTest, FactoryContentIsOfferedUntilTheStandardLibraryExists)
{
    RecordingHandler handler;

    // Escape: nothing further.
    offerFactoryContentInstall (*settings, handler);
    ASSERT_EQ (ui.titles(), juce::StringArray ("Install Plexa Factory Content"));
    EXPECT_EQ (ui.shown[0].patterns, "I have it|Download it now|Later|Don't ask again");
    EXPECT_EQ (ui.shown[0].text, "Your Plexa installation is almost finished. Next, you need to locate the \"Plexa Factory Content.vesk\" file, which contains patches and samples.");

    // "Download it now": clipboard, browser, the wait box, then the chooser,
    // whose file is installed.
    ui.shown.clear();
    ui.choiceAnswers = {2, 1};
    // Shipped beside the program, the package is where the chooser opens.
    const auto shipped = writeZip (folders.getProgramFolder().getChildFile ("Plexa Factory Content.vesk"), {{"Plexa Standard Library/Patches/F.plexa", "f"}});
    ui.fileAnswers.push_back (shipped);
    ui.okCancelAnswers.push_back (true);
    offerFactoryContentInstall (*settings, handler);
    EXPECT_EQ (ui.clipboard, FirstRunSetup::factoryContentUrl());
    EXPECT_EQ (ui.openedUrls, juce::StringArray (FirstRunSetup::factoryContentUrl()));
    // The address leads to the package the installation keeps, and the
    // notice names it for a manual download.
    EXPECT_TRUE (ui.clipboard.startsWith ("file:"));
    EXPECT_EQ (juce::URL (ui.clipboard).getLocalFile(), shipped);
    EXPECT_TRUE (ui.shown[1].text.contains ("enter " + ui.clipboard + " to download manually."));
    EXPECT_EQ (ui.titles(), juce::StringArray ({"Install Plexa Factory Content", "Check your web browser", "Choose the \"Plexa Factory Content.vesk\" file", "Install Plexa Content", "New content installed successfully"}));
    EXPECT_EQ (ui.shown[2].patterns, "*.vesk");
    EXPECT_EQ (ui.shown[2].text, shipped.getFullPathName());
    EXPECT_TRUE (settings->getLibrariesFolder().getChildFile ("Plexa Standard Library/Patches/F.plexa").existsAsFile());

    // Now it is there: no offer.
    ui.shown.clear();
    offerFactoryContentInstall (*settings, handler);
    EXPECT_TRUE (ui.shown.empty());
}
