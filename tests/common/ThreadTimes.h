#pragma once

// Times for tests that speak of growth, compared as ratios within one run:
// this thread's processor time, which the rest of the machine's load leaves
// alone (a thread waiting for a core is not charged), and the quickest of a
// few runs, the one least disturbed by caches and interruptions.
#include <algorithm>
#include <ctime>

namespace ThreadTimes
{
inline double seconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

// Seconds of the quickest of runs calls of work.
template <typename Work>
double quickest (int runs, Work&& work)
{
    auto best = 1.0e9;

    for (int run = 0; run < runs; ++run)
    {
        const auto start = seconds();
        work();
        best = std::min (best, seconds() - start);
    }

    return best;
}
} // namespace ThreadTimes
