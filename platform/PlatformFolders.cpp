/*
 * Works out where settings, data, program resources and SoundFonts lie on this machine, from
 * environment variables first and standard locations otherwise. The override lookups go through
 * folderFromEnvironment, which reports a missing or unusable value as an invalid File, so callers
 * compare against juce::File() and then fall back. Nothing is cached or created here: a returned
 * folder may not exist yet.
 */
#include "PlatformFolders.h"

namespace
{
juce::File folderFromEnvironment (const char* name)
{
    // A relative value counts as unset, because its meaning would depend on the working directory
    // and juce::File expects an absolute path.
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

juce::Array<juce::File> PlatformFolders::getSystemSoundFontFolders()
{
    auto list = juce::SystemStats::getEnvironmentVariable ("PLEXA_SYSTEM_SOUNDFONT_DIRS", {}).trim();

    if (list.isEmpty())
        list = systemSoundFontFolders;

    juce::Array<juce::File> folders;

    // Relative entries and folders that are not there are dropped. The first mention of a repeated
    // folder fixes its place, so "/a:b:/c:/a" gives /a and /c when both exist.
    for (auto path : juce::StringArray::fromTokens (list, ":", {}))
    {
        path = path.trim();

        if (juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
            folders.addIfNotAlreadyThere (juce::File (path));
    }

    return folders;
}

juce::File PlatformFolders::getExecutableFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

juce::File PlatformFolders::getProgramFolderFor (const juce::File& executableFile)
{
    // For /usr/bin/x, folder is /usr/bin, so the "bin" case below yields /usr/lib/plexa. For
    // /opt/p/HelperApps/h the result is /opt/p.
    const auto folder = executableFile.getParentDirectory();
    const auto contents = folder.getParentDirectory();

    // Inside a plug-in, the running code is the bundle's shared library: the
    // bundle has to carry everything itself, since hosts copy bundles around
    // and nothing says where the rest of an installation would be.
    if (contents.getFileName() == "Contents" && contents.getParentDirectory().hasFileExtension (".vst3"))
        return contents.getChildFile ("Resources");

    // An LV2 bundle holds its library at the top.
    if (folder.hasFileExtension (".lv2"))
        return folder.getChildFile ("Resources");

    if (folder.getFileName() == "HelperApps")
        return folder.getParentDirectory();

    if (folder.getFileName() == "bin")
        return folder.getParentDirectory().getChildFile (installedProgramFolder);

    return folder;
}

juce::File PlatformFolders::getProgramFolder()
{
    auto overridden = folderFromEnvironment ("PLEXA_PROGRAM_DIR");
    if (overridden != juce::File())
        return overridden;

    return getProgramFolderFor (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
}

juce::File PlatformFolders::getFrameworkSettingsFile (const juce::PropertiesFile::Options& options)
{
    const auto file = options.getDefaultFile();
    const auto overridden = folderFromEnvironment ("PLEXA_SETTINGS_DIR");

    if (overridden == juce::File())
        return file;

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // With home /home/u and the override /tmp/s, /home/u/.config/Host/Host.settings becomes
    // /tmp/s/.config/Host/Host.settings.
    if (file.isAChildOf (home))
        return overridden.getChildFile (file.getRelativePathFrom (home));

    // A file outside the home has no path relative to it, so just its last folder and its name are
    // kept: /var/Host/Host.settings becomes /tmp/s/Host/Host.settings.
    return overridden.getChildFile (file.getParentDirectory().getFileName()).getChildFile (file.getFileName());
}
