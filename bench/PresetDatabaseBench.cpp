// The preset database with 10,000 patches in 20 libraries: how long a full
// rebuild takes (goal: 10 s) and how long the browser waits for a list with
// facets and search text (goal: 20 ms).
#include "GeneratedLibraries.h"

#include <benchmark/benchmark.h>

namespace
{
// Fetching the shared libraries before the loop keeps their one-time setup out of the measured
// time. Each of the three iterations then passes true to rebuild, where the incremental case
// passes false.
void bmFullRebuild (benchmark::State& state)
{
    auto& generated = GeneratedLibraries::get();

    for (auto _ : state)
        generated.rebuild (true);

    // Read back after the loop, so this query adds nothing to the rebuild time; the count shows
    // how many rows the last rebuild left.
    juce::Array<juce::StringArray> rows;
    generated.db().getAllPresetData (rows);
    state.counters["rows"] = rows.size();
}
// Includes the thread's fixed 100 ms start delay.
BENCHMARK (bmFullRebuild)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

void bmIncrementalRebuildWithoutChanges (benchmark::State& state)
{
    auto& generated = GeneratedLibraries::get();

    for (auto _ : state)
        generated.rebuild (false);
}
// Wall-clock time counts here, since work done on another thread would not show in the calling
// thread's CPU time.
BENCHMARK (bmIncrementalRebuildWithoutChanges)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

// The query is built once outside the loop, so only populateChooserArrays is timed, not the
// gathering of facet values.
void bmFacetAndTextQuery (benchmark::State& state)
{
    auto& db = GeneratedLibraries::get().db();

    PresetDatabase::ChooserQuery query;
    query.searchText = "glass";
    PresetDatabase::getSearchableColumnNames (query.searchFields, false);
    db.populateStringArrayFromColumn (query.libraries.values, "library", nullptr, {});
    db.populateStringArrayFromColumn (query.categories.values, "category", ",;", {});
    db.populateStringArrayFromColumn (query.tags.values, "tags", ",;", {});
    db.populateStringArrayFromColumn (query.authors.values, "author", ",;", {});
    db.populateStringArrayFromColumn (query.instruments.values, "instPlugins", ",;", {});
    // Ranges exclude their end: {0, 3} selects indices 0, 1 and 2, {0, 1} just index 0, and {0, 2}
    // indices 0 and 1. Authors and instruments stay unselected.
    query.libraries.selected.addRange ({0, 3});
    query.categories.selected.addRange ({0, 1});
    query.tags.selected.addRange ({0, 2});

    juce::Array<PresetItem> items;

    for (auto _ : state)
    {
        db.populateChooserArrays (items, query);
        benchmark::DoNotOptimize (items.size());
    }

    state.counters["items"] = items.size();
}
BENCHMARK (bmFacetAndTextQuery)->Unit (benchmark::kMillisecond);

// Facet values and selections stay empty here, so the search text is the one condition set.
void bmTextQueryOverAllRows (benchmark::State& state)
{
    auto& db = GeneratedLibraries::get().db();

    PresetDatabase::ChooserQuery query;
    // The apostrophe puts a quote character into the search text.
    query.searchText = "o'b";
    PresetDatabase::getSearchableColumnNames (query.searchFields, false);
    juce::Array<PresetItem> items;

    for (auto _ : state)
    {
        db.populateChooserArrays (items, query);
        benchmark::DoNotOptimize (items.size());
    }

    state.counters["items"] = items.size();
}
BENCHMARK (bmTextQueryOverAllRows)->Unit (benchmark::kMillisecond);
} // namespace
