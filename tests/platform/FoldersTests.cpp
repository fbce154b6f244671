#include "common/TestFolders.h"
#include "platform/PlatformFolders.h"

#include <gtest/gtest.h>

TEST (PlatformFolders, EnvironmentOverridesNameTheThreeFolders)
{
    TemporaryFolder root;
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
    ScopedEnvironmentVariable settings ("PLEXA_SETTINGS_DIR", {});
    ScopedEnvironmentVariable data ("PLEXA_DATA_DIR", {});
    ScopedEnvironmentVariable program ("PLEXA_PROGRAM_DIR", {});

    {
        ScopedEnvironmentVariable xdg ("XDG_CONFIG_HOME", (root / "config").getFullPathName());
        EXPECT_EQ (PlatformFolders::getSettingsFolder(), root / "config/Corvantis");
    }
    {
        ScopedEnvironmentVariable xdg ("XDG_CONFIG_HOME", {});
        auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        EXPECT_EQ (PlatformFolders::getSettingsFolder(), home.getChildFile (".config/Corvantis"));
    }

    auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    EXPECT_EQ (PlatformFolders::getDefaultDataFolder(), documents.getChildFile ("Corvantis/Plexa"));

    // In a build tree the program folder is where the test binary was built.
    EXPECT_EQ (PlatformFolders::getProgramFolder(), PlatformFolders::getExecutableFolder());
}

TEST (PlatformFolders, RelativeOverrideIsIgnored)
{
    ScopedEnvironmentVariable xdg ("XDG_CONFIG_HOME", "/tmp/xdg-config");
    ScopedEnvironmentVariable settings ("PLEXA_SETTINGS_DIR", "relative/folder");
    EXPECT_EQ (PlatformFolders::getSettingsFolder(), juce::File ("/tmp/xdg-config/Corvantis"));
}
