#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// The ZIP archive of a content package, read by its own directory and
// checked before anything of it is used: the directory must end where the
// archive's end record says, every entry's local header must repeat its
// directory entry (name, method, checksum and sizes) and its data must lie
// inside the archive, and no two entries may share a byte (local header,
// extra field and data counted). The framework's ZIP reader takes all of this on trust
// and reads neither the checksums nor the sizes: an archive with a damaged
// entry unpacked into a file cut short or full of wrong bytes. Each entry
// is then read through a Reader, which checks the entry's bytes against its
// size and checksum while they are read.
class PackageArchive
{
public:
    struct Entry
    {
        int number = 0;              // its place in the directory, from 1
        juce::String name;           // as stored: valid UTF-8 without zero bytes
        juce::uint32 checksum = 0;   // CRC-32 of the unpacked bytes
        juce::int64 storedSize = 0;  // bytes in the archive
        juce::int64 size = 0;        // bytes once unpacked
        juce::int64 headerStart = 0; // its local header's first byte
        juce::int64 dataStart = 0;
        bool deflated = false;
        bool isSymbolicLink = false;
    };

    explicit PackageArchive (const juce::File& file);

    // Empty when every entry can be read; otherwise why not, then with no
    // entries. An archive that is damaged says so ("It is damaged: ...")
    // and names the entry, where one is to blame.
    const juce::String& getRefusal() const noexcept { return refusal; }
    const std::vector<Entry>& getEntries() const noexcept { return entries; }

    // The bytes of one entry, checked as they come: more than its size,
    // fewer, or bytes whose checksum is not its own make it damaged.
    class Reader
    {
    public:
        Reader (const PackageArchive& archive, const Entry& entry);
        ~Reader();

        // The entry's next bytes: their count; 0 once the entry has been
        // read whole and found right; -1 when it is damaged (getDamage says
        // how, naming the entry).
        int read (void* buffer, int maxBytes);
        const juce::String& getDamage() const noexcept { return damage; }

    private:
        int fail (const juce::String& what);

        const Entry& entry;
        std::unique_ptr<juce::InputStream> stream;
        juce::int64 count = 0;
        unsigned long checksum;
        juce::String damage;

        JUCE_DECLARE_NON_COPYABLE (Reader)
    };

private:
    juce::String readDirectory (juce::FileInputStream& in);
    juce::String findSharedBytes() const;

    juce::File file;
    std::vector<Entry> entries;
    juce::String refusal;

    JUCE_DECLARE_NON_COPYABLE (PackageArchive)
};
