#pragma once

#include "core/UserSettings.h"

#include <juce_core/juce_core.h>

class LayerProcessor;
class LayerStack;
struct PresetMetadata;

// Fills a patch's metadata from the preset description that a hosted
// instrument keeps in its own state, so that saving a patch made around that
// instrument needs little typing. Importers are switched on by files in the
// data folder's "Metadata Import" folder; the registry reads them once, when
// the first holder creates it.
namespace MetadataImport
{
// Patch-name prefix to category, keys compared ignoring case.
using CategoryTable = juce::StringPairArray;

// Reads "category-prefix.txt": lines of exactly two tokens (separated by one
// space or tab; a quoted token may hold spaces) are entries, a later entry
// for the same prefix replaces an earlier one, everything else is skipped.
void readCategoryTable (const juce::String& text, CategoryTable& table);

class PluginImporter
{
public:
    PluginImporter (juce::String pluginName, juce::String formatName, juce::String manufacturerName);
    virtual ~PluginImporter();

    // True when the stack's first instrument layer was recognised and the
    // patch's metadata filled; false leaves the metadata untouched.
    virtual bool importMetadata (LayerStack& layers, PresetMetadata& metadata, const CategoryTable& categories, const UserSettings& settings) = 0;

    const juce::String pluginName, formatName, manufacturerName;
};

class ImporterRegistry
{
public:
    // The importers and categories of the settings' data folder.
    explicit ImporterRegistry (const UserSettings& settings);
    ~ImporterRegistry();

    // Asks each importer in turn; true when one of them filled the metadata.
    bool importMetadata (LayerStack& layers, PresetMetadata& metadata);

    const CategoryTable& getCategoryTable() const noexcept { return categories; }
    int getNumImporters() const noexcept { return importers.size(); }

private:
    const UserSettings& settings;
    juce::OwnedArray<PluginImporter> importers;
    CategoryTable categories;
};
} // namespace MetadataImport

// The importer of one outside instrument: its VST 2 state is program data
// whose chunk is the instrument's XML, with the preset description in
// SynthSubEngine/SynthEngine/SYNTHENG(2)/ENTRYDESCR.
class OmnisphereImporter final : public MetadataImport::PluginImporter
{
public:
    OmnisphereImporter();

    bool importMetadata (LayerStack& layers, PresetMetadata& metadata, const MetadataImport::CategoryTable& categories, const UserSettings& settings) override;

    // What to take over from the description; each is a settings switch.
    struct Choices
    {
        bool category = true, tags = true, author = true;
    };

    // The import proper, from the instrument's XML; layer (may be null)
    // gets the patch name as its title.
    static bool importFromXml (const juce::XmlElement& root, PresetMetadata& metadata, LayerProcessor* layer, const MetadataImport::CategoryTable& categories, Choices choices);

    // The XML text in a VST 2 program's chunk; null when the state holds no
    // such chunk.
    static std::unique_ptr<juce::XmlElement> readStateXml (const juce::MemoryBlock& state);
};
