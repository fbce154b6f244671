/*
 * Turns a library name and a stored path into a file on disk, and a file back into such a pair.
 * Both directions measure from the folder getKindFolderOf builds, where an empty library name
 * stands for the data folder itself. Folders come from the settings callable on each call, so none
 * is cached here. An empty File or string means that nothing fits. The free functions at the end
 * work on the path text alone.
 */
#include "LibraryPathResolver.h"

#include "platform/PlatformPaths.h"

namespace
{
constexpr const char* librariesFolderName = "Libraries";

juce::StringArray splitAtSlashes (const juce::String& path)
{
    return juce::StringArray::fromTokens (path, "/", {});
}
} // namespace

LibraryPathResolver::LibraryPathResolver (SettingsSource source, const juce::String& kind)
    : settings (std::move (source))
    , kindFolder (kind)
{
}

juce::File LibraryPathResolver::getKindFolderOf (const juce::String& library) const
{
    auto dataFolder = settings().getDataDirectory();

    if (library.isEmpty())
        return dataFolder.getChildFile (kindFolder);

    // splitLibraryPath hands out names unchecked; one refused here gives an empty File, which
    // resolveFile passes on and getBrowseFolder replaces.
    if (! PlatformPaths::isSafeName (library))
        return {};

    return dataFolder.getChildFile (librariesFolderName).getChildFile (library).getChildFile (kindFolder);
}

juce::String LibraryPathResolver::getRelativePath (const juce::String& library, const juce::File& file) const
{
    auto base = getKindFolderOf (library);

    // The kind folder itself, like a file outside it, is given as a full path.
    if (base != juce::File() && file != base && PlatformPaths::isInside (base, file))
        return PlatformPaths::toStoredRelativePath (base, file);

    return file.getFullPathName().replaceCharacter ('\\', '/');
}

juce::String LibraryPathResolver::getLibraryName (const juce::File& file) const
{
    auto librariesFolder = settings().getLibrariesFolder();

    if (! PlatformPaths::isInside (librariesFolder, file))
        return {};

    auto pieces = splitAtSlashes (PlatformPaths::toStoredRelativePath (librariesFolder, file));

    // With the kind "Samples", "Piano/Samples/a.wav" gives "Piano", while "Piano/Samples" has only
    // two pieces and gives nothing.
    if (pieces.size() > 2 && pieces[1] == kindFolder)
        return pieces[0];

    return {};
}

juce::File LibraryPathResolver::resolveFile (const juce::String& library, const juce::String& path) const
{
    if (PlatformPaths::isNativeAbsolute (path))
        return juce::File (path);

    auto base = getKindFolderOf (library);

    if (base == juce::File())
        return {};

    if (PlatformPaths::splitStoredPath (path).isEmpty())
        return base;

    return PlatformPaths::resolveInside (base, path);
}

juce::String LibraryPathResolver::splitLibraryPath (juce::String& path) const
{
    auto pieces = splitAtSlashes (path.replaceCharacter ('\\', '/'));

    // "Libraries/Piano/Samples/a.wav" returns "Piano" and leaves "a.wav" in path; without a match
    // path keeps its text, backslashes included.
    if (pieces.size() > 3 && pieces[0] == librariesFolderName && pieces[2] == kindFolder)
    {
        auto library = pieces[1];
        pieces.removeRange (0, 3);
        path = pieces.joinIntoString ("/");
        return library;
    }

    return {};
}

juce::String LibraryPathResolver::getBrowseFolder (const juce::String& library, const juce::String& path) const
{
    if (isRootedPath (path))
        return {};

    auto candidate = resolveFile (library, path);

    // A reference that leads outside its folder opens the chooser in the
    // folder it should have named.
    if (candidate == juce::File())
        candidate = getKindFolderOf (library);

    if (candidate == juce::File())
        candidate = settings().getDataDirectory().getChildFile (kindFolder);

    if (! candidate.isDirectory())
        candidate = candidate.getParentDirectory();

    return candidate.getFullPathName();
}

// A leading "/" does not count as rooted here.
bool isRootedPath (const juce::String& path)
{
    return path.startsWithChar ('\\') || (path.length() > 1 && path[1] == ':');
}

juce::String lastPathPart (const juce::String& path)
{
    // With no separator both searches give -1, so the substring starts at 0 and the whole text is
    // returned.
    const auto separator = juce::jmax (path.lastIndexOfChar ('\\'), path.lastIndexOfChar ('/'));
    return path.substring (separator + 1);
}

bool normaliseLibraryRelativePath (juce::String& path)
{
    path = path.replaceCharacter ('\\', '/');

#if JUCE_WINDOWS
    // Names Windows cannot hold: a ":" (but a drive's) and a leading blank.
    auto hadSlashBlank = path.contains ("/ ");
    if (hadSlashBlank)
        path = path.replace ("/ ", "/");

    // The drive's colon is kept: "C:/a:b" becomes "C:/a_b".
    if (path.length() > 1 && path[1] == ':')
        path = path.substring (0, 2) + path.substring (2).replaceCharacter (':', '_');
    else
        path = path.replaceCharacter (':', '_');

    // True reports removed blanks only, not replaced colons or backslashes.
    return hadSlashBlank;
#else
    // Both are legal in names here ("10:30 take.mid", " Old"); changing them
    // would point the reference at a file that does not exist.
    return false;
#endif
}
