#include "common/TestFolders.h"
#include "platform/ProcessCores.h"

#include <gtest/gtest.h>

#include <sched.h>

// A container's CPU quota, read the way the kernel's control groups lay it
// out: each row a tree of control-group folders with their quota files, what
// /proc/self/cgroup says of the process, and the whole cores the tightest
// quota on the way up gives (0: none).
TEST (ProcessCores, TheTightestCpuQuotaFromTheProcesssGroupUpGivesItsCores)
{
    struct Row
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> files;
        const char* procSelfCgroup;
        int cores;
    };

    const Row rows[] = {
        { "version 2, no limit", { { "cpu.max", "max 100000\n" }, { "app/cpu.max", "max 100000\n" } }, "0::/app\n", 0 },
        { "version 2, two cores", { { "app/cpu.max", "200000 100000\n" } }, "0::/app\n", 2 },
        { "version 2, a limit above the group", { { "slice/cpu.max", "150000 100000\n" }, { "slice/app/cpu.max", "max 100000\n" } }, "0::/slice/app\n", 2 },
        { "version 2, the tighter of two", { { "slice/cpu.max", "400000 100000\n" }, { "slice/app/cpu.max", "100000 100000\n" } }, "0::/slice/app\n", 1 },
        { "version 2, half a core", { { "app/cpu.max", "50000 100000\n" } }, "0::/app\n", 1 },
        { "version 2, a container's own root", { { "cpu.max", "300000 100000\n" } }, "0::/\n", 3 },
        { "version 1, three cores", { { "docker/abc/cpu.cfs_quota_us", "300000\n" }, { "docker/abc/cpu.cfs_period_us", "100000\n" } }, "5:cpu,cpuacct:/docker/abc\n4:memory:/docker/abc\n", 3 },
        { "version 1, no limit", { { "cpu.cfs_quota_us", "-1\n" }, { "cpu.cfs_period_us", "100000\n" } }, "5:cpu,cpuacct:/\n", 0 },
        // The process's path names the host's groups, which the container's
        // mount does not show: its root is the container's group.
        { "version 1, inside a container", { { "cpu.cfs_quota_us", "200000\n" }, { "cpu.cfs_period_us", "100000\n" } }, "5:cpu,cpuacct:/docker/abc\n", 2 },
        { "version 1, only other controllers", { { "docker/cpu.cfs_quota_us", "200000\n" }, { "docker/cpu.cfs_period_us", "100000\n" } }, "4:memory:/docker\n3:cpuset:/docker\n", 0 },
        { "no files", {}, "0::/app\n", 0 },
        { "unreadable numbers", { { "app/cpu.max", "lots 100000\n" } }, "0::/app\n", 0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        TemporaryFolder mount ("cgroup");
        mount.getFile().getChildFile ("app").createDirectory();

        for (const auto& [path, text] : row.files)
            mount.write (path, text);

        EXPECT_EQ (ProcessCores::getQuotaCores (mount.getFile(), row.procSelfCgroup), row.cores);
    }
}

// The cores of the calling thread's affinity bound what it may use.
TEST (ProcessCores, TheAffinityBoundsTheCores)
{
    cpu_set_t original;
    CPU_ZERO (&original);
    ASSERT_EQ (sched_getaffinity (0, sizeof (original), &original), 0);

    const auto usable = ProcessCores::getNumUsable();
    EXPECT_GE (usable, 1);
    EXPECT_LE (usable, CPU_COUNT (&original));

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
