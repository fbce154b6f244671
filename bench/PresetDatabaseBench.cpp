// The preset database with 10,000 patches in 20 libraries: how long a full
// rebuild takes (goal: 10 s) and how long the browser waits for a list with
// facets and search text (goal: 20 ms).
#include "GeneratedLibraries.h"

#include <benchmark/benchmark.h>

namespace
{
void bmFullRebuild (benchmark::State& state)
{
    auto& generated = GeneratedLibraries::get();

    for (auto _ : state)
        generated.rebuild (true);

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
BENCHMARK (bmIncrementalRebuildWithoutChanges)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

void bmFacetAndTextQuery (benchmark::State& state)
{
    auto& db = GeneratedLibraries::get().db();

    juce::StringArray libraries, categoryList, tags, authorList, instruments, fields;
    db.populateStringArrayFromColumn (libraries, "library", nullptr, {});
    db.populateStringArrayFromColumn (categoryList, "category", ",;", {});
    db.populateStringArrayFromColumn (tags, "tags", ",;", {});
    db.populateStringArrayFromColumn (authorList, "author", ",;", {});
    db.populateStringArrayFromColumn (instruments, "instPlugins", ",;", {});
    PresetDatabase::getSearchableColumnNames (fields, false);

    juce::SparseSet<int> threeLibraries, oneCategory, twoTags, none;
    threeLibraries.addRange ({0, 3});
    oneCategory.addRange ({0, 1});
    twoTags.addRange ({0, 2});

    juce::Array<PresetItem> items;

    for (auto _ : state)
    {
        db.populateChooserArrays (items, "glass", fields, libraries, threeLibraries, categoryList, oneCategory, tags, twoTags, authorList, none, instruments, none, 0);
        benchmark::DoNotOptimize (items.size());
    }

    state.counters["items"] = items.size();
}
BENCHMARK (bmFacetAndTextQuery)->Unit (benchmark::kMillisecond);

void bmTextQueryOverAllRows (benchmark::State& state)
{
    auto& db = GeneratedLibraries::get().db();

    juce::StringArray fields;
    PresetDatabase::getSearchableColumnNames (fields, false);
    juce::Array<PresetItem> items;

    for (auto _ : state)
    {
        db.populateChooserArrays (items, "o'b", fields, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, 0);
        benchmark::DoNotOptimize (items.size());
    }

    state.counters["items"] = items.size();
}
BENCHMARK (bmTextQueryOverAllRows)->Unit (benchmark::kMillisecond);
} // namespace
