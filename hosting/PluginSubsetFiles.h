#pragma once

#include "hosting/PluginListEntry.h"

#include <juce_core/juce_core.h>

class PluginManager;

// What the subset editor does to the files of one kind's subset folder
// (Instruments, Audio Effects or MIDI Effects): reading a subset for
// editing, the order of a subset, the names a person may give, and the
// create, rename, delete and save operations.
//
// Every operation stays inside the kind folder it is given: a name typed by
// a person is one plain file or folder name, and a link that leads out of
// the folder is never written through. Failures come back as a juce::Result
// whose message is meant for the person.
//
// Only the flat form ("pluginSelections") is edited. A file in the
// categorised form is shown but kept as it is, and so is any other XML or a
// file too large or too deeply nested to be a subset; an unreadable file
// opens empty and a save replaces it.
struct PluginSubsetFiles
{
    enum class Form
    {
        flat,
        unreadable,
        categorised,
        // Another root, too large or nested too deep: not a subset.
        other
    };

    struct Subset
    {
        Form form = Form::unreadable;
        // Sorted in the subset order; a categorised file's categories in
        // one list.
        juce::Array<PluginListEntry> entries;

        bool isEditable() const noexcept { return form == Form::flat || form == Form::unreadable; }
    };

    // A subset file is a few kilobytes; anything much larger is not one.
    static constexpr juce::int64 maxSubsetFileBytes = 4 * 1024 * 1024;

    static Subset readSubset (const PluginManager& manager, const juce::File& file);

    // By descriptive name in natural order ignoring case, then by format
    // name exactly.
    static int compareSubsetOrder (const juce::PluginDescription& a, const juce::PluginDescription& b);
    static void sortSubset (juce::Array<PluginListEntry>& subset);
    // Appends the entry unless the subset holds one equal in the subset
    // order, and keeps the subset sorted. True when it was appended.
    static bool addToSubset (juce::Array<PluginListEntry>& subset, const PluginListEntry& entry);

    // Why a typed name (already trimmed) cannot name a subset or a folder,
    // or an empty string when it can.
    static juce::String checkItemName (const juce::String& name, bool isSubset);

    // The first child of folder that does not exist: base + suffix, then
    // base + "(2)" + suffix, "(3)" and so on.
    static juce::File findFreeChild (const juce::File& folder, const juce::String& base, const juce::String& suffix);

    // A new "New Folder" or "newSubset.xml" (holding an empty selection) in
    // folder, which must lie inside kindFolder.
    static juce::Result createItem (const juce::File& kindFolder, const juce::File& folder, bool makeFolder, juce::File& created);

    // Renames item, below kindFolder, to the typed name in the same folder
    // (".xml" added for a subset). Another subset of that name is replaced;
    // a folder, or a file in a folder's way, never is.
    static juce::Result renameItem (const juce::File& kindFolder, const juce::File& item, const juce::String& typedName, juce::File& renamed);

    // Deletes a subset, or a folder with everything in it (links inside are
    // removed, not followed). kindFolder itself is never deleted.
    static juce::Result deleteItem (const juce::File& kindFolder, const juce::File& item);

    // Writes the selection as a flat subset file, in the framework's
    // default XML text format, replacing the file in one step.
    static juce::Result saveSubset (const PluginManager& manager,
                                    const juce::File& kindFolder,
                                    const juce::File& file,
                                    const juce::Array<PluginListEntry>& selection);
};
