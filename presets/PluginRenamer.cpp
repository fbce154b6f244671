/*
 * Builds a map from old plug-in names to new descriptions, then searches the libraries, layer
 * presets and plug-in subsets folders and rewrites the files in which a name matched. Patches and
 * layer presets meet in renameInLayerElement, which hands the instrument and the inserts to
 * renamePluginElement; subset files hold bare names and are handled apart. readRenameList has to
 * run before renameInFiles, since the map is what the renaming looks names up in. The bool results
 * mean "something changed" and decide whether a file is written back.
 */
#include "PluginRenamer.h"

#include "core/OutsideXml.h"
#include "core/PatchLimits.h"
#include "core/PatchSchema.h"
#include "core/PatchVersions.h"
#include "core/PatchXml.h"
#include "core/XmlWriter.h"

namespace
{
// Tag names are compared ignoring case and the first match wins. The returned element still
// belongs to parent.
juce::XmlElement* firstChildNamed (juce::XmlElement& parent, const juce::String& name)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (name))
            return child;

    return nullptr;
}

// The three tags that count as a layer, both as a child of a patch and as the root of a layer
// preset file.
bool isLayerTag (const juce::XmlElement& element)
{
    for (auto* tag : {"Layer", "MidiLane", "AudioFxLane"})
        if (element.getTagName().equalsIgnoreCase (tag))
            return true;

    return false;
}

std::unique_ptr<juce::XmlElement> readTextXml (const juce::File& file)
{
    return OutsideXml::read (file);
}

// Searches subfolders too. Sorting gives the files a fixed order, whatever order the file system
// lists them in.
juce::Array<juce::File> findFiles (const juce::File& folder, const juce::String& pattern)
{
    auto files = folder.findChildFiles (juce::File::findFiles, true, pattern, juce::File::FollowSymlinks::noCycles);
    files.sort();
    return files;
}
} // namespace

PluginRenamer::PluginRenamer (UserSettings& settings, StatesNamePlugin statesNamePluginToUse)
    : librariesFolder (settings.getLibrariesFolder())
    , layerPresetsFolder (settings.getLayerPresetsFolder())
    , pluginSubsetsFolder (settings.getPluginSubsetsFolder())
    , statesNamePlugin (std::move (statesNamePluginToUse))
{
}

bool PluginRenamer::applyRenameList (UserSettings& settings, StatesNamePlugin statesNamePlugin)
{
    PluginRenamer renamer (settings, std::move (statesNamePlugin));

    // Without a readable list the work ends here, before any folder is searched.
    if (! renamer.readRenameList (settings.getDataDirectory().getChildFile (renameListFileName)))
        return false;

    return renamer.renameInFiles();
}

bool PluginRenamer::readRenameList (const juce::File& file)
{
    auto xml = readTextXml (file);

    if (xml == nullptr)
        return false;

    for (auto* entry : xml->getChildIterator())
    {
        juce::PluginDescription description;

        if (! description.loadFromXml (*entry))
            continue;

        // emplace keeps the first entry, so when two entries share an "oldName" the later one has
        // no effect.
        renameMap.emplace (entry->getStringAttribute ("oldName"), description);
    }

    return true;
}

bool PluginRenamer::renameInFiles()
{
    auto changed = false;

    // The call stands to the left of ||. The other way round, the first changed file would stop
    // the remaining ones from being processed.
    for (const auto& file : findFiles (librariesFolder, "*.plexa"))
        changed = renameInPresetXml (file) || changed;

    for (const auto& file : findFiles (layerPresetsFolder, "*.xml"))
        changed = renameInLayerXml (file) || changed;

    for (const auto& file : findFiles (pluginSubsetsFolder, "*.xml"))
        changed = renameInSubsetFile (file) || changed;

    return changed;
}

bool PluginRenamer::renameInPresetXml (const juce::File& file)
{
    // The size is asked before loading, so an oversized file is not read into memory.
    if (file.getSize() > (juce::int64) PatchLimits::maxPatchBytes)
        return false;

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return false;

    // Only the binary form: a patch written as text is somebody's own file.
    auto xml = parseBinaryPatchXml (data.getData(), data.getSize());

    // A patch of another format version is left as it is: the element and attribute names used
    // below are those of the current schema.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (PatchSchema::Tags::patch)
        || xml->getStringAttribute (PatchSchema::patch().formatVersion.getName()) != PatchVersions::current)
        return false;

    auto changed = false;

    for (auto* layer : xml->getChildIterator())
        if (isLayerTag (*layer))
            changed = renameInLayerElement (*layer) || changed;

    // An untouched patch is not written back, so its bytes and its modification time stay as they
    // were.
    if (! changed)
        return false;

    juce::MemoryBlock binary;
    writeBinaryXml (*xml, binary);
    return file.replaceWithData (binary.getData(), binary.getSize());
}

bool PluginRenamer::renameInLayerXml (const juce::File& file)
{
    auto xml = readTextXml (file);

    // The order matters: the root has to be known as a layer before renameInLayerElement edits it,
    // and its false result skips the write.
    if (xml == nullptr || ! isLayerTag (*xml) || ! renameInLayerElement (*xml))
        return false;

    return writeTextXml (*xml, file);
}

bool PluginRenamer::renameInSubsetFile (const juce::File& file)
{
    auto xml = readTextXml (file);

    if (xml == nullptr)
        return false;

    auto changed = false;

    for (auto* entry : xml->getChildIterator())
    {
        const auto descriptiveName = entry->getStringAttribute ("descriptiveName");

        // This rule works without the rename list: "_mdaPiano" becomes "mdaPiano". The entry is
        // then done, and the new name is not looked up in the map in this run.
        if (descriptiveName.startsWith ("_mda"))
        {
            entry->setAttribute ("descriptiveName", descriptiveName.replace ("_mda", "mda"));
            changed = true;
            continue;
        }

        // The marker is dropped for the lookup only: "_plexa Organ" is searched as "Organ".
        // Without a match the stored name keeps its marker.
        if (const auto found = renameMap.find (descriptiveName.replace ("_plexa ", {})); found != renameMap.end())
        {
            entry->setAttribute ("descriptiveName", found->second.descriptiveName);
            changed = true;
        }
    }

    return changed && writeTextXml (*xml, file);
}

bool PluginRenamer::renameInLayerElement (juce::XmlElement& layer)
{
    auto changed = false;

    if (auto* instrument = firstChildNamed (layer, "Instrument"))
        changed = renamePluginElement (*instrument) || changed;

    // A child without a "PLUGIN" element is passed over by renamePluginElement, which returns
    // false for it.
    for (auto* insertsTag : {"MidiInserts", "AudioInserts"})
        if (auto* inserts = firstChildNamed (layer, insertsTag))
            for (auto* place : inserts->getChildIterator())
                changed = renamePluginElement (*place) || changed;

    return changed;
}

// Works in two steps, replacing the description and then aligning the state's root name. Either
// can change place without the other, so a stale root is corrected even when the list has no entry
// for the plug-in.
bool PluginRenamer::renamePluginElement (juce::XmlElement& place)
{
    auto* pluginElement = firstChildNamed (place, "PLUGIN");
    juce::PluginDescription description;

    if (pluginElement == nullptr || ! description.loadFromXml (*pluginElement))
        return false;

    auto changed = false;

    if (const auto found = renameMap.find (pluginElement->getStringAttribute ("name")); found != renameMap.end())
    {
        // The local copy is replaced as well, because the state step below takes format and name
        // from it. replaceChildElement deletes the old element, so pluginElement must not be used
        // after it.
        description = found->second;
        place.replaceChildElement (pluginElement, description.createXml().release());
        changed = true;
    }

    // A built-in's state root carries the plug-in's name without spaces;
    // any other plug-in's state is its own business and stays as it is.
    if (statesNamePlugin == nullptr || ! statesNamePlugin (description.pluginFormatName))
        return changed;

    juce::MemoryBlock state;
    juce::String error;

    // A state that cannot be decoded stays as stored, but a description replaced above still has
    // to be reported.
    if (! decodeStateText (place.getStringAttribute (PatchSchema::instrument().stateInformation.getName()), state, error))
        return changed;

    auto stateXml = parseBinaryPatchXml (state.getData(), state.getSize());
    // For a plug-in named "Pad Synth" the root has to be "PadSynth". A root "padsynth" counts as
    // equal and is kept; an empty name could not serve as a tag.
    const auto expected = description.name.removeCharacters (" ");

    if (stateXml == nullptr || expected.isEmpty() || stateXml->getTagName().toLowerCase() == expected.toLowerCase())
        return changed;

    stateXml->setTagName (expected);
    juce::MemoryBlock aligned;
    writeBinaryXml (*stateXml, aligned);
    place.setAttribute (PatchSchema::instrument().stateInformation.getName(), encodeStateText (aligned));
    return true;
}

bool PluginRenamer::writeTextXml (const juce::XmlElement& xml, const juce::File& file)
{
    return XmlWriter::writeToFile (xml, file);
}
