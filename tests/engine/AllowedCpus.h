#pragma once

#include <sched.h>

#include <vector>

// The CPUs this thread may run on, and the set they came from (to put back).
inline std::vector<int> getAllowedCpus (cpu_set_t& original)
{
    CPU_ZERO (&original);
    sched_getaffinity (0, sizeof (original), &original);
    std::vector<int> allowed;

    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET (cpu, &original))
            allowed.push_back (cpu);

    return allowed;
}
