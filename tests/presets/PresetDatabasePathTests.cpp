// Where rows point: file and folder names with every character a Linux file
// system allows, rows written on Windows, and a data folder that changes
// while the program runs.
#include "PresetDatabaseFixture.h"

#include "common/TestMessageLoop.h"
#include "platform/PlatformPaths.h"

namespace
{
class PathFixture : public PresetDatabaseFixture
{
protected:
    // A file below the libraries folder, each name taken literally.
    juce::File libraryFile (const juce::File& librariesFolder, const juce::StringArray& names) const
    {
        auto file = librariesFolder;

        for (auto& name : names)
            file = PlatformPaths::getNativeChild (file, name);

        return file;
    }

    void rebuild (bool full)
    {
        if (full)
            db().forceFullRebuild();
        else
            db().startThread();

        ASSERT_TRUE (db().waitForThreadToExit (20000));
        pumpMessages();
    }

    // The rating column of the row, or -1 when there is no such row.
    int ratingOf (int rowID)
    {
        juce::Array<juce::StringArray> all;
        db().getAllPresetData (all);
        auto file = db().getPresetFileByRowID (rowID);

        for (auto& row : all)
            if (file != juce::File() && row[fileNameColumn] == file.getFileName() && row[nameColumn] == db().getPresetNameByRowID (rowID))
                return row[ratingColumn].getIntValue();

        return -1;
    }
};
} // namespace

TEST_F (PathFixture, OddFileAndFolderNamesRoundTripThroughInsertLookupRebuildAndRating)
{
    struct Case
    {
        const char* folder; // below Libraries/Odd/Patches
        const char* file;
    };

    // Each name is legal on Linux; on Windows most are not.
    const Case cases[] = {
        {"Back\\slash", "a\\b.plexa"},
        {"Back\\slash\\twice", "plain.plexa"},
        {"10:30 takes", "12:00 noon.plexa"},
        {"\"quoted\" 'folder'", "it's \"here\".plexa"},
        {"line\nend", "two\nlines.plexa"},
        {"~tilde", "~home.plexa"},
        {" leading blank", " blank.plexa"},
        {"percent %41 and *", "star*?.plexa"},
    };

    std::vector<std::pair<juce::File, int>> inserted;
    int rating = 1;

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.folder) + " / " + c.file);
        auto file = libraryFile (libraries(), {"Odd", "Patches", c.folder, c.file});

        // The patch's own name carries the odd characters too, so the
        // favourites file has to hold them.
        patch (juce::String (c.folder) + " " + c.file, "Odd").writeTo (file);
        ASSERT_TRUE (file.existsAsFile());

        auto rowID = db().addNewPresetRecord (file, false);
        ASSERT_GT (rowID, 0);
        EXPECT_EQ (db().getPresetRowID (file), rowID);
        EXPECT_EQ (db().getPresetFileByRowID (rowID), file);

        db().updatePresetRating (rowID, rating);
        inserted.emplace_back (file, rating++);
    }

    const auto numRows = rows().size();

    // Incremental and per-library rebuilds find every file where its row
    // says it is: nothing is deleted, nothing added again, ratings stay.
    for (int pass = 0; pass < 2; ++pass)
    {
        rebuild (false);
        db().queueLibraryForRebuild ({"Odd"});
        rebuild (false);

        EXPECT_EQ (rows().size(), numRows);
        EXPECT_FALSE (logLines().joinIntoString ("\n").contains ("Deleted patch file"));
        EXPECT_FALSE (logLines().joinIntoString ("\n").contains ("Added patch file"));

        for (auto& [file, expectedRating] : inserted)
        {
            auto rowID = db().getPresetRowID (file);
            EXPECT_GT (rowID, 0) << file.getFullPathName();
            EXPECT_EQ (db().getPresetFileByRowID (rowID), file);
            EXPECT_EQ (ratingOf (rowID), expectedRating) << file.getFullPathName();
        }
    }

    // A full rebuild carries the ratings over through favorites.xml.
    rebuild (true);
    EXPECT_EQ (rows().size(), numRows);

    for (auto& [file, expectedRating] : inserted)
    {
        auto rowID = db().getPresetRowID (file);
        ASSERT_GT (rowID, 0) << file.getFullPathName();
        EXPECT_EQ (db().getPresetFileByRowID (rowID), file);
        EXPECT_EQ (ratingOf (rowID), expectedRating) << file.getFullPathName();
    }
}

TEST_F (PathFixture, RowsWrittenOnWindowsStillFindTheirFiles)
{
    auto file = writePatch ("Keys/Patches/Soft/Piano.plexa", patch ("Piano", "Keys"));
    db();

    // As a database made on Windows stores it: "\" between the folders.
    ASSERT_EQ (runExternalSql ("INSERT INTO Presets VALUES ('Keys\\Patches\\Soft','Piano.plexa',"
                               + juce::String (getPresetFileModTime (file)) + ",'Piano','Keys','','','','','','','','',3)"),
               "");

    auto rowID = db().getPresetRowID ("Keys", "Piano");
    ASSERT_GT (rowID, 0);
    EXPECT_EQ (db().getPresetFileByRowID (rowID), file);

    // The incremental rebuild neither drops it nor adds the file again.
    rebuild (false);
    EXPECT_EQ (sortedNames(), juce::StringArray ("Piano"));
    EXPECT_EQ (db().getPresetRowID ("Keys", "Piano"), rowID);
    EXPECT_EQ (ratingOf (rowID), 3);
}

TEST_F (PathFixture, AfterADataFolderChangeEverythingFollowsTheNewFolder)
{
    const auto oldLibraries = libraries();
    writePatch ("Old/Patches/Old One.plexa", patch ("Old One", "Old"));
    rebuild (true);
    db().updatePresetRating (db().getPresetRowID ("Old", "Old One"), 2);
    rebuild (true); // favorites.xml of the old folder now lists it

    // The new folder was used before: it has patches and the favourites
    // file of a database that is no longer there.
    const auto newData = folders.getRoot().getChildFile ("new data");
    const auto newLibraries = newData.getChildFile ("Libraries");
    patch ("First", "Lib").writeTo (newLibraries.getChildFile ("Lib/Patches/First.plexa"));
    newLibraries.getChildFile ("favorites.xml").replaceWithText ("<Favorites><Patch Library=\"Lib\" Name=\"First\" Rating=\"4\"/></Favorites>");

    settings().setDataDirectoryPath (newData.getFullPathName());
    EXPECT_EQ (db().getLibrariesFolder(), newLibraries);

    // The first run after the change builds the new folder's own database
    // in full, with the ratings its favourites file holds.
    rebuild (false);
    EXPECT_TRUE (newLibraries.getChildFile ("presets.db").existsAsFile());
    EXPECT_EQ (sortedNames(), juce::StringArray ("First"));
    const auto first = db().getPresetRowID ("Lib", "First");
    EXPECT_EQ (ratingOf (first), 4);
    EXPECT_EQ (db().getPresetFileByRowID (first), newLibraries.getChildFile ("Lib/Patches/First.plexa"));

    // Incremental and per-library rebuilds index new patches there.
    patch ("Second", "Lib").writeTo (newLibraries.getChildFile ("Lib/Extras/Second.plexa"));
    rebuild (false);
    patch ("Third", "Lib").writeTo (newLibraries.getChildFile ("Lib/Patches/Third.plexa"));
    db().queueLibraryForRebuild ({"Lib"});
    rebuild (false);
    EXPECT_EQ (sortedNames(), juce::StringArray ({"First", "Second", "Third"}));

    // Favourites are written to and read from the new folder only.
    db().updatePresetRating (db().getPresetRowID ("Lib", "Third"), 5);
    rebuild (true);
    EXPECT_EQ (ratingOf (db().getPresetRowID ("Lib", "Third")), 5);
    EXPECT_EQ (ratingOf (db().getPresetRowID ("Lib", "First")), 4);
    EXPECT_TRUE (newLibraries.getChildFile ("favorites.xml").loadFileAsString().contains ("Third"));
    EXPECT_FALSE (oldLibraries.getChildFile ("favorites.xml").loadFileAsString().contains ("Third"));
    EXPECT_TRUE (oldLibraries.getChildFile ("favorites.xml").loadFileAsString().contains ("Old One"));

    // Back to the old folder: its own table, as it was.
    settings().setDataDirectoryPath (folders.getDataFolder().getFullPathName());
    EXPECT_EQ (sortedNames(), juce::StringArray ("Old One"));
    EXPECT_EQ (ratingOf (db().getPresetRowID ("Old", "Old One")), 2);
}

TEST_F (PathFixture, NewPatchesAreReadBeforeTheDatabaseIsLockedForWriting)
{
    writePatch ("Keys/Patches/Old.plexa", patch ("Old", "Keys"));
    rebuild (true);
    writePatch ("Keys/Patches/New.plexa", patch ("New", "Keys"));

    // While the rebuild reads the new file, another program (here its own
    // connection) can still write to the database.
    juce::StringArray writesWhileReading;
    db().setLogger ([&] (const juce::String& line)
                    {
                        if (line.contains ("Added patch file"))
                            writesWhileReading.add (runExternalSql ("BEGIN IMMEDIATE")); });

    rebuild (false);
    db().setLogger (nullptr);

    EXPECT_EQ (writesWhileReading, juce::StringArray (juce::String()));
    EXPECT_EQ (sortedNames(), juce::StringArray ({"New", "Old"}));
}
