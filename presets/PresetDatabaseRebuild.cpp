// The rebuild thread "rebuildDatabase" and its three procedures: the full
// rebuild, the per-library rebuild and the incremental rebuild.
#include "presets/PresetDatabaseStore.h"

#include "platform/PlatformPaths.h"
#include "presets/PresetDatabaseSql.h"
#include "presets/SqliteStatement.h"

#include <sqlite3.h>

#include <set>

namespace Sql = PresetDatabaseSql;

namespace
{
// Lets the browser's "Building" overlay appear before the lock is taken.
constexpr int startDelayMs = 100;

bool isDamagedFileResult (int result)
{
    auto primary = result & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

bool isView (sqlite3* connection)
{
    SqliteStatement kind (connection, Sql::tableKind);
    return kind.isPrepared() && SqliteStatement::isRow (kind.step()) && kind.getText (0) == "view";
}

} // namespace

bool PresetDatabase::Store::shouldStop() const
{
    return juce::Thread::getCurrentThreadId() == getThreadId() && threadShouldExit();
}

void PresetDatabase::Store::run()
{
    {
        const std::lock_guard<std::mutex> guard (ownerLock);
        ranToEnd = false;
    }

    sendEvent (rebuildStarted);
    wait (startDelayMs);

    {
        const juce::ScopedLock sl (lock);
        followDataFolder();

        if (! shouldStop())
        {
            if (fullRebuildRequested.exchange (false))
            {
                if (! doFullRebuild())
                    fullRebuildRequested = true; // interrupted: the next start does it again
            }
            else
            {
                auto queued = getLibrariesQueuedForRebuild();

                if (queued.isEmpty())
                {
                    doIncrementalRebuild();
                }
                else
                {
                    int numDone = 0;

                    for (auto& library : queued)
                    {
                        if (shouldStop() || ! doRebuildForOneLibrary (library))
                            break;

                        ++numDone;
                    }

                    // A queue replaced while this ran is left for the next run.
                    const juce::ScopedLock rl (requestLock);
                    if (librariesToRebuild == queued)
                        librariesToRebuild.removeRange (0, numDone);
                }
            }
        }
    }

    sendEvent (rebuildFinished);

    // Left by its owner: nothing else will close the file.
    auto left = false;

    {
        const std::lock_guard<std::mutex> guard (ownerLock);
        left = owner == nullptr;
        ranToEnd = true;
    }

    if (left)
    {
        const juce::ScopedLock sl (lock);
        close();
    }
}

//==============================================================================
juce::Array<juce::File> PresetDatabase::Store::findPatchFiles (const juce::File& folder)
{
    juce::Array<juce::File> files;

    if (! folder.isDirectory())
        return files;

    // Links are followed, but never round in a circle.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
        if (isPatchFile (entry.getFile()))
            files.add (entry.getFile());

    // The order of the rows is the order the browser's facet lists follow;
    // a sorted scan keeps it the same from one rebuild to the next.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
    return files;
}

bool PresetDatabase::Store::doFullRebuild()
{
    createFavoritesFile();

    librariesFolder = readSettings().librariesFolder;
    scrubRules.markNotLoaded();

    // Every patch is read before the table is touched, and the new table is
    // written in one transaction: a stop request or a failure leaves the old
    // table, with its ratings, as it was.
    std::vector<PresetRow> rows;

    if (! scanPatchFiles (librariesFolder, rows))
        return false;

    if (! prepareEmptyTable())
        return ! shouldStop();

    if (! populateTable (rows))
    {
        executeSql (connection, Sql::rollbackTransaction);
        return ! shouldStop();
    }

    restoreFavorites();

    auto result = executeSql (connection, Sql::commitTransaction);

    if (result != SQLITE_DONE)
    {
        logSqliteError ("PresetDatabase::doFullRebuild 2", result);
        executeSql (connection, Sql::rollbackTransaction);
    }

    return true;
}

bool PresetDatabase::Store::scanPatchFiles (const juce::File& folder, std::vector<PresetRow>& rows)
{
    for (auto& file : findPatchFiles (folder))
    {
        if (shouldStop())
            return false;

        if (auto root = readPatchRoot (file, "PresetDatabase::populateTableByScanningFiles"))
            rows.push_back (makeRow (file, *root));
    }

    return true;
}

bool PresetDatabase::Store::prepareEmptyTable()
{
    auto file = readSettings().databaseFile;

    // The data folder moved since the file was opened.
    if (file != databaseFile)
        close();

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (connection == nullptr && ! connect (file))
            return false;

        auto result = executeSql (connection, Sql::beginTransaction);

        if (result == SQLITE_DONE)
        {
            // Emptied in place rather than deleted: another process that has
            // the file open keeps working on the same file. A view in the
            // table's place is dropped as a view.
            result = executeSql (connection, isView (connection) ? Sql::dropView : Sql::dropTable);

            if (result == SQLITE_DONE && createPresetTable())
                return true;

            if (result == SQLITE_DONE)
                result = lastResult;

            executeSql (connection, Sql::rollbackTransaction);
        }

        logSqliteError ("PresetDatabase::doFullRebuild 1", result);

        // Only a file that no program can use as a database is replaced.
        if (! isDamagedFileResult (result) || ! moveDamagedFileAside())
            return false;
    }

    return false;
}

bool PresetDatabase::Store::populateTable (const std::vector<PresetRow>& rows)
{
    SqliteStatement insert (connection, Sql::insertRow);

    if (! insert.isPrepared())
    {
        logSqliteError ("PresetDatabase::populateTableByScanningFiles 1", insert.getLastResult());
        return false;
    }

    for (auto& row : rows)
    {
        if (shouldStop())
            return false;

        if (bindPresetInsertQueryValues (insert, row) <= 0)
        {
            logSqliteError ("PresetDatabase::populateTableByScanningFiles 2");
            return false;
        }
    }

    return true;
}

//==============================================================================
bool PresetDatabase::Store::doRebuildForOneLibrary (const juce::String& libraryName)
{
    return rebuildChangedFiles (&libraryName, "doRebuildForOneLibrary");
}

bool PresetDatabase::Store::doIncrementalRebuild()
{
    return rebuildChangedFiles (nullptr, "doIncrementalRebuild");
}

bool PresetDatabase::Store::rebuildChangedFiles (const juce::String* libraryName, const juce::String& context)
{
    auto tag = [&context] (int number)
    { return "PresetDatabase::" + context + " " + juce::String (number); };

    struct StoredFile
    {
        int rowID;
        juce::String folderPath, fileName;
        int modTime;
        bool sound; // every column of its type
    };

    // Reads the file columns of the rows a query selects. false only when
    // the query did not prepare; a failed step ends the list.
    auto readRows = [&] (const char* sql, const juce::String* library, std::vector<StoredFile>& rows)
    {
        SqliteStatement query (connection, sql);

        if (! query.isPrepared())
        {
            logSqliteError (tag (1), query.getLastResult());
            return false;
        }

        if (library != nullptr)
            query.bind (1, *library);

        auto result = query.forEachRow ([&]
                                        { rows.push_back ({query.getInt (0), query.getText (1), query.getText (2), query.getInt (3), query.getInt (4) != 0}); });

        if (result != SQLITE_DONE)
            logSqliteError (tag (2), result);

        return true;
    };

    std::vector<StoredFile> rows;

    if (! readRows (libraryName != nullptr ? Sql::libraryFileRows : Sql::allFileRows, libraryName, rows))
        return true;

    // Every stored file, to tell new files from known ones without a table
    // scan per file: the files the rows name, found as getRowFile finds them.
    std::set<juce::String> knownFiles;

    auto addKnownFiles = [&] (const std::vector<StoredFile>& stored)
    {
        for (auto& row : stored)
            if (auto file = getRowFile (librariesFolder, row.folderPath, row.fileName); file != juce::File())
                knownFiles.insert (file.getFullPathName());
    };

    if (libraryName != nullptr)
    {
        std::vector<StoredFile> allRows;

        if (! readRows (Sql::allFileRows, nullptr, allRows))
            return true;

        addKnownFiles (allRows);
    }
    else
    {
        addKnownFiles (rows);
    }

    std::vector<int> deletedRows;
    std::vector<std::pair<int, int>> changedRows; // rowID, new modTime
    std::vector<std::pair<int, PresetRow>> repairedRows;

    for (auto& row : rows)
    {
        if (shouldStop())
            return false;

        auto file = getRowFile (librariesFolder, row.folderPath, row.fileName);

        if (file != juce::File() && file.existsAsFile() && ! row.sound)
        {
            // A damaged row (a NULL name, text where a number belongs) is
            // read again whatever its file's time says; its file read before
            // the write transaction, as new files are.
            logMessage (context, "Damaged row of patch file: " + file.getFullPathName());

            if (auto root = readPatchRoot (file, "PresetDatabase::" + context))
                repairedRows.emplace_back (row.rowID, makeRow (file, *root));
            else
                deletedRows.push_back (row.rowID);
        }
        else if (file != juce::File() && file.existsAsFile())
        {
            auto modTime = getPresetFileModTime (file);

            if (modTime != row.modTime)
            {
                logMessage (context, "Changed patch file: " + file.getFullPathName());
                changedRows.emplace_back (row.rowID, modTime);
            }
        }
        else
        {
            // A row naming a file outside the libraries folder has no file.
            logMessage (context, "Deleted patch file: " + (file != juce::File() ? file.getFullPathName() : row.folderPath + "/" + row.fileName));
            deletedRows.push_back (row.rowID);
        }
    }

    auto newFilesFolder = librariesFolder;

    if (libraryName != nullptr)
        newFilesFolder = PlatformPaths::isSafeName (*libraryName) ? librariesFolder.getChildFile (*libraryName).getChildFile ("Patches")
                                                                  : juce::File();

    // New files are read and parsed before the write transaction begins:
    // other processes that use the file wait only for the writing.
    std::vector<PresetRow> newRows;

    if (newFilesFolder != juce::File())
    {
        for (auto& file : findPatchFiles (newFilesFolder))
        {
            if (shouldStop())
                return false;

            if (knownFiles.count (file.getFullPathName()) > 0)
                continue;

            logMessage (context, "Added patch file: " + file.getFullPathName());

            // A file that yields no row is passed over.
            if (auto root = readPatchRoot (file, "PresetDatabase::" + context))
                newRows.push_back (makeRow (file, *root));
        }
    }

    // One transaction for all changes; whatever was written before a failure
    // or a stop request is kept (each change stands on its own).
    auto result = executeSql (connection, Sql::beginTransaction);

    if (result != SQLITE_DONE)
    {
        logSqliteError (tag (3), result);
        return true;
    }

    auto completed = [&]
    {
        for (auto rowID : deletedRows)
        {
            SqliteStatement remove (connection, Sql::deleteRow);

            if (! remove.isPrepared())
            {
                logSqliteError (tag (3), remove.getLastResult());
                return true;
            }

            remove.bind (1, rowID);

            if (remove.step() != SQLITE_DONE)
            {
                logSqliteError (tag (4), remove.getLastResult());
                return true;
            }
        }

        for (auto [rowID, modTime] : changedRows)
        {
            SqliteStatement update (connection, Sql::updateModTime);

            if (! update.isPrepared())
            {
                logSqliteError (tag (5), update.getLastResult());
                return true;
            }

            update.bind (1, modTime);
            update.bind (2, rowID);

            if (update.step() != SQLITE_DONE)
            {
                logSqliteError (tag (6), update.getLastResult());
                return true;
            }
        }

        for (auto& [rowID, row] : repairedRows)
        {
            SqliteStatement repair (connection, Sql::repairRow);

            if (! repair.isPrepared())
            {
                logSqliteError (tag (5), repair.getLastResult());
                return true;
            }

            repair.bind (bindRowContent (repair, row, 1), rowID);

            if (repair.step() != SQLITE_DONE)
            {
                logSqliteError (tag (6), repair.getLastResult());
                return true;
            }
        }

        if (newRows.empty())
            return true;

        SqliteStatement insert (connection, Sql::insertRow);

        if (! insert.isPrepared())
        {
            logSqliteError ("addNewPresetRecord::create 1", insert.getLastResult());
            return true;
        }

        for (auto& row : newRows)
        {
            if (shouldStop())
                return false;

            bindPresetInsertQueryValues (insert, row);
        }

        return true;
    }();

    result = executeSql (connection, Sql::commitTransaction);

    if (result != SQLITE_DONE)
    {
        logSqliteError (tag (6), result);
        executeSql (connection, Sql::rollbackTransaction);
    }

    return completed;
}
