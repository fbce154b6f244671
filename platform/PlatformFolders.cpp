#include "PlatformFolders.h"

namespace
{
juce::File folderFromEnvironment (const char* name)
{
    auto value = juce::SystemStats::getEnvironmentVariable (name, {}).trim();

    if (value.isNotEmpty() && juce::File::isAbsolutePath (value))
        return juce::File (value);

    return {};
}
} // namespace

juce::File PlatformFolders::getSettingsFolder()
{
    auto overridden = folderFromEnvironment ("PLEXA_SETTINGS_DIR");
    if (overridden != juce::File())
        return overridden;

    auto configHome = folderFromEnvironment ("XDG_CONFIG_HOME");
    if (configHome == juce::File())
        configHome = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");

    return configHome.getChildFile (makerName);
}

juce::File PlatformFolders::getDefaultDataFolder()
{
    auto overridden = folderFromEnvironment ("PLEXA_DATA_DIR");
    if (overridden != juce::File())
        return overridden;

    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile (makerName)
        .getChildFile (productName);
}

juce::File PlatformFolders::getExecutableFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

juce::File PlatformFolders::getProgramFolder()
{
    auto overridden = folderFromEnvironment ("PLEXA_PROGRAM_DIR");
    if (overridden != juce::File())
        return overridden;

    // An installed program keeps its resources in <prefix>/share/Corvantis/Plexa
    // beside <prefix>/bin; a build tree keeps them next to the programs.
    auto executableFolder = getExecutableFolder();
    auto installed = executableFolder.getParentDirectory()
                         .getChildFile ("share")
                         .getChildFile (makerName)
                         .getChildFile (productName);

    if (installed.isDirectory())
        return installed;

    return executableFolder;
}
