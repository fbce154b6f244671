#pragma once

#include <juce_core/juce_core.h>

// The cores this process may use at once: those of its CPU affinity (taskset,
// a container's cpuset), and no more than its control groups' CPU quota
// gives. A container limited to two CPUs' time may still be scheduled on
// every core of the machine, but only for two cores' worth of each period:
// threads that run on more than that use the period up early and are all
// held until the next one, in the middle of a block.
struct ProcessCores
{
    // Asks the kernel (reads files): not for real-time threads.
    static int getNumUsable();

    // The whole cores (rounded up) that the tightest CPU quota on the way from
    // the process's control group up to the root gives, in a control-group
    // tree mounted at mountFolder (cgroup v2: "cpu.max"; v1: the "cpu"
    // controller's "cpu.cfs_quota_us" over "cpu.cfs_period_us"), where
    // procSelfCgroup is what /proc/self/cgroup says. 0 when no quota is set.
    static int getQuotaCores (const juce::File& mountFolder, const juce::String& procSelfCgroup);

    // The same over the control-group mounts under cgroupRoot (the system's
    // /sys/fs/cgroup): the unified tree at the root, version 1's cpu tree in
    // "cpu", "cpu,cpuacct" or "cpuacct,cpu". 0 when none sets a quota.
    static int getQuotaCoresOfMounts (const juce::File& cgroupRoot, const juce::String& procSelfCgroup);
};
