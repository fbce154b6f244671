// Plexa.lv2 at rest in a host, against the host alone (goal: at most 0.5 %
// of a core per instance beyond the host's own). The host is the tests' own
// LV2 host on the display the run is given.
//  - bmLv2IdleHost/N: a host that calls its plug-ins every period (256
//    frames at 48 kHz, on the period's time) with the transport stopped and
//    no notes, as a DAW does at rest, with N idle instances (0: the host
//    alone). Counter core_percent: the whole process's CPU time (every
//    thread) over PLEXA_IDLE_SECONDS (default 5) of wall time, in per cent
//    of a core, after a second for the instances to come to rest.
//  - bmLv2IdleUnrun/N: N instances made and activated and never run (a host
//    that stops calling its plug-ins at rest): what Plexa's own threads cost
//    while nothing at all happens.
//  - bmLv2IdleRun: one idle instance run back to back, period after period:
//    the audio thread's own cost of an idle period (the time is per run).
#include "builds/Lv2TestHost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace Lv2Host;

namespace
{
constexpr int period = 256;
constexpr double rate = 48000.0;

double idleSeconds()
{
    const char* text = std::getenv ("PLEXA_IDLE_SECONDS");
    return text != nullptr ? juce::jmax (0.05, std::atof (text)) : 5.0;
}

double processCpuSeconds()
{
    rusage usage{};
    ::getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
           + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1.0e-6;
}

// The host's audio thread at rest: a run of every instance each period.
void runPeriods (std::vector<std::unique_ptr<Instance>>& instances, bool run, std::chrono::duration<double> length)
{
    using Clock = std::chrono::steady_clock;
    const auto periodLength = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (period / rate));
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration> (length);

    for (auto next = Clock::now(); next < end;)
    {
        next += periodLength;
        std::this_thread::sleep_until (next);

        if (run)
            for (auto& instance : instances)
                instance->run (period);
    }
}

void idleHost (benchmark::State& state, bool run)
{
    World world;
    std::vector<std::unique_ptr<Instance>> instances;

    for (int i = 0; i < (int) state.range (0); ++i)
    {
        instances.push_back (std::make_unique<Instance> (world, Options{rate, period}));

        if (! instances.back()->isValid())
        {
            state.SkipWithError ("Plexa.lv2 could not be made");
            return;
        }

        instances.back()->activate();
    }

    runPeriods (instances, run, std::chrono::seconds (1));
    const auto seconds = idleSeconds();
    double percent = 0.0;

    for (auto _ : state)
    {
        const auto wallStart = std::chrono::steady_clock::now();
        const auto cpuStart = processCpuSeconds();
        runPeriods (instances, run, std::chrono::duration<double> (seconds));
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
        percent = 100.0 * (processCpuSeconds() - cpuStart) / wall.count();
    }

    state.counters["core_percent"] = percent;

    for (auto& instance : instances)
        instance->deactivate();
}

void bmLv2IdleRun (benchmark::State& state)
{
    World world;
    Instance instance (world, Options{rate, period});

    if (! instance.isValid())
    {
        state.SkipWithError ("Plexa.lv2 could not be made");
        return;
    }

    instance.activate();

    // Past the first blocks' settling (the graphs' first sequences).
    for (int i = 0; i < 2000; ++i)
        instance.run (period);

    for (auto _ : state)
        instance.run (period);

    instance.deactivate();
}

void bmLv2IdleHost (benchmark::State& state) { idleHost (state, true); }
void bmLv2IdleUnrun (benchmark::State& state) { idleHost (state, false); }
} // namespace

BENCHMARK (bmLv2IdleHost)->Arg (0)->Arg (2)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (bmLv2IdleUnrun)->Arg (0)->Arg (2)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (bmLv2IdleRun)->Unit (benchmark::kNanosecond);
