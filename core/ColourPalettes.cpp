/*
 * Reads colour lists from text files and keeps one palette for each of four kinds, with that
 * kind's standard colour at position 0. The palettes start from built-in colours, and
 * loadColourPalettes then lays the files of a folder over them, from the general to the specific.
 * A file that is missing, too large or without entries reads as an empty palette, which the
 * loaders take as leaving things as they are.
 */
#include "core/ColourPalettes.h"

#include "core/PatchLimits.h"

namespace
{
// Every hex digit shifts the value 4 bits left; anything else is skipped.
juce::uint32 readHexSkippingOthers (const juce::String& text) noexcept
{
    // Digits beyond eight push the first ones out at the top. The result is used as ARGB, so six
    // digits leave the alpha at 0: "5d5a0d" reads as 0x005d5a0d.
    juce::uint32 value = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue (*p);

        if (digit >= 0)
            value = (value << 4) | (juce::uint32) digit;
    }

    return value;
}

// These follow the standard colour in each default palette, at positions 1 to 18.
const NamedColour defaultLayerColours[] = {
    {"Colour 01", juce::Colour (0xff5d5a0d)},
    {"Colour 02", juce::Colour (0xff713913)},
    {"Colour 03", juce::Colour (0xff432821)},
    {"Colour 04", juce::Colour (0xff704640)},
    {"Colour 05", juce::Colour (0xff791c22)},
    {"Colour 06", juce::Colour (0xff801f47)},
    {"Colour 07", juce::Colour (0xff5e166a)},
    {"Colour 08", juce::Colour (0xff2c044e)},
    {"Colour 09", juce::Colour (0xff165480)},
    {"Colour 10", juce::Colour (0xff08376f)},
    {"Colour 11", juce::Colour (0xff0d1d4f)},
    {"Colour 12", juce::Colour (0xff054718)},
    {"Greyscale 01", juce::Colour (0xff6f6f75)},
    {"Greyscale 02", juce::Colour (0xff4d4d4f)},
    {"Greyscale 03", juce::Colour (0xff404041)},
    {"Greyscale 04", juce::Colour (0xff303032)},
    {"Greyscale 05", juce::Colour (0xff242425)},
    {"Greyscale 06", juce::Colour (0xff171717)},
};
} // namespace

//==============================================================================
bool ColourPalette::parseLine (const juce::String& line, NamedColour& entry)
{
    const auto trimmed = line.trim();

    // entry stays untouched when the line holds no colour.
    if (trimmed.isEmpty() || trimmed.startsWithChar ('#'))
        return false;

    if (! trimmed.containsChar ('#'))
    {
        // The whole line serves as name and as digits, so letters of a name count too: "Red" gives
        // 0xed.
        entry = {trimmed, juce::Colour (readHexSkippingOthers (trimmed))};
        return true;
    }

    // The name ends at the first # and the digits start after the last one: "Lead #1 #ff204060" is
    // "Lead" with ff204060.
    entry = {trimmed.upToFirstOccurrenceOf ("#", false, false).trim(),
             juce::Colour (readHexSkippingOthers (trimmed.fromLastOccurrenceOf ("#", false, false).trim()))};
    return true;
}

ColourPalette ColourPalette::parseText (const juce::String& text)
{
    ColourPalette entries;
    NamedColour entry;

    for (const auto& line : juce::StringArray::fromLines (text))
        if (parseLine (line, entry))
            entries.add (entry);

    return entries;
}

ColourPalette ColourPalette::readFile (const juce::File& file)
{
    // The size is checked before the text is loaded, so an oversized file is not read into memory.
    if (! file.existsAsFile() || file.getSize() > (juce::int64) PatchLimits::maxTextFileBytes)
        return {};

    return parseText (file.loadFileAsString());
}

void ColourPalette::loadLayerStandards (const juce::File& file)
{
    const auto entries = readFile (file);

    // Replaces by position, four at most: a file of two entries changes the first two, and the
    // others keep their colours.
    for (int k = 0; k < juce::jmin (4, entries.size()); ++k)
    {
        if (k < size())
            getReference (k) = entries.getReference (k);
        else
            add (entries.getReference (k));
    }
}

void ColourPalette::loadKeepingFirst (const juce::File& file)
{
    const auto entries = readFile (file);

    if (entries.isEmpty())
        return;

    // Copied before clear() empties the array. An empty palette gets a default entry here, so the
    // file's colours start at position 1 in either case.
    const auto first = isEmpty() ? NamedColour() : getFirst();
    clear();
    add (first);
    addArray (entries);
}

void ColourPalette::loadFromFile (const juce::File& file)
{
    auto entries = readFile (file);

    // Unlike loadKeepingFirst, this replaces position 0 too, and with it the standard colour of a
    // kind's palette.
    if (! entries.isEmpty())
        swapWith (entries);
}

//==============================================================================
ColourPalette makeDefaultLayerStandards()
{
    // The order must follow the Kind values, by which the constructor and loadColourPalettes index
    // this list. The four colours differ only in hue.
    ColourPalette standards;
    standards.add ({"MIDI Standard", juce::Colour (0.125f, 0.79f, 0.21f, 1.0f)});
    standards.add ({"INST Standard", juce::Colour (0.461f, 0.79f, 0.21f, 1.0f)});
    standards.add ({"AUX Standard", juce::Colour (0.514f, 0.79f, 0.21f, 1.0f)});
    standards.add ({"Master Standard", juce::Colour (0.855f, 0.79f, 0.21f, 1.0f)});
    return standards;
}

ColourPalette makeDefaultLayerPalette (const juce::String& name, juce::Colour standard)
{
    ColourPalette palette;
    palette.add ({name, standard});

    for (const auto& entry : defaultLayerColours)
        palette.add (entry);

    return palette;
}

juce::String colourToHashHex (juce::Colour colour)
{
    // The mask drops the alpha and the padding restores leading zeros: 0xff08376f becomes
    // "#08376F".
    return "#" + juce::String::toHexString ((int) (colour.getARGB() & 0xffffffu)).paddedLeft ('0', 6).toUpperCase();
}

//==============================================================================
LayerColourPalettes::LayerColourPalettes()
    : layerColourStandards (makeDefaultLayerStandards())
{
    midiPalette = makeDefaultLayerPalette (layerColourStandards[midi].name, layerColourStandards[midi].colour);
    instPalette = makeDefaultLayerPalette (layerColourStandards[inst].name, layerColourStandards[inst].colour);
    auxPalette = makeDefaultLayerPalette (layerColourStandards[aux].name, layerColourStandards[aux].colour);
    masterPalette = makeDefaultLayerPalette (layerColourStandards[master].name, layerColourStandards[master].colour);
}

ColourPalette& LayerColourPalettes::getPalette (Kind kind) noexcept
{
    switch (kind)
    {
        case midi:
            return midiPalette;
        case inst:
            return instPalette;
        case aux:
            return auxPalette;
        case master:
            break;
    }

    // Reached by master and by a value that matches no case, so the reference is valid for either.
    return masterPalette;
}

const ColourPalette& LayerColourPalettes::getPalette (Kind kind) const noexcept
{
    // The cast lets both versions share one switch; the palette is not changed and goes out as
    // const.
    return const_cast<LayerColourPalettes*> (this)->getPalette (kind);
}

juce::Colour LayerColourPalettes::getStandardColour (Kind kind) const noexcept
{
    const auto& palette = getPalette (kind);
    // Position 0 is the standard by convention; an empty palette gives the transparent default
    // colour.
    return palette.isEmpty() ? juce::Colour() : palette.getReference (0).colour;
}

void LayerColourPalettes::loadColourPalettes (const juce::File& folder)
{
    const auto layerColours = folder.getChildFile ("LayerColors.txt");

    if (layerColours.existsAsFile())
    {
        layerColourStandards.loadLayerStandards (layerColours);

        // Runs even when the file held no entries, and then puts the current standards back at
        // position 0.
        for (auto kind : {midi, inst, aux, master})
            if (kind < layerColourStandards.size())
                getPalette (kind).set (0, layerColourStandards.getReference (kind));
    }

    const auto allColours = folder.getChildFile ("AllColors.txt");

    if (allColours.existsAsFile())
        for (auto kind : {midi, inst, aux, master})
            getPalette (kind).loadKeepingFirst (allColours);

    // These come last because each replaces its whole palette: when MidiColors.txt has entries,
    // its first colour becomes what getStandardColour returns for midi, whatever LayerColors.txt
    // set. layerColourStandards itself is not updated by them.
    midiPalette.loadFromFile (folder.getChildFile ("MidiColors.txt"));
    instPalette.loadFromFile (folder.getChildFile ("InstColors.txt"));
    auxPalette.loadFromFile (folder.getChildFile ("AuxColors.txt"));
    masterPalette.loadFromFile (folder.getChildFile ("MasterColors.txt"));
}
