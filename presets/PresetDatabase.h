#pragma once

#include "core/EventBus.h"
#include "core/UserSettings.h"
#include "presets/PresetRow.h"
#include "presets/ScrubRules.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct sqlite3;
class SqliteStatement;

// One entry of the browser's patch list.
struct PresetItem
{
    juce::String name;
    int rowId = 0;
    int rating = 0;
};

// Indexes every patch file of every content library in one SQLite file,
// "presets.db" in the libraries folder, so the browser can list, filter,
// search and rate patches without opening them. Its table "Presets" has one
// row per patch; rows are addressed by SQLite's ROWID, which the browser
// carries as the identity of a patch.
//
// One instance per settings object (shareFor): the first holder creates it
// with those settings, whose libraries folder and database file it follows,
// and the last deletes it; a program's root holds its own and hands it down. It tells its listeners about rebuilds and changed rows
// (the ids below, delivered on the message thread), and rebuilds run on its
// own thread "rebuildDatabase".
//
// Every operation holds the database's re-entrant lock for its whole
// duration, and a rebuild holds it from start to end, so queries from the
// message thread wait for a running rebuild (the browser covers itself
// between rebuildStarted and rebuildFinished).
//
// Values from patch files, library names and users reach SQLite only as bound
// parameters. Files named by rows are only ever looked for inside the
// libraries folder. Stored folder paths keep every name as the file system
// has it (backslashes, colons, quotes and line ends included), "/" between
// the names.
class PresetDatabase : public EventBroadcaster
{
public:
    enum EventId
    {
        rebuildStarted = 1000,
        rebuildFinished = 1001,
        recordAdded = 1002,
        recordDeleted = 1003,
        recordUpdated = 1004,
        ratingChanged = 1005
    };

    // Listeners of the events above (not of the thread).
    using EventBroadcaster::addListener;
    using EventBroadcaster::removeListener;

    // Opens (or creates) the database file of the current data folder of
    // these settings, which outlive it. The rebuild thread is not started.
    explicit PresetDatabase (UserSettings& settings);

    // The database of these settings, made now when none is held.
    static std::shared_ptr<PresetDatabase> shareFor (UserSettings& settings);
    // Asks a running rebuild to stop and waits for it, at most
    // Timeouts::databaseRebuildStopMs, then closes the file. A rebuild that
    // goes on (stuck in a read that does not return) is left to end on its
    // own with the connection and everything else it uses, never freed; its
    // events go nowhere.
    ~PresetDatabase() override;

    //==========================================================================
    // Rows. A patch file is a file whose name ends in exactly ".plexa" or
    // ".plxl"; its XML root must be "PlexaPreset".

    // Inserts the row of a patch file inside the libraries folder. Returns
    // the new ROWID, or 0 when nothing was inserted. Sends recordAdded when
    // notify is true and a row was inserted.
    int addNewPresetRecord (const juce::File& patchFile, bool notify);

    // Re-reads the file into the row, keeping its place and its rating.
    // Sends recordUpdated once the update ran.
    void updatePresetRecord (int rowID, const juce::File& patchFile);

    // Sends recordDeleted once the delete ran (also when no row had that id).
    void deletePresetRecord (int rowID);

    // Sends ratingChanged once the update ran (also when no row had that id).
    void updatePresetRating (int rowID, int rating);

    //==========================================================================
    // Lookups.

    // The first row whose fileName equals the text when it ends with ".plexa"
    // or ".plxl", else whose name equals it. -1 when there is none, 0 when
    // the lookup could not run.
    int getPresetRowID (const juce::String& nameOrFileName);
    // The first row of this file. -1 when there is none or on failure.
    int getPresetRowID (const juce::File& patchFile);
    // The first row of the library with that file name or name (same
    // extension rule); an empty library searches all. -1 when there is none
    // or on failure.
    int getPresetRowID (const juce::String& library, const juce::String& nameOrFileName);

    // Empty when there is no such row or on failure.
    juce::String getPresetNameByRowID (int rowID);
    // The row's file below the libraries folder; an invalid File when there
    // is no such row, on failure, or when the row would point outside the
    // libraries folder.
    juce::File getPresetFileByRowID (int rowID);

    //==========================================================================
    // Queries (read-only).

    // A condition on the table: SQL text with "?" parameters and the values
    // to bind to them, in order.
    struct Condition
    {
        juce::String text;
        juce::Array<juce::var> values; // texts and integers
    };

    // What the preset chooser lists: the rows that match every chosen facet
    // value, the search text (in any of searchFields) and the minimum rating.
    struct ChooserQuery
    {
        // The values a facet offers and the positions chosen among them;
        // positions past the end are ignored.
        struct Facet
        {
            juce::StringArray values;
            juce::SparseSet<int> selected;

            juce::StringArray getChosen() const;
        };

        juce::String searchText;
        juce::StringArray searchFields;
        Facet libraries, categories, tags, authors, instruments;
        int minimumRating = 0;
    };

    // Replaces items with the rows the query asks for, ordered by name.
    // Facet values and search text match as substrings, ASCII letters in
    // any case, every character literally. On failure items stay as they
    // were.
    void populateChooserArrays (juce::Array<PresetItem>& items, const ChooserQuery& query);

    // Replaces result with the distinct non-empty values of one column, in
    // table order: split at any of the delimiter characters (when given) and
    // trimmed; case counts. With libraries, only rows of those libraries.
    // An unknown column leaves result as it was.
    void populateStringArrayFromColumn (juce::StringArray& result,
                                        const char* columnName,
                                        const char* delimiters,
                                        juce::StringArray libraries);

    // Replaces rows with one array per table row: folderPath, fileName,
    // name, library, category, tags, genre, author, comment, instPlugins,
    // midiPlugins, audioPlugins, rating.
    void getAllPresetData (juce::Array<juce::StringArray>& rows);

    // "name", "category", "tags", "genre", "author", "comment", or their
    // display names "Name", "Category", "Tags", "Genre", "Author", "Comment".
    static void getSearchableColumnNames (juce::StringArray& result, bool displayNames);

    // (column = v1 OR column = v2 ...)
    static Condition makeEqualsClause (const juce::String& column, const juce::StringArray& values);
    // (column LIKE %v1% OR ...), each value matched literally.
    static Condition makeLikeClause (const juce::String& column, const juce::StringArray& values);
    // (field1 LIKE %text% OR field2 LIKE %text% ...); no fields give "()".
    static Condition makeSearchClause (const juce::StringArray& fields, const juce::String& text);

    //==========================================================================
    // Rebuilds (run on the thread "rebuildDatabase"; see run()).

    // The next run of the thread (started now, unless one is running) builds
    // the whole table anew from the files; ratings are carried over.
    void forceFullRebuild();
    // Replaces the list of libraries the next run rebuilds one by one (the
    // previous list is dropped). Does not start the thread.
    void queueLibraryForRebuild (const juce::StringArray& libraryNames);
    // The libraries waiting for a per-library rebuild.
    juce::StringArray getLibrariesQueuedForRebuild() const;

    // The thread's run: sends rebuildStarted, waits 100 ms, then under the
    // lock performs a full rebuild when one was requested, else the
    // per-library rebuilds of the queue, else an incremental rebuild of all
    // libraries; then sends rebuildFinished. A stop request ends it early
    // without losing anything: an interrupted full rebuild leaves the table
    // as it was and runs again at the next start, unprocessed libraries stay
    // queued.
    void startThread();
    juce::String getThreadName() const; // "rebuildDatabase"
    bool isThreadRunning() const;
    bool waitForThreadToExit (int timeoutMs) const;
    bool stopThread (int timeoutMs);

    //==========================================================================
    // Diagnostics. Log lines ("context: message", or "tag: (code n) SQLite's
    // error text") go to the attached logger only; none is attached by
    // default. It is called on whichever thread logs.
    using Logger = std::function<void (const juce::String& line)>;
    void setLogger (Logger newLogger);

    static bool isPatchFile (const juce::File& file);

    // The libraries folder all stored folder paths are relative to: the
    // current data folder's (the database follows a change of it).
    juce::File getLibrariesFolder() const;

private:
    class Store;
    UserSettings& settings;
    Store* store; // freed with the database unless its rebuild is left running

    JUCE_DECLARE_NON_COPYABLE (PresetDatabase)
};
