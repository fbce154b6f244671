/*
 * Checks what the preset chooser reads from the database: filtered lists, distinct column values,
 * whole rows and the SQL conditions behind them. SetUp() writes six patches with awkward names,
 * tags and authors, adds each as a row and rates two of them. The tests then compare query results
 * with lists worked out from that table, often joined with "|" so that order counts too. Several
 * cases pass SQL as data and then count the rows over a second connection to see that the table is
 * intact.
 */
#include "PresetDatabaseFixture.h"

namespace
{
class QueriesFixture : public PresetDatabaseFixture
{
protected:
    void SetUp() override
    {
        struct Row
        {
            const char* name;
            const char* library;
            const char* category;
            const char* tags;
            const char* author;
            const char* instrument;
            int rating;
        };

        // The expected lists below depend on this order and spelling. Tags mix commas, semicolons,
        // upper and lower case and a leading blank, and some names hold characters that mean
        // something to LIKE or to SQL.
        const Row table[] = {
            {"Warm Pad", "Core", "Pad", "Warm, Soft", "Ada", "Synth A", 0},
            {"Glass Pads", "Pads", "Pads", "Warm;Glass", "Lin", "Synth B", 2},
            {"bass one", "Core", "Bass", "warm", "O'Brien", "Synth A", 0},
            {"100% Lead", "Bob's Keys", "Lead", " Warm", "Ada", "Piano", 1},
            {"x_y", "Core", "Lead", "", "Lin", "", 0},
            {"'; DROP TABLE Presets; --", "Core", "Pad", "", "", "", 0},
        };

        for (auto& r : table)
        {
            auto p = patch (r.name, r.library, r.category, r.tags, r.author);
            if (juce::String (r.name) == "bass one")
                p.genre = "Funk;Disco";
            if (*r.instrument != 0)
                p.instruments = {r.instrument};

            // The file number is the count of rows added so far, so table[1] becomes 1.plexa and
            // its row ID lands in rowIds[1].
            auto rowID = db().addNewPresetRecord (writePatch ("Lib/Patches/" + juce::String (rowIds.size()) + ".plexa", p), false);
            ASSERT_GT (rowID, 0);
            rowIds.add (rowID);

            if (r.rating > 0)
                db().updatePresetRating (rowID, r.rating);
        }
    }

    juce::Array<int> rowIds;

    // Searching every searchable column unless a case says otherwise.
    struct Query : PresetDatabase::ChooserQuery
    {
        // Starts with the full set of fields because a search without any cannot run; a case
        // narrows it by assigning its own list.
        Query() { PresetDatabase::getSearchableColumnNames (searchFields, false); }
    };

    // Positions index a facet's list of values. Range ends are exclusive, so {0, 2} becomes [0, 1)
    // and [2, 3), leaving position 1 out.
    static juce::SparseSet<int> select (std::initializer_list<int> positions)
    {
        juce::SparseSet<int> set;
        for (auto p : positions)
            set.addRange ({p, p + 1});
        return set;
    }

    // The list is taken by value, so the result is either the new rows or, when the query fails,
    // the items passed in.
    juce::Array<PresetItem> run (const Query& q, juce::Array<PresetItem> items = {})
    {
        db().populateChooserArrays (items, q);
        return items;
    }

    juce::String names (const Query& q)
    {
        juce::StringArray result;
        for (auto& item : run (q))
            result.add (item.name);
        return result.joinIntoString ("|");
    }
};
} // namespace

TEST_F (QueriesFixture, ChooserListFollowsFacetsSearchAndRating)
{
    struct Case
    {
        const char* what;
        std::function<void (Query&)> setUp;
        const char* expected; // names in list order
    };

    // Selections pick values by position: {0, 2} of Pads, Core and Bob's Keys leaves Core out and
    // finds Glass Pads and 100% Lead. Names sort without regard to case, which puts "bass one"
    // before "Glass Pads".
    const Case cases[] = {
        {"no condition: every row by name, any case", [] (Query&) {}, "'; DROP TABLE Presets; --|100% Lead|bass one|Glass Pads|Warm Pad|x_y"},
        {"libraries", [] (Query& q)
         { q.libraries = {{"Pads", "Core", "Bob's Keys"}, select ({0, 2})}; },
         "100% Lead|Glass Pads"},
        {"a category matches as a substring", [] (Query& q)
         { q.categories = {{"Pad"}, select ({0})}; },
         "'; DROP TABLE Presets; --|Glass Pads|Warm Pad"},
        {"tags in any ASCII case", [] (Query& q)
         { q.tags = {{"WARM"}, select ({0})}; },
         "100% Lead|bass one|Glass Pads|Warm Pad"},
        {"authors with a quote", [] (Query& q)
         { q.authors = {{"Lin", "O'Brien"}, select ({1})}; },
         "bass one"},
        {"instruments", [] (Query& q)
         { q.instruments = {{"Synth A"}, select ({0})}; },
         "bass one|Warm Pad"},
        {"facets combine with AND", [] (Query& q)
         { q.libraries = {{ "Core" }, select ({ 0 })}; q.categories = {{ "Pad" }, select ({ 0 })}; },
         "'; DROP TABLE Presets; --|Warm Pad"},
        {"positions past the array are ignored", [] (Query& q)
         { q.libraries = {{"Pads"}, select ({0, 5})}; },
         "Glass Pads"},
        {"positions with an empty array add nothing", [] (Query& q)
         { q.libraries.selected = select ({0}); },
         "'; DROP TABLE Presets; --|100% Lead|bass one|Glass Pads|Warm Pad|x_y"},
        {"search with an apostrophe", [] (Query& q)
         { q.searchText = "o'b"; },
         "bass one"},
        {"a percent sign is only a percent sign", [] (Query& q)
         { q.searchText = "%"; },
         "100% Lead"},
        {"an underscore is only an underscore", [] (Query& q)
         { q.searchText = "_"; },
         "x_y"},
        {"SQL in the search text is text", [] (Query& q)
         { q.searchText = "'; DROP TABLE"; },
         "'; DROP TABLE Presets; --"},
        {"a genre word finds its patches", [] (Query& q)
         { q.searchText = "FUNK"; },
         "bass one"},
        {"search in the chosen fields only", [] (Query& q)
         { q.searchText = "ada"; q.searchFields = { "name" }; },
         ""},
        {"favourites only", [] (Query& q)
         { q.minimumRating = 1; },
         "100% Lead|Glass Pads"},
        {"minimum rating 2", [] (Query& q)
         { q.minimumRating = 2; q.searchText = "pad"; },
         "Glass Pads"},
    };

    for (auto& c : cases)
    {
        Query q;
        c.setUp (q);
        EXPECT_EQ (names (q), c.expected) << c.what;
    }

    EXPECT_EQ (runExternalSql ("SELECT count(*) FROM Presets"), "6");

    Query favourites;
    favourites.minimumRating = 1;
    auto items = run (favourites);
    ASSERT_EQ (items.size(), 2);
    // By name, "100% Lead" comes first and "Glass Pads" second; the latter was the second row
    // added, with rating 2.
    EXPECT_EQ (items[1].rowId, rowIds[1]);
    EXPECT_EQ (items[1].rating, 2);
}

TEST_F (QueriesFixture, AQueryThatCannotRunKeepsThePreviousList)
{
    juce::Array<PresetItem> previous{PresetItem{"kept", 7, 1}};

    Query noFields;
    noFields.searchText = "pad";
    noFields.searchFields.clear();
    EXPECT_EQ (run (noFields, previous).size(), 1) << "no fields: the condition \"()\" does not prepare";

    Query injectedField;
    injectedField.searchText = "pad";
    // Column names cannot be bound like values, so this one tries to bring its own condition into
    // the statement.
    injectedField.searchFields = {"name LIKE '%' OR 1=1 --"};
    auto items = run (injectedField, previous);
    ASSERT_EQ (items.size(), 1);
    // The size alone would not tell a kept list from a query that found one row.
    EXPECT_EQ (items[0].name, "kept");
}

TEST_F (QueriesFixture, DistinctValuesOfAColumn)
{
    juce::StringArray result;

    // "Warm, Soft" gives Warm and Soft, "Warm;Glass" adds only Glass, and "warm" counts as new. "
    // Warm" is a repeat once trimmed, and empty tags add nothing.
    db().populateStringArrayFromColumn (result, "tags", ",;", {});
    EXPECT_EQ (result.joinIntoString ("|"), "Warm|Soft|Glass|warm") << "trimmed, in table order, case counts";

    db().populateStringArrayFromColumn (result, "library", nullptr, {});
    EXPECT_EQ (result.joinIntoString ("|"), "Core|Pads|Bob's Keys");

    // Lin comes before Ada because Glass Pads was added before 100% Lead; the order of the
    // libraries in the filter has no effect.
    db().populateStringArrayFromColumn (result, "author", ",;", {"Bob's Keys", "Pads"});
    EXPECT_EQ (result.joinIntoString ("|"), "Lin|Ada");

    // Pasted into the SQL, the quote would end the value and the OR would match every row. As a
    // bound value it is a library that no row has, and the authors from the previous call are
    // cleared.
    db().populateStringArrayFromColumn (result, "instPlugins", ",;", {"Nope' OR '1'='1"});
    EXPECT_TRUE (result.isEmpty());

    // Refilled so that a refused column, which leaves the list alone, can be told from a query
    // without results, which empties it.
    result = {"kept"};
    db().populateStringArrayFromColumn (result, "name FROM Presets; DROP TABLE Presets; --", nullptr, {});
    EXPECT_EQ (result.joinIntoString ("|"), "kept") << "only the table's columns are read";
    EXPECT_EQ (runExternalSql ("SELECT count(*) FROM Presets"), "6");
}

TEST_F (QueriesFixture, AllRowsAndSearchableFields)
{
    juce::Array<juce::StringArray> all;
    db().getAllPresetData (all);
    ASSERT_EQ (all.size(), 6);

    for (auto& row : all)
        EXPECT_EQ (row.size(), 13);

    // Rows come in the order they were added. The gaps between bars are the empty genre, comment,
    // MIDI and audio plugin columns; the modification time is not part of the row.
    EXPECT_EQ (all[1].joinIntoString ("|"), "Lib/Patches|1.plexa|Glass Pads|Pads|Pads|Warm;Glass||Lin||Synth B|||2");

    juce::StringArray fields;
    PresetDatabase::getSearchableColumnNames (fields, false);
    EXPECT_EQ (fields.joinIntoString (","), "name,category,tags,genre,author,comment");
    PresetDatabase::getSearchableColumnNames (fields, true);
    EXPECT_EQ (fields.joinIntoString (","), "Name,Category,Tags,Genre,Author,Comment");
}

// Needs no fixture: the clauses are built by static functions, without a database.
TEST (PresetDatabaseConditions, ValuesAreBoundNeverPasted)
{
    auto equals = PresetDatabase::makeEqualsClause ("library", {"Core", "Bob's"});
    EXPECT_EQ (equals.text, "(library = ? OR library = ?)");
    EXPECT_EQ (equals.values, (juce::Array<juce::var>{"Core", "Bob's"}));

    auto like = PresetDatabase::makeLikeClause ("tags", {"5%_\\"});
    EXPECT_EQ (like.text, "(tags LIKE ? ESCAPE '\\')");
    EXPECT_EQ (like.values, (juce::Array<juce::var>{"%5\\%\\_\\\\%"}));

    // The same pattern is bound once per field, so there are as many values as placeholders.
    auto search = PresetDatabase::makeSearchClause ({"name", "tags"}, "o'b");
    EXPECT_EQ (search.text, "(name LIKE ? ESCAPE '\\' OR tags LIKE ? ESCAPE '\\')");
    EXPECT_EQ (search.values, (juce::Array<juce::var>{"%o'b%", "%o'b%"}));

    // This is the text that makes a search without fields fail to prepare, which in turn keeps the
    // chooser's previous list.
    EXPECT_EQ (PresetDatabase::makeSearchClause ({}, "x").text, "()");
}
