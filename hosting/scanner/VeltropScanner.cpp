/*
 * Turns a command line into jobs, examines them in turn on the calling thread and merges the
 * findings into the stored plug-in list, while a second thread keeps the deadline of the plug-in
 * call in progress. The progress file is written before a call into a plug-in and deleted after
 * it, so a name found there by a restarted run is the one that ended the last run. Two records run
 * side by side: list decides what is skipped, while foundThisRun and blacklistedThisRun hold what
 * storeList merges. readList has to come before any store, because it opens listFile.
 */
#include "hosting/scanner/VeltropScanner.h"

#include "core/PropertiesFiles.h"
#include "core/UserSettings.h"
#include "platform/PlatformFolders.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace
{
void report (const juce::String& text)
{
    // The text goes in as an argument and not as the format, so a percent sign in a path is
    // printed as it stands.
    std::fprintf (stderr, "Veltrop: %s\n", text.toRawUTF8());
}
} // namespace

// Ends the process when a plug-in has not answered within the time-out. A
// plug-in that hangs holds the main thread, so nothing but ending the
// process gets it back; the progress file then names the plug-in for the
// next run.
class VeltropScanner::Watchdog
{
public:
    // Starts unarmed: the thread waits without a deadline until the first arm.
    explicit Watchdog (int timeoutMs)
        : timeout (timeoutMs)
        , thread ([this]
                  { watch(); })
    {
    }

    // Setting stopping under the mutex keeps the wake-up from falling between the thread's check
    // and its wait. The join is needed because destroying a joinable std::thread terminates the
    // program.
    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            stopping = true;
        }

        wakeUp.notify_all();
        thread.join();
    }

    // Each call sets a fresh deadline, so the time-out counts per plug-in call and not for the
    // whole run. The notify takes the thread out of its open-ended wait.
    void arm (const juce::String& file)
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            currentFile = file;
            deadline = Clock::now() + timeout;
            armed = true;
        }

        wakeUp.notify_all();
    }

    // Once this has the mutex, a deadline that has just passed no longer counts, because watch
    // tests armed under the same mutex.
    void disarm()
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            armed = false;
        }

        wakeUp.notify_all();
    }

private:
    using Clock = std::chrono::steady_clock;

    void watch()
    {
        std::unique_lock<std::mutex> lock (mutex);

        while (! stopping)
        {
            if (! armed)
            {
                // Waiting releases the mutex, so arm and disarm can get in; continue then tests
                // stopping and armed afresh.
                wakeUp.wait (lock);
                continue;
            }

            wakeUp.wait_until (lock, deadline);

            // The wait also returns early, on a notify or for no reason, so waking proves nothing.
            // Everything is tested again, against the deadline as it is now: a plug-in armed
            // meanwhile gets its full time.
            if (armed && ! stopping && Clock::now() >= deadline)
            {
                report (currentFile + " did not answer within " + juce::String (timeout.count()) + " ms");
                std::fflush (stderr);
                // Runs no destructors or exit handlers, which could wait for the hung main thread.
                // The progress file therefore stays behind.
                std::_Exit (exitPluginTimedOut);
            }
        }
    }

    const std::chrono::milliseconds timeout;
    std::mutex mutex;
    std::condition_variable wakeUp;
    Clock::time_point deadline;
    juce::String currentFile;
    bool armed = false;
    bool stopping = false;
    std::thread thread; // last: it starts watching at once
};

//==============================================================================
PluginScanProtocol::Command VeltropScanner::parseArguments (const juce::StringArray& arguments)
{
    // Checks against the protocol's own format names, so it needs no scanner object; run parses
    // again with the names of the formats it really holds.
    return PluginScanProtocol::parseCommandLine (arguments, PluginScanProtocol::getFormatNames());
}

juce::String VeltropScanner::getUsageText()
{
    return "usage: Veltrop " + PluginScanProtocol::getFormatNames().joinIntoString ("|") + " [\"folder;folder...\"]\n"
                                                                                           "   or: Veltrop /full/path/of/plug-in-or-folder [...]\n"
                                                                                           "Scans plug-ins for Plexa and stores what it finds in Plexa's plug-in list.\n";
}

// addFormat takes ownership of the released pointer. The formats live as long as formatManager,
// and the raw format pointers in the jobs are valid for that time.
VeltropScanner::VeltropScanner (int timeoutMs)
    : settingsFolder (PlatformFolders::getSettingsFolder())
    , pluginTimeoutMs (timeoutMs)
{
    // Only what the host scans; what the host makes it makes through the
    // same records.
    for (auto* record : PluginFormats::all())
        if (record->isScanned() && record->makeFormat != nullptr)
            formatManager.addFormat (record->makeFormat ({}).release());
}

VeltropScanner::~VeltropScanner() = default;

int VeltropScanner::run (const juce::StringArray& arguments)
{
    juce::StringArray formatNames;

    for (auto* format : formatManager.getFormats())
        formatNames.add (format->getName());

    auto command = PluginScanProtocol::parseCommandLine (arguments, formatNames);

    if (command.kind == PluginScanProtocol::Command::Kind::invalid)
    {
        std::fputs (getUsageText().toRawUTF8(), stderr);
        return exitUsage;
    }

    settingsFolder.createDirectory();
    auto resultFile = PluginScanProtocol::getResultFile (settingsFolder);
    // Read before the next line overwrites it: the restart text is the only sign that the last run
    // was cut short.
    auto isRestart = resultFile.loadFileAsString() == PluginScanProtocol::restartText;
    PluginScanProtocol::writeTextFile (resultFile, PluginScanProtocol::runningText);

    readList();

    // Without the restart text, a leftover progress file blames nobody and is just deleted below.
    if (isRestart && ! blamePluginOfLastRun())
        return exitCannotStore;

    // Comes after the blame is stored. When that store fails, run has already returned and the
    // file still names the plug-in.
    PluginScanProtocol::getProgressFile (settingsFolder).deleteFile();

    auto statusFile = PluginScanProtocol::getStatusFile (settingsFolder);

    {
        // The block ends the watchdog's thread before the final store. Collecting the jobs runs
        // with the watchdog unarmed.
        Watchdog watchdog (pluginTimeoutMs);
        const auto jobs = collectJobs (command);

        // The index doubles as the count of jobs done: the first of three jobs shows 0 of 3.
        for (int i = 0; i < jobs.size(); ++i)
            scan (jobs.getReference (i), watchdog, {i, jobs.size(), jobs.getReference (i).file});
    }

    statusFile.deleteFile();

    // "done" promises the host a complete list: never after a failed store.
    if (! storeList())
        return exitCannotStore;

    PluginScanProtocol::writeTextFile (resultFile, PluginScanProtocol::doneText);
    return exitDone;
}

//==============================================================================
juce::Array<VeltropScanner::Job> VeltropScanner::collectJobs (const PluginScanProtocol::Command& command)
{
    juce::Array<Job> jobs;

    if (command.kind == PluginScanProtocol::Command::Kind::formatScan)
    {
        for (auto* format : formatManager.getFormats())
        {
            if (format->getName() != command.formatName)
                continue;

            auto* record = PluginFormats::of (*format);

            // A format that can list bundles has all its jobs marked as bundles, which sends them
            // through listBundle first.
            for (auto& file : record->scanJobs.inFolders (*format, command.folders))
                jobs.add ({format, record, file, record->scanJobs.listBundle != nullptr});
        }
    }
    else
    {
        for (auto& path : command.files)
            addDroppedPath (path, jobs);
    }

    return jobs;
}

// The first format that claims the path takes it whole, so a claimed folder is not searched. An
// unclaimed folder is searched by calling this again for each child.
void VeltropScanner::addDroppedPath (const juce::String& path, juce::Array<Job>& jobs)
{
    // Bundles first: a bundle's library would otherwise be taken for a
    // plug-in file of another format.
    for (auto bundles : {true, false})
    {
        for (auto* format : formatManager.getFormats())
        {
            auto* record = PluginFormats::of (*format);

            // Lets through bundle formats in the first pass and the others in the second.
            if ((record->scanJobs.listBundle != nullptr) != bundles)
                continue;

            if (const auto job = record->scanJobs.forPath (*format, path); job.isNotEmpty())
            {
                jobs.add ({format, record, job, bundles});
                return;
            }
        }
    }

    juce::File folder (path);

    // Reached for unclaimed children of a dropped folder too, so a text file lying beside the
    // plug-ins is reported here and the search goes on.
    if (! folder.isDirectory())
    {
        report (path + " is not a plug-in file");
        return;
    }

    juce::StringArray children;

    // One level only: each child must first be offered to the formats, or the search would go
    // inside bundles.
    for (auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        children.add (child.getFullPathName());

    // The file system promises no order. Case counts here, so "Zed" comes before "alpha".
    children.sort (false);

    for (auto& child : children)
        addDroppedPath (child, jobs);
}

//==============================================================================
void VeltropScanner::readList()
{
    listFile = PropertiesFiles::open (UserSettings::getPluginListFilePath(), UserSettings::getPluginListFileOptions());

    // Without a stored list, list stays empty and no file is skipped as known.
    if (auto stored = PropertiesFiles::getXmlValue (*listFile, PluginScanProtocol::pluginListKey))
        list.recreateFromXml (*stored);
}

// The findings are not cleared after a store, so each store merges all of this run's again. That
// does no harm, as the list replaces an equal entry, and a later store makes up for a failed one.
bool VeltropScanner::storeList()
{
    // Nothing new: the file stays as it is (and is not created empty).
    if (foundThisRun.isEmpty() && blacklistedThisRun.isEmpty())
        return true;

    // Merged into the file as it is now, whatever the host wrote into it
    // since this run read it.
    auto stored = UserSettings::updatePluginListFile (*listFile, [this] (juce::PropertiesFile& onDisk, bool readable)
                                                      {
                                                          // Built from the file and not from list, so an entry
                                                          // the host removed meanwhile does not return unless
                                                          // this run found it.
                                                          juce::KnownPluginList current;

                                                          if (auto xml = readable ? PropertiesFiles::getXmlValue (onDisk, PluginScanProtocol::pluginListKey) : nullptr)
                                                              current.recreateFromXml (*xml);

                                                          for (auto& type : foundThisRun)
                                                              current.addType (type);

                                                          for (auto& file : blacklistedThisRun)
                                                              current.addToBlacklist (file);

                                                          PropertiesFiles::setXmlValue (onDisk, PluginScanProtocol::pluginListKey, current.createXml().get());
                                                          return true; });

    if (! stored)
        report ("could not write " + listFile->getFile().getFullPathName());

    return stored;
}

bool VeltropScanner::blamePluginOfLastRun()
{
    auto file = PluginScanProtocol::readProgressFile (PluginScanProtocol::getProgressFile (settingsFolder));

    // The last run ended outside any plug-in call, so there is nothing to blame and the scan may
    // go on.
    if (file.isEmpty())
        return true;

    report (file + " ended the previous run: it is put on the blacklist");
    blacklist (file);
    return storeList();
}

// Changes list, so this run skips the file from now on, and notes it for the merge. The caller
// must still call storeList.
void VeltropScanner::blacklist (const juce::String& file)
{
    list.addToBlacklist (file);
    blacklistedThisRun.addIfNotAlreadyThere (file);

    // The crash list holds one name per line; a name with a line end in it
    // would come back as pieces of names. The blacklist stored with the list
    // holds it whole.
    if (! file.containsAnyOf ("\r\n"))
        PluginScanProtocol::getCrashListFile (settingsFolder).appendText (file + "\n", false, false, nullptr);
}

// The instance is destroyed on return, while the caller's watchdog is still armed, so a plug-in
// that hangs while being prepared or deleted is caught as well.
bool VeltropScanner::canBeMade (const juce::PluginDescription& description, const juce::String& file)
{
    juce::String error;
    auto instance = formatManager.createPluginInstance (description, 48000.0, 512, error);

    if (instance == nullptr)
    {
        report (file + " could not be made: " + error);
        return false;
    }

    instance->prepareToPlay (48000.0, 512);
    instance->releaseResources();
    return true;
}

void VeltropScanner::listBundle (const Job& job, Watchdog& watchdog, const PluginScanProtocol::Status& status)
{
    // Only the blacklist is asked: a bundle is listed again on each scan, and scan then skips
    // those of its plug-ins that are up to date.
    if (list.getBlacklistedFiles().contains (job.file))
        return;

    PluginScanProtocol::writeStatus (PluginScanProtocol::getStatusFile (settingsFolder), status);

    auto progressFile = PluginScanProtocol::getProgressFile (settingsFolder);
    // Must be on disk before the call below, since a crash leaves no later chance to name the
    // bundle.
    PluginScanProtocol::writeProgress (progressFile, job.format->getName(), job.file);

    juce::String refusal;
    watchdog.arm (job.file);
    const auto plugins = job.record->scanJobs.listBundle (*job.format, job.file, refusal);
    watchdog.disarm();

    // Deleted before the plug-ins are scanned, as each of them writes its own name there.
    progressFile.deleteFile();

    if (refusal.isNotEmpty())
    {
        report (job.file + " is refused (" + refusal + "): it is put on the blacklist");
        blacklist (job.file);
        // The result can be ignored here, because run stores again at the end and decides the exit
        // code by that.
        storeList();
        return;
    }

    if (plugins.isEmpty())
        report (job.file + " declares no " + job.format->getName() + " plug-in");

    // isBundle is left false, so scan examines these directly and does not come back here. They
    // share the bundle's counts: all plug-ins of the fifth of ten jobs show 4 of 10.
    for (const auto& plugin : plugins)
        scan ({job.format, job.record, plugin}, watchdog, {status.filesDone, status.filesFound, plugin});
}

void VeltropScanner::scan (const Job& job, Watchdog& watchdog, const PluginScanProtocol::Status& status)
{
    if (job.isBundle)
    {
        listBundle (job, watchdog, status);
        return;
    }

    if (list.getBlacklistedFiles().contains (job.file) || list.isListingUpToDate (job.file, *job.format))
        return;

    PluginScanProtocol::writeStatus (PluginScanProtocol::getStatusFile (settingsFolder), status);

    auto progressFile = PluginScanProtocol::getProgressFile (settingsFolder);
    PluginScanProtocol::writeProgress (progressFile, job.format->getName(), job.file);

    juce::OwnedArray<juce::PluginDescription> found;
    watchdog.arm (job.file);
    job.format->findAllTypesForFile (found, job.file);

    // A plug-in whose examining reads its data files only (LV2) is made (and
    // let go) here as well, so that one that crashes or hangs as a host makes
    // it does so in the scanner, as a VST does, and is blacklisted instead
    // of listed.
    if (job.record->scanJobs.makeEachFound && ! found.isEmpty() && ! canBeMade (*found.getFirst(), job.file))
        found.clear();

    // One deadline covers both finding the types and making the first of them.
    watchdog.disarm();

    progressFile.deleteFile();

    // An empty result goes into neither the list nor the blacklist, so the file is examined again
    // in the next scan.
    if (found.isEmpty())
    {
        report ("no " + job.format->getName() + " plug-in found in " + job.file);
        return;
    }

    // One file may hold several plug-ins. Both lists take copies, as found deletes its
    // descriptions on return.
    for (auto* type : found)
    {
        list.addType (*type);
        foundThisRun.add (*type);
    }

    // Stored at once, so a crash in the next plug-in loses nothing found so far.
    storeList();
}
