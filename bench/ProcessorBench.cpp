// The block cycle: how a patch of equal layers scales over CPU cores, and
// what the engine itself costs per layer (MIDI filter, hand-over, mixing).
//
// Each layer renders on its own pool thread, so the pool size does not limit
// parallelism; the number of cores does. The benchmarks limit every thread of
// the process to the first N cores (sched_setaffinity on each task) while
// they run, then give all cores back.
#include "common/TestFolders.h"
#include "engine/PlexaProcessor.h"
#include "engine/render/StageSync.h"
#include "platform/RealtimeThreads.h"
#include "builtins/framework/InternalPluginFormat.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <sched.h>
#include <chrono>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int defaultBlockSize = 256;

// Benchmarks must not touch the user's folders, and the processor needs the
// framework's message thread objects.
void initialiseOnce()
{
    static const bool done = []
    {
        static TemporaryFolder root ("plexa-bench");
        setTestFolderEnvironment (root.getFile());

        // Never shut down: at exit the framework's singletons would go after
        // other statics they use.
        new juce::ScopedJuceInitialiser_GUI();
        return true;
    }();

    juce::ignoreUnused (done);
}

// Limits every thread of the process to the first numCores CPUs for its
// lifetime; new threads inherit the limit from their creator.
class ScopedCoreLimit
{
public:
    explicit ScopedCoreLimit (int numCores)
    {
        sched_getaffinity (0, sizeof (original), &original);

        cpu_set_t limited;
        CPU_ZERO (&limited);
        int added = 0;

        for (int cpu = 0; cpu < CPU_SETSIZE && added < numCores; ++cpu)
        {
            if (CPU_ISSET (cpu, &original))
            {
                CPU_SET (cpu, &limited);
                ++added;
            }
        }

        available = added;
        applyToAllThreads (limited);
    }

    ~ScopedCoreLimit() { applyToAllThreads (original); }

    int getNumCores() const noexcept { return available; }

private:
    static void applyToAllThreads (const cpu_set_t& mask)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
            sched_setaffinity ((pid_t) entry.getFile().getFileName().getIntValue(), sizeof (mask), &mask);
    }

    cpu_set_t original;
    int available = 0;
};

std::unique_ptr<juce::AudioPluginInstance> makeBuiltin (PlexaProcessor& processor, const juce::String& name)
{
    return InternalPluginFormat::createInstanceByName (name);
}

// A processor with numLayers instrument layers of the given built-in (the
// default layer replaced), prepared for 48 kHz and 256-sample blocks.
std::unique_ptr<PlexaProcessor> makePatch (int numLayers, const juce::String& instrument, int blockSize = defaultBlockSize)
{
    auto processor = std::make_unique<PlexaProcessor> (PlexaProcessor::Mode::plugin);
    processor->getInstrumentLayers()[0]->suspended.store (true);

    for (int i = 0; i < numLayers; ++i)
        processor->activateLayer (*processor->createNewInstrumentLayerWithPlugin (makeBuiltin (*processor, instrument), 1.0f, 0.5f));

    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    return processor;
}

// A four-note chord held by every layer, then blocks rendered back to back.
void runPatch (benchmark::State& state, const juce::String& instrument, int blockSize = defaultBlockSize)
{
    initialiseOnce();
    const auto numLayers = (int) state.range (0);
    const ScopedCoreLimit cores ((int) state.range (1));

    auto processor = makePatch (numLayers, instrument, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto note : { 60, 64, 67, 71 })
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

    processor->processBlock (buffer, midi);

    // Let the layer threads take their priority and the caches warm up.
    for (int i = 0; i < 50; ++i)
    {
        midi.clear();
        processor->processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        midi.clear();
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["cores"] = cores.getNumCores();
    state.counters["layers"] = numLayers;
    state.counters["per_layer"] = benchmark::Counter ((double) numLayers,
                                                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["missed_waits"] = processor->getNumMissedStageWaits();
}

void coreAndLayerArguments (benchmark::internal::Benchmark* b)
{
    for (auto layers : { 1, 4, 8, 16 })
        for (auto cores : { 1, 2, 4, 8 })
            b->Args ({ layers, cores });

    b->Unit (benchmark::kMicrosecond)->UseRealTime();
}
} // namespace

// Equal layers of Sine Wave Synth, four notes each.
static void bmSineLayers (benchmark::State& state)
{
    runPatch (state, "Sine Wave Synth");
}
BENCHMARK (bmSineLayers)->Apply (coreAndLayerArguments);

// The same with 1024-sample blocks: four times the work per hand-over, which
// shows how much of the scaling the hand-overs cost.
static void bmSineLayers1024 (benchmark::State& state)
{
    runPatch (state, "Sine Wave Synth", 1024);
}
BENCHMARK (bmSineLayers1024)->Args ({ 8, 1 })->Args ({ 8, 4 })->Unit (benchmark::kMicrosecond)->UseRealTime();

// Layers whose instrument does nothing (PassThru on a cleared buffer): what
// is left is the engine's share per layer: filter, hand-over to the job and
// back, the layer's graph, mixing.
static void bmEmptyLayers (benchmark::State& state)
{
    runPatch (state, "PassThru");
}
BENCHMARK (bmEmptyLayers)->Args ({ 1, 1 })->Args ({ 16, 1 })->Args ({ 1, 8 })->Args ({ 16, 8 })->Unit (benchmark::kMicrosecond)->UseRealTime();

// The audio thread's own work for one layer and one block, without the
// hand-over: the MIDI filter on a block with a few events, the mix ramps, two
// bus mixes (the direct send and an AUX send), the output delay and the
// meters.
static void bmLayerEngineWork (benchmark::State& state)
{
    initialiseOnce();
    auto processor = makePatch (1, "Sine Wave Synth");
    auto& layer = *processor->getInstrumentLayers()[1];
    const auto blockSize = defaultBlockSize;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 100);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 120);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 200);

    juce::AudioBuffer<float> direct (2, blockSize), aux (2, blockSize);
    juce::MidiBuffer noMidi;
    layer.sendParameters[1]->setValue (0.8f, true);

    for (auto _ : state)
    {
        layer.prepareInputForBlock (blockSize, midi);
        layer.buffer.getWritePointer (0)[0] = 0.5f; // as if rendered
        layer.beginMixBlock (blockSize);
        layer.addSendToBus (1, aux, blockSize);
        layer.outputDelay.processBlock (layer.buffer, noMidi);
        layer.updateMeters();
        layer.addSendToBus (0, direct, blockSize);
        benchmark::DoNotOptimize (direct.getReadPointer (0));
    }
}
BENCHMARK (bmLayerEngineWork)->Unit (benchmark::kMicrosecond);

// The layer side of an empty layer's block, on the calling thread: its plug-in
// graph (MIDI in, the instrument, the alignment delay, audio out) around an
// instrument that does nothing. With bmLayerEngineWork this leaves the
// thread hand-over as the rest of bmEmptyLayers' cost per layer.
static void bmEmptyLayerGraph (benchmark::State& state)
{
    initialiseOnce();
    auto processor = makePatch (1, "PassThru");
    auto& layer = *processor->getInstrumentLayers()[1];
    juce::MidiBuffer midi;
    layer.prepareInputForBlock (defaultBlockSize, midi);

    for (auto _ : state)
    {
        layer.getGraph().processBlock (layer.buffer, layer.midiBuffer);
        benchmark::DoNotOptimize (layer.buffer.getReadPointer (0));
    }
}
BENCHMARK (bmEmptyLayerGraph)->Unit (benchmark::kMicrosecond);

// The floor under every figure above: one stage's hand-over to jobs that do
// no work at all, with the same StageSync and real-time threads the layers
// use. Each block of a patch pays this at least once per stage it runs, so
// where it costs more than a layer's render (a virtual machine whose idle
// cores halt, say), no scheduling can make short blocks scale with cores.
static void bmStageHandOver (benchmark::State& state)
{
    const auto numJobs = (int) state.range (0);
    const ScopedCoreLimit cores ((int) state.range (1));
    const auto spinMicroseconds = cores.getNumCores() > 1 ? 100 : 0;

    StageSync stage;
    std::vector<std::unique_ptr<StageSync::Waiter>> waiters;
    std::vector<std::thread> jobs;
    std::atomic<bool> stop { false };

    for (int i = 0; i < numJobs; ++i)
    {
        waiters.push_back (std::make_unique<StageSync::Waiter>());
        jobs.emplace_back ([&stage, &stop, &waiter = *waiters.back()]
                           {
                               RealtimeThreads::makeCurrentThreadRealtime();
                               std::uint32_t seen = 0;

                               while (! stop.load())
                               {
                                   if (! stage.waitForStart (waiter, seen, 100))
                                       continue;

                                   seen = waiter.sequence.load();

                                   if (! stop.load())
                                       stage.layerFinished (waiter.generation);
                               }
                           });
    }

    auto missed = 0;
    using Clock = std::chrono::steady_clock;

    for (auto _ : state)
    {
        // In a block the audio thread has other work between two starts of
        // a stage, so the jobs have gone to sleep by then; only the stage
        // itself is timed.
        const auto gapEnd = Clock::now() + std::chrono::microseconds (50);

        while (Clock::now() < gapEnd)
        {
        }

        const auto start = Clock::now();
        stage.beginStage();

        for (auto& waiter : waiters)
            stage.addLayer (*waiter);

        stage.startLayers();

        if (! stage.waitForLayers (1000, spinMicroseconds))
            ++missed;

        state.SetIterationTime (std::chrono::duration<double> (Clock::now() - start).count());
    }

    stop.store (true);

    for (auto& waiter : waiters)
        waiter->sequence.fetch_add (1);

    stage.wakeAll();

    for (auto& job : jobs)
        job.join();

    state.counters["cores"] = cores.getNumCores();
    state.counters["missed_waits"] = missed;
}
BENCHMARK (bmStageHandOver)->Args ({ 1, 1 })->Args ({ 1, 4 })->Args ({ 8, 1 })->Args ({ 8, 4 })->Args ({ 8, 8 })->Unit (benchmark::kMicrosecond)->UseManualTime();
