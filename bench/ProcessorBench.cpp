// The block cycle: how a patch of equal layers scales over CPU cores, what
// the engine itself costs per layer (MIDI filter, hand-over, mixing), and how
// long blocks take when a host paces them at the real-time period.
//
// The layers render on the audio thread and the processor's render threads,
// at most one running thread per core. The benchmarks limit every thread of
// the process to the first N cores (sched_setaffinity on each task) while they
// run, then give all cores back. Cases named ...Rt run the audio thread at
// real-time priority, as live hosts do; the others at normal priority, as
// hosts render offline.
//
// For a steady 1-core baseline, run the suite with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// and read the spread of the repetitions.
#include "EngineBenchSetup.h"
#include "builtins/registry/BuiltinRegistry.h"
#include "common/TestFolders.h"
#include "engine/processor/PlexaProcessor.h"
#include "engine/render/Futex.h"
#include "platform/RealtimeThreads.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int defaultBlockSize = 256;

// How busy each CPU was over a short while (0 to 1, by CPU number), from
// /proc/stat.
std::vector<double> measureCpuBusy (int milliseconds)
{
    auto read = []
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> busyAndTotal;
        juce::StringArray lines;
        lines.addLines (juce::File ("/proc/stat").loadFileAsString());

        for (const auto& line : lines)
        {
            if (! line.startsWith ("cpu") || line.startsWith ("cpu "))
                continue;

            auto fields = juce::StringArray::fromTokens (line, " ", "");
            fields.removeEmptyStrings();
            const auto cpu = fields[0].substring (3).getIntValue();
            std::int64_t total = 0;

            for (int i = 1; i < fields.size(); ++i)
                total += fields[i].getLargeIntValue();

            // Idle and waiting for I/O are not busy.
            const auto busy = total - fields[4].getLargeIntValue() - fields[5].getLargeIntValue();

            if (cpu >= (int) busyAndTotal.size())
                busyAndTotal.resize ((size_t) cpu + 1);

            busyAndTotal[(size_t) cpu] = {busy, total};
        }

        return busyAndTotal;
    };

    const auto before = read();
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
    const auto after = read();
    std::vector<double> busy (after.size(), 1.0);

    for (size_t cpu = 0; cpu < after.size() && cpu < before.size(); ++cpu)
        if (const auto total = after[cpu].second - before[cpu].second; total > 0)
            busy[cpu] = (double) (after[cpu].first - before[cpu].first) / (double) total;

    return busy;
}

// Limits every thread of the process to numCores CPUs for its lifetime: the
// first ones, or with idlest the ones other processes used least over the
// last 200 ms (on a shared machine, a CPU another process keeps busy is not
// one to count). New threads inherit the limit from their creator.
class ScopedCoreLimit
{
public:
    explicit ScopedCoreLimit (int numCores, bool idlest = false)
        : ScopedCoreLimit (pick (numCores, idlest))
    {
    }

    // These CPUs, those of them the process may use.
    explicit ScopedCoreLimit (const std::vector<int>& cpus)
    {
        sched_getaffinity (0, sizeof (original), &original);
        cpu_set_t limited;
        CPU_ZERO (&limited);
        int added = 0;

        for (auto cpu : cpus)
        {
            if (cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET (cpu, &original))
            {
                CPU_SET (cpu, &limited);
                ++added;
            }
        }

        available = added;
        applyToAllThreads (limited);
    }

    // numCores of the CPUs the process may use: the first ones, or the
    // idlest over a fifth of a second.
    static std::vector<int> pick (int numCores, bool idlest)
    {
        cpu_set_t allowed;
        sched_getaffinity (0, sizeof (allowed), &allowed);
        std::vector<int> order;

        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET (cpu, &allowed))
                order.push_back (cpu);

        if (idlest)
        {
            const auto busy = measureCpuBusy (200);
            auto busyOf = [&] (int cpu)
            { return (size_t) cpu < busy.size() ? busy[(size_t) cpu] : 1.0; };
            std::stable_sort (order.begin(), order.end(), [&] (int a, int b)
                              { return busyOf (a) < busyOf (b); });
        }

        order.resize (juce::jmin (order.size(), (size_t) juce::jmax (0, numCores)));
        return order;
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

// With PLEXA_BOUNCE_TRACE set, the bounce and its ceiling print where each
// thread of the process ran (its name, the CPU it last ran on, the CPUs it may
// use, its CPU time), the CPUs' time stolen by the machine's host, and the
// spread of their blocks' times, so a figure that falls can be traced to a
// thread that shared a CPU or a CPU that was not there.
bool isBounceTraceWanted()
{
    return juce::SystemStats::getEnvironmentVariable ("PLEXA_BOUNCE_TRACE", {}).isNotEmpty();
}

// /proc's fields of a task or CPU line after its name.
juce::StringArray procFields (const juce::String& line)
{
    auto fields = juce::StringArray::fromTokens (line, " ", "");
    fields.removeEmptyStrings();
    return fields;
}

// The time the machine's host took from each CPU (ticks), from /proc/stat.
std::map<int, std::int64_t> readStolenTicks()
{
    std::map<int, std::int64_t> stolen;
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/stat").loadFileAsString());

    for (const auto& line : lines)
        if (line.startsWith ("cpu") && ! line.startsWith ("cpu "))
            if (const auto fields = procFields (line); fields.size() > 8)
                stolen[fields[0].substring (3).getIntValue()] = fields[8].getLargeIntValue();

    return stolen;
}

void printThreads (const char* title)
{
    const auto msPerTick = 1000.0 / (double) sysconf (_SC_CLK_TCK);
    std::fprintf (stderr, "%s, threads:\n", title);
    auto idle = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        const auto tid = entry.getFile().getFileName().getIntValue();
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        // The name is in brackets and may hold spaces; field 3 (the state)
        // comes first after it.
        const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
        const auto fields = procFields (stat.fromLastOccurrenceOf (")", false, false));

        // Threads that never ran (a processor's spare render threads) are
        // counted, not listed.
        if (fields.size() < 37 || fields[11].getLargeIntValue() + fields[12].getLargeIntValue() == 0)
        {
            ++idle;
            continue;
        }

        cpu_set_t mask;
        CPU_ZERO (&mask);
        sched_getaffinity (tid, sizeof (mask), &mask);
        juce::String allowed;

        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET (cpu, &mask))
                allowed << (allowed.isEmpty() ? "" : ",") << cpu;

        std::fprintf (stderr, "  %d %-16s %s on cpu %d, may use %s, %.0f ms\n", tid, name.toRawUTF8(), fields[0].toRawUTF8(), fields[36].getIntValue(), allowed.toRawUTF8(), (double) (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) * msPerTick);
    }

    std::fprintf (stderr, "  and %d that have not run\n", idle);
}

// Blocks' times (microseconds): their spread, and the time the host took
// from the CPUs since before (ticks).
void printBlockTimes (const char* title, std::vector<double> micros, const std::vector<int>& cpus, const std::map<int, std::int64_t>& stolenBefore)
{
    if (micros.empty())
        return;

    std::sort (micros.begin(), micros.end());
    auto at = [&] (double fraction)
    { return micros[std::min (micros.size() - 1, (size_t) (fraction * (double) micros.size()))]; };
    const auto median = at (0.5);
    const auto over = std::count_if (micros.begin(), micros.end(), [&] (double m)
                                     { return m > 4.0 * median; });
    // What those blocks took beyond the median: a thread that lost its CPU
    // in the middle of a layer holds its block that long.
    auto overMicros = 0.0, allMicros = 0.0;

    for (auto m : micros)
    {
        allMicros += m;
        overMicros += m > 4.0 * median ? m - median : 0.0;
    }

    const auto stolenAfter = readStolenTicks();
    juce::String stolen;

    for (auto cpu : cpus)
        if (stolenAfter.count (cpu) != 0 && stolenBefore.count (cpu) != 0)
            stolen << " cpu " << cpu << ": " << (stolenAfter.at (cpu) - stolenBefore.at (cpu)) * 1000 / sysconf (_SC_CLK_TCK) << " ms";

    std::fprintf (stderr, "%s: %zu blocks, min %.1f median %.1f p90 %.1f p99 %.1f max %.1f us, %d over 4x the median (%.1f %% of the time beyond it); stolen%s\n", title, micros.size(), micros.front(), median, at (0.9), at (0.99), micros.back(), (int) over, 100.0 * overMicros / allMicros, stolen.isEmpty() ? " (not known)" : stolen.toRawUTF8());
}

// The calling thread at real-time priority (as a live host's audio thread)
// for the scope's life, when asked and allowed.
class ScopedRealtime
{
public:
    explicit ScopedRealtime (bool realtime)
        : previous (RealtimeThreads::getCurrentThreadScheduling())
    {
        if (realtime)
            granted = RealtimeThreads::makeCurrentThreadRealtime();
    }

    ~ScopedRealtime() { RealtimeThreads::setCurrentThreadScheduling (previous); }

    bool isRealtime() const noexcept { return granted; }

private:
    int previous;
    bool granted = false;
};

//==============================================================================
// Who rendered which fixed-work layer of a paced block, and when: every
// block of the test instrument notes its thread and its start and end
// (steady clock, nanoseconds) against the block the paced host renders at
// the time. Kept by the benchmark only, and printed for a block or two of a
// run with PLEXA_PACED_TRACE set, so a block's per-thread timeline shows
// where a thread stood idle.
class LayerTrace
{
public:
    struct Entry
    {
        std::int64_t start = 0, end = 0;
        int thread = 0, block = -1, cpu = -1;
    };

    static LayerTrace& get()
    {
        static LayerTrace trace;
        return trace;
    }

    static std::int64_t now() noexcept
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // The paced host's block in flight (-1 between runs: nothing is noted).
    void setBlock (int block) noexcept { currentBlock.store (block, std::memory_order_release); }

    void clear() noexcept
    {
        setBlock (-1);
        next.store (0);
    }

    void note (std::int64_t start, std::int64_t end) noexcept
    {
        const auto block = currentBlock.load (std::memory_order_acquire);

        if (block < 0)
            return;

        if (const auto index = next.fetch_add (1, std::memory_order_relaxed); index < capacity)
            entries[(size_t) index] = {start, end, threadId(), block, sched_getcpu()};
    }

    // The layers of one block, by thread, in microseconds from the block's
    // start.
    void print (const char* title, int block, std::int64_t blockStart, std::int64_t blockEnd) const
    {
        std::map<int, std::vector<const Entry*>> byThread;
        const auto count = std::min (next.load(), capacity);

        for (int i = 0; i < count; ++i)
            if (entries[(size_t) i].block == block)
                byThread[entries[(size_t) i].thread].push_back (&entries[(size_t) i]);

        std::fprintf (stderr, "%s: block %d, %.1f us\n", title, block, (double) (blockEnd - blockStart) / 1000.0);

        for (const auto& [thread, list] : byThread)
        {
            std::fprintf (stderr, "  thread %d%s:", thread, thread == audioThread ? " (audio)" : "");

            // Each layer's start and end, and the CPU it ended on where it
            // changed.
            auto cpu = -1;

            for (const auto* e : list)
            {
                std::fprintf (stderr, " [%.1f-%.1f]", (double) (e->start - blockStart) / 1000.0, (double) (e->end - blockStart) / 1000.0);

                if (e->cpu != std::exchange (cpu, e->cpu))
                    std::fprintf (stderr, " cpu %d", e->cpu);
            }

            std::fprintf (stderr, "\n");
        }
    }

    // How many blocks had their layers on how many threads, with the
    // slowest of each: a block the audio thread rendered alone shows here
    // whatever its place among the others.
    void printThreadCounts (const std::vector<double>& blockMicros) const
    {
        std::map<int, std::set<int>> threadsOf;
        const auto count = std::min (next.load(), capacity);

        for (int i = 0; i < count; ++i)
            if (entries[(size_t) i].block >= 0)
                threadsOf[entries[(size_t) i].block].insert (entries[(size_t) i].thread);

        struct Figures
        {
            int blocks = 0;
            double slowest = 0.0, sum = 0.0;
        };

        std::map<int, Figures> byCount;

        for (const auto& [block, threads] : threadsOf)
        {
            auto& figures = byCount[(int) threads.size()];
            ++figures.blocks;

            if ((size_t) block < blockMicros.size())
            {
                figures.slowest = std::max (figures.slowest, blockMicros[(size_t) block]);
                figures.sum += blockMicros[(size_t) block];
            }
        }

        // Where the blocks rendered by one thread lie: runs of them, first
        // and last block.
        std::fprintf (stderr, "  runs of blocks on one thread:");
        auto shown = 0;

        for (auto it = threadsOf.begin(); it != threadsOf.end() && shown < 12;)
        {
            if (it->second.size() != 1)
            {
                ++it;
                continue;
            }

            const auto first = it->first;
            auto last = first;

            while (++it != threadsOf.end() && it->second.size() == 1 && it->first == last + 1)
                last = it->first;

            std::fprintf (stderr, " %d-%d", first, last);
            ++shown;
        }

        std::fprintf (stderr, "\n");
        std::fprintf (stderr, "  blocks by threads that rendered:");

        for (const auto& [threads, figures] : byCount)
            std::fprintf (stderr, " %d: %d (mean %.0f us, slowest %.0f us)", threads, figures.blocks, figures.sum / juce::jmax (1, figures.blocks), figures.slowest);

        std::fprintf (stderr, "\n");
    }

    // Where the blocks' time went, over every block (medians, with the 90th
    // percentile): when the audio thread and the first other thread began
    // their first layer, what each thread spent between its layers, and how
    // long the block ran on after its last layer. Blocks by when the first
    // other thread began: on time (its first layer within 20 us of the
    // audio thread's), late, or never (the audio thread rendered them all).
    void printBreakdown (const std::vector<std::pair<std::int64_t, std::int64_t>>& blockTimes, const std::vector<double>& blockMicros) const
    {
        struct Block
        {
            double audioStart = -1.0, otherStart = -1.0, lastEnd = 0.0, audioGaps = 0.0, otherGaps = 0.0;
            std::map<int, std::pair<double, double>> lastOf; // thread: previous end, gaps
        };

        std::map<int, Block> blocks;
        const auto count = std::min (next.load(), capacity);

        for (int i = 0; i < count; ++i)
        {
            const auto& e = entries[(size_t) i];

            if (e.block < 0 || (size_t) e.block >= blockTimes.size())
                continue;

            auto& b = blocks[e.block];
            const auto start = (double) (e.start - blockTimes[(size_t) e.block].first) / 1000.0;
            const auto end = (double) (e.end - blockTimes[(size_t) e.block].first) / 1000.0;
            auto& first = e.thread == audioThread ? b.audioStart : b.otherStart;
            first = first < 0.0 ? start : std::min (first, start);
            b.lastEnd = std::max (b.lastEnd, end);

            auto [previous, inserted] = b.lastOf.try_emplace (e.thread, end, 0.0);

            if (! inserted)
            {
                previous->second.second += start - previous->second.first;
                previous->second.first = end;
            }
        }

        std::vector<double> audioStart, otherStart, audioGaps, otherGaps, after, audioLayer, otherLayer;

        for (int i = 0; i < count; ++i)
            if (entries[(size_t) i].block >= 0)
                (entries[(size_t) i].thread == audioThread ? audioLayer : otherLayer).push_back ((double) (entries[(size_t) i].end - entries[(size_t) i].start) / 1000.0);

        std::map<const char*, std::vector<double>> byArrival;

        for (auto& [index, b] : blocks)
        {
            auto mostOtherGaps = 0.0;

            for (const auto& [thread, figures] : b.lastOf)
                if (thread != audioThread)
                    mostOtherGaps = std::max (mostOtherGaps, figures.second);
                else
                    audioGaps.push_back (figures.second);

            audioStart.push_back (b.audioStart);
            after.push_back (blockMicros[(size_t) index] - b.lastEnd);

            if (b.otherStart >= 0.0)
            {
                otherStart.push_back (b.otherStart);
                otherGaps.push_back (mostOtherGaps);
            }

            const char* arrival = b.otherStart < 0.0 ? "never" : b.otherStart - std::max (0.0, b.audioStart) <= 20.0 ? "on time"
                                                                                                                     : "late";
            byArrival[arrival].push_back (blockMicros[(size_t) index]);
        }

        auto figures = [] (std::vector<double> v)
        {
            if (v.empty())
                return std::string ("-");

            std::sort (v.begin(), v.end());
            char text[64];
            std::snprintf (text, sizeof (text), "%.1f (p90 %.1f)", v[v.size() / 2], v[std::min (v.size() - 1, v.size() * 9 / 10)]);
            return std::string (text);
        };

        std::fprintf (stderr, "  first layer: audio %s, other %s; gaps between layers: audio %s, other %s; after the last layer %s\n", figures (audioStart).c_str(), figures (otherStart).c_str(), figures (audioGaps).c_str(), figures (otherGaps).c_str(), figures (after).c_str());
        std::fprintf (stderr, "  layers: audio %s, other %s\n", figures (audioLayer).c_str(), figures (otherLayer).c_str());
        std::fprintf (stderr, "  blocks by the other threads' arrival:");

        for (const auto& [arrival, micros] : byArrival)
            std::fprintf (stderr, " %s %zu, block %s;", arrival, micros.size(), figures (micros).c_str());

        std::fprintf (stderr, "\n");
    }

    static bool isWanted() { return juce::SystemStats::getEnvironmentVariable ("PLEXA_PACED_TRACE", {}).isNotEmpty(); }

    static int threadId() noexcept
    {
        thread_local const int id = (int) syscall (SYS_gettid);
        return id;
    }

    int audioThread = 0;

private:
    static constexpr int capacity = 1 << 16;
    std::vector<Entry> entries = std::vector<Entry> ((size_t) capacity);
    std::atomic<int> next{0}, currentBlock{-1};
};

//==============================================================================
// A test instrument that does a fixed amount of arithmetic per block: a chain
// of dependent multiply-adds, so its cost is steady and cannot be vectorised
// away. The amount is calibrated once so that a block takes about
// workMicroseconds on this machine, alone on a core.
class FixedWorkInstrument : public InternalPlugin
{
public:
    FixedWorkInstrument (int iterationsPerBlock, bool hosted)
        : InternalPlugin (InternalPlugin::makeDescription ("Fixed Work", true, 0, 2))
        , iterations (iterationsPerBlock)
        , posesAsHosted (hosted)
    {
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const auto start = LayerTrace::now();
        auto x = state;

        for (int i = 0; i < iterations; ++i)
            x = x * 0.99999 + 1.0e-5;

        state = x;
        buffer.clear();
        buffer.setSample (0, 0, (float) (x * 1.0e-6));
        LayerTrace::get().note (start, LayerTrace::now());
    }

    // A hosted plug-in is rendered by the render threads only.
    bool rendersOnlyOwnCode() const noexcept override { return ! posesAsHosted; }

    static int calibrate (double workMicroseconds)
    {
        static const int iterationsPerMicrosecond = []
        {
            FixedWorkInstrument probe (100000, false);
            juce::AudioBuffer<float> buffer (2, defaultBlockSize);
            juce::MidiBuffer midi;
            auto best = std::numeric_limits<double>::max();

            // The least disturbed of many runs.
            for (int run = 0; run < 40; ++run)
            {
                const auto start = std::chrono::steady_clock::now();
                probe.processBlock (buffer, midi);
                best = std::min (best, std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
            }

            return juce::jmax (1, (int) (100000.0 / best));
        }();

        return (int) (iterationsPerMicrosecond * workMicroseconds);
    }

private:
    const int iterations;
    const bool posesAsHosted;
    double state = 0.5;
};

constexpr double fixedWorkMicroseconds = 50.0;

// A built-in instrument whose every block is noted in the LayerTrace, for a
// bounce's per-thread timelines.
class TracedInstrument : public InternalPlugin
{
public:
    explicit TracedInstrument (std::unique_ptr<juce::AudioPluginInstance> instrument)
        : InternalPlugin (InternalPlugin::makeDescription ("Traced " + instrument->getName(), true, 0, 2))
        , inner (std::move (instrument))
    {
    }

    void prepareToPlay (double sampleRate, int blockSize) override
    {
        inner->setRateAndBufferSizeDetails (sampleRate, blockSize);
        inner->prepareToPlay (sampleRate, blockSize);
    }

    void releaseResources() override { inner->releaseResources(); }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const auto start = LayerTrace::now();
        inner->processBlock (buffer, midi);
        LayerTrace::get().note (start, LayerTrace::now());
    }

private:
    const std::unique_ptr<juce::AudioPluginInstance> inner;
};

std::unique_ptr<juce::AudioPluginInstance> makeInstrument (const juce::String& name)
{
    if (name == "Fixed Work")
        return std::make_unique<FixedWorkInstrument> (FixedWorkInstrument::calibrate (fixedWorkMicroseconds), false);

    if (name == "Fixed Work (hosted)")
        return std::make_unique<FixedWorkInstrument> (FixedWorkInstrument::calibrate (fixedWorkMicroseconds), true);

    static const auto catalogue = makeBuiltinCatalogue();
    juce::String error;

    if (name.endsWith (" (traced)"))
        return std::make_unique<TracedInstrument> (catalogue.create (name.dropLastCharacters (9), error));

    return catalogue.create (name, error);
}

// A processor with numLayers instrument layers of the given instrument (the
// default layer replaced), prepared for 48 kHz and 256-sample blocks.
std::unique_ptr<PlexaProcessor> makePatch (int numLayers, const juce::String& instrument, int blockSize = defaultBlockSize)
{
    auto processor = std::make_unique<PlexaProcessor> (PlexaProcessor::Mode::plugin);
    processor->getLayers().getInstrumentLayers()[0]->suspended.store (true);

    for (int i = 0; i < numLayers; ++i)
        processor->getLayers().activate (*processor->getLayerCommands().createNewInstrumentLayerWithPlugin (makeInstrument (instrument), 1.0f, 0.5f));

    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    return processor;
}

// Holds numNotes notes (a voice each in every layer), then lets the threads
// take their scheduling and the caches warm up.
void startNotes (PlexaProcessor& processor, juce::AudioBuffer<float>& buffer, int numNotes)
{
    juce::MidiBuffer midi;

    for (int i = 0; i < numNotes; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + i * 3, (juce::uint8) 100), 0);

    processor.processBlock (buffer, midi);

    for (int i = 0; i < 100; ++i)
    {
        midi.clear();
        processor.processBlock (buffer, midi);
    }
}

// Blocks rendered back to back.
void runPatch (benchmark::State& state, const juce::String& instrument, int numNotes, bool realtime, int blockSize = defaultBlockSize)
{
    initialiseEngineBench();
    const auto numLayers = (int) state.range (0);
    const ScopedCoreLimit cores ((int) state.range (1));
    const ScopedRealtime audioThread (realtime);

    auto processor = makePatch (numLayers, instrument, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    startNotes (*processor, buffer, numNotes);

    for (auto _ : state)
    {
        midi.clear();
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["cores"] = cores.getNumCores();
    state.counters["layers"] = numLayers;
    state.counters["rt"] = audioThread.isRealtime() ? 1 : 0;
    state.counters["missed_waits"] = processor->getLayers().getNumMissedStageWaits();
}

void layersOnEveryCoreCount (benchmark::internal::Benchmark* b, const std::vector<int>& layerCounts, const std::vector<int>& coreCounts)
{
    for (auto layers : layerCounts)
        for (auto cores : coreCounts)
            b->Args ({layers, cores});

    b->Unit (benchmark::kMicrosecond);
}

double percentile (std::vector<double> values, double fraction)
{
    std::sort (values.begin(), values.end());
    const auto index = (size_t) std::min ((double) values.size() - 1.0, std::ceil (fraction * (double) values.size()) - 1.0);
    return values[index];
}

// Blocks of numItems items shared out over threads that never sleep: they
// spin on the block's number from construction to destruction, so no timer
// and no wake-up stands between a block and its threads, and each takes
// items while there are any. runBlock's caller takes items too and returns
// when every item of the block is done. The most any design of render
// threads could get from this machine at the moment for the same work.
class SpinningShare
{
public:
    // render (i) renders item i; setUp runs first on each spinning thread.
    // With cpus, the calling thread keeps to the first and each spinning
    // thread to one of the others: two threads that never sleep on one CPU
    // take turns a scheduler's slice at a time, and a block waits for the
    // one holding its item.
    SpinningShare (int numThreads, int numItems, std::function<void (int)> renderItem, std::function<void()> setUp = {}, const std::vector<int>& cpus = {})
        : items (numItems)
        , render (std::move (renderItem))
    {
        if (! cpus.empty())
            keepTo (cpus.front());

        for (int i = 0; i < numThreads; ++i)
            threads.emplace_back ([this, setUp, cpu = cpus.empty() ? -1 : cpus[(size_t) (i + 1) % cpus.size()]]
                                  {
                                      if (cpu >= 0)
                                          keepTo (cpu);

                                      if (setUp)
                                          setUp();

                                      auto seen = 0;

                                      while (! stop.load (std::memory_order_relaxed))
                                      {
                                          if (const auto now = block.load (std::memory_order_acquire); now != seen)
                                          {
                                              seen = now;
                                              itemsDone.fetch_add (takeItems(), std::memory_order_acq_rel);
                                          }

                                          Futex::cpuRelax();
                                      } });
    }

    ~SpinningShare()
    {
        stop.store (true);

        for (auto& thread : threads)
            thread.join();
    }

    void runBlock()
    {
        itemsDone.store (0, std::memory_order_relaxed);
        nextItem.store (0, std::memory_order_relaxed);
        block.store (block.load (std::memory_order_relaxed) + 1, std::memory_order_release);
        itemsDone.fetch_add (takeItems(), std::memory_order_acq_rel);

        while (itemsDone.load (std::memory_order_acquire) < items)
            Futex::cpuRelax();
    }

private:
    static void keepTo (int cpu)
    {
        cpu_set_t one;
        CPU_ZERO (&one);
        CPU_SET (cpu, &one);
        pthread_setaffinity_np (pthread_self(), sizeof (one), &one);
    }

    // Takes the block's items while there are any; returns how many.
    int takeItems()
    {
        auto done = 0;

        for (auto item = nextItem.fetch_add (1); item < items; item = nextItem.fetch_add (1))
        {
            render (item);
            ++done;
        }

        return done;
    }

    const int items;
    const std::function<void (int)> render;
    std::atomic<int> block{0}, nextItem{items}, itemsDone{items};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

// A paced run's durations: the median as the benchmark's time, the median
// and the 99th percentile as counters, and whether the run had real-time
// priority.
void reportPacedDurations (benchmark::State& state, const std::vector<double>& micros, bool realtime)
{
    const auto median = percentile (micros, 0.5);
    state.SetIterationTime (median * 1.0e-6);
    state.counters["median_us"] = median;
    state.counters["p99_us"] = percentile (micros, 0.99);
    state.counters["rt"] = realtime ? 1 : 0;
}
} // namespace

//==============================================================================
// Back to back.

// Patches of equal layers rendered back to back, as one table: the name, the
// instrument of every layer, the notes held, whether the audio thread runs
// at real-time priority (a live host) or normal priority (a host rendering
// offline), the block size and the layer counts (each on 1, 2, 4 and 8
// cores).
namespace
{
struct PatchCase
{
    const char* name;
    // Every layer's instrument; null for the default patch (paced only).
    const char* instrument;
    int notes;
    // The audio thread at real-time priority (a live host), or at normal
    // priority (a host that plays without real-time rights, or offline).
    bool realtime;
    int blockSize;
    std::vector<int> layerCounts;
    std::vector<int> coreCounts = {1, 2, 4, 8};
};

const bool patchCasesRegistered = []
{
    const PatchCase cases[] = {
        // Four notes each.
        {"bmSineLayers", "Sine Wave Synth", 4, false, defaultBlockSize, {1, 4, 8, 16}},
        // All eight voices of each layer sounding.
        {"bmSineLayers8Voices", "Sine Wave Synth", 8, false, defaultBlockSize, {8}},
        {"bmSineLayers8VoicesRt", "Sine Wave Synth", 8, true, defaultBlockSize, {8}},
        // Four times the work per hand-over.
        {"bmSineLayers1024", "Sine Wave Synth", 4, false, 1024, {8}},
        // About 50 us a layer (the fixed-work test instrument).
        {"bmFixedWorkLayers", "Fixed Work", 0, false, defaultBlockSize, {8}},
        {"bmFixedWorkLayersRt", "Fixed Work", 0, true, defaultBlockSize, {8}},
        // The same posing as hosted plug-ins: only the render threads render
        // them, the audio thread waits.
        {"bmFixedWorkLayersHosted", "Fixed Work (hosted)", 0, false, defaultBlockSize, {8}},
    };

    for (const auto& c : cases)
    {
        auto* b = benchmark::RegisterBenchmark (c.name, [c] (benchmark::State& state)
                                                { runPatch (state, c.instrument, c.notes, c.realtime, c.blockSize); });
        layersOnEveryCoreCount (b, c.layerCounts, c.coreCounts);
        b->UseRealTime();
    }

    return true;
}();
} // namespace

// Layers whose instrument does nothing (PassThru on a cleared buffer): what
// is left is the engine's share per layer: filter, hand-over, the layer's
// graph, mixing.
static void bmEmptyLayers (benchmark::State& state)
{
    runPatch (state, "PassThru", 0, false);
}
BENCHMARK (bmEmptyLayers)->Args ({1, 1})->Args ({8, 4})->Args ({16, 1})->Args ({1, 8})->Args ({16, 8})->Unit (benchmark::kMicrosecond)->UseRealTime();

//==============================================================================
// A bounce: a host renders 20 s of audio as fast as it can, 8 Sine Wave Synth
// layers with all 8 voices of each sounding, on one thread at normal
// priority. With the first argument 1 it says it renders offline (a VST 3
// host's offline process mode), with 0 it does not: the blocks only come
// faster than real time. The second is the cores (2 or 4). Each of three
// rounds takes that many of the idlest CPUs and renders the bounce on all of
// them in one go, and on each of them alone (a processor per CPU, all at
// once), half of it before and half after, so a machine whose CPUs speed up
// or slow down steadily weighs alike on both (a virtual machine's change
// speed by a third from one second to the next: other machines on the same
// cores). The CPUs render alone at the same time because a CPU alone beside
// idle ones is faster than it can be in the bounce on all of them: another
// process's thread goes to an idle CPU, where in the bounce it takes its
// share of a busy one. The round's 1-CPU time per block is the mean of the
// CPUs', its speed-up that against the time on all of them. (Shorter
// stretches of each in turn would follow the machine more closely, but the
// engine renders a bounce with a pause every 125 blocks a quarter slower, and
// no host bounces that way.)
//
// The ceiling is what the same work could reach at best on those CPUs at the
// same time: each CPU renders a block in t_i, so together, however the work
// is shared, a block takes at least 1 / sum (1 / t_i), and the speed-up is at
// most mean (t_i) * sum (1 / t_i) (the number of CPUs when they are equal, a
// little more when they are not). What of this work cannot be shared (each
// CPU adds its layers into a mix of its own, then one adds the others'
// mixes: a stereo block per CPU, under a microsecond of the block's two
// hundred) is left out, so the bounce cannot beat the ceiling: sharing only
// adds work. A layer's block is rendered whole by one thread, so on CPUs of
// unequal speed the eight layers cannot be shared in exact proportion:
// "whole_layers_ceiling" is the speed-up of the best sharing of whole layers
// with each CPU at its measured speed (the bounce can beat this one only
// where the CPUs' speeds change over the bounce).
//
// An earlier ceiling timed the instruments alone on spinning threads pinned
// one per CPU, in runs of its own: it read from 0.5x to 2x on 2 CPUs and the
// bounce beat it by half. A pinned thread cannot leave a CPU that another
// process takes, and a thread that never sleeps holds its block for the
// other's scheduler slice (milliseconds) when it shares a CPU; and its runs
// caught other moments of the machine than the bounce's.
//
// The benchmark's time is the median round's time on all CPUs; the counters
// give the medians of the speed-up, of the ceiling and of the fraction of it
// the bounce reached ("of_ceiling"), the same for whole layers, and each
// round's ceiling and fraction. PLEXA_BOUNCE_BLOCKS overrides the blocks
// (the smoke run renders a few); PLEXA_BOUNCE_TRACE prints, per round, each
// run's block times, the per-thread timelines of some blocks on all CPUs and
// where the process's threads ran.
namespace
{
int getBounceBlocks()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("PLEXA_BOUNCE_BLOCKS", {}).getIntValue();
    return fromEnvironment > 0 ? fromEnvironment : (int) (20.0 * rate / defaultBlockSize);
}

constexpr int bounceLayers = 8;

void keepCallingThreadTo (int cpu)
{
    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (cpu, &one);
    pthread_setaffinity_np (pthread_self(), sizeof (one), &one);
}

// The bounce on some CPUs: its own processor, made on them (it counts the
// cores it may use as it is prepared), rendering some blocks at a time on
// them alone.
class BounceRun
{
public:
    BounceRun (std::vector<int> cpusToUse, bool offline)
        : cpus (std::move (cpusToUse))
    {
        const ScopedCoreLimit cores (cpus);
        processor = makePatch (bounceLayers, timeline ? "Sine Wave Synth (traced)" : "Sine Wave Synth");
        processor->setNonRealtime (offline);
        startNotes (*processor, buffer, 8);
    }

    // Renders numBlocks, or fewer when stop is set (after one at least);
    // returns their time per block. With ready (runs alone on one CPU each,
    // at the same time), the blocks begin once every run counted in it is
    // ready, and only the calling thread is kept to the run's CPU; else every
    // thread of the process is kept to the run's CPUs.
    double render (int numBlocks, const std::atomic<bool>* stop = nullptr, std::atomic<int>* ready = nullptr, int numReady = 0)
    {
        std::optional<ScopedCoreLimit> cores;

        if (ready == nullptr)
            cores.emplace (cpus);
        else
            keepCallingThreadTo (cpus.front());

        if (ready != nullptr)
        {
            ready->fetch_add (1);

            while (ready->load() < numReady)
                Futex::cpuRelax();
        }

        const auto start = std::chrono::steady_clock::now();
        auto blockStart = start;
        auto done = 0;

        for (; done < numBlocks && (done == 0 || stop == nullptr || ! stop->load (std::memory_order_relaxed)); ++done)
        {
            midi.clear();

            if (timeline)
            {
                LayerTrace::get().setBlock ((int) blockMicros.size());
                blockTimes.emplace_back (LayerTrace::now(), 0);
            }

            processor->processBlock (buffer, midi);

            if (timeline)
                blockTimes.back().second = LayerTrace::now();

            if (trace)
            {
                const auto blockEnd = std::chrono::steady_clock::now();
                blockMicros.push_back (std::chrono::duration<double, std::micro> (blockEnd - blockStart).count());
                blockStart = blockEnd;
            }
        }

        const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        seconds += elapsed;
        blocks += done;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        if (timeline)
            LayerTrace::get().setBlock (-1);

        return elapsed / done;
    }

    // The time per block over all its renders.
    double getBlockSeconds() const noexcept { return seconds / juce::jmax (1, blocks); }

    void printTrace (const std::map<int, std::int64_t>& stolenBefore) const
    {
        juce::String title ("bounce on CPU");
        title << (cpus.size() > 1 ? "s " : " ");

        for (auto cpu : cpus)
            title << cpu << (cpu == cpus.back() ? "" : ",");

        printBlockTimes (title.toRawUTF8(), blockMicros, cpus, stolenBefore);

        if (! timeline || blockMicros.empty())
            return;

        // The per-thread timelines of the median block and of the slowest.
        std::vector<int> order ((size_t) blockMicros.size());

        for (size_t i = 0; i < order.size(); ++i)
            order[i] = (int) i;

        std::sort (order.begin(), order.end(), [&] (int a, int b)
                   { return blockMicros[(size_t) a] < blockMicros[(size_t) b]; });
        const auto& trace = LayerTrace::get();
        auto print = [&] (const char* what, int block)
        { trace.print (what, block, blockTimes[(size_t) block].first, blockTimes[(size_t) block].second); };

        print ("median block", order[order.size() / 2]);
        print ("block at the 90th percentile", order[order.size() * 9 / 10]);

        for (size_t i = order.size() - std::min<size_t> (3, order.size()); i < order.size(); ++i)
            print ("slow block", order[i]);

        trace.printThreadCounts (blockMicros);
        trace.printBreakdown (blockTimes, blockMicros);

        const auto& workers = processor->getLayers().getRenderWorkers();
        std::fprintf (stderr, "  wake-ups %d, sleepers the audio thread woke itself %d\n", workers.getNumWakeUps(), workers.getNumWokenByAudioThread());
    }

private:
    const std::vector<int> cpus;
    const bool trace = isBounceTraceWanted();
    // Traced on all its CPUs: each layer's block noted by thread.
    const bool timeline = trace && cpus.size() > 1;
    std::vector<std::pair<std::int64_t, std::int64_t>> blockTimes;
    std::unique_ptr<PlexaProcessor> processor;
    juce::AudioBuffer<float> buffer{2, defaultBlockSize};
    juce::MidiBuffer midi;
    double seconds = 0.0;
    int blocks = 0;
    std::vector<double> blockMicros;
};

struct BounceRound
{
    double speedup, ceiling, wholeLayersCeiling, allSeconds;
};

// The least time a block of numLayers equal layers can take on CPUs on which
// one such block alone takes these times, each layer whole on one CPU: each
// layer in turn to the CPU that would finish it first (for equal layers no
// other sharing ends sooner).
double wholeLayersBlockTime (const std::vector<double>& aloneBlockTimes, int numLayers)
{
    std::vector<double> finish (aloneBlockTimes.size(), 0.0);

    for (int layer = 0; layer < numLayers; ++layer)
    {
        size_t best = 0;

        for (size_t i = 1; i < finish.size(); ++i)
            if (finish[i] + aloneBlockTimes[i] / numLayers < finish[best] + aloneBlockTimes[best] / numLayers)
                best = i;

        finish[best] += aloneBlockTimes[best] / numLayers;
    }

    return *std::max_element (finish.begin(), finish.end());
}

// Calls render (i, stop, ready) on a thread for each of the CPUs, all at
// once, with the process kept to them; once the first returns, stop is set
// for the others.
template <typename Render>
void renderOnEachAtOnce (const std::vector<int>& cpus, Render&& render)
{
    const ScopedCoreLimit limit (cpus);
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;

    for (size_t i = 0; i < cpus.size(); ++i)
        threads.emplace_back ([&, i]
                              {
                                  render (i, stop, ready);
                                  stop.store (true); });

    for (auto& thread : threads)
        thread.join();
}

// A round's figures from each CPU's time per block alone and the time per
// block on all of them.
BounceRound roundFigures (const std::vector<double>& aloneBlockTimes, double allBlock, int numBlocks)
{
    auto meanAlone = 0.0, sumOfSpeeds = 0.0;

    for (auto seconds : aloneBlockTimes)
    {
        meanAlone += seconds / (double) aloneBlockTimes.size();
        sumOfSpeeds += 1.0 / seconds;
    }

    return {meanAlone / allBlock, meanAlone * sumOfSpeeds, meanAlone / wholeLayersBlockTime (aloneBlockTimes, bounceLayers), allBlock * numBlocks};
}

// One round: the bounce on each CPU alone and on all of them, in turns.
BounceRound runBounceRound (const std::vector<int>& cpus, bool offline, int numBlocks)
{
    std::vector<std::unique_ptr<BounceRun>> runs;

    for (auto cpu : cpus)
        runs.push_back (std::make_unique<BounceRun> (std::vector<int>{cpu}, offline));

    runs.push_back (std::make_unique<BounceRun> (cpus, offline));
    const auto stolenBefore = readStolenTicks();
    LayerTrace::get().clear();
    LayerTrace::get().audioThread = LayerTrace::threadId();

    // The CPUs alone, each its own bounce, all at the same time until the
    // first has rendered the blocks: so every CPU is as busy as in the bounce
    // on all of them, and another process's thread that comes to one of them
    // takes its share there too, rather than finding a CPU idle.
    auto renderAlone = [&] (int blocks)
    {
        renderOnEachAtOnce (cpus, [&] (size_t i, std::atomic<bool>& stop, std::atomic<int>& ready)
                            { runs[i]->render (blocks, &stop, &ready, (int) cpus.size()); });
    };

    // Half of the CPUs' blocks alone before the bounce on all of them and
    // half after, so a machine that speeds up or slows down steadily weighs
    // alike on both. A run's threads poll for a while after its last block,
    // so the next one waits until they sleep.
    renderAlone (numBlocks / 2);
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    auto& all = *runs.back();
    all.render (numBlocks);
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    renderAlone (numBlocks - numBlocks / 2);

    if (isBounceTraceWanted())
    {
        for (const auto& run : runs)
            run->printTrace (stolenBefore);

        printThreads ("the bounce's round");
    }

    std::vector<double> aloneBlockTimes;

    for (size_t i = 0; i < cpus.size(); ++i)
        aloneBlockTimes.push_back (runs[i]->getBlockSeconds());

    return roundFigures (aloneBlockTimes, all.getBlockSeconds(), numBlocks);
}

// The medians of the rounds' figures, and each round's ceiling and fraction
// of it.
void reportBounceRounds (benchmark::State& state, const std::vector<BounceRound>& results, int cores, int numBlocks)
{
    auto medianOf = [&] (auto field)
    {
        std::vector<double> values;

        for (const auto& r : results)
            values.push_back (field (r));

        return percentile (values, 0.5);
    };

    state.SetIterationTime (medianOf ([] (const BounceRound& r)
                                      { return r.allSeconds; }));
    state.counters["cores"] = cores;
    state.counters["audio_s"] = numBlocks * defaultBlockSize / rate;
    state.counters["speedup"] = medianOf ([] (const BounceRound& r)
                                          { return r.speedup; });
    state.counters["ceiling_speedup"] = medianOf ([] (const BounceRound& r)
                                                  { return r.ceiling; });
    state.counters["of_ceiling"] = medianOf ([] (const BounceRound& r)
                                             { return r.speedup / r.ceiling; });
    state.counters["whole_layers_ceiling"] = medianOf ([] (const BounceRound& r)
                                                       { return r.wholeLayersCeiling; });
    state.counters["of_whole_layers_ceiling"] = medianOf ([] (const BounceRound& r)
                                                          { return r.speedup / r.wholeLayersCeiling; });

    // Each round's, to show how steady they read.
    for (size_t round = 0; round < results.size(); ++round)
    {
        const auto& r = results[round];
        state.counters["ceiling_speedup_" + std::to_string (round + 1)] = r.ceiling;
        state.counters["of_ceiling_" + std::to_string (round + 1)] = r.speedup / r.ceiling;
    }
}

// Three rounds, each on the numCores idlest CPUs then, reported.
template <typename Round>
void runBounceRounds (benchmark::State& state, int numCores, int numBlocks, Round&& runRound)
{
    constexpr int rounds = 3;

    for (auto _ : state)
    {
        std::vector<BounceRound> results;
        auto picked = 0;

        for (int round = 0; round < rounds; ++round)
        {
            const auto cpus = ScopedCoreLimit::pick (numCores, true);
            picked = (int) cpus.size();
            results.push_back (runRound (cpus));
        }

        reportBounceRounds (state, results, picked, numBlocks);
    }
}
} // namespace

static void bmOfflineBounce (benchmark::State& state)
{
    initialiseEngineBench();
    const auto offline = state.range (0) != 0;
    const auto numBlocks = getBounceBlocks();
    runBounceRounds (state, (int) state.range (1), numBlocks, [&] (const std::vector<int>& cpus)
                     { return runBounceRound (cpus, offline, numBlocks); });
}
BENCHMARK (bmOfflineBounce)->Args ({1, 2})->Args ({1, 4})->Args ({0, 2})->Args ({0, 4})->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (1);

//==============================================================================
// The bounce's shape with no engine at all: what this machine allows any
// renderer that shares each block's layers between threads. Eight layers of
// eight sine voices (what the bounce's Sine Wave Synth layers compute,
// without a synthesiser, a graph or a layer around them) are taken one at a
// time from a shared count, by the calling thread and by threads that spin
// between blocks (kept to the round's CPUs, as the bounce's are, not each to
// one of them), and summed into a stereo block once all are done. Its
// rounds are made as the bounce's are (each CPU rendering alone, all of them
// at once, each alone again), so its speed-up reads against the same kind of
// ceiling. Where this bare fork-join reaches no more of its ceiling than the
// engine's bounce does, what keeps the bounce under its ceiling is the
// machine (a cache line handed from core to core, other machines' work on
// the same cores), not the engine's own work.
namespace
{
class BareLayers
{
public:
    BareLayers()
    {
        for (int layer = 0; layer < bounceLayers; ++layer)
            for (int voice = 0; voice < voicesPerLayer; ++voice)
                layers[(size_t) layer].increments[(size_t) voice] = 2.0 * juce::MathConstants<double>::pi * (220.0 + 55.0 * voice + 3.0 * layer) / rate;
    }

    void render (int index) noexcept
    {
        auto& layer = layers[(size_t) index];
        std::fill (std::begin (layer.left), std::end (layer.left), 0.0f);
        std::fill (std::begin (layer.right), std::end (layer.right), 0.0f);

        for (int voice = 0; voice < voicesPerLayer; ++voice)
        {
            auto phase = layer.phases[(size_t) voice];
            const auto increment = layer.increments[(size_t) voice];

            for (int i = 0; i < defaultBlockSize; ++i)
            {
                const auto sample = (float) (0.1 * std::sin (phase));
                layer.left[i] += sample;
                layer.right[i] += sample;
                phase += increment;
            }

            layer.phases[(size_t) voice] = std::fmod (phase, 2.0 * juce::MathConstants<double>::pi);
        }
    }

    void mix() noexcept
    {
        std::fill (std::begin (left), std::end (left), 0.0f);
        std::fill (std::begin (right), std::end (right), 0.0f);

        for (const auto& layer : layers)
            for (int i = 0; i < defaultBlockSize; ++i)
            {
                left[i] += layer.left[i];
                right[i] += layer.right[i];
            }

        benchmark::DoNotOptimize (left[0] + right[0]);
    }

    void renderAll() noexcept
    {
        for (int layer = 0; layer < bounceLayers; ++layer)
            render (layer);

        mix();
    }

private:
    static constexpr int voicesPerLayer = 8;

    struct alignas (64) Layer
    {
        float left[defaultBlockSize]{}, right[defaultBlockSize]{};
        std::array<double, voicesPerLayer> phases{}, increments{};
    };

    std::array<Layer, bounceLayers> layers;
    float left[defaultBlockSize]{}, right[defaultBlockSize]{};
};

// The layers of each block shared out by the calling thread and numWorkers
// threads that spin on the block's number between blocks.
class BareForkJoin
{
public:
    explicit BareForkJoin (int numWorkers)
    {
        for (int i = 0; i < numWorkers; ++i)
            workers.emplace_back ([this]
                                  { runWorker(); });
    }

    ~BareForkJoin()
    {
        quit.store (true);

        for (auto& worker : workers)
            worker.join();
    }

    // Seconds per block.
    double render (int numBlocks)
    {
        const auto start = std::chrono::steady_clock::now();

        for (int b = 0; b < numBlocks; ++b)
        {
            done.store (0, std::memory_order_relaxed);
            next.store (0, std::memory_order_relaxed);
            block.fetch_add (1, std::memory_order_release);
            takeLayers();

            while (done.load (std::memory_order_acquire) < bounceLayers)
                Futex::cpuRelax();

            layers.mix();
        }

        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / numBlocks;
    }

private:
    void takeLayers() noexcept
    {
        for (;;)
        {
            const auto layer = next.fetch_add (1, std::memory_order_acq_rel);

            if (layer >= bounceLayers)
                return;

            layers.render (layer);
            done.fetch_add (1, std::memory_order_release);
        }
    }

    void runWorker() noexcept
    {
        auto seen = block.load (std::memory_order_acquire);

        while (! quit.load (std::memory_order_relaxed))
        {
            const auto current = block.load (std::memory_order_acquire);

            if (current == seen)
            {
                Futex::cpuRelax();
                continue;
            }

            seen = current;
            takeLayers();
        }
    }

    BareLayers layers;
    alignas (64) std::atomic<std::uint32_t> block{0};
    alignas (64) std::atomic<int> next{bounceLayers};
    alignas (64) std::atomic<int> done{0};
    alignas (64) std::atomic<bool> quit{false};
    std::vector<std::thread> workers;
};

// One round: each CPU alone (all at once, until the first has rendered the
// blocks), the fork-join on all of them, each alone again.
BounceRound runBareRound (const std::vector<int>& cpus, int numBlocks)
{
    std::vector<BareLayers> alone (cpus.size());
    std::vector<double> aloneSeconds (cpus.size(), 0.0);
    std::vector<int> aloneBlocks (cpus.size(), 0);

    auto renderAlone = [&] (int blocks)
    {
        renderOnEachAtOnce (cpus, [&] (size_t i, std::atomic<bool>& stop, std::atomic<int>& ready)
                            {
                                keepCallingThreadTo (cpus[i]);
                                ready.fetch_add (1);

                                while (ready.load() < (int) cpus.size())
                                    Futex::cpuRelax();

                                const auto start = std::chrono::steady_clock::now();
                                auto done = 0;

                                for (; done < blocks && (done == 0 || ! stop.load (std::memory_order_relaxed)); ++done)
                                    alone[i].renderAll();

                                aloneSeconds[i] += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
                                aloneBlocks[i] += done; });
    };

    renderAlone (numBlocks / 2);
    double allBlock = 0.0;

    {
        const ScopedCoreLimit limit (cpus);
        BareForkJoin forkJoin ((int) cpus.size() - 1);
        forkJoin.render (juce::jmin (numBlocks, 100));
        allBlock = forkJoin.render (numBlocks);
    }

    renderAlone (numBlocks - numBlocks / 2);
    std::vector<double> aloneBlockTimes;

    for (size_t i = 0; i < cpus.size(); ++i)
        aloneBlockTimes.push_back (aloneSeconds[i] / juce::jmax (1, aloneBlocks[i]));

    return roundFigures (aloneBlockTimes, allBlock, numBlocks);
}
} // namespace

static void bmBareForkJoin (benchmark::State& state)
{
    const auto numBlocks = getBounceBlocks();
    runBounceRounds (state, (int) state.range (0), numBlocks, [&] (const std::vector<int>& cpus)
                     { return runBareRound (cpus, numBlocks); });
}
BENCHMARK (bmBareForkJoin)->Arg (2)->Arg (4)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (1);

// The default patch (a Sine Wave Synth layer and the master layer), eight
// voices sounding.
namespace
{
std::unique_ptr<PlexaProcessor> makeDefaultPatch (int blockSize = defaultBlockSize)
{
    initialiseEngineBench();
    auto processor = std::make_unique<PlexaProcessor> (PlexaProcessor::Mode::plugin);
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    return processor;
}
} // namespace

static void bmDefaultPatch (benchmark::State& state)
{
    const ScopedCoreLimit cores ((int) state.range (0));
    auto patch = makeDefaultPatch();
    auto& processor = *patch;

    juce::AudioBuffer<float> buffer (2, defaultBlockSize);
    juce::MidiBuffer midi;
    startNotes (processor, buffer, 8);

    for (auto _ : state)
    {
        midi.clear();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["cores"] = cores.getNumCores();
}
BENCHMARK (bmDefaultPatch)->Arg (1)->Arg (4)->Unit (benchmark::kMicrosecond)->UseRealTime();

// What bmDefaultPatch is held against: the same two graphs rendered one
// after the other on the calling thread, nothing else.
static void bmDefaultPatchGraphsAlone (benchmark::State& state)
{
    const ScopedCoreLimit cores ((int) state.range (0));
    auto patch = makeDefaultPatch();
    auto& processor = *patch;

    auto& instrument = *processor.getLayers().getInstrumentLayers()[0];
    auto& master = *processor.getLayers().getMasterLayer();
    juce::MidiBuffer notes, none;

    for (int i = 0; i < 8; ++i)
        notes.addEvent (juce::MidiMessage::noteOn (1, 48 + i * 3, (juce::uint8) 100), 0);

    instrument.prepareInputForBlock (defaultBlockSize, {notes, 0, processor.getVelocityCurves().adoptTables()});
    instrument.getGraph().processBlock (instrument.buffer, instrument.midiBuffer);
    master.buffer.setSize (2, defaultBlockSize, false, false, true);

    for (auto _ : state)
    {
        instrument.midiBuffer.clear();
        instrument.getGraph().processBlock (instrument.buffer, instrument.midiBuffer);
        master.buffer.makeCopyOf (instrument.buffer, true);
        none.clear();
        master.getGraph().processBlock (master.buffer, none);
        benchmark::DoNotOptimize (master.buffer.getReadPointer (0));
    }

    state.counters["cores"] = cores.getNumCores();
}
BENCHMARK (bmDefaultPatchGraphsAlone)->Arg (1)->Arg (4)->Unit (benchmark::kMicrosecond)->UseRealTime();

// The audio thread's own work for one layer and one block, without the
// hand-over: the MIDI filter on a block with a few events, the mix ramps, two
// bus mixes (the direct send and an AUX send), the output delay and the
// meters.
static void bmLayerEngineWork (benchmark::State& state)
{
    initialiseEngineBench();
    auto processor = makePatch (1, "Sine Wave Synth");
    auto& layer = *processor->getLayers().getInstrumentLayers()[1];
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
        layer.prepareInputForBlock (blockSize, {midi, 0, processor->getVelocityCurves().adoptTables()});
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
// instrument that does nothing.
static void bmEmptyLayerGraph (benchmark::State& state)
{
    initialiseEngineBench();
    auto processor = makePatch (1, "PassThru");
    auto& layer = *processor->getLayers().getInstrumentLayers()[1];
    juce::MidiBuffer midi;
    layer.prepareInputForBlock (defaultBlockSize, {midi, 0, processor->getVelocityCurves().adoptTables()});

    for (auto _ : state)
    {
        layer.getGraph().processBlock (layer.buffer, layer.midiBuffer);
        benchmark::DoNotOptimize (layer.buffer.getReadPointer (0));
    }
}
BENCHMARK (bmEmptyLayerGraph)->Unit (benchmark::kMicrosecond);

// The floor under every hand-over, engine aside: numThreads sleeping threads
// are woken at once (one futex call), each reports back, and the starting
// thread polls for up to 100 us before it sleeps itself. One thread on another
// core is one cross-core wake-up. Where that costs about as much as a
// layer's block (a virtual machine whose idle cores halt), short blocks can
// only gain from threads that are already awake. The third argument is the
// time the threads sleep before each hand-over: 50 us as between two stages
// of a block rendered back to back, 5333 us as between two paced blocks
// (idle cores halt deeper).
static void bmStageHandOver (benchmark::State& state)
{
    const auto numThreads = (int) state.range (0);
    const ScopedCoreLimit cores ((int) state.range (1));
    const auto pollMicroseconds = cores.getNumCores() > 1 ? 100 : 0;

    std::atomic<std::uint32_t> startWord{0}, doneWord{0};
    std::atomic<int> remaining{0}, starterSleeping{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;

    for (int i = 0; i < numThreads; ++i)
    {
        threads.emplace_back ([&]
                              {
                                  RealtimeThreads::makeCurrentThreadRealtime();

                                  // Not the current value: the first start
                                  // may come before this thread runs.
                                  std::uint32_t seen = 0;

                                  for (;;)
                                  {
                                      Futex::wait (startWord, seen);
                                      const auto now = startWord.load();

                                      if (stop.load())
                                          return;

                                      if (now == seen)
                                          continue;

                                      seen = now;

                                      if (remaining.fetch_sub (1) == 1)
                                      {
                                          doneWord.fetch_add (1);

                                          if (starterSleeping.load() != 0)
                                              Futex::wake (doneWord, 1);
                                      }
                                  } });
    }

    using Clock = std::chrono::steady_clock;

    for (auto _ : state)
    {
        // The threads have gone to sleep by then; only the hand-over is
        // timed.
        const auto gapEnd = Clock::now() + std::chrono::microseconds (state.range (2));

        if (state.range (2) > 1000)
            std::this_thread::sleep_until (gapEnd);

        while (Clock::now() < gapEnd)
        {
        }

        const auto start = Clock::now();
        remaining.store (numThreads);
        startWord.fetch_add (1);
        Futex::wake (startWord, INT_MAX);

        const auto pollEnd = start + std::chrono::microseconds (pollMicroseconds);

        while (remaining.load() != 0 && Clock::now() < pollEnd)
            Futex::cpuRelax();

        while (remaining.load() != 0)
        {
            starterSleeping.store (1);
            const auto seen = doneWord.load();

            if (remaining.load() != 0)
                Futex::waitUntil (doneWord, seen, Clock::now() + std::chrono::milliseconds (100));

            starterSleeping.store (0);
        }

        state.SetIterationTime (std::chrono::duration<double> (Clock::now() - start).count());
    }

    stop.store (true);
    startWord.fetch_add (1);
    Futex::wake (startWord, INT_MAX);

    for (auto& thread : threads)
        thread.join();

    state.counters["cores"] = cores.getNumCores();
}
BENCHMARK (bmStageHandOver)
    ->Args ({1, 1, 50})
    ->Args ({1, 4, 50})
    ->Args ({8, 1, 50})
    ->Args ({8, 4, 50})
    ->Args ({8, 8, 50})
    ->Args ({1, 4, 5333})
    ->Args ({3, 4, 5333})
    ->Args ({7, 8, 5333})
    ->Unit (benchmark::kMicrosecond)
    ->UseManualTime();

//==============================================================================
// Paced at the real-time period, as a live host or a device plays: a block of
// 256 frames at 48 kHz every 5.33 ms (or 128 frames every 2.67 ms), rendered
// on a thread of its own at real-time priority, with no editor. Each case
// renders 750 blocks and reports the median block time (the benchmark's
// time), the 99th percentile and the largest block, and what the whole
// process spent (getrusage: every thread, the render threads' waiting
// included) per second of audio, in percent of a core.
//
// The patches, side by side: 1 and 16 idle Sine Wave Synth layers, 16 with one
// note held each, the default patch (a Sine Wave Synth layer and the master
// layer, idle), and 8 layers of 50 us each (the fixed-work test instrument),
// the last on 1, 2, 4 and 8 cores for the speed-up.
namespace
{
// PLEXA_PACED_BLOCKS overrides it (the smoke run renders a few).
int getPacedBlocks()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("PLEXA_PACED_BLOCKS", {}).getIntValue();
    return fromEnvironment > 0 ? fromEnvironment : 750;
}

// CPU time (nanoseconds) each render thread of the process has run so far,
// by thread id.
std::map<juce::String, std::int64_t> renderThreadRuntimes()
{
    std::map<juce::String, std::int64_t> runtimes;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getChildFile ("comm").loadFileAsString().trim() != "Plexa layers")
            continue;

        runtimes[task.getFileName()] = task.getChildFile ("schedstat").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();
    }

    return runtimes;
}

std::int64_t threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (std::int64_t) now.tv_sec * 1000000000 + now.tv_nsec;
}

// User and system time of every thread of the process so far.
std::int64_t processCpuNanoseconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    auto nanoseconds = [] (const timeval& t)
    { return (std::int64_t) t.tv_sec * 1000000000 + (std::int64_t) t.tv_usec * 1000; };
    return nanoseconds (usage.ru_utime) + nanoseconds (usage.ru_stime);
}

void runPaced (benchmark::State& state, const PatchCase& c)
{
    initialiseEngineBench();
    const auto numLayers = (int) state.range (0);
    const ScopedCoreLimit cores ((int) state.range (1));
    const auto blockSize = c.blockSize;
    const juce::String instrument (c.instrument != nullptr ? c.instrument : "");

    for (auto _ : state)
    {
        const auto pacedBlocks = getPacedBlocks();
        std::vector<double> blockMicros;
        blockMicros.reserve ((size_t) pacedBlocks);
        std::vector<std::pair<std::int64_t, std::int64_t>> blockTimes ((size_t) pacedBlocks);
        auto& trace = LayerTrace::get();
        trace.clear();
        auto granted = false;
        auto missed = 0;
        std::int64_t audioCpu = 0, processCpu = 0;
        // Blocks whose threads were not all awake when it came cost a wake-up.
        double wakeUpsPerBlock = 0.0;

        // Made here, on the message thread; rendered on the host's thread.
        auto processor = c.instrument != nullptr ? makePatch (numLayers, instrument, blockSize) : makeDefaultPatch (blockSize);
        const auto runtimesBefore = renderThreadRuntimes();
        const auto wallStart = std::chrono::steady_clock::now();

        std::thread audio ([&]
                           {
                               const ScopedRealtime audioThread (c.realtime);
                               granted = audioThread.isRealtime();

                               juce::AudioBuffer<float> buffer (2, blockSize);
                               juce::MidiBuffer midi;
                               startNotes (*processor, buffer, c.notes);
                               const auto cpuStart = threadCpuNanoseconds();
                               const auto processCpuStart = processCpuNanoseconds();
                               const auto wakeUpsBefore = processor->getLayers().getNumRenderWakeUps();

                               using Clock = std::chrono::steady_clock;
                               const auto period = std::chrono::nanoseconds ((long long) (1.0e9 * blockSize / rate));
                               auto due = Clock::now();

                               trace.audioThread = LayerTrace::threadId();

                               for (int b = 0; b < pacedBlocks; ++b)
                               {
                                   due += period;
                                   std::this_thread::sleep_until (due);

                                   const auto start = Clock::now();
                                   trace.setBlock (b);
                                   midi.clear();
                                   processor->processBlock (buffer, midi);
                                   const auto end = Clock::now();
                                   blockMicros.push_back (std::chrono::duration<double, std::micro> (end - start).count());
                                   blockTimes[(size_t) b] = {std::chrono::duration_cast<std::chrono::nanoseconds> (start.time_since_epoch()).count(),
                                                             std::chrono::duration_cast<std::chrono::nanoseconds> (end.time_since_epoch()).count()};
                               }

                               trace.setBlock (-1);

                               // Up to the next block's due time: what the
                               // threads spend waiting for it counts.
                               std::this_thread::sleep_until (due + period);
                               processCpu = processCpuNanoseconds() - processCpuStart;
                               audioCpu = threadCpuNanoseconds() - cpuStart;
                               missed = processor->getLayers().getNumMissedStageWaits();
                               wakeUpsPerBlock = (double) (processor->getLayers().getNumRenderWakeUps() - wakeUpsBefore) / pacedBlocks; });
        audio.join();

        const auto audioNanoseconds = 1.0e9 * (pacedBlocks + 1) * blockSize / rate;
        state.counters["process_cpu_pct"] = 100.0 * (double) processCpu / audioNanoseconds;
        state.counters["audio_cpu_pct"] = 100.0 * (double) audioCpu / audioNanoseconds;

        // What the render threads and the audio thread spent beyond the
        // layers' own work (known for the fixed-work layers) is what waiting
        // for blocks and stages cost, shared out over the threads that ran.
        const auto wallNanoseconds = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - wallStart).count();
        std::int64_t renderCpu = 0;
        auto threadsThatRan = 0;

        for (const auto& [id, runtime] : renderThreadRuntimes())
        {
            const auto before = runtimesBefore.count (id) > 0 ? runtimesBefore.at (id) : 0;

            if (runtime - before > 1000000)
            {
                renderCpu += runtime - before;
                ++threadsThatRan;
            }
        }

        state.counters["threads"] = threadsThatRan;
        state.counters["thread_cpu_pct"] = threadsThatRan > 0 ? 100.0 * (double) renderCpu / wallNanoseconds / threadsThatRan : 0.0;

        if (instrument.startsWith ("Fixed Work") && threadsThatRan > 0)
        {
            const auto work = (double) pacedBlocks * numLayers * fixedWorkMicroseconds * 1000.0;
            state.counters["wait_cpu_pct"] = juce::jmax (0.0, 100.0 * ((double) (renderCpu + audioCpu) - work) / wallNanoseconds / threadsThatRan);
        }

        const auto median = percentile (blockMicros, 0.5);
        state.SetIterationTime (median * 1.0e-6);
        state.counters["median_us"] = median;
        state.counters["p99_us"] = percentile (blockMicros, 0.99);
        state.counters["max_us"] = *std::max_element (blockMicros.begin(), blockMicros.end());

        if (instrument.startsWith ("Fixed Work") && LayerTrace::isWanted())
        {
            // The block at the median and the one at the 99th percentile.
            std::vector<int> order ((size_t) pacedBlocks);

            for (int b = 0; b < pacedBlocks; ++b)
                order[(size_t) b] = b;

            std::sort (order.begin(), order.end(), [&] (int a, int b)
                       { return blockMicros[(size_t) a] < blockMicros[(size_t) b]; });

            for (const auto& [title, fraction] : {std::pair<const char*, double>{"median", 0.5}, {"p99", 0.99}})
            {
                const auto b = order[(size_t) std::min ((double) pacedBlocks - 1.0, std::ceil (fraction * pacedBlocks) - 1.0)];
                trace.print (title, b, blockTimes[(size_t) b].first, blockTimes[(size_t) b].second);
            }

            trace.printThreadCounts (blockMicros);
            trace.printBreakdown (blockTimes, blockMicros);
        }
        state.counters["rt"] = granted ? 1 : 0;
        state.counters["missed_waits"] = missed;
        state.counters["wakes_per_block"] = wakeUpsPerBlock;

        // How ready the threads were for the blocks that wanted them.
        const auto& ready = processor->getLayers().getRenderWorkers().getReadiness();

        if (const auto blocks = ready.blocksWanting.load(); blocks > 0 && numLayers > 1 && c.realtime)
        {
            state.counters["ready_wanted"] = (double) ready.wanted.load() / blocks;
            state.counters["ready_polling"] = (double) ready.polling.load() / blocks;
            state.counters["ready_sleeping"] = (double) ready.inTimedSleep.load() / blocks;
            state.counters["gave_up"] = (double) ready.gaveUp.load() / blocks;
            state.counters["overdue"] = (double) ready.foundOverdue.load() / blocks;
            state.counters["not_let_in"] = (double) ready.notLetIn.load() / blocks;
            state.counters["woken_sleeping"] = (double) ready.wokenFromTimedSleep.load() / blocks;
            state.counters["sleep_late_p50"] = ready.timedSleepLate.getPercentileMicroseconds (0.5);
            state.counters["sleep_late_p90"] = ready.timedSleepLate.getPercentileMicroseconds (0.9);
            state.counters["sleep_late_p99"] = ready.timedSleepLate.getPercentileMicroseconds (0.99);
            state.counters["block_late_p50"] = ready.blockLate.getPercentileMicroseconds (0.5);
            state.counters["block_late_p99"] = ready.blockLate.getPercentileMicroseconds (0.99);
            state.counters["lead_us"] = ready.leadMicroseconds.load();
            state.counters["late_wait_us"] = ready.lateWaitMicroseconds.load();
            state.counters["planned_alone"] = ready.plannedAlone.load();
            state.counters["warm_renders"] = ready.warmRenders.load();
            state.counters["no_thread_came"] = ready.noThreadCame.load();
        }
    }

    state.counters["cores"] = cores.getNumCores();
}

// What the host's own pacing costs here, with no processor: a real-time thread
// woken every period. The paced cases' whole-process CPU is held against it.
void bmPacedHostAlone (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);

    for (auto _ : state)
    {
        const auto pacedBlocks = getPacedBlocks();
        std::int64_t processCpu = 0;

        std::thread audio ([&]
                           {
                               const ScopedRealtime audioThread (true);
                               const auto processCpuStart = processCpuNanoseconds();
                               using Clock = std::chrono::steady_clock;
                               const auto period = std::chrono::nanoseconds ((long long) (1.0e9 * blockSize / rate));
                               auto due = Clock::now();

                               for (int b = 0; b <= pacedBlocks; ++b)
                               {
                                   due += period;
                                   std::this_thread::sleep_until (due);
                               }

                               processCpu = processCpuNanoseconds() - processCpuStart; });
        audio.join();

        state.SetIterationTime (1.0e-6);
        state.counters["process_cpu_pct"] = 100.0 * (double) processCpu / (1.0e9 * (pacedBlocks + 1) * blockSize / rate);
    }
}
BENCHMARK (bmPacedHostAlone)->Arg (defaultBlockSize)->Arg (128)->Unit (benchmark::kMicrosecond)->UseManualTime()->Iterations (1);

const bool pacedCasesRegistered = []
{
    const auto allCores = 8;

    const PatchCase cases[] = {
        {"bmPacedIdleSineLayersRt", "Sine Wave Synth", 0, true, defaultBlockSize, {1, 16}, {allCores}},
        {"bmPacedIdleSineLayersRt128", "Sine Wave Synth", 0, true, 128, {1, 16}, {allCores}},
        {"bmPacedSineLayersOneNoteRt", "Sine Wave Synth", 1, true, defaultBlockSize, {16}, {allCores}},
        {"bmPacedSineLayersOneNoteRt128", "Sine Wave Synth", 1, true, 128, {16}, {allCores}},
        {"bmPacedDefaultPatchRt", nullptr, 0, true, defaultBlockSize, {1}, {allCores}},
        {"bmPacedDefaultPatchRt128", nullptr, 0, true, 128, {1}, {allCores}},
        {"bmPacedFixedWorkLayersRt", "Fixed Work", 0, true, defaultBlockSize, {8}, {1, 2, 4, 8}},
        {"bmPacedFixedWorkLayersRt128", "Fixed Work", 0, true, 128, {8}, {1, 2, 4, 8}},
        {"bmPacedFixedWorkLayers", "Fixed Work", 0, false, defaultBlockSize, {8}, {1, 2, 4, 8}},
        {"bmPacedSineLayersRt", "Sine Wave Synth", 8, true, defaultBlockSize, {8}, {1, 2, 4, 8}},
        {"bmPacedSineLayersRt128", "Sine Wave Synth", 8, true, 128, {8}, {1, 2, 4, 8}},
    };

    for (const auto& c : cases)
    {
        auto* b = benchmark::RegisterBenchmark (c.name, [c] (benchmark::State& state)
                                                { runPaced (state, c); });
        layersOnEveryCoreCount (b, c.layerCounts, c.coreCounts);
        b->UseManualTime()->Iterations (1);
    }

    return true;
}();
} // namespace

//==============================================================================
// What the machine itself does to the paced cases: how late a real-time
// thread's timed wake-up for each block is while other threads keep cores
// busy around the block's due time, as render threads waiting for it do (from
// 300 us before until 400 us after, one step below its priority). With none
// busy this is the plain cost of waking a sleeping core. On a machine whose
// cores are virtual and share fewer real ones at times, the wake-up waits
// until the busy threads stop.
namespace
{
void bmTimedWakeBesideBusyCores (benchmark::State& state)
{
    const auto numBusy = (int) state.range (0);
    const auto period = std::chrono::nanoseconds ((long long) (1.0e9 * defaultBlockSize / rate));

    for (auto _ : state)
    {
        using Clock = std::chrono::steady_clock;
        std::atomic<bool> stop{false};
        std::atomic<Clock::rep> nextDue{0};
        std::vector<double> lateMicros;
        auto granted = false;

        std::vector<std::thread> busy;

        for (int i = 0; i < numBusy; ++i)
            busy.emplace_back ([&]
                               {
                                   const ScopedRealtime realtime (true);
                                   RealtimeThreads::setCurrentThreadScheduling (RealtimeThreads::oneStepBelow (RealtimeThreads::getCurrentThreadScheduling()));
                                   Clock::rep done = 0;

                                   while (! stop.load())
                                   {
                                       const auto due = nextDue.load();

                                       if (due == done)
                                       {
                                           std::this_thread::sleep_for (std::chrono::microseconds (100));
                                           continue;
                                       }

                                       done = due;
                                       const auto dueTime = Clock::time_point (Clock::duration (due));
                                       std::this_thread::sleep_until (dueTime - std::chrono::microseconds (300));

                                       while (Clock::now() < dueTime + std::chrono::microseconds (400))
                                           Futex::cpuRelax();
                                   } });

        std::thread waker ([&]
                           {
                               const ScopedRealtime realtime (true);
                               granted = realtime.isRealtime();
                               auto due = Clock::now();

                               for (int b = 0; b < getPacedBlocks(); ++b)
                               {
                                   due += period;
                                   nextDue.store ((due + period).time_since_epoch().count());
                                   std::this_thread::sleep_until (due);
                                   lateMicros.push_back (std::chrono::duration<double, std::micro> (Clock::now() - due).count());
                               } });
        waker.join();
        stop.store (true);

        for (auto& thread : busy)
            thread.join();

        reportPacedDurations (state, lateMicros, granted);
    }
}

BENCHMARK (bmTimedWakeBesideBusyCores)->Arg (0)->Arg (1)->Arg (7)->Unit (benchmark::kMicrosecond)->UseManualTime()->Iterations (1);
} // namespace

//==============================================================================
// The most any design of render threads could get from this machine at the
// moment, for the paced 8 x 50 us case: the same fixed work, paced the same
// way on a real-time thread, shared out over threads that never sleep (they
// spin on the block's number one step below the audio thread, the whole run
// through), so no timer and no wake-up stands between a block and its
// threads. It spends every core it is given. Run beside
// bmPacedFixedWorkLayersRt, alternating, it tells a slow run of the engine
// from a machine whose idle cores come back late (bmTimedWakeBesideBusyCores).
namespace
{
void bmPacedFixedWorkCeilingRt (benchmark::State& state)
{
    constexpr int numItems = 8;
    const ScopedCoreLimit cores ((int) state.range (0));

    // The test instrument itself, one per layer, each with its own buffers.
    struct Item
    {
        FixedWorkInstrument instrument{FixedWorkInstrument::calibrate (fixedWorkMicroseconds), false};
        juce::AudioBuffer<float> buffer{2, defaultBlockSize};
        juce::MidiBuffer midi;
    };

    std::array<Item, numItems> items;

    for (auto _ : state)
    {
        using Clock = std::chrono::steady_clock;
        std::vector<double> blockMicros;
        auto granted = false;

        SpinningShare share (
            cores.getNumCores() - 1, numItems, [&] (int item)
            {
                                 auto& it = items[(size_t) item];
                                 it.instrument.processBlock (it.buffer, it.midi); },
            []
            {
                RealtimeThreads::makeCurrentThreadRealtime();
                RealtimeThreads::setCurrentThreadScheduling (RealtimeThreads::oneStepBelow (RealtimeThreads::getCurrentThreadScheduling()));
            });

        std::thread audio ([&]
                           {
                               const ScopedRealtime realtime (true);
                               granted = realtime.isRealtime();
                               const auto period = std::chrono::nanoseconds ((long long) (1.0e9 * defaultBlockSize / rate));
                               auto due = Clock::now();

                               for (int b = 1; b <= getPacedBlocks(); ++b)
                               {
                                   due += period;
                                   std::this_thread::sleep_until (due);

                                   const auto start = Clock::now();
                                   share.runBlock();
                                   blockMicros.push_back (std::chrono::duration<double, std::micro> (Clock::now() - start).count());
                               } });
        audio.join();

        reportPacedDurations (state, blockMicros, granted);
    }

    state.counters["cores"] = cores.getNumCores();
}

BENCHMARK (bmPacedFixedWorkCeilingRt)->Arg (1)->Arg (4)->Arg (8)->Unit (benchmark::kMicrosecond)->UseManualTime()->Iterations (1);
} // namespace
