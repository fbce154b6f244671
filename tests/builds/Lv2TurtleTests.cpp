// What Plexa.lv2's Turtle files tell hosts, read as hosts read them (lilv):
// the bundle's own files, and the files the module's writer makes from
// processors of every kind of MIDI port. (The bundle's files are checked
// against the LV2 schemas by lv2_validate before this suite runs:
// Lv2TurtleValidates.)
#include "Lv2TestHost.h"

#include "builds/lv2/Lv2Turtle.h"
#include "common/TestFolders.h"

#include <gtest/gtest.h>

using namespace Lv2Host;

namespace
{
constexpr const char* rdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr const char* midiEvent = "http://lv2plug.in/ns/ext/midi#MidiEvent";

bool portSupportsMidi (const World& world, const LilvPlugin& plugin, const char* symbol)
{
    auto* symbolNode = lilv_new_string (world.world, symbol);
    auto* midi = lilv_new_uri (world.world, midiEvent);
    const auto* port = lilv_plugin_get_port_by_symbol (&plugin, symbolNode);
    const auto supports = port != nullptr && lilv_port_supports_event (&plugin, port, midi);
    lilv_node_free (midi);
    lilv_node_free (symbolNode);
    return supports;
}

// The values of predicate on the blank node that subject's viaPredicate names.
juce::StringArray objectsThrough (const World& world, const char* subject, const char* viaPredicate, const char* predicate)
{
    auto* s = lilv_new_uri (world.world, subject);
    auto* via = lilv_new_uri (world.world, viaPredicate);
    auto* p = lilv_new_uri (world.world, predicate);
    juce::StringArray objects;
    auto* through = lilv_world_find_nodes (world.world, s, via, nullptr);

    LILV_FOREACH (nodes, i, through)
    {
        auto* found = lilv_world_find_nodes (world.world, lilv_nodes_get (through, i), p, nullptr);

        LILV_FOREACH (nodes, j, found)
        objects.add (lilv_node_as_string (lilv_nodes_get (found, j)));

        lilv_nodes_free (found);
    }

    lilv_nodes_free (through);
    lilv_node_free (p);
    lilv_node_free (via);
    lilv_node_free (s);
    return objects;
}

// A processor of a kind the writer describes: its MIDI ports as given, a
// stereo output, a continuous and a switch parameter, programs.
class DescribedProcessor final : public juce::AudioProcessor
{
public:
    DescribedProcessor (bool takesMidi, bool sendsMidi)
        : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        , midiIn (takesMidi)
        , midiOut (sendsMidi)
    {
        addParameter (new juce::AudioParameterFloat (juce::ParameterID{"gain", 1}, "Gain \"dB\"", {-24.0f, 6.0f}, 0.0f));
        addParameter (new juce::AudioParameterBool (juce::ParameterID{"on", 1}, "On", true));
    }

    const juce::String getName() const override { return "Described"; }
    bool acceptsMidi() const override { return midiIn; }
    bool producesMidi() const override { return midiOut; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 2; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int index) override { return index == 0 ? "First" : "Second"; }
    void changeProgramName (int, const juce::String&) override {}
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    const bool midiIn, midiOut;
};

const Lv2Turtle::Identity describedIdentity{"urn:plexa:test:described", "Described", "A described processor", "2.4.6", "Maker", "https://maker.example", "help@maker.example", true};
} // namespace

TEST (Lv2Turtle, TheBundleDeclaresAnInstrumentProjectWithMidiBothWaysAMailAddressAndTheOptionsItRequires)
{
    World world;
    const auto* plugin = world.find();
    ASSERT_NE (plugin, nullptr);

    const auto types = world.objectsOf (plexaUri, rdfType);
    EXPECT_TRUE (types.contains ("http://lv2plug.in/ns/lv2core#InstrumentPlugin")) << types.joinIntoString (" ");
    EXPECT_TRUE (types.contains ("http://usefulinc.com/ns/doap#Project")) << types.joinIntoString (" ");

    const auto mailboxes = objectsThrough (world, plexaUri, "http://usefulinc.com/ns/doap#maintainer", "http://xmlns.com/foaf/0.1/mbox");
    EXPECT_EQ (mailboxes.joinIntoString (" "), "mailto:support@corvantis.com");

    // Plexa.lv2 takes MIDI and sends the MIDI its patch sends out.
    EXPECT_TRUE (portSupportsMidi (world, *plugin, "in"));
    EXPECT_TRUE (portSupportsMidi (world, *plugin, "out"));

    // The framework's client makes no instance without a maximum block
    // length: the bundle says it requires one.
    EXPECT_TRUE (world.objectsOf (plexaUri, "http://lv2plug.in/ns/ext/options#requiredOption").contains ("http://lv2plug.in/ns/ext/buf-size#maxBlockLength"));
    Options withoutMaximum;
    withoutMaximum.withMaxBlockLength = false;
    EXPECT_FALSE (Instance (world, withoutMaximum).isValid());

    // Every knob is a parameter hosts can set and read.
    const auto writable = world.objectsOf (plexaUri, "http://lv2plug.in/ns/ext/patch#writable");
    Instance instance (world);
    ASSERT_TRUE (instance.isValid());
    EXPECT_GE (writable.size(), 8);

    for (int k = 1; k <= 8; ++k)
        EXPECT_TRUE (writable.contains (juce::String (plexaUri) + ":macro" + juce::String (k))) << k;
}

// The event ports declare MIDI where the processor takes and sends it, as
// hosts connect MIDI by what the ports declare.
TEST (Lv2Turtle, TheEventPortsDeclareMidiWhereTheProcessorTakesAndSendsIt)
{
    struct Row
    {
        bool takesMidi, sendsMidi;
    };

    for (const auto& row : {Row{true, true}, Row{true, false}, Row{false, true}, Row{false, false}})
    {
        SCOPED_TRACE (juce::String ("takes ") + (row.takesMidi ? "MIDI" : "none") + ", sends " + (row.sendsMidi ? "MIDI" : "none"));
        TemporaryFolder folder ("plexa-lv2-turtle");
        const auto bundle = folder / "Described.lv2";
        ASSERT_TRUE (bundle.createDirectory());
        DescribedProcessor processor (row.takesMidi, row.sendsMidi);
        ASSERT_TRUE (Lv2Turtle::writeBeside (processor, describedIdentity, bundle.getChildFile ("Described.so")));

        World world (bundle);
        const auto* plugin = world.find (describedIdentity.uri.toRawUTF8());
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (portSupportsMidi (world, *plugin, "in"), row.takesMidi);
        EXPECT_EQ (portSupportsMidi (world, *plugin, "out"), row.sendsMidi);
        EXPECT_EQ (lilv_plugin_get_num_ports (plugin), 7u);
        EXPECT_FALSE (bundle.getChildFile ("ui.ttl").exists());
    }
}

// What the writer makes for a processor with a switch, a quoted name and
// programs passes the LV2 schemas, as the bundle's files do.
TEST (Lv2Turtle, TheWritersFilesForAnyProcessorPassTheLv2Schemas)
{
    if (! juce::File ("/usr/bin/lv2_validate").existsAsFile())
        GTEST_SKIP() << "lv2_validate is missing (Debian packages lv2-dev and sordi)";

    TemporaryFolder folder ("plexa-lv2-turtle");
    const auto bundle = folder / "Described.lv2";
    ASSERT_TRUE (bundle.createDirectory());
    DescribedProcessor processor (true, true);
    ASSERT_TRUE (Lv2Turtle::writeBeside (processor, describedIdentity, bundle.getChildFile ("Described.so")));

    juce::ChildProcess validate;
    ASSERT_TRUE (validate.start (juce::StringArray{"lv2_validate", bundle.getChildFile ("manifest.ttl").getFullPathName(), bundle.getChildFile ("dsp.ttl").getFullPathName()},
                                 juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = validate.readAllProcessOutput();
    ASSERT_TRUE (validate.waitForProcessToFinish (60000));
    EXPECT_EQ (validate.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("Found 0 errors")) << output;
}
