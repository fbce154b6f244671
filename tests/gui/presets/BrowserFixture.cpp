#include "BrowserFixture.h"

#include "common/TestMessageLoop.h"

#include <random>
#include <sqlite3.h>

const juce::StringArray BrowserFixture::libraryNames{"Lib 1", "Lib 2", "Lib 3", "Lib 4", "Lib 5", "Lib 6", "Lib 10"};
const juce::StringArray BrowserFixture::categoryNames{"Pad", "Pads", "Bass", "Lead", "Keys", "FX"};
const juce::StringArray BrowserFixture::tagNames{"Warm", "Dark", "Bright", "Soft", "Wide", "Analog"};
const juce::StringArray BrowserFixture::authorNames{"Ada", "O'Brien", "Lin", "Kofi"};
const juce::StringArray BrowserFixture::instrumentNames{"Synth A", "Synth B", "Sampler", "Organ"};
const juce::StringArray BrowserFixture::nameWords{"Glass", "Night", "Ocean", "Dust", "Velvet", "Iron"};

BrowserFixture::~BrowserFixture()
{
    releaseDatabase();
}

PresetDatabase& BrowserFixture::db()
{
    if (database == nullptr)
        database = PresetDatabase::shareFor (*settings);

    return *database;
}

void BrowserFixture::releaseDatabase()
{
    database.reset();
}

juce::File BrowserFixture::writePatch (const juce::String& relativePath, const TestPatch& patch) const
{
    return patch.writeTo (libraries().getChildFile (relativePath));
}

void BrowserFixture::generatePatches (int count, unsigned seed)
{
    std::mt19937 random (seed);
    auto pick = [&random] (const juce::StringArray& list)
    { return list[std::uniform_int_distribution<int> (0, list.size() - 1) (random)]; };

    for (int i = 0; i < count; ++i)
    {
        TestPatch patch;
        patch.library = libraryNames[i % libraryNames.size()];
        patch.name = pick (nameWords) + " " + juce::String (i);
        patch.category = pick (categoryNames);
        patch.tags = pick (tagNames) + ", " + pick (tagNames) + "; " + pick (tagNames);
        patch.author = pick (authorNames);
        patch.comment = i % 5 == 0 ? "made at night" : "";
        patch.instruments = {pick (instrumentNames)};

        if (i % 3 == 0)
            patch.instruments.add (pick (instrumentNames));

        writePatch (patch.library + "/Patches/P" + juce::String (i) + ".plexa", patch);
    }
}

void BrowserFixture::runRebuild (bool full)
{
    if (full)
        db().forceFullRebuild();
    else
        db().startThread();

    ASSERT_TRUE (db().waitForThreadToExit (30000)) << "the rebuild did not end";
    pumpMessages();
}

juce::String BrowserFixture::sql (const juce::String& query, const juce::StringArray& values) const
{
    sqlite3* connection = nullptr;
    juce::String result ("<error>");

    if (sqlite3_open_v2 (libraries().getChildFile ("presets.db").getFullPathName().toRawUTF8(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* statement = nullptr;

        if (sqlite3_prepare_v2 (connection, query.toRawUTF8(), -1, &statement, nullptr) == SQLITE_OK)
        {
            for (int i = 0; i < values.size(); ++i)
                sqlite3_bind_text (statement, i + 1, values[i].toRawUTF8(), -1, SQLITE_TRANSIENT);

            if (sqlite3_step (statement) == SQLITE_ROW)
                result = juce::String::fromUTF8 ((const char*) sqlite3_column_text (statement, 0));
        }

        sqlite3_finalize (statement);
    }

    sqlite3_close (connection);
    return result;
}

int BrowserFixture::sqlCount (const juce::String& where, const juce::StringArray& values) const
{
    return sql ("SELECT COUNT(*) FROM Presets" + (where.isEmpty() ? juce::String() : " WHERE " + where), values).getIntValue();
}

juce::StringArray BrowserFixture::sqlDistinctPieces (const juce::String& column, const juce::String& where, const juce::StringArray& values) const
{
    // All texts of the column joined with a separator the generated values
    // never hold, then split here.
    const auto joined = sql ("SELECT group_concat(" + column + ", '|') FROM Presets" + (where.isEmpty() ? juce::String() : " WHERE " + where), values);
    juce::StringArray pieces;

    for (auto& piece : juce::StringArray::fromTokens (joined, "|,;", {}))
        if (piece.trim().isNotEmpty())
            pieces.addIfNotAlreadyThere (piece.trim());

    pieces.sort (false);
    return pieces;
}
