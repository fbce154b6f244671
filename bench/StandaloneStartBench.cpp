// Where a person waits for the standalone program: from the moment it is
// started (exec) to its first window on the screen (mapped), to the first
// picture in it (anything but the black of a window nothing painted yet), to
// an editor that answers (a click on its Layers button opens the Layers
// menu), and from OK in "Are you sure?" to the end of its process. The goals
// on a quiet machine: half a second to the window and to the end, the
// picture when the window is mapped, and the menu within a second of the
// start.
//
// Each iteration starts the program on the display the benchmark runs on
// (scripts/measure-start-quit.sh gives it a virtual one of its own), with
// settings, data and program folders of its own that a previous start has
// set up (no first-run questions; empty, or with the generated libraries), watches the display for its window,
// waits until it has loaded, asks it to close as a window manager would,
// answers "Are you sure?" with the Return key and waits for the process to
// end. The counters are means over the iterations, in milliseconds;
// usableCpuMs is the CPU time the program itself (all its threads) had used
// when its Layers menu opened, which is about what the wait comes to on a
// machine where nothing else takes the CPU.
#include "GeneratedLibraries.h"
#include "app/ProgramWindows.h"
#include "common/TestFolders.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
using Clock = ProgramWindows::Clock;

double millisecondsBetween (Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli> (to - from).count();
}

// The started program's process.
class StartedProgram
{
public:
    StartedProgram (const juce::String& path, const juce::File& log)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        char* argv[] = {const_cast<char*> (path.toRawUTF8()), nullptr};
        startedAt = Clock::now();

        if (posix_spawn (&pid, path.toRawUTF8(), &actions, nullptr, argv, environ) != 0)
            pid = 0;

        posix_spawn_file_actions_destroy (&actions);
    }

    ~StartedProgram()
    {
        if (pid > 0 && ! ended)
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    bool isStarted() const noexcept { return pid > 0; }
    Clock::time_point getStartTime() const noexcept { return startedAt; }

    // When it ended, waiting up to timeoutMs.
    std::optional<Clock::time_point> waitForEnd (int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

        for (;;)
        {
            int status = 0;

            if (waitpid (pid, &status, WNOHANG) == pid)
            {
                ended = true;
                exitedNormally = WIFEXITED (status) && WEXITSTATUS (status) == 0;
                return Clock::now();
            }

            if (Clock::now() >= deadline)
                return {};

            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    }

    bool hasExitedNormally() const noexcept { return exitedNormally; }

    // CPU seconds the process has used so far (all its threads).
    double cpuSeconds() const
    {
        const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString().fromLastOccurrenceOf (")", false, false), " ", {});
        const auto ticks = (double) (fields[12].getLargeIntValue() + fields[13].getLargeIntValue());
        return ticks / (double) sysconf (_SC_CLK_TCK);
    }

    // Waits until the process has used no CPU for quietMs (it has loaded
    // what it loads after its window), up to timeoutMs.
    void waitUntilQuiet (int quietMs, int timeoutMs) const
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
        auto last = cpuSeconds();
        auto quietSince = Clock::now();

        while (Clock::now() < deadline)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            const auto now = cpuSeconds();

            // Its idle timers cost a little; loading costs far more.
            if (now - last > 0.02)
                quietSince = Clock::now();
            else if (millisecondsBetween (quietSince, Clock::now()) >= quietMs)
                return;

            last = now;
        }
    }

private:
    pid_t pid = 0;
    Clock::time_point startedAt;
    bool ended = false, exitedNormally = false;
};

juce::String programPath()
{
    return PLEXA_APP_PATH;
}

// The middle of the Layers button in the main window: inside the window's
// 2-pixel border, the header's bottom 30 pixels, its left 120.
constexpr struct
{
    int x, y;
} layersButton{2 + 60, 2 + 112 - 15};

void BM_StandaloneFirstWindowAndQuit (benchmark::State& state)
{
    TemporaryFolder ownRoot ("plexa-start-bench");
    // Empty folders, or the generated libraries with their database.
    const auto& root = state.range (0) == 0 ? ownRoot.getFile() : GeneratedLibraries::get().getRoot();
    setTestFolderEnvironment (root);
    markFirstRunDone (root);
    // The program's own folder, as an installation has it.
    ScopedEnvironmentVariable programFolder ("PLEXA_PROGRAM_DIR", juce::File (programPath()).getParentDirectory().getFullPathName());
    // What the program writes of its own: its output here.
    const auto log = ownRoot / "program.log";

    // Open throughout: an X server that loses its last client resets, and
    // refuses new ones meanwhile.
    const ProgramWindows keepsTheServer;

    if (! keepsTheServer.isOpen())
    {
        state.SkipWithError ("no X display");
        return;
    }

    double firstWindowMs = 0.0, quitMs = 0.0, quitMaxMs = 0.0, firstWindowMaxMs = 0.0;
    double firstPictureMs = 0.0, firstPictureMaxMs = 0.0, usableMs = 0.0, usableMaxMs = 0.0, usableCpuMs = 0.0;
    int runs = 0;

    for (auto _ : state)
    {
        ProgramWindows windows;
        StartedProgram program (programPath(), log);

        if (! program.isStarted())
        {
            state.SkipWithError ("the program did not start");
            return;
        }

        const auto mapped = windows.waitForWindow ("Plexa", 60000);

        if (! mapped)
        {
            state.SkipWithError (("no window after " + juce::String (millisecondsBetween (program.getStartTime(), Clock::now())) + " ms (display " + juce::String ((int) windows.isOpen()) + ", ended " + juce::String ((int) program.waitForEnd (0).has_value()) + "); the program's output:\n" + log.loadFileAsString()).toRawUTF8());
            return;
        }

        const auto toWindow = millisecondsBetween (program.getStartTime(), mapped->when);

        // Looked at as often as the window system answers; the picture was
        // there when the look that found it was asked for.
        auto lookedAt = Clock::now();

        while (! windows.showsPicture (mapped->window) && millisecondsBetween (program.getStartTime(), Clock::now()) < 60000)
            lookedAt = Clock::now();

        const auto toPicture = millisecondsBetween (program.getStartTime(), lookedAt);

        // A click on the Layers button (the header's bottom left, inside
        // the window's border) every 50 ms until its menu shows.
        std::optional<ProgramWindows::Mapped> menu;

        while (! menu && millisecondsBetween (program.getStartTime(), Clock::now()) < 60000)
        {
            windows.click (mapped->window, layersButton.x, layersButton.y);
            menu = windows.waitForAnyWindow (50);
        }

        if (! menu)
        {
            state.SkipWithError ("the Layers menu never opened");
            return;
        }

        const auto toUsable = millisecondsBetween (program.getStartTime(), menu->when);
        // What the start cost the program itself until then, all its
        // threads: what the wait comes to where nothing else takes the CPU.
        const auto usableCpu = 1000.0 * program.cpuSeconds();
        windows.pressEscape (menu->window);

        // Everything it loads after the window, before the quit is asked.
        program.waitUntilQuiet (500, 30000);

        windows.askToClose (mapped->window);
        const auto question = windows.waitForWindow ("Are you sure?", 20000);

        if (! question)
        {
            state.SkipWithError ("no \"Are you sure?\" question");
            return;
        }

        // The question has its buttons once it is on the screen and the
        // program waits in its loop.
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        windows.pressReturn (question->window);
        const auto confirmed = Clock::now();
        const auto ended = program.waitForEnd (30000);

        if (! ended || ! program.hasExitedNormally())
        {
            state.SkipWithError (("the program did not end normally; its output:\n" + log.loadFileAsString()).toRawUTF8());
            return;
        }

        const auto toEnd = millisecondsBetween (confirmed, *ended);
        firstWindowMs += toWindow;
        firstPictureMs += toPicture;
        usableMs += toUsable;
        usableCpuMs += usableCpu;
        quitMs += toEnd;
        firstWindowMaxMs = juce::jmax (firstWindowMaxMs, toWindow);
        firstPictureMaxMs = juce::jmax (firstPictureMaxMs, toPicture);
        usableMaxMs = juce::jmax (usableMaxMs, toUsable);
        quitMaxMs = juce::jmax (quitMaxMs, toEnd);
        ++runs;
    }

    if (runs > 0)
    {
        state.counters["firstWindowMs"] = firstWindowMs / runs;
        state.counters["firstWindowMaxMs"] = firstWindowMaxMs;
        state.counters["firstPictureMs"] = firstPictureMs / runs;
        state.counters["firstPictureMaxMs"] = firstPictureMaxMs;
        state.counters["usableMs"] = usableMs / runs;
        state.counters["usableMaxMs"] = usableMaxMs;
        state.counters["usableCpuMs"] = usableCpuMs / runs;
        state.counters["quitMs"] = quitMs / runs;
        state.counters["quitMaxMs"] = quitMaxMs;
    }
}
// Starts per run; the smoke run takes one.
int numStarts()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("PLEXA_START_RUNS", {}).getIntValue();
    return fromEnvironment > 0 ? fromEnvironment : 5;
}
// In empty folders, and with 10,000 patches in 20 libraries and their
// database.
BENCHMARK (BM_StandaloneFirstWindowAndQuit)->Arg (0)->Arg (1)->Iterations (numStarts())->UseRealTime()->Unit (benchmark::kMillisecond);
} // namespace
