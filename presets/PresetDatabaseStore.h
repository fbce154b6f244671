#pragma once

#include "presets/PresetDatabase.h"

#include <mutex>

// The database's connection, its rows and its rebuild thread
// "rebuildDatabase": everything a rebuild touches, so that a rebuild that
// does not stop in time (stuck in a read that does not return) can be left
// running with all of it when its PresetDatabase goes. The public calls are
// PresetDatabase's, which describes them.
class PresetDatabase::Store : public juce::Thread
{
public:
    // Opens (or creates) the database file of the current data folder. The
    // rebuild thread is not started. Events go to owner's listeners.
    explicit Store (PresetDatabase& owner);
    // The rebuild thread has ended: closes the file.
    ~Store() override;

    // Events go nowhere and the owner's settings are no longer read from
    // now on: the owner is going while a rebuild it could not stop goes on.
    // True when the rebuild had already come to its end (and so will not
    // close the file itself).
    bool leaveOwner();

    int addNewPresetRecord (const juce::File& patchFile, bool notify);
    void updatePresetRecord (int rowID, const juce::File& patchFile);
    void deletePresetRecord (int rowID);
    void updatePresetRating (int rowID, int rating);

    int getPresetRowID (const juce::String& nameOrFileName);
    int getPresetRowID (const juce::File& patchFile);
    int getPresetRowID (const juce::String& library, const juce::String& nameOrFileName);
    juce::String getPresetNameByRowID (int rowID);
    juce::File getPresetFileByRowID (int rowID);

    // The rows of a chooser query that PresetDatabase::populateChooserArrays
    // made, into items (left as they were on failure).
    void selectChooserItems (juce::Array<PresetItem>& items, const juce::String& sql, const juce::Array<juce::var>& values);
    void populateStringArrayFromColumn (juce::StringArray& result,
                                        const char* columnName,
                                        const char* delimiters,
                                        juce::StringArray libraries);
    void getAllPresetData (juce::Array<juce::StringArray>& rows);

    void forceFullRebuild();
    void queueLibraryForRebuild (const juce::StringArray& libraryNames);
    juce::StringArray getLibrariesQueuedForRebuild() const;
    void run() override;

    void setLogger (Logger newLogger);
    void logMessage (const juce::String& context, const juce::String& message);
    juce::File getLibrariesFolder() const;

private:
    // The settings the store follows: the owner's while it has one, then
    // the last ones read.
    struct Followed
    {
        juce::File librariesFolder, databaseFile;
        bool forceLibraryNames = false;
    };

    mutable std::mutex ownerLock; // guards owner, lastFollowed and ranToEnd: a rebuild against leaveOwner
    PresetDatabase* owner;
    mutable Followed lastFollowed;
    bool ranToEnd = false;

    Followed readSettings() const;
    juce::File librariesFolder;
    juce::File databaseFile;
    ScrubRules scrubRules;

    std::atomic<bool> fullRebuildRequested{false};
    juce::StringArray librariesToRebuild;
    juce::CriticalSection requestLock; // guards librariesToRebuild

    juce::CriticalSection lock;
    sqlite3* connection = nullptr;
    int lastResult = 0;
    Logger logger;
    juce::CriticalSection loggerLock; // not the database lock: a rebuild holds that

    void sendEvent (int eventId);

    //==========================================================================
    // Connection (no lock: callers hold it).

    // After a change of the data folder: takes the new libraries folder,
    // its scrub rules and its database file (a new file is built in full at
    // the next rebuild). Every operation does this first, so the database
    // follows the setting everywhere.
    void followDataFolder();
    bool open (const juce::File& file);
    bool connect (const juce::File& file);
    void close();
    bool createPresetTable();
    bool moveDamagedFileAside();

    static int busyHandler (void* store, int attempt);

    // Rows (no lock).
    std::unique_ptr<juce::XmlElement> readPatchRoot (const juce::File& patchFile, const juce::String& logContext);
    PresetRow makeRow (const juce::File& patchFile, const juce::XmlElement& patchRoot);
    int bindPresetInsertQueryValues (SqliteStatement& insert, const PresetRow& row);
    // Binds modTime and the metadata columns, in the order the statements
    // name them, from firstIndex on; the index after the last one.
    static int bindRowContent (SqliteStatement& statement, const PresetRow& row, int firstIndex);
    int insertPatchFile (SqliteStatement& insert, const juce::File& patchFile, const juce::String& logContext);
    int findRowID (const char* sql, const juce::StringArray& values, int failureResult);
    bool stepToRowByID (SqliteStatement& query, int rowID, const juce::String& tag);
    juce::String getFolderPathOf (const juce::File& patchFile) const;
    juce::File getRowFile (const juce::File& folder, const juce::String& folderPath, const juce::String& fileName) const;

    // Favourites (no lock).
    void createFavoritesFile();
    void restoreFavorites();

    // Rebuilds (no lock; called by run).
    bool doFullRebuild();
    bool doRebuildForOneLibrary (const juce::String& libraryName);
    bool doIncrementalRebuild();
    bool rebuildChangedFiles (const juce::String* libraryName, const juce::String& context);
    bool scanPatchFiles (const juce::File& folder, std::vector<PresetRow>& rows);
    bool populateTable (const std::vector<PresetRow>& rows);
    bool prepareEmptyTable();
    bool shouldStop() const;
    static juce::Array<juce::File> findPatchFiles (const juce::File& folder);

    // Logging.
    void logSqliteError (const juce::String& tag);
    void logSqliteError (const juce::String& tag, int result);

    JUCE_DECLARE_NON_COPYABLE (Store)
};
