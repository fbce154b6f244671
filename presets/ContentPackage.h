#pragma once

#include "presets/PackageArchive.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

class LockedFolder;

// A ".vesk" content package as the installer reads it: a ZIP archive whose
// entries are paths relative to the data folder or, in a package of the
// standard factory library, relative to the libraries folder.
//
// Packages come from outside, so the whole archive is checked before a byte
// is written: a file that is not a ZIP archive, an archive that is damaged
// (PackageArchive), an entry whose name is absolute, climbs out with "..",
// or is a symbolic link, and entries that would make one path both a file
// and a folder make the package refused. Installation unpacks every entry
// into a staging folder beside the target (same file system), checking each
// entry's size and checksum as it is read, checks the package against the
// disk, and moves the files into place only once every entry has been
// unpacked and found whole, so a damaged, failed or cancelled installation
// leaves the target as it was.
class ContentPackage
{
public:
    static constexpr const char* fileExtension = ".vesk";
    static constexpr const char* standardLibraryName = "Plexa Standard Library";
    // The name an install's staging folder begins with. No entry's first
    // name may begin with it, so nothing a package installs is ever taken
    // for an install's leftovers (nor holds the staging folder's marker).
    static constexpr const char* stagingFolderPrefix = ".plexa-install";

    // Limits on what a package may ask of the installer. Real packages hold
    // a few thousand entries a handful of folders deep; the limits keep
    // the check and the installation linear in the package's size.
    static constexpr int maxEntryNameBytes = 1024;
    static constexpr int maxEntryDepth = 64;

    explicit ContentPackage (const juce::File& packageFile);
    ~ContentPackage();

    const juce::File& getFile() const noexcept { return file; }

    // Empty when the package may be installed; otherwise why it is refused.
    const juce::String& getRefusal() const noexcept { return refusal; }
    bool isValid() const noexcept { return refusal.isEmpty(); }

    // Uncompressed bytes of the entries that are installed.
    juce::int64 getEntriesSize() const noexcept { return entriesSize; }
    // Uncompressed bytes of every entry an install reads (those a later
    // entry of the same path replaces too): the work an install does.
    juce::int64 getUnpackedSize() const noexcept { return unpackedSize; }

    // Packages whose entries unpack to more than this many times the
    // package's own size, or to more than largeUnpackedSize bytes, are not
    // what content packages are like (samples barely compress, patches ten
    // to one): the user is asked before such a one is installed.
    static constexpr int maxExpansionRatio = 200;
    static constexpr juce::int64 largeUnpackedSize = (juce::int64) 32 << 30;
    bool isUnusuallyLarge() const;
    static bool isUnusuallyLarge (juce::int64 unpackedSize, juce::int64 packageSize);
    // True when the entries are relative to the libraries folder.
    bool isStandardLibraryPackage() const noexcept { return standardLibrary; }
    bool hasPatches() const noexcept { return patches; }
    // Libraries named by patch entries "Libraries/<name>/...", in order of
    // first appearance.
    const juce::StringArray& getLibraryNames() const noexcept { return libraryNames; }
    // Names of the entries that are installed, with "/" separators (and a
    // "/" at the end of a folder's).
    const juce::StringArray& getEntryNames() const noexcept { return entryNames; }
    // The entry installed as a name of getEntryNames (a file's: its size
    // and checksum), or null.
    const PackageArchive::Entry* findEntry (const juce::String& name) const;

    // Entries that are neither counted nor written (Finder litter).
    static bool isIgnoredEntry (const juce::String& name);
    static bool isPatchEntry (const juce::String& name);
    // Why an entry name may not be written below a folder, or empty.
    static juce::String checkEntryName (const juce::String& name);

    // What the extraction tells its caller and asks of it. shouldStop is
    // asked between entries and between blocks of one entry.
    struct Progress
    {
        std::function<bool()> shouldStop;
        std::function<void (double fraction, const juce::String& status)> update;
    };

    enum class Outcome
    {
        installed,
        cancelled,
        failed
    };

    // Extracts every entry into target, overwriting files that exist there
    // and deleting none. Progress goes over every byte the install reads. The staging folder is made (and removed again)
    // inside stagingParent, which must lie on target's file system; the
    // staging folders of installs that did not finish are removed from it
    // first. On failed, error names the file and the cause (a damaged entry:
    // "the package is damaged" and the entry's name). On anything but
    // installed nothing below target has changed.
    Outcome install (const juce::File& target, const juce::File& stagingParent, const Progress& progress, juce::String& error) const;

    // Removes the staging folders that installs into stagingParent left
    // behind when they did not finish (a crash, a kill, a power cut), with
    // the hidden copies (".<name>.partial") of the replaces they were in the
    // middle of; the folder of an install still running is left alone, and
    // so is anything an install did not make. For a program's start.
    static void removeUnfinishedInstalls (const juce::File& stagingParent);

private:
    struct Entry
    {
        const PackageArchive::Entry* stored;
        juce::String path; // below the target, "/" between names, none at the end
        bool isFolder;
        // A later entry of the same path replaces it: read and checked, but
        // not written.
        bool replaced;
    };

    juce::String checkEntriesAgainstEachOther() const;
    Outcome extractEntry (const Entry& entry, const juce::File& staging, const Progress& progress, juce::int64& done, juce::String& error) const;
    bool findConflict (const juce::File& target, juce::String& error) const;
    bool moveIntoPlace (LockedFolder& staging, const juce::File& target, juce::String& error) const;

    juce::File file;
    std::unique_ptr<PackageArchive> archive;
    std::vector<Entry> entries;
    juce::String refusal;
    juce::int64 entriesSize = 0;
    juce::int64 unpackedSize = 0;
    bool standardLibrary = false;
    bool patches = false;
    juce::StringArray libraryNames;
    juce::StringArray entryNames;

    JUCE_DECLARE_NON_COPYABLE (ContentPackage)
};
