#pragma once

#include <juce_core/juce_core.h>

// Where the system keeps its files on this platform.
//
// Settings folder: the maker's folder in the user's configuration
// ($XDG_CONFIG_HOME/Corvantis, default ~/.config/Corvantis).
// Default data folder: the user's documents folder + Corvantis/Plexa.
// Program folder: factory subsets, the "VST" folder and "HelperApps"; the
// folder that holds the installed program's resources, in a build tree the
// build's output folder.
//
// PLEXA_SETTINGS_DIR, PLEXA_DATA_DIR and PLEXA_PROGRAM_DIR override the three,
// so tests and portable installs never touch the user's real folders.
struct PlatformFolders
{
    static constexpr const char* makerName = "Corvantis";
    static constexpr const char* productName = "Plexa";

    static juce::File getSettingsFolder();
    static juce::File getDefaultDataFolder();
    static juce::File getProgramFolder();

    // The folder of the code that is running (the program, or the plug-in's
    // shared library when loaded by a host).
    static juce::File getExecutableFolder();
};
