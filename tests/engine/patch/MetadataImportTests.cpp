// Metadata import: the category table's file, the description an outside
// instrument keeps in its VST 2 program chunk, and what each switch lets
// through. The instrument's data is made here, as it stores it.
#include "EngineServicesKit.h"
#include "ProcessorTestSupport.h"
#include "common/TestFolders.h"
#include "engine/layers/LayerKinds.h"
#include "engine/patch/MetadataImport.h"
#include "hosting/FxpFile.h"
#include "presets/PresetMetadata.h"

#include <gtest/gtest.h>

namespace
{
// Builds the nesting the importer walks: AmberPatch, SynthSubEngine, synthEngine, the engine
// element, then ENTRYDESCR. Each child belongs to its parent, so the returned root owns the whole
// tree and the raw description pointer is good only while that root lives. The attributes go in as
// one string of "Key=Value" items parted by semicolons, and engineTag lets a test put the
// description under another engine element.
std::unique_ptr<juce::XmlElement> instrumentXml (const juce::String& name, const juce::String& attributes, const char* engineTag = "SYNTHENG")
{
    auto root = std::make_unique<juce::XmlElement> ("AmberPatch");
    auto* description = root->createNewChildElement ("SynthSubEngine")->createNewChildElement ("synthEngine")->createNewChildElement (engineTag)->createNewChildElement ("ENTRYDESCR");
    description->setAttribute ("name", name);
    description->setAttribute ("ATTRIB_VALUE_DATA", attributes);
    return root;
}

// Each field set here starts with text of its own, so a test can tell a field that was left alone
// from one that was cleared or overwritten.
PresetMetadata startingMetadata()
{
    PresetMetadata m;
    m.name = "Before";
    m.category = "Old Category";
    m.tags = "old, tags";
    m.author = "Old Author";
    m.comment = "Old comment";
    m.library = "Kept Library";
    return m;
}
} // namespace

TEST (MetadataImport, CategoryPrefixFileLines)
{
    MetadataImport::CategoryTable table;
    // Eight lines leave three entries. Two blanks between the words, a third token and an empty
    // line each give no entry. 'Arp' 'Two Words' splits at the blank inside the single quotes and
    // so has three tokens, while 'Lead' 'Solo' has two and loses its quotes.
    MetadataImport::readCategoryTable ("Pads \"Warm Pads\"\r\n"
                                       "Bass\tLowEnd\n"
                                       "Keys  Pianos\n"
                                       "three tokens here\n"
                                       "'Lead' 'Solo'\n"
                                       "'Arp' 'Two Words'\n"
                                       "\n"
                                       "PADS Atmospheres\n",
                                       table);

    // The entries are Pads, Bass and Lead. Keys compare without regard to case, so the last line's
    // "PADS" replaces the value of "Pads" instead of adding a fourth entry.
    EXPECT_EQ (table.size(), 3);
    EXPECT_EQ (table.getValue ("pads", {}), "Atmospheres");
    EXPECT_EQ (table.getValue ("Bass", {}), "LowEnd");
    EXPECT_EQ (table.getValue ("Lead", {}), "Solo");
    // Only double quotes hold a token together.
    EXPECT_FALSE (table.containsKey ("Arp"));
    EXPECT_FALSE (table.containsKey ("Keys"));
}

TEST (MetadataImport, DescriptionFieldsAndSwitches)
{
    MetadataImport::CategoryTable table;
    table.set ("Pads", "Warm Pads");
    // Repeated items follow two rules: Type values collect in order of first appearance with
    // duplicates dropped, giving "Pad, Evolving", while a later Author replaces the earlier one.
    const auto attributes = juce::String ("Type=Pad;Author=Jo Smith;Type=Evolving;Description=Slow swell;Type=Pad;Author=Later Author");

    struct Case
    {
        const char* what;
        juce::String name;
        OmnisphereImporter::Choices choices;
        const char* category;
        const char* tags;
        const char* author;
    };
    // Empty choices let category, tags and author through. "zPads - Warm Glow" is cut at the
    // separator to "zPads", loses its z and finds "Pads" in the table, which gives "Warm Pads". A
    // prefix the table lacks becomes the category itself, and a name without a separator leaves
    // the old category.
    const Case cases[] = {
        {"mapped prefix", "Pads - Warm Glow", {}, "Warm Pads", "Pad, Evolving", "Later Author"},
        {"leading z dropped", "zPads - Warm Glow", {}, "Warm Pads", "Pad, Evolving", "Later Author"},
        {"unmapped prefix", "Bells - Tiny", {}, "Bells", "Pad, Evolving", "Later Author"},
        {"no separator", "Just A Name", {}, "Old Category", "Pad, Evolving", "Later Author"},
        {"switches off", "Pads - Warm Glow", {false, false, false}, "Old Category", "old, tags", "Old Author"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto metadata = startingMetadata();
        ASSERT_TRUE (OmnisphereImporter::importFromXml (*instrumentXml (c.name, attributes), metadata, nullptr, table, c.choices));
        // The name is taken whole, with prefix and leading z, and like the comment it comes
        // through even with all three switches off.
        EXPECT_EQ (metadata.name, c.name);
        EXPECT_EQ (metadata.category, c.category);
        EXPECT_EQ (metadata.tags, c.tags);
        EXPECT_EQ (metadata.author, c.author);
        EXPECT_EQ (metadata.comment, "Slow swell");
        EXPECT_EQ (metadata.library, "Kept Library");
    }

    // No "Type" item clears the tags; the second engine element is found.
    auto metadata = startingMetadata();
    // Tags are replaced, not merged: with the switch on and no Type item the old tags must not
    // survive.
    ASSERT_TRUE (OmnisphereImporter::importFromXml (*instrumentXml ("Pad - X", "Author=A", "SYNTHENG2"), metadata, nullptr, table, {}));
    EXPECT_EQ (metadata.tags, "");

    // A missing element changes nothing.
    auto untouched = startingMetadata();
    // The tree stops at SynthSubEngine, so there is no description to find. The import has to
    // report this before it writes any field.
    juce::XmlElement other ("AmberPatch");
    other.createNewChildElement ("SynthSubEngine");
    EXPECT_FALSE (OmnisphereImporter::importFromXml (other, untouched, nullptr, table, {}));
    EXPECT_EQ (untouched.name, "Before");
    EXPECT_EQ (untouched.tags, "old, tags");
}

TEST (MetadataImport, TheStateIsReadAsAVst2ProgramChunk)
{
    const auto xml = instrumentXml ("Keys - Soft", "Type=Keys")->toString();
    // The byte count leaves out the terminating null, so the chunk holds the XML text and nothing
    // after it.
    juce::MemoryBlock chunk (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    const auto program = FxpFile::writeChunkProgram ({0x41424344, 1}, 1, "Soft", chunk);

    auto root = OmnisphereImporter::readStateXml (program);
    // This must stop the test on failure, because root is dereferenced below.
    ASSERT_NE (root, nullptr);
    auto metadata = startingMetadata();
    // With an empty category table the prefix "Keys" is used as it stands.
    EXPECT_TRUE (OmnisphereImporter::importFromXml (*root, metadata, nullptr, {}, {}));
    EXPECT_EQ (metadata.category, "Keys");

    // Not program data, or program data without XML: nothing.
    EXPECT_EQ (OmnisphereImporter::readStateXml (chunk), nullptr);
    // 14 is the length of the text without its null. The program wrapper around it is well formed,
    // so the null result comes from the content, unlike the bare chunk above.
    const juce::MemoryBlock text ("not xml at all", 14);
    EXPECT_EQ (OmnisphereImporter::readStateXml (FxpFile::writeChunkProgram ({1, 1}, 1, "x", text)), nullptr);
}

TEST (MetadataImport, TheRegistryIsSwitchedOnByFilesInTheDataFolder)
{
    // Declared first so that it outlives the settings pointer and the registries, since locals are
    // destroyed in reverse order.
    ScopedTestFolders folders;
    juce::SharedResourcePointer<UserSettings> settings;
    {
        // A new registry is made for each state of the folder, so the test does not depend on an
        // existing one noticing new files.
        MetadataImport::ImporterRegistry registry{*settings};
        EXPECT_EQ (registry.getNumImporters(), 0);
        EXPECT_EQ (registry.getCategoryTable().size(), 0);
    }

    const auto folder = folders.getDataFolder().getChildFile ("Metadata Import");
    folder.createDirectory();
    // The category file alone fills the table but switches no importer on.
    folder.getChildFile ("category-prefix.txt").replaceWithText ("Pads Atmos\n");
    {
        MetadataImport::ImporterRegistry registry{*settings};
        EXPECT_EQ (registry.getNumImporters(), 0);
        EXPECT_EQ (registry.getCategoryTable().getValue ("PADS", {}), "Atmos");
    }

    // The file is created empty: its presence is enough to switch the importer on.
    folder.getChildFile ("omnisphere.txt").create();
    MetadataImport::ImporterRegistry registry{*settings};
    EXPECT_EQ (registry.getNumImporters(), 1);
}

namespace
{
// An instrument that stands for the outside one: its state is the VST 2
// program data that instrument would return.
struct StoredStateInstrument final : public ProcessorTestSupport::ProbePlugin
{
    StoredStateInstrument()
        : ProbePlugin (true)
    {
    }
    // Copies the block out, so repeated calls return the same bytes.
    void getStateInformation (juce::MemoryBlock& data) override { data = state; }
    juce::MemoryBlock state;
};
} // namespace

TEST (MetadataImport, TheRegistryFillsThePatchsMetadataFromItsFirstInstrument)
{
    ScopedTestFolders folders;
    const auto folder = folders.getDataFolder().getChildFile ("Metadata Import");
    folder.createDirectory();
    // Both files must exist before the registry below is constructed.
    folder.getChildFile ("omnisphere.txt").create();
    folder.getChildFile ("category-prefix.txt").replaceWithText ("Pads \"Warm Pads\"\n");

    EngineServicesKit kit;
    MetadataImport::ImporterRegistry registry{*kit.settings};
    kit.patchState.getMetadata().library = "Kept";
    // Removes any instrument layers the kit starts with, so that the layer made below is the
    // first. Index 0 is right each time because the remaining layers move down.
    while (! kit.layers.getInstrumentLayers().isEmpty())
        kit.commands.deleteInstrumentLayer (0);

    // Makes a layer whose instrument holds the same stored state whatever name and format it is
    // given, so a differing import result can come only from those two. The state is set before
    // the plugin is moved into the command, and the returned layer pointer is not the caller's to
    // delete.
    auto makeLayer = [&kit] (const juce::String& name, const juce::String& format)
    {
        const auto xml = instrumentXml ("zPads - Warm Glow", "Type=Pad;Author=Jo")->toString();
        auto plugin = std::make_unique<StoredStateInstrument>();
        plugin->state = FxpFile::writeChunkProgram ({0x41424344, 1}, 1, "Warm Glow", juce::MemoryBlock (xml.toRawUTF8(), xml.getNumBytesAsUTF8()));
        juce::PluginDescription description;
        description.name = description.descriptiveName = name;
        description.pluginFormatName = format;
        description.isInstrument = true;
        auto* layer = kit.commands.createNewInstrumentLayerWithPlugin (std::move (plugin), &description, false, 1.0f, 0.5f);
        kit.layers.activate (*layer);
        return layer;
    };

    // The instrument's other format is not recognised.
    const auto nameBefore = kit.patchState.getMetadata().name;
    // Name and state match the accepted case below; only the format differs, so the refusal rests
    // on the format.
    makeLayer ("Omnisphere", "VST3");
    EXPECT_FALSE (registry.importMetadata (kit.layers, kit.patchState.getMetadata()));
    EXPECT_EQ (kit.patchState.getMetadata().name, nameBefore);

    // The refused layer has to go first, or it would still be the first instrument when the VST
    // one is added.
    kit.commands.deleteInstrumentLayer (0);
    auto* layer = makeLayer ("Omnisphere", "VST");
    ASSERT_TRUE (registry.importMetadata (kit.layers, kit.patchState.getMetadata()));
    EXPECT_EQ (kit.patchState.getMetadata().name, "zPads - Warm Glow");
    EXPECT_EQ (kit.patchState.getMetadata().category, "Warm Pads");
    EXPECT_EQ (kit.patchState.getMetadata().tags, "Pad");
    EXPECT_EQ (kit.patchState.getMetadata().author, "Jo");
    EXPECT_EQ (kit.patchState.getMetadata().library, "Kept");
    // A successful import through the registry also gives the layer the imported name as its
    // title, leading z included.
    EXPECT_EQ (layer->getTitle (false), "zPads - Warm Glow");
}
