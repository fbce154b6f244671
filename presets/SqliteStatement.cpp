/*
 * Wraps a prepared SQLite statement from prepare to finalise and keeps the latest result code.
 * Callers check isPrepared, bind values, step, and read columns while the statement is on a row.
 * executeSql does the same in one call for statements without parameters.
 */
#include "SqliteStatement.h"

#include "platform/OutsideNames.h"

#include <sqlite3.h>

SqliteStatement::SqliteStatement (sqlite3* connection, const char* sql)
{
    if (connection == nullptr)
    {
        lastResult = SQLITE_MISUSE;
        return;
    }

    lastResult = sqlite3_prepare_v2 (connection, sql, -1, &statement, nullptr);

    if (lastResult != SQLITE_OK && statement != nullptr)
    {
        sqlite3_finalize (statement);
        statement = nullptr;
    }
}

SqliteStatement::~SqliteStatement()
{
    // Finalising a null statement does nothing, so a failed prepare needs no test here.
    sqlite3_finalize (statement);
}

int SqliteStatement::bind (int index, const juce::String& text)
{
    auto utf8 = text.toUTF8();
    // sizeInBytes counts the terminating zero, which SQLite must not store: "Pad" gives 4, so 3
    // bytes are bound. SQLITE_TRANSIENT makes SQLite copy them, as text may be gone before the
    // step.
    return lastResult = sqlite3_bind_text (statement, index, utf8.getAddress(), (int) utf8.sizeInBytes() - 1, SQLITE_TRANSIENT);
}

int SqliteStatement::bind (int index, int value)
{
    return lastResult = sqlite3_bind_int (statement, index, value);
}

int SqliteStatement::step()
{
    return lastResult = sqlite3_step (statement);
}

int SqliteStatement::reset()
{
    // After a failed step, SQLite returns that step's error again here, although the statement has
    // been reset.
    return lastResult = sqlite3_reset (statement);
}

juce::String SqliteStatement::getText (int column) const
{
    // The text is fetched before its byte count because fetching may convert the value and change
    // its size.
    auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, column));
    // A damaged file may hold any bytes: never invalid UTF-8 in a string.
    return OutsideNames::textFromBytes (text, text != nullptr ? (size_t) sqlite3_column_bytes (statement, column) : 0);
}

int SqliteStatement::getInt (int column) const
{
    return sqlite3_column_int (statement, column);
}

bool SqliteStatement::isRow (int result) noexcept
{
    return result == SQLITE_ROW;
}

int executeSql (sqlite3* connection, const char* sql)
{
    SqliteStatement statement (connection, sql);

    if (! statement.isPrepared())
        return statement.getLastResult();

    auto result = statement.step();
    return result == SQLITE_ROW ? SQLITE_DONE : result;
}
