// Opening the main editor on a patch of 16 instrument layers (and the
// master): the panels, the layer stack and one strip per layer, laid out at
// the window's size, then closed. The goal is under 250 ms.
//
// The open editor at rest: the message thread's CPU while the editor shows
// 1 or 16 layers on the screen and silent blocks play, no note. The goal is
// that 16 layers cost at most 1.5 times what 1 layer costs. The blocks come
// from a device's thread, or, as in the standalone program without a sound
// card, from the message thread itself.
#include "app/IdleDeviceRender.h"
#include "engine/PlexaProcessor.h"
#include "engine/render/Transport.h"
#include "platform/ScriptedUiServices.h"
#include "gui/main/PlexaEditor.h"

#include "common/TestFolders.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <sys/resource.h>
#include <time.h>

namespace
{
void BM_OpenEditorOn16Layers (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root ("plexa-bench");
    setTestFolderEnvironment (root.getFile());

    // The theme comes with the first editor of a process (ThemeBench
    // measures it); here it is there already, as for every later editor.
    juce::SharedResourcePointer<GuiTheme> theme;
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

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

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1.0e-6;
}

double threadCpuSeconds()
{
    timespec t {};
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
    std::atomic<bool> running { true };
    std::thread thread;
};

void BM_IdleEditorMessageThread (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root ("plexa-bench");
    setTestFolderEnvironment (root.getFile());
    // A standalone editor asks its first-run questions; nobody answers here.
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi{ui};

    juce::SharedResourcePointer<GuiTheme> theme;
    const auto withoutDevice = state.range (1) != 0;
    PlexaProcessor processor (withoutDevice ? PlexaProcessor::Mode::standalone : PlexaProcessor::Mode::plugin);
    const auto wanted = (int) state.range (0);

    while (processor.getLayers().getInstrumentLayers().size() < wanted && processor.getLayerCommands().addInstrumentLayer() != nullptr)
    {
    }

    state.counters["layers"] = (double) processor.getLayers().getInstrumentLayers().size();

    std::unique_ptr<SilentBlocks> deviceBlocks;
    IdleDeviceRender idleBlocks (processor.getTransport());

    if (withoutDevice)
        idleBlocks.setIdle (true);
    else
        deviceBlocks = std::make_unique<SilentBlocks> (processor);
    auto editor = std::make_unique<PlexaEditor> (processor);
    // A bare window: nothing waits for a window manager to answer, and the
    // properties only a window manager would read are refused harmlessly.
    ignoreXErrorsOfABareWindow();
    editor->addToDesktop (0);
    editor->setVisible (true);

    // The first pictures and the layer stack's start-up work are not rest.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

    // Each round is a fixed time of the message loop; what it costs the
    // message thread is its own CPU time, paints included.
    constexpr int roundMs = 250;
    double cpu = 0.0, wall = 0.0, processCpu = 0.0;

    for (auto _ : state)
    {
        const auto cpuStart = threadCpuSeconds();
        const auto processCpuStart = processCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (roundMs);
        cpu += threadCpuSeconds() - cpuStart;
        processCpu += processCpuSeconds() - processCpuStart;
        wall += std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
    }

    // The whole process (every thread: the blocks' device thread, the render
    // threads, the message thread), and what it spends beyond the editor's
    // own thread.
    state.counters["messageThreadCpuPercent"] = wall > 0.0 ? 100.0 * cpu / wall : 0.0;
    state.counters["processCpuPercent"] = wall > 0.0 ? 100.0 * processCpu / wall : 0.0;
    state.counters["beyondEditorCpuPercent"] = wall > 0.0 ? 100.0 * (processCpu - cpu) / wall : 0.0;

    editor->removeFromDesktop();
    editor.reset();
    idleBlocks.setIdle (false);
}
// 1 and 16 instrument layers; blocks from a device's thread, or from the
// message thread without a device.
BENCHMARK (BM_IdleEditorMessageThread)->ArgsProduct ({{1, 16}, {0, 1}})->UseRealTime()->Unit (benchmark::kMillisecond);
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
