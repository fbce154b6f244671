// Numbers in a patch come from outside: each is read once, by the one reader
// of outside numbers, into the range of the field it fills, and written back
// as it will be read. A patch written, loaded and written again is the same
// bytes, whatever forms its numbers came in: leading zeros (31 characters
// once read as 1e18 and kept at a key's maximum), hexadecimal ("0x7fffffff"
// once gave a level of +12 dB), a locale's comma, "inf", values beyond
// float (a macro's 1e308 once became infinity, was written as "inf" and read
// as 0 on the next load).
#include "EngineServicesKit.h"

#include "core/OutsideNumbers.h"
#include "core/UserSettings.h"
#include "core/XmlWriter.h"
#include "engine/patch/PatchDocument.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <random>

namespace
{
// A patch of every kind of element that holds numbers: an instrument layer
// with an audio insert and its velocity curve, a MIDI layer, a macro knob
// with a link and its curve, the transport, the mix XY unit, and a key-zone
// set (which the reader takes and the writer leaves out).
std::unique_ptr<juce::XmlElement> makeBasePatch()
{
    EngineServicesKit source;
    auto& first = source.addInstrumentLayer();
    auto gain = source.root.getBuiltinFormat().createInstanceByName ("Stereo Gain");
    first.addAudioInsert (std::unique_ptr<juce::AudioProcessor> (gain.release()), nullptr, false);
    source.commands.createNewMidiLayer();
    source.macros.getMacroLinks (1)->add (std::make_unique<MacroLink> (source.paths.getLayerForPath ("inst/1/fxSendLevel4"), "inst/1/fxSendLevel4"));
    source.patchState.getMixOrb().enabled = true;

    auto patch = source.patchState.createPatchXml();
    auto* zones = patch->createNewChildElement (PatchDocument::keyZonesTag);
    zones->setAttribute ("defaultAlpha", 0.5);
    auto* zone = zones->createNewChildElement ("Zone");
    zone->setAttribute ("name", "Low");
    zone->setAttribute ("lokey", 0);
    zone->setAttribute ("hikey", 59);
    return patch;
}

juce::MemoryBlock binaryOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (xml, data);
    return data;
}

// The state a kit writes after loading data.
juce::MemoryBlock loadAndWrite (EngineServicesKit& kit, const juce::MemoryBlock& data)
{
    kit.patchState.loadStateData (data.getData(), (int) data.getSize(), 0, nullptr);
    juce::MemoryBlock written;
    kit.getStateBytes (written);
    return written;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& state)
{
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}

// The first element of that tag below xml (the root included).
juce::XmlElement* find (juce::XmlElement& xml, const juce::String& tag)
{
    if (xml.hasTagName (tag))
        return &xml;

    for (auto* child : xml.getChildIterator())
        if (auto* found = find (*child, tag))
            return found;

    return nullptr;
}

// Every element below xml, the root first.
void forEachElement (juce::XmlElement& xml, const std::function<void (juce::XmlElement&)>& visit)
{
    visit (xml);

    for (auto* child : xml.getChildIterator())
        forEachElement (*child, visit);
}

// A double attribute as the framework writes it.
juce::String written (double value)
{
    juce::XmlElement e ("e");
    e.setAttribute ("v", value);
    return e.getStringAttribute ("v");
}
} // namespace

TEST (PatchNumbers, EachFormIsReadIntoItsFieldsRangeAndWrittenAsItWillBeRead)
{
    const auto base = makeBasePatch();

    struct Row
    {
        const char* tag;
        const char* attribute;
        const char* stored;
        juce::String expected; // in the state written after the load
    };

    const Row rows[] = {
        {"Layer", "lokey", "0000000000000000000000000000003", "3"},
        {"Layer", "hikey", "99999999999999999999", "127"},
        {"Layer", "keyOffset", "-000000000000000000000000000012", "-12"},
        {"Layer", "mixLevel", "0x7fffffff", "1.0"},
        {"Layer", "panPos", "inf", "0.5"},
        {"Layer", "directSendLevel", "1e400", "3.162277698516846"}, // +10 dB, a send's most
        {"Layer", "loFadeCurvature", "0,5", "0.0"},
        {"MidiLane", "midiChannel", "+00000000000000000000000000016", "16"},
        {"PlexaPreset", "globalTranspose", "0000000000000000000000000000000000005", "5"},
        {"MacroParameter", "minValue", "1e308", written (FLT_MAX)},
        {"MacroParameter", "maxValue", "1234567890123456789012345678901234567890", written (FLT_MAX)},
        {"MacroParameter", "valueStep", "-1e308", written (-FLT_MAX)},
        {"MacroParameter", "defaultValue", "nan", "0.0"},
        {"bpmData", "timeSigNumerator", "000000000000000000000000000000007", "7"},
        {"bpmData", "beatDivision", "0x10", "16"}, // no decimal number: the default, as in every element
        {"MixOrbState", "xFreqHz", "1e300", written (FLT_MAX)},
        {"Segment", "curvature", "-1e39", written (-10.0)},
    };

    EngineServicesKit kit;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.tag) + " " + row.attribute + "=\"" + row.stored + "\"");
        juce::XmlElement patch (*base);
        auto* element = find (patch, row.tag);
        ASSERT_NE (element, nullptr);
        element->setAttribute (row.attribute, row.stored);

        const auto first = loadAndWrite (kit, binaryOf (patch));
        EXPECT_TRUE (kit.patchState.getLoadErrors().isEmpty()) << kit.patchState.getLoadErrors().joinIntoString ("\n");
        auto xml = xmlOf (first);
        ASSERT_NE (xml, nullptr);
        auto* readBack = find (*xml, row.tag);
        ASSERT_NE (readBack, nullptr);
        EXPECT_EQ (readBack->getStringAttribute (row.attribute), row.expected);

        // Written as it will be read: the next load writes the same bytes.
        EXPECT_EQ (loadAndWrite (kit, first), first);
    }
}

// The class, swept: every number of the patch, in every element, set at
// random to one of the forms that come from outside, many times over. What
// the load writes holds only decimal numbers, and writing what it wrote
// after loading it again gives the same bytes.
TEST (PatchNumbers, APatchOfNumbersInEveryFormWritesTheSameBytesOnceRead)
{
    const auto base = makeBasePatch();
    const juce::StringArray forms{
        "0000000000000000000000000000003",
        "-0000000000000000000000000000012",
        "0x7fffffff",
        "0X10",
        "inf",
        "-inf",
        "nan",
        "1e308",
        "-1e308",
        "1234567890123456789012345678901234567890",
        "0,5",
        "",
        "12abc",
        " 7 ",
        "+3",
        "1e-400",
        "0.30000000000000004",
        "-0.0",
        "1e",
        ".5",
        "99999999999999999999",
        "\xef\xbc\x93",
        "0x10",
        "1e309",
        "-1e309",
        "-0",
        ".5e-400",
        "\xd9\xa3",
        "0.1000000908970833",
    };

    // The attributes that hold numbers; the format's version, the plug-ins'
    // descriptions (the framework's element, found by name) and their
    // states (text) are not numbers of the patch.
    auto isNumber = [] (const juce::XmlElement& element, const juce::String& name)
    {
        return name != "formatVersion" && ! element.hasTagName ("PLUGIN") && OutsideNumbers::parseReal (element.getStringAttribute (name)).has_value();
    };

    std::mt19937 random (1234);
    EngineServicesKit first, second;

    for (int round = 0; round < 30; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        juce::XmlElement patch (*base);
        int changed = 0;

        forEachElement (patch, [&] (juce::XmlElement& element)
                        {
                            for (int i = 0; i < element.getNumAttributes(); ++i)
                            {
                                const auto name = element.getAttributeName (i);

                                if (isNumber (element, name) && random() % 2 == 0)
                                {
                                    element.setAttribute (name, forms[(int) (random() % (unsigned) forms.size())]);
                                    ++changed;
                                }
                            } });

        ASSERT_GT (changed, 20);

        const auto once = loadAndWrite (first, binaryOf (patch));
        const auto twice = loadAndWrite (second, once);
        ASSERT_EQ (twice, once) << juce::String (static_cast<const char*> (once.getData()) + 8).toStdString();

        auto xml = xmlOf (once);
        ASSERT_NE (xml, nullptr);

        forEachElement (*xml, [&] (juce::XmlElement& element)
                        {
                            for (int i = 0; i < element.getNumAttributes(); ++i)
                            {
                                const auto value = element.getAttributeValue (i).trim().toLowerCase().trimCharactersAtStart ("+-");
                                EXPECT_FALSE (value == "inf" || value == "infinity" || value == "nan")
                                    << element.getTagName() << " " << element.getAttributeName (i) << "=\"" << value << "\"";
                            } });
    }
}

// The knobs' presets are files from outside too: the macro definitions and
// the controller assignments, every number in them set at random to the
// forms files hold, are read into range and written as they will be read.
TEST (PatchNumbers, MacroAndControllerPresetsOfNumbersInEveryFormWriteTheSameBytesOnceRead)
{
    // The controller assignments are kept in the settings file as well.
    struct FreshAssignments
    {
        FreshAssignments() { settings->getSettingsFile().removeValue ("macroMidiCcAssignments"); }
        ~FreshAssignments() { settings->getSettingsFile().removeValue ("macroMidiCcAssignments"); }
        juce::SharedResourcePointer<UserSettings> settings;
    } fresh;

    const juce::StringArray forms{
        "0000000000000000000000000000003",
        "-0000000000000000000000000000012",
        "0x10",
        "0X7fffffff",
        "inf",
        "-inf",
        "nan",
        "1e308",
        "1e309",
        "-1e309",
        "1234567890123456789012345678901234567890",
        "0,5",
        "",
        "12abc",
        " 7 ",
        "+3",
        ".5e-400",
        "0.30000000000000004",
        "-0",
        "1e",
        ".5",
        "99999999999999999999",
        "\xd9\xa3",
        "\xef\xbc\x93",
        "0.1000000908970833",
        "-1",
    };

    EngineServicesKit source, first, second;

    for (auto* kit : {&source, &first, &second})
        kit->addInstrumentLayer();

    source.macros.setMacroName (2, "Space");
    source.macros.getMacroLinks (2)->add (std::make_unique<MacroLink> (source.paths.getLayerForPath ("inst/1/mixLevel"), "inst/1/mixLevel"));
    source.macros.getMacroLinks (2)->operator[] (0)->curve.setSegments ({{0.0f, 1.0f, 0.2f, 0.9f, 0.4f}});
    source.macros.setMacroCcNumber (2, 91);

    struct Kind
    {
        const char* what;
        std::function<std::unique_ptr<juce::XmlElement> (const MacroKnobs&)> write;
        std::function<void (MacroKnobs&, const juce::XmlElement&)> read;
    };

    const Kind kinds[] = {
        {"macro definitions", [] (const MacroKnobs& k)
         { return k.createMacroPresetXml(); },
         [] (MacroKnobs& k, const juce::XmlElement& x)
         { k.loadMacroPresetXml (x); }},
        {"controller assignments", [] (const MacroKnobs& k)
         { return k.createMidiCcPresetXml(); },
         [] (MacroKnobs& k, const juce::XmlElement& x)
         { k.loadMidiCcPresetXml (x); }},
    };

    std::mt19937 random (4321);

    for (const auto& kind : kinds)
    {
        const auto base = kind.write (source.macros);

        for (int round = 0; round < 20; ++round)
        {
            SCOPED_TRACE (juce::String (kind.what) + ", round " + juce::String (round));
            juce::XmlElement preset (*base);
            int changed = 0;

            forEachElement (preset, [&] (juce::XmlElement& element)
                            {
                                for (int i = 0; i < element.getNumAttributes(); ++i)
                                {
                                    const auto name = element.getAttributeName (i);

                                    if (OutsideNumbers::parseReal (element.getAttributeValue (i)).has_value() && random() % 2 == 0)
                                    {
                                        element.setAttribute (name, forms[(int) (random() % (unsigned) forms.size())]);
                                        ++changed;
                                    }
                                } });

            ASSERT_GT (changed, 0);

            kind.read (first.macros, preset);
            const auto once = kind.write (first.macros);
            kind.read (second.macros, *once);
            const auto twice = kind.write (second.macros);
            ASSERT_EQ (XmlWriter::toText (*twice), XmlWriter::toText (*once));

            forEachElement (*once, [&] (juce::XmlElement& element)
                            {
                                for (int i = 0; i < element.getNumAttributes(); ++i)
                                {
                                    const auto value = element.getAttributeValue (i).trim().toLowerCase().trimCharactersAtStart ("+-");
                                    EXPECT_FALSE (value.startsWith ("inf") || value == "nan")
                                        << element.getTagName() << " " << element.getAttributeName (i) << "=\"" << value << "\"";
                                }

                                // A controller is one of the 128 or channel pressure, or none.
                                if (element.hasAttribute ("ccNumber"))
                                {
                                    const auto cc = element.getIntAttribute ("ccNumber");
                                    EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (cc, MacroParameter::channelPressure) || cc == MacroParameter::noController)
                                        << element.getStringAttribute ("ccNumber");
                                } });
        }
    }
}
