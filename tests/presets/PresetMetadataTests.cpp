/*
 * Checks a patch's metadata record: its defaults, its trip through XML, and how it finds the key
 * zone and variation files of its library. filledRecord() supplies a record whose stored fields
 * all differ from the defaults, patchWith() wraps metadata text in a patch, and
 * expectSameStoredFields() compares two records. The image and the variation names live in the
 * record but not in the XML element, so tests that care about them set them separately.
 */
#include "common/TestFolders.h"
#include "presets/PresetMetadata.h"

#include <gtest/gtest.h>

namespace
{
// Each value differs from what reset() gives, hasBpmData being false for that reason, so a field
// that is skipped on writing or reading shows up as a difference. The comment holds characters
// that XML must escape. A new stored field belongs here and in expectSameStoredFields().
PresetMetadata filledRecord()
{
    PresetMetadata m;
    m.name = "Glass Pad";
    m.library = "Atmos";
    m.category = "Pad; Ambient";
    m.tags = "soft,wide";
    m.genre = "Film";
    m.author = "Ada, Lin";
    m.comment = "Mod wheel opens the filter <& \"quotes\">";
    m.hasBpmData = false;
    m.masterFxLocked = true;
    m.variationsFilePath = "Pads/Glass.txt";
    m.variation = 0.75f;
    m.keyZonesFilePath = "Glass Zones.txt";
    return m;
}

// Covers just the fields that go into the element; image and variationNames are left out.
void expectSameStoredFields (const PresetMetadata& a, const PresetMetadata& b)
{
    EXPECT_EQ (a.name, b.name);
    EXPECT_EQ (a.library, b.library);
    EXPECT_EQ (a.category, b.category);
    EXPECT_EQ (a.tags, b.tags);
    EXPECT_EQ (a.genre, b.genre);
    EXPECT_EQ (a.author, b.author);
    EXPECT_EQ (a.comment, b.comment);
    EXPECT_EQ (a.hasBpmData, b.hasBpmData);
    EXPECT_EQ (a.masterFxLocked, b.masterFxLocked);
    EXPECT_EQ (a.variationsFilePath, b.variationsFilePath);
    EXPECT_EQ (a.variation, b.variation);
    EXPECT_EQ (a.keyZonesFilePath, b.keyZonesFilePath);
}

// The text is pasted in as it stands and must be well-formed; an empty text gives a patch without
// metadata. The formatVersion here belongs to the patch and is separate from the one on the
// metadata element.
std::unique_ptr<juce::XmlElement> patchWith (const juce::String& metadataXml)
{
    auto patch = juce::parseXML ("<PlexaPreset formatVersion=\"0.3\">" + metadataXml + "<Layer/></PlexaPreset>");
    EXPECT_NE (patch, nullptr);
    return patch;
}
} // namespace

TEST (PresetMetadata, ResetGivesTheDefaultsOfANewPatch)
{
    PresetMetadata fresh;
    EXPECT_TRUE (fresh.name.isEmpty()) << "a newly made record has no name yet";

    auto m = filledRecord();
    // filledRecord() leaves the image and the names empty, so they are filled here to give reset()
    // something to clear.
    m.image = juce::Image (juce::Image::ARGB, 4, 4, true);
    m.variationNames.add ("Soft");
    m.reset();

    EXPECT_EQ (m.name, "Untitled");
    for (auto* text : {&m.library, &m.category, &m.tags, &m.genre, &m.author, &m.comment, &m.variationsFilePath, &m.keyZonesFilePath})
        EXPECT_TRUE (text->isEmpty());
    EXPECT_TRUE (m.hasBpmData);
    EXPECT_FALSE (m.masterFxLocked);
    EXPECT_EQ (m.variation, 0.0f);
    EXPECT_FALSE (m.image.isValid());
    EXPECT_TRUE (m.variationNames.isEmpty());
}

TEST (PresetMetadata, WriteThenReadReproducesEveryStoredField)
{
    auto original = filledRecord();
    auto element = original.writeToXml();

    EXPECT_EQ (element->getTagName(), "PresetMetadata");
    // JUCE keeps attributes in the order they were set, so this pins the written text: the version
    // first, then the twelve stored fields.
    juce::StringArray order;
    for (int i = 0; i < element->getNumAttributes(); ++i)
        order.add (element->getAttributeName (i));
    EXPECT_EQ (order.joinIntoString (","),
               "formatVersion,name,library,category,tags,genre,author,comment,hasBpmData,"
               "masterFxLocked,variationsFilePath,variation,keyZonesFilePath");
    EXPECT_EQ (element->getStringAttribute ("formatVersion"), "0.1");
    EXPECT_EQ (element->getStringAttribute ("hasBpmData"), "0");
    EXPECT_EQ (element->getStringAttribute ("masterFxLocked"), "1");

    // Through text, as a patch file carries it.
    juce::XmlElement patch ("PlexaPreset");
    // addChildElement() takes ownership of the raw pointer, and element is null after release(),
    // so the checks on it have to come before this.
    patch.addChildElement (element.release());
    auto reparsed = juce::parseXML (patch.toString());
    ASSERT_NE (reparsed, nullptr);

    PresetMetadata read;
    // Filled beforehand to show that a successful read leaves both alone. When the patch has no
    // metadata element, the read resets the record and the names go too.
    read.image = juce::Image (juce::Image::RGB, 2, 2, true);
    read.variationNames.add ("Kept");
    ASSERT_TRUE (read.readFromXml (*reparsed));

    expectSameStoredFields (read, original);
    EXPECT_TRUE (read.image.isValid()) << "the image is not part of the element";
    EXPECT_EQ (read.variationNames, juce::StringArray ("Kept"));
}

TEST (PresetMetadata, EmptyFieldsAreWrittenToo)
{
    PresetMetadata m;
    m.reset();
    auto element = m.writeToXml();

    // The version plus twelve fields, written even when empty. Leaving an empty name out would
    // change it on the next read, since an absent name reads as Untitled and an empty one stays
    // empty.
    EXPECT_EQ (element->getNumAttributes(), 13);
    EXPECT_TRUE (element->hasAttribute ("comment"));
    EXPECT_EQ (element->getStringAttribute ("comment"), "");
    EXPECT_EQ (element->getStringAttribute ("variation"), "0.0");
    EXPECT_EQ (element->getStringAttribute ("hasBpmData"), "1");
}

TEST (PresetMetadata, AnyOtherFormatVersionFailsAndChangesNothing)
{
    // The version is compared as exact text. As a number 0.10 would equal 0.1, and trimming would
    // make " 0.1" match, yet both are refused, as are an empty version and none at all.
    for (auto version : {"formatVersion=\"0.2\"", "formatVersion=\"0.10\"", "formatVersion=\" 0.1\"", "formatVersion=\"\"", ""})
    {
        auto patch = patchWith (juce::String ("<PresetMetadata ") + version + " name=\"Other\" library=\"X\"/>");
        auto m = filledRecord();

        EXPECT_FALSE (m.readFromXml (*patch)) << version;
        // The element offers another name and library, so this shows that the version is checked
        // before any field is taken over.
        expectSameStoredFields (m, filledRecord());
    }
}

TEST (PresetMetadata, APatchWithoutTheElementResetsTheRecord)
{
    auto patch = patchWith ({});
    auto m = filledRecord();
    m.variationNames.add ("Soft");

    // A patch without the element is no error: the read reports success and the record holds the
    // defaults of a new patch.
    EXPECT_TRUE (m.readFromXml (*patch));
    EXPECT_EQ (m.name, "Untitled");
    EXPECT_TRUE (m.hasBpmData);
    EXPECT_TRUE (m.library.isEmpty());
    EXPECT_TRUE (m.variationNames.isEmpty());
}

TEST (PresetMetadata, AttributesAreReadExactlyWithTheirOwnDefaults)
{
    struct Case
    {
        const char* what;
        const char* metadata;
        const char* expectedName;
        bool expectedBpm;
        const char* expectedLibrary;
    };

    // Tag names match in any case, attribute names only exactly, so Name="Big" counts as absent.
    // Of two elements the first is used and the second ignored.
    const Case cases[] = {
        {"absent name", "<PresetMetadata formatVersion=\"0.1\"/>", "Untitled", false, ""},
        {"empty name", "<PresetMetadata formatVersion=\"0.1\" name=\"\"/>", "", false, ""},
        {"differently cased attribute", "<PresetMetadata formatVersion=\"0.1\" Name=\"Big\"/>", "Untitled", false, ""},
        {"lower-case tag", "<presetmetadata formatVersion=\"0.1\" name=\"Low\" hasBpmData=\"1\"/>", "Low", true, ""},
        {"yes reads true", "<PresetMetadata formatVersion=\"0.1\" hasBpmData=\" yes\"/>", "Untitled", true, ""},
        {"first of two", "<PresetMetadata formatVersion=\"0.1\" name=\"One\" library=\"A\"/><PresetMetadata formatVersion=\"0.1\" name=\"Two\"/>", "One", false, "A"},
    };

    for (auto& c : cases)
    {
        auto patch = patchWith (c.metadata);
        PresetMetadata m;
        // Starts with hasBpmData true, which makes the expected false meaningful: an absent
        // attribute reads as false, although reset() gives true.
        m.reset();

        ASSERT_TRUE (m.readFromXml (*patch)) << c.what;
        EXPECT_EQ (m.name, juce::String (c.expectedName)) << c.what;
        EXPECT_EQ (m.hasBpmData, c.expectedBpm) << c.what;
        EXPECT_EQ (m.library, juce::String (c.expectedLibrary)) << c.what;
    }
}

// A variation that is no number reads as 0; one beyond float (1e999 once
// became infinity) as the largest float, which is written back as it is read.
TEST (PresetMetadata, AVariationThatIsNoNumberReadsAsZeroAndOneBeyondFloatStaysFinite)
{
    for (auto [text, expected] : {std::pair{"inf", 0.0f}, std::pair{"nan", 0.0f}, std::pair{"1e999", std::numeric_limits<float>::max()}})
    {
        auto patch = patchWith ("<PresetMetadata formatVersion=\"0.1\" variation=\"" + juce::String (text) + "\"/>");
        PresetMetadata m;
        ASSERT_TRUE (m.readFromXml (*patch));
        // A NaN left in the field would fail here too, since it is not equal even to itself.
        EXPECT_EQ (m.variation, expected) << text;
    }
}

TEST (PresetMetadata, ClearVariationsLeavesTheRestAlone)
{
    auto m = filledRecord();
    m.variationNames.add ("Soft");
    m.clearVariations();

    EXPECT_TRUE (m.variationsFilePath.isEmpty());
    EXPECT_TRUE (m.variationNames.isEmpty());
    EXPECT_EQ (m.variation, 0.0f);
    // The key zones have their own file and do not belong to the variations, so their path stays.
    EXPECT_EQ (m.keyZonesFilePath, "Glass Zones.txt");
    EXPECT_EQ (m.name, "Glass Pad");
}

TEST (PresetMetadata, LibraryFilesStayInsideTheLibrariesFolder)
{
    TemporaryFolder root;
    auto libraries = root / "Libraries";
    // Only folders are created, no text files: a path is judged by where it leads, not by whether
    // a file is there.
    libraries.getChildFile ("Atmos/key zones").createDirectory();
    libraries.getChildFile ("Atmos/Media").createDirectory();

    struct Case
    {
        const char* library;
        const char* keyZones;
        const char* expected; // relative to the libraries folder; empty: refused
    };

    // Paths start in the library's key zones folder. Two steps up from there is the libraries
    // folder, so ../../ may lead into a neighbouring library, while a third step leaves it and is
    // refused. The bare ../.. names the libraries folder itself and is refused as well. The second
    // case finds Atmos from a lower-case name and turns the backslash into a folder separator.
    const Case cases[] = {
        {"Atmos", "Glass.txt", "Atmos/key zones/Glass.txt"},
        {"atmos", "Sub\\Glass.txt", "Atmos/key zones/Sub/Glass.txt"},
        {"Atmos", "../../Plexa Standard Library/Key Zones/Drums.txt", "Plexa Standard Library/Key Zones/Drums.txt"},
        {"Atmos", "../../../outside.txt", ""},
        {"Atmos", "../..", ""},
        {"Atmos", "/etc/passwd", ""},
        {"Atmos", "", ""},
        {"", "Glass.txt", ""},
        {"..", "x.txt", ""},
        {"Atmos/../..", "x.txt", ""},
    };

    for (auto& c : cases)
    {
        PresetMetadata m;
        m.library = c.library;
        m.keyZonesFilePath = c.keyZones;

        auto expected = juce::String (c.expected).isEmpty() ? juce::File() : libraries.getChildFile (c.expected);
        EXPECT_EQ (m.getKeyZonesFile (libraries), expected) << c.library << " / " << c.keyZones;
    }

    PresetMetadata m;
    m.library = "Atmos";
    m.variationsFilePath = "Pads/Glass.txt";
    EXPECT_EQ (m.getVariationsFile (libraries), libraries.getChildFile ("Atmos/Media/Pads/Glass.txt"));
    // From Atmos/Media two steps reach the libraries folder and four end two levels above it, so
    // the result is an empty File.
    m.variationsFilePath = "../../../../Glass.txt";
    EXPECT_EQ (m.getVariationsFile (libraries), juce::File());
}

TEST (PresetMetadata, VariationNamesAreTheNonBlankLinesOfTheFile)
{
    TemporaryFolder root;
    // Mixes both line endings, an empty line, a line of two spaces and a last line without an end.
    // Three names remain, with the spaces inside them kept.
    auto file = root.write ("Media/Variations.txt", "Soft\r\n\r\n  \nBright and wide\nHard");

    PresetMetadata m;
    // Must be gone after loading: the names replace the list and are not added to it.
    m.variationNames.add ("Old");
    EXPECT_TRUE (m.loadVariationNames (file));
    EXPECT_EQ (m.variationNames, juce::StringArray ({"Soft", "Bright and wide", "Hard"}));

    EXPECT_FALSE (m.loadVariationNames (root / "Media/missing.txt"));
    // A failed load empties the list too, so names of an earlier file do not linger.
    EXPECT_TRUE (m.variationNames.isEmpty());
    EXPECT_FALSE (m.loadVariationNames (root / "Media"));
    // The file exists but holds no name, and that counts as failure; true therefore means at least
    // one name was loaded.
    EXPECT_FALSE (m.loadVariationNames (root.write ("Media/blank.txt", "\n\n")));
}
