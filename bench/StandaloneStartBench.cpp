// Where a person waits for the standalone program: from the moment it is
// started (exec) to its first window on the screen (mapped), and from OK in
// "Are you sure?" to the end of its process. The goals are half a second
// each on a quiet machine.
//
// Each iteration starts the program on the display the benchmark runs on
// (scripts/measure-start-quit.sh gives it a virtual one of its own), with
// settings, data and program folders of its own that a previous start has
// set up (no first-run questions), watches the display for its window,
// waits until it has loaded, asks it to close as a window manager would,
// answers "Are you sure?" with the Return key and waits for the process to
// end. The counters are means over the iterations, in milliseconds.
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
using Clock = std::chrono::steady_clock;

double millisecondsBetween (Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli> (to - from).count();
}

// A watch over the display's top-level windows, on a connection of its own
// (below, after the X headers).
class DisplayWatch;
std::unique_ptr<DisplayWatch> openDisplayWatch();
// The time the first top-level window titled title was mapped since the
// watch began (waiting up to timeoutMs), and that window.
std::optional<std::pair<Clock::time_point, unsigned long>> waitForWindowMapped (DisplayWatch&, const char* title, int timeoutMs);
// Asks the window to close as a window manager's close button does.
void askWindowToClose (DisplayWatch&, unsigned long window);
// Gives window the keyboard focus and presses and releases Return in it.
void pressReturnIn (DisplayWatch&, unsigned long window);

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
        char* argv[] = { const_cast<char*> (path.toRawUTF8()), nullptr };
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

        while (Clock::now() < deadline)
        {
            int status = 0;

            if (waitpid (pid, &status, WNOHANG) == pid)
            {
                ended = true;
                exitedNormally = WIFEXITED (status) && WEXITSTATUS (status) == 0;
                return Clock::now();
            }

            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }

        return {};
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

void BM_StandaloneFirstWindowAndQuit (benchmark::State& state)
{
    TemporaryFolder root ("plexa-start-bench");
    setTestFolderEnvironment (root.getFile());
    markFirstRunDone (root.getFile());
    // The program's own folder, as an installation has it.
    ScopedEnvironmentVariable programFolder ("PLEXA_PROGRAM_DIR", juce::File (programPath()).getParentDirectory().getFullPathName());
    // What the program writes of its own: its output here.
    const auto log = root / "program.log";

    auto watch = openDisplayWatch();

    if (watch == nullptr)
    {
        state.SkipWithError ("no X display");
        return;
    }

    double firstWindowMs = 0.0, quitMs = 0.0, quitMaxMs = 0.0, firstWindowMaxMs = 0.0;
    int runs = 0;

    for (auto _ : state)
    {
        watch = openDisplayWatch();
        StartedProgram program (programPath(), log);

        if (! program.isStarted())
        {
            state.SkipWithError ("the program did not start");
            return;
        }

        const auto mapped = waitForWindowMapped (*watch, "Plexa", 60000);

        if (! mapped)
        {
            state.SkipWithError (("no window; the program's output:\n" + log.loadFileAsString()).toRawUTF8());
            return;
        }

        const auto toWindow = millisecondsBetween (program.getStartTime(), mapped->first);

        // Everything it loads after the window, before the quit is asked.
        program.waitUntilQuiet (500, 30000);

        askWindowToClose (*watch, mapped->second);
        const auto question = waitForWindowMapped (*watch, "Are you sure?", 20000);

        if (! question)
        {
            state.SkipWithError ("no \"Are you sure?\" question");
            return;
        }

        // The question has its buttons once it is on the screen and the
        // program waits in its loop.
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        pressReturnIn (*watch, question->second);
        const auto confirmed = Clock::now();
        const auto ended = program.waitForEnd (30000);

        if (! ended || ! program.hasExitedNormally())
        {
            state.SkipWithError (("the program did not end normally; its output:\n" + log.loadFileAsString()).toRawUTF8());
            return;
        }

        const auto toEnd = millisecondsBetween (confirmed, *ended);
        firstWindowMs += toWindow;
        quitMs += toEnd;
        firstWindowMaxMs = juce::jmax (firstWindowMaxMs, toWindow);
        quitMaxMs = juce::jmax (quitMaxMs, toEnd);
        ++runs;
    }

    if (runs > 0)
    {
        state.counters["firstWindowMs"] = firstWindowMs / runs;
        state.counters["firstWindowMaxMs"] = firstWindowMaxMs;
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
BENCHMARK (BM_StandaloneFirstWindowAndQuit)->Iterations (numStarts())->UseRealTime()->Unit (benchmark::kMillisecond);
} // namespace

// Last in the file: the X headers define macros that clash with the
// framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace
{
class DisplayWatch
{
public:
    explicit DisplayWatch (Display* d) : display (d)
    {
        // A window manager makes these; the framework only takes them when
        // they exist as its windows are made, so without them its windows
        // would not take a close request.
        XInternAtom (display, "WM_PROTOCOLS", False);
        XInternAtom (display, "WM_DELETE_WINDOW", False);
        XInternAtom (display, "WM_TAKE_FOCUS", False);
        XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
        XSync (display, False);
    }

    ~DisplayWatch() { XCloseDisplay (display); }

    Display* const display;
    // Top-level windows mapped so far, with when the watch saw them.
    std::vector<std::pair<Window, Clock::time_point>> mapped;

    void drain()
    {
        while (XPending (display) > 0)
        {
            XEvent e;
            XNextEvent (display, &e);

            if (e.type == MapNotify)
                mapped.emplace_back (e.xmap.window, Clock::now());
        }
    }

    // The window's title as the framework sets it (UTF-8, which Xlib's
    // XFetchName does not hand out).
    juce::String titleOf (Window window) const
    {
        XTextProperty name {};
        juce::String title;

        if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
        {
            if (name.format == 8)
                title = juce::String::fromUTF8 ((const char*) name.value, (int) name.nitems);

            XFree (name.value);
        }

        return title;
    }
};

int ignoreXError (Display*, XErrorEvent*)
{
    // A window that went between its map and the question of its title.
    return 0;
}

std::unique_ptr<DisplayWatch> openDisplayWatch()
{
    XSetErrorHandler (ignoreXError);
    auto* display = XOpenDisplay (nullptr);
    return display != nullptr ? std::make_unique<DisplayWatch> (display) : nullptr;
}

std::optional<std::pair<Clock::time_point, unsigned long>> waitForWindowMapped (DisplayWatch& watch, const char* title, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    const auto fd = ConnectionNumber (watch.display);

    while (Clock::now() < deadline)
    {
        watch.drain();

        for (auto it = watch.mapped.begin(); it != watch.mapped.end(); ++it)
        {
            if (watch.titleOf (it->first) == title)
            {
                const auto found = std::make_pair (it->second, (unsigned long) it->first);
                watch.mapped.erase (watch.mapped.begin(), it + 1);
                return found;
            }
        }

        // Wakes as soon as the server has an event for this connection.
        fd_set readable;
        FD_ZERO (&readable);
        FD_SET (fd, &readable);
        timeval wait { 0, 20000 };
        select (fd + 1, &readable, nullptr, nullptr, &wait);
    }

    return {};
}

void askWindowToClose (DisplayWatch& watch, unsigned long window)
{
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom (watch.display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long) XInternAtom (watch.display, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent (watch.display, window, False, NoEventMask, &e);
    XFlush (watch.display);
}

void pressReturnIn (DisplayWatch& watch, unsigned long window)
{
    XSetInputFocus (watch.display, window, RevertToParent, CurrentTime);
    const auto key = XKeysymToKeycode (watch.display, XK_Return);
    XTestFakeKeyEvent (watch.display, key, True, CurrentTime);
    XTestFakeKeyEvent (watch.display, key, False, CurrentTime);
    XSync (watch.display, False);
}
} // namespace
