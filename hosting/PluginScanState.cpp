#include "hosting/PluginScanState.h"

#include "core/UserSettings.h"
#include "hosting/PluginScanProtocol.h"
#include "platform/UiServices.h"

PluginScanState::PluginScanState()
{
    juce::SharedResourcePointer<UserSettings> settings;
    scannerFolder = settings->getHelperAppsFolder();
    resultFile = PluginScanProtocol::getResultFile (settings->getSettingsFolder());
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

void PluginScanState::startScan()
{
    scanning = true;
    finished = false;

    if (startScanner())
        startTimer (watchIntervalMs);
    else
        sendChangeMessage();
}

bool PluginScanState::startScanner()
{
    scannerProcess.reset();

    auto process = std::make_unique<juce::ChildProcess>();
    auto program = juce::File::createFileWithoutCheckingPath (commandLine[0]);

    // Neither output stream is read: a plug-in that fills a pipe would block
    // the scanner.
    if (commandLine.isEmpty() || ! program.existsAsFile() || ! process->start (commandLine, 0))
    {
        // Restarting every 500 ms could not help: end the scan and say why.
        endScan();
        UiServices::get().showAlert (UiServices::AlertKind::warning,
                                     "Plug-in scan stopped",
                                     "The plug-in scanner \"" + program.getFullPathName()
                                         + "\" could not be started, so the scan was stopped.");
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

void PluginScanState::timerCallback()
{
    if (scanning && ! finished && ! isScannerRunning())
    {
        scanning = false;

        if (resultFile.loadFileAsString() == PluginScanProtocol::doneText)
        {
            finished = true;
            stopTimer();
        }
        else
        {
            scanning = true;
            PluginScanProtocol::writeTextFile (resultFile, PluginScanProtocol::restartText);
            startScanner();
        }
    }

    sendChangeMessage();
}

void PluginScanState::forceStop()
{
    if (scannerProcess != nullptr)
        scannerProcess->kill();

    endScan();
    juce::Thread::sleep (forceStopPauseMs);

    // Collects the killed process, so no zombie is left behind.
    isScannerRunning();

    sendChangeMessage();
}
