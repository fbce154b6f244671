#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Where the system keeps its files on this platform.
//
// Settings folder: the maker's folder in the user's configuration
// ($XDG_CONFIG_HOME/Corvantis, default ~/.config/Corvantis).
// Default data folder: the user's documents folder + Corvantis/Plexa.
// Program folder: factory subsets, the "VST" folder and "HelperApps"; the
// folder that holds the installed program's resources (see
// getProgramFolderFor), in a build tree the build's output folder.
//
// PLEXA_SETTINGS_DIR, PLEXA_DATA_DIR and PLEXA_PROGRAM_DIR override the three,
// so tests and portable installs never touch the user's real folders.
struct PlatformFolders
{
    static constexpr const char* makerName = "Corvantis";
    static constexpr const char* productName = "Plexa";

    // Where an installed program's folder lies, relative to the install
    // prefix (the build's install rules put it there too).
    static constexpr const char* installedProgramFolder = "lib/plexa";

    static juce::File getSettingsFolder();
    static juce::File getDefaultDataFolder();
    static juce::File getProgramFolder();

    // Where the system's packages keep SoundFonts (Debian's
    // fluid-soundfont-gm and timgm6mb-soundfont), those of them that are
    // there, in this order. PLEXA_SYSTEM_SOUNDFONT_DIRS (absolute folders
    // separated by ":") stands for the list, so tests see the same folders
    // whatever the machine has installed.
    static constexpr const char* systemSoundFontFolders = "/usr/share/sounds/sf2:/usr/share/soundfonts";
    static juce::Array<juce::File> getSystemSoundFontFolders();

    // The folder of the code that is running (the program, or the plug-in's
    // shared library when loaded by a host).
    static juce::File getExecutableFolder();

    // The program folder that belongs to the code in executableFile:
    // - a plug-in inside a bundle (X.vst3/Contents/<arch>/X.so) carries its
    //   own, the bundle's Contents/Resources; an LV2 bundle's library
    //   (X.lv2/X.so), the bundle's Resources;
    // - a helper program in a program folder's "HelperApps" belongs to that
    //   program folder;
    // - a program installed in <prefix>/bin finds it in
    //   <prefix>/lib/plexa;
    // - anything else (a build tree) keeps it beside itself.
    static juce::File getProgramFolderFor (const juce::File& executableFile);

    // Where another program that keeps its settings with the framework's
    // properties files (named by options) has its file: the framework's own
    // place, or the same place below PLEXA_SETTINGS_DIR when that is set, with
    // the override standing for the user's home.
    static juce::File getFrameworkSettingsFile (const juce::PropertiesFile::Options& options);
};
