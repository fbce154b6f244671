// Plexa at rest in Ardour 7 (headless, its session tool on the dummy
// backend, 48 kHz, period 256, transport stopped, no notes, no editor),
// against Ardour alone (goal: at most 0.5 % of a core per instance beyond
// the host's own).
//  - bmArdourIdle/F/N: a session with N MIDI tracks each holding Plexa in
//    format F (1 Plexa.lv2, 2 Plexa.vst3; 0 the tracks with no plug-in,
//    Ardour's own cost of them; N 0: an empty session). Counter
//    core_percent: the median over PLEXA_IDLE_RUNS (default 3) Ardour runs
//    of the whole process's CPU time (every thread) over PLEXA_IDLE_SECONDS
//    (default 5) of wall time, in per cent of a core, after 3 s for the
//    session to come to rest; run1..runN the runs' own figures. Counters
//    timer_wakes and message_wakes: the medians of how often the framework's
//    timer thread and Plexa.lv2's message thread slept and woke per second
//    over the same time (absent where the session has no such thread).
// Ardour runs on one CPU alone (PLEXA_IDLE_CPU, else the last this
// benchmark may use), for steadier figures on a shared machine. Skipped,
// saying why, where Ardour cannot start.
#include "builds/ArdourSession.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sched.h>

namespace
{
double envOr (const char* name, double fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr ? std::atof (text) : fallback;
}

int hostCpu()
{
    if (const char* text = std::getenv ("PLEXA_IDLE_CPU"))
        return std::atoi (text);

    cpu_set_t set;
    CPU_ZERO (&set);

    if (::sched_getaffinity (0, sizeof (set), &set) != 0)
        return -1;

    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
        if (CPU_ISSET (cpu, &set))
            return cpu;

    return -1;
}

void bmArdourIdle (benchmark::State& state)
{
    static ArdourSession::Ardour ardour;
    static const bool started = ardour.canStart();

    if (! started)
    {
        state.SkipWithError (ardour.whyNot().c_str());
        return;
    }

    const auto format = state.range (0) == 1 ? ArdourSession::Format::lv2 : (state.range (0) == 2 ? ArdourSession::Format::vst3 : ArdourSession::Format::none);
    const auto instances = (int) state.range (1);
    const auto runs = std::max (1, (int) envOr ("PLEXA_IDLE_RUNS", 3));
    const auto seconds = std::max (0.5, envOr ("PLEXA_IDLE_SECONDS", 5.0));
    std::vector<double> figures;
    std::map<std::string, std::vector<double>> wakes;

    for (auto _ : state)
    {
        for (int run = 0; run < runs; ++run)
        {
            const auto cost = ardour.idleCost (format, instances, 256, 3.0, seconds, hostCpu());

            if (cost.corePercent < 0.0)
            {
                state.SkipWithError (("Ardour gave no figure: " + cost.log.substr (0, 2000)).c_str());
                return;
            }

            figures.push_back (cost.corePercent);

            for (const auto& [name, perSecond] : cost.wakesPerSecond)
                wakes[name].push_back (perSecond);
        }
    }

    for (size_t i = 0; i < figures.size(); ++i)
        state.counters["run" + std::to_string (i + 1)] = figures[i];

    auto median = [] (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    };

    state.counters["core_percent"] = median (figures);

    for (const auto& [name, counter] : {std::pair<std::string, std::string>{"JUCE Timer", "timer_wakes"}, {"Plexa messages", "message_wakes"}})
        if (const auto found = wakes.find (name); found != wakes.end())
            state.counters[counter] = median (found->second);
}
} // namespace

BENCHMARK (bmArdourIdle)->Args ({0, 0})->Args ({0, 2})->Args ({0, 8})->Args ({1, 2})->Args ({1, 8})->Args ({2, 2})->Args ({2, 8})->Iterations (1)->Unit (benchmark::kSecond);
