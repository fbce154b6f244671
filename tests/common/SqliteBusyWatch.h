#pragma once

#include <juce_core/juce_core.h>

#include <sqlite3.h>

#include <atomic>

// While it lives, databases opened in this process (with the default file
// system layer) count the times a connection found a file locked by another
// one, so a test can wait until a connection really waits for a lock it
// holds, instead of sleeping and hoping it does. Make it before the watched
// connection is opened.
class SqliteBusyWatch
{
public:
    SqliteBusyWatch()
        : real (sqlite3_vfs_find (nullptr))
    {
        watching = *real;
        watching.zName = "plexa-busy-watch";
        watching.xOpen = openWatched;
        active.store (this);
        sqlite3_vfs_register (&watching, 1);
    }

    ~SqliteBusyWatch()
    {
        sqlite3_vfs_unregister (&watching);
        sqlite3_vfs_register (real, 1);
        active.store (nullptr);
    }

    int getNumBusyLocks() const { return busyLocks.load(); }

    // True once a connection found a file locked; false when none did
    // within timeoutMs.
    bool waitForBusyLock (int timeoutMs = 10000) const
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (getNumBusyLocks() == 0)
        {
            if (juce::Time::getMillisecondCounter() >= deadline)
                return false;

            juce::Thread::sleep (1);
        }

        return true;
    }

private:
    // The file stays the real layer's own; only its table of methods is
    // swapped for a copy whose lock call counts refusals. The real methods
    // see the same file they made. The copy is never freed: a connection
    // opened under a watch may outlive it.
    static int openWatched (sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        auto* real = active.load()->real;
        auto result = real->xOpen (real, name, file, flags, outFlags);

        if (result == SQLITE_OK && file->pMethods != nullptr)
        {
            // One table serves all: the real layer gives every file the same.
            if (realMethods == nullptr)
            {
                realMethods = file->pMethods;
                methods = *file->pMethods;
                methods.xLock = lockWatched;
            }

            if (file->pMethods == realMethods)
                file->pMethods = &methods;
        }

        return result;
    }

    static int lockWatched (sqlite3_file* file, int level)
    {
        auto result = realMethods->xLock (file, level);

        if (auto* watch = active.load(); watch != nullptr && (result & 0xff) == SQLITE_BUSY)
            watch->busyLocks.fetch_add (1);

        return result;
    }

    sqlite3_vfs* real;
    sqlite3_vfs watching{};
    std::atomic<int> busyLocks{0};

    static inline std::atomic<SqliteBusyWatch*> active{nullptr};
    static inline const sqlite3_io_methods* realMethods = nullptr;
    static inline sqlite3_io_methods methods{};

    JUCE_DECLARE_NON_COPYABLE (SqliteBusyWatch)
};
