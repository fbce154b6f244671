#pragma once

#include <juce_events/juce_events.h>

#include <memory>

// The one plug-in scan of a process. Scans run in the separate scanner
// program, so a plug-in that crashes or hangs while it is examined cannot
// take the host down: this object starts the scanner, polls it every 500 ms
// and starts it again, with the same arguments, whenever it has ended
// without writing "done" into the result file. Every poll sends a change
// message; the list pages read the fields below directly.
//
// The process-wide GUI theme owns the one instance (member scanState), so
// every processor and page of the process sees the same scan.
//
// Message thread only. The scanner's state is polled without waiting; the
// only pause is the fixed 50 ms of a force stop.
class PluginScanState : public juce::Timer, public juce::ChangeBroadcaster
{
public:
    static constexpr int watchIntervalMs = 500;
    static constexpr int forceStopPauseMs = 50;

    // scannerFolder and resultFile start at the program folder's
    // "HelperApps" and the settings folder's result file.
    PluginScanState();
    // Stops watching; a running scanner is left to finish on its own.
    ~PluginScanState() override;

    // Starts the scanner with commandLine and the 500 ms watch. Checks
    // nothing about a scan already running; callers do.
    void startScan();

    // Kills the scanner and ends the scan at once.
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
    bool startScanner();
    void endScan();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginScanState)
};
