#include "common/TestFolders.h"
#include "platform/ProcessCores.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace
{
// A control-group tree as a row of a table: its entries (a path ending in
// "/" a folder, a text starting "-> " a link to that path, anything else a
// file with that text), what /proc/self/cgroup says of the process there,
// and the whole cores the tightest quota gives (0: none).
struct Layout
{
    const char* what;
    std::vector<std::pair<const char*, const char*>> entries;
    const char* procSelfCgroup;
    int cores;
};

// Lays the entries out in a temporary folder.
void layOut (const TemporaryFolder& root, const Layout& layout)
{
    for (const auto& [path, text] : layout.entries)
    {
        const juce::String entry (path), content (text);

        if (entry.endsWithChar ('/'))
            ASSERT_TRUE ((root / entry).createDirectory());
        else if (content.startsWith ("-> "))
            ASSERT_TRUE ((root / content.substring (3)).createSymbolicLink (root / entry, true));
        else
            root.write (entry, content);
    }
}
} // namespace

// A container's CPU quota, read the way the kernel's control groups lay it
// out in one mounted tree: from the process's group up to the mount's root.
TEST (ProcessCores, TheTightestCpuQuotaFromTheProcesssGroupUpGivesItsCores)
{
    const Layout rows[] = {
        {"version 2, no limit", {{"cpu.max", "max 100000\n"}, {"app/cpu.max", "max 100000\n"}}, "0::/app\n", 0},
        {"version 2, two cores", {{"app/cpu.max", "200000 100000\n"}}, "0::/app\n", 2},
        {"version 2, a limit above the group", {{"slice/cpu.max", "150000 100000\n"}, {"slice/app/cpu.max", "max 100000\n"}}, "0::/slice/app\n", 2},
        {"version 2, the tighter of two", {{"slice/cpu.max", "400000 100000\n"}, {"slice/app/cpu.max", "100000 100000\n"}}, "0::/slice/app\n", 1},
        {"version 2, half a core", {{"app/cpu.max", "50000 100000\n"}}, "0::/app\n", 1},
        {"version 2, a container's own root", {{"cpu.max", "300000 100000\n"}}, "0::/\n", 3},
        {"version 1, three cores", {{"docker/abc/cpu.cfs_quota_us", "300000\n"}, {"docker/abc/cpu.cfs_period_us", "100000\n"}}, "5:cpu,cpuacct:/docker/abc\n4:memory:/docker/abc\n", 3},
        {"version 1, no limit", {{"cpu.cfs_quota_us", "-1\n"}, {"cpu.cfs_period_us", "100000\n"}}, "5:cpu,cpuacct:/\n", 0},
        // The process's path names the host's groups, which the container's
        // mount does not show: its root is the container's group.
        {"version 1, inside a container", {{"cpu.cfs_quota_us", "200000\n"}, {"cpu.cfs_period_us", "100000\n"}}, "5:cpu,cpuacct:/docker/abc\n", 2},
        {"version 1, only other controllers", {{"docker/cpu.cfs_quota_us", "200000\n"}, {"docker/cpu.cfs_period_us", "100000\n"}}, "4:memory:/docker\n3:cpuset:/docker\n", 0},
        {"no files", {}, "0::/app\n", 0},
        {"unreadable numbers", {{"app/cpu.max", "lots 100000\n"}}, "0::/app\n", 0},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        TemporaryFolder mount ("cgroup");
        mount.getFile().getChildFile ("app").createDirectory();
        layOut (mount, row);
        EXPECT_EQ (ProcessCores::getQuotaCores (mount.getFile(), row.procSelfCgroup), row.cores);
    }
}

// The mounts the system's search looks through, laid out as real systems lay
// them out under /sys/fs/cgroup.
TEST (ProcessCores, TheSearchOfTheMountsFindsTheQuotaInEveryLayoutSystemsUse)
{
    const Layout rows[] = {
        {"version 2 alone, a limit on the session's slice",
         {{"cpu.max", "max 100000\n"}, {"cgroup.controllers", "cpuset cpu io memory pids\n"}, {"user.slice/user-1000.slice/cpu.max", "200000 100000\n"}, {"user.slice/user-1000.slice/session-2.scope/cpu.max", "max 100000\n"}},
         "0::/user.slice/user-1000.slice/session-2.scope\n",
         2},
        {"version 2 inside a container: its group is the mount's root",
         {{"cpu.max", "150000 100000\n"}},
         "0::/\n",
         2},
        {"hybrid: version 1 controllers in folders of their own, an empty unified tree",
         {{"unified/cgroup.controllers", "\n"}, {"cpuacct/", ""}, {"memory/", ""}, {"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}, {"cpu/plexa/cpu.cfs_quota_us", "200000\n"}, {"cpu/plexa/cpu.cfs_period_us", "100000\n"}},
         "9:name=systemd:/\n4:memory:/plexa\n2:cpuacct:/\n1:cpu:/plexa\n0::/user.slice\n",
         2},
        {"version 1, cpu and cpuacct mounted together with a link for each",
         {{"cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "300000\n"}, {"cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}, {"cpu", "-> cpu,cpuacct"}, {"cpuacct", "-> cpu,cpuacct"}},
         "12:cpu,cpuacct:/docker/abc\n4:memory:/docker/abc\n",
         3},
        {"version 1 inside a container: the mount's root is its group",
         {{"cpu,cpuacct/cpu.cfs_quota_us", "100000\n"}, {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"}, {"cpu", "-> cpu,cpuacct"}},
         "12:cpu,cpuacct:/docker/abc\n",
         1},
        {"version 1, the two controllers together without links",
         {{"cpu,cpuacct/app/cpu.cfs_quota_us", "250000\n"}, {"cpu,cpuacct/app/cpu.cfs_period_us", "100000\n"}},
         "3:cpu,cpuacct:/app\n",
         3},
        {"version 1, named the other way round",
         {{"cpuacct,cpu/app/cpu.cfs_quota_us", "400000\n"}, {"cpuacct,cpu/app/cpu.cfs_period_us", "100000\n"}},
         "3:cpuacct,cpu:/app\n",
         4},
        {"version 1, a limit on the parent of the process's group",
         {{"cpu/batch/cpu.cfs_quota_us", "200000\n"}, {"cpu/batch/cpu.cfs_period_us", "100000\n"}, {"cpu/batch/job/cpu.cfs_quota_us", "-1\n"}, {"cpu/batch/job/cpu.cfs_period_us", "100000\n"}},
         "1:cpu:/batch/job\n",
         2},
        {"version 1 without a limit",
         {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
         "1:cpu:/\n",
         0},
        {"a limit in a group the process is not in",
         {{"cpu/other/cpu.cfs_quota_us", "100000\n"}, {"cpu/other/cpu.cfs_period_us", "100000\n"}, {"cpu/mine/", ""}},
         "1:cpu:/mine\n",
         0},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        TemporaryFolder root ("cgroup-mounts");
        layOut (root, row);
        EXPECT_EQ (ProcessCores::getQuotaCoresOfMounts (root.getFile(), row.procSelfCgroup), row.cores);
    }
}

// The cores of the calling thread's affinity bound what it may use.
TEST (ProcessCores, TheAffinityBoundsTheCores)
{
    cpu_set_t original;
    CPU_ZERO (&original);
    ASSERT_EQ (sched_getaffinity (0, sizeof (original), &original), 0);

    const auto usable = ProcessCores::getNumUsable();
    EXPECT_LE (usable, CPU_COUNT (&original));

    // Run inside a control group whose quota the runner knows (the project's
    // test-conditions script sets this), the system's own mounts give it.
    if (const auto known = juce::SystemStats::getEnvironmentVariable ("PLEXA_TEST_CPU_QUOTA_CORES", {}).getIntValue(); known > 0)
        EXPECT_EQ (usable, juce::jmin (known, CPU_COUNT (&original))) << "the quota of the control group the tests run in";

    // One core of those it has.
    cpu_set_t one;
    CPU_ZERO (&one);

    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    {
        if (CPU_ISSET (cpu, &original))
        {
            CPU_SET (cpu, &one);
            break;
        }
    }

    ASSERT_EQ (sched_setaffinity (0, sizeof (one), &one), 0);
    const auto pinned = ProcessCores::getNumUsable();
    sched_setaffinity (0, sizeof (original), &original);

    EXPECT_EQ (pinned, 1);
}
