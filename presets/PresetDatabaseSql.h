#pragma once

// Every SQL statement of the preset database. Values from files, libraries
// and users are always bound to the "?" parameters, never pasted into the
// text; the only texts pasted are the column names below, which callers pick
// from this file's own list.
namespace PresetDatabaseSql
{
constexpr const char* tableName = "Presets";

constexpr const char* createTable =
    "CREATE TABLE Presets (folderPath TEXT,fileName TEXT,modTime INTEGER,name TEXT,library TEXT,category TEXT,"
    "tags TEXT,genre TEXT,author TEXT,comment TEXT,instPlugins TEXT,midiPlugins TEXT,audioPlugins TEXT,rating INTEGER)";

constexpr const char* dropTable = "DROP TABLE IF EXISTS Presets";

// Prepares only when the table has every column the program reads and writes.
constexpr const char* probeTable =
    "SELECT folderPath,fileName,modTime,name,library,category,tags,genre,author,comment,"
    "instPlugins,midiPlugins,audioPlugins,rating FROM Presets";

// The columns in table order; the only names ever pasted into a statement.
constexpr const char* columnNames[] = {"folderPath", "fileName", "modTime", "name", "library", "category", "tags", "genre", "author", "comment", "instPlugins", "midiPlugins", "audioPlugins", "rating"};

// SQLite's own check of the file's pages and records: one row, "ok", for a
// sound file; otherwise the first problem found.
constexpr const char* quickCheck = "PRAGMA quick_check(1)";

constexpr const char* beginTransaction = "BEGIN IMMEDIATE";
constexpr const char* commitTransaction = "COMMIT";
constexpr const char* rollbackTransaction = "ROLLBACK";

//==============================================================================
// Rows.
constexpr const char* insertRow = "INSERT INTO Presets VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,0)";

constexpr const char* updateRow =
    "UPDATE Presets SET modTime = ?,name = ?,library = ?,category = ?,tags = ?,genre = ?,author = ?,comment = ?,"
    "instPlugins = ?,midiPlugins = ?,audioPlugins = ? WHERE ROWID = ?";

constexpr const char* deleteRow = "DELETE FROM Presets WHERE ROWID = ?";
constexpr const char* updateRating = "UPDATE Presets SET rating=? WHERE ROWID=?";
constexpr const char* updateModTime = "UPDATE Presets SET modTime = ? WHERE ROWID = ?";

//==============================================================================
// Lookups.
constexpr const char* rowIdByFileName = "SELECT ROWID FROM Presets WHERE fileName = ?";
constexpr const char* rowIdByName = "SELECT ROWID FROM Presets WHERE name = ?";
constexpr const char* rowIdByFile = "SELECT ROWID FROM Presets WHERE folderPath = ? AND fileName = ?";
constexpr const char* rowIdByLibraryAndFileName = "SELECT ROWID FROM Presets WHERE library = ? AND fileName = ?";
constexpr const char* rowIdByLibraryAndName = "SELECT ROWID FROM Presets WHERE library = ? AND name = ?";
constexpr const char* nameByRowId = "SELECT name FROM Presets WHERE ROWID = ?";
constexpr const char* fileByRowId = "SELECT folderPath, fileName FROM Presets WHERE ROWID = ?";

//==============================================================================
// Favourites.
constexpr const char* ratedRows = "SELECT library, name, rating FROM Presets WHERE rating > 0";
constexpr const char* countRows = "SELECT COUNT(*) FROM Presets";
constexpr const char* restoreRating = "UPDATE Presets SET rating = ? WHERE library = ? AND name = ?";

//==============================================================================
// Rebuilds.
constexpr const char* allFileRows = "SELECT ROWID, folderPath, fileName, modTime FROM Presets";
constexpr const char* libraryFileRows = "SELECT ROWID, folderPath, fileName, modTime FROM Presets WHERE library = ?";

//==============================================================================
// Queries: the browser's list is assembled from these pieces.
constexpr const char* selectChooserItems = "SELECT ROWID, name, rating FROM Presets";
constexpr const char* whereOpen = " WHERE ( ";
constexpr const char* whereClose = " )";
constexpr const char* conditionJoin = " AND ";
constexpr const char* itemJoin = " OR ";
constexpr const char* equalsParameter = " = ?";
// The value is bound with "%" around it and its own "%", "_" and "\"
// escaped, so it matches literally as a substring, ASCII letters in any case.
constexpr const char* likeParameter = " LIKE ? ESCAPE '\\'";
constexpr const char* likeEscape = "\\";
constexpr const char* minimumRatingCondition = "(rating >= ?)";
constexpr const char* orderByName = " ORDER BY name COLLATE NOCASE";

constexpr const char* selectColumnPrefix = "SELECT ";
constexpr const char* fromPresets = " FROM Presets";
constexpr const char* whereKeyword = " WHERE ";

constexpr const char* allPresetData =
    "SELECT folderPath, fileName, name, library, category, tags, genre, author, comment, instPlugins, midiPlugins, "
    "audioPlugins, rating FROM Presets";
} // namespace PresetDatabaseSql
