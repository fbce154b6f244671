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

// Whatever holds the table's name is dropped by its own kind: a view or a
// table (whose indexes and triggers go with it).
constexpr const char* dropTable = "DROP TABLE IF EXISTS Presets";
constexpr const char* dropView = "DROP VIEW IF EXISTS Presets";

// What the file holds under the table's name ("table", "view", ...), and
// the triggers that would run on its rows. Names in SQLite ignore case.
constexpr const char* tableKind = "SELECT type FROM sqlite_master WHERE name = 'Presets' COLLATE NOCASE";
constexpr const char* tableTriggers = "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'Presets' COLLATE NOCASE";

// Each column of the table: name, declared type, NOT NULL, place in the
// primary key.
constexpr const char* tableColumns = "SELECT name, type, \"notnull\", pk FROM pragma_table_info('Presets')";

// The columns with their types, in the order of the table the program
// creates; the only names ever pasted into a statement.
struct Column
{
    const char* name;
    const char* type;
};

constexpr Column columns[] = {{"folderPath", "TEXT"}, {"fileName", "TEXT"}, {"modTime", "INTEGER"}, {"name", "TEXT"}, {"library", "TEXT"}, {"category", "TEXT"}, {"tags", "TEXT"}, {"genre", "TEXT"}, {"author", "TEXT"}, {"comment", "TEXT"}, {"instPlugins", "TEXT"}, {"midiPlugins", "TEXT"}, {"audioPlugins", "TEXT"}, {"rating", "INTEGER"}};

// SQLite's own check of the file's pages and records: one row, "ok", for a
// sound file; otherwise the first problem found.
constexpr const char* quickCheck = "PRAGMA quick_check(1)";

constexpr const char* beginTransaction = "BEGIN IMMEDIATE";
constexpr const char* commitTransaction = "COMMIT";
constexpr const char* rollbackTransaction = "ROLLBACK";

//==============================================================================
// Rows.
// Written by column name: a table whose columns stand in another order
// still gets each value in its own column.
constexpr const char* insertRow =
    "INSERT INTO Presets (folderPath,fileName,modTime,name,library,category,tags,genre,author,comment,"
    "instPlugins,midiPlugins,audioPlugins,rating) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,0)";

constexpr const char* updateRow =
    "UPDATE Presets SET modTime = ?,name = ?,library = ?,category = ?,tags = ?,genre = ?,author = ?,comment = ?,"
    "instPlugins = ?,midiPlugins = ?,audioPlugins = ? WHERE ROWID = ?";

constexpr const char* deleteRow = "DELETE FROM Presets WHERE ROWID = ?";
constexpr const char* updateRating = "UPDATE Presets SET rating=? WHERE ROWID=?";
constexpr const char* updateModTime = "UPDATE Presets SET modTime = ? WHERE ROWID = ?";

// A damaged row (below) read again from its file: every column but its place,
// and its rating when that is a number.
constexpr const char* repairRow =
    "UPDATE Presets SET modTime = ?,name = ?,library = ?,category = ?,tags = ?,genre = ?,author = ?,comment = ?,"
    "instPlugins = ?,midiPlugins = ?,audioPlugins = ?,rating = CASE WHEN typeof(rating) = 'integer' THEN rating ELSE 0 END "
    "WHERE ROWID = ?";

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
// The last column is 1 for a sound row: every column of its type (a NULL
// name, or text in modTime, is damage no file time would show).
#define PLEXA_PRESETS_SOUND_ROW                                                                                             \
    "(typeof(folderPath) = 'text' AND typeof(fileName) = 'text' AND typeof(modTime) = 'integer' AND typeof(name) = 'text' " \
    "AND typeof(library) = 'text' AND typeof(category) = 'text' AND typeof(tags) = 'text' AND typeof(genre) = 'text' "      \
    "AND typeof(author) = 'text' AND typeof(comment) = 'text' AND typeof(instPlugins) = 'text' "                            \
    "AND typeof(midiPlugins) = 'text' AND typeof(audioPlugins) = 'text' AND typeof(rating) = 'integer')"
constexpr const char* allFileRows = "SELECT ROWID, folderPath, fileName, modTime, " PLEXA_PRESETS_SOUND_ROW " FROM Presets";
constexpr const char* libraryFileRows = "SELECT ROWID, folderPath, fileName, modTime, " PLEXA_PRESETS_SOUND_ROW " FROM Presets WHERE library = ?";
#undef PLEXA_PRESETS_SOUND_ROW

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
