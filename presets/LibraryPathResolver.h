#pragma once

#include "core/UserSettings.h"

#include <functional>

// Built-in players that play files from the content libraries store a
// portable reference instead of an absolute path: the library name and a
// path relative to that library's folder of their kind ("MIDI Files",
// "Audio Files"), so a patch keeps working when the data folder moves or the
// library is installed on another machine.
//
//   library file:             <data>/Libraries/<library>/<kind folder>/<path>
//   file outside a library:   <data>/<kind folder>/<path>
//
// Stored paths use "/" as separator; a backslash (content made on Windows)
// is read as one. A stored path beginning with "/" is a native absolute
// path; one beginning with a drive letter or a backslash was written on
// Windows and cannot be resolved here (isRootedPath). A relative path never
// resolves outside its kind folder.
class LibraryPathResolver
{
public:
    // The folders are those of the settings that source gives at each call
    // (a built-in's: its root's, which it is handed after it is made).
    using SettingsSource = std::function<const UserSettings&()>;
    LibraryPathResolver (SettingsSource source, const juce::String& kindFolder);

    // The path to store for file: relative to the kind folder of library (or
    // of the data folder when library is empty) when the file lies inside it,
    // else the file's absolute path; "/" as separator.
    juce::String getRelativePath (const juce::String& library, const juce::File& file) const;

    // The library whose kind folder holds file, or empty.
    juce::String getLibraryName (const juce::File& file) const;

    // The file a stored reference names. A native absolute path is returned
    // as it is; a relative one is looked up below the kind folder (names
    // matched ignoring case, as content made on Windows expects). An invalid
    // File when the path or the library name would lead outside it.
    juce::File resolveFile (const juce::String& library, const juce::String& path) const;

    // Re-roots a path written from the data folder
    // ("Libraries/<library>/<kind folder>/..."): returns the library name and
    // shortens path to the part below the kind folder. Anything else gives an
    // empty name and leaves path as it is.
    juce::String splitLibraryPath (juce::String& path) const;

    // The folder a file chooser opens in for a stored reference; empty for a
    // path written on Windows.
    juce::String getBrowseFolder (const juce::String& library, const juce::String& path) const;

    const juce::String& getKindFolder() const noexcept { return kindFolder; }

private:
    SettingsSource settings;
    juce::String kindFolder;

    juce::File getKindFolderOf (const juce::String& library) const;
};

// True for a stored path that is absolute on Windows (a drive letter such as
// "C:", or a leading backslash): it names no file on this system, so the
// players report it as a bad path instead of resolving it.
bool isRootedPath (const juce::String& path);

// The name after the last separator of either kind ("/" or a backslash, as
// paths saved on Windows have it); the whole path when it has none.
juce::String lastPathPart (const juce::String& path);

// Tidies a stored path in place: backslashes become "/". On Windows also
// "/ " becomes "/" and ":" becomes "_" except after a leading drive letter,
// names that system cannot hold; elsewhere such names are legal and stay as
// they are. Returns true when a "/ " was removed.
bool normaliseLibraryRelativePath (juce::String& path);
