/*
 * Exercises the conversion between files on disk and the library name plus path that is stored for
 * them, in both directions. The fixture builds paths under its own data folder and creates on disk
 * just what a case depends on, so rows whose file was not created show what the resolver works out
 * from text. Most tests run a table of inputs through one or two resolver calls and print the
 * input on failure. The last test covers two free path functions, which need neither folders nor
 * settings.
 */
#include "common/TestFolders.h"
#include "presets/LibraryPathResolver.h"

#include <gtest/gtest.h>

namespace
{
struct ResolverFixture : ::testing::Test
{
    // Members are built in this order and destroyed in reverse, so the folders exist before the
    // settings and the resolver and outlive both.
    ScopedTestFolders folders;
    juce::SharedResourcePointer<UserSettings> settings;
    // The lambda captures the fixture, so the resolver must not outlive it.
    LibraryPathResolver resolver{[this]() -> const UserSettings&
                                 { return *settings; },
                                 "MIDI Files"};

    juce::File data() const { return folders.getDataFolder(); }
    juce::File synths() const { return data().getChildFile ("Libraries/Synths/MIDI Files"); }

    // Creates the parent folders first, since writing a file does not create them. The file is
    // handed back so that a call can wrap an initialiser.
    juce::File touch (const juce::File& file) const
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("MThd");
        return file;
    }
};
} // namespace

TEST_F (ResolverFixture, StoredPathsAreRelativeToTheKindFolderOfTheLibrary)
{
    auto grooves = synths().getChildFile ("Grooves/a.mid");
    auto direct = synths().getChildFile ("b.mid");
    auto loose = data().getChildFile ("MIDI Files/Loose/c.mid");
    auto patches = data().getChildFile ("Libraries/Synths/Patches/d.mid");
    auto lowerKind = data().getChildFile ("Libraries/Synths/midi files/e.mid");

    for (auto& f : {grooves, direct, loose, patches, lowerKind})
        touch (f);

    struct Case
    {
        juce::String library;
        juce::File file;
        juce::String relativePath;
        // What the resolver finds from the file alone, independent of the library passed in above:
        // the full-path row for grooves passes "" and still expects "Synths".
        juce::String libraryName;
    };

    const Case cases[] = {
        {"Synths", grooves, "Grooves/a.mid", "Synths"},
        {"Synths", direct, "b.mid", "Synths"},
        {"", grooves, grooves.getFullPathName(), "Synths"},
        {"", loose, "Loose/c.mid", ""},
        {"Synths", patches, patches.getFullPathName(), ""},
        // The kind folder is compared exactly.
        {"Synths", lowerKind, lowerKind.getFullPathName(), ""},
        {"Synths", juce::File ("/usr/share/x.mid"), "/usr/share/x.mid", ""},
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (resolver.getRelativePath (c.library, c.file), c.relativePath) << c.file.getFullPathName();
        EXPECT_EQ (resolver.getLibraryName (c.file), c.libraryName) << c.file.getFullPathName();
    }
}

// An empty library means the "MIDI Files" folder directly below the data folder. A target need not
// exist, and an absolute path comes back as it is, but a relative one may not climb out:
// "../../Other/MIDI Files/x.mid" would end in another library and yields an invalid File.
TEST_F (ResolverFixture, ResolvesStoredReferencesInsideTheirFolderOnly)
{
    auto existing = touch (synths().getChildFile ("Grooves/Funk.mid"));

    struct Case
    {
        juce::String library, path;
        juce::File expected; // an invalid File: refused
    };

    const Case cases[] = {
        {"Synths", "Grooves/Funk.mid", existing},
        {"Synths", "Grooves\\Funk.mid", existing}, // written on Windows
        {"Synths", "grooves/FUNK.mid", existing},  // written where case does not count
        {"Synths", "New/x.mid", synths().getChildFile ("New/x.mid")},
        {"", "Loose/c.mid", data().getChildFile ("MIDI Files/Loose/c.mid")},
        {"", "", data().getChildFile ("MIDI Files")},
        {"Synths", "/usr/share/x.mid", juce::File ("/usr/share/x.mid")},
        {"Synths", "../../Other/MIDI Files/x.mid", {}},
        {"Synths", "Grooves/../../../Patches/x.plexa", {}},
        {"", "..\\..\\settings\\Plexa.settings", {}},
        {"../..", "x.mid", {}},
        {"Syn/ths", "x.mid", {}},
    };

    for (auto& c : cases)
        EXPECT_EQ (resolver.resolveFile (c.library, c.path), c.expected) << c.library << " | " << c.path;
}

TEST_F (ResolverFixture, ReRootsPathsWrittenFromTheDataFolder)
{
    struct Case
    {
        juce::String path, library, remainder;
    };

    const Case cases[] = {
        {"Libraries/Synths/MIDI Files/Grooves/a.mid", "Synths", "Grooves/a.mid"},
        {"Libraries\\Synths\\MIDI Files\\a.mid", "Synths", "a.mid"},
        {"Libraries/Synths/MIDI Files", "", "Libraries/Synths/MIDI Files"},
        {"libraries/Synths/MIDI Files/a.mid", "", "libraries/Synths/MIDI Files/a.mid"},
        {"Libraries/Synths/midi files/a.mid", "", "Libraries/Synths/midi files/a.mid"},
        {"Grooves/a.mid", "", "Grooves/a.mid"},
    };

    for (auto& c : cases)
    {
        // The call shortens its argument in place when it finds a library, so it gets a copy and
        // c.path stays intact for the messages. Without a match the path must come back unchanged.
        auto path = c.path;
        EXPECT_EQ (resolver.splitLibraryPath (path), c.library) << c.path;
        EXPECT_EQ (path, c.remainder) << c.path;
    }
}

TEST_F (ResolverFixture, BrowseFolderIsTheNearestFolderOfTheReference)
{
    auto grooves = synths().getChildFile ("Grooves");
    grooves.createDirectory();

    EXPECT_EQ (resolver.getBrowseFolder ("Synths", "Grooves/missing.mid"), grooves.getFullPathName());
    EXPECT_EQ (resolver.getBrowseFolder ("Synths", "Grooves"), grooves.getFullPathName());
    EXPECT_EQ (resolver.getBrowseFolder ("", "C:\\Loops\\a.mid"), "");
    EXPECT_EQ (resolver.getBrowseFolder ("Synths", "../../../x.mid"), synths().getFullPathName())
        << "a reference leading outside opens near the folder it should have named";

    // Must run before the next line creates the folder: the directory made above lies inside the
    // Synths library, so the fallback here is the data folder.
    EXPECT_EQ (resolver.getBrowseFolder ("", ""), data().getFullPathName()) << "no kind folder yet";
    data().getChildFile ("MIDI Files").createDirectory();
    EXPECT_EQ (resolver.getBrowseFolder ("", ""), data().getChildFile ("MIDI Files").getFullPathName());
}

TEST (LibraryPaths, RootedPathsAndTidying)
{
    struct RootedCase
    {
        const char* path;
        bool rooted;
    };

    const RootedCase rootedCases[] = {
        {"", false},
        {"C:/Loops/a.mid", true},
        {"d:\\a.mid", true},
        {"\\\\server\\share\\a.mid", true},
        {"/home/me/a.mid", false},
        {"Grooves/a.mid", false},
        {"c", false},
    };

    for (auto& c : rootedCases)
        EXPECT_EQ (isRootedPath (c.path), c.rooted) << c.path;

    struct TidyCase
    {
        const char* path;
        const char* tidied;
        // False in each row, even where backslashes were replaced, so the result does not report
        // whether the path changed.
        bool result;
    };

    // Colons and names beginning with a blank are legal here: only the
    // Windows separator is read as "/".
    const TidyCase tidyCases[] = {
        {"Grooves/ Old/a.mid", "Grooves/ Old/a.mid", false},
        {"Grooves\\ Old\\a.mid", "Grooves/ Old/a.mid", false},
        {"C:/Loops/x:y.mid", "C:/Loops/x:y.mid", false},
        {"Loops/10:30 take.mid", "Loops/10:30 take.mid", false},
        {":", ":", false},
        {"a:b:c", "a:b:c", false},
        {"Grooves/a.mid", "Grooves/a.mid", false},
    };

    for (auto& c : tidyCases)
    {
        juce::String path (c.path);
        EXPECT_EQ (normaliseLibraryRelativePath (path), c.result) << c.path;
        EXPECT_EQ (path, c.tidied) << c.path;
    }
}
