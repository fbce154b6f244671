// Content packages: which archives are refused before anything is written,
// what an accepted one reports, and that an installation either puts every
// file in place or leaves the target as it was (cancelled or failed at any
// point).
#include "ContentPackageTestSupport.h"
#include "common/TestFolders.h"
#include "presets/ContentPackage.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace
{
// What an install asks of the file system, in its order, recorded while an
// install runs on the recording thread: 'w' a write into a file, 's' a call
// that forces written data to the disk, 'r' a rename (the move of a file
// into place). The definitions below are this program's own, in front of the
// C library's (which they call on): every caller linked into the program goes
// through them.
thread_local bool recordingFileCalls = false;
std::string fileCalls;

// In a child process that installs, the file-system call at which it stops
// dead, as a crash or a power cut would stop it: -1 for none. Every call
// below counts, whatever thread makes it (the child has only the one).
int stopAtCall = -1;
int callsMade = 0;

void maybeStop()
{
    if (stopAtCall >= 0 && callsMade++ == stopAtCall)
        _exit (0);
}

template <typename Function>
Function* real (const char* name)
{
    return reinterpret_cast<Function*> (dlsym (RTLD_NEXT, name));
}

void record (char call)
{
    maybeStop();

    if (recordingFileCalls)
        fileCalls += call;
}

int forwardSync (const char* name, int descriptor)
{
    record ('s');
    auto* function = real<int (int)> (name);
    return function != nullptr ? function (descriptor) : -1;
}
} // namespace

extern "C" int fsync (int descriptor) { return forwardSync ("fsync", descriptor); }
extern "C" int fdatasync (int descriptor) { return forwardSync ("fdatasync", descriptor); }
extern "C" int syncfs (int descriptor) { return forwardSync ("syncfs", descriptor); }

extern "C" ssize_t write (int descriptor, const void* data, size_t size)
{
    // Only writes into files: the test's own output goes elsewhere anyway.
    if (descriptor > 2)
        record ('w');

    static auto* function = real<ssize_t (int, const void*, size_t)> ("write");
    return function (descriptor, data, size);
}

extern "C" int rename (const char* from, const char* to)
{
    record ('r');
    static auto* function = real<int (const char*, const char*)> ("rename");
    return function (from, to);
}

// Removals (the framework's deleteFile calls remove or rmdir).
extern "C" int remove (const char* path)
{
    record ('d');
    static auto* function = real<int (const char*)> ("remove");
    return function (path);
}

extern "C" int unlink (const char* path)
{
    record ('d');
    static auto* function = real<int (const char*)> ("unlink");
    return function (path);
}

extern "C" int rmdir (const char* path)
{
    record ('d');
    static auto* function = real<int (const char*)> ("rmdir");
    return function (path);
}

namespace
{
// Every file below folder with its bytes, for "nothing changed" checks.
std::map<juce::String, juce::MemoryBlock> snapshot (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
    {
        juce::MemoryBlock data;
        if (file.existsAsFile())
            file.loadFileAsData (data);
        files[file.getRelativePathFrom (folder)] = data;
    }
    return files;
}
// Replaces every occurrence of placeholder in the archive's bytes (the local
// header's and the central directory's copy of a name) with raw bytes the
// framework's ZIP writer cannot write.
juce::File withRawBytesFor (const juce::File& file, const std::string& placeholder, const std::string& raw)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    std::string bytes (static_cast<const char*> (data.getData()), data.getSize());

    for (auto at = bytes.find (placeholder); at != std::string::npos; at = bytes.find (placeholder, at + raw.size()))
        bytes.replace (at, placeholder.size(), raw);

    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}
} // namespace

TEST (ContentPackage, HostilePackagesAreRefusedAndWriteNothing)
{
    TemporaryFolder root;
    const auto target = root / "data";
    const auto outside = root / "outside";
    target.createDirectory();

    struct Case
    {
        const char* what;
        std::function<juce::File (const juce::File&)> make;
        const char* refusalPart;
    };

    const Case cases[] = {
        {"climbs out with ..", [] (const juce::File& f)
         { return writeZip (f, {{"Libraries/A/Patches/ok.plexa", "x"}, {"../outside/evil.txt", "evil"}}); },
         "points outside"},
        {"climbs out in the middle", [] (const juce::File& f)
         { return writeZip (f, {{"Libraries/../../outside/evil.txt", "evil"}}); },
         "points outside"},
        {"climbs out with backslashes", [] (const juce::File& f)
         { return writeZip (f, {{"Libraries\\..\\..\\outside\\evil.txt", "evil"}}); },
         "points outside"},
        {"absolute path", [&outside] (const juce::File& f)
         { return writeZip (f, {{outside.getChildFile ("evil.txt").getFullPathName(), "evil"}}); },
         "absolute"},
        {"drive letter", [] (const juce::File& f)
         { return writeZip (f, {{"C:/outside/evil.txt", "evil"}}); },
         "absolute"},
        {"not a ZIP archive", [] (const juce::File& f)
         { f.replaceWithText ("just text pretending to be a package"); return f; },
         "not a ZIP"},
        {"empty file", [] (const juce::File& f)
         { f.replaceWithText ({}); return f; },
         "not a ZIP"},
        {"missing file", [] (const juce::File& f)
         { return f; },
         "does not exist"},
        {"archive without entries", [] (const juce::File& f)
         { return writeZip (f, {}); },
         "no content"},
        // The framework's ZIP reader reads past its buffer on such names and
        // the strings it makes of them corrupt the heap; "//" after them made
        // the framework's path code loop.
        {"a name of invalid UTF-8", [] (const juce::File& f)
         { return withRawBytesFor (writeZip (f, {{"Libraries/A/XYXY//x.plexa", "x"}}), "XYXY", "\xff\xfe\xff\xfe"); },
         "not valid UTF-8"},
        {"a name cut inside a UTF-8 sequence", [] (const juce::File& f)
         { return withRawBytesFor (writeZip (f, {{"Libraries/A/x.plexaQZQZ", "x"}}), "QZQZ", "abc\xc3"); },
         "not valid UTF-8"},
        {"an overlong slash", [] (const juce::File& f)
         { return withRawBytesFor (writeZip (f, {{"Libraries/A/XYXY/x.plexa", "x"}}), "XYXY", "\xc0\xaf\xc0\xaf"); },
         "not valid UTF-8"},
        // Two directories: the raw check read one, the framework's reader
        // the other, whose name then reached the string calls unchecked.
        {"a second directory with a name of invalid UTF-8", [] (const juce::File& f)
         {
             const unsigned char bytes[] = {
                 0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                 0x00, 0x17, 0x01, 0x00, 0x60, 0x00, 0x00, 0x60, 0x9d, 0xff, 0xf6, 0x49, 0x08, 0x00, 0x00, 0x00,
                 0x02, 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x4c, 0x63, 0xc3, 0x80, 0x80, 0x80,
                 0x79, 0xaf, 0x4b, 0x00, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01,
                 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x50, 0x4b, 0x05, 0x06, 0x00, 0x00, 0x50, 0x4b,
                 0x05, 0x01, 0x00, 0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };
             f.replaceWithData (bytes, sizeof (bytes));
             return f;
         },
         "not valid UTF-8"},
        {"a control character", [] (const juce::File& f)
         { return writeZip (f, {{"Libraries/A/a\x01.plexa", "x"}}); },
         "control characters"},
        {"too many folders deep", [] (const juce::File& f)
         { return writeZip (f, {{juce::String::repeatedString ("a/", 65) + "x.plexa", "x"}}); },
         "more than 64 folders deep"},
        {"too long a name", [] (const juce::File& f)
         { return writeZip (f, {{"Libraries/" + juce::String::repeatedString ("n", 1100), "x"}}); },
         "longer than 1024 bytes"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = c.make (root / (juce::String (c.what).replaceCharacter (' ', '_') + ".vesk"));
        ContentPackage package (file);

        EXPECT_FALSE (package.isValid());
        EXPECT_TRUE (package.getRefusal().contains (c.refusalPart)) << package.getRefusal();

        juce::String error;
        EXPECT_EQ (package.install (target, root.getFile(), {}, error), ContentPackage::Outcome::failed);
        EXPECT_TRUE (snapshot (target).empty());
        EXPECT_FALSE (outside.exists());
    }
}

TEST (ContentPackage, SymbolicLinkEntriesAreRefused)
{
    TemporaryFolder root;
    const auto source = root / "source";
    (source.getChildFile ("Libraries/A/Patches")).createDirectory();
    (source.getChildFile ("Libraries/A/Patches/one.plexa")).replaceWithText ("x");
    ASSERT_TRUE (juce::File ("/etc/passwd").createSymbolicLink (source.getChildFile ("Libraries/A/Patches/link.plexa"), true));

    const auto package = root / "links.vesk";
    juce::ChildProcess zip;
    ASSERT_TRUE (zip.start (juce::StringArray{"sh", "-c", "cd '" + source.getFullPathName() + "' && zip -q -y -r '" + package.getFullPathName() + "' Libraries"}));
    zip.waitForProcessToFinish (20000);
    ASSERT_TRUE (package.existsAsFile());

    ContentPackage read (package);
    EXPECT_FALSE (read.isValid());
    EXPECT_TRUE (read.getRefusal().contains ("symbolic link")) << read.getRefusal();

    juce::String error;
    const auto target = root / "data";
    EXPECT_EQ (read.install (target, root.getFile(), {}, error), ContentPackage::Outcome::failed);
    EXPECT_TRUE (snapshot (target).empty());
}

TEST (ContentPackage, ReportsLibrariesPatchesAndSizesOfWhatItInstalls)
{
    TemporaryFolder root;
    const auto file = writeZip (root / "p.vesk",
                                {{"Libraries/Synths/Patches/One.plexa", "1111"},
                                 {"__MACOSX/Libraries/._One.plexa", "mac litter"},
                                 {"Libraries/Synths/Patches/.DS_Store", "finder"},
                                 {"Libraries/Synths/Patches/Two.plexa", "22"},
                                 {"Libraries\\Pads\\Patches\\Three.plxl", "3"},
                                 {"Libraries/Keys/Samples/a.wav", "wave"},
                                 {"Samples/b.wav", "b"},
                                 // Made on a Mac: the accent comes decomposed.
                                 {juce::String::fromUTF8 (u8"Libraries/Cafe\u0301/Patches/Four.plexa"), "4"}});
    ContentPackage package (file);
    const auto cafe = juce::String::fromUTF8 (u8"Caf\u00e9");

    ASSERT_TRUE (package.isValid()) << package.getRefusal();
    juce::StringArray libraries ("Synths", "Pads");
    libraries.add (cafe);
    EXPECT_EQ (package.getLibraryNames(), libraries);
    EXPECT_TRUE (package.hasPatches());
    EXPECT_FALSE (package.isStandardLibraryPackage());
    EXPECT_EQ (package.getEntriesSize(), 4 + 2 + 1 + 4 + 1 + 1);

    const auto target = root / "data";
    juce::String error;
    std::vector<double> fractions;
    ContentPackage::Progress progress;
    progress.update = [&] (double fraction, const juce::String&)
    { fractions.push_back (fraction); };

    ASSERT_EQ (package.install (target, root.getFile(), progress, error), ContentPackage::Outcome::installed) << error;
    EXPECT_EQ ((target.getChildFile ("Libraries/Pads/Patches/Three.plxl")).loadFileAsString(), "3");
    EXPECT_EQ ((target.getChildFile ("Samples/b.wav")).loadFileAsString(), "b");
    EXPECT_EQ ((target.getChildFile ("Libraries/" + cafe + "/Patches/Four.plexa")).loadFileAsString(), "4") << "installed under the composed name";
    EXPECT_FALSE ((target.getChildFile ("__MACOSX")).exists());
    EXPECT_FALSE ((target.getChildFile ("Libraries/Synths/Patches/.DS_Store")).exists());
    EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ (fractions.back(), 1.0);
    // The staging folder is gone.
    EXPECT_EQ (root.getFile().findChildFiles (juce::File::findDirectories, false, ".plexa-install*").size(), 0);

    const auto samplesOnly = writeZip (root / "s.vesk", {{"Samples/x.wav", "x"}});
    ContentPackage samples (samplesOnly);
    EXPECT_TRUE (samples.getLibraryNames().isEmpty());
    EXPECT_FALSE (samples.hasPatches());

    const auto standard = writeZip (root / "std.vesk", {{"Plexa Standard Library/Patches/P.plexa", "p"}});
    ContentPackage standardPackage (standard);
    EXPECT_TRUE (standardPackage.isStandardLibraryPackage());
    EXPECT_TRUE (standardPackage.getLibraryNames().isEmpty());
}

TEST (ContentPackage, OverwritesExistingFilesAndDeletesNone)
{
    TemporaryFolder root;
    const auto target = root / "data";
    root.write ("data/Libraries/A/Patches/Old.plexa", "old patch");
    root.write ("data/Libraries/A/Patches/Same.plexa", "before");

    ContentPackage package (writeZip (root / "p.vesk", {{"Libraries/A/Patches/Same.plexa", "after"}, {"Libraries/A/Patches/New.plexa", "new"}}));
    juce::String error;
    ASSERT_EQ (package.install (target, root.getFile(), {}, error), ContentPackage::Outcome::installed) << error;

    EXPECT_EQ ((target.getChildFile ("Libraries/A/Patches/Old.plexa")).loadFileAsString(), "old patch");
    EXPECT_EQ ((target.getChildFile ("Libraries/A/Patches/Same.plexa")).loadFileAsString(), "after");
    EXPECT_EQ ((target.getChildFile ("Libraries/A/Patches/New.plexa")).loadFileAsString(), "new");
}

TEST (ContentPackage, CancelAtAnyPointLeavesTheTargetAsItWas)
{
    TemporaryFolder root;
    const auto target = root / "data";
    root.write ("data/Libraries/A/Patches/Same.plexa", "before");

    // Three entries, the middle one large enough to take several blocks.
    const auto big = juce::String::repeatedString ("0123456789abcdef", 20000);
    ContentPackage package (writeZip (root / "p.vesk",
                                      {{"Libraries/A/Patches/Same.plexa", "after"},
                                       {"Libraries/B/Samples/big.wav", big},
                                       {"Libraries/B/Patches/Last.plexa", "last"}}));
    ASSERT_TRUE (package.isValid());
    const auto before = snapshot (target);

    // The stop request is answered after n questions: before the first
    // entry, inside the first, between entries, inside the big one, and
    // before the last.
    for (int askedBeforeStop : {0, 1, 2, 3, 4, 6, 10})
    {
        SCOPED_TRACE (askedBeforeStop);
        int asked = 0;
        ContentPackage::Progress progress;
        progress.shouldStop = [&]
        { return asked++ >= askedBeforeStop; };

        juce::String error;
        EXPECT_EQ (package.install (target, root.getFile(), progress, error), ContentPackage::Outcome::cancelled);
        EXPECT_EQ (snapshot (target), before);
        EXPECT_EQ (root.getFile().findChildFiles (juce::File::findDirectories, false, ".plexa-install*").size(), 0);
    }

    juce::String error;
    EXPECT_EQ (package.install (target, root.getFile(), {}, error), ContentPackage::Outcome::installed);
    EXPECT_EQ ((target.getChildFile ("Libraries/B/Samples/big.wav")).getSize(), big.length());
}

TEST (ContentPackage, AFileInTheWayFailsBeforeAnythingIsWritten)
{
    TemporaryFolder root;
    const auto target = root / "data";
    root.write ("data/Libraries/A/Patches/Same.plexa", "before");
    // A file where the package needs a folder.
    root.write ("data/Libraries/B", "a file named like a library");
    const auto before = snapshot (target);

    ContentPackage package (writeZip (root / "p.vesk", {{"Libraries/A/Patches/Same.plexa", "after"}, {"Libraries/B/Patches/X.plexa", "x"}}));
    juce::String error;
    EXPECT_EQ (package.install (target, root.getFile(), {}, error), ContentPackage::Outcome::failed);
    EXPECT_TRUE (error.contains ("Libraries/B")) << error;
    EXPECT_EQ (snapshot (target), before);
}

TEST (ContentPackage, EntryNameRules)
{
    const std::pair<const char*, bool> names[] = {
        {"Libraries/A/Patches/x.plexa", true},
        {"Libraries\\A\\x.plexa", true},
        {"Libraries/A/..hidden/x", true},
        {"Libraries/A/x..plexa", true},
        {"..", false},
        {"a/../../b", false},
        {"a\\..\\..\\b", false},
        {"/etc/passwd", false},
        {"\\server\\share", false},
        {"c:/windows", false},
        {"", false},
    };
    for (const auto& [name, acceptable] : names)
        EXPECT_EQ (ContentPackage::checkEntryName (name).isEmpty(), acceptable) << name;
}

// Many entries and many names met twice are checked in one pass: each name
// is looked up in a map, not in the list of those before it.
TEST (ContentPackage, ManyEntriesAreReadWithTheLastOfEachName)
{
    TemporaryFolder root;
    std::vector<std::pair<juce::String, juce::String>> entries;

    for (int i = 0; i < 65000; ++i)
        entries.push_back ({ "Libraries/L" + juce::String (i % 500) + "/Patches/p" + juce::String (i % 30000) + ".plexa", juce::String (i) });

    ContentPackage package (writeZip (root / "many.vesk", entries));
    ASSERT_TRUE (package.isValid()) << package.getRefusal();

    EXPECT_EQ (package.getEntryNames().size(), 30000);
    EXPECT_EQ (package.getLibraryNames().size(), 500);
    EXPECT_EQ (package.getLibraryNames()[0], "L0");
    EXPECT_EQ (package.getLibraryNames()[499], "L499");
    // The entries in the places of the last of their names: p0 last came as
    // entry 60000, p4999 as entry 64999, p5000 as entry 35000.
    EXPECT_EQ (package.getEntryNames()[0], "Libraries/L0/Patches/p5000.plexa");
    EXPECT_EQ (package.getEntryNames().strings.getLast(), "Libraries/L499/Patches/p4999.plexa");
}

// Installs reach the disk before they replace anything of the user's: the
// new files are written into the staging folder, synced, then renamed over
// the user's, and the folder synced again once they are in place. An
// install that synced only at its very end (after the user's files were
// replaced by content not yet on the disk) would lose them to a power cut.
// Each entry once took its own sync (8,000 entries 29 s, 65,000 over two
// minutes): two syncs in all, whatever the number of entries.
TEST (ContentPackage, AnInstallReachesTheDiskBeforeItReplacesTheUsersFiles)
{
    TemporaryFolder root;
    std::vector<std::pair<juce::String, juce::String>> entries;

    for (int i = 0; i < 300; ++i)
        entries.emplace_back ("Samples/Set " + juce::String (i / 50) + "/s" + juce::String (i) + ".wav", "sample " + juce::String (i));

    // The user's own copies of some of them, which the install replaces.
    for (int i = 0; i < 300; i += 7)
        (root / "data").getChildFile (entries[(size_t) i].first).create();

    ContentPackage package (writeZip (root / "p.vesk", entries));
    ASSERT_TRUE (package.isValid()) << package.getRefusal();

    juce::String error;
    fileCalls.clear();
    recordingFileCalls = true;
    const auto outcome = package.install (root / "data", root.getFile(), {}, error);
    recordingFileCalls = false;

    ASSERT_EQ (outcome, ContentPackage::Outcome::installed) << error;
    EXPECT_EQ ((root / "data").getChildFile ("Samples/Set 5/s299.wav").loadFileAsString(), "sample 299");
    EXPECT_EQ ((root / "data").getChildFile ("Samples/Set 0/s7.wav").loadFileAsString(), "sample 7");

    const auto lastWrite = fileCalls.find_last_of ('w');
    const auto firstRename = fileCalls.find ('r');
    const auto lastRename = fileCalls.find_last_of ('r');
    ASSERT_NE (lastWrite, std::string::npos);
    ASSERT_NE (firstRename, std::string::npos);
    EXPECT_LT (lastWrite, firstRename) << "every file is written before the first one replaces the user's";

    const auto between = fileCalls.substr (lastWrite, firstRename - lastWrite);
    EXPECT_NE (between.find ('s'), std::string::npos) << "a sync between the last write and the first rename";
    EXPECT_NE (fileCalls.find ('s', lastRename), std::string::npos) << "a sync after the last rename";
    EXPECT_LE (std::count (fileCalls.begin(), fileCalls.end(), 's'), 2) << "not one per entry";
}

// An install stopped dead between any two of its steps (every write, sync,
// rename and removal it makes), as a crash or a power cut stops it: each of
// the user's files it replaces is then the old file or the new one, never
// missing and never cut short, and a file new to the folder is either whole
// or not there. The install once removed each user file and then renamed
// the new one in: stopped between the two, the user's file was gone.
TEST (ContentPackage, AnInstallStoppedBetweenAnyTwoStepsLeavesEachFileOldOrNew)
{
    std::vector<std::pair<juce::String, juce::String>> entries;

    for (int i = 0; i < 8; ++i)
        entries.emplace_back ("Libraries/L" + juce::String (i % 2) + "/Patches/p" + juce::String (i) + ".plexa", "new " + juce::String (i) + juce::String::repeatedString ("n", i * 1000));

    // The user's own copies of half of them.
    const auto makeUsersFiles = [&] (const juce::File& target)
    {
        for (int i = 0; i < 8; i += 2)
        {
            const auto file = target.getChildFile (entries[(size_t) i].first);
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("old " + juce::String (i));
        }
    };

    TemporaryFolder root;
    ContentPackage package (writeZip (root / "p.vesk", entries));
    ASSERT_TRUE (package.isValid()) << package.getRefusal();

    // The steps of a whole install.
    int steps = 0;
    {
        const auto target = root / "counted";
        makeUsersFiles (target);
        juce::String error;
        callsMade = 0;
        stopAtCall = 1 << 30;
        const auto outcome = package.install (target, root.getFile(), {}, error);
        steps = callsMade;
        stopAtCall = -1;
        ASSERT_EQ (outcome, ContentPackage::Outcome::installed) << error;
    }

    ASSERT_GT (steps, 16);

    for (int stop = 0; stop <= steps; ++stop)
    {
        SCOPED_TRACE ("stopped before step " + juce::String (stop) + " of " + juce::String (steps));
        const auto folder = root / ("stop" + juce::String (stop));
        const auto target = folder.getChildFile ("data");
        makeUsersFiles (target);

        const auto child = fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            callsMade = 0;
            stopAtCall = stop;
            juce::String error;
            const auto outcome = package.install (target, folder, {}, error);
            _exit (outcome == ContentPackage::Outcome::installed ? 42 : 1);
        }

        int status = 0;
        ASSERT_EQ (waitpid (child, &status, 0), child);
        ASSERT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), stop < steps ? 0 : 42) << "the install stops where it was stopped, or ends whole";

        for (int i = 0; i < 8; ++i)
        {
            const auto file = target.getChildFile (entries[(size_t) i].first);
            const auto content = file.loadFileAsString();
            const auto isUsers = i % 2 == 0;

            if (isUsers)
                EXPECT_TRUE (content == "old " + juce::String (i) || content == entries[(size_t) i].second) << entries[(size_t) i].first << " holds \"" << content.substring (0, 20) << "\"";
            else
                EXPECT_TRUE (! file.exists() || content == entries[(size_t) i].second) << entries[(size_t) i].first << " holds \"" << content.substring (0, 20) << "\"";

            if (stop == steps)
                EXPECT_EQ (content, entries[(size_t) i].second);
        }
    }
}
