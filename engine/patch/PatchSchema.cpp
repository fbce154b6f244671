/*
 * Builds the attribute tables of the patch format's elements and moves values between XML and
 * Values objects by them. On the way in, read() passes each table entry to readValue, which parses
 * and clamps the text, and stores what was usable; the rest keeps the default the Values
 * constructor put there. On the way out, write() walks the table in order and sets the given
 * values. A Values object points at its table and keeps two vectors, values and given, indexed
 * like the table's attributes, so the table must outlive it and keep its order.
 */
#include "engine/patch/PatchSchema.h"

#include "core/OutsideNumbers.h"
#include "core/PatchVersions.h"

#include <limits>

namespace PatchSchema
{
namespace
{
// A double holds every 32-bit int exactly, so integer defaults and limits pass through Attribute's
// double fields unchanged.
constexpr double anyInt = (double) std::numeric_limits<int>::max();

// The widest values a layer keeps: a level or send of +10 dB is a gain of
// 3.17; fades are curved within the curve editor's -10 .. 10.
constexpr double maxGain = 4.0;
constexpr double maxCurvature = 10.0;

// MIDI sources: -1 the input, -2 and -3 the two latch forms, 0.. a MIDI layer.
constexpr double lowestMidiSource = -3.0;
constexpr double anyIndex = 65535.0;

// Both ends of the range are allowed values. The limits are whole numbers, since readValue casts
// them to 64-bit integers before it clamps.
Attribute integer (const char* name, int defaultValue, double minimum, double maximum, Written written = Written::always)
{
    return { name, Type::integer, (double) defaultValue, minimum, maximum, written };
}

// Serves velocities (lovel, hivel) as well as keys: both are MIDI data values of 0 to 127.
Attribute key (const char* name, int defaultValue) { return integer (name, defaultValue, 0, 127); }
// Seventeen values: MIDI's channels 1 to 16, and 0, the default, which is none of them.
Attribute channel (const char* name) { return integer (name, 0, 0, 16); }

// Takes no Written argument, so the member default, always, applies; write() accordingly does not
// look at it for reals.
Attribute real (const char* name, double defaultValue, double minimum, double maximum)
{
    return { name, Type::real, defaultValue, minimum, maximum };
}

Attribute boolean (const char* name, bool defaultValue, Written written = Written::always)
{
    return { name, Type::boolean, defaultValue ? 1.0 : 0.0, 0, 1, written };
}

Attribute text (const char* name, const juce::String& defaultText = {})
{
    return { name, Type::text, 0, 0, 0, Written::always, defaultText };
}

Attribute muteState() { return integer ("muteState", 1, 0, 2); } // muted, playing, solo
Attribute level() { return real ("mixLevel", 1.0, 0.0, maxGain); }
Attribute pan() { return real ("panPos", 0.5, 0.0, 1.0); }
Attribute colour() { return text ("colour"); } // ARGB hex; empty: the kind's standard colour

// Ignores case and surrounding spaces, so " Yes " reads as true. On any other text, such as "2" or
// an empty one, it returns false and leaves value as it was.
bool readBoolean (const juce::String& text, bool& value)
{
    const auto t = text.trim().toLowerCase();

    if (t == "1" || t == "true" || t == "yes")
        value = true;
    else if (t == "0" || t == "false" || t == "no")
        value = false;
    else
        return false;

    return true;
}

// Gives the default as a var of the attribute's own type, the same type readValue returns, so a
// stored value has one form whether it was read or defaulted. Text leaves the switch and takes
// defaultText, as the numeric default means nothing for it.
juce::var defaultOf (const Attribute& attribute)
{
    switch (attribute.type)
    {
        case Type::integer: return (int) attribute.defaultValue;
        case Type::real: return attribute.defaultValue;
        case Type::boolean: return attribute.defaultValue != 0.0;
        case Type::text: break;
    }

    return attribute.defaultText;
}

// The element's value of an attribute in its type's form, kept within its
// range; void when missing or of another form.
juce::var readValue (const Attribute& attribute, const juce::XmlElement& element)
{
    // Void is the signal for "nothing usable"; read() tests for it and keeps the default. An
    // attribute that is present but empty is a different case: as text it is a value.
    if (! element.hasAttribute (attribute.name))
        return {};

    const auto text = element.getStringAttribute (attribute.name);

    switch (attribute.type)
    {
        case Type::integer:
        {
            const auto value = OutsideNumbers::parseInteger (text);
            // The clamp runs on 64 bits before the cast to int. For a key, 4294967296 becomes 127;
            // cast first, it would wrap to 0 and pass as a valid key.
            return value ? juce::var ((int) juce::jlimit ((juce::int64) attribute.minimum, (juce::int64) attribute.maximum, *value)) : juce::var();
        }
        case Type::real:
        {
            const auto value = OutsideNumbers::parseReal (text);
            return value ? juce::var (juce::jlimit (attribute.minimum, attribute.maximum, *value)) : juce::var();
        }
        case Type::boolean:
        {
            bool value = false;
            return readBoolean (text, value) ? juce::var (value) : juce::var();
        }
        case Type::text: break;
    }

    // Text is taken as it stands, without trimming or a length check. An empty string is still a
    // non-void var, so it counts as given.
    return text;
}

void append (Element& e, const std::vector<Attribute>& attributes)
{
    e.attributes.insert (e.attributes.end(), attributes.begin(), attributes.end());
}

// The key range and its fades, in the order both MIDI-handling layers
// write them.
std::vector<Attribute> keyRangeAndFades()
{
    return { key ("lokey", 0),
             key ("hikey", 127),
             key ("loFadeKey", 0),
             key ("hiFadeKey", 127),
             real ("loFadeCurvature", 0.0, -maxCurvature, maxCurvature),
             real ("hiFadeCurvature", 0.0, -maxCurvature, maxCurvature) };
}

Element makeInstrumentLayer()
{
    Element e { "Layer", {} };
    e.attributes = { text ("layerTitle"),
                     colour(),
                     level(),
                     pan(),
                     muteState(),
                     boolean ("midiDisabled", false),
                     channel ("midiChannel"),
                     channel ("midiConvChannel"),
                     integer ("midiSourceIndex", -1, lowestMidiSource, anyIndex),
                     key ("lovel", 0),
                     key ("hivel", 127),
                     integer ("keyOffset", 0, -127, 127) };

    append (e, keyRangeAndFades());
    e.attributes.push_back (boolean ("latchEnabled", false));
    e.attributes.push_back (real ("directSendLevel", 0.0, 0.0, maxGain));

    // Makes fxSendLevel1 to fxSendLevel4. The pointer from toRawUTF8 belongs to a temporary string
    // that lives to the end of the full expression, by which time the attribute's name has copied
    // it.
    for (int k = 1; k <= numAuxSends; ++k)
        e.attributes.push_back (real (("fxSendLevel" + juce::String (k)).toRawUTF8(), 0.0, 0.0, maxGain));

    // Routing: the default is what a load gives anyway.
    e.attributes.push_back (integer ("outputBusIndex", -1, -1, anyIndex, Written::unlessDefault));
    e.attributes.push_back (integer ("inputBusIndex", -1, -1, anyIndex, Written::unlessDefault));
    e.attributes.push_back (boolean ("outputMidi", false, Written::unlessDefault));
    return e;
}

Element makeMidiLayer()
{
    Element e { "MidiLane", { text ("title"), colour() } };
    // The shared key entries come before the velocity range here but after keyOffset in the
    // instrument layer. Position in the table is the write order, so moving this call changes the
    // order of attributes in saved files.
    append (e, keyRangeAndFades());
    append (e,
            { key ("lovel", 0),
              key ("hivel", 127),
              integer ("keyOffset", 0, -127, 127),
              channel ("midiChannel"),
              channel ("midiConvChannel"),
              integer ("midiSourceIndex", -1, lowestMidiSource, anyIndex),
              boolean ("latchEnabled", false),
              boolean ("midiDisabled", false),
              boolean ("outputMidi", false, Written::unlessDefault) });
    return e;
}

Element makeAudioLayer()
{
    // The output pair: the master layer plays into pair 0, an AUX layer into
    // the master layer (-1); the writer gives it only when it is not its
    // kind's own.
    return { "AudioFxLane", { text ("title"), colour(), level(), pan(), muteState(), integer ("outputBusIndex", -1, -1, anyIndex, Written::unlessDefault) } };
}

// A plug-in's state and program; a stand-in keeps the saved ones.
std::vector<Attribute> pluginAttributes()
{
    // The lower limit is -2147483647, one above the smallest int, so the range is symmetric and
    // any value in it can be negated.
    return { text ("stateInformation"), integer ("currentProgram", 0, -anyInt, anyInt) };
}

Element makeInstrument()
{
    Element e { "Instrument", pluginAttributes() };

    // Read, never written: a bank and program (1-based) to select instead of
    // the state, and whether the state is one program's.
    e.attributes.push_back (integer ("midiBank", 0, 0, anyInt, Written::unlessDefault));
    e.attributes.push_back (integer ("midiProg", 0, 0, anyInt, Written::unlessDefault));
    e.attributes.push_back (boolean ("pluginStateIsSingleProgram", false, Written::unlessDefault));
    return e;
}

Element makeInsert()
{
    Element e { "InsertEffect", pluginAttributes() };
    e.attributes.push_back (boolean ("isBypassed", false));
    e.attributes.push_back (boolean ("allowMidiIn", true)); // audio inserts only
    return e;
}

Element makeXyUnit()
{
    // Any finite single-precision value is one the unit works with.
    constexpr auto any = (double) std::numeric_limits<float>::max();
    // The limits are those of a float because getReal narrows the stored double to one; a larger
    // double would not fit.
    return { "MixOrbState",
             { real ("scale", 0.0, -any, any),
               boolean ("enabled", false),
               real ("xFreqHz", 0.0, -any, any),
               real ("yFreqHz", 0.0, -any, any),
               real ("fx", 0.0, -any, any),
               real ("fy", 0.0, -any, any),
               integer ("change4Type", 2, -anyInt, anyInt) } }; // the weight law, 2 half the squared distance
}

Element makePatch()
{
    return { "PlexaPreset",
             { text ("formatVersion", PatchVersions::current),
               boolean ("showMidiLanes", false),
               integer ("globalTranspose", 0, -127, 127),
               boolean ("masterEffectsDisabled", false) } }; // whole patches only
}
} // namespace

//==============================================================================
int Element::indexOf (const juce::String& name) const noexcept
{
    // An exact, case-sensitive search in which the first match wins, so a name may stand only once
    // in a table: a second entry could not be reached by name.
    for (size_t i = 0; i < attributes.size(); ++i)
        if (attributes[i].name == name)
            return (int) i;

    return -1;
}

// Each table is made once, on first use (from any thread).
template <Element (*make)()>
const Element& tableOf()
{
    // Each make function gets its own instantiation and so its own static, which C++ initialises
    // once even when threads race to it. The address stays the same afterwards, which the pointer
    // kept in Values relies on.
    static const Element e = make();
    return e;
}

const Element& patch() { return tableOf<makePatch>(); }
const Element& instrumentLayer() { return tableOf<makeInstrumentLayer>(); }
const Element& midiLayer() { return tableOf<makeMidiLayer>(); }
const Element& audioLayer() { return tableOf<makeAudioLayer>(); }
const Element& instrument() { return tableOf<makeInstrument>(); }
const Element& insert() { return tableOf<makeInsert>(); }
const Element& xyUnit() { return tableOf<makeXyUnit>(); }

//==============================================================================
Values::Values (const Element& s) : schema (&s), given (s.attributes.size(), false)
{
    // One push for each attribute, in table order, keeps values the same length as given, so an
    // index from find fits both.
    for (const auto& attribute : s.attributes)
        values.push_back (defaultOf (attribute));
}

int Values::find (const juce::String& name) const
{
    const auto index = schema->indexOf (name);
    // A name the element's schema lacks is a writer's or reader's slip.
    jassert (index >= 0);
    // The assertion acts in debug builds only. In release builds -1 goes back to the callers,
    // where setters do nothing and getters return 0, false or an empty string.
    return index;
}

void Values::store (const juce::String& name, juce::var value)
{
    // The value is kept as passed: ranges are applied in readValue, not here, so a writer has to
    // set values already within them.
    if (const auto i = find (name); i >= 0)
    {
        values[(size_t) i] = std::move (value);
        given[(size_t) i] = true;
    }
}

void Values::set (const juce::String& name, int value) { store (name, value); }
void Values::set (const juce::String& name, double value) { store (name, value); }
void Values::set (const juce::String& name, bool value) { store (name, value); }
// Text must arrive as a juce::String. A bare string literal would choose the bool overload,
// because pointer to bool is a built-in conversion and is preferred to constructing a String.
void Values::set (const juce::String& name, const juce::String& value) { store (name, value); }

void Values::clear (const juce::String& name)
{
    if (const auto i = find (name); i >= 0)
    {
        values[(size_t) i] = defaultOf (schema->attributes[(size_t) i]);
        // With the flag down, write() skips the attribute, whatever its Written rule.
        given[(size_t) i] = false;
    }
}

int Values::getInt (const juce::String& name) const
{
    const auto i = find (name);
    return i >= 0 ? (int) values[(size_t) i] : 0;
}

float Values::getReal (const juce::String& name) const
{
    const auto i = find (name);
    // Goes through double, the form reals are stored in, and then rounds to the nearest float.
    return i >= 0 ? (float) (double) values[(size_t) i] : 0.0f;
}

double Values::getDouble (const juce::String& name) const
{
    const auto i = find (name);
    return i >= 0 ? (double) values[(size_t) i] : 0.0;
}

bool Values::getBool (const juce::String& name) const
{
    const auto i = find (name);
    return i >= 0 && (bool) values[(size_t) i];
}

juce::String Values::getText (const juce::String& name) const
{
    const auto i = find (name);
    return i >= 0 ? values[(size_t) i].toString() : juce::String();
}

bool Values::isGiven (const juce::String& name) const
{
    const auto i = find (name);
    // Tells where a value came from, not whether it differs from the default: a key read as "0" is
    // given, a missing one is not, and both return 0.
    return i >= 0 && given[(size_t) i];
}

//==============================================================================
Values defaults (const Element& schema)
{
    Values values (schema);

    // Attributes marked unlessDefault are left not given, though their getters still return the
    // default. The written element is the same either way, since write() omits them at that value.
    for (const auto& attribute : schema.attributes)
        if (attribute.written == Written::always)
            values.store (attribute.name, defaultOf (attribute));

    return values;
}

Values read (const Element& schema, const juce::XmlElement& element)
{
    Values values (schema);

    // A clamped value is stored and counts as given: hikey="200" yields 127 and would be written
    // back as 127.
    for (const auto& attribute : schema.attributes)
        if (auto value = readValue (attribute, element); ! value.isVoid())
            values.store (attribute.name, std::move (value));

    return values;
}

void write (const Values& values, juce::XmlElement& element)
{
    const auto& schema = values.getSchema();

    for (size_t i = 0; i < schema.attributes.size(); ++i)
    {
        const auto& attribute = schema.attributes[i];

        // Skipping does not remove anything, so an attribute the element already carries stays
        // there with its old text.
        if (! values.isGiven (attribute.name))
            continue;

        switch (attribute.type)
        {
            case Type::integer:
            {
                const auto value = values.getInt (attribute.name);

                // For outputBusIndex, with default -1, a given -1 adds no attribute and a given 0
                // writes "0". Reading the element without it yields -1 again, so nothing is lost.
                if (attribute.written == Written::always || value != (int) attribute.defaultValue)
                    element.setAttribute (attribute.name, value);

                break;
            }
            case Type::real:
                // The double the value was set or read as, so a float's text
                // keeps all its digits.
                element.setAttribute (attribute.name, (double) values.getDouble (attribute.name));
                break;
            case Type::boolean:
            {
                const auto value = values.getBool (attribute.name);

                // The default is held as 0.0 or 1.0, so it is turned back into a bool for the
                // comparison.
                if (attribute.written == Written::always || value != (attribute.defaultValue != 0.0))
                    element.setAttribute (attribute.name, value ? 1 : 0);

                break;
            }
            case Type::text:
                // A given empty text is written as an empty attribute, and reads back as given.
                element.setAttribute (attribute.name, values.getText (attribute.name));
                break;
        }
    }
}
} // namespace PatchSchema
