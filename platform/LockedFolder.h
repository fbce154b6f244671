#pragma once

#include <juce_core/juce_core.h>

// A folder of work in progress (an install's staging folder), locked for as
// long as the object that made it lives. A process that dies while it holds
// one (a crash, a kill, a power cut) leaves the folder behind unlocked: the
// next one to clean up finds it so and removes it, while a folder still in
// use by another install, in this process or another, stays locked and is
// left alone. The lock is the system's (flock), which ends with the process
// that holds it.
//
// Inside the folder a file named like the prefix marks it as made here: the
// clean-up removes nothing else, so a folder of the user's that happens to
// bear the prefix is kept. Whoever fills the folder must not let anything
// else take the marker's name. The marker also lists the files outside the
// folder that belong to the work (copies made beside their destinations),
// which the clean-up of an abandoned folder removes with it.
class LockedFolder
{
public:
    // Makes a new folder inside parent, named prefix or prefix and a number,
    // and locks and marks it. isValid() is false when that cannot be done.
    LockedFolder (const juce::File& parent, const juce::String& prefix);
    // Removes the folder with what is in it, then lets go of the lock.
    ~LockedFolder();

    bool isValid() const noexcept { return descriptor >= 0; }
    const juce::File& getFile() const noexcept { return folder; }

    // Notes, on the disk, a file outside the folder that the work is about
    // to make and that a stop would leave behind. False when the note cannot
    // be written; the file should not be made then.
    bool recordOutsideFile (const juce::File& file);

    // Removes the folder now (as the destructor would).
    void remove();

    // Removes every folder directly inside parent whose name begins with
    // prefix, that holds the marker and that nothing holds locked, with the
    // outside files its marker lists; by the system's own listing, so names
    // the framework skips ("...") go too. A folder with the prefix but
    // without the marker is removed only when it is empty (a stop between
    // its making and its marking). Links are left alone.
    static void removeAbandoned (const juce::File& parent, const juce::String& prefix);

private:
    juce::File folder;
    juce::String markerName;
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (LockedFolder)
};
