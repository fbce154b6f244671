// Opening the main editor on a patch of 16 instrument layers (and the
// master): the panels, the layer stack and one strip per layer, laid out at
// the window's size, then closed. The goal is under 250 ms.
//
// The open editor at rest: the message thread's CPU while the editor shows
// 1 or 16 layers on the screen and silent blocks play, no note. The goal is
// that 16 layers cost at most 1.5 times what 1 layer costs. The blocks come
// from a device's thread, or, as in the standalone program without a sound
// card, from the message thread itself.
//
// The same with the main window minimised or hidden, against no editor at
// all (BM_HiddenWindowAgainstNone below).
//
// A plug-in instance with no editor at rest (BM_IdlePluginWithoutEditor
// below): the whole process and the framework's timer thread, 1 and 16
// layers. The goals: 16 layers cost at most 1.2 times what 1 layer costs,
// and the timer thread less than 0.5% of a core.
#include "app/IdleDeviceRender.h"
#include "app/WindowManagerStandIn.h"
#include "engine/processor/PlexaProcessor.h"
#include "engine/render/Transport.h"
#include "gui/main/PlexaEditor.h"
#include "gui/main/ProgramRoot.h"
#include "platform/ScriptedUiServices.h"

#include "common/TestFolders.h"

#include <benchmark/benchmark.h>

// The framework's message dispatch on Linux, as its own plug-in message
// thread calls it (not declared in its headers).
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <numeric>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <vector>

namespace
{
void BM_OpenEditorOn16Layers (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root ("plexa-bench");
    setTestFolderEnvironment (root.getFile());

    // The editors' resources (the theme with them) come with a root's first
    // editor (ThemeBench measures the theme); here they are there already,
    // as for every later editor.
    juce::SharedResourcePointer<UserSettings> settings;
    ScriptedUiServices ui;
    ProgramRoot programRoot (*settings, ui);
    programRoot.getEditorResources();
    PlexaProcessor processor (programRoot, PlexaProcessor::Mode::plugin);

    while (processor.getLayers().getInstrumentLayers().size() < 16 && processor.getLayerCommands().addInstrumentLayer() != nullptr)
    {
    }

    state.counters["layers"] = (double) processor.getLayers().getInstrumentLayers().size();

    const auto paint = state.range (0) != 0;

    for (auto _ : state)
    {
        auto editor = std::make_unique<PlexaEditor> (processor);

        // The first picture of the window, as the window system asks for it.
        if (paint)
        {
            auto picture = editor->createComponentSnapshot (editor->getLocalBounds());
            benchmark::DoNotOptimize (picture.getWidth());
        }

        benchmark::DoNotOptimize (editor.get());
        editor.reset();
    }
}
// Built and laid out; built, laid out and painted once.
BENCHMARK (BM_OpenEditorOn16Layers)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

void ignoreXErrorsOfABareWindow();

// The message loop as the program runs it: it sleeps until the window
// system, a timer or a posted message has something for it. (The
// framework's loop that runs for a given time wakes every millisecond to
// look at the clock, which alone costs several percent of a core.)
void runMessageLoopAsTheProgramDoes (int milliseconds)
{
    auto done = std::make_shared<bool> (false);
    juce::Timer::callAfterDelay (milliseconds, [done]
                                 { *done = true; });

    while (! *done)
        juce::dispatchNextMessageOnSystemQueue (false);
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1.0e-6;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// Silent blocks at the real-time pace on a thread of their own, as a device
// would call the processor, so the meters and lamps have blocks to follow.
class SilentBlocks
{
public:
    explicit SilentBlocks (PlexaProcessor& p)
        : processor (p)
    {
        processor.prepareToPlay (sampleRate, blockSize);
        thread = std::thread ([this]
                              { run(); });
    }

    ~SilentBlocks()
    {
        running = false;
        thread.join();
        processor.releaseResources();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, processor.getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration<double> (blockSize / sampleRate);
        auto next = std::chrono::steady_clock::now();

        while (running)
        {
            buffer.clear();
            midi.clear();
            processor.processBlock (buffer, midi);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
    }

    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 512;

    PlexaProcessor& processor;
    std::atomic<bool> running{true};
    std::thread thread;
};

// What one turn of the message loop as the program runs it cost: the
// message thread's own CPU time (paints included) and the whole process's
// (every thread: the blocks' device thread, the render threads, the
// message thread, the framework's timer thread).
struct Costs
{
    double messageThread = 0.0, process = 0.0, wall = 0.0;

    void measure (int milliseconds)
    {
        const auto threadStart = threadCpuSeconds();
        const auto processStart = processCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        runMessageLoopAsTheProgramDoes (milliseconds);
        messageThread += threadCpuSeconds() - threadStart;
        process += processCpuSeconds() - processStart;
        wall += std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
    }

    double percentOf (double seconds) const { return wall > 0.0 ? 100.0 * seconds / wall : 0.0; }
};

// A processor with numLayers instrument layers at rest: silent blocks from
// a device's thread, or, as in the standalone program without a sound card,
// from the message thread itself; no note.
struct IdleEngine
{
    IdleEngine (int numLayers, bool withoutDevice)
        : processor (programRoot, withoutDevice ? PlexaProcessor::Mode::standalone : PlexaProcessor::Mode::plugin)
        , idleBlocks (processor.getTransport())
    {
        while (processor.getLayers().getInstrumentLayers().size() < numLayers && processor.getLayerCommands().addInstrumentLayer() != nullptr)
        {
        }

        if (withoutDevice)
            idleBlocks.setIdle (true);
        else
            deviceBlocks = std::make_unique<SilentBlocks> (processor);
    }

    ~IdleEngine()
    {
        deviceBlocks.reset();
        idleBlocks.setIdle (false);
    }

    // The main editor in a bare window of its own: nothing waits for a
    // window manager to answer, and the properties only a window manager
    // would read are refused harmlessly. The first pictures and the layer
    // stack's start-up work are over when it returns.
    std::unique_ptr<PlexaEditor> openEditor()
    {
        auto editor = std::make_unique<PlexaEditor> (processor);
        ignoreXErrorsOfABareWindow();
        editor->addToDesktop (0);
        editor->setVisible (true);
        runMessageLoopAsTheProgramDoes (500);
        return editor;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root{"plexa-bench"};
    const bool foldersSet = (setTestFolderEnvironment (root.getFile()), true);
    // A standalone editor asks its first-run questions; nobody answers here.
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi{ui};
    // The program's root, whose editors' resources (the theme with them) are
    // made before the measured editor, as for every later editor.
    juce::SharedResourcePointer<UserSettings> settings;
    ProgramRoot programRoot{*settings, ui};
    const bool resourcesMade = (programRoot.getEditorResources(), true);
    PlexaProcessor processor;
    IdleDeviceRender idleBlocks;
    std::unique_ptr<SilentBlocks> deviceBlocks;
};

// Each round is a fixed time of the message loop as the program runs it.
constexpr int roundMs = 250;

void BM_IdleEditorMessageThread (benchmark::State& state)
{
    IdleEngine engine ((int) state.range (0), state.range (1) != 0);
    state.counters["layers"] = (double) engine.processor.getLayers().getInstrumentLayers().size();
    auto editor = engine.openEditor();
    Costs costs;

    for (auto _ : state)
        costs.measure (roundMs);

    state.counters["messageThreadCpuPercent"] = costs.percentOf (costs.messageThread);
    state.counters["processCpuPercent"] = costs.percentOf (costs.process);
    state.counters["beyondEditorCpuPercent"] = costs.percentOf (costs.process - costs.messageThread);
    editor->removeFromDesktop();
}
// 1 and 16 instrument layers; blocks from a device's thread, or from the
// message thread without a device.
BENCHMARK (BM_IdleEditorMessageThread)->ArgsProduct ({{1, 16}, {0, 1}})->UseRealTime()->Unit (benchmark::kMillisecond);

// The CPU time the framework's timer thread ("JUCE Timer") has used, in
// seconds (0 while there is none): the scheduler's own account, exact to
// the nanosecond.
double timerThreadCpuSeconds()
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (! task.getChildFile ("comm").loadFileAsString().trim().startsWith ("JUCE Timer"))
            continue;

        std::ifstream schedstat (task.getChildFile ("schedstat").getFullPathName().toStdString());
        double nanoseconds = 0.0;
        schedstat >> nanoseconds;
        return nanoseconds * 1.0e-9;
    }

    return 0.0;
}

// The message loop as a plug-in's own message thread runs it on Linux while
// no host's run loop serves it (no editor open): it delivers what is there
// and otherwise sleeps a millisecond.
void runMessageLoopAsThePluginsThreadDoes (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// A plug-in instance with numLayers instrument layers and no editor, at
// rest: silent blocks at the real-time pace from a host's thread, its
// message thread as the plug-in's own runs it. Counters: the whole
// process's CPU and the framework's timer thread's, in percent of a core.
void BM_IdlePluginWithoutEditor (benchmark::State& state)
{
    IdleEngine engine ((int) state.range (0), false);
    state.counters["layers"] = (double) engine.processor.getLayers().getInstrumentLayers().size();
    runMessageLoopAsThePluginsThreadDoes (1000);
    double process = 0.0, timer = 0.0, wall = 0.0;

    for (auto _ : state)
    {
        const auto processStart = processCpuSeconds();
        const auto timerStart = timerThreadCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        runMessageLoopAsThePluginsThreadDoes (roundMs);
        process += processCpuSeconds() - processStart;
        timer += timerThreadCpuSeconds() - timerStart;
        wall += std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
    }

    state.counters["processCpuPercent"] = 100.0 * process / wall;
    state.counters["timerThreadCpuPercent"] = 100.0 * timer / wall;
}
// 1 and 16 instrument layers, 10 s each.
BENCHMARK (BM_IdlePluginWithoutEditor)->Arg (1)->Arg (16)->Iterations (40)->UseRealTime()->Unit (benchmark::kMillisecond);

// As waysWindowsGo lists them.
enum WindowGone
{
    minimised = 0,
    hidden = 1
};

enum WindowKind
{
    mainEditor = 0,
    emptyWindow = 1
};

// How many pairs of turns the comparisons take; the smoke run takes one.
int numPairs()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("PLEXA_IDLE_PAIRS", {}).getIntValue();
    return fromEnvironment > 0 ? fromEnvironment : 12;
}

// The main window minimised or hidden against no editor at all, 16 layers,
// in turns within one process (what the render threads cost drifts with the
// machine's load more than the difference sought): each iteration opens the
// editor, lets it settle, minimises or hides its window, waits for what ran
// to stop (within a second and a quarter), measures a second, closes the
// editor and measures a second without it. The goal: the whole process
// costs no more than 0.5% of a core above what it costs without an editor;
// reported with the standard error of the mean over the pairs.
//
// The same with an empty window of the editor's size shows the framework's
// own part: it keeps a repaint timer running at the display's refresh rate
// (100 Hz where the display names none) for each window it has on the
// desktop, minimised or not.
void BM_HiddenWindowAgainstNone (benchmark::State& state)
{
    IdleEngine engine (16, state.range (0) != 0);
    const auto gone = (int) state.range (1);
    const auto kind = (int) state.range (2);
    constexpr int measureMs = 1000;
    Costs withWindow, withoutWindow;
    std::vector<double> differences;

    for (auto _ : state)
    {
        std::unique_ptr<juce::Component> window;

        if (kind == mainEditor)
        {
            window = engine.openEditor();
        }
        else
        {
            window = std::make_unique<juce::Component>();
            window->setSize (1260, 690);
            ignoreXErrorsOfABareWindow();
            window->addToDesktop (0);
            window->setVisible (true);
            runMessageLoopAsTheProgramDoes (500);
        }

        waysWindowsGo()[(size_t) gone].hide (*window);

        runMessageLoopAsTheProgramDoes (1500);
        Costs pairWith, pairWithout;
        pairWith.measure (measureMs);

        window->removeFromDesktop();
        window.reset();
        runMessageLoopAsTheProgramDoes (500);
        pairWithout.measure (measureMs);

        differences.push_back (pairWith.percentOf (pairWith.process) - pairWithout.percentOf (pairWithout.process));

        for (auto* costs : {&withWindow, &withoutWindow})
        {
            const auto& pair = costs == &withWindow ? pairWith : pairWithout;
            costs->messageThread += pair.messageThread;
            costs->process += pair.process;
            costs->wall += pair.wall;
        }
    }

    const auto n = (double) differences.size();
    const auto mean = std::accumulate (differences.begin(), differences.end(), 0.0) / n;
    auto squares = 0.0;

    for (auto d : differences)
        squares += (d - mean) * (d - mean);

    state.counters["processCpuPercent"] = withWindow.percentOf (withWindow.process);
    state.counters["noWindowProcessCpuPercent"] = withoutWindow.percentOf (withoutWindow.process);
    state.counters["aboveNoWindowPercent"] = mean;
    state.counters["aboveNoWindowStandardError"] = n > 1.0 ? std::sqrt (squares / (n - 1.0) / n) : 0.0;
    state.counters["messageThreadCpuPercent"] = withWindow.percentOf (withWindow.messageThread);
    state.counters["noWindowMessageThreadCpuPercent"] = withoutWindow.percentOf (withoutWindow.messageThread);
}
// The main editor's window minimised or hidden, blocks from a device's
// thread or from the message thread; an empty window minimised.
BENCHMARK (BM_HiddenWindowAgainstNone)->ArgsProduct ({{0, 1}, {minimised, hidden}, {mainEditor}})->Iterations (numPairs())->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HiddenWindowAgainstNone)->Args ({0, minimised, emptyWindow})->Iterations (numPairs())->UseRealTime()->Unit (benchmark::kMillisecond);
} // namespace

// Last in the file: the X headers define macros that clash with the
// framework's names.
#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

void ignoreXErrorsOfABareWindow()
{
    XSetErrorHandler (ignoreXError);
}
} // namespace
