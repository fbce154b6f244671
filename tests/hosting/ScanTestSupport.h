#pragma once

#include "common/TestMessageLoop.h"
#include "hosting/HostingTestSupport.h"
#include "hosting/PluginScanOperations.h"
#include "hosting/PluginScanState.h"

#include <functional>
#include <memory>
#include <vector>

// A file of the plug-ins the build makes for the tests.
juce::File testPluginFile (const juce::String& relativePath);

// One run of the scripted stand-in scanner: what the result file held when
// it started ("<absent>" when there was none), its arguments, and whether it
// got as far as writing "done" ("donehang").
struct FakeScannerRun
{
    int pid = 0;
    juce::String resultAtStart;
    juce::StringArray arguments;
    bool wroteDone = false;
};

// A scan test: fresh folders, scripted UI, the plug-in manager on demand,
// and one scan state. A scanner still running at the end is stopped.
class ScanTest : public HostingTest
{
protected:
    juce::SharedResourcePointer<UserSettings> scanSettings;
    std::unique_ptr<PluginScanState> state;

    void SetUp() override;
    void TearDown() override;

    // Installs a program as the scanner "Veltrop" in the program folder's
    // "HelperApps", where the scan state looks for it.
    void installScanner (const juce::String& programPath);
    void installRealScanner() { installScanner (PLEXA_SCANNER_PATH); }
    // The stand-in, with one action per run (see FakeVeltrop.cpp).
    void installFakeScanner (const juce::String& runs);

    std::vector<FakeScannerRun> fakeScannerRuns() const;

    bool waitForScanToFinish (int timeoutMs = 10000);

    juce::File resultFile() const { return folders.getSettingsFolder().getChildFile ("VeltropResult"); }
    juce::File crashListFile() const { return folders.getSettingsFolder().getChildFile ("RecentlyCrashedPluginsList"); }

    // The scan operations of a list page over the plug-in manager; each
    // look at the scan state is recorded in displayLog (1 busy, 0 idle).
    std::unique_ptr<PluginScanOperations> makeOperations();
    juce::Array<int> displayLog;

    juce::AudioPluginFormat& format (const juce::String& name);

private:
    std::unique_ptr<ScopedEnvironmentVariable> fakeRuns;
};
