#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// A ".vesk" content package as the installer reads it: a ZIP archive whose
// entries are paths relative to the data folder or, in a package of the
// standard factory library, relative to the libraries folder.
//
// Packages come from outside, so the whole archive is checked before a byte
// is written: an entry whose name is absolute, climbs out with "..", or is a
// symbolic link makes the package refused, and so does a file that is not a
// ZIP archive. Installation extracts into a staging folder beside the target
// (same file system) and moves the files into place only once every entry
// has been extracted, so a failed or cancelled installation leaves the
// libraries as they were.
class ContentPackage
{
public:
    static constexpr const char* fileExtension = ".vesk";
    static constexpr const char* standardLibraryName = "Plexa Standard Library";

    // Limits on what a package may ask of the installer. Real packages hold
    // a few thousand entries a handful of folders deep; the limits keep
    // the check and the installation linear in the package's size.
    static constexpr int maxEntries = 200000;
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
    // True when the entries are relative to the libraries folder.
    bool isStandardLibraryPackage() const noexcept { return standardLibrary; }
    bool hasPatches() const noexcept { return patches; }
    // Libraries named by patch entries "Libraries/<name>/...", in order of
    // first appearance.
    const juce::StringArray& getLibraryNames() const noexcept { return libraryNames; }
    // Names of the entries that are installed, with "/" separators.
    const juce::StringArray& getEntryNames() const noexcept { return entryNames; }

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
    // and deleting none. The staging folder is made (and removed again)
    // inside stagingParent, which must lie on target's file system. On
    // failed, error names the file and the cause. On anything but installed
    // nothing below target has changed.
    Outcome install (const juce::File& target, const juce::File& stagingParent, const Progress& progress, juce::String& error) const;

private:
    struct Entry
    {
        int index;
        juce::String name;
        juce::int64 size;
        bool isFolder;
    };

    Outcome extractEntry (const Entry& entry, const juce::File& staging, const Progress& progress, juce::int64& done, juce::String& error) const;
    bool findConflict (const juce::File& target, juce::String& error) const;
    bool moveIntoPlace (const juce::File& staging, const juce::File& target, juce::String& error) const;

    juce::File file;
    std::unique_ptr<juce::ZipFile> zip;
    std::vector<Entry> entries;
    juce::String refusal;
    juce::int64 entriesSize = 0;
    bool standardLibrary = false;
    bool patches = false;
    juce::StringArray libraryNames;
    juce::StringArray entryNames;

    JUCE_DECLARE_NON_COPYABLE (ContentPackage)
};
