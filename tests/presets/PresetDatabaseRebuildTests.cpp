#include "PresetDatabaseFixture.h"
#include "common/ExclusiveDatabaseLock.h"
#include "common/SqliteBusyWatch.h"

#include "common/TestMessageLoop.h"
#include "platform/Timeouts.h"

#include <sqlite3.h>

#include <functional>
#include <map>

namespace
{
// A small library tree with the files a rebuild must take and those it must
// pass over.
class RebuildFixture : public PresetDatabaseFixture
{
protected:
    void SetUp() override
    {
        writePatch ("Strings/Patches/Slow.plexa", patch ("Slow", "Strings", "Strings"));
        writePatch ("Strings/Patches/Legato/Fast.plexa", patch ("Fast", "Strings", "Strings"));
        writePatch ("Strings/Extras/Extra.plexa", patch ("Extra", "Strings"));

        auto piano = patch ("Piano", "Keys", "Keys");
        piano.asText = true;
        writePatch ("Keys/Patches/Piano.plxl", piano);

        libraries().getChildFile ("Keys/Patches/Broken.plexa").replaceWithText ("not a patch");
        juce::XmlElement other ("OtherRoot");
        writeBinaryXml (other, libraries().getChildFile ("Keys/Patches/Other.plexa"));
        writePatch ("Keys/Patches/Upper.PLEXA", patch ("Upper", "Keys"));
        writePatch ("Keys/Patches/Notes.txt", patch ("Notes", "Keys"));

        writePatch ("Bob's Keys/Patches/Rhodes.plexa", patch ("Rhodes", "Bob's Keys"));
    }

    static constexpr const char* allPatches = "Extra,Fast,Piano,Rhodes,Slow";

    void fullRebuild()
    {
        db().forceFullRebuild();
        ASSERT_TRUE (db().waitForThreadToExit (20000));
        pumpMessages();
    }

    void touch (const juce::File& file, int secondsLater = 100)
    {
        file.setLastModificationTime (file.getLastModificationTime() + juce::RelativeTime::seconds (secondsLater));
    }
};
} // namespace

TEST_F (RebuildFixture, FullRebuildIndexesEveryPatchBelowTheLibraries)
{
    fullRebuild();

    EXPECT_EQ (sortedNames().joinIntoString (","), allPatches);
    EXPECT_EQ (events, (std::vector<int>{PresetDatabase::rebuildStarted, PresetDatabase::rebuildFinished}));
    EXPECT_EQ (columnOf ("Fast", folderPathColumn), "Strings/Patches/Legato");
    EXPECT_TRUE (logLines().joinIntoString ("\n").contains ("preset XML does not have expected tag name PlexaPreset"));

    // Rebuilding again gives the same table.
    auto before = rows();
    fullRebuild();
    EXPECT_EQ (rows(), before);
}

TEST_F (RebuildFixture, RatingsSurviveAFullRebuild)
{
    fullRebuild();
    db().updatePresetRating (db().getPresetRowID ("Strings", "Slow"), 3);
    db().updatePresetRating (db().getPresetRowID ("Keys", "Piano"), 1);

    // A second row with the same library and name takes the rating too; a
    // rated patch that is gone leaves no trace.
    writePatch ("Strings/Patches/Copy/Slow.plexa", patch ("Slow", "Strings"));
    libraries().getChildFile ("Keys/Patches/Piano.plxl").deleteFile();

    fullRebuild();

    EXPECT_EQ (sortedNames().joinIntoString (","), "Extra,Fast,Rhodes,Slow,Slow");
    for (auto& row : rows())
        EXPECT_EQ (row[ratingColumn], row[nameColumn] == "Slow" ? "3" : "0") << row[nameColumn];

    auto favourites = libraries().getChildFile ("favorites.xml").loadFileAsString();
    EXPECT_TRUE (favourites.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << favourites;
    EXPECT_TRUE (favourites.contains ("<Patch Library=\"Strings\" Name=\"Slow\" Rating=\"3\"/>")) << favourites;
    EXPECT_TRUE (favourites.contains ("<Patch Library=\"Keys\" Name=\"Piano\" Rating=\"1\"/>")) << favourites;

    // The file is kept; the next full rebuild writes it from the table.
    fullRebuild();
    favourites = libraries().getChildFile ("favorites.xml").loadFileAsString();
    EXPECT_FALSE (favourites.contains ("Piano"));
    EXPECT_EQ (juce::parseXML (favourites)->getNumChildElements(), 2);
}

TEST_F (RebuildFixture, IncrementalRebuildFollowsDeletedChangedAndNewFiles)
{
    fullRebuild();
    auto fastRow = db().getPresetRowID ("Fast");
    auto fastFile = libraries().getChildFile ("Strings/Patches/Legato/Fast.plexa");

    libraries().getChildFile ("Strings/Patches/Slow.plexa").deleteFile();
    patch ("Fast Edited", "Strings").writeTo (fastFile);
    touch (fastFile);
    writePatch ("Keys/Extras/New.plexa", patch ("New", "Keys"));

    events.clear();
    runRebuild();

    EXPECT_EQ (events, (std::vector<int>{PresetDatabase::rebuildStarted, PresetDatabase::rebuildFinished}));
    EXPECT_EQ (sortedNames().joinIntoString (","), "Extra,Fast,New,Piano,Rhodes");
    EXPECT_EQ (db().getPresetRowID ("Fast"), fastRow) << "a changed file keeps its row and its old metadata";
    EXPECT_EQ (runExternalSql ("SELECT modTime FROM Presets WHERE name = 'Fast'"), juce::String (getPresetFileModTime (fastFile)));

    auto log = logLines().joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("doIncrementalRebuild: Deleted patch file: " + libraries().getChildFile ("Strings/Patches/Slow.plexa").getFullPathName()));
    EXPECT_TRUE (log.contains ("doIncrementalRebuild: Changed patch file: " + fastFile.getFullPathName()));
    EXPECT_TRUE (log.contains ("doIncrementalRebuild: Added patch file: " + libraries().getChildFile ("Keys/Extras/New.plexa").getFullPathName()));

    // Nothing changed: nothing happens.
    auto before = rows();
    runRebuild();
    EXPECT_EQ (rows(), before);
}

TEST_F (RebuildFixture, PerLibraryRebuildLooksOnlyAtItsLibrary)
{
    fullRebuild();

    libraries().getChildFile ("Strings/Patches/Slow.plexa").deleteFile();
    libraries().getChildFile ("Keys/Patches/Piano.plxl").deleteFile();
    writePatch ("Strings/Patches/New.plexa", patch ("New Strings", "Strings"));
    writePatch ("Strings/Extras/Hidden.plexa", patch ("Hidden", "Strings"));
    writePatch ("Bob's Keys/Patches/Wurli.plexa", patch ("Wurli", "Bob's Keys"));
    libraries().getChildFile ("Bob's Keys/Patches/Rhodes.plexa").deleteFile();

    db().queueLibraryForRebuild ({"Strings", "Bob's Keys"});
    EXPECT_EQ (db().getLibrariesQueuedForRebuild().joinIntoString (","), "Strings,Bob's Keys");
    runRebuild();

    // Piano lives in Keys, which was not rebuilt; Extras is not scanned.
    EXPECT_EQ (sortedNames().joinIntoString (","), "Extra,Fast,New Strings,Piano,Wurli");
    EXPECT_TRUE (db().getLibrariesQueuedForRebuild().isEmpty());

    // With the queue empty the next start is incremental again.
    runRebuild();
    EXPECT_EQ (sortedNames().joinIntoString (","), "Extra,Fast,Hidden,New Strings,Wurli");
}

TEST_F (RebuildFixture, RowsWhoseFilesLieOutsideTheLibrariesAreDropped)
{
    fullRebuild();
    runExternalSql ("INSERT INTO Presets (folderPath, fileName, modTime, name, library, rating) "
                    "VALUES ('../../settings', 'Plexa.settings', 0, 'Escape', 'Strings', 0)");
    ASSERT_GT (db().getPresetRowID ("Escape"), 0);

    runRebuild();
    EXPECT_EQ (db().getPresetRowID ("Escape"), -1);
    EXPECT_TRUE (folders.getSettingsFolder().isDirectory());
}

TEST_F (RebuildFixture, AStopRequestEndsARebuildWithoutLosingAnything)
{
    SqliteBusyWatch busy;
    fullRebuild();
    db().updatePresetRating (db().getPresetRowID ("Rhodes"), 5);
    auto before = rows();
    writePatch ("Keys/Patches/Organ.plexa", patch ("Organ", "Keys"));

    {
        ExclusiveDatabaseLock otherProgram (databaseFile());
        ASSERT_TRUE (otherProgram.locked);

        db().forceFullRebuild();
        ASSERT_TRUE (busy.waitForBusyLock()) << "the rebuild waits for the other program";
        EXPECT_TRUE (db().isThreadRunning());
        EXPECT_TRUE (db().stopThread (4000)) << "a stop request ends the wait";
    }

    pumpMessages();
    EXPECT_EQ (rows(), before) << "an interrupted full rebuild leaves the table as it was";

    // The interrupted full rebuild is done at the next start.
    runRebuild();
    EXPECT_EQ (sortedNames().joinIntoString (","), "Extra,Fast,Organ,Piano,Rhodes,Slow");
    EXPECT_EQ (columnOf ("Rhodes", ratingColumn), "5");
}

TEST_F (RebuildFixture, ReleasingTheDatabaseDuringARebuildDoesNotHang)
{
    SqliteBusyWatch busy;
    fullRebuild();
    ExclusiveDatabaseLock otherProgram (databaseFile());
    ASSERT_TRUE (otherProgram.locked);

    db().forceFullRebuild();
    ASSERT_TRUE (busy.waitForBusyLock()) << "the rebuild waits for the other program";
    ASSERT_TRUE (db().isThreadRunning());

    // Well below the time the rebuild would otherwise wait for the lock.
    auto started = juce::Time::getMillisecondCounter();
    releaseDatabase();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 4000u);
}

// A rebuild stuck in a call that does not return (a read from a stalled
// share; here its logger) no longer holds up the database's end, which a host
// or the program's quit waits for: the database goes within its time-out and
// leaves the rebuild to end on its own with what it uses (it used to wait
// for the rebuild for ever). A new database in the same folders works.
TEST_F (RebuildFixture, ADatabaseGoesWithinItsTimeOutWhileItsRebuildIsStuck)
{
    fullRebuild();
    releaseDatabase();

    const Timeouts::ScopedValue stopWait (Timeouts::databaseRebuildStopMs, 200);

    // Shared with the rebuild, which outlives the database.
    struct Stall
    {
        juce::WaitableEvent entered{true}, released{true}, returned{true};
    };

    auto stall = std::make_shared<Stall>();

    {
        juce::SharedResourcePointer<UserSettings> settings;
        const auto database = PresetDatabase::shareFor (*settings);
        database->setLogger ([stall] (const juce::String& line)
                             {
                                 if (! line.contains ("expected tag name PlexaPreset") || stall->entered.wait (0))
                                     return;

                                 stall->entered.signal();
                                 stall->released.wait (20000);
                                 stall->returned.signal(); });

        database->forceFullRebuild();
        ASSERT_TRUE (stall->entered.wait (20000)) << "the rebuild reads the file that is not a patch";
        // The last holder: the database goes here.
    }

    EXPECT_FALSE (stall->returned.wait (0)) << "the database went while its rebuild was stuck";

    stall->released.signal();
    ASSERT_TRUE (stall->returned.wait (20000));

    fullRebuild();
    EXPECT_EQ (sortedNames().joinIntoString (","), allPatches);
}

TEST_F (RebuildFixture, ADamagedFileIsMovedAsideAndRebuilt)
{
    libraries().createDirectory();
    databaseFile().replaceWithText ("this is not a database, just text that happens to be here");

    db();
    db().startThread();
    ASSERT_TRUE (db().waitForThreadToExit (20000));

    EXPECT_EQ (sortedNames().joinIntoString (","), allPatches) << "an unusable file asks for a full rebuild";

    auto aside = libraries().getChildFile ("presets-damaged.db");
    ASSERT_TRUE (aside.existsAsFile());
    EXPECT_TRUE (aside.loadFileAsString().startsWith ("this is not a database"));
    EXPECT_TRUE (logLines().joinIntoString ("\n").contains ("damaged database moved to " + aside.getFullPathName()));
}

// One changed byte on a page of a real database: the file opens and reads
// without an error (rows that are not there, or none), so SQLite's own check
// looks for damage whenever the database is opened, and a damaged file is
// moved aside and built anew.
TEST_F (RebuildFixture, APageDamagedByOneByteIsFoundWhenOpenedAndRebuilt)
{
    struct Case
    {
        const char* what;
        int offsetInPage; // on the table's first page
        juce::uint8 value;
    };

    const Case cases[] = {
        {"the page's kind", 0, 0x07},
        {"the page's number of rows", 3, 0x7f},
        {"a row's place on the page", 9, 0xff},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        fullRebuild();
        EXPECT_EQ (sortedNames().joinIntoString (","), allPatches);
        releaseDatabase();

        juce::MemoryBlock bytes;
        ASSERT_TRUE (databaseFile().loadFileAsData (bytes));
        auto* data = static_cast<juce::uint8*> (bytes.getData());
        auto pageSize = (int) ((data[16] << 8) | data[17]);
        pageSize = pageSize == 1 ? 65536 : pageSize;
        ASSERT_GE ((int) bytes.getSize(), 2 * pageSize);
        // Page 1 is the schema; the preset table is the only table, on page 2.
        data[pageSize + c.offsetInPage] = c.value;
        ASSERT_TRUE (databaseFile().replaceWithData (bytes.getData(), bytes.getSize()));

        db().startThread();
        ASSERT_TRUE (db().waitForThreadToExit (20000));
        pumpMessages();

        EXPECT_EQ (sortedNames().joinIntoString (","), allPatches) << "the rows are read anew from the files";

        // The damaged file is kept beside the new one, as it was.
        const auto asides = libraries().findChildFiles (juce::File::findFiles, false, "presets-damaged*.db");
        ASSERT_EQ (asides.size(), 1);
        juce::MemoryBlock kept;
        asides[0].loadFileAsData (kept);
        EXPECT_EQ (kept, bytes);

        releaseDatabase();

        for (const auto& aside : libraries().findChildFiles (juce::File::findFiles, false, "presets-damaged*"))
            aside.deleteFile();
    }
}

TEST_F (RebuildFixture, AForeignDatabaseIsRebuiltInPlaceKeepingItsOtherTables)
{
    libraries().createDirectory();
    databaseFile().create();
    runExternalSql ("CREATE TABLE Other (x TEXT)");
    runExternalSql ("INSERT INTO Other VALUES ('keep me')");
    runExternalSql ("CREATE TABLE Presets (name TEXT)");

    db().startThread();
    ASSERT_TRUE (db().waitForThreadToExit (20000));

    EXPECT_EQ (sortedNames().joinIntoString (","), allPatches);
    EXPECT_EQ (runExternalSql ("SELECT x FROM Other"), "keep me");
}

TEST_F (RebuildFixture, AFileHeldByAnotherProgramIsRebuiltInPlace)
{
    fullRebuild();

    // Another process with the file open: after a full rebuild it must see
    // the new table, not a deleted file.
    sqlite3* other = nullptr;
    ASSERT_EQ (sqlite3_open_v2 (databaseFile().getFullPathName().toRawUTF8(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);

    auto count = [other]
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2 (other, "SELECT count(*) FROM Presets", -1, &statement, nullptr);
        sqlite3_step (statement);
        auto n = sqlite3_column_int (statement, 0);
        sqlite3_finalize (statement);
        return n;
    };

    EXPECT_EQ (count(), 5);
    writePatch ("Keys/Patches/Organ.plexa", patch ("Organ", "Keys"));
    fullRebuild();
    EXPECT_EQ (count(), 6);

    sqlite3_close (other);
}

// A table other than the one the program makes, or rows it never wrote:
// columns in another order (rows written by position came back with name and
// library swapped), a row whose name is NULL (its file's time unchanged, so
// no rebuild read it again), a view in the table's place (half the rows, none
// of them opening a patch). Each is found when the database opens or
// rebuilds: afterwards every patch is listed once with its own name and
// library, every row opens its file, and a patch added then reads back as it
// was written.
TEST_F (RebuildFixture, DamagedTablesAndRowsAreFoundAndMended)
{
    const auto allColumns = juce::String ("folderPath TEXT,fileName TEXT,modTime INTEGER,name TEXT,library TEXT,category TEXT,tags TEXT,"
                                          "genre TEXT,author TEXT,comment TEXT,instPlugins TEXT,midiPlugins TEXT,audioPlugins TEXT,rating INTEGER");

    struct Case
    {
        const char* what;
        std::function<void()> damage; // on a database file that a full rebuild made
    };

    const Case cases[] = {
        {"columns in another order",
         [&]
         {
             runExternalSql ("DROP TABLE Presets");
             runExternalSql ("CREATE TABLE Presets (rating INTEGER,library TEXT,name TEXT,modTime INTEGER,fileName TEXT,folderPath TEXT,"
                             "category TEXT,tags TEXT,genre TEXT,author TEXT,comment TEXT,instPlugins TEXT,midiPlugins TEXT,audioPlugins TEXT)");
         }},
        {"a NULL name", [&]
         { runExternalSql ("UPDATE Presets SET name = NULL WHERE fileName = 'Slow.plexa'"); }},
        {"text where a number belongs", [&]
         { runExternalSql ("UPDATE Presets SET modTime = 'yesterday', rating = 'good' WHERE fileName = 'Piano.plxl'"); }},
        {"a view in the table's place",
         [&]
         {
             runExternalSql ("CREATE TABLE Half (" + allColumns + ")");
             runExternalSql ("INSERT INTO Half SELECT * FROM Presets WHERE library = 'Strings'");
             runExternalSql ("UPDATE Half SET folderPath = 'Elsewhere'");
             runExternalSql ("DROP TABLE Presets");
             runExternalSql ("CREATE VIEW Presets AS SELECT * FROM Half");
         }},
        {"a trigger that drops what is written",
         [&]
         { runExternalSql ("CREATE TRIGGER Vanish AFTER INSERT ON Presets BEGIN DELETE FROM Presets WHERE ROWID = new.ROWID; END"); }},
        {"a column more", [&]
         { runExternalSql ("ALTER TABLE Presets ADD COLUMN extra TEXT"); }},
    };

    const std::map<juce::String, juce::String> libraries{{"Extra", "Strings"}, {"Fast", "Strings"}, {"Piano", "Keys"}, {"Rhodes", "Bob's Keys"}, {"Slow", "Strings"}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        fullRebuild();
        EXPECT_EQ (sortedNames().joinIntoString (","), allPatches);
        releaseDatabase();
        c.damage();

        runRebuild();

        EXPECT_EQ (sortedNames().joinIntoString (","), allPatches);

        for (const auto& [name, library] : libraries)
        {
            EXPECT_EQ (columnOf (name, libraryColumn), library) << name;
            EXPECT_EQ (columnOf (name, ratingColumn), "0") << name;
            EXPECT_TRUE (db().getPresetFileByRowID (db().getPresetRowID (name)).existsAsFile()) << name;
        }

        const auto organ = writePatch ("Keys/Patches/Organ.plexa", patch ("Organ", "Keys", "Keys"));
        const auto rowID = db().addNewPresetRecord (organ, false);
        EXPECT_GT (rowID, 0);
        EXPECT_EQ (db().getPresetNameByRowID (rowID), "Organ");
        EXPECT_EQ (columnOf ("Organ", libraryColumn), "Keys");
        EXPECT_EQ (db().getPresetFileByRowID (rowID), organ);

        releaseDatabase();
        organ.deleteFile();
        databaseFile().deleteFile();
    }
}
