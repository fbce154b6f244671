// Content packages: which archives are refused before anything is written,
// what an accepted one reports, and that an installation either puts every
// file in place or leaves the target as it was (cancelled or failed at any
// point).
#include "ContentPackageTestSupport.h"
#include "common/TestFolders.h"
#include "platform/PlatformPaths.h"
#include "presets/ContentPackage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// What an install asks of the file system, in its order, recorded while an
// install runs on the recording thread: 'w' a write into a file, 's' a call
// that forces written data to the disk, 'r' a rename that moved a file, 'x'
// one that failed, 'd' a removal; each with the path it concerns (none for a
// sync of a whole file system). The definitions below are this program's
// own, in front of the C library's (which they call on): every caller linked
// into the program goes through them.
struct FileCall
{
    char kind;
    std::string path, to;
};

thread_local bool recordingFileCalls = false;
std::vector<FileCall> fileCalls;

// A rename out of a staging folder fails as it does between two file
// systems (EXDEV), so the replacement takes its way by a copy.
bool renamesCrossFileSystems = false;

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

std::string pathOfDescriptor (int descriptor)
{
    char link[64], target[4096];
    std::snprintf (link, sizeof (link), "/proc/self/fd/%d", descriptor);
    const auto length = readlink (link, target, sizeof (target));
    return length > 0 ? std::string (target, (size_t) length) : std::string();
}

void record (char kind, std::string path = {}, std::string to = {})
{
    if (recordingFileCalls)
        fileCalls.push_back ({kind, std::move (path), std::move (to)});
}

int forwardSync (const char* name, int descriptor, bool wholeFileSystem)
{
    maybeStop();

    if (recordingFileCalls)
        record ('s', wholeFileSystem ? std::string() : pathOfDescriptor (descriptor));
    auto* function = real<int (int)> (name);
    return function != nullptr ? function (descriptor) : -1;
}

bool isInStagingFolder (const char* path)
{
    return std::strstr (path, "/.plexa-install") != nullptr;
}

// The staging folder's marker, which notes the copies an install makes
// beside the user's files: written to while files are replaced, but no
// entry's data.
bool isStagingMarker (const std::string& path)
{
    const std::string marker = "/.plexa-install";
    return path.size() > marker.size() && path.compare (path.size() - marker.size(), marker.size(), marker) == 0;
}
} // namespace

extern "C" int fsync (int descriptor) { return forwardSync ("fsync", descriptor, false); }
extern "C" int fdatasync (int descriptor) { return forwardSync ("fdatasync", descriptor, false); }
extern "C" int syncfs (int descriptor) { return forwardSync ("syncfs", descriptor, true); }

extern "C" ssize_t write (int descriptor, const void* data, size_t size)
{
    // Only writes into files: the test's own output goes elsewhere anyway.
    if (descriptor > 2)
    {
        maybeStop();

        if (recordingFileCalls)
            record ('w', pathOfDescriptor (descriptor));
    }

    static auto* function = real<ssize_t (int, const void*, size_t)> ("write");
    return function (descriptor, data, size);
}

extern "C" int rename (const char* from, const char* to)
{
    maybeStop();

    if (renamesCrossFileSystems && isInStagingFolder (from))
    {
        record ('x', from, to);
        errno = EXDEV;
        return -1;
    }

    static auto* function = real<int (const char*, const char*)> ("rename");
    const auto result = function (from, to);
    record (result == 0 ? 'r' : 'x', from, to);
    return result;
}

// Removals (the framework's deleteFile calls remove or rmdir).
int forwardRemoval (const char* name, const char* path)
{
    maybeStop();
    record ('d', path);
    auto* function = real<int (const char*)> (name);
    return function != nullptr ? function (path) : -1;
}

extern "C" int remove (const char* path) { return forwardRemoval ("remove", path); }
extern "C" int unlink (const char* path) { return forwardRemoval ("unlink", path); }
extern "C" int rmdir (const char* path) { return forwardRemoval ("rmdir", path); }

// Removals relative to a folder's descriptor (how staging folders go).
extern "C" int unlinkat (int folder, const char* path, int flags)
{
    maybeStop();
    record ('d', pathOfDescriptor (folder) + "/" + path);
    static auto* function = real<int (int, const char*, int)> ("unlinkat");
    return function (folder, path, flags);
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
        // Two directories: a check of the raw names once read one, the
        // framework's reader the other, whose name then reached the string
        // calls unchecked. Neither ends the file as an archive's end does.
        {"a second directory with a name of invalid UTF-8", [] (const juce::File& f)
         {
             const unsigned char bytes[] = {
                 0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x17, 0x01, 0x00, 0x60, 0x00, 0x00, 0x60, 0x9d, 0xff, 0xf6, 0x49, 0x08, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x4c, 0x63, 0xc3, 0x80, 0x80, 0x80, 0x79, 0xaf, 0x4b, 0x00, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x50, 0x4b, 0x05, 0x06, 0x00, 0x00, 0x50, 0x4b, 0x05, 0x01, 0x00, 0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
             f.replaceWithData (bytes, sizeof (bytes));
             return f;
         },
         "damaged"},
        {"a control character", [] (const juce::File& f)
         { return writeZip (f, {{"Libraries/A/a\x01.plexa", "x"}}); },
         "control characters"},
        {"too many folders deep", [] (const juce::File& f)
         { return writeZip (f, {{juce::String::repeatedString ("a/", 65) + "x.plexa", "x"}}); },
         "more than 64 folders deep"},
        {"too long a name", [] (const juce::File& f)
         { return writeZip (f, {{"Libraries/" + juce::String::repeatedString ("n", 1100), "x"}}); },
         "longer than 1024 bytes"},
        // What the clean-up at the next start would take for an install's
        // leftovers: once installed, deleted at the next install or start.
        {"named like a staging folder", [] (const juce::File& f)
         { return writeZip (f, {{"Libraries/A/Patches/ok.plexa", "x"}, {".plexa-install/Libraries/A/Patches/gone.plexa", "x"}}); },
         "named like the installer's own working folders"},
        {"named like a numbered staging folder", [] (const juce::File& f)
         { return writeZip (f, {{".plexa-install7/", ""}}); },
         "named like the installer's own working folders"},
        {"named like a staging folder in capitals", [] (const juce::File& f)
         { return writeZip (f, {{"./.PLEXA-INSTALL-mine/x.txt", "x"}}); },
         "named like the installer's own working folders"},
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

namespace
{
// A package of a deflated patch, a stored sample and a deflated preset, with
// the framework's ZIP writer, as bytes.
const std::vector<std::tuple<std::string, juce::String, int>> damageFixture{
    {"Libraries/A/Patches/One.plexa", juce::String::repeatedString ("patch one ", 300), 9},
    {"Samples/Stored.wav", juce::String::repeatedString ("0123456789", 50), 0},
    {"Presets/Three.preset", juce::String::repeatedString ("three ", 100), 9},
};

juce::MemoryBlock fixtureBytes()
{
    juce::ZipFile::Builder builder;

    for (const auto& [name, text, level] : damageFixture)
        builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), level, name, juce::Time (2020, 1, 1, 0, 0));

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

// Where the framework's writer put an entry: its local header (30 bytes,
// then the name), its data, and its directory entry (46 bytes, then the
// name again).
struct EntryPlace
{
    size_t local, data, directory;
};

EntryPlace placeOf (const juce::MemoryBlock& zip, const std::string& name)
{
    const std::string bytes (static_cast<const char*> (zip.getData()), zip.getSize());
    const auto first = bytes.find (name);
    const auto second = bytes.find (name, first + 1);
    return {first - 30, first + name.size(), second - 46};
}

void addTo (juce::MemoryBlock& zip, size_t at, int numBytes, juce::int64 delta)
{
    auto* p = static_cast<unsigned char*> (zip.getData()) + at;
    juce::uint64 value = 0;

    for (int i = numBytes; --i >= 0;)
        value = (value << 8) | p[i];

    value += (juce::uint64) delta;

    for (int i = 0; i < numBytes; ++i, value >>= 8)
        p[i] = (unsigned char) (value & 0xff);
}

// The user's folder an install of the fixture would change.
void makeUsersFolder (const juce::File& target)
{
    target.getChildFile ("Libraries/A/Patches/One.plexa").create();
    target.getChildFile ("Libraries/A/Patches/One.plexa").replaceWithText ("the user's one");
    target.getChildFile ("Samples/Mine.wav").create();
}
} // namespace

// A damaged package is refused, before the question or at the latest while
// it is unpacked, with a message that says it is damaged and names the
// entry to blame, and nothing in the user's folder changes. The installer
// once stopped reading an entry at the decompressor's first empty read and
// checked neither its checksum nor its size: a package whose damaged entry
// replaced a user's file "installed" and left that file empty.
TEST (ContentPackage, ADamagedPackageIsRefusedNamingTheEntryAndChangesNothing)
{
    const auto good = fixtureBytes();
    const auto patch = placeOf (good, "Libraries/A/Patches/One.plexa");
    const auto sample = placeOf (good, "Samples/Stored.wav");
    const auto preset = placeOf (good, "Presets/Three.preset");
    const auto endRecord = good.getSize() - 22;

    struct Case
    {
        const char* what;
        std::function<void (juce::MemoryBlock&)> damage;
        const char* entry; // the entry the message names, or none
        const char* how;
    };

    const Case cases[] = {
        {"a byte of a deflated entry's data flipped", [&] (auto& zip)
         { static_cast<char*> (zip.getData())[patch.data + 7] ^= 0x20; },
         "Libraries/A/Patches/One.plexa",
         ""},
        {"a byte of a stored entry's data flipped", [&] (auto& zip)
         { static_cast<char*> (zip.getData())[sample.data + 100] ^= 0x01; },
         "Samples/Stored.wav",
         "does not match its checksum"},
        {"a deflated entry's size one larger in both headers", [&] (auto& zip)
         { addTo (zip, patch.local + 22, 4, 1); addTo (zip, patch.directory + 24, 4, 1); },
         "Libraries/A/Patches/One.plexa",
         "shorter than its size says"},
        {"a deflated entry's size one smaller in both headers", [&] (auto& zip)
         { addTo (zip, preset.local + 22, 4, -1); addTo (zip, preset.directory + 24, 4, -1); },
         "Presets/Three.preset",
         "longer than its size says"},
        {"a deflated entry's checksum changed in both headers", [&] (auto& zip)
         { addTo (zip, patch.local + 14, 4, 1); addTo (zip, patch.directory + 16, 4, 1); },
         "Libraries/A/Patches/One.plexa",
         "does not match its checksum"},
        {"the checksum changed in the directory alone", [&] (auto& zip)
         { addTo (zip, sample.directory + 16, 4, 1); },
         "Samples/Stored.wav",
         "does not match its local header"},
        {"the size changed in the directory alone", [&] (auto& zip)
         { addTo (zip, preset.directory + 24, 4, 5); },
         "Presets/Three.preset",
         "does not match its local header"},
        {"a letter of the name changed in the local header", [&] (auto& zip)
         { static_cast<char*> (zip.getData())[patch.local + 30 + 10] ^= 0x20; },
         "Libraries/A/Patches/One.plexa",
         "does not match its local header"},
        {"a letter of the name changed in the directory", [&] (auto& zip)
         { static_cast<char*> (zip.getData())[sample.directory + 46 + 2] = 'X'; },
         "SaXples/Stored.wav",
         "does not match its local header"},
        {"the place of an entry's header moved", [&] (auto& zip)
         { addTo (zip, preset.directory + 42, 4, 3); },
         "Presets/Three.preset",
         "does not match its local header"},
        {"a stored entry reaching into the directory", [&] (auto& zip)
         { addTo (zip, sample.local + 18, 4, 100000); addTo (zip, sample.local + 22, 4, 100000); addTo (zip, sample.directory + 20, 4, 100000); addTo (zip, sample.directory + 24, 4, 100000); },
         "Samples/Stored.wav",
         "reaches beyond its data"},
        {"one entry more counted in the end record", [&] (auto& zip)
         { addTo (zip, endRecord + 8, 2, 1); addTo (zip, endRecord + 10, 2, 1); },
         nullptr,
         ""},
        {"cut short by one byte", [&] (auto& zip)
         { zip.setSize (zip.getSize() - 1); },
         nullptr,
         "cut short"},
        {"cut short in the directory", [&] (auto& zip)
         { zip.setSize (sample.directory + 10); },
         nullptr,
         "cut short"},
        {"cut short in the data", [&] (auto& zip)
         { zip.setSize (sample.data + 20); },
         nullptr,
         "cut short"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryFolder root;
        const auto target = root / "data";
        makeUsersFolder (target);
        const auto before = snapshot (target);

        auto bytes = good;
        c.damage (bytes);
        const auto file = root / "damaged.vesk";
        file.replaceWithData (bytes.getData(), bytes.getSize());

        ContentPackage package (file);
        juce::String message = package.getRefusal();

        if (package.isValid())
            EXPECT_EQ (package.install (target, root.getFile(), {}, message), ContentPackage::Outcome::failed);

        EXPECT_TRUE (message.contains ("damaged")) << message;
        EXPECT_TRUE (message.contains (c.how)) << message;

        if (c.entry != nullptr)
            EXPECT_TRUE (message.contains ("\"" + juce::String (c.entry) + "\"")) << message;

        EXPECT_EQ (snapshot (target), before);
        EXPECT_EQ (root.getFile().findChildFiles (juce::File::findDirectories, false, ".plexa-install*").size(), 0);
    }

    // And the package undamaged installs.
    TemporaryFolder root;
    const auto file = root / "good.vesk";
    file.replaceWithData (good.getData(), good.getSize());
    ContentPackage package (file);
    juce::String error;
    ASSERT_EQ (package.install (root / "data", root.getFile(), {}, error), ContentPackage::Outcome::installed) << error;

    for (const auto& [name, text, level] : damageFixture)
        EXPECT_EQ ((root / "data").getChildFile (name).loadFileAsString(), text) << name;
}

// One to sixteen bytes anywhere in a package changed at random, many times
// over: whatever the package then is, it either installs exactly the files
// it was made with (the bytes changed were ones that say nothing about
// them, such as a date), or it is refused or fails and the user's folder is
// as it was. The factory package once "installed" 38 of 40 such copies,
// with 290 files differing from it.
TEST (ContentPackage, ChangedBytesNeverInstallOtherFiles)
{
    const auto good = fixtureBytes();
    std::mt19937 random (5108);
    TemporaryFolder root;

    for (int copy = 0; copy < 150; ++copy)
    {
        auto bytes = good;
        const auto numChanged = 1 + (int) (random() % 16);

        for (int i = 0; i < numChanged; ++i)
            static_cast<unsigned char*> (bytes.getData())[random() % bytes.getSize()] ^= (unsigned char) (1 + random() % 255);

        const auto folder = root / juce::String (copy);
        const auto target = folder.getChildFile ("data");
        makeUsersFolder (target);
        const auto before = snapshot (target);
        const auto file = folder.getChildFile ("changed.vesk");
        file.replaceWithData (bytes.getData(), bytes.getSize());

        ContentPackage package (file);
        juce::String error;
        const auto outcome = package.isValid() ? package.install (target, folder, {}, error) : ContentPackage::Outcome::failed;
        SCOPED_TRACE ("copy " + juce::String (copy) + ": " + (package.isValid() ? error : package.getRefusal()));

        if (outcome == ContentPackage::Outcome::installed)
        {
            for (const auto& [name, text, level] : damageFixture)
                EXPECT_EQ (target.getChildFile (name).loadFileAsString(), text) << name;

            EXPECT_EQ (target.findChildFiles (juce::File::findFiles, true, "*").size(), 4);
        }
        else
        {
            EXPECT_EQ (snapshot (target), before);
        }

        folder.deleteRecursively();
    }
}

// Entries that would make one path a file and a folder at once are refused
// before anything is written, however they spell the path; entries that
// agree install. A package with "Patches/a.txt", "x/" and "x" once replaced
// the user's "Patches/a.txt" and made the folder "x" before it failed on "x".
TEST (ContentPackage, EntriesThatContradictEachOtherAreRefusedBeforeAnythingIsWritten)
{
    struct Case
    {
        std::vector<const char*> names;
        const char* conflictingPath; // or none: the package installs
    };

    const Case cases[] = {
        {{"Patches/a.txt", "x/", "x"}, "x"},
        {{"Patches/a.txt", "x", "x/"}, "x"},
        {{"x", "x/y.txt", "Patches/a.txt"}, "x"},
        {{"Patches/a.txt", "x/y/z.txt", "x/y"}, "x/y"},
        {{"Patches/a.txt", "Patches/a.txt/more.txt"}, "Patches/a.txt"},
        {{"a/b.txt", "a//b.txt/c"}, "a/b.txt"},
        {{"a\\b.txt", "a/b.txt/"}, "a/b.txt"},
        {{"x/", "x/y.txt", "Patches/a.txt"}, nullptr},
        {{"x.txt", "x.txt", "Patches/a.txt"}, nullptr},
        {{"a//b.txt", "a/./b.txt", "Patches/a.txt"}, nullptr},
    };

    for (const auto& c : cases)
    {
        std::vector<std::pair<juce::String, juce::String>> entries;
        for (const auto* name : c.names)
            entries.emplace_back (name, juce::String (name).endsWithChar ('/') ? juce::String() : "new " + juce::String (name));

        SCOPED_TRACE (juce::StringArray (c.names.data(), (int) c.names.size()).joinIntoString (", "));
        TemporaryFolder root;
        const auto target = root / "data";
        root.write ("data/Patches/a.txt", "old");
        const auto before = snapshot (target);

        ContentPackage package (writeZip (root / "p.vesk", entries));
        juce::String error;
        const auto outcome = package.install (target, root.getFile(), {}, error);

        if (c.conflictingPath != nullptr)
        {
            EXPECT_FALSE (package.isValid());
            EXPECT_TRUE (package.getRefusal().contains ("cannot both be installed: \"" + juce::String (c.conflictingPath) + "\"")) << package.getRefusal();
            EXPECT_EQ (outcome, ContentPackage::Outcome::failed);
            EXPECT_EQ (snapshot (target), before);
        }
        else
        {
            ASSERT_EQ (outcome, ContentPackage::Outcome::installed) << package.getRefusal() << error;
            const auto& last = entries.back();
            EXPECT_EQ (target.getChildFile (last.first).loadFileAsString(), last.second);
        }
    }
}

// What the disk holds is checked against every entry before the first file
// is unpacked: a file where a folder must be, a folder where a file must
// be, and a folder in which nothing can be made.
TEST (ContentPackage, WhatTheDiskHoldsInTheWayFailsBeforeAnythingIsWritten)
{
    struct Case
    {
        const char* what;
        std::function<bool (const juce::File&)> prepare; // false: cannot be made here
        const char* blamed;
    };

    // A folder nothing can be made in, for the superuser too (who may write
    // in any folder but an immutable one). False where none can be made.
    const auto makeUnwritable = [] (const juce::File& folder)
    {
        folder.createDirectory();
        ::chmod (folder.getFullPathName().toRawUTF8(), 0555);

        if (PlatformPaths::canWriteIn (folder))
        {
            juce::ChildProcess attributes;
            if (attributes.start (juce::StringArray{"chattr", "+i", folder.getFullPathName()}))
                attributes.waitForProcessToFinish (20000);
        }

        return ! PlatformPaths::canWriteIn (folder);
    };

    // Every folder writable again, so that it can be removed.
    struct Writable
    {
        juce::File folder;

        ~Writable()
        {
            juce::ChildProcess attributes;
            if (attributes.start (juce::StringArray{"chattr", "-i", folder.getFullPathName()}))
                attributes.waitForProcessToFinish (20000);
            ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        }
    };

    const Case cases[] = {
        {"a file where a library's folder must be", [] (const juce::File& target)
         { return target.getChildFile ("Libraries/B").replaceWithText ("a file named like a library"); },
         "Libraries/B"},
        {"a file higher up", [] (const juce::File& target)
         { return target.getChildFile ("Libraries").deleteRecursively() && target.getChildFile ("Libraries").replaceWithText ("a file"); },
         "Libraries"},
        {"a folder where a file must be", [] (const juce::File& target)
         { return target.getChildFile ("Libraries/B/Patches/X.plexa").createDirectory().wasOk(); },
         "X.plexa"},
        {"a folder nothing can be made in", [&] (const juce::File& target)
         { return makeUnwritable (target.getChildFile ("Libraries/B")); },
         "cannot be written in"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryFolder root;
        const auto target = root / "data";
        root.write ("data/Libraries/A/Patches/Same.plexa", "before");
        const Writable writable{target.getChildFile ("Libraries/B")};

        if (! c.prepare (target))
        {
            std::cout << "[ NOTE     ] " << c.what << ": cannot be made on this system" << std::endl;
            continue;
        }

        const auto before = snapshot (target);
        ContentPackage package (writeZip (root / "p.vesk", {{"Libraries/A/Patches/Same.plexa", "after"}, {"Libraries/B/Patches/X.plexa", "x"}}));
        juce::String error;
        EXPECT_EQ (package.install (target, root.getFile(), {}, error), ContentPackage::Outcome::failed);
        EXPECT_TRUE (error.contains (c.blamed)) << error;
        EXPECT_EQ (snapshot (target), before);
    }
}

namespace
{
// Runs install in a child process that dies (as a kill or a crash ends it)
// when the install asks whether to stop for the time numbered stopAt, and
// waits for it: what it leaves is what a killed install leaves.
void installKilledAt (const ContentPackage& package, const juce::File& target, const juce::File& stagingParent, int stopAt)
{
    const auto child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        int asked = 0;
        ContentPackage::Progress progress;
        progress.shouldStop = [&]
        {
            if (asked++ == stopAt)
                _exit (0);
            return false;
        };
        juce::String error;
        package.install (target, stagingParent, progress, error);
        _exit (1);
    }

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    ASSERT_EQ (WEXITSTATUS (status), 0) << "killed before its end";
}

int numStagingFolders (const juce::File& parent)
{
    return parent.findChildFiles (juce::File::findDirectories, false, juce::String (ContentPackage::stagingFolderPrefix) + "*").size();
}
} // namespace

// The staging folders of installs that did not finish (left by a crash, a
// kill or a power cut) are removed by the next install or start; that of an
// install still running, in this process or another, is not; and nothing
// else is, whatever its name. The clean-up once removed every unlocked
// folder whose name began like a staging folder's: the user's own, and
// content a package had installed under such a name.
TEST (ContentPackage, TheCleanUpRemovesOnlyWhatAnInstallLeft)
{
    TemporaryFolder root;
    const auto target = root / "data";

    ContentPackage package (writeZip (root / "p.vesk", {{"Libraries/A/Patches/One.plexa", "1"}, {"Libraries/A/Patches/Two.plexa", "2"}}));
    ASSERT_TRUE (package.isValid()) << package.getRefusal();

    // Left behind by an install killed half-way.
    installKilledAt (package, target, root.getFile(), 1);
    ASSERT_EQ (numStagingFolders (root.getFile()), 1);

    // Named like them, but the user's own (or installed by an older
    // version): kept.
    root.write (".plexa-install-mine/keep.txt", "mine");
    root.write (".plexa-install 3/Libraries/A/Patches/keep.plexa", "mine");
    root.write (".plexa-installed-by-hand.txt", "a file, not a staging folder");

    // While the install runs, another install or a start cleans up: its own
    // staging folder must survive that.
    int asked = 0;
    int stagingWhileRunning = -1;
    ContentPackage::Progress progress;
    progress.shouldStop = [&]
    {
        if (asked++ == 1)
        {
            ContentPackage::removeUnfinishedInstalls (root.getFile());
            stagingWhileRunning = numStagingFolders (root.getFile());
        }
        return false;
    };

    juce::String error;
    ASSERT_EQ (package.install (target, root.getFile(), progress, error), ContentPackage::Outcome::installed) << error;
    EXPECT_EQ (stagingWhileRunning, 1 + 2) << "the running install's own, and the user's two";
    EXPECT_EQ (target.getChildFile ("Libraries/A/Patches/Two.plexa").loadFileAsString(), "2");

    ContentPackage::removeUnfinishedInstalls (root.getFile());
    EXPECT_EQ (numStagingFolders (root.getFile()), 2);
    EXPECT_EQ ((root / ".plexa-install-mine/keep.txt").loadFileAsString(), "mine");
    EXPECT_EQ ((root / ".plexa-install 3/Libraries/A/Patches/keep.plexa").loadFileAsString(), "mine");
    EXPECT_TRUE ((root / ".plexa-installed-by-hand.txt").existsAsFile()) << "a file of that name is not a staging folder";

    // A link named like one is left alone, and so is what it points at.
    root.write ("elsewhere/keep.txt", "keep");
    ASSERT_TRUE ((root / "elsewhere").createSymbolicLink (root / ".plexa-install-link", true));
    ContentPackage::removeUnfinishedInstalls (root.getFile());
    EXPECT_TRUE ((root / "elsewhere/keep.txt").existsAsFile());
}

// Every staging folder goes, by the install that made it or by the next
// start, whatever its entries are named: the framework's listing skips names
// made only of dots, so a package holding ".../x" once left its staging
// folder, with all it had unpacked, for good.
TEST (ContentPackage, StagingFoldersGoWhateverTheEntriesAreNamed)
{
    const char* names[] = {".../x.wav", "..../y.wav", ".../...", "... /z.wav", " .../z.wav", ". ./w.wav", "Samples/.../.../deep.wav", "a/..../b/.../c.wav", "...."};
    const auto content = juce::String::repeatedString ("0123456789abcdef", 10000);

    for (const auto* name : names)
    {
        SCOPED_TRACE (name);
        TemporaryFolder root;
        const auto target = root / "data";
        const auto installed = juce::File (target.getFullPathName() + "/" + name);
        ContentPackage package (writeZip (root / "p.vesk", {{name, content}, {"Samples/last.wav", "last"}}));
        ASSERT_TRUE (package.isValid()) << package.getRefusal();

        // The questions of a whole install; the last comes once everything
        // is unpacked, before anything is moved.
        int questions = 0;
        {
            ContentPackage::Progress progress;
            progress.shouldStop = [&]
            { return ++questions < 0; };
            juce::String error;
            ASSERT_EQ (package.install (root / "counted", root.getFile(), progress, error), ContentPackage::Outcome::installed) << error;
        }

        // Cancelled at the last question.
        {
            int asked = 0;
            ContentPackage::Progress progress;
            progress.shouldStop = [&]
            { return ++asked == questions; };
            juce::String error;
            EXPECT_EQ (package.install (target, root.getFile(), progress, error), ContentPackage::Outcome::cancelled);
            EXPECT_EQ (numStagingFolders (root.getFile()), 0) << "left by a cancelled install";
            EXPECT_FALSE (installed.exists());
        }

        // Killed there: the next start removes what it left.
        installKilledAt (package, target, root.getFile(), questions - 1);
        EXPECT_EQ (numStagingFolders (root.getFile()), 1);
        ContentPackage::removeUnfinishedInstalls (root.getFile());
        EXPECT_EQ (numStagingFolders (root.getFile()), 0) << "left by a killed install after the next start";

        // Installed: in place, named as the entry is.
        juce::String error;
        EXPECT_EQ (package.install (target, root.getFile(), {}, error), ContentPackage::Outcome::installed) << error;
        EXPECT_EQ (installed.loadFileAsString(), content);
        EXPECT_EQ (numStagingFolders (root.getFile()), 0) << "left by an install";
    }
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
        entries.push_back ({"Libraries/L" + juce::String (i % 500) + "/Patches/p" + juce::String (i % 30000) + ".plexa", juce::String (i)});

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
// minutes): two syncs in all, whatever the number of entries. Where the
// staging folder and the user's folder lie on two file systems (a rename
// between them fails with EXDEV), each file goes over by a copy beside the
// user's, which must be written, forced to the disk and renamed in the same
// way.
TEST (ContentPackage, AnInstallReachesTheDiskBeforeItReplacesTheUsersFiles)
{
    TemporaryFolder root;
    std::vector<std::pair<juce::String, juce::String>> entries;

    for (int i = 0; i < 300; ++i)
        entries.emplace_back ("Samples/Set " + juce::String (i / 50) + "/s" + juce::String (i) + ".wav", "sample " + juce::String (i));

    ContentPackage package (writeZip (root / "p.vesk", entries));
    ASSERT_TRUE (package.isValid()) << package.getRefusal();

    for (const bool acrossFileSystems : {false, true})
    {
        SCOPED_TRACE (acrossFileSystems ? "across two file systems" : "on one file system");
        const auto target = root / (acrossFileSystems ? "across" : "one");

        // The user's own copies of some of them, which the install replaces.
        for (int i = 0; i < 300; i += 7)
            target.getChildFile (entries[(size_t) i].first).create();

        juce::String error;
        fileCalls.clear();
        recordingFileCalls = true;
        renamesCrossFileSystems = acrossFileSystems;
        const auto outcome = package.install (target, root.getFile(), {}, error);
        renamesCrossFileSystems = false;
        recordingFileCalls = false;

        ASSERT_EQ (outcome, ContentPackage::Outcome::installed) << error;

        for (const auto& [name, text] : entries)
            ASSERT_EQ (target.getChildFile (name).loadFileAsString(), text) << name;

        EXPECT_EQ (target.findChildFiles (juce::File::findFiles, true, "*").size(), 300) << "no copy left beside the files";

        const auto replacesUsersFile = [&] (const FileCall& call)
        { return call.kind == 'r' && juce::File (call.to).isAChildOf (target); };
        const auto firstReplace = std::find_if (fileCalls.begin(), fileCalls.end(), replacesUsersFile);
        const auto lastReplace = std::find_if (fileCalls.rbegin(), fileCalls.rend(), replacesUsersFile);
        ASSERT_NE (firstReplace, fileCalls.end());

        // Every entry unpacked before the first of the user's files is
        // replaced, and no file renamed while what was written into it is
        // not yet on the disk.
        std::set<std::string> unsynced;
        int unpacked = 0;

        for (auto call = fileCalls.begin(); call != fileCalls.end(); ++call)
        {
            switch (call->kind)
            {
                case 'w':
                    unsynced.insert (call->path);
                    if (isInStagingFolder (call->path.c_str()) && ! isStagingMarker (call->path))
                    {
                        EXPECT_LT (call, firstReplace) << call->path << " written after a file of the user's was replaced";
                        ++unpacked;
                    }
                    break;
                case 's':
                    if (call->path.empty())
                        unsynced.clear();
                    else
                        unsynced.erase (call->path);
                    break;
                case 'r':
                    EXPECT_EQ (unsynced.count (call->path), 0u) << call->path << " renamed over " << call->to << " before its data was on the disk";
                    unsynced.erase (call->path);
                    break;
                default:
                    break;
            }
        }

        EXPECT_GE (unpacked, 300);
        const auto syncAfterwards = std::find_if (fileCalls.rbegin(), lastReplace, [] (const FileCall& call)
                                                  { return call.kind == 's'; });
        EXPECT_NE (syncAfterwards, lastReplace) << "a sync after the last rename";

        if (! acrossFileSystems)
            EXPECT_LE (std::count_if (fileCalls.begin(), fileCalls.end(), [] (const FileCall& call)
                                      { return call.kind == 's'; }),
                       2)
                << "not one per entry";
    }
}

// An install stopped dead between any two of its steps (every write, sync,
// rename and removal it makes), as a crash or a power cut stops it, on one
// file system and across two: each of the user's files it replaces is then
// the old file or the new one, never missing and never cut short, a file
// new to the folder is either whole or not there, and the next start
// removes the staging folder the install left, and the hidden copy of a
// replace across file systems it was in the middle of. The install once
// removed each user file and then renamed the new one in: stopped between
// the two, the user's file was gone; its staging folder stayed for good;
// and the copy stayed beside the user's file.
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

        target.getChildFile ("Libraries/L0/Patches/.p0.plexa.partial").replaceWithText ("mine");
    };

    TemporaryFolder root;
    ContentPackage package (writeZip (root / "p.vesk", entries));
    ASSERT_TRUE (package.isValid()) << package.getRefusal();

    for (const bool acrossFileSystems : {false, true})
    {
        SCOPED_TRACE (acrossFileSystems ? "across two file systems" : "on one file system");
        const auto name = juce::String (acrossFileSystems ? "across" : "one");

        // The steps of a whole install.
        int steps = 0;
        {
            const auto target = root / (name + "-counted");
            makeUsersFiles (target);
            juce::String error;
            callsMade = 0;
            stopAtCall = 1 << 30;
            renamesCrossFileSystems = acrossFileSystems;
            const auto outcome = package.install (target, root.getFile(), {}, error);
            renamesCrossFileSystems = false;
            steps = callsMade;
            stopAtCall = -1;
            ASSERT_EQ (outcome, ContentPackage::Outcome::installed) << error;
        }

        ASSERT_GT (steps, 16);

        for (int stop = 0; stop <= steps; ++stop)
        {
            SCOPED_TRACE ("stopped before step " + juce::String (stop) + " of " + juce::String (steps));
            const auto folder = root / (name + juce::String (stop));
            const auto target = folder.getChildFile ("data");
            makeUsersFiles (target);

            const auto child = fork();
            ASSERT_GE (child, 0);

            if (child == 0)
            {
                callsMade = 0;
                stopAtCall = stop;
                renamesCrossFileSystems = acrossFileSystems;
                juce::String error;
                const auto outcome = package.install (target, folder, {}, error);
                _exit (outcome == ContentPackage::Outcome::installed ? 42 : 1);
            }

            int status = 0;
            ASSERT_EQ (waitpid (child, &status, 0), child);
            ASSERT_TRUE (WIFEXITED (status));
            EXPECT_EQ (WEXITSTATUS (status), stop < steps ? 0 : 42) << "the install stops where it was stopped, or ends whole";

            // The next start.
            ContentPackage::removeUnfinishedInstalls (folder);
            EXPECT_EQ (folder.findChildFiles (juce::File::findDirectories, false, "*").size(), 1) << "the data folder alone is left";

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

            // Nothing beside them: the copy of a replacement cut short
            // went with the staging folder. A file of the user's named like
            // one stays.
            EXPECT_EQ (target.getChildFile ("Libraries/L0/Patches/.p0.plexa.partial").loadFileAsString(), "mine");

            for (const auto& file : target.findChildFiles (juce::File::findFiles, true, "*"))
            {
                const auto isEntry = std::any_of (entries.begin(), entries.end(), [&] (const auto& entry)
                                                  { return file == target.getChildFile (entry.first); });
                EXPECT_TRUE (isEntry || file.getFileName() == ".p0.plexa.partial") << file.getFullPathName();
            }
        }
    }
}

namespace
{
// ZIP archives laid out by hand, for what no writer makes: directory
// entries that point at one local header, local extra fields and data that
// reach into the next entry.
struct RawEntry
{
    std::string name, stored; // stored: the bytes in the archive
    juce::uint32 checksum = 0, size = 0;
    int method = 0;
};

std::string littleEndian (juce::uint64 value, int numBytes)
{
    std::string bytes;
    for (int i = 0; i < numBytes; ++i)
        bytes += (char) ((value >> (8 * i)) & 0xff);
    return bytes;
}

RawEntry storedEntry (const std::string& name, const std::string& data)
{
    return {name, data, (juce::uint32) crc32 (crc32 (0, nullptr, 0), reinterpret_cast<const Bytef*> (data.data()), (uInt) data.size()), (juce::uint32) data.size(), 0};
}

std::string sizesOf (const RawEntry& entry)
{
    return littleEndian (entry.checksum, 4) + littleEndian (entry.stored.size(), 4) + littleEndian (entry.size, 4);
}

// The local header with its name and extra field; the data is not included.
std::string localHeader (const RawEntry& entry, const std::string& extra = {})
{
    return littleEndian (0x04034b50, 4) + littleEndian (20, 2) + littleEndian (0, 2) + littleEndian ((juce::uint32) entry.method, 2)
           + littleEndian (0, 4) + sizesOf (entry) + littleEndian (entry.name.size(), 2) + littleEndian (extra.size(), 2) + entry.name + extra;
}

std::string directoryEntry (const RawEntry& entry, size_t headerOffset)
{
    return littleEndian (0x02014b50, 4) + littleEndian (20, 2) + littleEndian (20, 2) + littleEndian (0, 2) + littleEndian ((juce::uint32) entry.method, 2)
           + littleEndian (0, 4) + sizesOf (entry) + littleEndian (entry.name.size(), 2) + littleEndian (0, 2) + littleEndian (0, 2)
           + littleEndian (0, 2) + littleEndian (0, 2) + littleEndian (0, 4) + littleEndian (headerOffset, 4) + entry.name;
}

// The archive of body (local headers and data) followed by its directory.
juce::File writeRawZip (const juce::File& file, const std::string& body, const std::vector<std::pair<RawEntry, size_t>>& directory)
{
    std::string bytes = body, entries;
    for (const auto& [entry, offset] : directory)
        entries += directoryEntry (entry, offset);
    bytes += entries + littleEndian (0x06054b50, 4) + littleEndian (0, 4) + littleEndian (directory.size(), 2) + littleEndian (directory.size(), 2)
             + littleEndian (entries.size(), 4) + littleEndian (body.size(), 4) + littleEndian (0, 2);
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}
} // namespace

// Each entry owns its bytes: entries whose local header, extra field or data
// share a byte with another entry's are refused before anything is written.
// Directory entries pointing at one block of data made a package of 161 KB
// unpack 100 GB; a local header whose extra field reached over the next
// entry let two entries unpack one block, unnoticed. Entries whose data lie
// in another order than the directory's, or that carry extra fields of their
// own, are installed.
TEST (ContentPackage, EntriesThatShareBytesAreRefusedBeforeAnythingIsWritten)
{
    TemporaryFolder root;
    const auto target = root / "data";
    const auto a = storedEntry ("Samples/a.wav", std::string (300, 'a'));
    const auto b = storedEntry ("Samples/b.wav", std::string (200, 'b'));

    struct Case
    {
        const char* what;
        std::function<juce::File (const juce::File&)> make;
        bool shares;
    };

    const Case cases[] = {
        {"two directory entries at one local header", [&] (const juce::File& f)
         { return writeRawZip (f, localHeader (a) + a.stored, {{a, 0}, {a, 0}}); },
         true},
        {"an extra field that holds the next entry", [&] (const juce::File& f)
         {
             // The first entry's data are the second's.
             const auto second = localHeader (b);
             const auto first = storedEntry ("Samples/a.wav", b.stored);
             return writeRawZip (f, localHeader (first, second) + b.stored, {{first, 0}, {b, localHeader (first).size()}});
         },
         true},
        {"an extra field that reaches into the next entry's data", [&] (const juce::File& f)
         {
             const auto second = localHeader (b) + b.stored;
             const auto first = storedEntry ("Samples/a.wav", b.stored.substr (100));
             return writeRawZip (f, localHeader (first, second.substr (0, second.size() - 100)) + second, {{first, 0}, {b, localHeader (first).size()}});
         },
         true},
        {"data that run over the next entry", [&] (const juce::File& f)
         {
             const auto second = localHeader (b) + b.stored;
             const auto first = storedEntry ("Samples/a.wav", "aaaa" + second);
             return writeRawZip (f, localHeader (first) + first.stored, {{first, 0}, {b, localHeader (first).size() + 4}});
         },
         true},
        {"data stored in another order than the directory's", [&] (const juce::File& f)
         {
             const auto second = localHeader (b) + b.stored;
             return writeRawZip (f, second + localHeader (a) + a.stored, {{a, second.size()}, {b, 0}});
         },
         false},
        {"extra fields of their own", [&] (const juce::File& f)
         {
             const auto first = localHeader (a, std::string (12, '\0')) + a.stored;
             return writeRawZip (f, first + localHeader (b, std::string (4, 'x')) + b.stored, {{a, 0}, {b, first.size()}});
         },
         false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        target.deleteRecursively();
        ContentPackage package (c.make (root / "p.vesk"));
        juce::String error;

        if (! c.shares)
        {
            ASSERT_TRUE (package.isValid()) << package.getRefusal();
            ASSERT_EQ (package.install (target, root.getFile(), {}, error), ContentPackage::Outcome::installed) << error;
            EXPECT_EQ (target.getChildFile ("Samples/a.wav").loadFileAsString().toStdString(), a.stored);
            EXPECT_EQ (target.getChildFile ("Samples/b.wav").loadFileAsString().toStdString(), b.stored);
            continue;
        }

        EXPECT_FALSE (package.isValid());
        EXPECT_TRUE (package.getRefusal().contains ("share bytes")) << package.getRefusal();
        EXPECT_EQ (package.install (target, root.getFile(), {}, error), ContentPackage::Outcome::failed);
        EXPECT_TRUE (snapshot (target).empty());
    }
}

// 1,000 directory entries at one local header of 100 MB deflated, a package
// of about 100 KB that claims 100 GB: refused at once (it took 25 minutes
// of unpacking). Loosely bounded: the check reads the directory once.
TEST (ContentPackage, APackageClaiming100GBInSharedEntriesIsRefusedAtOnce)
{
    TemporaryFolder root;
    const size_t size = 100 << 20;
    const std::string zeros (1 << 20, '\0');
    juce::MemoryOutputStream deflated;
    uLong checksum = crc32 (0, nullptr, 0);
    {
        juce::GZIPCompressorOutputStream out (deflated, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
        for (size_t written = 0; written < size; written += zeros.size())
        {
            out.write (zeros.data(), zeros.size());
            checksum = crc32 (checksum, reinterpret_cast<const Bytef*> (zeros.data()), (uInt) zeros.size());
        }
    }

    RawEntry entry{"Samples/silence.wav", std::string (static_cast<const char*> (deflated.getData()), deflated.getDataSize()), (juce::uint32) checksum, (juce::uint32) size, 8};
    const std::vector<std::pair<RawEntry, size_t>> directory (1000, {entry, 0});
    const auto file = writeRawZip (root / "100GB.vesk", localHeader (entry) + entry.stored, directory);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    ContentPackage package (file);
    ASSERT_FALSE (package.isValid()) << "claims " << juce::File::descriptionOfSizeInBytes ((juce::int64) size * 1000) << " from " << juce::File::descriptionOfSizeInBytes (file.getSize());
    juce::String error;
    EXPECT_EQ (package.install (root / "data", root.getFile(), {}, error), ContentPackage::Outcome::failed);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);
    EXPECT_TRUE (package.getRefusal().contains ("share bytes")) << package.getRefusal();
    EXPECT_FALSE ((root / "data").exists());
}

// The progress goes over every byte the install reads, entries that a later
// one of the same name replaces too: such entries once showed nothing, and a
// package of a thousand of them sat at nought for half an hour.
TEST (ContentPackage, ProgressCoversEveryEntryRead)
{
    TemporaryFolder root;
    std::vector<std::pair<juce::String, juce::String>> entries;

    for (int i = 0; i < 5; ++i)
        entries.emplace_back ("Samples/again.wav", juce::String::repeatedString (juce::String (i), 100000));

    ContentPackage package (writeZip (root / "p.vesk", entries));
    ASSERT_TRUE (package.isValid()) << package.getRefusal();

    std::vector<double> fractions;
    ContentPackage::Progress progress;
    progress.update = [&] (double fraction, const juce::String&)
    { fractions.push_back (fraction); };

    juce::String error;
    ASSERT_EQ (package.install (root / "data", root.getFile(), progress, error), ContentPackage::Outcome::installed) << error;
    EXPECT_EQ ((root / "data/Samples/again.wav").loadFileAsString(), entries.back().second);
    EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));

    // The start of each entry is shown where it lies in the whole.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (std::any_of (fractions.begin(), fractions.end(), [i] (double f)
                                  { return std::abs (f - i / 5.0) < 1e-9; }))
            << "no progress at the start of entry " << i + 1;
}

// What counts as unusually large (the installer asks before such a package):
// more than 200 times the package's size, or more than 32 GiB, unpacked.
TEST (ContentPackage, UnusuallyLargeIsARatioOrAnAbsoluteSize)
{
    constexpr juce::int64 kilobyte = 1024, gigabyte = (juce::int64) 1 << 30;
    const std::tuple<juce::int64, juce::int64, bool> cases[] = {
        {200 * kilobyte, kilobyte, false},
        {200 * kilobyte + 199, kilobyte, false},
        {200 * kilobyte + 200, kilobyte, true},
        {100 * gigabyte, 161 * kilobyte, true},
        {32 * gigabyte, 20 * gigabyte, false},
        {32 * gigabyte + 1, 20 * gigabyte, true},
        {0, 0, false},
    };

    for (const auto& [unpacked, packed, large] : cases)
        EXPECT_EQ (ContentPackage::isUnusuallyLarge (unpacked, packed), large) << unpacked << " from " << packed;

    TemporaryFolder root;
    ContentPackage silence (writeZip (root / "silence.vesk", {{"Samples/silence.wav", juce::String::repeatedString ("0", 1 << 20)}}));
    ContentPackage patches (writeZip (root / "patches.vesk", {{"Libraries/A/Patches/a.plexa", juce::String::repeatedString ("<layer gain=\"0.5\"/>", 1000)}}));
    EXPECT_TRUE (silence.isUnusuallyLarge());
    EXPECT_FALSE (patches.isUnusuallyLarge());
}
