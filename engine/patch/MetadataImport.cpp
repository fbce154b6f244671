/*
 * Fills patch metadata from the description that a hosted instrument saves in its own state. The
 * registry's constructor reads the data folder once, for the prefix table and the importers to
 * switch on; later requests go through the importers until one succeeds. An importer checks the
 * first instrument layer's plug-in, asks it for its current state, unwraps the XML in it and hands
 * that to a static function that works on the XML alone. Checks that can fail come before the
 * first write to the metadata, so a false result leaves it as it was.
 */
#include "MetadataImport.h"

#include "core/OutsideXml.h"
#include "core/PatchLimits.h"
#include "core/PatchXml.h"
#include "engine/layers/LayerKinds.h"
#include "engine/layers/LayerStack.h"
#include "hosting/FxpFile.h"
#include "hosting/PluginFormats.h"
#include "presets/PresetMetadata.h"

namespace MetadataImport
{
void readCategoryTable (const juce::String& text, CategoryTable& table)
{
    // Tokens keep their quotes after splitting, so they are taken off here. Only double quotes
    // hold blanks together: "Soft Pad" Pads in double quotes maps Soft Pad to Pads, while single
    // quotes around Soft Pad make three tokens.
    auto unquote = [] (juce::String token)
    {
        if (token.startsWithChar ('"') || token.startsWithChar ('\''))
            token = token.substring (1);
        if (token.endsWithChar ('"') || token.endsWithChar ('\''))
            token = token.dropLastCharacters (1);
        return token;
    };

    for (const auto& line : juce::StringArray::fromLines (text))
    {
        juce::StringArray tokens;
        tokens.addTokens (line, " \t\r\n", "\"");

        // Empty tokens count too, so a doubled or trailing blank makes three and the line is
        // skipped.
        if (tokens.size() == 2)
            table.set (unquote (tokens[0]), unquote (tokens[1]));
    }
}

PluginImporter::PluginImporter (juce::String plugin, juce::String format, juce::String manufacturer)
    : pluginName (std::move (plugin))
    , formatName (std::move (format))
    , manufacturerName (std::move (manufacturer))
{
}

PluginImporter::~PluginImporter() = default;

ImporterRegistry::ImporterRegistry (const UserSettings& userSettings)
    : settings (userSettings)
{
    const auto folder = settings.getDataDirectory().getChildFile ("Metadata Import");

    // Without the folder there are no importers, and importMetadata then returns false.
    if (! folder.isDirectory())
        return;

    // A table over the size limit is skipped whole; prefixes then serve as categories unmapped.
    if (const auto prefixes = folder.getChildFile ("category-prefix.txt"); prefixes.existsAsFile() && prefixes.getSize() <= (juce::int64) PatchLimits::maxTextFileBytes)
        readCategoryTable (prefixes.loadFileAsString(), categories);

    // Only the file's existence matters; its content is not read.
    if (folder.getChildFile ("omnisphere.txt").existsAsFile())
        importers.add (new OmnisphereImporter());
}

ImporterRegistry::~ImporterRegistry() = default;

bool ImporterRegistry::importMetadata (LayerStack& layers, PresetMetadata& metadata)
{
    for (auto* importer : importers)
        if (importer->importMetadata (layers, metadata, categories, settings))
            return true;

    return false;
}
} // namespace MetadataImport

//==============================================================================
OmnisphereImporter::OmnisphereImporter()
    : PluginImporter ("Omnisphere", PluginFormats::vst2().name, {})
{
}

bool OmnisphereImporter::importMetadata (LayerStack& stack, PresetMetadata& metadata, const MetadataImport::CategoryTable& categories, const UserSettings& settings)
{
    const auto& layers = stack.getInstrumentLayers();

    if (layers.isEmpty())
        return false;

    // Only the first instrument layer counts; a matching plug-in further down is not looked for.
    auto* layer = layers.getFirst();
    auto* plugin = layer->getMainPlugin();
    auto* info = layer->getPluginInfo (plugin);

    // Name and format must both match exactly, because readStateXml expects the layout of a VST 2
    // program. The manufacturer is not compared.
    if (plugin == nullptr || info == nullptr || info->description.name != pluginName || info->description.pluginFormatName != formatName)
        return false;

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    auto root = readStateXml (state);

    if (root == nullptr)
        return false;

    Choices choices;
    // These switches cover category, tags and author; name, title and comment are taken over
    // regardless.
    choices.category = settings.getRememberLastCategory();
    choices.tags = settings.getRememberLastTags();
    choices.author = settings.getRememberLastAuthor();

    return importFromXml (*root, metadata, layer, categories, choices);
}

std::unique_ptr<juce::XmlElement> OmnisphereImporter::readStateXml (const juce::MemoryBlock& state)
{
    FxpFile program;

    if (! program.parse (state.getData(), state.getSize()) || program.chunk.isEmpty())
        return nullptr;

    return OutsideXml::parse (program.chunk.getData(), program.chunk.getSize(), "the program's state");
}

bool OmnisphereImporter::importFromXml (const juce::XmlElement& root, PresetMetadata& metadata, LayerProcessor* layer, const MetadataImport::CategoryTable& categories, Choices choices)
{
    // Finds the first direct child by tag, ignoring case. A null parent gives null, so the lookups
    // below can be chained and one check at the end covers a gap at any level.
    auto child = [] (const juce::XmlElement* parent, const char* name) -> const juce::XmlElement*
    {
        if (parent != nullptr)
            for (auto* element : parent->getChildIterator())
                if (element->getTagName().equalsIgnoreCase (name))
                    return element;
        return nullptr;
    };

    const auto* engine = child (child (&root, "SynthSubEngine"), "SynthEngine");
    const auto* synth = child (engine, "SYNTHENG");
    if (synth == nullptr)
        synth = child (engine, "SYNTHENG2");
    const auto* description = child (synth, "ENTRYDESCR");

    if (description == nullptr)
        return false;

    const auto name = description->getStringAttribute ("name");
    // The full name is kept, prefix included.
    metadata.name = name;

    if (name.contains (" - ") && choices.category)
    {
        // One leading lower-case z is dropped before the lookup, so table keys are written without
        // it. "zBPM - Night Run" gives "BPM"; an entry "bpm" mapped to "Rhythm" makes the category
        // "Rhythm", and without an entry it is "BPM".
        auto prefix = name.upToFirstOccurrenceOf (" - ", false, false);
        if (prefix.startsWithChar ('z'))
            prefix = prefix.substring (1);

        const auto mapped = categories.getAllKeys().contains (prefix, true) ? categories.getValue (prefix, {}) : prefix;
        metadata.category = mapped;
    }

    if (layer != nullptr)
        layer->setTitle (name);

    juce::StringArray types;

    for (const auto& item : juce::StringArray::fromTokens (description->getStringAttribute ("ATTRIB_VALUE_DATA"), ";", {}))
    {
        // Splits at the first "=" only, so a value may contain further ones: "Description=a=b"
        // gives "a=b".
        const auto value = item.contains ("=") ? item.fromFirstOccurrenceOf ("=", false, false) : juce::String();

        if (item.startsWith ("Author="))
        {
            if (choices.author)
                metadata.author = value;
        }
        else if (item.startsWith ("Description"))
        {
            metadata.comment = value;
        }
        else if (item.startsWith ("Type") && choices.tags)
        {
            // Repeated types are kept once, in order of first appearance: Pad, Warm, Pad becomes
            // "Pad, Warm".
            types.addIfNotAlreadyThere (value);
        }
    }

    // Replaces the old tags even when the description lists no type, whereas author and comment
    // keep their old values when their items are absent.
    if (choices.tags)
        metadata.tags = types.joinIntoString (", ");

    return true;
}
