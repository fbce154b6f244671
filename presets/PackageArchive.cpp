#include "PackageArchive.h"

#include "platform/OutsideNames.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace
{
constexpr juce::uint32 localHeaderSignature = 0x04034b50;
constexpr juce::uint32 directoryEntrySignature = 0x02014b50;
constexpr juce::uint32 endRecordSignature = 0x06054b50;
constexpr juce::uint32 zip64LocatorSignature = 0x07064b50;

constexpr int endRecordSize = 22;
constexpr int maxCommentSize = 65535;
constexpr int directoryEntrySize = 46;
constexpr int localHeaderSize = 30;

// What marks a field as kept in the ZIP64 records instead.
constexpr juce::uint32 zip64Marker = 0xffffffff;

constexpr int encryptedFlag = 1;
// Checksum and sizes follow the data instead of the local header.
constexpr int dataDescriptorFlag = 8;

constexpr int storedMethod = 0;
constexpr int deflatedMethod = 8;

juce::uint32 readLittleEndian (const unsigned char* p, int numBytes)
{
    juce::uint32 value = 0;

    for (int i = numBytes; --i >= 0;)
        value = (value << 8) | p[i];

    return value;
}

juce::String quoted (const juce::String& name) { return "\"" + name + "\""; }

juce::String damaged (const juce::String& what) { return "It is damaged: " + what + "."; }

// The entry's local header, which must repeat its directory entry: the name
// (byte for byte), the method, whether it is encrypted and, unless they
// follow the data, checksum and sizes. Moves the entry's start from its
// header to its data, which must end before the directory. what names the
// entry in a message.
juce::String checkLocalHeader (juce::FileInputStream& in, PackageArchive::Entry& entry, int method, juce::uint32 flags, const char* rawName, size_t nameLength, juce::int64 directoryStart, const juce::String& what)
{
    const auto headerLength = localHeaderSize + (int) nameLength;
    const auto mismatch = damaged (what + " does not match its local header");
    juce::HeapBlock<unsigned char> header ((size_t) headerLength);

    if (entry.dataStart + headerLength > directoryStart
        || ! in.setPosition (entry.dataStart)
        || in.read (header.get(), headerLength) != headerLength
        || readLittleEndian (header, 4) != localHeaderSignature)
        return mismatch;

    const auto localFlags = readLittleEndian (header + 6, 2);

    if ((int) readLittleEndian (header + 8, 2) != method
        || (localFlags & encryptedFlag) != (flags & encryptedFlag)
        || readLittleEndian (header + 26, 2) != nameLength
        || std::memcmp (header + localHeaderSize, rawName, nameLength) != 0)
        return mismatch;

    if ((localFlags & dataDescriptorFlag) == 0
        && (readLittleEndian (header + 14, 4) != entry.checksum
            || readLittleEndian (header + 18, 4) != entry.storedSize
            || readLittleEndian (header + 22, 4) != entry.size))
        return mismatch;

    entry.dataStart += headerLength + readLittleEndian (header + 28, 2);

    if (entry.dataStart + entry.storedSize > directoryStart)
        return damaged (what + " reaches beyond its data");

    return {};
}
} // namespace

PackageArchive::PackageArchive (const juce::File& packageFile)
    : file (packageFile)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
    {
        refusal = "It cannot be read.";
        return;
    }

    // A local header or an end record (an archive without entries):
    // anything else is no ZIP archive, whatever its name says.
    unsigned char magic[4] = {};
    const auto signature = in.read (magic, 4) == 4 ? readLittleEndian (magic, 4) : 0;

    if (signature != localHeaderSignature && signature != endRecordSignature)
    {
        refusal = "It is not a ZIP archive.";
        return;
    }

    refusal = readDirectory (in);

    if (refusal.isNotEmpty())
        entries.clear();
}

juce::String PackageArchive::readDirectory (juce::FileInputStream& in)
{
    // The end record is the last thing in the archive but for its comment,
    // whose length it gives: the one whose comment ends the file is the
    // archive's. Without one the archive has been cut short.
    const auto fileSize = in.getTotalLength();
    const auto tailSize = (int) juce::jmin<juce::int64> (fileSize, endRecordSize + maxCommentSize);
    juce::HeapBlock<unsigned char> tail ((size_t) juce::jmax (1, tailSize));

    if (! in.setPosition (fileSize - tailSize) || in.read (tail.get(), tailSize) != tailSize)
        return "It cannot be read.";

    int end = -1;

    for (int i = tailSize - endRecordSize; i >= 0 && end < 0; --i)
        if (readLittleEndian (tail + i, 4) == endRecordSignature && i + endRecordSize + (int) readLittleEndian (tail + i + 20, 2) == tailSize)
            end = i;

    if (end < 0)
        return damaged ("its end is missing (the file may have been cut short)");

    const auto* record = tail + end;
    const auto numEntries = (int) readLittleEndian (record + 10, 2);
    const auto directorySize = (juce::int64) readLittleEndian (record + 12, 4);
    const auto directoryStart = (juce::int64) readLittleEndian (record + 16, 4);
    const auto endStart = fileSize - tailSize + end;

    const auto hasZip64Locator = end >= 20 && readLittleEndian (tail + end - 20, 4) == zip64LocatorSignature;

    if (hasZip64Locator || directorySize == zip64Marker || directoryStart == zip64Marker)
        return "It is a ZIP64 archive, which cannot be read.";

    if (readLittleEndian (record + 4, 2) != 0 || readLittleEndian (record + 6, 2) != 0)
        return "It is split over several disks, which cannot be read.";

    // The directory lies right before the end record, and both of the end
    // record's counts of its entries agree.
    if ((int) readLittleEndian (record + 8, 2) != numEntries || directoryStart + directorySize != endStart)
        return damaged ("its directory of entries does not match its end record");

    juce::MemoryBlock directory;

    if (! in.setPosition (directoryStart) || in.readIntoMemoryBlock (directory, (ssize_t) directorySize) != (size_t) directorySize)
        return "It cannot be read.";

    const auto* bytes = static_cast<const unsigned char*> (directory.getData());
    const auto available = (size_t) directorySize;
    size_t position = 0;
    entries.reserve ((size_t) numEntries);

    for (int i = 0; i < numEntries; ++i)
    {
        const auto* header = bytes + position;
        const auto number = juce::String (i + 1);

        if (position + directoryEntrySize > available || readLittleEndian (header, 4) != directoryEntrySignature)
            return damaged ("the entry number " + number + " of its directory is missing");

        const auto nameLength = (size_t) readLittleEndian (header + 28, 2);
        const auto entryLength = directoryEntrySize + nameLength + readLittleEndian (header + 30, 2) + readLittleEndian (header + 32, 2);

        if (position + entryLength > available)
            return damaged ("the entry number " + number + " of its directory is cut short");

        // Checked on the bytes, before any string is made of them: the
        // framework's string code reads past the end of invalid UTF-8.
        const auto* rawName = reinterpret_cast<const char*> (header + directoryEntrySize);
        const auto validName = OutsideNames::isValidUtf8 (rawName, nameLength) && std::memchr (rawName, 0, nameLength) == nullptr;

        Entry entry;
        entry.number = i + 1;
        entry.name = validName ? juce::String::fromUTF8 (rawName, (int) nameLength) : juce::String();
        entry.checksum = readLittleEndian (header + 16, 4);
        entry.storedSize = readLittleEndian (header + 20, 4);
        entry.size = readLittleEndian (header + 24, 4);
        entry.headerStart = readLittleEndian (header + 42, 4);
        entry.dataStart = entry.headerStart; // until the local header is checked
        entry.isSymbolicLink = ((readLittleEndian (header + 38, 4) >> 28) & 0xf) == 0xa;

        const auto flags = readLittleEndian (header + 8, 2);
        const auto method = (int) readLittleEndian (header + 10, 2);
        entry.deflated = method == deflatedMethod;

        if (entry.storedSize == zip64Marker || entry.size == zip64Marker || entry.dataStart == zip64Marker)
            return "It is a ZIP64 archive, which cannot be read.";

        // Damage first: a name changed in one copy of it is damage, not a
        // name.
        const auto what = "the entry " + (validName ? quoted (entry.name) : "number " + number);

        if (const auto problem = checkLocalHeader (in, entry, method, flags, rawName, nameLength, directoryStart, what); problem.isNotEmpty())
            return problem;

        if (! validName)
            return "The entry number " + number + " has a name that is not valid UTF-8.";

        if ((flags & encryptedFlag) != 0)
            return "The entry " + quoted (entry.name) + " is encrypted.";

        if (method != storedMethod && method != deflatedMethod)
            return "The entry " + quoted (entry.name) + " is compressed by a method that cannot be read.";

        if (method == storedMethod && entry.storedSize != entry.size)
            return damaged ("the entry " + quoted (entry.name) + " is stored with two different sizes");

        entries.push_back (entry);
        position += entryLength;
    }

    if (position != available)
        return damaged ("its directory of entries does not match its end record");

    return findSharedBytes();
}

// Each entry owns its bytes: a directory whose entries point at one local
// header, or whose local header's extra field or data reaches into the next
// entry, unpacks the same bytes again and again (a package of a few
// kilobytes claimed terabytes that way). Sorted by where they begin, each
// entry must end before the next one begins.
juce::String PackageArchive::findSharedBytes() const
{
    std::vector<const Entry*> byStart;
    byStart.reserve (entries.size());

    for (const auto& entry : entries)
        byStart.push_back (&entry);

    std::sort (byStart.begin(), byStart.end(), [] (const Entry* a, const Entry* b)
               { return a->headerStart != b->headerStart ? a->headerStart < b->headerStart : a->number < b->number; });

    for (size_t i = 1; i < byStart.size(); ++i)
    {
        const auto& before = *byStart[i - 1];
        const auto& after = *byStart[i];

        if (before.dataStart + before.storedSize > after.headerStart)
        {
            const auto& first = before.number < after.number ? before : after;
            const auto& second = before.number < after.number ? after : before;
            return "Its entries number " + juce::String (first.number) + " (" + quoted (first.name) + ") and number " + juce::String (second.number)
                   + " (" + quoted (second.name) + ") share bytes of the archive: every entry must have its own.";
        }
    }

    return {};
}

//==============================================================================
PackageArchive::Reader::Reader (const PackageArchive& archive, const Entry& entryToRead)
    : entry (entryToRead)
    , checksum (crc32 (0, nullptr, 0))
{
    auto in = std::make_unique<juce::FileInputStream> (archive.file);

    if (! in->openedOk())
        return;

    stream = std::make_unique<juce::SubregionStream> (in.release(), entry.dataStart, entry.storedSize, true);

    if (entry.deflated)
        stream = std::make_unique<juce::GZIPDecompressorInputStream> (stream.release(), true, juce::GZIPDecompressorInputStream::deflateFormat, entry.size);
}

PackageArchive::Reader::~Reader() = default;

int PackageArchive::Reader::read (void* buffer, int maxBytes)
{
    if (damage.isNotEmpty())
        return -1;

    if (stream == nullptr)
        return fail ("cannot be read");

    // The decompressor ends its stream at the first error of the data, as
    // if the entry ended there: only the size and the checksum tell.
    const auto got = stream->read (buffer, maxBytes);

    if (got < 0)
        return fail ("cannot be read");

    if (got == 0)
    {
        if (count != entry.size)
            return fail ("is shorter than its size says");

        if (checksum != entry.checksum)
            return fail ("does not match its checksum");

        return 0;
    }

    count += got;

    if (count > entry.size)
        return fail ("is longer than its size says");

    checksum = crc32 (checksum, static_cast<const Bytef*> (buffer), (uInt) got);
    return got;
}

int PackageArchive::Reader::fail (const juce::String& what)
{
    damage = "the package is damaged: the entry " + quoted (entry.name) + " " + what;
    return -1;
}
