/*
 * Drives one plug-in scan as a small state machine on a timer. A start launches the external
 * scanner and the timer; each tick then either compares the scanner's files with the last look,
 * or, once the process is gone, decides between finished, given up and another run. That decision
 * rests on two text snapshots, one taken before a run starts and one renewed whenever the files
 * change. The ways of giving up pass through one method that ends the scan before telling the
 * user.
 */
#include "hosting/PluginScanState.h"

#include "core/SharedPerSettings.h"
#include "core/UserSettings.h"
#include "hosting/PluginScanProtocol.h"
#include "platform/Timeouts.h"
#include "platform/UiServices.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>

#include <unistd.h>

// The settings folder itself is not kept: later methods take it as resultFile's parent. Pointing
// resultFile elsewhere therefore also moves where the crash list and progress file are looked for.
PluginScanState::PluginScanState (UserSettings& settings)
    : scannerFolder (settings.getHelperAppsFolder())
    , resultFile (PluginScanProtocol::getResultFile (settings.getSettingsFolder()))
{
}

std::shared_ptr<PluginScanState> PluginScanState::shareFor (UserSettings& settings)
{
    return shareForSettings<PluginScanState> (settings);
}

PluginScanState::~PluginScanState()
{
    stopTimer();
}

juce::File PluginScanState::getScannerProgram() const
{
    return scannerFolder.getChildFile (PluginScanProtocol::scannerProgramName);
}

bool PluginScanState::isScannerRunning() const
{
    return scannerProcess != nullptr && scannerProcess->isRunning();
}

void PluginScanState::startScan (UiServices& ui)
{
    scanUi = &ui;
    scanning = true;
    finished = false;
    // Reset here and not in startScanner(), because the count has to survive the restarts within
    // one scan.
    runsWithoutProgress = 0;

    if (startScanner())
        startTimer (watchIntervalMs);
    else
        sendChangeMessage();
}

bool PluginScanState::startScanner()
{
    // Dropped first, so that after a refused or failed start no earlier process is left to be
    // polled.
    scannerProcess.reset();

    auto process = std::make_unique<juce::ChildProcess>();
    // An index past the end of a StringArray gives an empty string, so this is harmless before the
    // isEmpty() test below.
    auto program = juce::File::createFileWithoutCheckingPath (commandLine[0]);

    // A file that cannot be executed would "start" and end at once, for
    // ever: it is refused here.
    if (commandLine.isEmpty() || ! program.existsAsFile() || ::access (program.getFullPathName().toRawUTF8(), X_OK) != 0)
    {
        stopWithMessage ("The plug-in scanner \"" + program.getFullPathName() + "\" is missing or cannot be executed, so the scan was stopped.");
        return false;
    }

    // Taken before the process starts: a quick run could otherwise write its results first, and
    // they would count as no progress.
    progressAtRunStart = describeProgress();
    lastSignsOfLife = describeSignsOfLife();
    lastSignOfLifeTime = juce::Time::getMillisecondCounter();
    endedForSilence = false;

    // Neither output stream is read: a plug-in that fills a pipe would block
    // the scanner.
    if (! process->start (commandLine, 0))
    {
        stopWithMessage ("The plug-in scanner \"" + program.getFullPathName() + "\" could not be started, so the scan was stopped.");
        return false;
    }

    scannerProcess = std::move (process);
    return true;
}

void PluginScanState::endScan()
{
    scanning = false;
    finished = true;
    stopTimer();
}

void PluginScanState::stopWithMessage (const juce::String& reason)
{
    endScan();
    juce::Logger::writeToLog ("Plug-in scan stopped: " + reason);
    if (scanUi != nullptr)
        scanUi->showAlert (UiServices::AlertKind::warning, "Plug-in scan stopped", reason);
}

juce::String PluginScanState::describeProgress() const
{
    auto settingsFolder = resultFile.getParentDirectory();
    auto listFile = UserSettings::getPluginListFilePath();

    // The list is compared by content, so rewriting it unchanged is no progress. "-" stands for a
    // missing list and cannot equal a hash.
    return (listFile.existsAsFile() ? juce::MD5 (listFile).toHexString() : juce::String ("-")) + "\n"
           + PluginScanProtocol::getCrashListFile (settingsFolder).loadFileAsString() + "\n"
           + PluginScanProtocol::getProgressFile (settingsFolder).loadFileAsString();
}

juce::String PluginScanState::describeSignsOfLife() const
{
    auto settingsFolder = resultFile.getParentDirectory();
    // Size and time instead of a hash, for example "2048@1700000000000". A rewrite with the same
    // content thus counts as a sign of life, though not as progress.
    auto stamp = [] (const juce::File& file)
    { return juce::String (file.getSize()) + "@" + juce::String (file.getLastModificationTime().toMilliseconds()); };

    return stamp (UserSettings::getPluginListFilePath()) + "\n"
           + stamp (PluginScanProtocol::getCrashListFile (settingsFolder)) + "\n"
           + resultFile.loadFileAsString() + "\n"
           + PluginScanProtocol::getProgressFile (settingsFolder).loadFileAsString();
}

void PluginScanState::watchRunningScanner()
{
    auto now = describeSignsOfLife();
    auto time = juce::Time::getMillisecondCounter();

    if (now != lastSignsOfLife)
    {
        lastSignsOfLife = now;
        lastSignOfLifeTime = time;
        return;
    }

    // A negative margin counts as 0, so the limit never falls below the time-out for one plug-in.
    const auto silenceLimit = (juce::uint32) PluginScanProtocol::getPluginTimeoutFromEnvironment()
                              + (juce::uint32) juce::jmax (0, Timeouts::scannerSilenceMarginMs.load());

    // The unsigned difference stays right when the millisecond counter wraps: from 4294967000 to
    // 704 it gives 1000.
    if (time - lastSignOfLifeTime > silenceLimit && ! endedForSilence)
    {
        // Its own watchdog would have ended a run stuck in a plug-in; this
        // one is stuck somewhere else. It is ended like a crashed run.
        juce::Logger::writeToLog ("Plug-in scanner showed no progress for " + juce::String (silenceLimit) + " ms; ending it");
        // Keeps later polls from killing again, and tells scannerEnded() that the exit code is not
        // the scanner's own.
        endedForSilence = true;
        scannerProcess->kill();
    }
}

void PluginScanState::scannerEnded()
{
    scanning = false;

    if (resultFile.loadFileAsString() == PluginScanProtocol::doneText)
    {
        finished = true;
        stopTimer();
        return;
    }

    // 0 stands for no usable code: there is no process, or it was killed for its silence.
    const auto exitCode = scannerProcess != nullptr && ! endedForSilence ? (int) scannerProcess->getExitCode() : 0;

    if (exitCode == PluginScanProtocol::exitUsage)
    {
        stopWithMessage ("The plug-in scanner did not accept its command line, so the scan was stopped.");
        return;
    }

    if (exitCode == PluginScanProtocol::exitCannotStore)
    {
        stopWithMessage ("The plug-in scanner could not store what it found in " + UserSettings::getPluginListFilePath().getFullPathName()
                         + ", so the scan was stopped.");
        return;
    }

    // Three runs that change nothing count 1, 2, 3 and end the scan; one that changes something in
    // between sets the count back to 0.
    runsWithoutProgress = describeProgress() == progressAtRunStart ? runsWithoutProgress + 1 : 0;

    if (runsWithoutProgress >= maxRunsWithoutProgress)
    {
        stopWithMessage ("The plug-in scanner ended " + juce::String (runsWithoutProgress) + " times in a row without getting any further"
                         + (exitCode != 0 ? " (exit code " + juce::String (exitCode) + ")" : juce::String())
                         + ", so the scan was stopped. The plug-ins found so far are kept.");
        return;
    }

    // Set before the restart, since a failing startScanner() clears it again through endScan().
    scanning = true;
    PluginScanProtocol::writeTextFile (resultFile, PluginScanProtocol::restartText);
    startScanner();
}

void PluginScanState::timerCallback()
{
    if (scanning && ! finished)
    {
        if (isScannerRunning())
            watchRunningScanner();
        else
            scannerEnded();
    }

    // Sent even when this tick has just stopped the timer, so listeners learn of the end.
    sendChangeMessage();
}

void PluginScanState::forceStop()
{
    if (scannerProcess != nullptr)
    {
        scannerProcess->kill();

        // Waiting for the killed scanner collects it at once; one the kernel
        // holds in a call it cannot leave yet is collected by the reaper as
        // soon as it ends. Either way no zombie is left, and no scanner works
        // on after the scan has ended.
        if (! scannerProcess->waitForProcessToFinish (juce::jmax (0, Timeouts::scannerKillWaitMs.load())))
            reaper.take (std::move (scannerProcess));

        // Does nothing when the reaper has taken the process, as the pointer is then already
        // empty.
        scannerProcess.reset();
    }

    endScan();
    sendChangeMessage();
}

//==============================================================================
void PluginScanState::Reaper::take (std::unique_ptr<juce::ChildProcess> process)
{
    processes.push_back (std::move (process));
    // This is the reaper's own timer, so endScan() stopping the scan's timer does not interrupt
    // the collecting.
    startTimer (watchIntervalMs);
}

void PluginScanState::Reaper::timerCallback()
{
    // Asking whether it runs collects a process that has ended.
    processes.erase (std::remove_if (processes.begin(), processes.end(), [] (const std::unique_ptr<juce::ChildProcess>& p)
                                     { return ! p->isRunning(); }),
                     processes.end());

    if (processes.empty())
        stopTimer();
}
