/*
 * Builds a keyboard zone map from a text file or a patch element, and answers which zone a key
 * falls in. parseZoneFile cuts each text line into words, turns them into keys with parseKey and
 * colours with parseColour, and lets isValidRange judge the range. Lines act in order: an alpha or
 * middle line changes how the lines below it are read. Both loaders fill the same zones array and
 * the key lookups share findZone, so list order settles overlaps. The theme's colours are stored
 * apart from the active highlight colours, which clear() and the loaders reset from them.
 */
#include "engine/patch/KeyZoneSet.h"

#include "core/OutsideNumbers.h"
#include "core/PatchLimits.h"
#include "core/PatchSchema.h"

// Only for the table of web colour names; nothing here draws.
#include <juce_graphics/juce_graphics.h>

namespace
{
constexpr const char* whiteSpace = " \t";

float toUnitRange (const juce::String& text)
{
    return OutsideNumbers::toLeadingFloat (text, 0.0f, 0.0f, 1.0f);
}

// The ends are handled before the rounding, so a value outside 0..1 cannot spill past the 8 bits
// that parseColour shifts to the top. In between, 0.5 gives 127.5, which rounds to 128 (0x80).
juce::uint32 alphaByte (float alpha)
{
    if (alpha <= 0.0f)
        return 0;

    if (alpha >= 1.0f)
        return 255;

    return (juce::uint32) juce::roundToInt (alpha * 255.0f);
}

// Pitch class of an upper-case note name; an empty name is C, -1 for a name
// that is not a note.
int pitchClass (const juce::String& noteName)
{
    struct Name
    {
        const char* text;
        int pitch;
    };

    // A sharp is spelt with # or S and a flat with B. parseKey upper-cases the name first, so
    // "Db", "C#" and "cs" all give 1. Spellings without an entry, such as "E#" or "Cb", end as -1.
    static const Name names[] = {
        {"", 0},
        {"C", 0},
        {"C#", 1},
        {"DB", 1},
        {"CS", 1},
        {"D", 2},
        {"D#", 3},
        {"EB", 3},
        {"DS", 3},
        {"E", 4},
        {"F", 5},
        {"F#", 6},
        {"GB", 6},
        {"FS", 6},
        {"G", 7},
        {"G#", 8},
        {"AB", 8},
        {"GS", 8},
        {"A", 9},
        {"A#", 10},
        {"BB", 10},
        {"AS", 10},
        {"B", 11},
    };

    for (auto& n : names)
        if (noteName == n.text)
            return n.pitch;

    return -1;
}

// Takes the first word off text (up to a space or tab) and removes the
// white space after it; false when no white space follows the word.
bool takeWord (juce::String& text, juce::String& word)
{
    auto end = text.indexOfAnyOf (whiteSpace);
    // The last word of a trimmed line has nothing after it, so it is not taken and both strings
    // stay as they were. That is why a zone line needs a name after its colour.
    if (end < 0)
        return false;

    word = text.substring (0, end);
    text = text.substring (end).trimStart();
    return true;
}

// A whole number with an optional sign; far-out values are pinned so they
// stay out of range instead of wrapping around.
int wholeNumber (const juce::String& text)
{
    return OutsideNumbers::toLeadingInt (text, 0, -1000000, 1000000);
}

// Both ends are inclusive, so low == high is a zone of one key. The -1 that parseKey gives for an
// unknown note fails here, which is how such a word gets its zone line refused.
bool isValidRange (int low, int high)
{
    return low >= 0 && high >= 0 && low < 128 && high < 128 && low <= high;
}
} // namespace

// The settings are held by reference and must outlive this set; middle C is read from them again
// at each parseZoneFile call.
KeyZoneSet::KeyZoneSet (const UserSettings& userSettings)
    : settings (userSettings)
{
}

void KeyZoneSet::clear()
{
    zones.clear();
    defaultAlpha = initialAlpha;
    keyDownColour = themeKeyDown;
    mouseOverColour = themeMouseOver;
}

// Leaves the active highlight colours alone: new theme colours take effect at the next clear() or
// load.
void KeyZoneSet::setThemeColours (juce::uint32 keyDown, juce::uint32 mouseOver)
{
    themeKeyDown = keyDown;
    themeMouseOver = mouseOver;
}

juce::uint32 KeyZoneSet::parseColour (const juce::String& colourText, const juce::String& alphaText, float alphaForEmpty)
{
    auto alpha = alphaText.isNotEmpty() ? toUnitRange (alphaText) : alphaForEmpty;
    auto text = colourText.toLowerCase();

    if (text.startsWithChar ('#'))
        text = text.substring (1);

    auto isHex = text.containsOnly ("0123456789abcdef");

    // Eight digits already hold an alpha in the top byte, so neither alpha argument is used.
    if (isHex && text.length() == 8)
        return (juce::uint32) text.getHexValue32();

    juce::uint32 rgb = 0;

    // Hex digits of another length, such as "fff", are looked up as a colour name and end as the
    // grey fallback.
    if (isHex && text.length() == 6)
        rgb = (juce::uint32) text.getHexValue32();
    else
        rgb = juce::Colours::findColourForName (text, juce::Colour (0xff808080)).getARGB();

    // The mask drops the alpha a named colour brings along, so the requested one can take its
    // place: "28d897" at 0.5 becomes 0x8028d897.
    return (alphaByte (alpha) << 24) | (rgb & 0x00ffffff);
}

int KeyZoneSet::parseKey (const juce::String& word, int middleCOctave)
{
    if (word.isEmpty())
        return -1;

    // Plain digits are clamped, so "200" means key 127. A word such as "-5" goes to the next
    // branch, which does not clamp, and isValidRange can then reject it.
    if (word.containsOnly ("0123456789"))
        return juce::jlimit (0, 127, wholeNumber (word));

    if (juce::CharacterFunctions::isDigit (word[0]) || word[0] == '-')
        return wholeNumber (word);

    // The minus sign is among the split characters so that a negative octave keeps it: "F#-1"
    // splits into "F#" and "-1".
    auto split = word.indexOfAnyOf ("0123456789-");
    auto noteName = (split < 0 ? word : word.substring (0, split)).trim().toUpperCase();
    auto pitch = pitchClass (noteName);

    // An unknown note name must not turn into a neighbouring key.
    if (pitch < 0)
        return -1;

    if (split < 0)
        return pitch + 12 * middleCOctave;

    auto octave = wholeNumber (word.substring (split));
    // The 5 puts C of the middle octave on key 60. With middle C as 4, C3 is 0 + 12 * (3 - 4 + 5)
    // = 48; with middle C as 3, it is 60.
    return pitch + 12 * (octave - middleCOctave + 5);
}

bool KeyZoneSet::parseZoneFile (const juce::File& file)
{
    // Everything is read into locals and taken over only when the whole file
    // parses, so a bad line never leaves a half-read set behind.
    juce::Array<KeyZone> newZones;
    // The starting values come from the theme and the settings, not from the active set, so an
    // earlier file has no influence on this one.
    auto alpha = initialAlpha;
    auto keyDown = themeKeyDown;
    auto mouseOver = themeMouseOver;
    auto middleC = settings.getMiddleCOctave();

    // Checked before loading, so an oversized file is never read into memory.
    if ((size_t) file.getSize() > PatchLimits::maxTextFileBytes)
        return false;

    juce::StringArray lines;
    // For a missing file the lines stay empty, the loop does nothing and the swap at the end
    // installs an empty set.
    if (file.existsAsFile())
        lines = juce::StringArray::fromLines (file.loadFileAsString());

    for (auto& rawLine : lines)
    {
        auto line = rawLine.trim();

        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        if (line.startsWithIgnoreCase ("alpha"))
        {
            alpha = toUnitRange (line.substring (5).trim());
        }
        else if (line.startsWithIgnoreCase ("keyDown") || line.startsWithIgnoreCase ("mouseOver"))
        {
            auto words = juce::StringArray::fromTokens (line, whiteSpace, {});
            words.removeEmptyStrings();

            if (words.size() < 2)
                return false;

            // A highlight without its own alpha is opaque: "1.0" is passed as the text, so the
            // file's alpha line does not apply to it.
            auto colour = parseColour (words[1], words.size() > 2 ? words[2] : juce::String ("1.0"), alpha);
            (line.startsWithIgnoreCase ("keyDown") ? keyDown : mouseOver) = colour;
        }
        else if (line.startsWithIgnoreCase ("middle"))
        {
            auto digit = line.indexOfAnyOf ("0123456789");
            if (digit < 0)
                return false;

            // One digit is read, and the new octave counts for note names on the lines below.
            auto octave = line[digit] - '0';
            if (octave < 3 || octave > 5)
                return false;

            middleC = octave;
        }
        else
        {
            juce::String lowWord, highWord, colourWord, alphaText, name;
            auto rest = line;

            if (! takeWord (rest, lowWord) || ! takeWord (rest, highWord) || ! takeWord (rest, colourWord))
                return false;

            // "0.75 Bass Drums" splits into an alpha text and a name. A lone "808" has no white
            // space after it, so takeWord leaves it whole as the name and the alpha text stays
            // empty.
            if (juce::CharacterFunctions::isDigit (rest[0]))
            {
                name = rest;
                if (takeWord (name, alphaText))
                    name = name.trim();
            }
            else
            {
                name = rest;
            }

            KeyZone zone{name, parseKey (lowWord, middleC), parseKey (highWord, middleC), parseColour (colourWord, alphaText, alpha)};

            if (! isValidRange (zone.lokey, zone.hikey))
                return false;

            newZones.add (zone);
        }
    }

    zones.swapWith (newZones);
    defaultAlpha = alpha;
    keyDownColour = keyDown;
    mouseOverColour = mouseOver;
    return true;
}

void KeyZoneSet::loadFromXml (const juce::XmlElement& keyZoneDetails)
{
    const auto& schema = PatchSchema::keyZones();
    const auto values = PatchSchema::read (schema, keyZoneDetails);

    auto hexColour = [&values] (PatchSchema::Field<PatchSchema::KeyZones, juce::String> field, juce::uint32 fallback)
    {
        return values.isGiven (field) ? (juce::uint32) values.get (field).getHexValue32() : fallback;
    };

    // No locals here, unlike parseZoneFile: the old zones go at once, and an element with a bad
    // range costs only itself.
    zones.clear();

    defaultAlpha = values.isGiven (schema.defaultAlpha) ? (float) values.get (schema.defaultAlpha) : initialAlpha;
    keyDownColour = hexColour (schema.keyDownColour, themeKeyDown);
    mouseOverColour = hexColour (schema.mouseOverColour, themeMouseOver);

    const auto& zoneSchema = PatchSchema::keyZone();

    for (auto* element : keyZoneDetails.getChildWithTagNameIterator (zoneSchema.tag))
    {
        const auto zoneValues = PatchSchema::read (zoneSchema, *element);
        KeyZone zone{zoneValues.get (zoneSchema.name),
                     zoneValues.get (zoneSchema.lokey),
                     zoneValues.get (zoneSchema.hikey),
                     (juce::uint32) zoneValues.get (zoneSchema.colour).getHexValue32()};

        if (isValidRange (zone.lokey, zone.hikey))
            zones.add (zone);
    }
}

const KeyZone* KeyZoneSet::findZone (int key) const noexcept
{
    // The result points into zones, so it holds only until that array changes.
    for (auto& zone : zones)
        if (key >= zone.lokey && key <= zone.hikey)
            return &zone;

    return nullptr;
}

juce::String KeyZoneSet::getZoneForKey (int key, int& low, int& high) const
{
    auto* zone = findZone (key);
    if (zone == nullptr)
        return {};

    low = zone->lokey;
    high = zone->hikey;
    return zone->name;
}

juce::uint32 KeyZoneSet::getColourForKey (int key) const
{
    auto* zone = findZone (key);
    return zone != nullptr ? zone->colour : 0;
}

bool KeyZoneSet::isKeyInZone (int key) const
{
    return findZone (key) != nullptr;
}

bool KeyZoneSet::getZoneRange (int index, int& low, int& high) const
{
    if (! juce::isPositiveAndBelow (index, zones.size()))
        return false;

    low = zones.getReference (index).lokey;
    high = zones.getReference (index).hikey;
    return true;
}

juce::String KeyZoneSet::getZoneName (int index) const
{
    if (! juce::isPositiveAndBelow (index, zones.size()))
        return {};

    return zones.getReference (index).name;
}
