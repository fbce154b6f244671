/*
 * Checks how the settings, data, program, sound font and framework settings locations are worked
 * out from environment variables, desktop conventions and the path of the running code, and how
 * the test processes' own temporary folders are swept and passed on to child programs. Variables
 * are set through scoped objects, which must stay alive across the calls they are meant to affect.
 * Several tests ask the same question again under changed variables in one process, so a lookup
 * that kept its first answer would fail here.
 */
#include "common/TestFolders.h"
#include "platform/PlatformFolders.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST (PlatformFolders, EnvironmentOverridesNameTheThreeFolders)
{
    TemporaryFolder root;
    // Nothing here creates s, d or p, so an override has to be accepted without its folder being
    // there first.
    ScopedEnvironmentVariable settings ("PLEXA_SETTINGS_DIR", (root / "s").getFullPathName());
    ScopedEnvironmentVariable data ("PLEXA_DATA_DIR", (root / "d").getFullPathName());
    ScopedEnvironmentVariable program ("PLEXA_PROGRAM_DIR", (root / "p").getFullPathName());

    EXPECT_EQ (PlatformFolders::getSettingsFolder(), root / "s");
    EXPECT_EQ (PlatformFolders::getDefaultDataFolder(), root / "d");
    EXPECT_EQ (PlatformFolders::getProgramFolder(), root / "p");
}

TEST (PlatformFolders, WithoutOverridesFollowTheDesktopConventions)
{
    TemporaryFolder root;
    // The test process itself runs with a settings override, as the last test shows, so the
    // overrides have to be cleared before the fallbacks can be seen.
    ScopedEnvironmentVariable settings ("PLEXA_SETTINGS_DIR", {});
    ScopedEnvironmentVariable data ("PLEXA_DATA_DIR", {});
    ScopedEnvironmentVariable program ("PLEXA_PROGRAM_DIR", {});

    {
        ScopedEnvironmentVariable xdg ("XDG_CONFIG_HOME", (root / "config").getFullPathName());
        EXPECT_EQ (PlatformFolders::getSettingsFolder(), root / "config/Corvantis");
    }
    {
        // Without XDG_CONFIG_HOME the fallback is .config in the home folder. The home folder is
        // asked from JUCE because it differs between machines and runs.
        ScopedEnvironmentVariable xdg ("XDG_CONFIG_HOME", {});
        auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        EXPECT_EQ (PlatformFolders::getSettingsFolder(), home.getChildFile (".config/Corvantis"));
    }

    auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    EXPECT_EQ (PlatformFolders::getDefaultDataFolder(), documents.getChildFile ("Corvantis/Plexa"));

    // In a build tree the program folder is where the test binary was built.
    EXPECT_EQ (PlatformFolders::getProgramFolder(), PlatformFolders::getExecutableFolder());
}

TEST (PlatformFolders, TheSystemsSoundFontFoldersAreThoseThatExist)
{
    TemporaryFolder root;
    (root / "sf2").createDirectory();
    (root / "soundfonts").createDirectory();
    (root / "a file").replaceWithText ("not a folder");

    struct Case
    {
        juce::String list;
        juce::StringArray expected; // below root
    };

    // The list is split at colons and keeps its order, as the first two rows show by swapping the
    // folders. In the third, the missing folder is dropped, the spaces around sf2 are trimmed and
    // its second mention adds nothing, which leaves one entry. In the last, a relative path and a
    // plain file both fall away, and the result stays empty instead of turning to the system's own
    // folders.
    const Case cases[] = {
        {(root / "sf2").getFullPathName() + ":" + (root / "soundfonts").getFullPathName(), {"sf2", "soundfonts"}},
        {(root / "soundfonts").getFullPathName() + ":" + (root / "sf2").getFullPathName(), {"soundfonts", "sf2"}},
        {(root / "missing").getFullPathName() + ": " + (root / "sf2").getFullPathName() + " :" + (root / "sf2").getFullPathName(), {"sf2"}},
        {"relative/sf2:" + (root / "a file").getFullPathName(), {}},
    };

    for (const auto& c : cases)
    {
        ScopedEnvironmentVariable folders ("PLEXA_SYSTEM_SOUNDFONT_DIRS", c.list);
        juce::StringArray found;

        for (const auto& folder : PlatformFolders::getSystemSoundFontFolders())
            found.add (folder.getRelativePathFrom (root.getFile()));

        EXPECT_EQ (found, c.expected) << c.list;
    }

    // Without the override: Debian's two folders, where they are.
    ScopedEnvironmentVariable unset ("PLEXA_SYSTEM_SOUNDFONT_DIRS", {});
    // Built from what this machine has, so the test holds with none, one or both folders present.
    // The comparison includes the order.
    juce::Array<juce::File> expected;

    for (auto path : {"/usr/share/sounds/sf2", "/usr/share/soundfonts"})
        if (juce::File (path).isDirectory())
            expected.add (juce::File (path));

    EXPECT_EQ (PlatformFolders::getSystemSoundFontFolders(), expected);
}

TEST (PlatformFolders, RelativeOverrideIsIgnored)
{
    // A fixed absolute path makes the fallback predictable: once the relative override is dropped,
    // the answer must come from here. Only paths are compared, so the folder need not exist.
    ScopedEnvironmentVariable xdg ("XDG_CONFIG_HOME", "/tmp/xdg-config");
    ScopedEnvironmentVariable settings ("PLEXA_SETTINGS_DIR", "relative/folder");
    EXPECT_EQ (PlatformFolders::getSettingsFolder(), juce::File ("/tmp/xdg-config/Corvantis"));
}

TEST (PlatformFolders, ProgramFolderFollowsWhereTheRunningCodeLies)
{
    struct Case
    {
        const char* executable;
        const char* programFolder;
    };

    // The answer follows from the path's shape, so these files need not exist. Bundles are known
    // by their extension, not their name, which is why the copied and renamed ones resolve too.
    // The last row has the inner folders of a VST3 bundle but no .vst3 folder above them, so it
    // counts as a build tree and gives the executable's own folder.
    const Case cases[] = {
        // Installed: the programs in bin, their folder in lib/plexa.
        {"/usr/bin/Plexa", "/usr/lib/plexa"},
        {"/home/me/.local/bin/Plexa", "/home/me/.local/lib/plexa"},
        // A helper program belongs to the program folder that holds it.
        {"/usr/lib/plexa/HelperApps/Veltrop", "/usr/lib/plexa"},
        {"/build/out/HelperApps/Veltrop", "/build/out"},
        // A plug-in carries its own, wherever its bundle was put.
        {"/usr/lib/vst3/Plexa.vst3/Contents/x86_64-linux/Plexa.so", "/usr/lib/vst3/Plexa.vst3/Contents/Resources"},
        {"/home/me/.vst3/Copied Plexa.vst3/Contents/aarch64-linux/Plexa.so", "/home/me/.vst3/Copied Plexa.vst3/Contents/Resources"},
        {"/usr/lib/vst3/Plexa.vst3/Contents/Resources/HelperApps/Veltrop", "/usr/lib/vst3/Plexa.vst3/Contents/Resources"},
        // An LV2 bundle holds its library at its top.
        {"/usr/lib/lv2/Plexa.lv2/Plexa.so", "/usr/lib/lv2/Plexa.lv2/Resources"},
        {"/home/me/.lv2/Copied.lv2/Plexa.so", "/home/me/.lv2/Copied.lv2/Resources"},
        {"/usr/lib/lv2/Plexa.lv2/Resources/HelperApps/Veltrop", "/usr/lib/lv2/Plexa.lv2/Resources"},
        // A build tree: beside the programs.
        {"/build/out/Plexa", "/build/out"},
        {"/build/out/Contents/x86_64-linux/Plexa.so", "/build/out/Contents/x86_64-linux"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (PlatformFolders::getProgramFolderFor (juce::File (c.executable)).getFullPathName(), juce::String (c.programFolder))
            << c.executable;
}

TEST (PlatformFolders, AnotherProgramsSettingsFileStaysBelowTheSettingsOverride)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "KlangFalter";
    options.filenameSuffix = ".settings";

    // The framework's own place on Linux: a hidden folder in the home folder.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    {
        ScopedEnvironmentVariable settings ("PLEXA_SETTINGS_DIR", {});
        EXPECT_EQ (PlatformFolders::getFrameworkSettingsFile (options), home.getChildFile (".KlangFalter/KlangFalter.settings"));
    }

    TemporaryFolder root;
    ScopedEnvironmentVariable settings ("PLEXA_SETTINGS_DIR", (root / "s").getFullPathName());
    // The override takes the place of the home folder only; the hidden folder and the file name
    // below it stay as the framework forms them.
    EXPECT_EQ (PlatformFolders::getFrameworkSettingsFile (options), root / "s/.KlangFalter/KlangFalter.settings");

    // A folder name that is set replaces the hidden folder made from the application name, and
    // gets no leading dot.
    options.folderName = "Maker";
    EXPECT_EQ (PlatformFolders::getFrameworkSettingsFile (options), root / "s/Maker/KlangFalter.settings");
}

TEST (TestProcessFolders, OnlyFoldersOfEndedTestProcessesAreSwept)
{
    TemporaryFolder temp;
    // Keeps the sweep within this test's folder. Declared after temp, it is undone before temp is
    // destroyed.
    ScopedEnvironmentVariable tmpdir ("TMPDIR", temp.getFile().getFullPathName());

    // The id of a process that has ended.
    juce::ChildProcess shell;
    // The shell prints its own process id, which is then known to have belonged to a real process.
    ASSERT_TRUE (shell.start (juce::StringArray{"sh", "-c", "echo $$"}));
    const auto endedPid = shell.readAllProcessOutput().trim();
    // An ended child keeps its id until its parent collects it, so without this wait it could
    // still pass for a running process.
    ASSERT_TRUE (shell.waitForProcessToFinish (5000));
    const auto ownPid = juce::String ((int) ::getpid());

    struct Case
    {
        juce::String name;
        bool swept;
    };

    // A folder goes only if the prefix, a process id and a further suffix are all there and that
    // process has ended. The second row has the right form but belongs to this running process, so
    // it stays.
    const Case cases[] = {
        {"plexa-tests-" + endedPid + "-1a2b", true},
        {"plexa-tests-" + ownPid + "-1a2b", false},
        {"plexa-tests-" + endedPid, false}, // not the process folders' form
        {"plexa-tests-1a2b3c4d", false},
        {"plexa-other-" + endedPid + "-1a2b", false},
    };

    // The inner folder means the sweep has to delete folders with content. Stopping on failure
    // matters, since a folder never made would look swept below.
    for (const auto& c : cases)
        ASSERT_TRUE ((temp / c.name).getChildFile ("settings").createDirectory());

    TestProcessFolder::removeFoldersOfEndedProcesses();

    for (const auto& c : cases)
        EXPECT_EQ ((temp / c.name).exists(), ! c.swept) << c.name;
}

// Every test program keeps the programs its tests start (the standalone
// program, plug-in hosts, the plug-ins they load) away from the machine's
// user and its sound servers: a child finds a home and configuration folders
// of the test process's own, and asks for a JACK server no process runs
// without starting one.
TEST (TestProcessFolders, ProgramsATestStartsReachNeitherTheUsersHomeNorTheMachinesJackServers)
{
    juce::ChildProcess shell;
    // One value per line in a fixed order, which the indexes below rely on: 0 is the settings
    // folder, 1 to 3 are the home, configuration and data folders, 4 and 5 the JACK settings.
    ASSERT_TRUE (shell.start (juce::StringArray{"sh", "-c", "printf '%s\\n' \"$PLEXA_SETTINGS_DIR\" \"$HOME\" \"$XDG_CONFIG_HOME\" \"$XDG_DATA_HOME\" \"$JACK_DEFAULT_SERVER\" \"$JACK_NO_START_SERVER\""}));
    const auto seen = juce::StringArray::fromLines (shell.readAllProcessOutput().trimEnd());
    ASSERT_TRUE (shell.waitForProcessToFinish (5000));
    ASSERT_EQ (seen.size(), 6) << seen.joinIntoString ("|");

    // The settings folder lies directly in the process's folder, so its parent is what the other
    // three must be below.
    const auto processFolder = juce::File (seen[0]).getParentDirectory();
    EXPECT_TRUE (processFolder.getFileName().startsWith ("plexa-tests-" + juce::String ((int) ::getpid()))) << seen[0];

    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE (juce::File (seen[i]).isAChildOf (processFolder)) << seen[i];

    EXPECT_TRUE (seen[4].startsWith ("plexa-test-none-")) << seen[4];
    EXPECT_EQ (seen[5], "1");
}
