/*
 * Runs a preset database against real patch files and checks the rows, return values and notices
 * that come out. A patch written to disk goes in through addNewPresetRecord() or
 * updatePresetRecord(), and the outcome is read back through the lookups, through the fixture's
 * row helpers, or through runExternalSql(), which looks at the table without going through the
 * database class. Notices gather in events, which is compared only after pumpMessages(). Row ids
 * tie the steps together: an add returns one, and rating, update, delete and lookups take it from
 * there.
 */
#include "PresetDatabaseFixture.h"

#include "common/TestMessageLoop.h"

#include <sqlite3.h>

using Fixture = PresetDatabaseFixture;

TEST_F (Fixture, ANewFileHoldsExactlyThePresetsTable)
{
    // Called for its effect alone: the file has to be there before the checks on disk and the SQL
    // below.
    db();
    ASSERT_TRUE (databaseFile().existsAsFile());
    EXPECT_EQ (db().getThreadName(), "rebuildDatabase");
    EXPECT_FALSE (db().isThreadRunning()) << "nothing is scanned until a rebuild is asked for";

    // sqlite_master keeps the text of the CREATE statement, so this pins the column names, their
    // order and types, and even the missing spaces after the commas.
    EXPECT_EQ (runExternalSql ("SELECT sql FROM sqlite_master WHERE name = 'Presets'"),
               "CREATE TABLE Presets (folderPath TEXT,fileName TEXT,modTime INTEGER,name TEXT,library TEXT,category TEXT,"
               "tags TEXT,genre TEXT,author TEXT,comment TEXT,instPlugins TEXT,midiPlugins TEXT,audioPlugins TEXT,rating INTEGER)");
    EXPECT_EQ (runExternalSql ("SELECT count(*) FROM sqlite_master"), "1") << "no index, no other table";
}

TEST_F (Fixture, APatchBecomesARowWithScrubbedMetadataAndSortedPluginLists)
{
    // The rules explain the expected row below. Tags "edm;dark  pad" split at the semicolon, EDM
    // takes the spelling of its Fixed word, and the rest is capitalised with its double space
    // kept, which gives "EDM,Dark  Pad". Category has no Field rule, yet its semicolon still
    // becomes a comma.
    libraries().getChildFile ("scrub.xml").create();
    libraries().getChildFile ("scrub.xml").replaceWithText ("<Rules><Fixed word=\"EDM\"/><Field name=\"tags\" fixed=\"1\"/><Field name=\"name\"/></Rules>");

    auto p = patch ("glass pad", "Atmos", "Pad; Ambient", "edm;dark  pad", "Ada");
    p.genre = "Film";
    p.comment = "Mod wheel <opens> the \"filter\"";
    // Alpha and alpha differ only in case, so one of them survives. The sort ignores case as well:
    // the result is alpha,Beta,Zeta, where a plain character sort would put alpha last.
    p.instruments = {"Zeta", "alpha", "Alpha", "Beta"};
    p.midiEffects = {"Arp"};
    p.midiLaneEffects = {"Chorder", "arp"};
    p.audioEffects = {"Reverb", "Delay"};
    p.audioLaneEffects = {"EQ"};
    auto file = writePatch ("Atmos/Patches/Glass.plexa", p);

    auto rowID = db().addNewPresetRecord (file, true);
    ASSERT_GT (rowID, 0);
    pumpMessages();
    EXPECT_EQ (events, std::vector<int>{PresetDatabase::recordAdded});

    auto all = rows();
    ASSERT_EQ (all.size(), 1);
    // Plug-in names met twice keep the case met first (the MIDI lane comes
    // before the layer here).
    auto expected = juce::StringArray{"Atmos/Patches", "Glass.plexa", "Glass Pad", "Atmos", "Pad, Ambient", "EDM,Dark  Pad", "Film", "Ada", "Mod wheel <opens> the \"filter\"", "alpha,Beta,Zeta", "arp,Chorder", "Delay,EQ,Reverb", "0"};
    // Joined with a bar because several values contain commas themselves; a mismatch then shows
    // the whole row at once.
    EXPECT_EQ (all[0].joinIntoString ("|"), expected.joinIntoString ("|"));

    // The row helper leaves modTime out (13 texts against 14 columns), so it is read by SQL.
    EXPECT_EQ (runExternalSql ("SELECT modTime FROM Presets"), juce::String (getPresetFileModTime (file)));
    // Whole seconds less a fixed offset: a file changed at 1546300900000 ms gives 1546300900 -
    // 1546300800 = 100.
    EXPECT_EQ (getPresetFileModTime (file), (int) (file.getLastModificationTime().toMilliseconds() / 1000 - 1546300800));
    // JUCE reports time 0 for a file that does not exist, so only the negative offset remains. The
    // result is a number like any other, not a separate error value.
    EXPECT_EQ (getPresetFileModTime (libraries().getChildFile ("missing.plexa")), -1546300800);

    events.clear();
    EXPECT_GT (db().addNewPresetRecord (writePatch ("Atmos/Patches/Quiet.plexa", patch ("Quiet")), false), 0);
    pumpMessages();
    EXPECT_TRUE (events.empty()) << "no notice unless asked for";
}

TEST_F (Fixture, FilesThatAreNotPatchesOfTheLibrariesGetNoRow)
{
    auto text = patch ("As Text");
    text.asText = true;

    // Well-formed binary XML, so only its root tag can be the reason for refusing it.
    juce::XmlElement foreign ("SomethingElse");
    auto foreignFile = libraries().getChildFile ("Keys/Patches/Foreign.plexa");
    foreignFile.getParentDirectory().createDirectory();
    writeBinaryXml (foreign, foreignFile);

    // A proper patch in the wrong place: only its location can be the reason for refusing it.
    auto outside = patch ("Outside").writeTo (folders.getDataFolder().getChildFile ("Elsewhere/Outside.plexa"));

    struct Case
    {
        const char* what;
        juce::File file;
        bool getsRow;
    };

    const Case cases[] = {
        {"binary patch", writePatch ("Keys/Patches/Binary.plexa", patch ("Binary")), true},
        {"text patch", writePatch ("Keys/Patches/Text.plxl", text), true},
        {"not XML", libraries().getChildFile ("Keys/Patches/Broken.plexa"), false},
        {"another root", foreignFile, false},
        {"missing file", libraries().getChildFile ("Keys/Patches/Missing.plexa"), false},
        {"outside the libraries folder", outside, false},
    };
    // A juce::File holds just a path, so the table above could name this file before it existed.
    // It must be written before the loop, or the case would only repeat the missing file.
    libraries().getChildFile ("Keys/Patches/Broken.plexa").replaceWithText ("not a patch");

    for (auto& c : cases)
        EXPECT_EQ (db().addNewPresetRecord (c.file, true) > 0, c.getsRow) << c.what;

    EXPECT_EQ (sortedNames().joinIntoString (","), "As Text,Binary");
    EXPECT_TRUE (logLines().joinIntoString ("\n").contains ("preset XML does not have expected tag name PlexaPreset"));
}

TEST_F (Fixture, APatchInTheLibrariesFolderItselfHasFolderPathDot)
{
    auto file = writePatch ("Loose.plexa", patch ("Loose"));
    auto rowID = db().addNewPresetRecord (file, false);

    // Folder paths are stored relative to the libraries folder. A patch directly inside it gets a
    // dot rather than an empty text, and both directions of the lookup, row to file and file to
    // row, have to agree on that.
    EXPECT_EQ (columnOf ("Loose", folderPathColumn), ".");
    EXPECT_EQ (db().getPresetFileByRowID (rowID), file);
    EXPECT_EQ (db().getPresetRowID (file), rowID);
}

TEST_F (Fixture, ForcedLibraryNamesComeFromTheFolderAboveThePatchFolder)
{
    settings().getSettingsFile().setValue ("forceLibraryNames", true);

    db().addNewPresetRecord (writePatch ("Strings/Patches/Legato/Slow.plexa", patch ("Legato Slow", "Whatever")), false);
    db().addNewPresetRecord (writePatch ("Strings/Patches/Slow.plexa", patch ("Slow", "Whatever")), false);

    // The name is taken one level above the folder that holds the patch, whatever the metadata
    // says. Strings/Patches/Legato/Slow.plexa sits in Legato, so it gets Patches;
    // Strings/Patches/Slow.plexa sits in Patches, so it gets Strings.
    EXPECT_EQ (columnOf ("Legato Slow", libraryColumn), "Patches");
    EXPECT_EQ (columnOf ("Slow", libraryColumn), "Strings");
}

TEST_F (Fixture, UpdateRewritesTheRowLikeAnInsertAndKeepsPlaceAndRating)
{
    libraries().getChildFile ("scrub.xml").create();
    libraries().getChildFile ("scrub.xml").replaceWithText ("<Rules><Field name=\"tags\" fixed=\"1\"/></Rules>");

    auto file = writePatch ("Keys/Patches/Grand.plexa", patch ("Grand", "Keys", "Piano", "bright"));
    auto rowID = db().addNewPresetRecord (file, false);
    // A rating other than the initial 0, so that an update which reset it would be noticed.
    db().updatePresetRating (rowID, 3);

    auto changed = patch ("Grand Renamed", "Keys", "Piano", "dark;warm");
    changed.instruments = {"Sampler"};
    changed.midiLaneEffects = {"Arp"};
    changed.writeTo (file);
    // modTime counts whole seconds, so a rewrite within the same second would leave it equal and
    // prove nothing. Moving the file's time 100 seconds ahead makes the old and new values differ.
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (100));

    // Drains the notice of the rating change first; otherwise it could arrive after the clear and
    // mix with the one from the update.
    pumpMessages();
    events.clear();
    db().updatePresetRecord (rowID, file);
    pumpMessages();
    EXPECT_EQ (events, std::vector<int>{PresetDatabase::recordUpdated});

    auto all = rows();
    ASSERT_EQ (all.size(), 1);
    EXPECT_EQ (all[0][nameColumn], "Grand Renamed");
    EXPECT_EQ (all[0][tagsColumn], "Dark,Warm");
    EXPECT_EQ (all[0][instPluginsColumn], "Sampler");
    EXPECT_EQ (all[0][midiPluginsColumn], "Arp") << "MIDI lanes count after a save too";
    EXPECT_EQ (all[0][folderPathColumn], "Keys/Patches");
    EXPECT_EQ (all[0][ratingColumn], "3");
    EXPECT_EQ (runExternalSql ("SELECT modTime FROM Presets"), juce::String (getPresetFileModTime (file)));

    // A file that is no patch changes nothing and tells nobody.
    events.clear();
    file.replaceWithText ("garbage");
    db().updatePresetRecord (rowID, file);
    pumpMessages();
    EXPECT_TRUE (events.empty());
    EXPECT_EQ (columnOf ("Grand Renamed", tagsColumn), "Dark,Warm");
}

TEST_F (Fixture, DeletesAndRatingsNotifyEvenWithoutARow)
{
    auto rowID = db().addNewPresetRecord (writePatch ("Keys/Patches/A.plexa", patch ("A")), false);

    db().updatePresetRating (rowID, 4);
    // No row has this id. An SQL UPDATE or DELETE that matches nothing still succeeds, so the
    // notice goes out all the same; only a statement that fails to prepare keeps it back, as the
    // last test shows.
    db().updatePresetRating (rowID + 100, 5);
    EXPECT_EQ (columnOf ("A", ratingColumn), "4");

    db().deletePresetRecord (rowID + 100);
    EXPECT_EQ (rows().size(), 1);
    db().deletePresetRecord (rowID);
    EXPECT_EQ (rows().size(), 0);

    pumpMessages();
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces.
    EXPECT_EQ (events, (std::vector<int>{PresetDatabase::ratingChanged, PresetDatabase::ratingChanged, PresetDatabase::recordDeleted, PresetDatabase::recordDeleted}));
}

TEST_F (Fixture, LookupsByNameFileAndLibrary)
{
    // The two patches share their name and the stem of their file name and differ in library,
    // folder and extension, so each lookup must use the right one of these to tell them apart.
    auto slow = writePatch ("Strings/Patches/Slow.plexa", patch ("Slow Strings", "Strings"));
    auto slowRow = db().addNewPresetRecord (slow, false);
    auto padRow = db().addNewPresetRecord (writePatch ("Pads/Patches/Slow.plxl", patch ("Slow Strings", "Pads")), false);

    struct Case
    {
        juce::String library, text;
        int expected;
    };

    const Case cases[] = {
        {"", "Slow.plexa", slowRow}, // ends with an extension: the file name
        {"", "Slow.plxl", padRow},
        {"", "Slow Strings", slowRow}, // else the name; the first row wins
        {"", "Slow", -1},
        {"", "Slow.PLEXA", -1}, // the extension counts with its case
        {"Pads", "Slow Strings", padRow},
        {"Pads", "Slow.plxl", padRow},
        {"Pads", "Slow.plexa", -1},
        {"Keys", "Slow Strings", -1},
    };

    for (auto& c : cases)
        EXPECT_EQ (c.library.isEmpty() ? db().getPresetRowID (c.text) : db().getPresetRowID (c.library, c.text), c.expected)
            << c.library << " | " << c.text;

    // An empty library sets no limit: the two-string lookup then finds the same row as the
    // one-string form.
    EXPECT_EQ (db().getPresetRowID ("", "Slow.plxl"), padRow);
    EXPECT_EQ (db().getPresetRowID (slow), slowRow);
    // The file name matches a row but the folder does not (Strings instead of Strings/Patches), so
    // the folder path counts in this lookup.
    EXPECT_EQ (db().getPresetRowID (libraries().getChildFile ("Strings/Slow.plexa")), -1);
    EXPECT_EQ (db().getPresetNameByRowID (padRow), "Slow Strings");
    EXPECT_EQ (db().getPresetNameByRowID (padRow + 10), "");
    EXPECT_EQ (db().getPresetFileByRowID (slowRow), slow);
    EXPECT_EQ (db().getPresetFileByRowID (padRow + 10), juce::File());
}

TEST_F (Fixture, HostileTextsAreStoredAndFoundLiterally)
{
    // Quotes, percent signs, underscores, comment dashes and backslashes all mean something in SQL
    // or in LIKE patterns. Here they have to come back as plain characters, both as name and as
    // library.
    const juce::String hostile[] = {
        "Bob's \"Keys\"",
        "100% _pure_",
        "x'); DROP TABLE Presets; --",
        "' OR '1'='1",
        "\\ back\\slash %",
    };

    for (int i = 0; i < juce::numElementsInArray (hostile); ++i)
    {
        // The file names stay simple because some of these characters are not allowed in file
        // names on every platform.
        auto rowID = db().addNewPresetRecord (writePatch ("Hostile/Patches/P" + juce::String (i) + ".plexa", patch (hostile[i], hostile[i])), false);
        ASSERT_GT (rowID, 0) << hostile[i];
        EXPECT_EQ (db().getPresetRowID (hostile[i]), rowID) << hostile[i];
        EXPECT_EQ (db().getPresetRowID (hostile[i], hostile[i]), rowID) << hostile[i];
        EXPECT_EQ (db().getPresetNameByRowID (rowID), hostile[i]);
    }

    // As a LIKE pattern a lone percent sign would match every row; -1 shows that names are
    // compared for equality.
    EXPECT_EQ (db().getPresetRowID ("%"), -1);
    EXPECT_EQ (db().getPresetRowID ("' OR '1'='1' --"), -1);
    EXPECT_EQ (runExternalSql ("SELECT count(*) FROM Presets"), "5") << "the table is still there";
}

TEST_F (Fixture, RowsNeverPointOutsideTheLibrariesFolder)
{
    // Makes sure the table exists before rows are put into it by SQL.
    db();

    struct Case
    {
        const char* folderPath;
        const char* fileName;
        bool valid;
    };

    // The invalid paths leave the folder in different ways. Keys/../../.. goes down one level and
    // up three, ending two above the libraries folder. Keys with ../../A.plexa starts inside and
    // climbs out through the file name. An empty file name would point at the folder itself.
    const Case cases[] = {
        {"Keys/Patches", "A.plexa", true},
        {"Keys\\Patches", "A.plexa", true}, // a row written on Windows
        {".", "A.plexa", true},
        {"../../settings", "Plexa.settings", false},
        {"Keys/../../..", "A.plexa", false},
        {"/etc", "passwd", false},
        {"Keys", "../../A.plexa", false},
        {"Keys", "", false},
    };

    for (auto& c : cases)
    {
        runExternalSql ("DELETE FROM Presets");
        // Written by SQL because addNewPresetRecord() gives no row to a file outside the
        // libraries. The values are pasted into the statement, so the cases must not contain a
        // single quote.
        runExternalSql (juce::String ("INSERT INTO Presets (folderPath, fileName, name) VALUES ('") + c.folderPath + "', '" + c.fileName + "', 'x')");
        auto rowID = db().getPresetRowID ("x");
        ASSERT_GT (rowID, 0);

        auto file = db().getPresetFileByRowID (rowID);
        EXPECT_EQ (file != juce::File(), c.valid) << c.folderPath << " | " << c.fileName;

        if (file != juce::File())
            EXPECT_TRUE (file.isAChildOf (libraries()));
    }
}

TEST_F (Fixture, FailedStatementsGiveTheDocumentedResults)
{
    auto rowID = db().addNewPresetRecord (writePatch ("Keys/Patches/A.plexa", patch ("A", "Keys")), false);

    // The table is gone when the database opens: no statement prepares.
    releaseDatabase();
    runExternalSql ("DROP TABLE Presets");

    // A row id is valid only above zero: failure is 0 here and in addNewPresetRecord(), but -1 in
    // the other two lookups.
    EXPECT_EQ (db().getPresetRowID ("A"), 0) << "the one-string lookup reports 0";
    EXPECT_EQ (db().getPresetRowID ("Keys", "A"), -1);
    EXPECT_EQ (db().getPresetRowID (libraries().getChildFile ("Keys/Patches/A.plexa")), -1);
    EXPECT_EQ (db().getPresetNameByRowID (rowID), "");
    EXPECT_EQ (db().getPresetFileByRowID (rowID), juce::File());
    EXPECT_EQ (db().addNewPresetRecord (writePatch ("Keys/Patches/B.plexa", patch ("B")), true), 0);

    events.clear();
    db().updatePresetRating (rowID, 2);
    // The file is still a proper patch, so the missing notice comes from the statement and not
    // from a failed read.
    db().updatePresetRecord (rowID, libraries().getChildFile ("Keys/Patches/A.plexa"));
    db().deletePresetRecord (rowID);
    pumpMessages();
    EXPECT_TRUE (events.empty()) << "no notice when the statement did not prepare";

    auto log = logLines().joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("PresetDatabase::getPresetRowID 1: (code 1) no such table: Presets")) << log;
    EXPECT_TRUE (log.contains ("PresetDatabase::updatePresetRating 1"));
}
