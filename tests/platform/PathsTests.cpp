/*
 * Checks how PlatformPaths turns stored path texts into files under a base folder, and how it
 * judges containment and single names. The tests that need files on disk each build their own
 * LibraryTree, use its Libraries folder as the base and keep a sibling folder beside it as the
 * place a path must not reach. A refused file comes back as an empty juce::File and a refused
 * relative text as an empty string, so the expectations compare against those. The tests on names
 * and on path texts need no tree.
 */
#include "common/TestFolders.h"
#include "platform/PlatformPaths.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
struct LibraryTree
{
    TemporaryFolder root;

    LibraryTree()
    {
        // Only the names matter, not the contents: the resolving test asks for these folders in
        // other letter case and expects the spelling on disk back.
        root.write ("Libraries/Grand Piano/MIDI Layers/Arp.plexa", "x");
        root.write ("Libraries/Grand Piano/Key Zones/zones.txt", "x");
        root.write ("Libraries/Grand Piano/main.plexa", "x");
        // Named on a Mac (accents decomposed) and elsewhere (composed).
        root.write (juce::String::fromUTF8 ("Libraries/Cafe\xcc\x81 Strings/Fl\xc3\xbbte.wav"), "x");
        (root / "outside").createDirectory();
    }
};
} // namespace

TEST (PlatformPaths, StoredRelativePathsResolveInsideTheirFolder)
{
    LibraryTree tree;
    // The base sits one level below the temporary root, so "../outside" names a folder that really
    // exists and its refusal cannot come from a missing target.
    auto base = tree.root / "Libraries";

    struct Case
    {
        const char* stored;
        const char* expected; // relative to base, nullptr: refused
    };

    // Expected texts carry the exact bytes on disk, so a match found through other case or accents
    // must return the real name. "Grand Piano/../../outside" goes one level down and two up,
    // ending beside the base; "..\outside" climbs only once the backslash counts as a separator.
    const Case cases[] = {
        {"Grand Piano/main.plexa", "Grand Piano/main.plexa"},
        {"Grand Piano\\main.plexa", "Grand Piano/main.plexa"},                      // made on Windows
        {"grand piano/midi layers/Arp.plexa", "Grand Piano/MIDI Layers/Arp.plexa"}, // case differs
        {"Grand Piano\\Midi Layers\\Arp.plexa", "Grand Piano/MIDI Layers/Arp.plexa"},
        {"Grand Piano//./Key Zones/zones.txt", "Grand Piano/Key Zones/zones.txt"},
        {"Grand Piano/New Folder/new.plexa", "Grand Piano/New Folder/new.plexa"}, // not there yet
        // Accents composed or not, on either side.
        {"Caf\xc3\xa9 Strings/Flu\xcc\x82te.wav", "Cafe\xcc\x81 Strings/Fl\xc3\xbbte.wav"},
        {"caf\xc3\xa9 STRINGS/flu\xcc\x82te.WAV", "Cafe\xcc\x81 Strings/Fl\xc3\xbbte.wav"},
        {"Cafe\xcc\x81 Strings/Fl\xc3\xbbte.wav", "Cafe\xcc\x81 Strings/Fl\xc3\xbbte.wav"},
        {"~root/x.plexa", "~root/x.plexa"}, // a name, not a home folder
        {"../outside", nullptr},
        {"Grand Piano/../../outside", nullptr},
        {"..\\outside", nullptr},
        {"", nullptr},
        {"/etc/passwd", nullptr},
    };

    // Deeper or longer than any real content: refused unread (the work of
    // looking each name up grows with depth times length).
    const auto deep = juce::String::repeatedString ("a/", PlatformPaths::maxStoredPathDepth) + "x.plexa";
    const auto longName = juce::String::repeatedString ("n", PlatformPaths::maxStoredPathBytes + 1);
    // Exactly at the depth limit: with a limit of 4 this is a/a/a/x.plexa, four names, while the
    // refused path above has five. It must also stay within maxStoredPathBytes, or the length
    // would refuse it.
    const auto fitting = juce::String::repeatedString ("a/", PlatformPaths::maxStoredPathDepth - 1) + "x.plexa";
    EXPECT_EQ (PlatformPaths::resolveInside (base, deep), juce::File());
    EXPECT_EQ (PlatformPaths::resolveInside (base, longName), juce::File());
    EXPECT_EQ (PlatformPaths::resolveInside (base, fitting), base.getChildFile (fitting));

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        auto resolved = PlatformPaths::resolveInside (base, juce::String::fromUTF8 (c.stored));

        // The expected path is joined as text because juce::File::getChildFile would take the
        // "~root" row for an absolute path.
        if (c.expected == nullptr)
            EXPECT_EQ (resolved, juce::File());
        else
            EXPECT_EQ (resolved.getFullPathName(), base.getFullPathName() + "/" + juce::String::fromUTF8 (c.expected));
    }
}

TEST (PlatformPaths, NativeAbsolutePathsOpenOnlyWhenPresent)
{
    LibraryTree tree;
    auto base = tree.root / "Libraries";
    auto present = tree.root / "Libraries/Grand Piano/main.plexa";

    EXPECT_TRUE (PlatformPaths::isNativeAbsolute (present.getFullPathName()));
    EXPECT_EQ (PlatformPaths::resolveStoredPath (base, present.getFullPathName()), present);
    // A missing absolute path gives no file, unlike a relative one, which may name something not
    // there yet.
    EXPECT_EQ (PlatformPaths::resolveStoredPath (base, (tree.root / "missing.plexa").getFullPathName()), juce::File());
    EXPECT_EQ (PlatformPaths::resolveStoredPath (base, "Grand Piano\\main.plexa"), present);
}

TEST (PlatformPaths, ContainmentFollowsLinks)
{
    LibraryTree tree;
    auto base = tree.root / "Libraries";
    auto link = base.getChildFile ("escape");
    // By its text the link lies inside the base, but its target is the sibling folder. Without the
    // link the two last expectations would prove nothing, hence the assertion.
    ASSERT_EQ (::symlink ((tree.root / "outside").getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    EXPECT_TRUE (PlatformPaths::isInside (base, base));
    EXPECT_TRUE (PlatformPaths::isInside (base, base.getChildFile ("Grand Piano/main.plexa")));
    EXPECT_TRUE (PlatformPaths::isInside (base, base.getChildFile ("not/yet/made.txt")));
    EXPECT_FALSE (PlatformPaths::isInside (base, tree.root / "outside"));
    EXPECT_FALSE (PlatformPaths::isInside (base, tree.root / "LibrariesX"));
    EXPECT_FALSE (PlatformPaths::isInside (base, link));
    // "anything" does not exist, which alone is no reason to refuse; the link on the way to it is.
    EXPECT_EQ (PlatformPaths::resolveInside (base, "escape/anything"), juce::File());
}

TEST (PlatformPaths, StoredRelativePathsUseForwardSlashes)
{
    LibraryTree tree;
    auto base = tree.root / "Libraries";

    EXPECT_EQ (PlatformPaths::toStoredRelativePath (base, base.getChildFile ("Grand Piano/MIDI Layers/Arp.plexa")),
               "Grand Piano/MIDI Layers/Arp.plexa");
    EXPECT_EQ (PlatformPaths::toStoredRelativePath (base, tree.root / "outside"), juce::String());
}

TEST (PlatformPaths, SafeNames)
{
    for (auto* name : {"Piano", "My Patch.plexa", "a..b"})
        EXPECT_TRUE (PlatformPaths::isSafeName (name)) << name;

    // A backslash is refused here because stored paths treat it as a separator; the native rule
    // below accepts it.
    for (auto* name : {"", ".", "..", "a/b", "a\\b"})
        EXPECT_FALSE (PlatformPaths::isSafeName (name)) << name;
}

TEST (PlatformPaths, NativeNamesKeepEveryCharacterButTheSeparator)
{
    for (auto* name : {"a\\b", "10:30 take.mid", "\"quoted\"", "line\nend", "~home", " blank", "a..b"})
        EXPECT_TRUE (PlatformPaths::isSafeNativeName (name)) << name;

    for (auto* name : {"", ".", "..", "a/b", "/"})
        EXPECT_FALSE (PlatformPaths::isSafeNativeName (name)) << name;

    // A leading "~" is a name here, not somebody's home folder.
    const juce::File folder ("/srv/data");
    EXPECT_EQ (PlatformPaths::getNativeChild (folder, "~home").getFullPathName(), "/srv/data/~home");
    EXPECT_EQ (PlatformPaths::getNativeChild (folder, "a\\b").getFullPathName(), "/srv/data/a\\b");
    // The root already ends in a slash, so joining must not give "//x".
    EXPECT_EQ (PlatformPaths::getNativeChild (juce::File ("/"), "x").getFullPathName(), "/x");
}

// The one folder-containment rule on path texts: name by name, never a
// mere text prefix.
TEST (PlatformPaths, PathTextsAreInsideAFolderNameByName)
{
    struct Case
    {
        const char* folder;
        const char* path;
        bool inside;
    };

    // These are compared as texts, with no tree behind them. Letter case counts, a slash ending
    // the folder changes nothing, and an empty folder or path is never a match.
    const Case cases[] = {
        {"/opt/Plexa/VST", "/opt/Plexa/VST/a.so", true},
        {"/opt/Plexa/VST", "/opt/Plexa/VST/Sub/b.so", true},
        {"/opt/Plexa/VST", "/opt/Plexa/VST", true},
        {"/opt/Plexa/VST/", "/opt/Plexa/VST/a.so", true},
        {"/opt/Plexa/VST", "/opt/Plexa/VST Plugins/a.so", false},
        {"/opt/Plexa/VST", "/opt/Plexa/VST3/a.vst3", false},
        {"/opt/Plexa/VST", "/opt/Plexa/VSTa.so", false},
        {"/opt/Plexa/VST", "/opt/Plexa", false},
        {"/opt/Plexa/VST", "/opt/plexa/vst/a.so", false},
        {"/", "/anything", true},
        {"", "/opt/a.so", false},
        {"/opt", "", false},
    };

    for (auto& c : cases)
        EXPECT_EQ (PlatformPaths::isPathInsideFolderPath (c.folder, c.path), c.inside) << c.folder << " holds " << c.path;
}
