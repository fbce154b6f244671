#include "platform/ProcessCores.h"

#include <sched.h>

#include <cmath>

namespace
{
// A quota in cores, or 0 for none: "max" or a negative quota lifts it.
double quotaOf (const juce::String& quota, const juce::String& period)
{
    const auto q = quota.trim().getDoubleValue(), p = period.trim().getDoubleValue();
    return quota.trim().isNotEmpty() && quota.trim() != "max" && q > 0.0 && p > 0.0 ? q / p : 0.0;
}

// The quota a control-group folder sets, in cores (0 for none).
double folderQuota (const juce::File& folder, bool version2)
{
    if (version2)
    {
        // "200000 100000": the quota and its period.
        const auto line = folder.getChildFile ("cpu.max").loadFileAsString();
        return quotaOf (line.upToFirstOccurrenceOf (" ", false, false), line.fromFirstOccurrenceOf (" ", false, false));
    }

    return quotaOf (folder.getChildFile ("cpu.cfs_quota_us").loadFileAsString(),
                    folder.getChildFile ("cpu.cfs_period_us").loadFileAsString());
}
} // namespace

int ProcessCores::getNumUsable()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    auto cores = sched_getaffinity (0, sizeof (set), &set) == 0 ? CPU_COUNT (&set) : 1;

    if (const auto quota = getQuotaCoresOfMounts (juce::File ("/sys/fs/cgroup"), juce::File ("/proc/self/cgroup").loadFileAsString()); quota > 0)
        cores = juce::jmin (cores, quota);

    return juce::jmax (1, cores);
}

int ProcessCores::getQuotaCoresOfMounts (const juce::File& cgroupRoot, const juce::String& procSelfCgroup)
{
    // The unified tree is mounted at the root itself; version 1 mounts the
    // cpu controller's tree in a folder of its own, alone or with cpuacct
    // (the other name then usually a link to it).
    auto cores = 0;

    for (const auto* name : {"", "cpu", "cpu,cpuacct", "cpuacct,cpu"})
    {
        const auto folder = juce::String (name).isEmpty() ? cgroupRoot : cgroupRoot.getChildFile (name);

        if (const auto quota = getQuotaCores (folder, procSelfCgroup); quota > 0)
            cores = cores > 0 ? juce::jmin (cores, quota) : quota;
    }

    return cores;
}

int ProcessCores::getQuotaCores (const juce::File& mountFolder, const juce::String& procSelfCgroup)
{
    // Each line: "hierarchy-id:controllers:path". Version 2 has the id 0 and
    // no controllers; version 1 names its controllers ("cpu,cpuacct").
    auto tightest = 0.0;

    for (const auto& line : juce::StringArray::fromLines (procSelfCgroup))
    {
        const auto controllers = line.fromFirstOccurrenceOf (":", false, false).upToFirstOccurrenceOf (":", false, false);
        const auto path = line.fromFirstOccurrenceOf (":", false, false).fromFirstOccurrenceOf (":", false, false);
        const auto version2 = line.startsWith ("0::");

        if (! version2 && ! juce::StringArray::fromTokens (controllers, ",", {}).contains ("cpu"))
            continue;

        // From the process's own group up to the mount's root: a limit set
        // on any of them holds. Inside a container the path may name groups
        // of the host that its mount does not show; its root is the
        // container's own group then.
        auto folder = mountFolder.getChildFile (path.trimCharactersAtStart ("/"));

        for (;;)
        {
            if (folder.isDirectory())
                if (const auto quota = folderQuota (folder, version2); quota > 0.0)
                    tightest = tightest > 0.0 ? juce::jmin (tightest, quota) : quota;

            if (folder == mountFolder || ! folder.isAChildOf (mountFolder))
                break;

            folder = folder.getParentDirectory();
        }
    }

    return tightest > 0.0 ? juce::jmax (1, (int) std::ceil (tightest - 1.0e-9)) : 0;
}
