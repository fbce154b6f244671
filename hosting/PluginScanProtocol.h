#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// What the host and the scanner program Veltrop agree on: the program's
// name, the files in the settings folder through which they talk, and the
// two command lines the scanner accepts.
//
// The host starts the scanner with an argument list, never through a shell:
//  - a format scan: scanner, format name ("VST" or "VST3"), the folders
//    joined by ";" (one argument, however many folders);
//  - a file scan: scanner, then one argument per file or folder.
//
// Result file "VeltropResult": exactly "done" once the scanner has written
// the complete known-plug-in list into the plug-in list file; the host
// writes "start" before each restart, so a scanner that finds "start" knows
// that its previous run ended without finishing.
struct PluginScanProtocol
{
    static constexpr const char* scannerProgramName = "Veltrop";

    static constexpr const char* resultFileName = "VeltropResult";
    static constexpr const char* crashListFileName = "RecentlyCrashedPluginsList";
    // The scanner's own note of the plug-in it is examining: format name and
    // file on two lines, removed as soon as the plug-in has answered. Found
    // at a restart, it names the plug-in that crashed or hung the last run.
    static constexpr const char* progressFileName = "VeltropProgress";

    static constexpr const char* doneText = "done";
    static constexpr const char* restartText = "start";
    // What a running scanner leaves in the result file, so that a "start"
    // from an earlier, force-stopped scan is never read as a restart.
    static constexpr const char* runningText = "scanning";

    static constexpr const char* pluginListKey = "pluginList";
    static constexpr const char* lastScanPathKeyPrefix = "lastPluginScanPath_";

    // The file scan's label in the busy text.
    static constexpr const char* fileScanLabel = "selected";

    // The settings-folder files of the protocol.
    static juce::File getResultFile (const juce::File& settingsFolder);
    static juce::File getCrashListFile (const juce::File& settingsFolder);
    static juce::File getProgressFile (const juce::File& settingsFolder);

    // Replaces the file's content with the text (no line end, no byte-order
    // mark) through a temporary file, so a reader never sees half of it.
    static bool writeTextFile (const juce::File& file, const juce::String& text);

    //==========================================================================
    static juce::StringArray makeFormatCommandLine (const juce::File& scanner,
                                                    const juce::String& formatName,
                                                    const juce::FileSearchPath& folders);
    // Paths that come wrapped in double quotes lose them: the quotes were the
    // delimiters of a command line, not part of the name.
    static juce::StringArray makeFileListCommandLine (const juce::File& scanner, const juce::StringArray& paths);

    // What the scanner makes of the arguments after its own name.
    struct Command
    {
        enum class Kind
        {
            invalid,
            formatScan,
            fileScan
        };

        Kind kind = Kind::invalid;
        juce::String formatName;
        juce::FileSearchPath folders;
        juce::StringArray files;
    };

    // A format scan is a known format name alone or followed by one folder
    // list (an empty list cannot be passed as an argument, so it arrives as
    // the name alone); anything else is a list of files.
    static Command parseCommandLine (const juce::StringArray& arguments, const juce::StringArray& formatNames);
};
