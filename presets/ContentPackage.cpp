#include "ContentPackage.h"

namespace
{
juce::String normalise (const juce::String& entryName)
{
    return entryName.replaceCharacter ('\\', '/');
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

    zip = std::make_unique<juce::ZipFile> (file);

    for (int i = 0; i < zip->getNumEntries(); ++i)
    {
        const auto* entry = zip->getEntry (i);
        const auto& rawName = entry->filename;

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

        // A name met again replaces the earlier entry, as extracting both in
        // turn would.
        const auto name = normalise (rawName);
        if (const auto earlier = entryNames.indexOf (name); earlier >= 0)
        {
            entries.erase (entries.begin() + earlier);
            entryNames.remove (earlier);
        }

        entries.push_back ({i, name, entry->uncompressedSize, name.endsWithChar ('/')});
        entryNames.add (name);
        entriesSize += entry->uncompressedSize;

        if (rawName.startsWith (standardLibraryName))
            standardLibrary = true;

        if (isPatchEntry (rawName))
        {
            patches = true;

            if (rawName.startsWith ("Libraries"))
            {
                const auto pieces = juce::StringArray::fromTokens (name, "/", {});
                if (pieces.size() >= 2)
                    libraryNames.addIfNotAlreadyThere (pieces[1]);
            }
        }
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
    const auto path = normalise (name);

    if (path.isEmpty())
        return "has no name";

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

    if (outcome == Outcome::installed && ! moveIntoPlace (staging, target, error))
        outcome = Outcome::failed;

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
    std::unique_ptr<juce::FileOutputStream> out (made && destination.deleteFile() ? destination.createOutputStream() : nullptr);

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

    out->flush();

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

        if (! destination.getParentDirectory().createDirectory() || ! staging.getChildFile (entry.name).moveFileTo (destination))
        {
            error = "Cannot write " + destination.getFullPathName() + ".";
            return false;
        }
    }

    return true;
}
