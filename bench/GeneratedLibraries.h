#pragma once

#include "common/TestFolders.h"
#include "presets/PresetDatabase.h"

#include <juce_events/juce_events.h>

#include <memory>

// 10,000 generated patches in 20 libraries with their preset database, made
// once per run in a temporary data folder and shared by the benchmarks that
// need a full database.
class GeneratedLibraries
{
public:
    static constexpr int numLibraries = 20;
    static constexpr int numPatches = 10000;

    // Points the data folder at the generated libraries again (another
    // benchmark may have moved it) and returns them.
    static GeneratedLibraries& get();

    PresetDatabase& db() { return *database; }
    // Its "settings", "data" and "program" folders.
    const juce::File& getRoot() const noexcept { return root.getFile(); }

    // A full rebuild, or the thread's incremental one; returns when done.
    void rebuild (bool full);

    ~GeneratedLibraries();

private:
    GeneratedLibraries();

    juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root{"plexa-bench"};
    juce::SharedResourcePointer<UserSettings> settings;
    std::shared_ptr<PresetDatabase> database;
};
