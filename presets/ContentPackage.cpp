#include "ContentPackage.h"

#include "platform/OutsideNames.h"
#include "platform/PlatformPaths.h"

#include <cstring>
#include <map>
#include <set>

namespace
{
// Names made on a Mac come with their accents decomposed; installed, they
// must match the names patches and the database use.
juce::String normalise (const juce::String& entryName)
{
    return OutsideNames::toComposedForm (entryName.replaceCharacter ('\\', '/'));
}

// Local file header or end of central directory (an archive without
// entries): anything else is no ZIP archive, whatever its name says.
bool startsLikeZip (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return false;

    char magic[4] = {};
    if (in.read (magic, 4) != 4)
        return false;

    return magic[0] == 'P' && magic[1] == 'K' && ((magic[2] == 3 && magic[3] == 4) || (magic[2] == 5 && magic[3] == 6));
}

juce::uint32 readLittleEndian (const unsigned char* p, int numBytes)
{
    juce::uint32 value = 0;

    for (int i = numBytes; --i >= 0;)
        value = (value << 8) | p[i];

    return value;
}

// The entry names as the archive's central directory stores them, checked
// before the framework's ZIP reader turns them into strings: it reads past
// its buffer on invalid UTF-8, and the strings it makes of it corrupt the
// heap later. Empty when the names may be read; otherwise why not. An
// archive whose directory cannot be found is left to the framework's reader
// (which then finds no entries).
juce::String checkRawEntryNames (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    // The end record lies within the last 22 + 65535 bytes (its comment).
    const auto fileSize = in.getTotalLength();
    const auto tailSize = (int) juce::jmin<juce::int64> (fileSize, 22 + 65535);
    juce::HeapBlock<unsigned char> tail ((size_t) tailSize);

    if (! in.setPosition (fileSize - tailSize) || in.read (tail.get(), tailSize) != tailSize)
        return {};

    int end = -1;

    for (int i = tailSize - 22; i >= 0 && end < 0; --i)
        if (readLittleEndian (tail + i, 4) == 0x06054b50)
            end = i;

    if (end < 0)
        return {};

    const auto numEntries = (int) readLittleEndian (tail + end + 10, 2);
    const auto directorySize = (juce::int64) readLittleEndian (tail + end + 12, 4);
    const auto directoryStart = (juce::int64) readLittleEndian (tail + end + 16, 4);

    if (numEntries > ContentPackage::maxEntries)
        return "It holds more than " + juce::String (ContentPackage::maxEntries) + " entries.";

    if (directoryStart + directorySize > fileSize)
        return {};

    juce::MemoryBlock directory;

    if (! in.setPosition (directoryStart) || in.readIntoMemoryBlock (directory, (ssize_t) directorySize) != (size_t) directorySize)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (directory.getData());
    size_t position = 0;

    for (int i = 0; i < numEntries && position + 46 <= directory.getSize(); ++i)
    {
        if (readLittleEndian (bytes + position, 4) != 0x02014b50)
            break;

        const auto nameLength = (size_t) readLittleEndian (bytes + position + 28, 2);
        const auto entryLength = 46 + nameLength + readLittleEndian (bytes + position + 30, 2) + readLittleEndian (bytes + position + 32, 2);

        if (position + 46 + nameLength > directory.getSize())
            break;

        const auto* name = reinterpret_cast<const char*> (bytes + position + 46);

        if (! OutsideNames::isValidUtf8 (name, nameLength) || std::memchr (name, 0, nameLength) != nullptr)
            return "The entry number " + juce::String (i + 1) + " has a name that is not valid UTF-8.";

        position += entryLength;
    }

    return {};
}
} // namespace

ContentPackage::ContentPackage (const juce::File& packageFile)
    : file (packageFile)
{
    if (! file.existsAsFile())
    {
        refusal = "The file does not exist.";
        return;
    }

    if (! startsLikeZip (file))
    {
        refusal = "It is not a ZIP archive.";
        return;
    }

    if (refusal = checkRawEntryNames (file); refusal.isNotEmpty())
        return;

    zip = std::make_unique<juce::ZipFile> (file);

    if (zip->getNumEntries() > maxEntries)
    {
        refusal = "It holds more than " + juce::String (maxEntries) + " entries.";
        return;
    }

    // A name met again replaces the earlier entry, as extracting both in
    // turn would: the last one of each name is kept, in its place. Looked up
    // in a map, so a package of many entries is checked in linear time.
    std::vector<Entry> all;
    std::map<juce::String, size_t> lastOfName;
    std::set<juce::String> librariesSeen;

    for (int i = 0; i < zip->getNumEntries(); ++i)
    {
        const auto* entry = zip->getEntry (i);
        const auto& rawName = entry->filename;

        // The framework's ZIP reader may find a central directory that the
        // check of the raw names did not (an archive can hold several), so
        // its names are checked again here, on their bytes, before any
        // string call walks them.
        if (! OutsideNames::isValid (rawName))
        {
            refusal = "The entry number " + juce::String (i + 1) + " has a name that is not valid UTF-8 or holds control characters.";
            return;
        }

        if (isIgnoredEntry (rawName))
            continue;

        if (entry->isSymbolicLink)
        {
            refusal = "The entry \"" + rawName + "\" is a symbolic link.";
            return;
        }

        if (const auto problem = checkEntryName (rawName); problem.isNotEmpty())
        {
            refusal = "The entry \"" + rawName + "\" " + problem + ".";
            return;
        }

        if (entry->uncompressedSize < 0)
        {
            refusal = "The entry \"" + rawName + "\" has no valid size.";
            return;
        }

        const auto name = normalise (rawName);
        lastOfName[name] = all.size();
        all.push_back ({i, name, entry->uncompressedSize, name.endsWithChar ('/')});

        if (rawName.startsWith (standardLibraryName))
            standardLibrary = true;

        if (isPatchEntry (rawName))
        {
            patches = true;

            if (rawName.startsWith ("Libraries"))
            {
                const auto pieces = juce::StringArray::fromTokens (name, "/", {});
                if (pieces.size() >= 2 && librariesSeen.insert (pieces[1]).second)
                    libraryNames.add (pieces[1]);
            }
        }
    }

    for (size_t k = 0; k < all.size(); ++k)
    {
        if (lastOfName[all[k].name] != k)
            continue;

        entries.push_back (all[k]);
        entryNames.add (all[k].name);
        entriesSize += all[k].size;
    }

    if (entries.empty())
        refusal = "It holds no content.";
}

ContentPackage::~ContentPackage() = default;

bool ContentPackage::isIgnoredEntry (const juce::String& name)
{
    return name.endsWith (".DS_Store") || name.startsWith ("__MACOSX");
}

bool ContentPackage::isPatchEntry (const juce::String& name)
{
    return name.endsWith (".plexa") || name.endsWith (".plxl");
}

juce::String ContentPackage::checkEntryName (const juce::String& name)
{
    // Checked on its bytes first: the framework's string calls (normalise's
    // among them) read past the end of invalid UTF-8.
    if (! OutsideNames::isValid (name))
        return "has a name that is not valid UTF-8 or holds control characters";

    const auto path = normalise (name);

    if (path.isEmpty())
        return "has no name";

    if (path.getNumBytesAsUTF8() > (size_t) maxEntryNameBytes)
        return "has a name longer than " + juce::String (maxEntryNameBytes) + " bytes";

    if (path.length() - path.removeCharacters ("/").length() > maxEntryDepth)
        return "lies more than " + juce::String (maxEntryDepth) + " folders deep";

    const bool driveLetter = path.length() >= 2 && juce::CharacterFunctions::isLetter (path[0]) && path[1] == ':';

    if (path.startsWithChar ('/') || driveLetter)
        return "has an absolute path";

    for (const auto& piece : juce::StringArray::fromTokens (path, "/", {}))
        if (piece == "..")
            return "points outside the folder it is installed into";

    if (path.containsChar (0))
        return "has an invalid name";

    return {};
}

//==============================================================================
ContentPackage::Outcome ContentPackage::install (const juce::File& target, const juce::File& stagingParent, const Progress& progress, juce::String& error) const
{
    if (! isValid())
    {
        error = refusal;
        return Outcome::failed;
    }

    if (! target.createDirectory() || ! stagingParent.createDirectory())
    {
        error = "Cannot create the folder " + target.getFullPathName() + ".";
        return Outcome::failed;
    }

    if (findConflict (target, error))
        return Outcome::failed;

    const auto staging = stagingParent.getNonexistentChildFile (".plexa-install", {}, false);

    if (! staging.createDirectory())
    {
        error = "Cannot create the folder " + staging.getFullPathName() + ".";
        return Outcome::failed;
    }

    auto outcome = Outcome::installed;
    juce::int64 done = 0;

    for (const auto& entry : entries)
    {
        if (progress.shouldStop && progress.shouldStop())
        {
            outcome = Outcome::cancelled;
            break;
        }

        if (progress.update)
            progress.update (entriesSize > 0 ? (double) done / (double) entriesSize : 0.0,
                             target.getChildFile (entry.name).getFileName());

        outcome = extractEntry (entry, staging, progress, done, error);

        if (outcome != Outcome::installed)
            break;
    }

    // Every file on the disk before it replaces one of the user's, and the
    // moves on it before the install is reported done: one sync of the file
    // system each, instead of one per file (65,000 entries took minutes).
    if (outcome == Outcome::installed && ! PlatformPaths::syncFileSystemOf (staging))
    {
        error = "The installed files could not be written to the disk at " + staging.getFullPathName() + ".";
        outcome = Outcome::failed;
    }

    if (outcome == Outcome::installed && ! moveIntoPlace (staging, target, error))
        outcome = Outcome::failed;

    // The files are in place by now, their content on the disk already: only
    // the moves are left to write, and the install stands either way.
    if (outcome == Outcome::installed)
        PlatformPaths::syncFileSystemOf (target);

    staging.deleteRecursively();

    if (outcome == Outcome::installed && progress.update)
        progress.update (1.0, {});

    return outcome;
}

ContentPackage::Outcome ContentPackage::extractEntry (const Entry& entry, const juce::File& staging, const Progress& progress, juce::int64& done, juce::String& error) const
{
    const auto destination = staging.getChildFile (entry.name);
    const auto fileName = destination.getFileName();

    if (! destination.isAChildOf (staging))
    {
        error = "An error occurred while unpacking " + fileName + ": 'the entry points outside its folder'.";
        return Outcome::failed;
    }

    if (entry.isFolder)
    {
        if (destination.createDirectory())
            return Outcome::installed;

        error = "An error occurred while unpacking " + fileName + ": 'cannot create the folder'.";
        return Outcome::failed;
    }

    std::unique_ptr<juce::InputStream> in (zip->createStreamForEntry (entry.index));
    const auto made = destination.getParentDirectory().createDirectory();
    // Unbuffered: every block goes to the file as it is written, and a write
    // that fails says so at once. The framework's flush would force each file
    // to the disk on its own; the install syncs once at its end instead.
    std::unique_ptr<juce::FileOutputStream> out (made && destination.deleteFile() ? destination.createOutputStream (0) : nullptr);

    if (in == nullptr || out == nullptr || ! out->openedOk())
    {
        error = "An error occurred while unpacking " + fileName + ": '" + (in == nullptr ? "cannot read the entry" : "cannot write the file") + "'.";
        return Outcome::failed;
    }

    juce::HeapBlock<char> buffer (65536);
    juce::int64 written = 0;

    for (;;)
    {
        if (progress.shouldStop && progress.shouldStop())
            return Outcome::cancelled;

        const auto got = in->read (buffer.get(), 65536);

        if (got < 0)
        {
            error = "An error occurred while unpacking " + fileName + ": 'the entry is damaged'.";
            return Outcome::failed;
        }

        if (got == 0)
            break;

        // The disk-space test trusts the declared sizes: an entry that
        // inflates beyond its own is not written on.
        written += got;
        if (written > entry.size)
        {
            error = "An error occurred while unpacking " + fileName + ": 'the entry is larger than it says'.";
            return Outcome::failed;
        }

        if (! out->write (buffer.get(), (size_t) got))
        {
            error = "An error occurred while unpacking " + fileName + ": 'cannot write the file'.";
            return Outcome::failed;
        }

        done += got;

        if (progress.update && entriesSize > 0)
            progress.update ((double) done / (double) entriesSize, fileName);
    }

    if (out->getStatus().failed())
    {
        error = "An error occurred while unpacking " + fileName + ": '" + out->getStatus().getErrorMessage() + "'.";
        return Outcome::failed;
    }

    return Outcome::installed;
}

// A file where the package has a folder (or the other way round) would stop
// the moves half-way: found before anything is extracted.
bool ContentPackage::findConflict (const juce::File& target, juce::String& error) const
{
    for (const auto& entry : entries)
    {
        const auto destination = target.getChildFile (entry.name);

        if (! destination.isAChildOf (target))
        {
            error = "The entry \"" + entry.name + "\" points outside the folder it is installed into.";
            return true;
        }

        if (entry.isFolder ? destination.existsAsFile() : destination.isDirectory())
        {
            error = "Cannot install " + entry.name + ": " + destination.getFullPathName() + " is in the way.";
            return true;
        }

        for (auto parent = destination.getParentDirectory(); parent != target && parent.isAChildOf (target); parent = parent.getParentDirectory())
        {
            if (parent.existsAsFile())
            {
                error = "Cannot install " + entry.name + ": " + parent.getFullPathName() + " is a file.";
                return true;
            }
        }
    }

    return false;
}

bool ContentPackage::moveIntoPlace (const juce::File& staging, const juce::File& target, juce::String& error) const
{
    for (const auto& entry : entries)
    {
        const auto destination = target.getChildFile (entry.name);

        if (entry.isFolder)
        {
            if (! destination.createDirectory())
            {
                error = "Cannot create the folder " + destination.getFullPathName() + ".";
                return false;
            }
            continue;
        }

        // One rename over the user's file: it is the old file or the new one
        // whenever the install stops (the framework's move removes it first).
        if (! destination.getParentDirectory().createDirectory() || ! PlatformPaths::replaceFile (staging.getChildFile (entry.name), destination))
        {
            error = "Cannot write " + destination.getFullPathName() + ".";
            return false;
        }
    }

    return true;
}
