#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Path rules for everything that names files from outside the program
// (patch files, database rows, content packages, typed names, settings).
//
// - "/" is the separator; a backslash in a stored relative path (content made
//   on Windows) is read as one.
// - A stored path that begins with "/" is a native absolute path.
// - Folder and file names are looked up ignoring case where content expects it
//   ("Midi Layers" finds "MIDI Layers").
// - A path built from outside input must stay inside the folder it belongs to.
struct PlatformPaths
{
    // Splits a stored relative path into its names, accepting "/" and "\" as
    // separators and dropping empty names and ".".
    static juce::StringArray splitStoredPath (const juce::String& storedPath);

    // True for a stored path that names a native absolute file.
    static bool isNativeAbsolute (const juce::String& storedPath);

    // The child of folder whose name matches name ignoring case and whether
    // accents are composed or decomposed (a name typed or written on one
    // system finds a file named on another); an exact match wins. Returns
    // folder.getChildFile (name) when nothing matches, so callers can still
    // create it.
    static juce::File findChildIgnoringCase (const juce::File& folder, const juce::String& name);

    // The deepest and longest stored path resolveInside reads: each name is
    // looked up in a folder path the framework takes apart again, so the
    // work grows with depth times length.
    static constexpr int maxStoredPathDepth = 64;
    static constexpr int maxStoredPathBytes = 4096;

    // Resolves a stored relative path under base, looking each name up
    // ignoring case and the form of its accents. Returns an invalid File when the path would leave base
    // ("..", an absolute path, an empty path) or is deeper or longer than
    // the limits above.
    static juce::File resolveInside (const juce::File& base, const juce::String& storedPath);

    // Resolves a stored path: a native absolute path is returned when the file
    // exists (an invalid File otherwise); a relative one is resolved inside base.
    static juce::File resolveStoredPath (const juce::File& base, const juce::String& storedPath);

    // The file's real location, every link followed (for a file that does not
    // exist, its deepest existing folder's real location plus the rest).
    static juce::String getCanonicalPath (const juce::File& file);

    // True when file is folder itself or lies below it, after following links.
    static bool isInside (const juce::File& folder, const juce::File& file);

    // The folder-containment rule itself, on path texts as they are (no
    // links followed, nothing read from disk): path is folderPath or lies
    // below it, name by name, so "/x/VST" holds "/x/VST/a.so" but not
    // "/x/VST Plugins/a.so". Empty texts hold and lie in nothing.
    static bool isPathInsideFolderPath (const juce::String& folderPath, const juce::String& path);

    // The path of file relative to base with "/" separators, or an empty
    // string when file is not inside base.
    static juce::String toStoredRelativePath (const juce::File& base, const juce::File& file);

    // True for a single file or folder name that cannot reach outside the
    // folder it is used in (no separators, not "." or "..", not empty).
    static bool isSafeName (const juce::String& name);

    // True for a regular file (links followed). A reader opens nothing else:
    // a pipe or a device named like a patch would block it for ever or never
    // end.
    static bool isRegularFile (const juce::File& file);

    // The same for a name this system made, where only "/" separates: a
    // backslash, a colon, quotes or a line end are part of a legal name.
    static bool isSafeNativeName (const juce::String& name);

    // The child of folder with exactly this name (isSafeNativeName), taken
    // literally: the framework's getChildFile would read a leading "~" as a
    // home folder.
    static juce::File getNativeChild (const juce::File& folder, const juce::String& name);

    // True when new files and folders can be made in folder. Asks the system
    // itself, which (unlike the framework's hasWriteAccess) also says no to
    // the superuser where writing would fail (a read-only file system, an
    // immutable folder).
    static bool canWriteIn (const juce::File& folder);

    // Writes out to the disk whatever was written on the file system that
    // holds file (a file or folder), all of it in one go: many files cost
    // one journal commit instead of one each. False, when the system reports
    // a failed write or cannot do it.
    static bool syncFileSystemOf (const juce::File& file);

    // Puts source in destination's place in one step, a rename over it, so
    // that destination is at every moment either the old file or the new one
    // (never removed first, as the framework's moveFileTo does). source's
    // data should be on the disk already. Where the two lie on different
    // file systems, source is copied into a hidden file beside destination
    // (".<name>.partial"), forced to the disk and renamed over it, then
    // removed.
    // False when that fails; destination is then as it was.
    // beforeCopy, when given, is told the hidden file's path before it is
    // made, so that whoever cleans up after a stop can find it; false from
    // it ends the replace before anything is written.
    static bool replaceFile (const juce::File& source, const juce::File& destination, const std::function<bool (const juce::File&)>& beforeCopy = {});

    // The names in folder as the system lists them, "." and ".." left out:
    // the framework's listing skips every name made only of dots ("...")
    // and so never sees, nor removes, what lies in such a folder. Names that
    // are not valid UTF-8 are left out too (no string here can name them;
    // removeRecursively removes them all the same).
    static juce::StringArray listFolder (const juce::File& folder);

    // Removes file, or folder with everything in it, by the system's own
    // listing and relative to each folder's descriptor: names the
    // framework's listing skips or cannot spell (not UTF-8) go too, and a
    // link is removed as a link, never followed. False when anything is
    // left.
    static bool removeRecursively (const juce::File& fileOrFolder);
};
