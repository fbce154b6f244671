// The preset database with 10,000 patches in 20 libraries: how long a full
// rebuild takes (goal: 10 s) and how long the browser waits for a list with
// facets and search text (goal: 20 ms).
#include "common/TestFolders.h"
#include "common/TestPatches.h"
#include "presets/PresetDatabase.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <random>

namespace
{
constexpr int numLibraries = 20;
constexpr int numPatches = 10000;

const char* const categories[] = {"Pad", "Bass", "Lead", "Keys", "Strings", "Brass", "Drums", "FX", "Pluck", "Choir", "Organ", "Arp"};
const char* const tagWords[] = {"Warm", "Dark", "Bright", "Soft", "Wide", "Evolving", "Punchy", "Analog", "Digital", "Airy", "Gritty", "Clean", "Lush", "Thin", "Fat", "Glassy", "Metallic", "Vintage", "Modern", "Cinematic"};
const char* const authors[] = {"Ada", "Lin", "O'Brien", "Mara", "Kofi", "Ines", "Taro", "Noor", "Sven", "Lucia"};
const char* const words[] = {"Glass", "Night", "Ocean", "Solar", "Dust", "Velvet", "Iron", "Cloud", "Ember", "Frost", "River", "Stone"};

// Folders, settings and the generated library tree, made once per run.
class GeneratedLibraries
{
public:
    static GeneratedLibraries& get()
    {
        static GeneratedLibraries instance;
        return instance;
    }

    PresetDatabase& db() { return database->get(); }

    void rebuild (bool full)
    {
        if (full)
            db().forceFullRebuild();
        else
            db().startThread();

        db().waitForThreadToExit (-1);
    }

    ~GeneratedLibraries() { database.reset(); }

private:
    juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root{"plexa-bench"};
    std::unique_ptr<juce::SharedResourcePointer<PresetDatabase>> database;

    GeneratedLibraries()
    {
        setTestFolderEnvironment (root.getFile());
        auto libraries = root.getFile().getChildFile ("data/Libraries");

        std::mt19937 random (1234);
        auto pick = [&random] (const auto& list)
        { return juce::String (list[std::uniform_int_distribution<size_t> (0, std::size (list) - 1) (random)]); };

        for (int i = 0; i < numPatches; ++i)
        {
            auto library = "Library " + juce::String (i % numLibraries + 1);

            TestPatch patch;
            patch.name = pick (words) + " " + pick (categories) + " " + juce::String (i);
            patch.library = library;
            patch.category = pick (categories);
            patch.tags = pick (tagWords) + ", " + pick (tagWords) + "; " + pick (tagWords);
            patch.genre = "Electronic";
            patch.author = pick (authors);
            patch.comment = "Generated patch number " + juce::String (i) + " for the benchmark";
            patch.instruments = {"Synth " + juce::String (i % 40), "Sampler"};
            patch.midiEffects = {"Arpeggiator"};
            patch.audioEffects = {"Reverb " + juce::String (i % 5), "Delay", "EQ"};

            patch.writeTo (libraries.getChildFile (library + "/Patches/" + pick (categories) + "/Patch " + juce::String (i) + ".plexa"));
        }

        database = std::make_unique<juce::SharedResourcePointer<PresetDatabase>>();
        rebuild (true);
    }
};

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
