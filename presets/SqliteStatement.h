#pragma once

#include <juce_core/juce_core.h>

struct sqlite3;
struct sqlite3_stmt;

// One prepared SQLite statement, finalised when this object goes, on every
// path. Values are only ever bound, never pasted into the statement text.
// Each call's SQLite result code is returned and kept in getLastResult().
class SqliteStatement
{
public:
    // Prepares sql on connection (which may be null: the prepare then fails).
    SqliteStatement (sqlite3* connection, const char* sql);
    ~SqliteStatement();

    bool isPrepared() const noexcept { return statement != nullptr; }
    int getLastResult() const noexcept { return lastResult; }

    // Parameters are numbered from 1.
    int bind (int index, const juce::String& text);
    int bind (int index, int value);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // Makes the statement ready to step again; bindings are kept.
    int reset();

    // Steps through the rows, calling onRow() for each while the statement
    // is on it. Returns SQLITE_DONE, or the code of the step that failed
    // (the rows before it were seen).
    template <typename OnRow>
    int forEachRow (OnRow&& onRow)
    {
        for (;;)
        {
            auto result = step();

            if (! isRow (result))
                return result;

            onRow();
        }
    }

    // Columns are numbered from 0. A NULL reads as empty text or 0.
    juce::String getText (int column) const;
    int getInt (int column) const;

    static bool isRow (int result) noexcept;

private:
    sqlite3_stmt* statement = nullptr;
    int lastResult = 0;

    JUCE_DECLARE_NON_COPYABLE (SqliteStatement)
};

// Runs a statement without parameters or rows (transactions, schema
// changes); the result code.
int executeSql (sqlite3* connection, const char* sql);
