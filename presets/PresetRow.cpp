/*
 * Turns one parsed patch file into the values of a database row. PresetRow::build takes the
 * location from the file's path, reads the metadata through PresetMetadata and passes each text
 * through the scrub rules, then adds the plug-in lists gathered from the patch's XML. The
 * modification time is handed in by the caller; getPresetFileModTime gives it in the form the row
 * documents.
 */
#include "PresetRow.h"

#include "presets/PresetMetadata.h"

namespace
{
// Unix time of 2019-01-01 00:00:00 UTC.
constexpr juce::int64 modTimeEpoch = 1546300800;

const juce::XmlElement* firstChildIgnoringCase (const juce::XmlElement& parent, const char* tag)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
            return child;

    return nullptr;
}

// Accepts a null slot so that callers can pass the result of a search straight in. Just the first
// PLUGIN child of a slot counts.
void addPluginName (juce::StringArray& names, const juce::XmlElement* slot)
{
    if (slot == nullptr)
        return;

    if (auto* plugin = firstChildIgnoringCase (*slot, "PLUGIN"))
        names.addIfNotAlreadyThere (plugin->getStringAttribute ("name"), true);
}

// Every child of the inserts element is taken as a slot, whatever its tag; one without a PLUGIN
// child adds nothing.
void addInsertNames (juce::StringArray& names, const juce::XmlElement& layer, const char* insertsTag)
{
    if (auto* inserts = firstChildIgnoringCase (layer, insertsTag))
        for (auto* slot : inserts->getChildIterator())
            addPluginName (names, slot);
}

// Takes the list by value, as sorting changes it.
juce::String sortedList (juce::StringArray names)
{
    names.sort (true);
    return names.joinIntoString (",");
}
} // namespace

PresetRow::PluginNames PresetRow::collectPluginNames (const juce::XmlElement& patchRoot)
{
    juce::StringArray instruments, midiEffects, audioEffects;

    for (auto* layer : patchRoot.getChildIterator())
    {
        auto tag = layer->getTagName();

        // Only direct children of the patch root are looked at, and other elements there are
        // skipped.
        if (! (tag.equalsIgnoreCase ("Layer") || tag.equalsIgnoreCase ("MidiLane") || tag.equalsIgnoreCase ("AudioFxLane")))
            continue;

        addPluginName (instruments, firstChildIgnoringCase (*layer, "Instrument"));
        addInsertNames (midiEffects, *layer, "MidiInserts");
        addInsertNames (audioEffects, *layer, "AudioInserts");
    }

    return {sortedList (instruments), sortedList (midiEffects), sortedList (audioEffects)};
}

PresetRow PresetRow::build (const juce::File& librariesFolder,
                            const juce::File& patchFile,
                            int modTime,
                            const juce::XmlElement& patchRoot,
                            ScrubRules& scrubRules,
                            bool forceLibraryNames)
{
    PresetRow row;
    row.folderPath = patchFile.getParentDirectory().getRelativePathFrom (librariesFolder);
    row.fileName = patchFile.getFileName();
    row.modTime = modTime;

    // A metadata element of another format version leaves every field empty.
    PresetMetadata metadata;
    metadata.readFromXml (patchRoot);

    // A patch without a metadata element arrives here as "Untitled", while one of another format
    // version arrives with an empty name.
    row.name = scrubRules.scrubField (metadata.name, "name");
    row.library = scrubRules.scrubField (metadata.library, "library");

    // Replaces the scrubbed name, so the folder's spelling is kept as it is:
    // <Libraries>/A/Patches/x gives "A".
    if (forceLibraryNames)
        row.library = patchFile.getParentDirectory().getParentDirectory().getFileName();

    row.category = scrubRules.scrubField (metadata.category, "category");
    row.author = scrubRules.scrubField (metadata.author, "author");
    row.tags = scrubRules.scrubField (metadata.tags, "tags");
    row.genre = scrubRules.scrubField (metadata.genre, "genre");
    row.comment = scrubRules.scrubField (metadata.comment, "comment");

    auto plugins = collectPluginNames (patchRoot);
    row.instPlugins = plugins.instruments;
    row.midiPlugins = plugins.midiEffects;
    row.audioPlugins = plugins.audioEffects;
    return row;
}

int getPresetFileModTime (const juce::File& file)
{
    auto unixSeconds = file.existsAsFile() ? file.getLastModificationTime().toMilliseconds() / 1000 : 0;
    // The shift to 2019 keeps the seconds within a 32-bit int until 2087. A file written at
    // 2019-01-01 00:01:00 UTC gives 60.
    return (int) (unixSeconds - modTimeEpoch);
}
