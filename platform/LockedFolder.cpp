#include "LockedFolder.h"

#include "platform/PlatformPaths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
int openFolder (const juce::File& folder)
{
    return ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool lock (int descriptor)
{
    return ::flock (descriptor, LOCK_EX | LOCK_NB) == 0;
}

// True while the folder's path still names the folder descriptor holds (a
// cleaner may have removed it between its making and its locking).
bool stillNamed (int descriptor, const juce::File& folder)
{
    struct stat held, named;
    return ::fstat (descriptor, &held) == 0
           && ::lstat (folder.getFullPathName().toRawUTF8(), &named) == 0
           && held.st_dev == named.st_dev
           && held.st_ino == named.st_ino;
}

bool isRegularFileItself (const juce::File& file)
{
    struct stat info;
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

// The folder's marker holds the outside files of its work, one path a line.
bool makeMarker (int folderDescriptor, const juce::String& name)
{
    const auto marker = ::openat (folderDescriptor, name.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

    if (marker < 0)
        return false;

    ::close (marker);
    return true;
}

// Everything of a folder of work, the marker last: a stop half-way leaves
// a folder that is still marked, and removed at the next clean-up.
void removeWork (const juce::File& folder, const juce::String& markerName, bool removeOutsideFiles)
{
    const auto marker = PlatformPaths::getNativeChild (folder, markerName);

    if (removeOutsideFiles && isRegularFileItself (marker))
        for (const auto& line : juce::StringArray::fromLines (marker.loadFileAsString()))
            if (const juce::File outside (line); juce::File::isAbsolutePath (line) && isRegularFileItself (outside))
                outside.deleteFile();

    for (const auto& name : PlatformPaths::listFolder (folder))
        if (name != markerName)
            PlatformPaths::removeRecursively (PlatformPaths::getNativeChild (folder, name));

    PlatformPaths::removeRecursively (folder);
}
} // namespace

LockedFolder::LockedFolder (const juce::File& parent, const juce::String& prefix)
    : markerName (prefix)
{
    // Another maker may take the same name, or a cleaner remove the new
    // folder before it is locked: then another name.
    for (int attempt = 0; attempt < 16 && descriptor < 0; ++attempt)
    {
        const auto candidate = parent.getNonexistentChildFile (prefix, {}, false);

        if (::mkdir (candidate.getFullPathName().toRawUTF8(), 0777) != 0)
            continue;

        const auto opened = openFolder (candidate);

        if (opened >= 0 && lock (opened) && stillNamed (opened, candidate))
        {
            if (makeMarker (opened, markerName))
            {
                descriptor = opened;
                folder = candidate;
                continue;
            }

            ::rmdir (candidate.getFullPathName().toRawUTF8());
        }

        if (opened >= 0)
            ::close (opened);
    }
}

LockedFolder::~LockedFolder()
{
    remove();
}

bool LockedFolder::recordOutsideFile (const juce::File& file)
{
    if (descriptor < 0)
        return false;

    const auto marker = ::openat (descriptor, markerName.toRawUTF8(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);

    if (marker < 0)
        return false;

    // On the disk before the file is made: a power cut must not leave a file
    // that nothing knows of.
    const auto line = file.getFullPathName() + "\n";
    const auto length = (ssize_t) line.getNumBytesAsUTF8();
    const auto written = ::write (marker, line.toRawUTF8(), (size_t) length) == length && ::fsync (marker) == 0;
    ::close (marker);
    return written;
}

void LockedFolder::remove()
{
    if (descriptor < 0)
        return;

    // Removed while still locked: nobody else takes it for abandoned
    // half-way. The outside files of a work that ran to its end are gone
    // already (renamed into place or removed by their maker).
    removeWork (folder, markerName, false);
    ::close (descriptor);
    descriptor = -1;
}

void LockedFolder::removeAbandoned (const juce::File& parent, const juce::String& prefix)
{
    for (const auto& name : PlatformPaths::listFolder (parent))
    {
        if (! name.startsWith (prefix))
            continue;

        const auto folder = PlatformPaths::getNativeChild (parent, name);
        const auto opened = openFolder (folder); // links and files fail here

        if (opened < 0)
            continue;

        if (lock (opened))
        {
            if (isRegularFileItself (PlatformPaths::getNativeChild (folder, prefix)))
                removeWork (folder, prefix, true);
            else
                ::rmdir (folder.getFullPathName().toRawUTF8()); // only when empty
        }

        ::close (opened);
    }
}
