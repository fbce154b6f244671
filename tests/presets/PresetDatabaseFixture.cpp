/*
 * Opens the shared preset database only when db() is first called and hooks the fixture to it as
 * listener and logger. Logged lines and received events collect in the fixture for tests to check,
 * and releaseDatabase() undoes both hooks before letting go of the database. The row helpers go
 * through the database's own interface, while runExternalSql() reads or changes the file over a
 * separate SQLite connection.
 */
#include "PresetDatabaseFixture.h"

#include "common/TestMessageLoop.h"

#include <sqlite3.h>

PresetDatabaseFixture::~PresetDatabaseFixture()
{
    // The logger uses lines and linesLock, which are declared after database and so destroyed
    // before it; it has to be unhooked while they still exist.
    releaseDatabase();
}

PresetDatabase& PresetDatabaseFixture::db()
{
    if (database == nullptr)
    {
        database = PresetDatabase::shareFor (*userSettings);
        database->addListener (this);
        // A rebuild logs from its own thread, so lines is only touched under linesLock.
        database->setLogger ([this] (const juce::String& line)
                             {
                                    const juce::ScopedLock sl (linesLock);
                                    lines.add (line); });
    }

    return *database;
}

void PresetDatabaseFixture::releaseDatabase()
{
    if (database != nullptr)
    {
        // Other holders can keep the database alive after the reset, so the hooks to this fixture
        // go first.
        database->removeListener (this);
        database->setLogger (nullptr);
        database.reset();
    }
}

juce::File PresetDatabaseFixture::writePatch (const juce::String& relativePath, const TestPatch& p) const
{
    return p.writeTo (libraries().getChildFile (relativePath));
}

TestPatch PresetDatabaseFixture::patch (const juce::String& name, const juce::String& library, const juce::String& category, const juce::String& tags, const juce::String& author)
{
    TestPatch p;
    p.name = name;
    p.library = library;
    p.category = category;
    p.tags = tags;
    p.author = author;
    return p;
}

void PresetDatabaseFixture::runRebuild()
{
    db().startThread();
    // A failed ASSERT leaves only this helper, skipping the pump; the calling test goes on.
    ASSERT_TRUE (db().waitForThreadToExit (20000)) << "the rebuild did not end";
    pumpMessages();
}

juce::Array<juce::StringArray> PresetDatabaseFixture::rows()
{
    juce::Array<juce::StringArray> result;
    db().getAllPresetData (result);
    return result;
}

juce::StringArray PresetDatabaseFixture::sortedNames()
{
    juce::StringArray names;
    for (auto& row : rows())
        names.add (row[nameColumn]);

    names.sort (false);
    return names;
}

juce::String PresetDatabaseFixture::columnOf (const juce::String& name, int column)
{
    for (auto& row : rows())
        if (row[nameColumn] == name)
            return row[column];

    return "<no row>";
}

juce::String PresetDatabaseFixture::runExternalSql (const juce::String& sql) const
{
    sqlite3* connection = nullptr;
    juce::String result = "<error>";

    if (sqlite3_open_v2 (databaseFile().getFullPathName().toRawUTF8(), &connection, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* statement = nullptr;

        if (sqlite3_prepare_v2 (connection, sql.toRawUTF8(), -1, &statement, nullptr) == SQLITE_OK)
        {
            // Takes a single step: one row gives its first column, a statement without rows gives
            // an empty string.
            auto step = sqlite3_step (statement);

            if (step == SQLITE_ROW)
                result = juce::String::fromUTF8 (reinterpret_cast<const char*> (sqlite3_column_text (statement, 0)));
            else if (step == SQLITE_DONE)
                result = {};
        }

        sqlite3_finalize (statement);
    }

    // Closing follows finalize, since SQLite refuses to close a connection with open statements.
    // It also rolls back a transaction left open by the SQL.
    sqlite3_close (connection);
    return result;
}

juce::StringArray PresetDatabaseFixture::logLines() const
{
    const juce::ScopedLock sl (linesLock);
    return lines;
}

void PresetDatabaseFixture::eventReceived (EventBroadcaster* source, int eventId)
{
    if (database != nullptr && source == database.get())
        events.push_back (eventId);
}
