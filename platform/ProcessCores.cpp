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

    const auto cgroupLines = juce::File ("/proc/self/cgroup").loadFileAsString();
    const juce::File mount ("/sys/fs/cgroup");

    for (const auto& folder : { mount, mount.getChildFile ("cpu"), mount.getChildFile ("cpu,cpuacct") })
        if (const auto quota = getQuotaCores (folder, cgroupLines); quota > 0)
            cores = juce::jmin (cores, quota);

    return juce::jmax (1, cores);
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
