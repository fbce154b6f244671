#pragma once

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

class UiServices;
class UserSettings;

// The one plug-in scan of a process. Scans run in the separate scanner
// program, so a plug-in that crashes or hangs while it is examined cannot
// take the host down: this object starts the scanner, polls it every 500 ms
// and starts it again, with the same arguments, whenever it has ended
// without writing "done" into the result file. Every poll sends a change
// message; the list pages read the fields below directly.
//
// A scan always ends, and when it ends without "done" the user is told why:
//  - a scanner program that is missing or cannot be executed is not started;
//  - a scanner that says starting it again cannot help (it did not accept
//    its command line, or could not store the list) is not started again;
//  - runs that make no progress (the plug-in list, the crash list and the
//    plug-in being examined all as they were when the run started) are
//    counted, and maxRunsWithoutProgress of them in a row end the scan;
//  - a run that shows no sign of life (none of the protocol's files
//    changes) for longer than the scanner's own time-out for one plug-in
//    plus Timeouts::scannerSilenceMarginMs is ended; the scanner is then
//    stuck outside any plug-in's examination (while unloading one, say).
//
// One instance per settings object (shareFor): the plug-in manager and the
// editors' resources of the root with those settings hold it, so every
// processor and page of a program sees the same scan.
//
// Message thread only. The scanner's state is polled without waiting; the
// only pause is a force stop's wait for the killed scanner to end (at once,
// unless the kernel holds it in a call; at most Timeouts::scannerKillWaitMs).
class PluginScanState : public juce::Timer, public juce::ChangeBroadcaster
{
public:
    static constexpr int watchIntervalMs = 500;
    static constexpr int maxRunsWithoutProgress = 3;

    // scannerFolder and resultFile start at the program folder's
    // "HelperApps" and the settings folder's result file of these settings.
    explicit PluginScanState (UserSettings& settings);

    // The scan of these settings, made now when none is held.
    static std::shared_ptr<PluginScanState> shareFor (UserSettings& settings);
    // Stops watching; a running scanner is left to finish on its own.
    ~PluginScanState() override;

    // Starts the scanner with commandLine and the 500 ms watch. Checks
    // nothing about a scan already running; callers do. Why the scan
    // stopped, should it stop early, is told through ui, the services of
    // whoever started it, which outlive the scan.
    void startScan (UiServices& ui);

    // Kills the scanner, collects its process and ends the scan at once.
    void forceStop();

    void timerCallback() override;

    // The scanner program in scannerFolder.
    juce::File getScannerProgram() const;
    // A scanner process exists and has not ended yet.
    bool isScannerRunning() const;

    //==========================================================================
    juce::File scannerFolder;
    // The busy text reads "Scanning " + scanLabel + " plug-ins".
    juce::String scanLabel;
    // The scanner's arguments, the program itself first; every restart uses
    // them unchanged.
    juce::StringArray commandLine;
    std::unique_ptr<juce::ChildProcess> scannerProcess;
    juce::File resultFile;
    bool scanning = false;
    bool finished = true;

private:
    UiServices* scanUi = nullptr;

    // Starts the program of commandLine once. False, with the scan ended and
    // the user told, when it is missing, cannot be executed or fails to
    // start.
    bool startScanner();
    void endScan();
    void stopWithMessage (const juce::String& reason);

    // What the scanner leaves behind as it works: the plug-in list, the
    // crash list and the progress file. Equal texts mean no progress.
    juce::String describeProgress() const;
    // The same plus the result file, cheap enough to look at every poll.
    juce::String describeSignsOfLife() const;

    void watchRunningScanner();
    void scannerEnded();

    // Killed scanners that had not ended when a force stop stopped waiting
    // for them, asked about until they have (which collects them).
    class Reaper : private juce::Timer
    {
    public:
        void take (std::unique_ptr<juce::ChildProcess> process);

    private:
        void timerCallback() override;
        std::vector<std::unique_ptr<juce::ChildProcess>> processes;
    };

    Reaper reaper;
    juce::String progressAtRunStart;
    int runsWithoutProgress = 0;
    juce::String lastSignsOfLife;
    juce::uint32 lastSignOfLifeTime = 0;
    bool endedForSilence = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginScanState)
};
