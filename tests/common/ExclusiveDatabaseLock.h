#pragma once

#include <juce_core/juce_core.h>

#include <sqlite3.h>

// Another program holding a database file's exclusive lock: a rebuild started
// meanwhile waits for it, for as long as the lock is held.
struct ExclusiveDatabaseLock
{
    explicit ExclusiveDatabaseLock (const juce::File& file)
    {
        sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &connection, SQLITE_OPEN_READWRITE, nullptr);
        locked = sqlite3_exec (connection, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    ~ExclusiveDatabaseLock() { release(); }

    void release()
    {
        if (connection == nullptr)
            return;

        sqlite3_exec (connection, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close (connection);
        connection = nullptr;
        locked = false;
    }

    sqlite3* connection = nullptr;
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE (ExclusiveDatabaseLock)
};
