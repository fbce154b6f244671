// Layer colour palettes: the built-in schemes, the palette text lines, the
// three ways a file loads and the order of the files in the palette folder.
#include "core/ColourPalettes.h"

#include "common/TestFolders.h"
#include "core/PatchLimits.h"

#include <gtest/gtest.h>

namespace
{
juce::StringArray names (const ColourPalette& palette)
{
    juce::StringArray result;

    for (const auto& entry : palette)
        result.add (entry.name);

    return result;
}
} // namespace

TEST (ColourPalettes, BuiltInStandardsAndPalettes)
{
    const auto standards = makeDefaultLayerStandards();
    const std::pair<const char*, juce::uint32> expected[] = {
        {"MIDI Standard", 0xff362b0b}, {"INST Standard", 0xff0b362c}, {"AUX Standard", 0xff0b3236}, {"Master Standard", 0xff360b30}};

    ASSERT_EQ (standards.size(), 4);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (standards[i].name, expected[i].first);
        EXPECT_EQ (standards[i].colour.getARGB(), expected[i].second) << expected[i].first;
    }

    const auto palette = makeDefaultLayerPalette ("AUX Standard", juce::Colour (0xff0b3236));
    ASSERT_EQ (palette.size(), 19);
    EXPECT_EQ (palette[0], (NamedColour{"AUX Standard", juce::Colour (0xff0b3236)}));
    EXPECT_EQ (palette[1], (NamedColour{"Colour 01", juce::Colour (0xff5d5a0d)}));
    EXPECT_EQ (palette[12], (NamedColour{"Colour 12", juce::Colour (0xff054718)}));
    EXPECT_EQ (palette[13], (NamedColour{"Greyscale 01", juce::Colour (0xff6f6f75)}));
    EXPECT_EQ (palette[18], (NamedColour{"Greyscale 06", juce::Colour (0xff171717)}));

    // The process's palettes start from these, each kind's standard first.
    LayerColourPalettes palettes;
    EXPECT_EQ (palettes.getStandardColour (LayerColourPalettes::midi).getARGB(), 0xff362b0bu);
    EXPECT_EQ (palettes.getStandardColour (LayerColourPalettes::master).getARGB(), 0xff360b30u);
    EXPECT_EQ (palettes.instPalette[0].name, "INST Standard");
    EXPECT_EQ (palettes.auxPalette.size(), 19);
}

TEST (ColourPalettes, LineRules)
{
    struct Case
    {
        const char* line;
        bool isEntry;
        const char* name;
        juce::uint32 colour;
    };

    const Case cases[] = {
        {"Deep blue #ff08376f", true, "Deep blue", 0xff08376f},
        // Name up to the first "#", colour after the last.
        {"Sky # my favourite #ff165480", true, "Sky", 0xff165480},
        // Non-hex characters are skipped: B and e of "Blue".
        {"Blue", true, "Blue", 0x000000be},
        // Six digits leave alpha 0; only the last eight digits count.
        {"Short #29c49f", true, "Short", 0x0029c49f},
        {"Long #12345678ff29c49f", true, "Long", 0xff29c49f},
        {"Spaced #ff 29 c4 9f", true, "Spaced", 0xff29c49f},
        {"No digits #zzz", true, "No digits", 0},
        {"  Trimmed   #ff000001  ", true, "Trimmed", 0xff000001},
        {"# a comment", false, "", 0},
        {"    # an indented comment", false, "", 0},
        {"", false, "", 0},
        {" \t ", false, "", 0},
    };

    for (const auto& c : cases)
    {
        NamedColour entry;
        ASSERT_EQ (ColourPalette::parseLine (c.line, entry), c.isEntry) << c.line;

        if (c.isEntry)
        {
            EXPECT_EQ (entry.name, c.name) << c.line;
            EXPECT_EQ (entry.colour.getARGB(), c.colour) << c.line;
        }
    }

    // Lines end at LF, CR or CR LF.
    const auto parsed = ColourPalette::parseText ("A #ff000001\rB #ff000002\r\nC #ff000003\n# note\nD #ff000004");
    EXPECT_EQ (names (parsed), juce::StringArray ({"A", "B", "C", "D"}));
}

TEST (ColourPalettes, TheThreeLoadsAndTheirEmptyFiles)
{
    TemporaryFolder folder;
    const auto twoEntries = folder.write ("two.txt", "One #ff000001\nTwo #ff000002\n");
    const auto sixEntries = folder.write ("six.txt", "A #ff00000a\nB #ff00000b\nC #ff00000c\nD #ff00000d\nE #ff00000e\nF #ff00000f\n");
    const auto onlyComments = folder.write ("empty.txt", "# nothing here\n\n");
    const auto missing = folder / "missing.txt";

    // Standards: overwritten from the start, the rest kept, at most four read.
    auto standards = makeDefaultLayerStandards();
    standards.loadLayerStandards (twoEntries);
    EXPECT_EQ (names (standards), juce::StringArray ({"One", "Two", "AUX Standard", "Master Standard"}));
    standards.loadLayerStandards (sixEntries);
    EXPECT_EQ (names (standards), juce::StringArray ({"A", "B", "C", "D"}));

    ColourPalette shortPalette;
    shortPalette.add ({"Only", juce::Colour (0xff123456)});
    shortPalette.loadLayerStandards (twoEntries);
    EXPECT_EQ (names (shortPalette), juce::StringArray ({"One", "Two"}));

    // Keeping the first entry, then the file's.
    auto palette = makeDefaultLayerPalette ("MIDI Standard", juce::Colour (0xff362b0b));
    palette.loadKeepingFirst (twoEntries);
    EXPECT_EQ (names (palette), juce::StringArray ({"MIDI Standard", "One", "Two"}));

    // Replacing the whole palette.
    palette.loadFromFile (twoEntries);
    EXPECT_EQ (names (palette), juce::StringArray ({"One", "Two"}));

    // A file that yields nothing, a missing one or one beyond the text-file
    // limit never empties a palette: readers index entry 0.
    auto oversized = folder / "huge.txt";
    {
        juce::FileOutputStream out (oversized);
        const juce::String line ("Huge #ff000000\n");

        while ((size_t) out.getPosition() <= PatchLimits::maxTextFileBytes)
            out << line;
    }

    for (const auto& file : {onlyComments, missing, oversized})
    {
        auto kept = makeDefaultLayerPalette ("INST Standard", juce::Colour (0xff0b362c));
        const auto before = kept;
        kept.loadFromFile (file);
        EXPECT_EQ (kept, before) << file.getFileName();
        kept.loadKeepingFirst (file);
        EXPECT_EQ (kept, before) << file.getFileName();
        kept.loadLayerStandards (file);
        EXPECT_EQ (kept, before) << file.getFileName();
    }
}

TEST (ColourPalettes, TheFolderLoadsInOrderAndAgainToTheSameResult)
{
    TemporaryFolder folder;

    // Two standards: MIDI and INST change, AUX and Master keep theirs.
    folder.write ("LayerColors.txt", "Midi Std #ff111111\nInst Std #ff222222\n");
    folder.write ("AllColors.txt", "Shared 1 #ff000001\nShared 2 #ff000002\n");
    // A type file wins over both shared files for its kind.
    folder.write ("AuxColors.txt", "Aux A #ff0000aa\nAux B #ff0000bb\n");
    // A folder named like a file is skipped.
    (folder / "MasterColors.txt").createDirectory();

    LayerColourPalettes palettes;
    palettes.loadColourPalettes (folder.getFile());

    EXPECT_EQ (names (palettes.layerColourStandards), juce::StringArray ({"Midi Std", "Inst Std", "AUX Standard", "Master Standard"}));
    EXPECT_EQ (names (palettes.midiPalette), juce::StringArray ({"Midi Std", "Shared 1", "Shared 2"}));
    EXPECT_EQ (names (palettes.instPalette), juce::StringArray ({"Inst Std", "Shared 1", "Shared 2"}));
    EXPECT_EQ (names (palettes.auxPalette), juce::StringArray ({"Aux A", "Aux B"}));
    EXPECT_EQ (names (palettes.masterPalette), juce::StringArray ({"Master Standard", "Shared 1", "Shared 2"}));
    EXPECT_EQ (palettes.getStandardColour (LayerColourPalettes::inst).getARGB(), 0xff222222u);
    EXPECT_EQ (palettes.getStandardColour (LayerColourPalettes::aux).getARGB(), 0xff0000aau);
    EXPECT_EQ (palettes.getStandardColour (LayerColourPalettes::master).getARGB(), 0xff360b30u);

    const auto before = palettes.instPalette;
    palettes.loadColourPalettes (folder.getFile());
    EXPECT_EQ (palettes.instPalette, before);
    EXPECT_EQ (names (palettes.auxPalette), juce::StringArray ({"Aux A", "Aux B"}));

    // An "AllColors.txt" without entries leaves every palette as it was.
    TemporaryFolder emptyShared;
    emptyShared.write ("AllColors.txt", "# nothing\n");
    LayerColourPalettes untouched;
    untouched.loadColourPalettes (emptyShared.getFile());
    EXPECT_EQ (untouched.midiPalette.size(), 19);
}

TEST (ColourPalettes, HashHexDropsAlpha)
{
    EXPECT_EQ (colourToHashHex (juce::Colour (0xff29c49f)), "#29C49F");
    EXPECT_EQ (colourToHashHex (juce::Colour (0x8029c49f)), "#29C49F");
    EXPECT_EQ (colourToHashHex (juce::Colour (0xff000001)), "#000001");
}
