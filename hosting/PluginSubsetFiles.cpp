#include "hosting/PluginSubsetFiles.h"

#include "core/OutsideXml.h"
#include "core/PatchLimits.h"
#include "core/PatchXml.h"
#include "core/XmlWriter.h"
#include "hosting/PluginManager.h"
#include "platform/PlatformPaths.h"

#include <algorithm>
#include <cstdio>

namespace
{
// Characters that no file name may hold on one of the systems subsets are
// shared between, or that would make the name ambiguous in a path.
constexpr const char* reservedCharacters = "<>:\"/\\|?*";

// The longest file name the file systems in use accept, in bytes.
constexpr int maxNameBytes = 255;

bool isDeviceName (const juce::String& name)
{
    // Windows keeps these names for devices, with any extension.
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();

    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;

    return (stem.startsWith ("COM") || stem.startsWith ("LPT")) && stem.length() == 4 && juce::CharacterFunctions::isDigit (stem[3])
           && stem[3] != '0';
}

bool hasControlCharacter (const juce::String& name)
{
    for (auto c : name)
        if (c < 0x20 || c == 0x7f)
            return true;

    return false;
}

// True for item lying directly or deeper inside kindFolder, never the folder
// itself. The item is taken as named (a link is not followed), its folder
// with every link followed, so a link inside can be renamed or removed but
// nothing reached through one that leads out.
bool liesBelow (const juce::File& kindFolder, const juce::File& item)
{
    if (kindFolder == juce::File() || item == juce::File() || ! PlatformPaths::isSafeNativeName (item.getFileName()))
        return false;

    const auto parent = item.getParentDirectory();
    return parent.isDirectory() && PlatformPaths::isInside (kindFolder, parent)
           && PlatformPaths::getCanonicalPath (item) != PlatformPaths::getCanonicalPath (kindFolder);
}

juce::Result outsideFolder (const juce::File& item)
{
    return juce::Result::fail ("\"" + item.getFullPathName() + "\" is not inside the plug-in subsets folder, so it was left alone.");
}

bool writeSelection (const PluginManager& manager, const juce::File& file, const juce::Array<PluginListEntry>& selection)
{
    juce::XmlElement root ("pluginSelections");
    manager.writeSubsetSelection (root, selection);
    return XmlWriter::writeToFile (root, file);
}

// rename(2) replaces an existing file in one step, so a failed rename never
// leaves the target deleted.
bool renameInPlace (const juce::File& from, const juce::File& to)
{
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}
} // namespace

PluginSubsetFiles::Subset PluginSubsetFiles::readSubset (const PluginManager& manager, const juce::File& file)
{
    Subset subset;

    if (file.getSize() > maxSubsetFileBytes)
    {
        subset.form = Form::other;
        return subset;
    }

    OutsideXml::Limits limits;
    limits.maxBytes = (size_t) maxSubsetFileBytes;
    auto overLimit = false;
    auto xml = OutsideXml::read (file, nullptr, limits, &overLimit);

    // Over the limits the file is not a subset at all; merely malformed, it
    // is an unreadable one.
    if (overLimit)
    {
        subset.form = Form::other;
        return subset;
    }

    if (xml == nullptr)
        return subset;

    if (xml->getTagName().equalsIgnoreCase ("pluginSelections"))
    {
        subset.form = Form::flat;
        manager.readSubsetSelection (*xml, subset.entries);
        sortSubset (subset.entries);
        return subset;
    }

    if (xml->getTagName().equalsIgnoreCase ("categorizedPluginSelections"))
    {
        subset.form = Form::categorised;

        for (auto* category : xml->getChildIterator())
        {
            if (! category->getTagName().equalsIgnoreCase ("pluginSelections"))
                continue;

            juce::Array<PluginListEntry> entries;
            manager.readSubsetSelection (*category, entries);

            for (auto& entry : entries)
                addToSubset (subset.entries, entry);
        }

        return subset;
    }

    subset.form = Form::other;
    return subset;
}

int PluginSubsetFiles::compareSubsetOrder (const juce::PluginDescription& a, const juce::PluginDescription& b)
{
    if (auto byName = a.descriptiveName.compareNatural (b.descriptiveName, false))
        return byName;

    return a.pluginFormatName.compare (b.pluginFormatName);
}

void PluginSubsetFiles::sortSubset (juce::Array<PluginListEntry>& subset)
{
    std::stable_sort (subset.begin(), subset.end(), [] (const PluginListEntry& a, const PluginListEntry& b)
                      { return compareSubsetOrder (a.description, b.description) < 0; });
}

bool PluginSubsetFiles::addToSubset (juce::Array<PluginListEntry>& subset, const PluginListEntry& entry)
{
    for (auto& existing : subset)
        if (compareSubsetOrder (existing.description, entry.description) == 0)
            return false;

    subset.add (entry);
    sortSubset (subset);
    return true;
}

juce::String PluginSubsetFiles::checkItemName (const juce::String& name, bool isSubset)
{
    const juce::String what (isSubset ? "subset" : "folder");

    if (name.isEmpty())
        return "Please type a name for the " + what + ".";

    if (name.containsAnyOf (reservedCharacters))
        return "A " + what + " name cannot contain any of these characters: < > : \" / \\ | ? *";

    if (hasControlCharacter (name))
        return "A " + what + " name cannot contain tabs, line breaks or other control characters.";

    if (name.startsWithChar ('.'))
        return "A " + what + " name cannot begin with a dot (\".\" and \"..\" name folders, and a leading dot hides a file).";

    if (name.endsWithChar ('.') || name != name.trim())
        return "A " + what + " name cannot end with a dot or begin or end with a space.";

    if (isDeviceName (name))
        return "\"" + name + "\" is a name reserved for devices; please choose another.";

    if ((name + (isSubset ? ".xml" : "")).getNumBytesAsUTF8() > (size_t) maxNameBytes)
        return "That " + what + " name is too long.";

    return {};
}

juce::File PluginSubsetFiles::findFreeChild (const juce::File& folder, const juce::String& base, const juce::String& suffix)
{
    auto child = PlatformPaths::getNativeChild (folder, base + suffix);

    for (int number = 2; child.exists(); ++number)
        child = PlatformPaths::getNativeChild (folder, base + "(" + juce::String (number) + ")" + suffix);

    return child;
}

juce::Result PluginSubsetFiles::createItem (const juce::File& kindFolder, const juce::File& folder, bool makeFolder, juce::File& created)
{
    created = juce::File();

    if (! folder.isDirectory() || ! PlatformPaths::isInside (kindFolder, folder))
        return outsideFolder (folder);

    auto item = makeFolder ? findFreeChild (folder, "New Folder", {}) : findFreeChild (folder, "newSubset", ".xml");

    if (makeFolder ? ! item.createDirectory() : ! XmlWriter::writeToFile (juce::XmlElement ("pluginSelections"), item))
        return juce::Result::fail ("\"" + item.getFullPathName() + "\" could not be created.");

    created = item;
    return juce::Result::ok();
}

juce::Result PluginSubsetFiles::renameItem (const juce::File& kindFolder, const juce::File& item, const juce::String& typedName, juce::File& renamed)
{
    renamed = juce::File();
    const auto isFolder = item.isDirectory();
    const auto name = typedName.trim();

    if (auto problem = checkItemName (name, ! isFolder); problem.isNotEmpty())
        return juce::Result::fail (problem);

    if (! item.exists() || ! liesBelow (kindFolder, item))
        return outsideFolder (item);

    const auto target = PlatformPaths::getNativeChild (item.getParentDirectory(), isFolder ? name : name + ".xml");

    if (target.getFullPathName() == item.getFullPathName())
    {
        renamed = item;
        return juce::Result::ok();
    }

    // Only a subset takes the place of another subset; a folder is never
    // replaced, nor anything by a folder.
    if (target.exists() || target.isSymbolicLink())
    {
        if (isFolder || target.isDirectory())
            return juce::Result::fail ("There is already a " + juce::String (target.isDirectory() ? "folder" : "file") + " named \""
                                       + target.getFileName() + "\" there; nothing was renamed.");
    }

    if (! renameInPlace (item, target))
        return juce::Result::fail ("\"" + item.getFileName() + "\" could not be renamed to \"" + target.getFileName() + "\".");

    renamed = target;
    return juce::Result::ok();
}

juce::Result PluginSubsetFiles::deleteItem (const juce::File& kindFolder, const juce::File& item)
{
    if (! liesBelow (kindFolder, item))
        return outsideFolder (item);

    // A link is removed as a link, never followed; and by the system's own
    // listing, which (unlike the framework's) also sees names made only of
    // dots.
    const auto deleted = PlatformPaths::removeRecursively (item);

    if (! deleted)
        return juce::Result::fail ("\"" + item.getFileName() + "\" could not be deleted completely.");

    return juce::Result::ok();
}

juce::Result PluginSubsetFiles::saveSubset (const PluginManager& manager,
                                            const juce::File& kindFolder,
                                            const juce::File& file,
                                            const juce::Array<PluginListEntry>& selection)
{
    // The file is followed through any link: what gets written must lie
    // inside the folder.
    if (file.isDirectory() || ! liesBelow (kindFolder, file) || ! PlatformPaths::isInside (kindFolder, file))
        return outsideFolder (file);

    if (file.existsAsFile() && ! readSubset (manager, file).isEditable())
        return juce::Result::fail ("\"" + file.getFileName() + "\" is not a plain plug-in subset (it has categories or other content), so it was not overwritten.");

    if (! writeSelection (manager, file, selection))
        return juce::Result::fail ("\"" + file.getFullPathName() + "\" could not be written.");

    return juce::Result::ok();
}
