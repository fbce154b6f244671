#include "LockedFolder.h"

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
} // namespace

LockedFolder::LockedFolder (const juce::File& parent, const juce::String& prefix)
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
            descriptor = opened;
            folder = candidate;
        }
        else if (opened >= 0)
        {
            ::close (opened);
        }
    }
}

LockedFolder::~LockedFolder()
{
    remove();
}

void LockedFolder::remove()
{
    if (descriptor < 0)
        return;

    // Removed while still locked: nobody else takes it for abandoned half-way.
    folder.deleteRecursively();
    ::close (descriptor);
    descriptor = -1;
}

void LockedFolder::removeAbandoned (const juce::File& parent, const juce::String& prefix)
{
    for (const auto& folder : parent.findChildFiles (juce::File::findDirectories, false, prefix + "*", juce::File::FollowSymlinks::no))
    {
        if (folder.isSymbolicLink())
            continue;

        const auto opened = openFolder (folder);

        if (opened < 0)
            continue;

        if (lock (opened))
            folder.deleteRecursively();

        ::close (opened);
    }
}
