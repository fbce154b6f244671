#pragma once

#include "core/UserSettings.h"

// One named, coloured range of keys.
struct KeyZone
{
    juce::String name;
    int lokey = 0;
    int hikey = 0;
    juce::uint32 colour = 0; // ARGB, alpha in the top byte
};

// The keyboard zones of the current patch (for example the ranges of a drum
// kit) with the keyboard's key-down and mouse-over colours. Filled from a
// key-zone text file of a content library's "Key Zones" folder, or from the
// patch's "KeyZoneDetails" element. Zones may overlap: the first one that
// holds a key wins. Used on the message thread only.
//
// Key-zone text file, one item per line ("#" starts a comment line):
//   alpha 0.5                        alpha for zone colours without their own
//   keyDown 28d897 [1.0]             colour of a pressed key
//   mouseOver yellow [0.5]           colour of the key under the mouse
//   middle 4                         octave number of middle C for note names
//   36 47 ff0000 Kicks               low key, high key, colour, [alpha,] name
//   C3 B3 #00ff00 0.75 Bass Drums
// Keys are MIDI numbers or note names (C3, Db3, F#-1); colours are AARRGGBB,
// RRGGBB or a web colour name.
class KeyZoneSet
{
public:
    // The highlight colours of the GUI theme, which the theme shares with
    // this set so the engine needs no GUI library.
    static constexpr juce::uint32 themeKeyDownColour = 0xff28d897;
    static constexpr juce::uint32 themeMouseOverColour = 0x80ffff00;
    static constexpr float initialAlpha = 0.5f;

    // Key names in zone files follow the settings' middle C.
    explicit KeyZoneSet (const UserSettings& settings);

    juce::Array<KeyZone> zones;
    float defaultAlpha = initialAlpha;
    juce::uint32 keyDownColour = themeKeyDownColour;
    juce::uint32 mouseOverColour = themeMouseOverColour;

    // No zones, the default alpha and the theme's highlight colours.
    void clear();

    // Replaces the set with the zones and settings of a key-zone text file.
    // A malformed line, or a file larger than PatchLimits::maxTextFileBytes,
    // makes the result false and leaves the set as it was; a file that
    // cannot be read gives a cleared set and true.
    bool parseZoneFile (const juce::File& file);

    // Replaces the set with a patch's "KeyZoneDetails" element. Zones with a
    // bad range are skipped.
    void loadFromXml (const juce::XmlElement& keyZoneDetails);

    int getNumZones() const noexcept { return zones.size(); }

    // The name and range of the first zone that holds key; an empty name and
    // untouched outputs when none does.
    juce::String getZoneForKey (int key, int& low, int& high) const;
    // The colour of the first zone that holds key, else transparent black.
    juce::uint32 getColourForKey (int key) const;
    bool isKeyInZone (int key) const;
    bool getZoneRange (int index, int& low, int& high) const;
    juce::String getZoneName (int index) const;

    // A colour word of a zone file with its alpha text: AARRGGBB keeps its
    // own alpha; RRGGBB and colour names take the alpha text's value (0..1),
    // or alphaForEmpty when the text is empty. Unknown names give grey.
    static juce::uint32 parseColour (const juce::String& colourText, const juce::String& alphaText, float alphaForEmpty);

    // A key word of a zone file: a MIDI number (clamped to 0..127) or a note
    // name with octave, where middleCOctave is the octave number of key 60.
    // -1 for a word that names no key.
    static int parseKey (const juce::String& word, int middleCOctave);

    // Lets the GUI theme hand over its highlight colours; clear() and the
    // zone files start from them.
    void setThemeColours (juce::uint32 keyDown, juce::uint32 mouseOver);

private:
    const UserSettings& settings;
    juce::uint32 themeKeyDown = themeKeyDownColour;
    juce::uint32 themeMouseOver = themeMouseOverColour;

    const KeyZone* findZone (int key) const noexcept;
};
