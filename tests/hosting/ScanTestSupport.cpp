#include "ScanTestSupport.h"

#include "common/TestMessageLoop.h"

juce::File testPluginFile (const juce::String& relativePath)
{
    return juce::File (PLEXA_TEST_PLUGIN_DIR).getChildFile (relativePath);
}

void ScanTest::SetUp()
{
    state = std::make_unique<PluginScanState> (*scanSettings);
}

// The state is null if SetUp failed before making it, as the test framework still calls this.
void ScanTest::TearDown()
{
    if (state != nullptr && state->isScannerRunning())
        state->forceStop();

    state.reset();
    HostingTest::TearDown();
}

void ScanTest::installScanner (const juce::String& programPath)
{
    auto helperApps = folders.getProgramFolder().getChildFile ("HelperApps");
    helperApps.createDirectory();
    // The final argument lets a new link replace an earlier one, so a test can change scanners
    // midway.
    ASSERT_TRUE (juce::File (programPath).createSymbolicLink (helperApps.getChildFile ("Veltrop"), true));
}

void ScanTest::installFakeScanner (const juce::String& runs)
{
    installScanner (PLEXA_FAKE_SCANNER_PATH);

    // The old variable restores its value when it goes, so it goes first.
    fakeRuns.reset();
    // Without the reset, the new variable would be set first and the old one's destructor would
    // then undo it.
    fakeRuns = std::make_unique<ScopedEnvironmentVariable> ("PLEXA_FAKE_SCANNER_RUNS", runs);
}

// Each "run" line opens a record and the lines after it fill the latest one, so "run", "arg=VST",
// "arg=a=b" gives one run with the arguments "VST" and "a=b". Lines before the first "run" are
// ignored, and a missing log gives no runs.
std::vector<FakeScannerRun> ScanTest::fakeScannerRuns() const
{
    juce::StringArray lines;
    folders.getSettingsFolder().getChildFile ("FakeVeltropRuns").readLines (lines);

    std::vector<FakeScannerRun> runs;

    for (auto& line : lines)
    {
        if (line == "run")
            runs.emplace_back();
        else if (line.startsWith ("pid=") && ! runs.empty())
            runs.back().pid = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        else if (line.startsWith ("result=") && ! runs.empty())
            runs.back().resultAtStart = line.fromFirstOccurrenceOf ("=", false, false);
        else if (line.startsWith ("arg=") && ! runs.empty())
            runs.back().arguments.add (line.fromFirstOccurrenceOf ("=", false, false));
        else if (line == "wrote=done" && ! runs.empty())
            runs.back().wroteDone = true;
    }

    return runs;
}

bool ScanTest::waitForScanToFinish (int timeoutMs)
{
    auto finished = runMessageLoopUntil ([this]
                                         { return state->finished; },
                                         timeoutMs);

    // The last broadcast reaches the listeners after the state changed, and
    // the reload it causes reaches the plug-in manager after that.
    pumpMessages();
    pumpMessages();
    return finished;
}

std::unique_ptr<PluginScanOperations> ScanTest::makeOperations()
{
    auto& pm = manager();
    return std::make_unique<PluginScanOperations> (pm.formatManager,
                                                   pm.knownList,
                                                   crashListFile(),
                                                   pm.userSettings.getPluginListFile(),
                                                   *state,
                                                   ui,
                                                   [this] (bool busy)
                                                   { displayLog.add (busy ? 1 : 0); });
}

juce::AudioPluginFormat& ScanTest::format (const juce::String& name)
{
    for (auto* f : manager().formatManager.getFormats())
        if (f->getName() == name)
            return *f;

    // Returning a reference leaves no way to report an unknown name, so it throws, which fails the
    // test.
    throw std::runtime_error ("no plug-in format " + name.toStdString());
}
