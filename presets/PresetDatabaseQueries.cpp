// The read-only queries of the browser, the library selector, the metadata
// dialog and the table view.
#include "presets/PresetDatabaseStore.h"

#include "presets/PresetDatabaseSql.h"
#include "presets/SqliteStatement.h"

#include <sqlite3.h>

#include <set>

namespace Sql = PresetDatabaseSql;

namespace
{
// Guards the places where a column name is pasted into SQL text instead of being bound. The
// comparison is case-sensitive: "name" passes, "Name" is refused.
bool isColumnName (const juce::String& name)
{
    for (const auto& column : Sql::columns)
        if (name == column.name)
            return true;

    return false;
}

// The entries of values whose positions are selected, in array order.
// A LIKE pattern that finds text anywhere, with every character of text
// taken literally.
juce::String containsPattern (const juce::String& text)
{
    // The escape character is doubled first. Done last, it would also double the backslashes just
    // put before "%" and "_". Traced: 50%_a becomes %50\%\_a%.
    auto escaped = text.replace (Sql::likeEscape, juce::String (Sql::likeEscape) + Sql::likeEscape)
                       .replace ("%", juce::String (Sql::likeEscape) + "%")
                       .replace ("_", juce::String (Sql::likeEscape) + "_");
    return "%" + escaped + "%";
}

// Pairs columns[i] with valueFor (i), so the nth "?" in the text belongs to the nth entry of
// values. Text from an empty columns list is "()", which is not valid SQL, so it must not reach a
// statement.
PresetDatabase::Condition anyOf (const juce::StringArray& columns,
                                 const char* comparison,
                                 const std::function<juce::var (int)>& valueFor)
{
    PresetDatabase::Condition condition;
    juce::StringArray items;

    for (int i = 0; i < columns.size(); ++i)
    {
        items.add (columns[i] + comparison);
        condition.values.add (valueFor (i));
    }

    // The brackets keep the ORs together when a caller joins this text to other conditions with
    // AND, which binds tighter.
    condition.text = "(" + items.joinIntoString (Sql::itemJoin) + ")";
    return condition;
}

void bindValues (SqliteStatement& statement, const juce::Array<juce::var>& values)
{
    // SQLite numbers its parameters from 1, the array from 0.
    for (int i = 0; i < values.size(); ++i)
    {
        if (values[i].isInt() || values[i].isInt64())
            statement.bind (i + 1, (int) values[i]);
        else
            statement.bind (i + 1, values[i].toString());
    }
}
} // namespace

// The column is repeated once per value because anyOf wants one column for each parameter. Two
// libraries give (library = ? OR library = ?).
PresetDatabase::Condition PresetDatabase::makeEqualsClause (const juce::String& column, const juce::StringArray& values)
{
    juce::StringArray columns;
    for (int i = 0; i < values.size(); ++i)
        columns.add (column);

    return anyOf (columns, Sql::equalsParameter, [&values] (int i)
                  { return juce::var (values[i]); });
}

// Matches substrings, so the value "Bass" also finds a row holding "Synth Bass".
PresetDatabase::Condition PresetDatabase::makeLikeClause (const juce::String& column, const juce::StringArray& values)
{
    juce::StringArray columns;
    for (int i = 0; i < values.size(); ++i)
        columns.add (column);

    return anyOf (columns, Sql::likeParameter, [&values] (int i)
                  { return juce::var (containsPattern (values[i])); });
}

// One text against several columns: the same pattern is added once per field, so six fields need
// six bound values. The field names are pasted unchecked; the caller must have tested them.
PresetDatabase::Condition PresetDatabase::makeSearchClause (const juce::StringArray& fields, const juce::String& text)
{
    return anyOf (fields, Sql::likeParameter, [&text] (int)
                  { return juce::var (containsPattern (text)); });
}

// Both lists keep the same order, so a position in one names the same field in the other. Only the
// lower-case list holds names that isColumnName accepts.
void PresetDatabase::getSearchableColumnNames (juce::StringArray& result, bool displayNames)
{
    // Genre too: a patch's genre words ("Funk") are what a musician types.
    if (displayNames)
        result = {"Name", "Category", "Tags", "Genre", "Author", "Comment"};
    else
        result = {"name", "category", "tags", "genre", "author", "comment"};
}

// The result follows the order of values, not of selection, and a selected position outside values
// is ignored. An empty result puts no restriction on the query.
juce::StringArray PresetDatabase::ChooserQuery::Facet::getChosen() const
{
    juce::StringArray chosen;

    if (selected.isEmpty())
        return chosen;

    for (int i = 0; i < values.size(); ++i)
        if (selected.contains (i))
            chosen.add (values[i]);

    return chosen;
}

// Choices within one facet widen the list (OR), while separate facets narrow it (AND). Two
// libraries and a minimum rating of 3 give WHERE ( (library = ? OR library = ?) AND (rating >= ?)
// ), with the values bound in that order.
void PresetDatabase::populateChooserArrays (juce::Array<PresetItem>& items, const ChooserQuery& query)
{
    juce::Array<Condition> conditions;

    auto addIfAny = [&conditions] (const juce::StringArray& chosen, Condition (*make) (const juce::String&, const juce::StringArray&), const char* column)
    {
        if (! chosen.isEmpty())
            conditions.add (make (column, chosen));
    };

    // Libraries are compared whole, so choosing "Keys" does not bring in "Keys 2"; the other
    // facets match parts of a cell.
    addIfAny (query.libraries.getChosen(), makeEqualsClause, "library");
    addIfAny (query.categories.getChosen(), makeLikeClause, "category");
    addIfAny (query.tags.getChosen(), makeLikeClause, "tags");
    addIfAny (query.authors.getChosen(), makeLikeClause, "author");
    addIfAny (query.instruments.getChosen(), makeLikeClause, "instPlugins");

    if (query.searchText.isNotEmpty())
    {
        // Field names become part of the statement: only the table's own
        // columns are accepted.
        for (auto& field : query.searchFields)
        {
            // One unknown field abandons the whole query, and items keeps its earlier content.
            if (! isColumnName (field))
            {
                store->logMessage ("PresetDatabase::populateChooserArrays 1", "unknown search field " + field.quoted());
                return;
            }
        }

        conditions.add (makeSearchClause (query.searchFields, query.searchText));
    }

    // A minimum of 0 adds no condition, so unrated rows stay in the list.
    if (query.minimumRating > 0)
        conditions.add ({Sql::minimumRatingCondition, {juce::var (query.minimumRating)}});

    juce::String sql (Sql::selectChooserItems);
    juce::Array<juce::var> values;

    if (! conditions.isEmpty())
    {
        juce::StringArray texts;

        for (auto& condition : conditions)
        {
            texts.add (condition.text);
            // Values are appended in the same pass as the texts, which keeps them in step with the
            // parameters.
            values.addArray (condition.values);
        }

        sql << Sql::whereOpen << texts.joinIntoString (Sql::conditionJoin) << Sql::whereClose;
    }

    sql << Sql::orderByName;
    store->selectChooserItems (items, sql, values);
}

void PresetDatabase::Store::selectChooserItems (juce::Array<PresetItem>& items, const juce::String& sql, const juce::Array<juce::var>& values)
{
    // Held until the last row is read. The rebuild thread holds the same lock while it works, so a
    // query made meanwhile waits for it.
    const juce::ScopedLock sl (lock);
    followDataFolder();

    SqliteStatement query (connection, sql.toRawUTF8());

    if (! query.isPrepared())
    {
        logSqliteError ("PresetDatabase::populateChooserArrays 1", query.getLastResult());
        return;
    }

    bindValues (query, values);
    // Cleared only once the statement is prepared: a failure before this leaves the old list, a
    // failure while stepping leaves the rows read so far.
    items.clearQuick();

    auto result = query.forEachRow ([&]
                                    { items.add ({query.getText (1), query.getInt (0), query.getInt (2)}); });

    if (result != SQLITE_DONE)
        logSqliteError ("PresetDatabase::populateChooserArrays 2", result);
}

// Collects the distinct, trimmed entries of one column in the order they are first met. With ","
// as delimiter, the cells "Pad, Warm" and "Warm" yield Pad and Warm.
void PresetDatabase::Store::populateStringArrayFromColumn (juce::StringArray& result,
                                                           const char* columnName,
                                                           const char* delimiters,
                                                           juce::StringArray libraries)
{
    const juce::ScopedLock sl (lock);
    followDataFolder();

    if (columnName == nullptr || ! isColumnName (columnName))
    {
        logMessage ("PresetDatabase::populateStringArrayFromColumn 1", "unknown column");
        return;
    }

    juce::String sql;
    sql << Sql::selectColumnPrefix << columnName << Sql::fromPresets;

    auto restriction = makeEqualsClause ("library", libraries);

    // No libraries means no restriction. The clause built from an empty list is "()" and must stay
    // out of the statement.
    if (! libraries.isEmpty())
        sql << Sql::whereKeyword << restriction.text;

    SqliteStatement query (connection, sql.toRawUTF8());

    if (! query.isPrepared())
    {
        logSqliteError ("PresetDatabase::populateStringArrayFromColumn 1", query.getLastResult());
        return;
    }

    if (! libraries.isEmpty())
        bindValues (query, restriction.values);

    result.clearQuick();
    // The set only detects repeats; result itself keeps the order of first appearance. Entries
    // differing in case count as different.
    std::set<juce::String> seen;
    // With null or empty delimiters each cell is kept as one entry.
    const bool split = delimiters != nullptr && *delimiters != 0;

    auto stepResult = query.forEachRow ([&]
                                        {
                                        auto text = query.getText (0);
                                        auto pieces = split ? juce::StringArray::fromTokens (text, delimiters, {}) : juce::StringArray (text);

                                        for (auto& piece : pieces)
                                        {
                                            auto value = piece.trim();

                                            if (value.isNotEmpty() && seen.insert (value).second)
                                                result.add (value);
                                        } });

    if (stepResult != SQLITE_DONE)
        logSqliteError ("PresetDatabase::populateStringArrayFromColumn 2", stepResult);
}

void PresetDatabase::Store::getAllPresetData (juce::Array<juce::StringArray>& rows)
{
    const juce::ScopedLock sl (lock);
    followDataFolder();

    SqliteStatement query (connection, Sql::allPresetData);

    if (! query.isPrepared())
    {
        logSqliteError ("PresetDatabase::getAllPresetData 1", query.getLastResult());
        return;
    }

    rows.clearQuick();

    auto result = query.forEachRow ([&]
                                    {
                                        juce::StringArray row;
                                        // The 13 columns of Sql::allPresetData, in its order; the
                                        // two must change together. The rating comes last, at
                                        // index 12, as text.
                                        for (int column = 0; column < 13; ++column)
                                            row.add (query.getText (column));

                                        rows.add (row); });

    if (result != SQLITE_DONE)
        logSqliteError ("PresetDatabase::getAllPresetData 2", result);
}
