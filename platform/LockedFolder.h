#pragma once

#include <juce_core/juce_core.h>

// A folder of work in progress (an install's staging folder), locked for as
// long as the object that made it lives. A process that dies while it holds
// one (a crash, a kill, a power cut) leaves the folder behind unlocked: the
// next one to clean up finds it so and removes it, while a folder still in
// use by another install, in this process or another, stays locked and is
// left alone. The lock is the system's (flock), which ends with the process
// that holds it.
class LockedFolder
{
public:
    // Makes a new folder inside parent, named prefix or prefix and a number,
    // and locks it. isValid() is false when that cannot be done.
    LockedFolder (const juce::File& parent, const juce::String& prefix);
    // Removes the folder with what is in it, then lets go of the lock.
    ~LockedFolder();

    bool isValid() const noexcept { return descriptor >= 0; }
    const juce::File& getFile() const noexcept { return folder; }

    // Removes the folder now (as the destructor would).
    void remove();

    // Removes every folder directly inside parent whose name begins with
    // prefix and that nothing holds locked. Links are left alone.
    static void removeAbandoned (const juce::File& parent, const juce::String& prefix);

private:
    juce::File folder;
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (LockedFolder)
};
