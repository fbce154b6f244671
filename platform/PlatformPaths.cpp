/*
 * Turns path texts from outside into files below a given folder, and does the file operations that
 * need direct system calls. A stored path is checked as text, split into names, looked up name by
 * name on disk, and finally compared with its base after links are resolved. Removal works
 * relative to open folder descriptors, and replacement relies on rename. The functions share no
 * state; failure is reported as an invalid File, an empty result or false.
 */
#include "PlatformPaths.h"

#include "platform/OutsideNames.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
// The real location of a file with its links followed; for a file that does
// not exist yet, its deepest existing parent is resolved and the rest appended.
juce::String canonicalPath (const juce::File& file)
{
    // Collects the names that do not exist yet, outermost first. If /a/link leads to /b, then
    // /a/link/new/x.txt leaves "new" and "x.txt" here, and the result is /b/new/x.txt.
    juce::StringArray missing;
    auto existing = file;

    while (! existing.exists())
    {
        auto parent = existing.getParentDirectory();
        // The root is its own parent, and so is an empty File; without this check the loop would
        // not end for them.
        if (parent == existing)
            break;

        missing.insert (0, existing.getFileName());
        existing = parent;
    }

    juce::String resolved = existing.getFullPathName();
    char buffer[PATH_MAX];

    if (::realpath (existing.getFullPathName().toRawUTF8(), buffer) != nullptr)
        resolved = juce::String::fromUTF8 (buffer);

    // Trimming keeps a resolved "/" from giving "//name".
    for (auto& name : missing)
        resolved = resolved.trimCharactersAtEnd ("/") + "/" + name;

    return resolved;
}

bool isDotOrDotDot (const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Removes name inside the folder open as parent, with what is in it.
bool removeBelow (int parent, const char* name)
{
    struct stat info;

    // The link itself is examined, so a link to a folder does not count as a folder and is
    // unlinked below. A name that is already gone counts as removed, here and in the later steps.
    if (::fstatat (parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;

    if (! S_ISDIR (info.st_mode))
        return ::unlinkat (parent, name, 0) == 0 || errno == ENOENT;

    // O_NOFOLLOW makes this fail if the folder has been swapped for a link since the check above,
    // instead of emptying the link's target.
    const auto descriptor = ::openat (parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

    if (descriptor < 0)
        return false;

    // On success the listing takes over the descriptor and closedir closes it; it must be closed
    // by hand only when this call fails.
    auto* folder = ::fdopendir (descriptor);

    if (folder == nullptr)
    {
        ::close (descriptor);
        return false;
    }

    // Listed whole first: removing while the listing runs may skip names.
    std::vector<std::string> names;

    while (const auto* entry = ::readdir (folder))
        if (! isDotOrDotDot (entry->d_name))
            names.emplace_back (entry->d_name);

    auto removed = true;

    // The recursive call stands left of && so that one failed child does not keep the others from
    // being removed.
    for (const auto& child : names)
        removed = removeBelow (::dirfd (folder), child.c_str()) && removed;

    ::closedir (folder);
    // The folder can go only once it is empty, so this comes after the children; its own failure
    // or an earlier one makes the result false.
    return (::unlinkat (parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && removed;
}
} // namespace

juce::String PlatformPaths::getCanonicalPath (const juce::File& file)
{
    return canonicalPath (file);
}

juce::StringArray PlatformPaths::splitStoredPath (const juce::String& storedPath)
{
    // "a\b//./c" gives a, b, c. Names of nothing but whitespace are dropped as well. ".." stays in
    // the list, and resolveInside refuses it through isSafeName.
    juce::StringArray names;
    names.addTokens (storedPath.replaceCharacter ('\\', '/'), "/", {});
    names.removeEmptyStrings (true);
    names.removeString (".");
    return names;
}

bool PlatformPaths::isNativeAbsolute (const juce::String& storedPath)
{
    return storedPath.startsWithChar ('/');
}

juce::File PlatformPaths::findChildIgnoringCase (const juce::File& folder, const juce::String& name)
{
    // "./" first: the framework reads a name that begins with "~" as a
    // user's home folder (and looks the user up), not as a child.
    auto exact = folder.getChildFile ("./" + name);

    // An exact hit saves listing the folder. Without a folder there is nothing to list, so the
    // literal child is returned.
    if (exact.exists() || ! folder.isDirectory())
        return exact;

    const auto composedName = OutsideNames::toComposedForm (name);

    // Where several entries match, the first one the listing yields wins, and that order is not
    // sorted.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto entryName = entry.getFile().getFileName();

        // A name on disk that is not UTF-8 is compared as it is.
        if (entryName.equalsIgnoreCase (name) || OutsideNames::toComposedForm (entryName).equalsIgnoreCase (composedName))
            return entry.getFile();
    }

    return exact;
}

juce::File PlatformPaths::resolveInside (const juce::File& base, const juce::String& storedPath)
{
    // The text is checked before it is split or looked up. The length is measured in UTF-8 bytes,
    // not characters, so accented names use up the limit sooner.
    if (isNativeAbsolute (storedPath) || ! OutsideNames::isValid (storedPath)
        || std::strlen (storedPath.toRawUTF8()) > (size_t) maxStoredPathBytes)
        return {};

    auto names = splitStoredPath (storedPath);

    // A path such as "./." has no names left after splitting and would otherwise resolve to base
    // itself.
    if (names.isEmpty() || names.size() > maxStoredPathDepth)
        return {};

    auto current = base;

    for (auto& name : names)
    {
        if (! isSafeName (name))
            return {};

        // Once a name is missing, the lookup returns the literal child, so the remaining names are
        // simply appended and a path to a new file still resolves.
        current = findChildIgnoringCase (current, name);
    }

    // Harmless names can still lead out of base through a link on disk, which only this comparison
    // of real locations notices.
    if (! isInside (base, current))
        return {};

    return current;
}

juce::File PlatformPaths::resolveStoredPath (const juce::File& base, const juce::String& storedPath)
{
    // Checked here too, since the absolute branch builds its File without going through
    // resolveInside.
    if (! OutsideNames::isValid (storedPath))
        return {};

    if (isNativeAbsolute (storedPath))
    {
        juce::File native (storedPath);
        return native.exists() ? native : juce::File();
    }

    return resolveInside (base, storedPath);
}

bool PlatformPaths::isInside (const juce::File& folder, const juce::File& file)
{
    if (folder == juce::File() || file == juce::File())
        return false;

    // Both sides are resolved, so a folder that is itself reached through a link still contains
    // its files.
    return isPathInsideFolderPath (canonicalPath (folder), canonicalPath (file));
}

bool PlatformPaths::isPathInsideFolderPath (const juce::String& folderPath, const juce::String& path)
{
    if (folderPath.isEmpty() || path.isEmpty())
        return false;

    // "/x/VST/" and "/x/VST" are treated alike. The root trims to an empty text, so the prefix
    // tested becomes "/" and holds every absolute path.
    const auto folder = folderPath.trimCharactersAtEnd ("/");
    return path == folderPath || path == folder || path.startsWith (folder + "/");
}

juce::String PlatformPaths::toStoredRelativePath (const juce::File& base, const juce::File& file)
{
    if (! isInside (base, file))
        return {};

    return file.getRelativePathFrom (base).replaceCharacter ('\\', '/');
}

bool PlatformPaths::isSafeName (const juce::String& name)
{
    // The backslash is refused because splitStoredPath reads it as a separator, so such a name
    // would not survive being stored and read back.
    return name.isNotEmpty()
           && name != "."
           && name != ".."
           && ! name.containsChar ('/')
           && ! name.containsChar ('\\')
           && ! name.containsChar (0);
}

bool PlatformPaths::isSafeNativeName (const juce::String& name)
{
    return name.isNotEmpty()
           && name != "."
           && name != ".."
           && ! name.containsChar ('/')
           && ! name.containsChar (0);
}

juce::File PlatformPaths::getNativeChild (const juce::File& folder, const juce::String& name)
{
    // The name is not checked here; callers test it with isSafeNativeName first.
    return juce::File (folder.getFullPathName().trimCharactersAtEnd ("/") + "/" + name);
}

bool PlatformPaths::canWriteIn (const juce::File& folder)
{
    // Making an entry in a folder takes search permission as well as write permission, hence X_OK.
    return folder.isDirectory() && ::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0;
}

bool PlatformPaths::syncFileSystemOf (const juce::File& file)
{
    // The descriptor only tells syncfs which file system is meant, so opening for reading is
    // enough and works for folders too.
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (descriptor < 0)
        return false;

    const auto synced = ::syncfs (descriptor) == 0;
    ::close (descriptor);
    return synced;
}

bool PlatformPaths::isRegularFile (const juce::File& file)
{
    struct stat info;
    // stat asks about the file without opening it, as opening a pipe could already block.
    return file != juce::File() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

juce::StringArray PlatformPaths::listFolder (const juce::File& folder)
{
    juce::StringArray names;

    // A folder that cannot be opened gives an empty list, just like an empty folder.
    if (auto* listing = ::opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (const auto* entry = ::readdir (listing))
            if (! isDotOrDotDot (entry->d_name) && OutsideNames::isValidUtf8 (entry->d_name, std::strlen (entry->d_name)))
                names.add (juce::String::fromUTF8 (entry->d_name));

        ::closedir (listing);
    }

    return names;
}

bool PlatformPaths::removeRecursively (const juce::File& fileOrFolder)
{
    const auto path = fileOrFolder.getFullPathName();
    const auto name = fileOrFolder.getFileName();

    // The root has no file name, so it is refused here.
    if (path.isEmpty() || name.isEmpty())
        return false;

    const auto parent = ::open (fileOrFolder.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    // If the parent folder does not exist, there is nothing to remove, which counts as success.
    if (parent < 0)
        return errno == ENOENT;

    const auto removed = removeBelow (parent, name.toRawUTF8());
    ::close (parent);
    return removed;
}

bool PlatformPaths::replaceFile (const juce::File& source, const juce::File& destination, const std::function<bool (const juce::File&)>& beforeCopy)
{
    if (::rename (source.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) == 0)
        return true;

    // Only a move across file systems is worth a copy; after other errors both files are left as
    // they were.
    if (errno != EXDEV)
        return false;

    // Hidden, and named so that nothing takes it for content (a patch, a
    // sample) should a stop leave it behind.
    juce::TemporaryFile copy (destination, destination.getParentDirectory().getNonexistentChildFile ("." + destination.getFileName(), ".partial", false));

    // From here on, leaving early lets the TemporaryFile's destructor delete whatever part of the
    // copy exists.
    if (beforeCopy && ! beforeCopy (copy.getFile()))
        return false;

    {
        juce::FileInputStream in (source);
        juce::FileOutputStream out (copy.getFile());

        // Comparing the byte count with the source's size catches a copy that was cut short, for
        // example by a full disk.
        if (! in.openedOk() || ! out.openedOk() || out.writeFromInputStream (in, -1) != source.getSize())
            return false;

        out.flush(); // forces the copy to the disk before it replaces anything

        if (out.getStatus().failed())
            return false;
    }

    // The copy lies beside destination, so this rename stays within one file system. The block
    // above has closed both streams by now.
    if (::rename (copy.getFile().getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
        return false;

    // destination already holds the new content, so a source that cannot be deleted does not turn
    // the result into a failure.
    source.deleteFile();
    return true;
}
