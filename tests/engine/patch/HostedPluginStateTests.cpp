// Hosted plug-ins' saved states inside a patch come from outside and are
// read by the framework's VST3 and VST2 hosting, which trusts them: a state
// of the 16-byte processing-instruction text hung the VST3 host for ever, a
// part size of "-1" aborted the program, "2000000000" took 3.8 GB, and a VST2
// program claiming 2^31 parameters took seconds. Real plug-ins from Debian's
// zam-plugins (ZamComp, as VST3 and as VST2, as an insert and as a layer's
// instrument) load a patch whose states are hostile in each of these ways:
// each refused state is said with its layer and plug-in, the plug-in keeps
// its defaults, the rest of the patch loads with its own states, and the load
// takes no longer than one of the same patch with sound states. LV2 states,
// read by the framework's LV2 hosting, are refused the same way on every way
// in.
#include "ProcessorTestSupport.h"

#include "builtins/framework/ComboBoxProcessor.h"
#include "builtins/framework/SineWaveSynth.h"
#include "common/TestFolders.h"
#include "common/TestPatches.h"
#include "common/TestPlugins.h"
#include "common/ThreadTimes.h"
#include "common/Vst2Banks.h"
#include "hosting/FxpFile.h"
#include "hosting/PluginManager.h"
#include "hosting/PluginStatePresets.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ProcessorTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

const char* const vst3Bundle = SystemPlugins::zamCompVst3.path;
const char* const vst2File = SystemPlugins::zamCompVst2.path;

// The framework's VST3 state with these texts for its two parts.
juce::MemoryBlock vst3State (const juce::String& component, const juce::String& controller)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component);
    state.createNewChildElement ("IEditController")->addTextElement (controller);
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (state, data);
    return data;
}

juce::MemoryBlock bigEndianRecord (std::initializer_list<juce::int32> words, size_t size)
{
    juce::MemoryOutputStream out;

    for (auto word : words)
        out.writeIntBigEndian (word);

    while (out.getDataSize() < size)
        out.writeByte (0);

    return out.getMemoryBlock();
}

constexpr juce::int32 code (const char* c) { return (juce::int32) (((juce::uint32) (juce::uint8) c[0] << 24) | ((juce::uint32) (juce::uint8) c[1] << 16) | ((juce::uint32) (juce::uint8) c[2] << 8) | (juce::uint8) c[3]); }

juce::MemoryBlock stateOf (juce::AudioProcessor* plugin)
{
    juce::MemoryBlock state;

    if (plugin != nullptr)
        plugin->getStateInformation (state);

    return state;
}

// One format's plug-in: its description, and a sound state of values other
// than its defaults.
struct Hosted
{
    juce::PluginDescription description;
    juce::MemoryBlock soundState;
};

Hosted prepareHosted (PlexaProcessor& processor, const juce::String& formatName, const juce::String& path)
{
    Hosted hosted;
    hosted.description = scanPluginFile (processor, formatName, path);
    auto known = false;
    auto plugin = processor.getLayerPlugins().loadPlugin (hosted.description, 2, 2, &known);

    if (plugin == nullptr || plugin->getParameters().isEmpty())
    {
        ADD_FAILURE() << path << " could not be made";
        return hosted;
    }

    for (auto* parameter : plugin->getParameters())
        parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.125f : 0.875f);

    // A VST3 plug-in's processor takes the new values with its next block.
    plugin->prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (juce::jmax (2, plugin->getTotalNumOutputChannels()), block);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    plugin->releaseResources();

    plugin->getStateInformation (hosted.soundState);
    return hosted;
}

juce::XmlElement* addPluginElement (juce::XmlElement& parent, const juce::String& tag, const Hosted& hosted, const juce::MemoryBlock& state)
{
    auto* element = parent.createNewChildElement (tag);
    element->addChildElement (hosted.description.createXml().release());
    element->setAttribute ("stateInformation", state.toBase64Encoding());
    return element;
}

// Two layers of hosted plug-ins (one per format, each as the instrument and
// as an audio insert) with these states, and a built-in layer.
juce::MemoryBlock makePatch (const Hosted& vst3, const juce::MemoryBlock& vst3StateToUse, const Hosted& vst2, const juce::MemoryBlock& vst2StateToUse)
{
    juce::XmlElement patch ("PlexaPreset");
    patch.setAttribute ("formatVersion", "0.3");
    auto* metadata = patch.createNewChildElement ("PresetMetadata");
    metadata->setAttribute ("formatVersion", "0.1");
    metadata->setAttribute ("name", "Hosted");

    for (auto [hosted, state] : {std::pair{&vst3, &vst3StateToUse}, std::pair{&vst2, &vst2StateToUse}})
    {
        auto* layer = patch.createNewChildElement ("Layer");
        layer->setAttribute ("layerTitle", hosted->description.pluginFormatName);
        addPluginElement (*layer, "Instrument", *hosted, *state);
        addPluginElement (*layer->createNewChildElement ("AudioInserts"), "InsertEffect", *hosted, *state);
    }

    auto* rest = patch.createNewChildElement ("Layer");
    rest->setAttribute ("layerTitle", "the rest");
    rest->createNewChildElement ("Instrument")->addChildElement (SineWaveSynth::getDescription().createXml().release());

    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (patch, data);
    return data;
}
// The ways a state comes in besides a patch: the clipboard, a plugin-state
// file and a ComboBox graph's node. Each refuses the state, naming the cause,
// and the plug-in keeps the state it had (a graph's new node its defaults).
void expectRefusedOnEveryOtherWayIn (juce::AudioPluginInstance& plugin, const juce::PluginDescription& description, const juce::MemoryBlock& state, const juce::String& refusal)
{
    const PluginStatePresets::Identity who{description.pluginFormatName, description.name};
    const auto before = stateOf (&plugin);

    {
        SCOPED_TRACE ("the clipboard");
        const auto text = PluginStatePresets::toText (*PluginStatePresets::createPreset (plugin, plugin.getName(), state));
        const auto error = PluginStatePresets::paste (plugin, who, text);
        EXPECT_TRUE (error.contains (refusal)) << error;
        EXPECT_EQ (stateOf (&plugin), before);
    }

    {
        SCOPED_TRACE ("a plugin-state file");
        TemporaryFolder folder;
        const auto file = folder / "Refused.xml";
        ASSERT_TRUE (PluginStatePresets::createPreset (plugin, description.name, state)->writeTo (file));
        const auto error = PluginStatePresets::load (plugin, who, file);
        EXPECT_TRUE (error.contains (refusal)) << error;
        EXPECT_EQ (stateOf (&plugin), before);
    }

    {
        SCOPED_TRACE ("a ComboBox graph's node");
        ComboBoxProcessor comboBox (ComboBoxProcessor::info.describe());
        juce::XmlElement graph ("FILTERGRAPH");
        auto* filter = graph.createNewChildElement ("FILTER");
        filter->setAttribute ("uid", 5);
        filter->addChildElement (description.createXml().release());
        filter->createNewChildElement ("STATE")->addTextElement (state.toBase64Encoding());
        comboBox.getPluginGraph().restoreFromXml (graph);

        const auto& errors = comboBox.getPluginGraph().getLoadErrors();
        ASSERT_EQ (errors.size(), 1) << errors.joinIntoString ("\n");
        EXPECT_TRUE (errors[0].contains (refusal)) << errors[0];
        EXPECT_TRUE (errors[0].endsWith ("; it keeps its defaults.")) << errors[0];
    }
}
} // namespace

TEST (HostedPluginStates, HostileStatesAreRefusedWithTheirLayerAndPluginAndTheRestLoads)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::zamCompVst3, SystemPlugins::zamCompVst2);

    ScriptedUi ui;
    PlexaProcessor p (PlexaProcessor::Mode::plugin);
    prepare (p, rate, block);

    const auto vst3 = prepareHosted (p, "VST3", vst3Bundle);
    const auto vst2 = prepareHosted (p, "VST", vst2File);
    ASSERT_FALSE (vst3.soundState.isEmpty());
    ASSERT_FALSE (vst2.soundState.isEmpty());

    // The states of the plug-ins on the hosted layers, as they give them:
    // the VST3 instrument and insert, then the VST2 ones.
    const auto statesOnLayers = [&]
    {
        const auto& layers = p.getLayers().getInstrumentLayers();
        std::vector<juce::MemoryBlock> values;

        for (int i = 0; i < juce::jmin (2, layers.size()); ++i)
            for (auto* plugin : {layers[i]->getMainPlugin(), layers[i]->getInsertPlugin (false, 0)})
                values.push_back (stateOf (plugin));

        return values;
    };

    // The same patch with sound states: loaded whole, every state taken.
    const auto sound = makePatch (vst3, vst3.soundState, vst2, vst2.soundState);
    const auto soundSeconds = ThreadTimes::quickest (3, [&]
                                                     { p.setStateInformation (sound.getData(), (int) sound.getSize()); });

    EXPECT_EQ (p.getPatchState().getLoadErrors(), juce::StringArray());
    const auto soundStates = statesOnLayers();

    // The plug-ins at their defaults: the patch without their states.
    const auto stateless = makePatch (vst3, {}, vst2, {});
    p.setStateInformation (stateless.getData(), (int) stateless.getSize());
    EXPECT_EQ (p.getPatchState().getLoadErrors(), juce::StringArray());
    const auto defaultStates = statesOnLayers();

    ASSERT_EQ (soundStates.size(), 4u);
    ASSERT_EQ (defaultStates.size(), 4u);

    for (size_t position = 0; position < 4; ++position)
        EXPECT_NE (soundStates[position], defaultStates[position]) << "the sound state of position " << position << " changes nothing";

    struct Case
    {
        const char* what;
        bool isVst3;
        juce::MemoryBlock state;
        const char* reason;
    };

    const auto soundComponent = [&]
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (vst3.soundState.getData(), (int) vst3.soundState.getSize());
        return xml != nullptr ? xml->getChildElementAllSubText ("IComponent", {}) : juce::String();
    }();

    auto hugeChunk = bigEndianRecord ({code ("CcnK"), 200, code ("FBCh"), 1, 0, 1, 1}, 160);
    static_cast<juce::uint8*> (hugeChunk.getData())[156] = 0x40; // a chunk of a gigabyte

    const Case cases[] = {
        {"text after a processing instruction", true, binaryXmlOfText ("<?"
                                                                       "?><P n=\"\"><?"
                                                                       "?>o"),
         "the VST3 state is not well-formed XML"},
        {"a processing instruction of invalid UTF-8", true, binaryXmlOfText ("<VST3PluginState><?a \xff\xfe?></VST3PluginState>"), "the VST3 state is not well-formed XML"},
        {"a negative part size", true, vst3State ("-1.A", "0."), "part \"IComponent\" is damaged: the saved state has no valid size (\"-1\")"},
        {"a part size of two billion", true, vst3State ("2000000000.A", "0."), "the saved state's size of 2000000000 bytes is over the limit of 256 MB"},
        {"a part size its characters cannot hold", true, vst3State ("4000.AAAA", "0."), "the saved state claims 4000 bytes but holds only 3"},
        {"broken base-64 in the controller's part", true, vst3State (soundComponent, "8.!!!!!!!!!!!!"), "part \"IEditController\" is damaged: the saved state claims 8 bytes but holds only 0"},
        {"no binary XML at all", true, juce::MemoryBlock ("VST3 state?", 11), "the VST3 state is not in the framework's binary XML form"},
        {"a program claiming 2^31 parameters", false, bigEndianRecord ({code ("CcnK"), 52, code ("FxCk"), 1, 0, 1, 0x7fffffff}, 60), "The parameter count 2147483647 does not fit the program's data"},
        {"a bank claiming a million programs", false, bigEndianRecord ({code ("CcnK"), 200, code ("FxBk"), 1, 0, 1, 1000000}, 156 + 56), "lies outside the bank's data"},
        {"a bank whose programs overlap", false, Vst2Banks::overlapping (32 * 1024), "Program 2 of 582 declares 8125 parameters where the bank's first program has 0"},
        {"a bank of -1 programs", false, bigEndianRecord ({code ("CcnK"), 200, code ("FxBk"), 1, 0, 1, -1}, 156 + 56), "The bank's program count -1 is negative"},
        {"a bank of INT_MIN programs", false, bigEndianRecord ({code ("CcnK"), 200, code ("FxBk"), 1, 0, 1, std::numeric_limits<juce::int32>::min()}, 156 + 56), "The bank's program count -2147483648 is negative"},
        {"a bank of no programs", false, bigEndianRecord ({code ("CcnK"), 200, code ("FxBk"), 1, 0, 1, 0}, 156 + 56), "The bank holds no programs"},
        {"a chunk larger than its data", false, hugeChunk, "The chunk size 1073741824 does not fit"},
        {"no program or bank at all", false, juce::MemoryBlock ("hello", 5), "The data is too short for a program or bank"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto patch = c.isVst3 ? makePatch (vst3, c.state, vst2, vst2.soundState) : makePatch (vst3, vst3.soundState, vst2, c.state);

        const auto seconds = ThreadTimes::quickest (2, [&]
                                                    { p.setStateInformation (patch.getData(), (int) patch.getSize()); });

        // Each of the format's two plug-ins says why, with its layer.
        const auto& errors = p.getPatchState().getLoadErrors();
        const auto named = juce::String (c.isVst3 ? "INST 1, VST3/" : "INST 2, VST/") + (c.isVst3 ? vst3 : vst2).description.name + ": ";
        EXPECT_EQ (errors.size(), 2) << errors.joinIntoString ("\n");

        for (const auto& error : errors)
        {
            EXPECT_TRUE (error.startsWith (named)) << error;
            EXPECT_TRUE (error.contains (c.reason)) << error;
            EXPECT_TRUE (error.endsWith ("; the plug-in keeps its defaults")) << error;
        }

        // The refused ones as made; the others, and the built-in layer, as
        // the sound patch left them.
        auto expected = soundStates;

        for (size_t position = c.isVst3 ? 0 : 2; position < (c.isVst3 ? 2u : 4u); ++position)
            expected[position] = defaultStates[position];

        EXPECT_EQ (statesOnLayers(), expected);
        ASSERT_EQ (p.getLayers().getInstrumentLayers().size(), 3);
        EXPECT_EQ (p.getLayers().getInstrumentLayers()[2]->title, "the rest");

        // About as long as the patch with sound states takes (the refused
        // states are not even handed over): the quicker of two loads of each,
        // in this thread's processor time, which the machine's load leaves
        // alone. The 2^31 parameters took 400 times as long.
        EXPECT_LT (seconds, 5.0 * soundSeconds) << seconds << " s against " << soundSeconds << " s";
    }
}

// The same banks on every other way a VST 2 state comes in: a ComboBox
// graph's node, the clipboard and a plugin-state file (the patch is the
// table's way above, the slot menu's "Load FXB Bank..." the layer strip's
// tests). Each refuses them, naming the cause, and the plug-in keeps the
// state it had: a bank whose programs overlap, and banks of -1, INT_MIN and
// no programs (these three once passed every way without a word).
TEST (HostedPluginStates, AVst2BankOfOverlappingProgramsIsRefusedOnEveryOtherWayIn)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::zamCompVst2);

    ScriptedUi ui;
    PlexaProcessor p (PlexaProcessor::Mode::plugin);
    prepare (p, rate, block);
    const auto vst2 = prepareHosted (p, "VST", vst2File);

    auto known = false;
    auto plugin = p.getLayerPlugins().loadPlugin (vst2.description, 2, 2, &known);
    ASSERT_NE (plugin, nullptr);
    plugin->setStateInformation (vst2.soundState.getData(), (int) vst2.soundState.getSize());

    const std::pair<juce::MemoryBlock, juce::String> banks[] = {
        {Vst2Banks::overlapping (256 * 1024), "Program 2 of 4678 declares 65469 parameters where the bank's first program has 0"},
        {bigEndianRecord ({code ("CcnK"), 200, code ("FxBk"), 1, 0, 1, -1}, 156 + 56), "The bank's program count -1 is negative"},
        {bigEndianRecord ({code ("CcnK"), 200, code ("FxBk"), 1, 0, 1, std::numeric_limits<juce::int32>::min()}, 156 + 56), "The bank's program count -2147483648 is negative"},
        {bigEndianRecord ({code ("CcnK"), 200, code ("FxBk"), 1, 0, 1, 0}, 156 + 56), "The bank holds no programs"},
    };

    for (const auto& [bank, refusal] : banks)
    {
        SCOPED_TRACE (refusal);
        expectRefusedOnEveryOtherWayIn (*plugin, vst2.description, bank, refusal);
    }
}

// LV2 states go to the framework's LV2 host, whose Turtle reader and atom
// libraries crashed on a state of three IRIs, a vector without its element
// type and 50,000 nested levels, and read a port value of one byte as eight.
// The project's LV2 test gain, as a layer's insert in a patch and on every
// other way in: each refuses them with the reason, and the plug-in keeps the
// state it had (its defaults in a patch, whose other layers load).
TEST (HostedPluginStates, HostileLv2StatesAreRefusedOnEveryWayIn)
{
    // The graph finds the gain in the folders of LV2_PATH.
    const ScopedEnvironmentVariable lv2Path ("LV2_PATH", testLv2Folder().getFullPathName());
    ScriptedUi ui;
    PlexaProcessor p (PlexaProcessor::Mode::plugin);
    prepare (p, rate, block);
    const auto type = scanLv2 (p, testLv2Folder(), testGainLv2Uri);
    ASSERT_EQ (type.pluginFormatName, "LV2");

    auto plugin = p.getLayerPlugins().loadPlugin (type, 2, 2, nullptr);
    ASSERT_NE (plugin, nullptr);
    const auto defaults = stateOf (plugin.get());
    // The framework's LV2 host hands a moved value to the plug-in with the
    // next block.
    plugin->prepareToPlay (rate, block);
    plugin->getParameters()[0]->setValueNotifyingHost (0.125f);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    const auto sound = stateOf (plugin.get());
    ASSERT_NE (sound, defaults);

    const auto text = [] (const juce::String& turtle)
    { return juce::MemoryBlock (turtle.toRawUTF8(), turtle.getNumBytesAsUTF8()); };
    const auto soundText = sound.toString();

    const std::pair<juce::MemoryBlock, juce::String> states[] = {
        {text ("<urn:a> <urn:b> <urn:c> ."), "its preset has an unknown property urn:b"},
        {text (soundText.replace ("lv2:port", "state:state [ <urn:k> [ a atom:Vector ; rdf:value ( 1 ) ] ] ;\n\tlv2:port")), "a Vector in the state is not a type and a list"},
        {text (soundText.replace ("lv2:port", "state:state [ <urn:k> " + juce::String::repeatedString ("[ <urn:k> ", 50000) + "1" + juce::String::repeatedString (" ]", 50000) + " ] ;\n\tlv2:port")), "nested deeper than"},
        {text (soundText.replace ("lv2:port [", "lv2:port [ lv2:symbol \"gain\" ; pset:value [ a atom:Double ; rdf:value \"AQ==\"^^xsd:base64Binary ] ] , [")), "a port's value is not a number"},
        {text (soundText.replace (testGainLv2Uri, "urn:plexa:test:other")), "it was saved by another plug-in"},
        {text (soundText.dropLastCharacters (soundText.length() / 2)), "the LV2 state is no Turtle text"},

        // Read otherwise by a reader of our own than by the framework's:
        // each passed our check and crashed the framework's host.
        {text (juce::String::fromUTF8 ("<urn:s> state:state [ <urn:a> <urn:c> ; lv2:a\xc3\x97 1 ] ; a pset:Preset ; lv2:appliesTo <") + testGainLv2Uri + "> ."), "invalid character U+00D7 in name"},
        {text (soundText.replace ("lv2:port", "state:state [ <urn:k> lv2:-x ] ;\n\tlv2:port")), "the LV2 state is no Turtle text"},
        {text (soundText.replace ("lv2:port", "state:state [ <urn:k> \"\"\"x\"\"\"\" ] ;\n\tlv2:port")), "the LV2 state is no Turtle text"},
        {text (soundText.upToFirstOccurrenceOf ("lv2:port", false, false) + "state:state [ <urn:k> [ a atom:Vector ; atom:childType"), "the LV2 state is no Turtle text"},
        {text ("@base <http://lv2plug.in/ns/ext/atom> .\n" + soundText.replace ("lv2:port", "state:state [ <urn:k> [ a <#Vector> ; rdf:value ( 1 ) ] ] ;\n\tlv2:port")), "a Vector in the state is not a type and a list"},
        {text ("@base <http://lv2plug.in/ns/ext/atom> .\n" + soundText.replace ("lv2:port [", "lv2:port [ lv2:symbol \"gain\" ; pset:value [ a <#Double> ; rdf:value \"AQ==\"^^xsd:base64Binary ] ] , [")), "a port's value is not a number"},
        // 1.3 MB that asked for 20 GB once its prefix was expanded.
        {text ("@prefix p: <urn:" + juce::String::repeatedString ("x", 100000) + "#> .\n"
               + soundText.replace ("lv2:port", "state:state [ <urn:k> p:a" + juce::String::repeatedString (" , p:a", 200000) + " ] ;\n\tlv2:port")),
         "prefixes expanded, are longer than"},
    };

    for (const auto& [state, refusal] : states)
    {
        SCOPED_TRACE (refusal);

        {
            SCOPED_TRACE ("a patch");
            juce::XmlElement patch ("PlexaPreset");
            patch.setAttribute ("formatVersion", "0.3");
            auto* layer = patch.createNewChildElement ("Layer");
            layer->setAttribute ("layerTitle", "gain");
            layer->createNewChildElement ("Instrument")->addChildElement (SineWaveSynth::getDescription().createXml().release());
            auto* insert = layer->createNewChildElement ("AudioInserts")->createNewChildElement ("InsertEffect");
            insert->addChildElement (type.createXml().release());
            insert->setAttribute ("stateInformation", state.toBase64Encoding());
            auto* rest = patch.createNewChildElement ("Layer");
            rest->setAttribute ("layerTitle", "the rest");
            rest->createNewChildElement ("Instrument")->addChildElement (SineWaveSynth::getDescription().createXml().release());

            juce::MemoryBlock data;
            juce::AudioProcessor::copyXmlToBinary (patch, data);
            p.setStateInformation (data.getData(), (int) data.getSize());

            const auto& errors = p.getPatchState().getLoadErrors();
            ASSERT_EQ (errors.size(), 1) << errors.joinIntoString ("\n");
            EXPECT_TRUE (errors[0].startsWith ("INST 1, LV2/PlexaTestGain: ")) << errors[0];
            EXPECT_TRUE (errors[0].contains (refusal)) << errors[0];
            EXPECT_TRUE (errors[0].endsWith ("; the plug-in keeps its defaults")) << errors[0];

            const auto& layers = p.getLayers().getInstrumentLayers();
            ASSERT_EQ (layers.size(), 2);
            EXPECT_EQ (stateOf (layers[0]->getInsertPlugin (false, 0)), defaults);
            EXPECT_EQ (layers[1]->title, "the rest");
        }

        plugin->setStateInformation (sound.getData(), (int) sound.getSize());
        expectRefusedOnEveryOtherWayIn (*plugin, type, state, refusal);
    }

    // A state that starts with a byte-order mark is read as the framework's
    // reader reads it: the plug-in gets its sound.
    {
        const auto marked = text (juce::String::fromUTF8 ("\xef\xbb\xbf") + soundText);
        juce::XmlElement patch ("PlexaPreset");
        patch.setAttribute ("formatVersion", "0.3");
        auto* layer = patch.createNewChildElement ("Layer");
        layer->createNewChildElement ("Instrument")->addChildElement (SineWaveSynth::getDescription().createXml().release());
        auto* insert = layer->createNewChildElement ("AudioInserts")->createNewChildElement ("InsertEffect");
        insert->addChildElement (type.createXml().release());
        insert->setAttribute ("stateInformation", marked.toBase64Encoding());

        juce::MemoryBlock data;
        juce::AudioProcessor::copyXmlToBinary (patch, data);
        p.setStateInformation (data.getData(), (int) data.getSize());

        EXPECT_TRUE (p.getPatchState().getLoadErrors().isEmpty()) << p.getPatchState().getLoadErrors().joinIntoString ("\n");
        const auto& layers = p.getLayers().getInstrumentLayers();
        ASSERT_EQ (layers.size(), 1);
        EXPECT_EQ (stateOf (layers[0]->getInsertPlugin (false, 0)), sound);
    }
}

// The framework's LV2 world read the data file of a plug-in it made straight
// from disk. A patch whose LV2 insert's bundle holds a sound manifest beside
// a hostile data file (installed after the plug-in was listed) now says why
// the plug-in is not made, and the rest of the patch loads: the framework's
// reader never meets the file, which would have crashed it (50,000 levels)
// or asked it for 200 MB (the prefix).
TEST (HostedPluginStates, AnLv2PluginWhoseDataFileIsHostileIsRefusedOnAPatchLoadWithTheReason)
{
    const auto original = testLv2Folder().getChildFile ("PlexaTestGain.lv2/PlexaTestGain.ttl").loadFileAsString();
    const std::pair<juce::String, juce::String> files[] = {
        {original.replace ("doap:name", "<urn:x> " + juce::String::repeatedString ("[ <urn:x> ", 50000) + "1" + juce::String::repeatedString (" ]", 50000) + " ;\n    doap:name"),
         "nested deeper than 16 levels"},
        {"@prefix p: <urn:" + juce::String::repeatedString ("x", 100000) + "#> .\n" + original.replace ("doap:name", "<urn:x> p:a" + juce::String::repeatedString (" , p:a", 2000) + " ;\n    doap:name"),
         "prefixes expanded, are longer than"},
        {original.replace ("doap:name", juce::String::fromUTF8 ("lv2:a\xc3\x97 1 ;\n    doap:name")), "invalid character U+00D7 in name"},
    };

    for (const auto& [text, refusal] : files)
    {
        SCOPED_TRACE (refusal);
        TemporaryFolder folder;
        const auto bundle = folder.getFile().getChildFile ("LV2").getChildFile ("PlexaTestGain.lv2");
        ASSERT_TRUE (testLv2Folder().getChildFile ("PlexaTestGain.lv2").copyDirectoryTo (bundle));
        ASSERT_TRUE (bundle.getChildFile ("PlexaTestGain.ttl").replaceWithText (text));
        const ScopedEnvironmentVariable lv2Path ("LV2_PATH", bundle.getParentDirectory().getFullPathName());

        ScriptedUi ui;
        PlexaProcessor p (PlexaProcessor::Mode::plugin);
        prepare (p, rate, block);

        juce::PluginDescription type;
        type.name = type.descriptiveName = "PlexaTestGain";
        type.pluginFormatName = "LV2";
        type.fileOrIdentifier = testGainLv2Uri;
        type.numInputChannels = type.numOutputChannels = 2;

        juce::XmlElement patch ("PlexaPreset");
        patch.setAttribute ("formatVersion", "0.3");
        auto* layer = patch.createNewChildElement ("Layer");
        layer->setAttribute ("layerTitle", "gain");
        layer->createNewChildElement ("Instrument")->addChildElement (SineWaveSynth::getDescription().createXml().release());
        layer->createNewChildElement ("AudioInserts")->createNewChildElement ("InsertEffect")->addChildElement (type.createXml().release());
        auto* rest = patch.createNewChildElement ("Layer");
        rest->setAttribute ("layerTitle", "the rest");
        rest->createNewChildElement ("Instrument")->addChildElement (SineWaveSynth::getDescription().createXml().release());

        juce::MemoryBlock data;
        juce::AudioProcessor::copyXmlToBinary (patch, data);
        p.setStateInformation (data.getData(), (int) data.getSize());

        // The patch says which plug-in it could not load (the format's
        // reason, which the hosting tests read, is not the patch's text).
        const auto& errors = p.getPatchState().getLoadErrors();
        ASSERT_EQ (errors.size(), 1) << errors.joinIntoString ("\n");
        EXPECT_EQ (errors[0], "Unable to load LV2 plugin \"PlexaTestGain\".");

        juce::String reason;
        juce::AudioPluginFormat* lv2 = nullptr;

        for (auto* format : p.getLayerPlugins().getPluginManager().formatManager.getFormats())
            if (format->getName() == "LV2")
                lv2 = format;

        ASSERT_NE (lv2, nullptr);
        EXPECT_EQ (lv2->createInstanceFromDescription (type, rate, block, reason), nullptr);
        EXPECT_TRUE (reason.contains (bundle.getChildFile ("PlexaTestGain.ttl").getFullPathName())) << reason;
        EXPECT_TRUE (reason.contains (refusal)) << reason;

        const auto& layers = p.getLayers().getInstrumentLayers();
        ASSERT_EQ (layers.size(), 2);
        EXPECT_EQ (layers[1]->title, "the rest");
    }
}
