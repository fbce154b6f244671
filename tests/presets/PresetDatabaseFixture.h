#pragma once

#include "common/TestFolders.h"
#include "common/TestPatches.h"
#include "presets/PresetDatabase.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

// A preset database in fresh temporary folders, with helpers to lay out a
// library tree, run rebuilds and look at the table from outside.
class PresetDatabaseFixture : public ::testing::Test, public EventListener
{
public:
    ~PresetDatabaseFixture() override;

    ScopedTestFolders folders;

    juce::File libraries() const { return folders.getDataFolder().getChildFile ("Libraries"); }
    juce::File databaseFile() const { return libraries().getChildFile ("presets.db"); }

    // The shared database, created at the first call (so a test can lay out
    // files before it opens).
    PresetDatabase& db();
    UserSettings& settings() { return *userSettings; }
    void releaseDatabase();

    // Writes a patch below the libraries folder.
    juce::File writePatch (const juce::String& relativePath, const TestPatch& patch) const;
    static TestPatch patch (const juce::String& name, const juce::String& library = {}, const juce::String& category = {}, const juce::String& tags = {}, const juce::String& author = {});

    // Runs the rebuild thread once to its end and delivers its events.
    void runRebuild();

    // Every row as getAllPresetData gives it, and the names alone, sorted.
    juce::Array<juce::StringArray> rows();
    juce::StringArray sortedNames();
    juce::String columnOf (const juce::String& name, int column);

    // Runs SQL on its own connection, as another process would; the first
    // column of the first row, or "<error>".
    juce::String runExternalSql (const juce::String& sql) const;

    // Events received from the database, and the lines it logged.
    std::vector<int> events;
    juce::StringArray logLines() const;

    void eventReceived (EventBroadcaster* source, int eventId) override;

private:
    juce::SharedResourcePointer<UserSettings> userSettings;
    std::shared_ptr<PresetDatabase> database;
    juce::StringArray lines;
    juce::CriticalSection linesLock;
};

// Column positions in the rows of getAllPresetData.
enum PresetColumn
{
    folderPathColumn,
    fileNameColumn,
    nameColumn,
    libraryColumn,
    categoryColumn,
    tagsColumn,
    genreColumn,
    authorColumn,
    commentColumn,
    instPluginsColumn,
    midiPluginsColumn,
    audioPluginsColumn,
    ratingColumn
};
