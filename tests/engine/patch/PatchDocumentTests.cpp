// The patch format without a processor: each element's schema (defaults,
// ranges, forms, write order), the version steps, and the patch document's
// round trip from element to document and back, byte for byte.
#include "EngineServicesKit.h"
#include "core/PatchSchema.h"
#include "core/PatchVersions.h"
#include "engine/patch/PatchApplier.h"
#include "engine/patch/PatchDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "common/CommaLocale.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Drives patch elements through the stages of loading: schema reading, version migration, the
// document, and the applier with its layer loader. The elements come from random schema values,
// from literal XML or from single attributes, and results are compared as bytes, as text or as
// recorded calls. The fake loader shows which layers the walk asks for and at which index, while
// the stack loader builds real layers in a services kit. Each test makes its own elements,
// documents and services, so tests share helpers but no state. In the full load, settings and
// macros go in before the layers, and macro links are resolved after them.
juce::MemoryBlock binaryOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (xml, data);
    return data;
}

// Gives one line without the XML header, so two elements compare as plain strings and a failure
// message stays readable.
juce::String textOf (const juce::XmlElement& xml)
{
    return xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// Names come back in stored order, which is what the write-order test compares. Sorting them here
// would make that test meaningless.
juce::StringArray attributeNamesOf (const juce::XmlElement& element)
{
    juce::StringArray names;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.add (element.getAttributeName (i));

    return names;
}

// A canonical patch element as the program's writer makes one, with values
// drawn from random: every layer kind through its schema, inserts,
// metadata, macros, XY units.
std::unique_ptr<juce::XmlElement> makeRandomPatch (juce::Random& random, bool wholePatch)
{
    // Draws a value that the schema accepts without changing it. A value outside the range would
    // be altered on reading, and the byte comparison of the round trip would then fail for the
    // wrong reason.
    auto pick = [&random] (const PatchSchema::Attribute& attribute, int row, PatchSchema::AnyValues& values)
    {
        switch (attribute.type)
        {
            case PatchSchema::Type::integer:
                // The draw runs from -150 to 149 and is then clamped, so the limits themselves
                // come up often. For a key range of 0 to 127, a draw of -40 becomes 0 and one of
                // 140 becomes 127.
                values.setRow (row, (int) juce::jlimit (attribute.minimum, attribute.maximum, (double) (random.nextInt (300) - 150)));
                break;
            case PatchSchema::Type::real:
                // The detour through float drops the digits a float can't hold, so the written
                // text is that of a single-precision value and survives a read and a second write
                // unchanged.
                values.setRow (row, (double) (float) juce::jmap ((double) random.nextFloat(), attribute.minimum, attribute.maximum));
                break;
            case PatchSchema::Type::boolean:
                values.setRow (row, random.nextBool());
                break;
            case PatchSchema::Type::text:
                // The quote, angle brackets and ampersand must be escaped in XML, so a text that
                // is escaped twice or not at all shows up in the comparison.
                values.setRow (row, "t\"<&>" + juce::String (random.nextInt (1000)));
                break;
        }
    };

    // Fills a value set for the schema and lets the schema's own writer make the element, so
    // attribute order matches the program's. Without the optional attributes, just those marked as
    // always written get a value. With them, the writer still leaves out routing that happens to
    // be at its default.
    auto element = [&] (const PatchSchema::Element& schema, bool withOptional)
    {
        PatchSchema::AnyValues values (schema);
        const auto& attributes = schema.getAttributes();

        // The row number of a value is the position of its attribute in the schema's list, which
        // is why the index is passed along with the attribute.
        for (size_t i = 0; i < attributes.size(); ++i)
            if (withOptional || attributes[i].written == PatchSchema::Written::always)
                pick (attributes[i], (int) i, values);

        auto xml = std::make_unique<juce::XmlElement> (schema.tag);
        PatchSchema::write (values, *xml);
        return xml;
    };

    // The container element is made even when no insert follows, so empty containers are part of
    // the round trip too. The count is 0 to 2 and the loop counts down: two inserts are named
    // "Plug 1" and then "Plug 0".
    auto addInserts = [&] (juce::XmlElement& layer, const char* tag)
    {
        auto* inserts = layer.createNewChildElement (tag);

        for (int i = random.nextInt (3); --i >= 0;)
        {
            auto insert = element (PatchSchema::insert(), true);
            auto* plugin = insert->createNewChildElement ("PLUGIN");
            plugin->setAttribute ("name", "Plug " + juce::String (i));
            inserts->addChildElement (insert.release());
        }
    };

    const auto& patch = PatchSchema::patch();
    PatchDocument document;
    document.attributes.set (patch.showMidiLanes, random.nextBool());
    // Gives -127 to 127, which is the attribute's whole range; anything beyond would be clamped on
    // reading and the bytes would no longer match.
    document.attributes.set (patch.globalTranspose, random.nextInt (255) - 127);

    // A partial patch leaves this attribute unset, so the round trip also covers a document in
    // which it was never given.
    if (wholePatch)
        document.attributes.set (patch.masterEffectsDisabled, random.nextBool());

    document.metadata.name = "Patch " + juce::String (random.nextInt (100));
    document.metadata.tags = "a;b";
    document.metadata.variation = random.nextFloat();
    document.metadata.hasBpmData = random.nextBool();
    document.transport = std::make_unique<juce::XmlElement> (PatchDocument::transportTag);
    document.transport->setAttribute ("tempo", 60.0 + random.nextInt (120));

    // One to three instrument layers are followed by zero to two MIDI layers and one to four
    // audio-effect layers, at most nine in all. The loops test the count before each pass, so a
    // draw of zero adds nothing.
    for (int i = 1 + random.nextInt (3); --i >= 0;)
    {
        auto layer = element (PatchSchema::instrumentLayer(), random.nextBool());
        layer->addChildElement (element (PatchSchema::instrument(), false).release());
        // The curve and its segment are nested children with no schema call here. They check that
        // a layer's inner elements come through the document untouched and in their place between
        // the instrument and the inserts.
        layer->createNewChildElement ("MidiVelCurve")->createNewChildElement ("Segment")->setAttribute ("curvature", 0.0);
        addInserts (*layer, "MidiInserts");
        addInserts (*layer, "AudioInserts");
        document.layers.push_back (std::move (layer));
    }

    for (int i = random.nextInt (3); --i >= 0;)
    {
        auto lane = element (PatchSchema::midiLayer(), random.nextBool());
        addInserts (*lane, "MidiInserts");
        document.layers.push_back (std::move (lane));
    }

    for (int i = 1 + random.nextInt (4); --i >= 0;)
    {
        auto lane = element (PatchSchema::audioLayer(), random.nextBool());
        addInserts (*lane, "AudioInserts");
        document.layers.push_back (std::move (lane));
    }

    // The index counts from 0 and the name from 1, so index 5 is called "Macro6".
    for (int i = 0; i < 8; ++i)
    {
        auto macro = std::make_unique<juce::XmlElement> (PatchDocument::macroTag);
        macro->setAttribute ("name", "Macro" + juce::String (i + 1));
        macro->setAttribute ("index", i);
        document.macros.push_back (std::move (macro));
    }

    // The units are added as empty elements. In a partial patch the condition stops before
    // nextBool, so no random number is used up. Adding, removing or reordering draws anywhere in
    // this function changes every later patch made from the same seed.
    if (wholePatch && random.nextBool())
        document.mixOrb = std::make_unique<juce::XmlElement> (PatchDocument::mixOrbTag);

    if (wholePatch && random.nextBool())
        document.panOrb = std::make_unique<juce::XmlElement> (PatchDocument::panOrbTag);

    // The element is produced by the document's own writer. That makes it canonical, and is why a
    // later read and write can be expected to give identical bytes.
    return document.toXml();
}

// Steps of a made-up history: 0.1 called the transpose "transpose", 0.2
// called a layer's level "level".
std::vector<PatchVersions::Step> madeUpSteps()
{
    // Moves the value as text, so its spelling isn't changed by a conversion. An element without
    // the old name is left alone. If both names are present the old one wins: level 0.2 replaces
    // an existing mixLevel of 0.7.
    auto rename = [] (juce::XmlElement& element, const char* from, const char* to)
    {
        if (element.hasAttribute (from))
        {
            element.setAttribute (to, element.getStringAttribute (from));
            element.removeAttribute (from);
        }
    };

    // A step names the version it starts from, the version it leads to and the function that
    // changes the element in place. An empty string returned means success; other text is the
    // reason for refusing the patch.
    return {{"0.1", "0.2", [rename] (juce::XmlElement& patch)
             { rename (patch, "transpose", "globalTranspose"); return juce::String(); }},
            {"0.2", "0.3", [rename] (juce::XmlElement& patch)
             {
                 // The iterator visits direct children with this tag, so MIDI and audio-effect
                 // lanes keep their attributes as they are.
                 for (auto* layer : patch.getChildWithTagNameIterator ("Layer"))
                     rename (*layer, "level", "mixLevel");

                 return juce::String();
             }}};
}
} // namespace

//==============================================================================
// Attributes are set and read through their element's handles only: a name
// in a string, another element's handle or a value of another type does not
// compile.
namespace
{
// Tells at compile time whether set accepts a given handle and value. This general form answers
// no; it is used when the specialisation below can't be formed.
template <typename Values, typename Handle, typename Value, typename = void>
struct Settable : std::false_type
{
};

// The decltype names the call without running it. If the call is ill-formed, substitution fails,
// this specialisation drops out without a compile error, and the general form's false remains.
template <typename Values, typename Handle, typename Value>
struct Settable<Values, Handle, Value, std::void_t<decltype (std::declval<Values&>().set (std::declval<Handle>(), std::declval<Value>()))>> : std::true_type
{
};

// The same question for get, asked of a const value set, so a getter that needed a mutable object
// would count as absent.
template <typename Values, typename Handle, typename = void>
struct Gettable : std::false_type
{
};

template <typename Values, typename Handle>
struct Gettable<Values, Handle, std::void_t<decltype (std::declval<const Values&>().get (std::declval<Handle>()))>> : std::true_type
{
};

using LayerValues = PatchSchema::Values<PatchSchema::InstrumentLayer>;
using LayerInt = PatchSchema::Field<PatchSchema::InstrumentLayer, int>;
using LaneInt = PatchSchema::Field<PatchSchema::MidiLayer, int>;

// The two positive checks give the negative ones their meaning. If the traits were broken and
// answered false to everything, the refusals below would still hold, but these lines would stop
// the build.
static_assert (Settable<LayerValues, LayerInt, int>::value);
static_assert (Gettable<LayerValues, LayerInt>::value);
static_assert (! Settable<LayerValues, const char*, int>::value, "by name");
static_assert (! Gettable<LayerValues, const char*>::value, "by name");
// Both handles stand for an int, so the value type can't tell them apart. The refusal comes from
// the element type that the handle carries as its first template argument.
static_assert (! Settable<LayerValues, LaneInt, int>::value, "another element's handle");
static_assert (! Gettable<LayerValues, LaneInt>::value, "another element's handle");
static_assert (! Settable<LayerValues, LayerInt, juce::String>::value, "another type");
// Reading through an int handle yields a plain int, not a reference or a variant, so callers need
// no conversion.
static_assert (std::is_same_v<decltype (std::declval<const LayerValues&>().get (std::declval<LayerInt>())), int>);
} // namespace

// Each case puts at most one attribute on an element and reads it through the schema. The given
// flag separates two outcomes that may share a value: "200" for lokey is clamped to 127 and counts
// as given, while "abc" is dropped for the default 0 and counts as not given.
TEST (PatchSchema, MissingOutOfRangeAndMisformedAttributesReadAsTheTableSays)
{
    struct Case
    {
        const PatchSchema::Element& element;
        const char* attribute;
        // Null and empty text are different cases. Null leaves the attribute off the element,
        // whereas empty text puts it there with a value that isn't a number.
        const char* text; // null: missing
        // One double serves the numeric and boolean types. Booleans are written as 0 or 1 and
        // converted back before the comparison.
        double expected;
        bool given;
    };

    // The very long digit strings exceed any built-in integer, and they must end at the limit on
    // their own side rather than wrap round. For a float the limit is the largest finite value, so
    // 1e300 is clamped to it, while "nan" and "inf" are not accepted as numbers and give the
    // default.
    const Case cases[] = {
        // Missing: the default.
        {PatchSchema::instrumentLayer(), "lokey", nullptr, 0, false},
        {PatchSchema::instrumentLayer(), "hikey", nullptr, 127, false},
        {PatchSchema::instrumentLayer(), "mixLevel", nullptr, 1.0, false},
        {PatchSchema::instrumentLayer(), "panPos", nullptr, 0.5, false},
        {PatchSchema::instrumentLayer(), "muteState", nullptr, 1, false},
        {PatchSchema::instrumentLayer(), "midiSourceIndex", nullptr, -1, false},
        {PatchSchema::instrumentLayer(), "directSendLevel", nullptr, 0.0, false},
        {PatchSchema::instrumentLayer(), "fxSendLevel4", nullptr, 0.0, false},
        {PatchSchema::instrumentLayer(), "outputBusIndex", nullptr, -1, false},
        {PatchSchema::insert(), "allowMidiIn", nullptr, 1, false},
        {PatchSchema::audioLayer(), "muteState", nullptr, 1, false},
        // In range, in its form (surrounding spaces are no fault).
        {PatchSchema::instrumentLayer(), "lokey", " 64 ", 64, true},
        {PatchSchema::instrumentLayer(), "mixLevel", "0.25", 0.25, true},
        {PatchSchema::midiLayer(), "midiSourceIndex", "-3", -3, true},
        {PatchSchema::instrument(), "currentProgram", "-4", -4, true},
        {PatchSchema::insert(), "allowMidiIn", "0", 0, true},
        {PatchSchema::instrumentLayer(), "latchEnabled", "true", 1, true},
        {PatchSchema::instrumentLayer(), "midiDisabled", "no", 0, true},
        // Out of range: kept within it.
        {PatchSchema::instrumentLayer(), "lokey", "200", 127, true},
        {PatchSchema::instrumentLayer(), "hivel", "-5", 0, true},
        {PatchSchema::instrumentLayer(), "keyOffset", "-300", -127, true},
        {PatchSchema::instrumentLayer(), "midiChannel", "17", 16, true},
        {PatchSchema::midiLayer(), "midiSourceIndex", "-9", -3, true},
        {PatchSchema::instrumentLayer(), "muteState", "5", 2, true},
        {PatchSchema::instrumentLayer(), "mixLevel", "100", 4.0, true},
        {PatchSchema::instrumentLayer(), "panPos", "-1", 0.0, true},
        {PatchSchema::midiLayer(), "loFadeCurvature", "-50", -10.0, true},
        {PatchSchema::instrument(), "midiBank", "-4", 0, true},
        {PatchSchema::patch(), "globalTranspose", "500", 127, true},
        {PatchSchema::instrumentLayer(), "hikey", "99999999999999999999999", 127, true},
        {PatchSchema::instrumentLayer(), "lokey", "-99999999999999999999999", 0, true},
        // Not of its type: the default.
        {PatchSchema::instrumentLayer(), "lokey", "abc", 0, false},
        {PatchSchema::instrumentLayer(), "hikey", "12.5", 127, false},
        {PatchSchema::instrumentLayer(), "hikey", "", 127, false},
        {PatchSchema::instrumentLayer(), "mixLevel", "nan", 1.0, false},
        {PatchSchema::instrumentLayer(), "panPos", "inf", 0.5, false},
        {PatchSchema::instrumentLayer(), "mixLevel", "0.5dB", 1.0, false},
        {PatchSchema::insert(), "allowMidiIn", "maybe", 1, false},
        {PatchSchema::audioLayer(), "muteState", "playing", 1, false},
        // The XY units: any finite single-precision number.
        {PatchSchema::xyUnit(), "fx", nullptr, 0.0, false},
        {PatchSchema::xyUnit(), "xFreqHz", "-2.5", -2.5, true},
        {PatchSchema::xyUnit(), "scale", "1e300", std::numeric_limits<float>::max(), true},
        {PatchSchema::xyUnit(), "fy", "nan", 0.0, false},
        {PatchSchema::xyUnit(), "change4Type", "abc", 2, false},
        {PatchSchema::xyUnit(), "enabled", "1", 1, true},
    };

    // The same whatever locale the host set: a comma one too.
    inCAndCommaLocales ([&]
                        {
                            for (const auto& c : cases)
                            {
                                SCOPED_TRACE (juce::String (c.element.tag) + " " + c.attribute + "=" + (c.text != nullptr ? juce::String ("\"") + c.text + "\"" : juce::String ("missing")));
                                const auto index = c.element.indexOf (c.attribute);
                                // A failed ASSERT returns from the enclosing lambda, not from the
                                // test, so it ends the pass for one locale. It also keeps a
                                // misspelled attribute name from being used as a negative row
                                // index.
                                ASSERT_GE (index, 0);

                                juce::XmlElement element (c.element.tag);

                                if (c.text != nullptr)
                                    element.setAttribute (c.attribute, c.text);

                                // Row access is used here because the element and attribute vary
                                // from case to case; the typed handles need both to be known at
                                // compile time.
                                PatchSchema::AnyValues values (c.element);
                                PatchSchema::readInto (values, element);
                                EXPECT_EQ (values.isRowGiven (index), c.given);
                                const auto& value = values.getRow (index);

                                switch (c.element.getAttributes()[(size_t) index].type)
                                {
                                    case PatchSchema::Type::integer: EXPECT_EQ ((int) value, (int) c.expected); break;
                                    // The comparison is made in single precision, since that is
                                    // what the attributes hold. The default, the clamped limit and
                                    // a parsed value are thus compared on equal terms.
                                    case PatchSchema::Type::real: EXPECT_FLOAT_EQ ((float) (double) value, (float) c.expected); break;
                                    case PatchSchema::Type::boolean: EXPECT_EQ ((bool) value, c.expected != 0.0); break;
                                    case PatchSchema::Type::text: FAIL() << "no text cases"; break;
                                }
                            } });
}

// Attributes are looked up by name and elements by tag, so a duplicate would hide the later entry.
// A default outside its own range would be worse to find: a missing attribute and the same value
// written out would read differently.
TEST (PatchSchema, EveryDefaultIsWithinItsRangeAndEveryNameIsOnce)
{
    juce::StringArray tags;

    for (const PatchSchema::Element* schema : PatchSchema::allElements())
    {
        EXPECT_FALSE (tags.contains (schema->tag)) << schema->tag;
        tags.add (schema->tag);

        SCOPED_TRACE (schema->tag);
        juce::StringArray names;

        for (const auto& attribute : schema->getAttributes())
        {
            EXPECT_FALSE (names.contains (attribute.name)) << attribute.name;
            names.add (attribute.name);

            // Text attributes are skipped because a numeric range says nothing about them.
            if (attribute.type != PatchSchema::Type::text)
            {
                EXPECT_LE (attribute.minimum, attribute.defaultValue) << attribute.name;
                EXPECT_GE (attribute.maximum, attribute.defaultValue) << attribute.name;
            }
        }

        // The defaults, written and read back, are the defaults again.
        PatchSchema::AnyValues defaults (*schema);
        // The comparison is between two written texts, not between values. That also covers
        // attributes the writer leaves out at their default: they are missing from the element,
        // read as the default again, and so are left out a second time.
        PatchSchema::setDefaults (defaults);
        juce::XmlElement element (schema->tag);
        PatchSchema::write (defaults, element);
        PatchSchema::AnyValues reread (*schema);
        PatchSchema::readInto (reread, element);
        juce::XmlElement again (schema->tag);
        PatchSchema::write (reread, again);
        EXPECT_EQ (textOf (again), textOf (element));
    }
}

TEST (PatchSchema, TheWriterKeepsTheTablesOrderAndLeavesOutDefaultRouting)
{
    // The order stored patches have: the instrument layer's key and MIDI
    // settings come in another order than the MIDI layer's.
    juce::XmlElement layer ("Layer");
    PatchSchema::write (PatchSchema::defaults (PatchSchema::instrumentLayer()), layer);
    // The routing attributes outputMidi, inputBusIndex and outputBusIndex are absent from this
    // list because they stand at their defaults. The list is the stored order, so moving an entry
    // in the schema breaks this check even if no value changes.
    EXPECT_EQ (attributeNamesOf (layer).joinIntoString (" "),
               "layerTitle colour mixLevel panPos muteState midiDisabled midiChannel midiConvChannel midiSourceIndex lovel hivel keyOffset lokey hikey "
               "loFadeKey hiFadeKey loFadeCurvature hiFadeCurvature latchEnabled directSendLevel fxSendLevel1 fxSendLevel2 fxSendLevel3 fxSendLevel4");

    juce::XmlElement lane ("MidiLane");
    PatchSchema::write (PatchSchema::defaults (PatchSchema::midiLayer()), lane);
    EXPECT_EQ (attributeNamesOf (lane).joinIntoString (" "),
               "title colour lokey hikey loFadeKey hiFadeKey loFadeCurvature hiFadeCurvature lovel hivel keyOffset midiChannel midiConvChannel midiSourceIndex "
               "latchEnabled midiDisabled");

    // Routing at what a load gives anyway is left out, any other value
    // written; values set in any order come out in the table's.
    const auto& schema = PatchSchema::instrumentLayer();
    // The values are set in an order unlike the table's. Of the three routing values, false and -1
    // equal what a load gives anyway, so just the input bus of 2 reaches the element.
    PatchSchema::Values routed (schema);
    routed.set (schema.outputMidi, false);
    routed.set (schema.inputBusIndex, 2);
    routed.set (schema.outputBusIndex, -1);
    // The float is widened to double rather than written as 0.3, so the stored value is exactly
    // the one that 0.3f stands for and can be compared without a tolerance after reading.
    routed.set (schema.mixLevel, (double) 0.3f);
    routed.set (schema.layerTitle, juce::String ("Lead"));
    juce::XmlElement written ("Layer");
    PatchSchema::write (routed, written);
    EXPECT_EQ (attributeNamesOf (written), (juce::StringArray{"layerTitle", "mixLevel", "inputBusIndex"}));

    // A float's text is the same after a read and a write, and reads as
    // the float it was.
    const auto reread = PatchSchema::read (PatchSchema::instrumentLayer(), written);
    EXPECT_EQ ((float) reread.get (schema.mixLevel), 0.3f);
    juce::XmlElement rewritten ("Layer");
    PatchSchema::write (reread, rewritten);
    EXPECT_EQ (textOf (rewritten), textOf (written));
}

//==============================================================================
TEST (PatchVersions, OlderVersionsAreMigratedStepByStepNewerAndMisformedOnesRefused)
{
    const auto steps = madeUpSteps();

    struct Case
    {
        const char* version; // null: no attribute
        bool withSteps;
        // When this is not empty no document is made, and the last two members are never looked
        // at. Such cases leave them out, and they are set to zero.
        const char* refusal; // empty: migrated to the current version
        int transpose;       // after the steps
        double layerLevel;
    };

    // The element below carries transpose 5, level 0.2 and mixLevel 0.7. From "0.1" both renames
    // run, giving 5 and 0.2. From "0.2" just the layer rename runs, so the transpose stays at its
    // default 0. At "0.3" nothing is renamed and the layer keeps 0.7. The parts of a version
    // compare as whole numbers: "0.10" has a second part of ten and is therefore newer than "0.3".
    const Case cases[] = {
        {"0.3", true, "", 0, 0.7},
        {"0.3", false, "", 0, 0.7},
        {"0.1", true, "", 5, 0.2}, // both steps, in order
        {"0.2", true, "", 0, 0.2}, // the second step only
        {"0.2", false, "preset Format version is '0.2', '0.3' expected"},
        {"0.0", true, "preset Format version is '0.0', '0.3' expected"},
        {"0.4", true, "preset Format version is '0.4', '0.3' expected (saved by a newer version of Plexa)"},
        {"1.0", false, "preset Format version is '1.0', '0.3' expected (saved by a newer version of Plexa)"},
        {"0.10", true, "preset Format version is '0.10', '0.3' expected (saved by a newer version of Plexa)"},
        {nullptr, true, "preset Format version is '', '0.3' expected"},
        {"", true, "preset Format version is '', '0.3' expected"},
        {"abc", true, "preset Format version is 'abc', '0.3' expected (not a version number)"},
        {"0.3.1", true, "preset Format version is '0.3.1', '0.3' expected (not a version number)"},
        {"0.03", true, "preset Format version is '0.03', '0.3' expected (not a version number)"},
        {"-0.3", true, "preset Format version is '-0.3', '0.3' expected (not a version number)"},
        {" 0.3", true, "preset Format version is ' 0.3', '0.3' expected (not a version number)"},
        {"3", true, "preset Format version is '3', '0.3' expected (not a version number)"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version != nullptr ? c.version : "(none)");
        juce::XmlElement patch ("PlexaPreset");

        if (c.version != nullptr)
            patch.setAttribute ("formatVersion", c.version);

        patch.setAttribute ("transpose", 5);
        auto* layer = patch.createNewChildElement ("Layer");
        layer->setAttribute ("level", 0.2);
        // The new name is present beside the old one, with a different number, so the level that
        // comes out tells whether the second step ran.
        layer->setAttribute ("mixLevel", 0.7);
        layer->createNewChildElement ("Instrument");

        // Without the made-up steps the program's own table is used. The case "0.2" then has no
        // step to start from and is refused.
        const auto& table = c.withSteps ? steps : PatchVersions::getSteps();
        // The refusal is asked for twice, once on its own and once while the document is made.
        // Both must give the same text, so a caller can check a patch beforehand and rely on the
        // answer.
        EXPECT_EQ (PatchDocument::findRefusal (&patch, table), c.refusal);

        juce::String refusal;
        const auto document = PatchDocument::fromXml (&patch, refusal, table);
        EXPECT_EQ (refusal, c.refusal);
        ASSERT_EQ (document.has_value(), juce::String (c.refusal).isEmpty());

        if (! document.has_value())
            continue;

        // What the steps made is what the document holds; the element
        // handed in is not changed.
        EXPECT_EQ (document->attributes.get (PatchSchema::patch().formatVersion), "0.3");
        EXPECT_EQ (document->attributes.get (PatchSchema::patch().globalTranspose), c.transpose);
        ASSERT_EQ (document->layers.size(), 1u);
        // The document keeps its layers as elements rather than parsed values, so the level has to
        // be read through the layer's schema here.
        EXPECT_FLOAT_EQ ((float) PatchSchema::read (PatchSchema::instrumentLayer(), *document->layers[0]).get (PatchSchema::instrumentLayer().mixLevel), (float) c.layerLevel);
        EXPECT_EQ (patch.getStringAttribute ("formatVersion"), c.version);
    }
}

// Calls migrate directly, without a document around it. The function works on the element it is
// handed, and its return value is the complete refusal text.
TEST (PatchVersions, AStepThatFailsOrATableThatLoopsRefusesTheElement)
{
    juce::XmlElement patch ("PlexaPreset");
    patch.setAttribute ("formatVersion", "0.1");

    const std::vector<PatchVersions::Step> failing{{"0.1", "0.2", [] (juce::XmlElement&)
                                                    { return juce::String ("its layers are of a kind no longer made"); }}};
    // The reason returned by the step is placed in brackets after the usual message, which names
    // the version the failed step started from.
    EXPECT_EQ (PatchVersions::migrate (patch, failing), "preset Format version is '0.1', '0.3' expected (its layers are of a kind no longer made)");

    const std::vector<PatchVersions::Step> backwards{{"0.1", "0.2", [] (juce::XmlElement&)
                                                      { return juce::String(); }},
                                                     {"0.2", "0.1", [] (juce::XmlElement&)
                                                      { return juce::String(); }}};
    // The second step would lead back to 0.1, and following it would never end. The walk stops
    // before it, so the message names 0.2, the version reached by then.
    EXPECT_EQ (PatchVersions::migrate (patch, backwards), "preset Format version is '0.2', '0.3' expected");
}

//==============================================================================
TEST (PatchDocument, AnElementComesBackByteForByteThroughTheDocument)
{
    // The seed is fixed, so each run makes the same sixty patches and a failing round number can
    // be reproduced.
    juce::Random random (8101);

    for (int round = 0; round < 60; ++round)
    {
        SCOPED_TRACE (round);
        // Every fourth round makes a partial patch: rounds 3, 7, 11 and so on, fifteen of the
        // sixty.
        const auto original = makeRandomPatch (random, round % 4 != 3);

        juce::String refusal;
        auto document = PatchDocument::fromXml (original.get(), refusal);
        ASSERT_TRUE (document.has_value()) << refusal;

        // toXml must come before takeXml. The first leaves the document as it was, so it can be
        // called again for the message, while the second moves the children out and leaves the
        // layer list empty.
        EXPECT_EQ (binaryOf (*document->toXml()), binaryOf (*original)) << textOf (*original) << "\n"
                                                                        << textOf (*document->toXml());
        EXPECT_EQ (binaryOf (*document->takeXml()), binaryOf (*original));
        EXPECT_TRUE (document->layers.empty()) << "takeXml takes the children";
    }
}

TEST (PatchDocument, ItHoldsWhatTheReaderUsesAndSkipsWhatItDoesNotKnow)
{
    // The text mixes cases that a reader must tolerate: an unknown attribute, an unknown element
    // between the layers, a metadata tag in lower case, a second transport element and a transpose
    // of -200, which is clamped to -127.
    auto xml = juce::parseXML (R"(<PlexaPreset formatVersion="0.3" showMidiLanes="1" globalTranspose="-200" unknown="x">
        <presetmetadata formatVersion="0.1" name="Lower case tag"/>
        <bpmData tempo="90"/><bpmData tempo="91"/>
        <Layer layerTitle="A"/><Junk/><MidiLane title="M"/><AudioFxLane title="Master"/><Layer layerTitle="B"/>
        <MacroParameter index="0"/><MacroParameter index="1"/>
        <MixOrbState/><KeyZoneDetails/>
    </PlexaPreset>)");

    juce::String refusal;
    const auto document = PatchDocument::fromXml (xml.get(), refusal);
    ASSERT_TRUE (document.has_value()) << refusal;

    EXPECT_TRUE (document->attributes.get (PatchSchema::patch().showMidiLanes));
    EXPECT_EQ (document->attributes.get (PatchSchema::patch().globalTranspose), -127);
    // The attribute is absent, and the document remembers that instead of just showing the
    // default, so a caller can tell "not stated" from "stated as off".
    EXPECT_FALSE (document->attributes.isGiven (PatchSchema::patch().masterEffectsDisabled));
    EXPECT_TRUE (document->hasMetadata);
    EXPECT_TRUE (document->metadataReadable);
    EXPECT_EQ (document->metadata.name, "Lower case tag");
    EXPECT_EQ (document->transport->getDoubleAttribute ("tempo"), 90.0) << "the first transport element";

    juce::StringArray layers;

    for (const auto& layer : document->layers)
        layers.add (layer->getTagName() + ":" + layer->getStringAttribute ("layerTitle") + layer->getStringAttribute ("title"));

    EXPECT_EQ (layers, (juce::StringArray{"Layer:A", "MidiLane:M", "AudioFxLane:Master", "Layer:B"})) << "layers in document order";
    EXPECT_EQ (document->macros.size(), 2u);
    EXPECT_NE (document->mixOrb, nullptr);
    EXPECT_EQ (document->panOrb, nullptr);
    EXPECT_NE (document->keyZones, nullptr);

    // Metadata of another format is no metadata; none at all is the
    // defaults.
    for (const auto* text : {R"(<PlexaPreset formatVersion="0.3"><PresetMetadata formatVersion="0.2" name="X"/></PlexaPreset>)", R"(<PlexaPreset formatVersion="0.3"/>)"})
    {
        // The parsed element is destroyed at the end of this statement, so the checks that follow
        // read what the document holds itself.
        const auto other = PatchDocument::fromXml (juce::parseXML (text).get(), refusal);
        ASSERT_TRUE (other.has_value());
        EXPECT_EQ (other->metadata.name, "Untitled");
        // The two flags answer different questions. Metadata of format 0.2 is present but not
        // readable; with no metadata element nothing is present, yet readable stays true because
        // nothing failed. The name is "Untitled" in both cases.
        EXPECT_EQ (other->metadataReadable, juce::String (text).contains ("0.2") ? false : true);
        EXPECT_EQ (other->hasMetadata, juce::String (text).contains ("0.2"));
    }

    // Elements that are no patch.
    EXPECT_EQ (PatchDocument::findRefusal (nullptr), "getXmlFromBinary returned null (invalid data format)");
    juce::XmlElement layer ("Layer");
    // This element has neither the right tag nor a version, and the message is about the tag, so
    // the tag is checked first.
    EXPECT_EQ (PatchDocument::findRefusal (&layer), "preset XML does not have expected tag name PlexaPreset");
}

//==============================================================================
namespace
{
// A patch of counted layers: loading one appends it; a title ending in
// "bad" fails to load.
struct FakeLayers final : PatchApplier::LayerLoader
{
    // The counts are set by the test to describe the patch before loading, and they rise as layers
    // load. The walk sees them through the getters below, so it works with the current numbers.
    int instruments = 0, midi = 0, audio = 0, limit = 24;
    juce::StringArray calls;

    int getNumInstrumentLayers() override { return instruments; }
    int getNumMidiLayers() override { return midi; }
    int getNumAudioLayers() override { return audio; }
    int getNumLayersHoldingThreads() override { return instruments + midi + audio; }
    int getLayerLimit() override { return limit; }

    // The call is recorded before the outcome is decided, so failed attempts appear in the list as
    // well. The counter belongs to the layer's kind and rises on success alone.
    bool load (const juce::XmlElement& e, int index, int& count, const juce::String& extra = {})
    {
        const auto title = e.getStringAttribute ("title");
        calls.add (title + "@" + juce::String (index) + extra);

        if (title.endsWith ("bad"))
            return false;

        ++count;
        return true;
    }

    bool loadInstrumentLayer (const juce::XmlElement& e, int index, int midiSourceOffset, int auxOffset) override
    {
        // The two offsets are put into the recorded text, so a wrong shift of MIDI sources or aux
        // sends shows up in the same comparison as a wrong index.
        return load (e, index, instruments, " midi+" + juce::String (midiSourceOffset) + " aux+" + juce::String (auxOffset));
    }

    bool loadMidiLayer (const juce::XmlElement& e, int index) override { return load (e, index, midi); }
    bool loadAudioLayer (const juce::XmlElement& e, int index) override { return load (e, index, audio); }
};

// "L" an instrument layer, "M" a MIDI layer, "A" an audio-effect layer,
// each titled by its text.
PatchDocument documentOf (const juce::StringArray& layers)
{
    PatchDocument document;

    for (const auto& layer : layers)
    {
        // The first letter of the title decides the kind. Anything other than "L" or "M" becomes
        // an audio-effect lane.
        const auto kind = layer.substring (0, 1);
        auto element = std::make_unique<juce::XmlElement> (kind == "L" ? "Layer" : (kind == "M" ? "MidiLane" : "AudioFxLane"));
        element->setAttribute ("title", layer);
        document.layers.push_back (std::move (element));
    }

    return document;
}
} // namespace

// Runs the walk against counted layers and compares the exact list of load calls, so an extra
// call, a missing one and a wrong index are all noticed. The return value is checked separately,
// since layers may be left out without the load being incomplete.
TEST (PatchApplier, TheLayerWalkLoadsWhatEachModeTakesWithinTheLimits)
{
    using Mode = PatchApplier::Mode;

    struct Case
    {
        const char* what;
        juce::StringArray layers;
        Mode mode;
        int instruments, midi, audio, limit; // the patch before
        juce::StringArray calls;
        // False means the layer limit ended the walk early. Audio-effect layers beyond the fifth,
        // layers that fail and layers the mode doesn't take leave it true.
        bool complete;
    };

    // With a limit of 4, L1, L2, M1 and L3 fill the patch, so A1 is not tried and the load is
    // incomplete. After "L bad" fails, L2 is offered index 0 again. When adding to two instrument,
    // one MIDI and two audio-effect layers, MIDI sources shift by 1 and aux sends also by 1,
    // because the first of the two audio-effect layers is the master. The full patch already holds
    // 20 + 2 + 2 = 24.
    const Case cases[] = {
        {"replace: at most five audio-effect layers", {"A1", "A2", "A3", "A4", "A5", "A6", "A7"}, Mode::replace, 0, 0, 0, 24, {"A1@0", "A2@1", "A3@2", "A4@3", "A5@4"}, true},
        {"replace: the limit stops the walk", {"L1", "L2", "M1", "L3", "A1", "A2"}, Mode::replace, 0, 0, 0, 4, {"L1@0 midi+0 aux+0", "L2@1 midi+0 aux+0", "M1@0", "L3@2 midi+0 aux+0"}, false},
        {"a layer that fails leaves no place", {"L bad", "L2", "M1", "M bad", "M2"}, Mode::replace, 0, 0, 0, 24, {"L bad@0 midi+0 aux+0", "L2@0 midi+0 aux+0", "M1@0", "M bad@1", "M2@1"}, true},
        {"adding: the source's master layer stays out, sends and sources shift",
         {"A-master", "L1", "M1", "A-aux"},
         Mode::addAllLayers,
         2,
         1,
         2,
         24,
         {"L1@2 midi+1 aux+1", "M1@1", "A-aux@2"},
         true},
        {"adding: no audio-effect layers beyond five", {"A-master", "A1", "A2"}, Mode::addAllLayers, 1, 0, 4, 24, {"A1@4"}, true},
        {"the first instrument that loads, and nothing else", {"M1", "L bad", "L2", "A1", "L3"}, Mode::addFirstInstrument, 1, 1, 1, 24, {"L bad@1 midi+1 aux+0", "L2@1 midi+1 aux+0"}, true},
        {"a full patch takes nothing", {"L1"}, Mode::addAllLayers, 20, 2, 2, 24, {}, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeLayers layers;
        layers.instruments = c.instruments;
        layers.midi = c.midi;
        layers.audio = c.audio;
        layers.limit = c.limit;

        EXPECT_EQ (PatchApplier::loadLayers (documentOf (c.layers), c.mode, layers), c.complete);
        // Joining the calls to one string gives a failure message that shows both sequences whole.
        EXPECT_EQ (layers.calls.joinIntoString (", "), c.calls.joinIntoString (", "));
    }

    EXPECT_EQ (PatchApplier::modeOf (0), Mode::replace);
    EXPECT_EQ (PatchApplier::modeOf (1), Mode::addAllLayers);
    EXPECT_EQ (PatchApplier::modeOf (2), Mode::addFirstInstrument);
    // A number beyond the three named modes is treated as adding all layers, so it can't lead to a
    // replacing load.
    EXPECT_EQ (PatchApplier::modeOf (3), Mode::addAllLayers);
}

//==============================================================================
namespace
{
// The layer walk's loader over a real layer stack: each element becomes a
// layer made by the layer commands (an instrument layer around the root's
// built-in its "PLUGIN" names) and reads its filter settings through its
// element's schema.
struct StackLoader final : PatchApplier::LayerLoader
{
    // The kit is held by reference and not owned, so it must outlive the loader.
    explicit StackLoader (EngineServicesKit& servicesKit)
        : kit (servicesKit)
    {
    }

    // The counts come from the stack itself, so a layer made by one load call is seen by the walk
    // before the next, with no counter to keep in step.
    int getNumInstrumentLayers() override { return kit.layers.getInstrumentLayers().size(); }
    int getNumMidiLayers() override { return kit.layers.getMidiLayers().size(); }
    int getNumAudioLayers() override { return kit.layers.getAudioFxLayers().size(); }
    int getNumLayersHoldingThreads() override { return kit.layers.getNumLayersHoldingThreads(); }
    int getLayerLimit() override { return kit.layers.getLayerLimit(); }

    // Index and offsets go unnamed because the layer commands find the place for a new layer.
    // Returning false before the command runs leaves the stack unchanged, as the walk expects of a
    // failed layer.
    bool loadInstrumentLayer (const juce::XmlElement& element, int, int, int) override
    {
        // Either child may be missing. The lookup then yields null instead of following a null
        // pointer, and the name passed on is empty.
        const auto* plugin = element.getChildByName ("Instrument") != nullptr ? element.getChildByName ("Instrument")->getChildByName ("PLUGIN") : nullptr;
        auto instance = kit.root.getBuiltinFormat().createInstanceByName (plugin != nullptr ? plugin->getStringAttribute ("name") : juce::String());

        if (instance == nullptr)
            return false;

        auto* layer = kit.commands.createNewInstrumentLayerWithPlugin (std::move (instance), 1.0f, 0.5f);
        return finish (*layer, PatchSchema::read (PatchSchema::instrumentLayer(), element));
    }

    bool loadMidiLayer (const juce::XmlElement& element, int) override
    {
        return finish (*kit.commands.createNewMidiLayer(), PatchSchema::read (PatchSchema::midiLayer(), element));
    }

    bool loadAudioLayer (const juce::XmlElement& element, int) override
    {
        auto* layer = kit.commands.createNewAudioFxLayer (1.0f, 0.5f);
        layer->title = PatchSchema::read (PatchSchema::audioLayer(), element).get (PatchSchema::audioLayer().title);
        // Activation comes last, after the title has been read, as it comes after the MIDI
        // settings for the other two kinds.
        kit.layers.activate (*layer);
        return true;
    }

    // Shared by instrument and MIDI layers, whose schemas differ in type. The template accepts the
    // value set of either and always reports success, since the layer exists by then.
    template <typename Schema>
    bool finish (LayerProcessor& layer, const PatchSchema::Values<Schema>& values)
    {
        // The settings are taken as a copy, filled from the element and put back in one call, so
        // the layer never holds a half-read set. It is activated after that, with its key and
        // velocity ranges in place.
        auto midi = layer.getMidiSettings();
        LayerProcessor::readMidiSettings (values, true, 0, midi);
        layer.setMidiSettings (midi);
        kit.layers.activate (layer);
        return true;
    }

    EngineServicesKit& kit;
};
} // namespace

// The applier puts a document into real services with no processor: a
// layer stack whose layers hold built-ins of the root's catalogue, the
// transport, the input stage and the macro knobs, whose links then drive
// the new layers; and it takes the settings back out as they went in.
TEST (PatchApplier, ADocumentGoesIntoALayerStackOfBuiltinsWithNoProcessor)
{
    EngineServicesKit kit;
    // The document doesn't define the macro at index 5, so this name must be gone after the
    // definitions are applied.
    kit.macros.getMacro (5)->name = "Left over";

    // The macro comes before the layers and links to inst/2, which counts from 1 and means the
    // second instrument layer, "High". The MIDI lane between the two instrument layers doesn't
    // count towards that number.
    const auto xml = juce::parseXML (R"(
        <PlexaPreset formatVersion="0.3" globalTranspose="-3" masterEffectsDisabled="1" showMidiLanes="1">
          <bpmData bpm="97" timeSigNumerator="7" timeSigDenominator="8" beatDivision="8"/>
          <MacroParameter index="1" id="macro2" name="Upper level" value="0.0">
            <link paramPath="inst/2/mixLevel" enabled="1"/>
          </MacroParameter>
          <AudioFxLane title="MASTER EFFECTS"/>
          <Layer layerTitle="Low" lokey="20" hikey="59" lovel="10"><Instrument><PLUGIN name="Sine Wave Synth"/></Instrument></Layer>
          <MidiLane title="Arp" lokey="30" hikey="90"/>
          <Layer layerTitle="High" lokey="60" hikey="100"><Instrument><PLUGIN name="SoundFont Player"/></Instrument></Layer>
          <AudioFxLane title="AUX 1"/>
        </PlexaPreset>)");
    juce::String refusal;
    const auto document = PatchDocument::fromXml (xml.get(), refusal);
    ASSERT_TRUE (document.has_value()) << refusal;

    PatchApplier applier ({kit.transport, kit.input, kit.layers, kit.macros, *kit.settings, false});
    // The return value tells whether the MIDI layers should be shown, taken from showMidiLanes. It
    // doesn't report success.
    EXPECT_TRUE (applier.applySettings (*document)) << "the document shows the MIDI layers";
    applier.applyMacroDefinitions (*document);

    // A replacing load's layers: the old ones leave first.
    juce::StringArray errors;
    // Layers leave in two steps: they are detached from the stack first and deleted afterwards.
    // Messages from the detaching are collected and must be empty at the end.
    kit.layers.detachAll (errors);
    kit.layers.deleteDetached();
    StackLoader loader (kit);
    ASSERT_TRUE (PatchApplier::loadLayers (*document, PatchApplier::Mode::replace, loader));
    // The macro was defined before any layer of this document existed, so its link had no target
    // yet. Resolving the links again connects it to the layers just loaded; without this call the
    // knob check below would have nothing to move.
    kit.macros.refreshLinkTargets();

    EXPECT_EQ (kit.transport.playHead.getBpm(), 97.0);
    EXPECT_EQ (kit.transport.playHead.getTimeSignature().numerator, 7);
    EXPECT_EQ (kit.input.getGlobalTranspose(), -3);
    EXPECT_TRUE (kit.layers.areMasterEffectsDisabled());

    const auto& instruments = kit.layers.getInstrumentLayers();
    ASSERT_EQ (instruments.size(), 2);
    ASSERT_EQ (kit.layers.getMidiLayers().size(), 1);
    ASSERT_EQ (kit.layers.getAudioFxLayers().size(), 2);
    // The first audio-effect layer in the document takes the master's place, so "AUX 1" is the
    // second of the two.
    EXPECT_EQ (kit.layers.getMasterLayer()->title, "MASTER EFFECTS");
    EXPECT_TRUE (kit.layers.getMasterLayer()->isMasterLayer());
    EXPECT_EQ (kit.layers.getAudioFxLayers()[1]->title, "AUX 1");

    for (auto [index, pluginName, low, high] : {std::tuple{0, "Sine Wave Synth", 20, 59}, std::tuple{1, "SoundFont Player", 60, 100}})
    {
        const auto* builtin = dynamic_cast<InternalPlugin*> (instruments[index]->getMainPlugin());
        // The cast gives null for a plugin that isn't a built-in, and the assertion stops the test
        // before the pointer is used.
        ASSERT_NE (builtin, nullptr) << pluginName;
        EXPECT_EQ (builtin->getName(), pluginName);
        EXPECT_EQ (builtin->ownerProcessor, &kit) << "built-ins belong to the services' owner";
        EXPECT_EQ (instruments[index]->getMidiSettings().lokey, low);
        EXPECT_EQ (instruments[index]->getMidiSettings().hikey, high);
    }

    EXPECT_EQ (instruments[0]->getMidiSettings().lovel, 10);
    EXPECT_EQ (kit.layers.getMidiLayers()[0]->getMidiSettings().lokey, 30);

    // The knob the document defines drives the layer its link names, now
    // that the layer is in; the one it leaves out was reset.
    EXPECT_EQ (kit.macros.getMacro (1)->name, "Upper level");
    // A macro that the document leaves out gets its default name back. The index counts from 0, so
    // index 5 reads "Macro6".
    EXPECT_EQ (kit.macros.getMacro (5)->name, "Macro6");
    // Moving the knob to 0.25 has to move the level of the second instrument layer to 0.25. The
    // first layer is checked as well, so a link that reached both would be noticed.
    kit.macros.setMacroHostValue (1, 0.25f);
    EXPECT_NEAR (instruments[1]->mixLevel.getValue(), 0.25f, 1.0e-5f);
    EXPECT_NE (instruments[0]->mixLevel.getValue(), 0.25f);

    // The settings come back out as they went in.
    PatchDocument written;
    // The settings are captured into an empty document, so the values checked next come from the
    // services and not from the document that was loaded.
    applier.captureSettings (written, true, true);
    EXPECT_EQ (written.attributes.get (PatchSchema::patch().globalTranspose), -3);
    EXPECT_TRUE (written.attributes.get (PatchSchema::patch().masterEffectsDisabled));
    ASSERT_NE (written.transport, nullptr);
    EXPECT_EQ (written.transport->getDoubleAttribute ("bpm"), 97.0);
    EXPECT_EQ (written.transport->getIntAttribute ("timeSigDenominator"), 8);
    EXPECT_TRUE (errors.isEmpty());
    EXPECT_TRUE (kit.loadErrors.isEmpty()) << kit.loadErrors.joinIntoString ("; ");
}
