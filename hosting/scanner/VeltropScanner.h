#pragma once

#include "hosting/PluginFormats.h"
#include "hosting/PluginScanProtocol.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The work of the scanner program Veltrop, which the host starts in a
// process of its own (see PluginScanProtocol for the command lines and
// files). It examines each plug-in file the command names, adds what it
// finds to the known-plug-in list in the plug-in list file, and writes
// "done" into the result file once the whole list is stored.
//
// A plug-in that crashes the scanner, or does not answer within the
// time-out (the scanner then ends itself), is named in the progress file
// when the process ends. A bundle (of a format whose jobs are bundles, as
// LV2's are) is listed the same way, as a job of its own named by its path,
// and blamed by that path (a bundle whose listing is refused is blacklisted
// at once), so a bad bundle never hides the good ones beside it. The host starts the scanner again after writing
// "start" into the result file; the new run finds both, puts that plug-in on
// the blacklist and into the crash list, and goes on with the rest. Each run
// therefore either finishes or removes one plug-in from the work, so a scan
// always comes to an end.
//
// Files already listed and unchanged since, and blacklisted files, are not
// opened again. The list is stored after every plug-in that was found, and
// each store merges this run's findings into the file as it is on disk at
// that moment, under the list file's inter-process lock, so the host's own
// writes in the meantime are kept.
//
// Nothing is written for a command line the scanner does not accept, and
// the list is written only when a run found or blacklisted something. The
// process ends without unloading what it loaded (see main): the results are
// stored by then, and a plug-in that hangs while it is unloaded must not
// keep the scanner alive.
class VeltropScanner
{
public:
    static constexpr int defaultPluginTimeoutMs = PluginScanProtocol::defaultPluginTimeoutMs;
    // The environment variable that sets the time-out, in milliseconds.
    static constexpr const char* timeoutVariable = PluginScanProtocol::timeoutVariable;

    static constexpr int exitDone = PluginScanProtocol::exitDone;
    static constexpr int exitUsage = PluginScanProtocol::exitUsage;
    static constexpr int exitPluginTimedOut = PluginScanProtocol::exitPluginTimedOut;
    static constexpr int exitCannotStore = PluginScanProtocol::exitCannotStore;

    // The time-out from the environment, or the default when it is absent or
    // not a positive number.
    static int getPluginTimeoutFromEnvironment() { return PluginScanProtocol::getPluginTimeoutFromEnvironment(); }

    // The command the arguments (after the program's own name) describe, as
    // the scanner reads them.
    static PluginScanProtocol::Command parseArguments (const juce::StringArray& arguments);

    // What the scanner prints for a command line it does not accept.
    static juce::String getUsageText();

    // Works in the settings folder of the platform layer (PLEXA_SETTINGS_DIR
    // included), which the host's environment passes on.
    explicit VeltropScanner (int pluginTimeoutMs);
    ~VeltropScanner();

    // Runs the scan the arguments (after the program's own name) describe and
    // returns the process's exit code. Ends the process itself when a plug-in
    // times out.
    int run (const juce::StringArray& arguments);

    // One file to examine and the format that claims it; or a bundle to
    // list, whose plug-ins are then examined each as a file is. The formats
    // are those their records make (PluginFormats), each with its record.
    struct Job
    {
        juce::AudioPluginFormat* format;
        const PluginFormats::Record* record;
        juce::String file;
        bool isBundle = false;
    };

    // The jobs a command names, in a stable order: the jobs of a format's
    // folders (PluginFormats::ScanJobs), or those of the given files, with
    // folders that no format claims searched for plug-ins inside.
    juce::Array<Job> collectJobs (const PluginScanProtocol::Command& command);

private:
    class Watchdog;

    juce::File settingsFolder;
    int pluginTimeoutMs;
    juce::AudioPluginFormatManager formatManager;
    std::unique_ptr<juce::PropertiesFile> listFile;
    juce::KnownPluginList list;
    juce::Array<juce::PluginDescription> foundThisRun;
    juce::StringArray blacklistedThisRun;

    void readList();
    bool storeList();
    bool blamePluginOfLastRun();
    void scan (const Job& job, Watchdog& watchdog, const PluginScanProtocol::Status& status);
    void listBundle (const Job& job, Watchdog& watchdog, const PluginScanProtocol::Status& status);
    void blacklist (const juce::String& file);
    bool canBeMade (const juce::PluginDescription& description, const juce::String& file);
    void addDroppedPath (const juce::String& path, juce::Array<Job>& jobs);

    JUCE_DECLARE_NON_COPYABLE (VeltropScanner)
};
