#include "ContentPackage.h"

#include "platform/LockedFolder.h"
#include "platform/OutsideNames.h"
#include "platform/PlatformPaths.h"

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

// The path an entry name gives below a folder: "/" between names, none
// empty, no ".", nothing at the end, so that two spellings of one path
// ("a//b", "a/./b") are one path. The name has passed checkEntryName.
juce::String pathOf (const juce::String& normalisedName)
{
    auto pieces = juce::StringArray::fromTokens (normalisedName, "/", {});
    pieces.removeEmptyStrings();
    pieces.removeString (".");
    return pieces.joinIntoString ("/");
}

// A path below folder, taken as it is (the framework's getChildFile would
// read a leading "~" as a home folder).
juce::File below (const juce::File& folder, const juce::String& path)
{
    return juce::File (folder.getFullPathName() + "/" + path);
}

juce::String quoted (const juce::String& name) { return "\"" + name + "\""; }
} // namespace

ContentPackage::ContentPackage (const juce::File& packageFile)
    : file (packageFile)
{
    if (! file.existsAsFile())
    {
        refusal = "The file does not exist.";
        return;
    }

    archive = std::make_unique<PackageArchive> (file);

    if (refusal = archive->getRefusal(); refusal.isNotEmpty())
        return;

    std::set<juce::String> librariesSeen;

    for (const auto& stored : archive->getEntries())
    {
        const auto& rawName = stored.name;

        if (! OutsideNames::isValid (rawName))
        {
            refusal = "The entry number " + juce::String (stored.number) + " has a name that is not valid UTF-8 or holds control characters.";
            return;
        }

        if (isIgnoredEntry (rawName))
            continue;

        if (stored.isSymbolicLink)
        {
            refusal = "The entry " + quoted (rawName) + " is a symbolic link.";
            return;
        }

        if (const auto problem = checkEntryName (rawName); problem.isNotEmpty())
        {
            refusal = "The entry " + quoted (rawName) + " " + problem + ".";
            return;
        }

        const auto name = normalise (rawName);
        const auto path = pathOf (name);

        // "./": the target itself.
        if (path.isEmpty())
            continue;

        // Ignoring case: a data folder may lie on a file system that does.
        if (path.startsWithIgnoreCase (stagingFolderPrefix))
        {
            refusal = "The entry " + quoted (rawName) + " is named like the installer's own working folders (" + quoted (stagingFolderPrefix) + ").";
            return;
        }

        entries.push_back ({&stored, path, name.endsWithChar ('/'), false});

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

    // A path met again replaces the earlier entry, as extracting both in
    // turn would: the last one of each path is installed, in its place.
    // Looked up in a map, so a package of many entries is checked in linear
    // time.
    std::map<juce::String, size_t> lastOfPath;

    for (size_t k = 0; k < entries.size(); ++k)
        lastOfPath[entries[k].path] = k;

    for (size_t k = 0; k < entries.size(); ++k)
    {
        auto& entry = entries[k];
        entry.replaced = lastOfPath[entry.path] != k;
        unpackedSize += entry.isFolder ? 0 : entry.stored->size;

        if (entry.replaced)
            continue;

        entryNames.add (entry.path + (entry.isFolder ? "/" : ""));
        entriesSize += entry.isFolder ? 0 : entry.stored->size;
    }

    if (entryNames.isEmpty())
        refusal = "It holds no content.";
    else
        refusal = checkEntriesAgainstEachOther();
}

// Two entries whose paths make one path a file and a folder at once ("x"
// and "x/", or "x" and "x/y") cannot both be installed, whatever the disk
// holds: found before anything is written, not when the second one fails
// after the first has replaced a file.
juce::String ContentPackage::checkEntriesAgainstEachOther() const
{
    std::map<juce::String, const Entry*> files;

    for (const auto& entry : entries)
        if (! entry.isFolder)
            files[entry.path] = &entry;

    const auto conflict = [] (const Entry& file, const Entry& other)
    {
        return "Its entries " + quoted (file.stored->name) + " and " + quoted (other.stored->name)
               + " cannot both be installed: " + quoted (file.path) + " would be a file and a folder.";
    };

    for (const auto& entry : entries)
    {
        if (entry.isFolder)
            if (const auto file = files.find (entry.path); file != files.end())
                return conflict (*file->second, entry);

        for (auto slash = entry.path.indexOfChar ('/'); slash > 0; slash = entry.path.indexOfChar (slash + 1, '/'))
            if (const auto file = files.find (entry.path.substring (0, slash)); file != files.end())
                return conflict (*file->second, entry);
    }

    return {};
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
const PackageArchive::Entry* ContentPackage::findEntry (const juce::String& name) const
{
    const auto path = pathOf (name);

    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        if (entry->path == path)
            return entry->stored;

    return nullptr;
}

bool ContentPackage::isUnusuallyLarge() const
{
    return isUnusuallyLarge (unpackedSize, file.getSize());
}

bool ContentPackage::isUnusuallyLarge (juce::int64 unpacked, juce::int64 packageSize)
{
    return unpacked > largeUnpackedSize || unpacked / maxExpansionRatio > juce::jmax<juce::int64> (packageSize, 0);
}

void ContentPackage::removeUnfinishedInstalls (const juce::File& stagingParent)
{
    LockedFolder::removeAbandoned (stagingParent, stagingFolderPrefix);
}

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

    removeUnfinishedInstalls (stagingParent);

    if (findConflict (target, error))
        return Outcome::failed;

    LockedFolder staging (stagingParent, stagingFolderPrefix);

    if (! staging.isValid())
    {
        error = "Cannot create a folder in " + stagingParent.getFullPathName() + ".";
        return Outcome::failed;
    }

    auto outcome = Outcome::installed;
    juce::int64 done = 0;

    // Every entry, those that a later one replaces too: the whole package
    // is read and checked before the first of the user's files is replaced.
    for (const auto& entry : entries)
    {
        if (progress.shouldStop && progress.shouldStop())
        {
            outcome = Outcome::cancelled;
            break;
        }

        if (progress.update)
            progress.update (unpackedSize > 0 ? (double) done / (double) unpackedSize : 0.0,
                             below (target, entry.path).getFileName());

        outcome = extractEntry (entry, staging.getFile(), progress, done, error);

        if (outcome != Outcome::installed)
            break;
    }

    // Every file on the disk before it replaces one of the user's, and the
    // moves on it before the install is reported done: one sync of the file
    // system each, instead of one per file (65,000 entries took minutes).
    if (outcome == Outcome::installed && ! PlatformPaths::syncFileSystemOf (staging.getFile()))
    {
        error = "The installed files could not be written to the disk at " + staging.getFile().getFullPathName() + ".";
        outcome = Outcome::failed;
    }

    if (outcome == Outcome::installed && ! moveIntoPlace (staging, target, error))
        outcome = Outcome::failed;

    // The files are in place by now, their content on the disk already: only
    // the moves are left to write, and the install stands either way.
    if (outcome == Outcome::installed)
        PlatformPaths::syncFileSystemOf (target);

    staging.remove();

    if (outcome == Outcome::installed && progress.update)
        progress.update (1.0, {});

    return outcome;
}

ContentPackage::Outcome ContentPackage::extractEntry (const Entry& entry, const juce::File& staging, const Progress& progress, juce::int64& done, juce::String& error) const
{
    const auto destination = below (staging, entry.path);
    const auto fileName = destination.getFileName();
    const auto failure = [&] (const juce::String& why)
    {
        error = "An error occurred while unpacking " + fileName + ": '" + why + "'.";
        return Outcome::failed;
    };

    if (! destination.isAChildOf (staging))
        return failure ("the entry points outside its folder");

    if (entry.isFolder)
        return entry.replaced || destination.createDirectory() ? Outcome::installed : failure ("cannot create the folder");

    PackageArchive::Reader in (*archive, *entry.stored);
    std::unique_ptr<juce::FileOutputStream> out;

    // A replaced entry is read for its checks only.
    if (! entry.replaced)
    {
        // Unbuffered: every block goes to the file as it is written, and a
        // write that fails says so at once. The framework's flush would force
        // each file to the disk on its own; the install syncs once at its end
        // instead.
        if (destination.getParentDirectory().createDirectory() && destination.deleteFile())
            out = destination.createOutputStream (0);

        if (out == nullptr || ! out->openedOk())
            return failure ("cannot write the file");
    }

    juce::HeapBlock<char> buffer (65536);

    for (;;)
    {
        if (progress.shouldStop && progress.shouldStop())
            return Outcome::cancelled;

        // Checked as it is read: an entry longer than its size is not
        // written on (the disk-space test trusts the sizes), and one that
        // ends short or does not match its checksum fails the install.
        const auto got = in.read (buffer.get(), 65536);

        if (got < 0)
            return failure (in.getDamage());

        if (got == 0)
            break;

        if (out != nullptr && ! out->write (buffer.get(), (size_t) got))
            return failure ("cannot write the file");

        done += got;

        if (progress.update && unpackedSize > 0)
            progress.update ((double) done / (double) unpackedSize, fileName);
    }

    if (out != nullptr && out->getStatus().failed())
        return failure (out->getStatus().getErrorMessage());

    return Outcome::installed;
}

// Whatever on the disk would stop the moves half-way is found before
// anything is unpacked: a file where the package has a folder (or the other
// way round), and a folder that cannot be written in where something new
// is to be made. Each folder is looked at once, however many entries lie in
// it.
bool ContentPackage::findConflict (const juce::File& target, juce::String& error) const
{
    std::set<juce::String> foldersSeen;

    for (const auto& entry : entries)
    {
        if (entry.replaced)
            continue;

        const auto destination = below (target, entry.path);

        if (! destination.isAChildOf (target))
        {
            error = "The entry " + quoted (entry.path) + " points outside the folder it is installed into.";
            return true;
        }

        if (entry.isFolder ? destination.existsAsFile() : destination.isDirectory())
        {
            error = "Cannot install " + entry.path + ": " + destination.getFullPathName() + " is in the way.";
            return true;
        }

        if (entry.isFolder && destination.isDirectory())
            continue;

        // Up from the folder the entry lands in to the first that exists:
        // none of the way may be a file, and that one must take new names.
        auto folder = destination.getParentDirectory();

        if (! foldersSeen.insert (folder.getFullPathName()).second)
            continue;

        while (! folder.isDirectory() && folder.isAChildOf (target))
        {
            if (folder.existsAsFile())
            {
                error = "Cannot install " + entry.path + ": " + folder.getFullPathName() + " is a file.";
                return true;
            }

            folder = folder.getParentDirectory();
        }

        if (! PlatformPaths::canWriteIn (folder))
        {
            error = "Cannot install " + entry.path + ": " + folder.getFullPathName() + " cannot be written in.";
            return true;
        }
    }

    return false;
}

bool ContentPackage::moveIntoPlace (LockedFolder& stagingFolder, const juce::File& target, juce::String& error) const
{
    const auto& staging = stagingFolder.getFile();

    // A copy that a stop leaves beside the user's file is known to the
    // staging folder, and goes with it at the next start.
    const auto recordCopy = [&stagingFolder] (const juce::File& copy)
    { return stagingFolder.recordOutsideFile (copy); };

    for (const auto& entry : entries)
    {
        if (entry.replaced)
            continue;

        const auto destination = below (target, entry.path);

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
        if (! destination.getParentDirectory().createDirectory() || ! PlatformPaths::replaceFile (below (staging, entry.path), destination, recordCopy))
        {
            error = "Cannot write " + destination.getFullPathName() + ".";
            return false;
        }
    }

    return true;
}
