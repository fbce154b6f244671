#pragma once

#include <juce_graphics/juce_graphics.h>

// Layer colours. Each layer kind (MIDI, instrument, AUX, master) has a
// palette of named colours whose entry 0 is the kind's standard colour, the
// one a new layer of that kind gets; the four standards also form a palette
// of their own. The engine colours its layers from here; each program root's
// GUI theme holds a set of its own, read from the palette files of its data
// folder.

struct NamedColour
{
    juce::String name;
    juce::Colour colour;

    bool operator== (const NamedColour& other) const noexcept { return name == other.name && colour == other.colour; }
    bool operator!= (const NamedColour& other) const noexcept { return ! operator== (other); }
};

// An ordered list of named colours, loadable from a palette text file.
//
// Palette text file (the program never writes one): one entry per line;
// lines that are empty or begin with "#" once trimmed are skipped. The name
// is the trimmed text before the line's first "#", the colour the text after
// its last "#" read as ARGB hex (characters that are not hex digits are
// skipped, only the last eight digits count); a line without "#" is both.
// So "Deep blue #ff08376f" is 0xff08376f and a six-digit colour has alpha 0.
//
// A file that is missing, unreadable, larger than
// PatchLimits::maxTextFileBytes or that yields no entries changes nothing:
// readers index entry 0, so a palette never becomes empty through a file.
class ColourPalette : public juce::Array<NamedColour>
{
public:
    using juce::Array<NamedColour>::Array;

    // Overwrites entries from the start with the file's first four entries,
    // appending where the palette is shorter.
    void loadLayerStandards (const juce::File& file);
    // Keeps entry 0 and replaces all others with the file's entries.
    void loadKeepingFirst (const juce::File& file);
    // Replaces the whole palette with the file's entries.
    void loadFromFile (const juce::File& file);

    // The entries of a palette text, in order.
    static ColourPalette parseText (const juce::String& text);
    // The entries of a palette file; none for a missing or oversized file.
    static ColourPalette readFile (const juce::File& file);
    // A line's entry; false for a comment or empty line.
    static bool parseLine (const juce::String& line, NamedColour& entry);
};

// "MIDI Standard", "INST Standard", "AUX Standard", "Master Standard":
// HSV(hue, 0.79, 0.21) with the hues 0.125, 0.461, 0.514 and 0.855.
ColourPalette makeDefaultLayerStandards();

// The 19-entry layer palette: name and standard first, then "Colour 01" to
// "Colour 12" and "Greyscale 01" to "Greyscale 06".
ColourPalette makeDefaultLayerPalette (const juce::String& name, juce::Colour standard);

// "#" and the six upper-case hex digits RRGGBB (alpha dropped): the form
// SVG icons take their stroke colour in.
juce::String colourToHashHex (juce::Colour colour);

// A set of layer palettes. The engine's processors share one per process
// through juce::SharedResourcePointer (each reloads the files when it is
// constructed); each root's GUI theme owns one.
// Message thread only.
class LayerColourPalettes
{
public:
    // Indexes of the four standards, which is also the order of the kinds'
    // palettes.
    enum Kind
    {
        midi = 0,
        inst = 1,
        aux = 2,
        master = 3
    };

    // The built-in standards and palettes.
    LayerColourPalettes();

    // Loads the palette files of folder, in this order, each only when it
    // exists as a file: "LayerColors.txt" (the four standards, then each
    // kind's entry 0 from them), "AllColors.txt" (the colours after entry 0
    // of every kind's palette), then "MidiColors.txt", "InstColors.txt",
    // "AuxColors.txt" and "MasterColors.txt" (a kind's whole palette, so
    // they win over the two shared files). Loading the same files again
    // gives the same palettes.
    void loadColourPalettes (const juce::File& folder);

    ColourPalette& getPalette (Kind kind) noexcept;
    const ColourPalette& getPalette (Kind kind) const noexcept;

    // The colour a new layer of the kind gets: entry 0 of its palette.
    juce::Colour getStandardColour (Kind kind) const noexcept;

    ColourPalette layerColourStandards;
    ColourPalette midiPalette;
    ColourPalette instPalette;
    ColourPalette auxPalette;
    ColourPalette masterPalette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LayerColourPalettes)
};
