/*
 * Fills a temporary data folder with generated patch files and indexes them in a preset database.
 * The first get() constructs the single instance, which writes the patches and then waits for a
 * full rebuild, so that call is slow; later calls just set the folder environment again. Callers
 * share one database, so what one changes the next one sees.
 */
#include "GeneratedLibraries.h"

#include "common/TestPatches.h"

#include <random>

namespace
{
const char* const categories[] = {"Pad", "Bass", "Lead", "Keys", "Strings", "Brass", "Drums", "FX", "Pluck", "Choir", "Organ", "Arp"};
const char* const tagWords[] = {"Warm", "Dark", "Bright", "Soft", "Wide", "Evolving", "Punchy", "Analog", "Digital", "Airy", "Gritty", "Clean", "Lush", "Thin", "Fat", "Glassy", "Metallic", "Vintage", "Modern", "Cinematic"};
const char* const authors[] = {"Ada", "Lin", "O'Brien", "Mara", "Kofi", "Ines", "Taro", "Noor", "Sven", "Lucia"};
const char* const words[] = {"Glass", "Night", "Ocean", "Solar", "Dust", "Velvet", "Iron", "Cloud", "Ember", "Frost", "River", "Stone"};
} // namespace

GeneratedLibraries& GeneratedLibraries::get()
{
    static GeneratedLibraries instance;
    setTestFolderEnvironment (instance.root.getFile());
    return instance;
}

void GeneratedLibraries::rebuild (bool full)
{
    if (full)
        db().forceFullRebuild();
    else
        db().startThread();

    // Both kinds of rebuild are waited for here, without a timeout.
    db().waitForThreadToExit (-1);
}

GeneratedLibraries::~GeneratedLibraries()
{
    database.reset();
}

GeneratedLibraries::GeneratedLibraries()
{
    setTestFolderEnvironment (root.getFile());
    auto libraries = root.getFile().getChildFile ("data/Libraries");

    // The fixed seed makes each run of the same build draw the same words.
    std::mt19937 random (1234);
    auto pick = [&random] (const auto& list)
    { return juce::String (list[std::uniform_int_distribution<size_t> (0, std::size (list) - 1) (random)]); };

    for (int i = 0; i < numPatches; ++i)
    {
        // Deals the patches out in turn: 0 and 20 both go to Library 1, so each library gets 500.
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

        // The folder's category is drawn separately from patch.category, so the two can differ;
        // the number keeps file names unique.
        patch.writeTo (libraries.getChildFile (library + "/Patches/" + pick (categories) + "/Patch " + juce::String (i) + ".plexa"));
    }

    database = PresetDatabase::shareFor (*settings);
    rebuild (true);
}
