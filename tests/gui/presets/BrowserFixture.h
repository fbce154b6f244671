#pragma once

#include "common/TestFolders.h"
#include "common/TestPatches.h"
#include "gui/toolkit/EditorResources.h"
#include "platform/ScriptedUiServices.h"
#include "presets/PresetDatabase.h"

#include <gtest/gtest.h>

#include <optional>

// Fresh settings and data folders with a preset database over generated
// libraries, scripted dialogs, and SQL on the database file from outside
// (what the browser shows is checked against it).
class BrowserFixture : public ::testing::Test
{
public:
    ~BrowserFixture() override;

    ScopedTestFolders folders{ScopedTestFolders::laterStart};
    ScriptedUiServices ui;
    UiServices::ScopedInstall install{ui};
    juce::SharedResourcePointer<UserSettings> settings;
    // What an editor hands its browser.
    EditorResources resources{*settings, ui};

    juce::File libraries() const { return folders.getDataFolder().getChildFile ("Libraries"); }
    juce::File subsetsFolder() const { return folders.getDataFolder().getChildFile ("Presets/Library Subsets"); }

    // The shared database, opened at the first call.
    PresetDatabase& db();
    void releaseDatabase();

    // count patches spread over the libraries "Lib 1" .. "Lib 6" and
    // "Lib 10", with categories, tags, authors and instruments drawn from
    // small lists by a seeded generator. Pad and Pads are both categories,
    // so a facet value can be part of another.
    void generatePatches (int count, unsigned seed = 7);
    juce::File writePatch (const juce::String& relativePath, const TestPatch& patch) const;

    // Runs the rebuild thread to its end and delivers its events.
    void runRebuild (bool full = false);

    // The first column of the first row of a query with bound texts, run
    // on a connection of its own; "<error>" on failure.
    juce::String sql (const juce::String& query, const juce::StringArray& values = {}) const;
    int sqlCount (const juce::String& where, const juce::StringArray& values = {}) const;
    // The distinct pieces of a column split at ",;" and trimmed, over the
    // rows matching where.
    juce::StringArray sqlDistinctPieces (const juce::String& column, const juce::String& where = {}, const juce::StringArray& values = {}) const;

    static juce::StringArray sorted (juce::StringArray a)
    {
        a.sort (false);
        return a;
    }

    static const juce::StringArray libraryNames, categoryNames, tagNames, authorNames, instrumentNames, nameWords;

private:
    std::shared_ptr<PresetDatabase> database;
};
