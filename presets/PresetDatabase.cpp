/*
 * Keeps an SQLite table of the patches below the libraries folder and looks rows up by ID, file,
 * name and library. PresetDatabase forwards its calls to a Store, which is both the rebuild thread
 * and the holder of the connection, so that a rebuild still running at shutdown can outlive its
 * owner. The row methods take the lock and then call followDataFolder, which may exchange the
 * connection, before they prepare a statement. Opening a file checks its table and its pages and
 * requests a full rebuild when either is unusable. Ratings are carried over by a favourites file,
 * written from the rated rows and read back by library and name.
 */
#include "presets/PresetDatabaseStore.h"

#include "core/OutsideNumbers.h"
#include "core/OutsideXml.h"
#include "core/PatchXml.h"
#include "core/SharedPerSettings.h"
#include "core/XmlChildren.h"
#include "core/XmlWriter.h"
#include "platform/PlatformPaths.h"
#include "platform/Timeouts.h"
#include "presets/PresetDatabaseSql.h"
#include "presets/SqliteStatement.h"

#include <sqlite3.h>

#include <set>

namespace Sql = PresetDatabaseSql;

namespace
{
// SQLite's own check of the open file: empty when it is sound (or busy,
// when another process holds it: checked at the next start then), otherwise
// the first problem it found.
juce::String findDamage (sqlite3* connection)
{
    SqliteStatement check (connection, PresetDatabaseSql::quickCheck);

    // A check that cannot even be prepared counts as damage, with SQLite's text for the code as
    // the problem.
    if (! check.isPrepared())
        return check.getLastResult() == SQLITE_BUSY ? juce::String() : juce::String (sqlite3_errstr (check.getLastResult()));

    const auto result = check.step();

    if (result == SQLITE_BUSY)
        return {};

    if (! SqliteStatement::isRow (result))
        return sqlite3_errstr (result);

    // A sound file answers with the single row "ok". Otherwise the first row already describes a
    // problem, and one is enough to decide.
    const auto answer = check.getText (0);
    return answer == "ok" ? juce::String() : answer;
}

// What keeps the file's "Presets" from being the table the program writes,
// or empty: it must be a table (not a view), without triggers, whose columns
// are the program's own by name and type, in any order, none of them a key or
// refusing NULL. A file that another process holds is taken as it is (it is
// checked at the next start then).
juce::String findWrongTable (sqlite3* connection)
{
    SqliteStatement kind (connection, Sql::tableKind);

    if (! kind.isPrepared() || ! SqliteStatement::isRow (kind.step()))
    {
        if (kind.getLastResult() == SQLITE_BUSY)
            return {};

        // SQLITE_DONE without a row means the query worked and found nothing called Presets; any
        // other code is a failure to read.
        return kind.isPrepared() && kind.getLastResult() == SQLITE_DONE ? juce::String ("there is no table Presets")
                                                                        : juce::String ("it cannot be read: ") + sqlite3_errstr (kind.getLastResult());
    }

    if (const auto type = kind.getText (0); type != "table")
        return "Presets is a " + type + ", not a table";

    SqliteStatement triggers (connection, Sql::tableTriggers);

    // A trigger would run statements of its own whenever the program changes a row.
    if (triggers.isPrepared() && SqliteStatement::isRow (triggers.step()) && triggers.getInt (0) > 0)
        return "the table Presets has triggers";

    SqliteStatement columns (connection, Sql::tableColumns);

    if (! columns.isPrepared())
        return columns.getLastResult() == SQLITE_BUSY ? juce::String() : juce::String ("the columns of Presets cannot be read");

    std::set<juce::String> expected;
    juce::String wrong;
    int numColumns = 0;

    // Name and type are joined into one string, so a right name with a wrong type is not found in
    // the set. column.type goes in as written and has to be upper case there, because the type
    // read from the file is upper-cased below.
    for (const auto& column : Sql::columns)
        expected.insert (juce::String (column.name).toLowerCase() + " " + column.type);

    const auto result = columns.forEachRow ([&]
                                            {
                                                // Counting goes on after a wrong column was found;
                                                // only the first one is kept for the message.
                                                ++numColumns;
                                                const auto name = columns.getText (0);
                                                const auto described = name.toLowerCase() + " " + columns.getText (1).toUpperCase();

                                                if (wrong.isEmpty() && (expected.count (described) == 0 || columns.getInt (2) != 0 || columns.getInt (3) != 0))
                                                    wrong = "the column " + name + " of Presets is not one the program writes (" + columns.getText (1) + ")"; });

    if (result != SQLITE_DONE)
        return result == SQLITE_BUSY ? juce::String() : juce::String ("the columns of Presets cannot be read");

    // The loop finds columns that do not belong, but not ones that are absent. As SQLite refuses
    // two columns of the same name in a table, an equal count of matching columns means the full
    // set is there.
    if (wrong.isEmpty() && numColumns != (int) expected.size())
        wrong = "the table Presets has " + juce::String (numColumns) + " columns, not " + juce::String ((int) expected.size());

    return wrong;
}

constexpr const char* favoritesFileName = "favorites.xml";
constexpr const char* scrubFileName = "scrub.xml";
constexpr const char* patchRootTag = "PlexaPreset";

// How long a statement waits for another process (another plug-in instance,
// the standalone program) that holds the file's lock.
constexpr int busyTimeoutMs = 5000;
// With these values busyHandler sleeps for attempts 0 to 499, 500 times 10 ms, and gives up at
// attempt 500.
constexpr int busyPollMs = 10;
} // namespace

//==============================================================================
PresetDatabase::PresetDatabase (UserSettings& settingsToFollow)
    : settings (settingsToFollow)
    , store (new Store (*this))
{
}

std::shared_ptr<PresetDatabase> PresetDatabase::shareFor (UserSettings& settingsToFollow)
{
    return shareForSettings<PresetDatabase> (settingsToFollow);
}

PresetDatabase::~PresetDatabase()
{
    // A rebuild checks for this between files and while it waits for another
    // program's lock, so it ends promptly and quitting never waits for a
    // whole scan.
    store->signalThreadShouldExit();
    // Wakes the thread if it is waiting, so that it sees the exit request at once instead of after
    // its timeout.
    store->notify();

    // The store is itself the thread object, so it may be deleted only after its thread has ended.
    if (store->waitForThreadToExit (Timeouts::databaseRebuildStopMs.load()))
    {
        delete store;
        return;
    }

    // Still running: it keeps what it uses and is never freed (it closes
    // its file when it ends). One that came to its end just now is waited
    // for to its last instruction.
    if (store->leaveOwner() && store->waitForThreadToExit (Timeouts::databaseRebuildStopMs.load()))
        delete store;
}

int PresetDatabase::addNewPresetRecord (const juce::File& patchFile, bool notify) { return store->addNewPresetRecord (patchFile, notify); }
void PresetDatabase::updatePresetRecord (int rowID, const juce::File& patchFile) { store->updatePresetRecord (rowID, patchFile); }
void PresetDatabase::deletePresetRecord (int rowID) { store->deletePresetRecord (rowID); }
void PresetDatabase::updatePresetRating (int rowID, int rating) { store->updatePresetRating (rowID, rating); }

int PresetDatabase::getPresetRowID (const juce::String& nameOrFileName) { return store->getPresetRowID (nameOrFileName); }
int PresetDatabase::getPresetRowID (const juce::File& patchFile) { return store->getPresetRowID (patchFile); }
int PresetDatabase::getPresetRowID (const juce::String& library, const juce::String& nameOrFileName) { return store->getPresetRowID (library, nameOrFileName); }
juce::String PresetDatabase::getPresetNameByRowID (int rowID) { return store->getPresetNameByRowID (rowID); }
juce::File PresetDatabase::getPresetFileByRowID (int rowID) { return store->getPresetFileByRowID (rowID); }

void PresetDatabase::populateStringArrayFromColumn (juce::StringArray& result, const char* columnName, const char* delimiters, juce::StringArray libraries)
{
    store->populateStringArrayFromColumn (result, columnName, delimiters, libraries);
}

void PresetDatabase::getAllPresetData (juce::Array<juce::StringArray>& rows) { store->getAllPresetData (rows); }

void PresetDatabase::forceFullRebuild() { store->forceFullRebuild(); }
void PresetDatabase::queueLibraryForRebuild (const juce::StringArray& libraryNames) { store->queueLibraryForRebuild (libraryNames); }
juce::StringArray PresetDatabase::getLibrariesQueuedForRebuild() const { return store->getLibrariesQueuedForRebuild(); }

void PresetDatabase::startThread() { store->startThread(); }
juce::String PresetDatabase::getThreadName() const { return store->getThreadName(); }
bool PresetDatabase::isThreadRunning() const { return store->isThreadRunning(); }
bool PresetDatabase::waitForThreadToExit (int timeoutMs) const { return store->waitForThreadToExit (timeoutMs); }
bool PresetDatabase::stopThread (int timeoutMs) { return store->stopThread (timeoutMs); }

void PresetDatabase::setLogger (Logger newLogger) { store->setLogger (std::move (newLogger)); }
juce::File PresetDatabase::getLibrariesFolder() const { return store->getLibrariesFolder(); }

//==============================================================================
PresetDatabase::Store::Store (PresetDatabase& ownerToUse)
    : juce::Thread ("rebuildDatabase")
    , owner (&ownerToUse)
{
    // This reaches back into the owner while the owner is still being constructed, so the owner's
    // settings reference has to be initialised before its store.
    const auto followed = readSettings();
    librariesFolder = followed.librariesFolder;
    scrubRules = ScrubRules (librariesFolder.getChildFile (scrubFileName));

    const juce::ScopedLock sl (lock);
    open (followed.databaseFile);
}

PresetDatabase::Store::~Store()
{
    const juce::ScopedLock sl (lock);
    close();
}

// Cuts the link to the owner. Under ownerLock, readSettings and sendEvent have either finished
// with the owner or find it null. The result tells the destructor whether the thread has finished
// its work, in which case the destructor still has to delete the store.
bool PresetDatabase::Store::leaveOwner()
{
    const std::lock_guard<std::mutex> guard (ownerLock);
    owner = nullptr;
    return ranToEnd;
}

PresetDatabase::Store::Followed PresetDatabase::Store::readSettings() const
{
    const std::lock_guard<std::mutex> guard (ownerLock);

    // The values are remembered while there is an owner. A rebuild that outlives it goes on with
    // the last folders and file instead of touching settings that may be gone.
    if (owner != nullptr)
        lastFollowed = {owner->settings.getLibrariesFolder(), owner->settings.getPresetDatabaseFile(), owner->settings.getForceLibraryNames()};

    return lastFollowed;
}

void PresetDatabase::Store::sendEvent (int eventId)
{
    // The lock is held through the call so that the owner cannot leave in the middle of it. A
    // std::mutex cannot be locked twice by one thread, so nothing that runs inside the owner's
    // sendEvent may call a Store method that reads the settings.
    const std::lock_guard<std::mutex> guard (ownerLock);

    if (owner != nullptr)
        owner->sendEvent (eventId);
}

bool PresetDatabase::isPatchFile (const juce::File& file)
{
    auto name = file.getFileName();
    // The comparison respects case: "Pad.plexa" is a patch file, "Pad.PLEXA" is not.
    return name.endsWith (".plexa") || name.endsWith (".plxl");
}

juce::File PresetDatabase::Store::getLibrariesFolder() const
{
    return readSettings().librariesFolder;
}

void PresetDatabase::Store::followDataFolder()
{
    // Must run with the lock held and before a statement is prepared, since it may close the
    // connection the statement would belong to.
    const auto followed = readSettings();
    const auto& current = followed.librariesFolder;

    if (current == librariesFolder)
        return;

    // The data folder was changed: rows, favourites, the scrub rules and
    // the database file itself are those of the new libraries folder.
    logMessage ("PresetDatabase", "the libraries folder is now " + current.getFullPathName());
    librariesFolder = current;
    scrubRules = ScrubRules (librariesFolder.getChildFile (scrubFileName));

    const auto& file = followed.databaseFile;

    if (file != databaseFile)
    {
        close();
        // Has to be asked before open, which creates the file.
        const auto isNewFile = ! file.existsAsFile();

        // A folder without a database yet is indexed whole at the next
        // rebuild, its favourites file with it.
        if (open (file) && isNewFile)
            fullRebuildRequested = true;
    }
}

//==============================================================================
bool PresetDatabase::Store::open (const juce::File& file)
{
    // An open connection is kept whatever file is passed, so a caller that wants another file has
    // to call close first, as followDataFolder does.
    if (connection != nullptr)
        return true;

    // Asked before connect, which creates a missing file; afterwards a new file could not be told
    // from an old one.
    auto isNewFile = ! file.existsAsFile();

    if (! connect (file))
        return false;

    if (isNewFile)
    {
        createPresetTable();
    }
    else
    {
        // The shape of the table is checked before the pages. A file with the wrong table stays in
        // place and open until the rebuild, while a damaged one is moved away.
        if (const auto wrongTable = findWrongTable (connection); wrongTable.isNotEmpty())
        {
            // Written by position or read from a view, its rows would come
            // back in the wrong columns or not at all: built anew.
            logMessage ("PresetDatabase::open", file.getFullPathName() + " is not a usable preset database (" + wrongTable + "); it will be rebuilt");
            fullRebuildRequested = true;
        }
        else if (const auto problem = findDamage (connection); problem.isNotEmpty())
        {
            // A damaged page reads as rows that do not exist, or loses rows,
            // without any error: the file is moved aside and built anew.
            logMessage ("PresetDatabase::open", file.getFullPathName() + " is damaged (" + problem + "); it is moved aside and rebuilt");

            // moveDamagedFileAside closes the connection first. If the move fails, there is no
            // connection left and open returns false, with the rebuild still requested.
            if (moveDamagedFileAside() && connect (file))
                createPresetTable();

            fullRebuildRequested = true;
        }
    }

    return connection != nullptr;
}

bool PresetDatabase::Store::connect (const juce::File& file)
{
    // Recorded before the attempt, because moveDamagedFileAside and followDataFolder work from
    // this path even if opening fails.
    databaseFile = file;

    // SQLite creates a missing file but not a missing folder.
    if (! file.existsAsFile())
        file.getParentDirectory().createDirectory();

    lastResult = sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);

    if (lastResult != SQLITE_OK)
    {
        // The message is read from the connection, so it has to be logged before close. SQLite
        // usually hands out a connection even when opening fails, and that one needs closing too.
        logSqliteError ("PresetDatabase::open 1");
        close();
        return false;
    }

    // SQLite keeps the plain pointer to this store, so the store must outlive the connection; its
    // destructor closes it.
    sqlite3_busy_handler (connection, busyHandler, this);
    return true;
}

void PresetDatabase::Store::close()
{
    // sqlite3_close_v2 accepts a connection that still has unfinished statements and frees it once
    // the last of them is finalised.
    if (connection != nullptr)
        sqlite3_close_v2 (connection);

    // open and close both take null to mean that no file is open.
    connection = nullptr;
}

bool PresetDatabase::Store::createPresetTable()
{
    SqliteStatement create (connection, Sql::createTable);

    if (! create.isPrepared())
    {
        logSqliteError ("PresetDatabase::createPresetTable 1", create.getLastResult());
        return false;
    }

    // Creating a table yields no rows, so SQLITE_DONE is the one result that means success.
    if (create.step() != SQLITE_DONE)
    {
        logSqliteError ("PresetDatabase::createPresetTable 2", create.getLastResult());
        return false;
    }

    return true;
}

int PresetDatabase::Store::busyHandler (void* store, int attempt)
{
    auto* self = static_cast<Store*> (store);

    // SQLite calls this with attempt counting up from 0 for the same lock. Returning 0 gives up,
    // and the statement ends with SQLITE_BUSY; returning 1 tries again. shouldStop is asked at
    // each attempt, so a stop request ends the wait after one sleep at most.
    if (self->shouldStop() || attempt * busyPollMs >= busyTimeoutMs)
        return 0;

    juce::Thread::sleep (busyPollMs);
    return 1;
}

bool PresetDatabase::Store::moveDamagedFileAside()
{
    // The file must not be moved while the connection still has it open.
    close();

    auto folder = databaseFile.getParentDirectory();
    // A file "presets.db" becomes "presets-damaged.db". If that name is taken, a number is added,
    // so a file set aside earlier is not overwritten.
    auto aside = folder.getNonexistentChildFile (databaseFile.getFileNameWithoutExtension() + "-damaged",
                                                 databaseFile.getFileExtension(),
                                                 false);

    if (! databaseFile.moveFileTo (aside))
    {
        logMessage ("PresetDatabase", "cannot move the damaged database " + databaseFile.getFullPathName() + " aside");
        return false;
    }

    // A journal left beside the new file would be played back into it.
    for (auto* suffix : {"-journal", "-wal", "-shm"})
    {
        auto companion = folder.getChildFile (databaseFile.getFileName() + suffix);

        if (companion.exists())
            companion.moveFileTo (folder.getChildFile (aside.getFileName() + suffix));
    }

    logMessage ("PresetDatabase", "damaged database moved to " + aside.getFullPathName() + "; building a new one");
    return true;
}

//==============================================================================
std::unique_ptr<juce::XmlElement> PresetDatabase::Store::readPatchRoot (const juce::File& patchFile, const juce::String& logContext)
{
    // Null stands for both an unreadable patch and one with another root tag, and callers then
    // leave the table unchanged.
    auto root = readPatchXml (patchFile);

    if (root == nullptr)
        return nullptr;

    if (! root->getTagName().equalsIgnoreCase (patchRootTag))
    {
        logMessage (logContext, "preset XML does not have expected tag name PlexaPreset: " + patchFile.getFullPathName());
        return nullptr;
    }

    return root;
}

PresetRow PresetDatabase::Store::makeRow (const juce::File& patchFile, const juce::XmlElement& patchRoot)
{
    return PresetRow::build (librariesFolder, patchFile, getPresetFileModTime (patchFile), patchRoot, scrubRules, readSettings().forceLibraryNames);
}

juce::String PresetDatabase::Store::getFolderPathOf (const juce::File& patchFile) const
{
    // The patch "Strings/Soft/a.plexa" below the libraries folder gives "Strings/Soft"; one lying
    // directly in that folder gives ".", which resolveRowFolder drops again. Lookups by file
    // compare this text with the stored one, so both have to be formed alike.
    return patchFile.getParentDirectory().getRelativePathFrom (librariesFolder);
}

namespace
{
// The folder a stored folder path names below base, or an invalid File when
// it would lead elsewhere. Names are taken as they are, with "/" between
// them; with backslashesSeparate a "\" separates too (rows written on
// Windows).
juce::File resolveRowFolder (const juce::File& base, const juce::String& folderPath, bool backslashesSeparate)
{
    juce::StringArray names;
    names.addTokens (folderPath, backslashesSeparate ? "/\\" : "/", {});
    // Empty parts from doubled or trailing separators go, so "Strings//Soft/." gives the names
    // Strings and Soft. The false keeps names made of blanks, which are legal folder names.
    names.removeEmptyStrings (false);
    names.removeString (".");

    auto folder = base;

    for (auto& name : names)
    {
        // One refused name voids the whole path. Leaving just that name out would point to a
        // different folder.
        if (! PlatformPaths::isSafeNativeName (name))
            return {};

        folder = PlatformPaths::getNativeChild (folder, name);
    }

    return folder;
}
} // namespace

juce::File PresetDatabase::Store::getRowFile (const juce::File& folder, const juce::String& folderPath, const juce::String& fileName) const
{
    // Rows come from a file that any program can write: a stored path may
    // only ever name a file below the folder.
    if (! PlatformPaths::isSafeNativeName (fileName) || PlatformPaths::isNativeAbsolute (folderPath))
        return {};

    // Every name a Linux file system allows is stored as it is, backslashes
    // included; a row whose folder is only found with backslashes read as
    // separators was written on Windows.
    auto literal = resolveRowFolder (folder, folderPath, false);

    // The literal reading counts here only if the file exists. For the folder path "Strings\Soft"
    // this looks in a single folder of that name first, and the branch below then tries Soft
    // inside Strings.
    if (literal != juce::File() && PlatformPaths::getNativeChild (literal, fileName).existsAsFile())
        return PlatformPaths::getNativeChild (literal, fileName);

    if (folderPath.containsChar ('\\'))
    {
        auto windows = resolveRowFolder (folder, folderPath, true);

        if (windows != juce::File() && PlatformPaths::getNativeChild (windows, fileName).existsAsFile())
            return PlatformPaths::getNativeChild (windows, fileName);
    }

    // Nothing was found on disk, but the row still names a place, so the literal path is returned
    // and may not exist. Callers get an invalid File only when the path was refused.
    return literal != juce::File() ? PlatformPaths::getNativeChild (literal, fileName) : juce::File();
}

int PresetDatabase::Store::bindRowContent (SqliteStatement& statement, const PresetRow& row, int firstIndex)
{
    // Binds eleven values, the time and ten texts, in the order the placeholders of both insertRow
    // and updateRow must follow. Returns the next free index: starting at 1 it fills 1 to 11 and
    // returns 12. The rating is not among them.
    auto index = firstIndex;
    statement.bind (index++, row.modTime);

    for (auto* text : {&row.name, &row.library, &row.category, &row.tags, &row.genre, &row.author, &row.comment, &row.instPlugins, &row.midiPlugins, &row.audioPlugins})
        statement.bind (index++, *text);

    return index;
}

int PresetDatabase::Store::bindPresetInsertQueryValues (SqliteStatement& insert, const PresetRow& row)
{
    int index = 0;
    insert.bind (++index, row.folderPath);
    insert.bind (++index, row.fileName);
    // Folder path and file name took 1 and 2, so the shared values fill 3 to 13.
    bindRowContent (insert, row, ++index);

    auto result = insert.step();
    // Resetting at once lets the caller use the same statement for another row; the outcome was
    // kept in result.
    insert.reset();

    if (result != SQLITE_DONE)
    {
        logSqliteError ("PresetDatabase::bindPresetInsertQueryValues 1", result);
        return 0;
    }

    // SQLite reports the latest insert on this connection, so no other insert may come in between.
    // The lock held by the caller sees to that.
    return (int) sqlite3_last_insert_rowid (connection);
}

int PresetDatabase::Store::insertPatchFile (SqliteStatement& insert, const juce::File& patchFile, const juce::String& logContext)
{
    // Rows store their folder relative to the libraries folder, so a patch elsewhere cannot be
    // described. The 0 returned here means "no row", as SQLite numbers rows from 1 by itself.
    if (! patchFile.isAChildOf (librariesFolder))
    {
        logMessage (logContext, "not inside the libraries folder: " + patchFile.getFullPathName());
        return 0;
    }

    auto root = readPatchRoot (patchFile, logContext);

    if (root == nullptr)
        return 0;

    return bindPresetInsertQueryValues (insert, makeRow (patchFile, *root));
}

int PresetDatabase::Store::addNewPresetRecord (const juce::File& patchFile, bool notify)
{
    // The lock is re-entrant, so a method holding it may call another that takes it. It is kept
    // until the event has been sent.
    const juce::ScopedLock sl (lock);
    followDataFolder();

    SqliteStatement insert (connection, Sql::insertRow);

    if (! insert.isPrepared())
    {
        logSqliteError ("addNewPresetRecord::create 1", insert.getLastResult());
        return 0;
    }

    auto rowID = insertPatchFile (insert, patchFile, "PresetDatabase::addNewPresetRecord");

    if (rowID <= 0)
    {
        logMessage ("PresetDatabase::addNewPresetRecord 3", "no row for " + patchFile.getFullPathName());
        return 0;
    }

    // With notify false the row is added silently, and telling listeners is left to the caller.
    if (notify)
        sendEvent (recordAdded);

    return rowID;
}

void PresetDatabase::Store::updatePresetRecord (int rowID, const juce::File& patchFile)
{
    const juce::ScopedLock sl (lock);
    followDataFolder();

    SqliteStatement update (connection, Sql::updateRow);

    if (! update.isPrepared())
    {
        logSqliteError ("PresetDatabase::updatePresetRecord 1", update.getLastResult());
        return;
    }

    auto root = readPatchRoot (patchFile, "PresetDatabase::updatePresetRecord 2");

    // A patch that cannot be read leaves its existing row as it was, and no event is sent.
    if (root == nullptr)
        return;

    // The same row builder as an insert, so a saved patch reads the same as
    // after the next full rebuild (scrubbed metadata, the plug-ins of its
    // MIDI and audio-effect lanes too).
    auto row = makeRow (patchFile, *root);

    // The inner call runs first and binds 1 to 11; the 12 it returns is the place of the row ID.
    update.bind (bindRowContent (update, row, 1), rowID);

    if (update.step() != SQLITE_DONE)
        logSqliteError ("PresetDatabase::updatePresetRecord 3", update.getLastResult());

    sendEvent (recordUpdated);
}

void PresetDatabase::Store::deletePresetRecord (int rowID)
{
    const juce::ScopedLock sl (lock);
    followDataFolder();

    SqliteStatement remove (connection, Sql::deleteRow);

    if (! remove.isPrepared())
    {
        logSqliteError ("PresetDatabase::deletePresetRecord 1", remove.getLastResult());
        return;
    }

    remove.bind (1, rowID);

    // SQLite also reports SQLITE_DONE when no row has this ID, so the event means the statement
    // ran, not that a row was there.
    if (remove.step() == SQLITE_DONE)
        sendEvent (recordDeleted);
    else
        logSqliteError ("PresetDatabase::deletePresetRecord 2", remove.getLastResult());
}

void PresetDatabase::Store::updatePresetRating (int rowID, int rating)
{
    const juce::ScopedLock sl (lock);
    followDataFolder();

    // Ratings have a statement of their own because bindRowContent does not carry them, so
    // updating a row from its patch file binds no rating.
    SqliteStatement update (connection, Sql::updateRating);

    if (! update.isPrepared())
    {
        logSqliteError ("PresetDatabase::updatePresetRating 1", update.getLastResult());
        return;
    }

    update.bind (1, rating);
    update.bind (2, rowID);

    if (update.step() != SQLITE_DONE)
        logSqliteError ("PresetDatabase::updatePresetRating 2", update.getLastResult());

    sendEvent (ratingChanged);
}

//==============================================================================
int PresetDatabase::Store::findRowID (const char* sql, const juce::StringArray& values, int failureResult)
{
    SqliteStatement query (connection, sql);

    if (! query.isPrepared())
    {
        logSqliteError ("PresetDatabase::getPresetRowID 1", query.getLastResult());
        return failureResult;
    }

    // SQLite counts placeholders from 1 and the array from 0, so values[0] goes to placeholder 1.
    // The order of values has to match the statement.
    for (int i = 0; i < values.size(); ++i)
        query.bind (i + 1, values[i]);

    auto result = query.step();
    lastResult = result;
    // Only the first matching row is used. -1 covers both no match and a failed step, whose code
    // stays in lastResult; failureResult is for a statement that could not be prepared.
    return result == SQLITE_ROW ? query.getInt (0) : -1;
}

namespace
{
bool namesAFile (const juce::String& nameOrFileName)
{
    // Decides whether a text is searched as a file name or as a patch name: "Pad.plexa" by file
    // name, "Pad" by name. Upper-case endings count as part of a name.
    return nameOrFileName.endsWith (".plexa") || nameOrFileName.endsWith (".plxl");
}
} // namespace

int PresetDatabase::Store::getPresetRowID (const juce::String& nameOrFileName)
{
    const juce::ScopedLock sl (lock);
    followDataFolder();
    // Returns 0 when the query cannot be prepared but -1 when nothing matches, so callers have to
    // test for a result above 0.
    return findRowID (namesAFile (nameOrFileName) ? Sql::rowIdByFileName : Sql::rowIdByName, {nameOrFileName}, 0);
}

int PresetDatabase::Store::getPresetRowID (const juce::File& patchFile)
{
    const juce::ScopedLock sl (lock);
    followDataFolder();

    // No row can describe a file outside the libraries folder, so the query is saved.
    if (! patchFile.isAChildOf (librariesFolder))
        return -1;

    // Both values are needed, as the same file name may occur in several folders.
    return findRowID (Sql::rowIdByFile, {getFolderPathOf (patchFile), patchFile.getFileName()}, -1);
}

int PresetDatabase::Store::getPresetRowID (const juce::String& library, const juce::String& nameOrFileName)
{
    const juce::ScopedLock sl (lock);
    followDataFolder();

    // Without a library the search covers the whole table, and this call can then return 0 as well
    // as -1.
    if (library.isEmpty())
        return getPresetRowID (nameOrFileName);

    return findRowID (namesAFile (nameOrFileName) ? Sql::rowIdByLibraryAndFileName : Sql::rowIdByLibraryAndName,
                      {library, nameOrFileName},
                      -1);
}

bool PresetDatabase::Store::stepToRowByID (SqliteStatement& query, int rowID, const juce::String& tag)
{
    if (! query.isPrepared())
    {
        logSqliteError (tag + " 1", query.getLastResult());
        return false;
    }

    // On success the statement is left standing on the row, and the caller reads its columns from
    // there. Resetting or destroying it first would lose them.
    query.bind (1, rowID);

    // An ID without a row ends here too and is logged with the code SQLITE_DONE.
    if (query.step() != SQLITE_ROW)
    {
        logSqliteError (tag + " 2", query.getLastResult());
        return false;
    }

    return true;
}

juce::String PresetDatabase::Store::getPresetNameByRowID (int rowID)
{
    const juce::ScopedLock sl (lock);
    followDataFolder();

    SqliteStatement query (connection, Sql::nameByRowId);
    return stepToRowByID (query, rowID, "PresetDatabase::getPresetNameByRowID") ? query.getText (0) : juce::String();
}

juce::File PresetDatabase::Store::getPresetFileByRowID (int rowID)
{
    const juce::ScopedLock sl (lock);
    followDataFolder();

    SqliteStatement query (connection, Sql::fileByRowId);

    if (! stepToRowByID (query, rowID, "PresetDatabase::getPresetFileByRowID"))
        return {};

    // The two texts are the stored folder path and file name. The file is returned even if it no
    // longer exists; only a refused path gives an invalid File.
    auto file = getRowFile (librariesFolder, query.getText (0), query.getText (1));

    if (file == juce::File())
        logMessage ("PresetDatabase::getPresetFileByRowID", "row " + juce::String (rowID) + " points outside the libraries folder");

    return file;
}

//==============================================================================
void PresetDatabase::Store::createFavoritesFile()
{
    // Uses the connection without taking the lock, so the caller has to hold it. The same goes for
    // restoreFavorites.
    const auto file = librariesFolder.getChildFile (favoritesFileName);

    // A table without a single row (a new database, one that was lost, a
    // data folder just switched to) holds no ratings to carry over: the
    // favourites file already there is the only record of them.
    if (file.existsAsFile())
    {
        SqliteStatement count (connection, Sql::countRows);

        if (count.isPrepared() && count.step() == SQLITE_ROW && count.getInt (0) == 0)
            return;
    }

    SqliteStatement query (connection, Sql::ratedRows);

    if (! query.isPrepared())
    {
        logSqliteError ("PresetDatabase::createFavoritesFile 1", query.getLastResult());
        return;
    }

    juce::XmlElement favorites ("Favorites");
    // The elements are gathered first and attached together: JUCE's addChildElement walks to the
    // end of the child list each time, which adds up with many favourites.
    XmlChildren::List patches;

    auto result = query.forEachRow ([&]
                                    {
                                        auto& patch = patches.emplace_back (std::make_unique<juce::XmlElement> ("Patch"));
                                        // Library and name identify the patch instead of its row
                                        // ID, because IDs are given out anew when the table is
                                        // rebuilt.
                                        patch->setAttribute ("Library", query.getText (0));
                                        patch->setAttribute ("Name", query.getText (1));
                                        patch->setAttribute ("Rating", query.getText (2)); });

    XmlChildren::appendAll (favorites, std::move (patches));

    if (result != SQLITE_DONE)
        logSqliteError ("PresetDatabase::createFavoritesFile 2", result);

    // The libraries folder may not exist yet, and the file could not be written without it.
    librariesFolder.createDirectory();

    if (! XmlWriter::writeToFile (favorites, file))
        logMessage ("PresetDatabase::createFavoritesFile", "cannot write " + file.getFullPathName());
}

void PresetDatabase::Store::restoreFavorites()
{
    auto file = librariesFolder.getChildFile (favoritesFileName);

    // Having no favourites file is normal and not worth a message, unlike one that cannot be
    // parsed.
    if (! file.existsAsFile())
        return;

    auto favorites = OutsideXml::read (file);

    if (favorites == nullptr)
    {
        logMessage ("PresetDatabase::restoreFavorites", "XML parse failed");
        return;
    }

    SqliteStatement update (connection, Sql::restoreRating);

    if (! update.isPrepared())
    {
        logSqliteError ("PresetDatabase::restoreFavorites 1", update.getLastResult());
        return;
    }

    for (auto* patch : favorites->getChildIterator())
    {
        if (! patch->getTagName().equalsIgnoreCase ("Patch"))
            continue;

        // These are the three values createFavoritesFile writes, bound as rating, library and
        // name. As the last two are the whole key, patches of one library that share a name cannot
        // be told apart here.
        update.bind (1, OutsideNumbers::toInt (patch->getStringAttribute ("Rating"), 0));
        update.bind (2, patch->getStringAttribute ("Library"));
        update.bind (3, patch->getStringAttribute ("Name"));

        // An entry whose patch is gone matches no row, which SQLite still reports as SQLITE_DONE,
        // so it passes without a message.
        if (update.step() != SQLITE_DONE)
            logSqliteError ("PresetDatabase::restoreFavorites 2", update.getLastResult());

        // SQLite refuses new values for a statement that has been stepped and not reset, so the
        // next entry depends on this.
        update.reset();
    }
}

//==============================================================================
void PresetDatabase::Store::forceFullRebuild()
{
    logMessage ("PresetDatabase", "forceFullRebuild");
    // Set before the thread starts so that its first look already finds the request. If the thread
    // is running, startThread does nothing and the flag stays set.
    fullRebuildRequested = true;
    startThread();
}

void PresetDatabase::Store::queueLibraryForRebuild (const juce::StringArray& libraryNames)
{
    // Requests have a lock of their own, so queueing does not wait for a database operation in
    // progress.
    const juce::ScopedLock sl (requestLock);
    // The new list replaces the old one: queueing "A" and then "B" leaves only "B". The thread is
    // not started here.
    librariesToRebuild = libraryNames;
}

juce::StringArray PresetDatabase::Store::getLibrariesQueuedForRebuild() const
{
    const juce::ScopedLock sl (requestLock);
    return librariesToRebuild;
}

//==============================================================================
void PresetDatabase::Store::setLogger (Logger newLogger)
{
    // Waits for a message being logged to finish, so the old logger is no longer in use once this
    // returns.
    const juce::ScopedLock sl (loggerLock);
    logger = std::move (newLogger);
}

void PresetDatabase::Store::logMessage (const juce::String& context, const juce::String& message)
{
    const juce::ScopedLock sl (loggerLock);

    // The logger runs with loggerLock held, and often with the database lock too, so it must not
    // wait for another thread that needs either of them.
    if (logger != nullptr)
        logger (context + ": " + message);
}

void PresetDatabase::Store::logSqliteError (const juce::String& tag)
{
    const juce::ScopedLock sl (loggerLock);

    // The code comes from lastResult but the text from the connection, which describes its most
    // recent call. Log before making another SQLite call, or the two no longer belong together.
    if (logger != nullptr)
        logger (tag + ": (code " + juce::String (lastResult) + ") "
                + juce::String::fromUTF8 (sqlite3_errmsg (connection)));
}

void PresetDatabase::Store::logSqliteError (const juce::String& tag, int result)
{
    // Stored first because the other overload reads the code from lastResult.
    lastResult = result;
    logSqliteError (tag);
}
