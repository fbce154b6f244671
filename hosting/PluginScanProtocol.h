#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// What the host and the scanner program Veltrop agree on: the program's
// name, the files in the settings folder through which they talk, and the
// two command lines the scanner accepts.
//
// The host starts the scanner with an argument list, never through a shell:
//  - a format scan: scanner, format name (one that is scanned), the folders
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
    // The scanner's own note of the plug-in it is examining: the format name,
    // a line end, then the file exactly as it is named (everything after the
    // first line end, so a name may hold line ends too); removed as soon as
    // the plug-in has answered. Found at a restart, it names the plug-in
    // that crashed or hung the last run.
    static constexpr const char* progressFileName = "VeltropProgress";
    // How far the scanner has come, for the list page: the number of plug-in
    // files done and found, then a line end and the file being examined
    // (everything after the first line end). Written as each file is opened,
    // removed when the run ends.
    static constexpr const char* statusFileName = "VeltropStatus";
    // What the scanner's listings of LV2 bundles found: for each plug-in,
    // the bundle that declares it and those that name it (its presets, an
    // editor), so the host reads the manifests of those bundles alone when
    // it makes the plug-in (Lv2PluginFormat). Each listing replaces what was
    // recorded of its bundle; the file is replaced whole, never left half
    // written.
    static constexpr const char* lv2BundlesFileName = "VeltropLv2Bundles";

    static constexpr const char* doneText = "done";
    static constexpr const char* restartText = "start";
    // What a running scanner leaves in the result file, so that a "start"
    // from an earlier, force-stopped scan is never read as a restart.
    static constexpr const char* runningText = "scanning";

    // The scanner's exit codes. A run that ends any other way (a crash, a
    // kill) without "done" is started again; these two say that starting it
    // again cannot help.
    static constexpr int exitDone = 0;
    static constexpr int exitUsage = 2;
    static constexpr int exitPluginTimedOut = 3;
    static constexpr int exitCannotStore = 4;

    // How long the scanner gives one plug-in to answer before it ends itself
    // (the plug-in is then blamed at the restart), and the environment
    // variable that sets it in milliseconds. The host reads the same
    // variable: its own time-out for a scanner run that shows no sign of
    // progress is this plus a margin (Timeouts::scannerSilenceMarginMs).
    static constexpr int defaultPluginTimeoutMs = 30000;
    static constexpr const char* timeoutVariable = "PLEXA_PLUGIN_SCAN_TIMEOUT_MS";
    static int getPluginTimeoutFromEnvironment();

    // The format names the scanner knows, as the formats report them: those
    // whose record scans (PluginFormats).
    static juce::StringArray getFormatNames();

    static constexpr const char* pluginListKey = "pluginList";
    static constexpr const char* lastScanPathKeyPrefix = "lastPluginScanPath_";

    // The file scan's label in the busy text.
    static constexpr const char* fileScanLabel = "selected";

    // The settings-folder files of the protocol.
    static juce::File getResultFile (const juce::File& settingsFolder);
    static juce::File getCrashListFile (const juce::File& settingsFolder);
    static juce::File getProgressFile (const juce::File& settingsFolder);
    static juce::File getStatusFile (const juce::File& settingsFolder);
    static juce::File getLv2BundlesFile (const juce::File& settingsFolder);

    // The progress file's two parts; an empty file when there is none.
    static bool writeProgress (const juce::File& progressFile, const juce::String& formatName, const juce::String& file);
    static juce::String readProgressFile (const juce::File& progressFile);

    struct Status
    {
        int filesDone = 0;
        int filesFound = 0;
        juce::String currentFile;
    };

    static bool writeStatus (const juce::File& statusFile, const Status& status);
    // False when there is no status, or none that can be read.
    static bool readStatus (const juce::File& statusFile, Status& status);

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
    // the name alone); otherwise every argument must be the absolute path of
    // a file or folder. Anything else, an option such as "--help" included,
    // is invalid: the scanner then prints its usage and does nothing else.
    static Command parseCommandLine (const juce::StringArray& arguments, const juce::StringArray& formatNames);
};
