// The host's side of a scan: the scanner runs as a separate process (here a
// scripted stand-in) that the scan state polls every 500 ms and starts again
// until the result file says "done".
#include "ScanTestSupport.h"

#include "common/TestMessageLoop.h"
#include "common/TestPrograms.h"
#include "hosting/PluginScanProtocol.h"
#include "platform/Timeouts.h"

#include <csignal>
#include <sys/wait.h>

namespace
{
class ScanStateTest : public ScanTest
{
protected:
    void startWithArguments (const juce::StringArray& arguments)
    {
        state->commandLine = arguments;
        state->commandLine.insert (0, state->getScannerProgram().getFullPathName());
        state->startScan (ui);
    }

    // A case of a table: no messages, result file or runs of the cases
    // before, and the stand-in scripted anew.
    void startFreshScan (const juce::String& runs)
    {
        ui.shown.clear();
        resultFile().deleteFile();
        folders.getSettingsFolder().getChildFile ("FakeVeltropRuns").deleteFile();
        installFakeScanner (runs);
        startWithArguments ({"VST"});
    }
};

struct BroadcastCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};
} // namespace

TEST_F (ScanStateTest, RestartsAScannerThatEndsEarlyWithTheSameArgumentsUntilItReportsDone)
{
    installFakeScanner ("exit|crash|write:done");
    const juce::StringArray arguments{"VST3", "/opt/my plugins;/usr/lib/vst3"};

    startWithArguments (arguments);
    EXPECT_TRUE (state->scanning);
    EXPECT_FALSE (state->finished);
    EXPECT_TRUE (state->isTimerRunning());

    ASSERT_TRUE (waitForScanToFinish());

    auto runs = fakeScannerRuns();
    ASSERT_EQ (runs.size(), 3u);

    // The first start leaves the result file alone; each restart finds
    // "start" in it.
    EXPECT_EQ (runs[0].resultAtStart, "<absent>");
    EXPECT_EQ (runs[1].resultAtStart, "start");
    EXPECT_EQ (runs[2].resultAtStart, "start");

    // One argument per item, spaces and semicolons untouched, every time.
    for (auto& run : runs)
        EXPECT_EQ (run.arguments, arguments);

    EXPECT_FALSE (state->scanning);
    EXPECT_TRUE (state->finished);
    EXPECT_FALSE (state->isTimerRunning());
    EXPECT_EQ (resultFile().loadFileAsString(), "done");
}

TEST_F (ScanStateTest, OnlyExactlyDoneEndsTheScan)
{
    struct Case
    {
        const char* resultBefore; // nullptr: no result file
        const char* runs;
        size_t expectedRuns;
    };

    const Case cases[] = {
        {nullptr, "write:done", 1},
        {nullptr, "write:done\\n|write:done", 2}, // a line end spoils it
        {nullptr, "write:Done|write:done", 2},
        {nullptr, "write: done|write:done", 2},
        {nullptr, "write:|write:done", 2},
        // A scanner that ends at once, leaving the result of the previous
        // complete scan, ends the new scan as done.
        {"done", "exit", 1},
        {"start", "exit|write:done", 2},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.runs) + " after " + (c.resultBefore != nullptr ? c.resultBefore : "nothing"));

        resultFile().deleteFile();
        folders.getSettingsFolder().getChildFile ("FakeVeltropRuns").deleteFile();
        installFakeScanner (c.runs);

        if (c.resultBefore != nullptr)
            resultFile().replaceWithText (c.resultBefore);

        startWithArguments ({"VST"});
        ASSERT_TRUE (waitForScanToFinish());
        EXPECT_EQ (fakeScannerRuns().size(), c.expectedRuns);
    }
}

TEST_F (ScanStateTest, ForceStopKillsTheScannerAndEndsTheScanAtOnce)
{
    installFakeScanner ("hang");
    BroadcastCounter counter;
    state->addChangeListener (&counter);

    startWithArguments ({"VST3", "/usr/lib/vst3"});
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return fakeScannerRuns().size() == 1; },
                                      5000));
    ASSERT_TRUE (state->isScannerRunning());

    // The watch keeps broadcasting while the scanner runs.
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return counter.count >= 2; },
                                      3000));

    auto before = counter.count;
    state->forceStop();

    // Ended and collected: no child process, not even a zombie.
    EXPECT_TRUE (childProcessesOf ((int) ::getpid()).isEmpty()) << childProcessesOf ((int) ::getpid()).joinIntoString ("\n");
    EXPECT_FALSE (state->isScannerRunning());
    EXPECT_FALSE (state->scanning);
    EXPECT_TRUE (state->finished);
    EXPECT_FALSE (state->isTimerRunning());

    pumpMessages();
    EXPECT_EQ (counter.count, before + 1);

    // Nothing starts it again, not once the watch's period has come twice
    // more (a timer of that period started now has fired twice).
    ASSERT_TRUE (waitForTimerPeriods (PluginScanState::watchIntervalMs, 2));
    EXPECT_EQ (fakeScannerRuns().size(), 1u);

    state->removeChangeListener (&counter);
}

// A killed scanner can take a while to end (the kernel finishes a call it is
// in first); the force stop does not wait for it longer than its time-out, and
// the scanner is collected as soon as it has ended, so no zombie stays.
TEST_F (ScanStateTest, AKilledScannerThatEndsLaterIsCollectedThen)
{
    const Timeouts::ScopedValue noWait (Timeouts::scannerKillWaitMs, 0);
    installFakeScanner ("hang");

    for (int round = 0; round < 5; ++round)
    {
        startWithArguments ({"VST"});
        ASSERT_TRUE (runMessageLoopUntil ([this, round]
                                          { return (int) fakeScannerRuns().size() == round + 1; },
                                          5000));
        state->forceStop();
        EXPECT_FALSE (state->scanning);
        EXPECT_TRUE (state->finished);

        EXPECT_TRUE (runMessageLoopUntil ([]
                                          { return childProcessesOf ((int) ::getpid()).isEmpty(); },
                                          3000))
            << childProcessesOf ((int) ::getpid()).joinIntoString ("\n");
    }
}

TEST_F (ScanStateTest, AScannerThatCannotBeStartedEndsTheScanWithAMessage)
{
    // No scanner installed.
    startWithArguments ({"VST"});

    EXPECT_FALSE (state->scanning);
    EXPECT_TRUE (state->finished);
    EXPECT_FALSE (state->isTimerRunning());
    EXPECT_EQ (state->scannerProcess, nullptr);
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].kind, "warning");
    EXPECT_EQ (ui.shown[0].title, "Plug-in scan stopped");
    EXPECT_TRUE (ui.shown[0].text.contains (state->getScannerProgram().getFullPathName()));
}

TEST_F (ScanStateTest, ARestartThatFailsEndsTheScanInsteadOfRetryingForEver)
{
    installFakeScanner ("exit");
    startWithArguments ({"VST"});
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return fakeScannerRuns().size() == 1 && ! state->isScannerRunning(); },
                                      5000));

    // The program disappears while the scan runs.
    state->getScannerProgram().deleteFile();

    ASSERT_TRUE (waitForScanToFinish (3000));
    EXPECT_FALSE (state->scanning);
    EXPECT_EQ (fakeScannerRuns().size(), 1u);
    EXPECT_TRUE (ui.titles().contains ("Plug-in scan stopped"));
}

TEST_F (ScanStateTest, DestroyingTheStateLeavesTheScannerRunning)
{
    installFakeScanner ("hang");
    startWithArguments ({"VST"});
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return fakeScannerRuns().size() == 1; },
                                      5000));

    auto pid = (pid_t) fakeScannerRuns()[0].pid;
    ASSERT_GT (pid, 0);

    state.reset();
    pumpMessages();

    int status = 0;
    EXPECT_EQ (::waitpid (pid, &status, WNOHANG), 0) << "the scanner ended with the state";

    // A kill the state sent (the framework kills with SIGKILL) would end the
    // scanner before this signal does.
    ::kill (pid, SIGTERM);
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGTERM) << "the scanner was killed with the state";
}

//==============================================================================
// A scan always ends, and when it ends without "done" the user is told why.

TEST_F (ScanStateTest, AScannerFileThatCannotBeExecutedIsNeverStarted)
{
    auto helperApps = folders.getProgramFolder().getChildFile ("HelperApps");
    ASSERT_TRUE (helperApps.createDirectory());
    ASSERT_TRUE (helperApps.getChildFile ("Veltrop").replaceWithText ("#!/bin/sh\necho not allowed to run\n"));
    ASSERT_TRUE (helperApps.getChildFile ("Veltrop").setExecutePermission (false));

    startWithArguments ({"VST"});
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return state->finished && ! ui.shown.empty(); },
                                      20000));

    EXPECT_FALSE (state->scanning);
    EXPECT_TRUE (state->finished);
    EXPECT_FALSE (state->isTimerRunning());
    EXPECT_EQ (state->scannerProcess, nullptr);
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].title, "Plug-in scan stopped");
    EXPECT_TRUE (ui.shown[0].text.contains ("cannot be executed")) << ui.shown[0].text;
}

TEST_F (ScanStateTest, AScannerThatKeepsEndingWithoutDoneEndsTheScanWithItsReason)
{
    struct Case
    {
        const char* runs;
        size_t expectedRuns;
        const char* reason;
    };

    const Case cases[] = {
        // Runs that leave everything as they found it are counted.
        {"exit", PluginScanState::maxRunsWithoutProgress, "without getting any further"},
        {"crash", PluginScanState::maxRunsWithoutProgress, "without getting any further"},
        {"exit:7", PluginScanState::maxRunsWithoutProgress, "exit code 7"},
        // The scanner says that starting it again cannot help.
        {"exit:2", 1, "did not accept its command line"},
        {"exit:4", 1, "could not store"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.runs);
        startFreshScan (c.runs);
        ASSERT_TRUE (waitForScanToFinish (10000));

        EXPECT_EQ (fakeScannerRuns().size(), c.expectedRuns);
        EXPECT_FALSE (state->scanning);
        EXPECT_FALSE (state->isTimerRunning());
        ASSERT_EQ (ui.shown.size(), 1u);
        EXPECT_EQ (ui.shown[0].title, "Plug-in scan stopped");
        EXPECT_TRUE (ui.shown[0].text.contains (c.reason)) << ui.shown[0].text;

        // Nothing starts it again, not once the watch's period has come
        // twice more.
        ASSERT_TRUE (waitForTimerPeriods (PluginScanState::watchIntervalMs, 2));
        EXPECT_EQ (fakeScannerRuns().size(), c.expectedRuns);
    }
}

TEST_F (ScanStateTest, RunsThatGetFurtherAreStartedAgainAsOftenAsTheyNeed)
{
    // Each run dies on a plug-in of its own, as a scan of many crashing
    // plug-ins does: more runs than the no-progress limit, and no message.
    installFakeScanner ("progress|progress|progress|progress|write:done");

    startWithArguments ({"VST"});
    ASSERT_TRUE (waitForScanToFinish (15000));

    EXPECT_EQ (fakeScannerRuns().size(), 5u);
    EXPECT_EQ (resultFile().loadFileAsString(), "done");
    EXPECT_TRUE (ui.shown.empty()) << ui.titles().joinIntoString (", ");
}

TEST_F (ScanStateTest, AScannerThatShowsNoSignOfLifeIsEnded)
{
    // The scanner gives a plug-in 200 ms; the host gives a silent run that
    // plus 300 ms from its start. A machine too busy to start the stand-in
    // within that has it ended before it has logged its run, as silent runs
    // are: so the host's own count of runs is read from its message, and
    // the runs the stand-in logged are at most that many.
    ScopedEnvironmentVariable pluginTimeout (PluginScanProtocol::timeoutVariable, "200");
    const Timeouts::ScopedValue margin (Timeouts::scannerSilenceMarginMs, 300);

    // Stuck after writing "done" (a plug-in that hangs while it is unloaded):
    // ended, and the scan is done; no run comes after one that wrote "done".
    {
        SCOPED_TRACE ("donehang");
        startFreshScan ("donehang");
        ASSERT_TRUE (waitForScanToFinish (15000));

        const auto runs = fakeScannerRuns();
        EXPECT_EQ (resultFile().loadFileAsString(), "done");
        EXPECT_TRUE (ui.shown.empty()) << ui.titles().joinIntoString (", ");
        EXPECT_FALSE (state->isScannerRunning());

        for (size_t i = 0; i + 1 < runs.size(); ++i)
            EXPECT_FALSE (runs[i].wroteDone) << "run " << i + 1 << " of " << runs.size() << " wrote \"done\" and was started again";

        // Every run is gone, none left hanging or uncollected.
        EXPECT_TRUE (childProcessesOf ((int) ::getpid()).isEmpty()) << childProcessesOf ((int) ::getpid()).joinIntoString ("\n");
    }

    // Stuck for good: every run ended, then the scan, with a message.
    {
        SCOPED_TRACE ("hang");
        startFreshScan ("hang");
        ASSERT_TRUE (waitForScanToFinish (15000));

        EXPECT_FALSE (state->isScannerRunning());
        EXPECT_NE (resultFile().loadFileAsString(), "done");
        ASSERT_EQ (ui.shown.size(), 1u) << ui.titles().joinIntoString (", ");
        EXPECT_EQ (ui.shown[0].title, "Plug-in scan stopped");
        EXPECT_TRUE (ui.shown[0].text.contains ("ended " + juce::String (PluginScanState::maxRunsWithoutProgress) + " times in a row")) << ui.shown[0].text;
        EXPECT_LE (fakeScannerRuns().size(), (size_t) PluginScanState::maxRunsWithoutProgress);
        EXPECT_TRUE (childProcessesOf ((int) ::getpid()).isEmpty()) << childProcessesOf ((int) ::getpid()).joinIntoString ("\n");
    }
}
