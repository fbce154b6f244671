// The ComboBox processor and its graph document: a new graph, rendering
// (silence without connections, the clip at +/-2), the life cycle handed to
// the graph, node names and positions, the file side, parameter paths into
// the graph, nesting and the deferred steps that outlive their document.
#include "BuiltinTestSupport.h"
#include "ComboBoxTestSupport.h"
#include "engine/LayerTestPlugins.h"

#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"

#include "builtins/framework/SampleDelay.h"
#include "core/ParameterAddressing.h"
#include "platform/ScriptedUiServices.h"

#include "core/PatchLimits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace ComboBoxTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// Gives an empty string for an id that is not in the graph, so a comparison with an expected name
// fails instead of crashing.
juce::String displayNameOf (PluginGraph& graph, NodeID id)
{
    auto* node = graph.graph.getNodeForId (id);
    return node != nullptr ? node->properties["displayName"].toString() : juce::String();
}

juce::StringArray displayNames (PluginGraph& graph)
{
    juce::StringArray names;

    for (auto* node : graph.graph.getNodes())
        names.add (node->properties["displayName"].toString());

    return names;
}

// One block of a ramp from -3 to +3 on both channels (so the clip shows),
// with a note-on.
juce::AudioBuffer<float> renderRamp (ComboBoxProcessor& comboBox, juce::MidiBuffer& midi)
{
    juce::AudioBuffer<float> buffer (2, block);

    // Sample i is -3 + 6i/255, from -3 at the first sample to +3 at the last. The second channel
    // lies 0.001 higher, so swapped or doubled channels would show wherever the clip does not
    // flatten them.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            buffer.setSample (ch, i, -3.0f + 6.0f * (float) i / (float) (block - 1) + 0.001f * (float) ch);

    // The same MIDI buffer goes in and comes out, so after the call the caller sees what the
    // processor left in it.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    comboBox.processBlock (buffer, midi);
    return buffer;
}

// Counts how often the non-realtime flag reaches it.
struct NonRealtimeCounter : InternalPlugin
{
    NonRealtimeCounter()
        : InternalPlugin (InternalPlugin::makeDescription ("Counter", false, 2, 2))
    {
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    void setNonRealtime (bool isNonRealtime) noexcept override
    {
        // The base class has to get the flag too, since isNonRealtime() is read back from these
        // nodes.
        InternalPlugin::setNonRealtime (isNonRealtime);
        // Counts calls that turn the flag on; one that turns it off leaves the number as it is.
        calls += isNonRealtime ? 1 : 0;
    }

    int calls = 0;
};
} // namespace

// Checks the starting content first and the sound last. The silence at the end has to come from
// the missing connections, which is why the processor is prepared before it renders.
TEST (ComboBox, ANewOneHoldsTheFourIONodesAndIsSilent)
{
    auto comboBox = createComboBox();
    ASSERT_NE (comboBox, nullptr);
    auto& graph = comboBox->getPluginGraph();

    EXPECT_EQ (comboBox->getName(), "ComboBox");
    EXPECT_TRUE (comboBox->acceptsMidi());
    EXPECT_TRUE (comboBox->producesMidi());
    EXPECT_FALSE (comboBox->isMidiEffect());

    struct Expected
    {
        const char* name;
        double x, y;
    };

    // The I/O nodes of a new graph carry their plain names, without the number that added nodes
    // get. Inputs sit at the top (y 0.1) and outputs at the bottom (y 0.9).
    const Expected expected[] = {{"Audio Input", 0.7, 0.1}, {"MIDI Input", 0.3, 0.1}, {"Audio Output", 0.7, 0.9}, {"MIDI Output", 0.3, 0.9}};
    ASSERT_EQ (graph.graph.getNodes().size(), 4);

    for (auto& e : expected)
    {
        auto node = graph.findNodeByProcessorName (e.name);
        ASSERT_NE (node, nullptr) << e.name;
        EXPECT_EQ (node->properties["displayName"].toString(), e.name);
        EXPECT_EQ (graph.getNodeRelativePosition (node->nodeID), juce::Point<double> (e.x, e.y)) << e.name;
    }

    EXPECT_TRUE (graph.graph.getConnections().empty());
    EXPECT_TRUE (graph.hasNoConnections());
    EXPECT_EQ (graph.getDocumentTitle(), "Unnamed");

    // Messages still waiting from the construction are delivered first, so one that marked the new
    // document as changed would be caught here.
    pumpMessages();
    EXPECT_FALSE (graph.hasChangedSinceSaved());

    BuiltinTestSupport::prepare (*comboBox, rate, block);
    juce::MidiBuffer midi;
    auto out = renderRamp (*comboBox, midi);
    EXPECT_EQ (out.getMagnitude (0, block), 0.0f);
    // The note-on from renderRamp has to be gone as well: without a MIDI link the input events
    // must not stay in the buffer.
    EXPECT_TRUE (midi.isEmpty());
}

TEST (ComboBox, ConnectedInputPassesThroughClippedToTwo)
{
    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();
    BuiltinTestSupport::prepare (*comboBox, rate, block);

    // At once, before any message is delivered: the graph's change message
    // goes to nobody until the new document listens again.
    ASSERT_TRUE (chainAudio (graph, {}));
    // chainAudio links the audio channels only, so MIDI needs its own connection for the note to
    // come through.
    ASSERT_TRUE (connectMidi (graph, ioNode (graph, "MIDI Input"), ioNode (graph, "MIDI Output")));
    EXPECT_FALSE (graph.hasNoConnections());

    juce::MidiBuffer midi;
    auto out = renderRamp (*comboBox, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
        {
            // Repeats renderRamp's expression term for term, so the floats can be compared
            // exactly. Sample 0 of the first channel is -3 and comes out as -2, while sample 127
            // is about -0.012 and passes unchanged.
            const auto in = -3.0f + 6.0f * (float) i / (float) (block - 1) + 0.001f * (float) ch;
            ASSERT_EQ (out.getSample (ch, i), juce::jlimit (-2.0f, 2.0f, in)) << "channel " << ch << " sample " << i;
        }

    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ ((*midi.begin()).samplePosition, 10);

    // Without connections it is silent again, whatever comes in.
    for (auto& connection : graph.graph.getConnections())
        graph.removeConnection (connection);

    EXPECT_TRUE (graph.hasNoConnections());
    // The note that passed through is still in the buffer and would go in again beside the new
    // one.
    midi.clear();
    EXPECT_EQ (renderRamp (*comboBox, midi).getMagnitude (0, block), 0.0f);
}

// One ComboBox gets a 300-sample delay and saves its state; a second, already prepared one loads
// it. The restored node must take the rate and block size of the ComboBox it lands in.
TEST (ComboBox, ItReportsItsGraphsLatencyAndAStateLoadKeepsTheHostsSettings)
{
    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();
    auto delay = addBuiltin (graph, "Sample Delay");
    dynamic_cast<SampleDelay&> (*graph.graph.getNodeForId (delay)->getProcessor()).setDelaySamples (300);
    chainAudio (graph, {delay});

    juce::MemoryBlock state;
    comboBox->getStateInformation (state);

    auto restored = createComboBox();
    // Prepared before the state is loaded: the test is about nodes that appear in a graph already
    // running at these settings.
    BuiltinTestSupport::prepare (*restored, 48000.0, 256);
    restored->setStateInformation (state.getData(), (int) state.getSize());

    auto node = restored->getPluginGraph().findNodeByProcessorName ("Sample Delay");
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->getProcessor()->getSampleRate(), 48000.0);
    EXPECT_EQ (node->getProcessor()->getBlockSize(), 256);
    EXPECT_EQ (restored->getPluginGraph().graph.getSampleRate(), 48000.0);
    EXPECT_EQ (restored->getPluginGraph().graph.getBlockSize(), 256);

    // It reports its graph's latency (the delay's) to the layer around it.
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return comboBox->getLatencySamples() == 300; },
                                      2000));
}

// Checks the reported latency after adding a node, putting another behind it and removing the
// first. The report may arrive later through the message loop, so each step waits up to two
// seconds for its number.
TEST (ComboBox, ItsLatencyFollowsTheGraphAsNodesComeAndGo)
{
    auto comboBox = createComboBox();
    BuiltinTestSupport::prepare (*comboBox, 48000.0, 256);
    auto& graph = comboBox->getPluginGraph();

    // The last argument is the effect's latency in samples, the number expected below.
    auto first = addInstance (graph, std::make_unique<LayerTestPlugins::ArithmeticEffect> ("Look-ahead", 1.0f, 0.0f, 64));
    chainAudio (graph, {first});
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return comboBox->getLatencySamples() == 64; },
                                      2000));

    // In series the latencies add up.
    auto second = addInstance (graph, std::make_unique<LayerTestPlugins::ArithmeticEffect> ("Buffer", 1.0f, 0.0f, 100));
    // The first node still has a direct link to the output. Its links are dropped so that the new
    // chain runs through both nodes, giving 64 + 100 = 164.
    graph.graph.disconnectNode (first);
    chainAudio (graph, {first, second});
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return comboBox->getLatencySamples() == 164; },
                                      2000));

    // Removing the node takes its links along. The second one is still linked to the output and
    // only lacks its input, so the result of chainAudio is not checked here.
    ASSERT_TRUE (graph.removeNode (first));
    chainAudio (graph, {second});
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return comboBox->getLatencySamples() == 100; },
                                      2000));
}

TEST (ComboBox, RestoringOverAPreparedGraphPreparesNodesUnderReusedIds)
{
    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();
    // Left is delayed by 5 samples and right by none, so one rendered block shows both the delay
    // and the undelayed path.
    chainAudio (graph, {addSampleDelay (graph, 5, 0)});

    juce::MemoryBlock state;
    comboBox->getStateInformation (state);

    // The same ids come back while the graph is prepared and playing: the
    // restored delay must delay, which it does only once prepared.
    BuiltinTestSupport::prepare (*comboBox, rate, block);
    // Loaded twice: the first load replaces the nodes that were there when the graph was prepared,
    // the second replaces nodes that themselves came from a load.
    comboBox->setStateInformation (state.getData(), (int) state.getSize());
    comboBox->setStateInformation (state.getData(), (int) state.getSize());

    juce::AudioBuffer<float> buffer (2, block);
    buffer.clear();
    // A single 1.0 at the start of each channel; where it comes out shows the delay in samples. No
    // messages are pumped since the load, so the restored graph has to be ready to render at once.
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    juce::MidiBuffer midi;
    comboBox->processBlock (buffer, midi);

    // The left impulse must have moved from sample 0 to sample 5, while the right one stays at 0.
    EXPECT_EQ (buffer.getSample (0, 5), 1.0f);
    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 0), 1.0f);
}

TEST (ComboBox, AStateGivenOnAnotherThreadIsRestoredOnTheMessageThread)
{
    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();
    chainAudio (graph, {addBuiltin (graph, "Sample Delay")});

    juce::MemoryBlock state;
    comboBox->getStateInformation (state);
    // The graph as text is the yardstick: after the hand-over the target must write exactly the
    // same XML.
    const auto saved = graph.createXml()->toString();

    auto target = createComboBox();
    std::thread host ([&]
                      { target->setStateInformation (state.getData(), (int) state.getSize()); });
    host.join();
    // The call on the other thread has returned, yet the target still holds just its four I/O
    // nodes. The state is waiting for the message thread; once applied there would be a fifth
    // node, the delay.
    EXPECT_EQ (target->getPluginGraph().graph.getNodes().size(), 4);

    pumpMessages();
    EXPECT_EQ (target->getPluginGraph().createXml()->toString(), saved);

    // Gone before the message thread gets to it: nothing happens.
    std::thread late ([&]
                      { target->setStateInformation (state.getData(), (int) state.getSize()); });
    late.join();
    // Destroyed with the second state still pending. The pump that follows runs that step with its
    // target gone, and the test passes if it does no harm.
    target.reset();
    pumpMessages();
}

TEST (ComboBox, TheNonRealtimeFlagReachesTheNodesOncePerChange)
{
    auto comboBox = createComboBox();
    auto counter = std::make_unique<NonRealtimeCounter>();
    // Ownership moves into the graph with the node, so the plain pointer is kept for reading the
    // count. It stays valid while the node is in the graph.
    auto* raw = counter.get();
    addInstance (comboBox->getPluginGraph(), std::move (counter));

    // The second call sets the value that is already there, so it must not reach the node: the
    // count stays at 1 instead of 2.
    comboBox->setNonRealtime (true);
    comboBox->setNonRealtime (true);
    EXPECT_EQ (raw->calls, 1);
    EXPECT_TRUE (comboBox->isNonRealtime());

    // A node added now is told at once.
    auto later = std::make_unique<NonRealtimeCounter>();
    auto* laterRaw = later.get();
    // The flag was set before this node existed, so the graph has to pass it on while adding.
    addInstance (comboBox->getPluginGraph(), std::move (later));
    EXPECT_TRUE (laterRaw->isNonRealtime());
}

TEST (ComboBox, AnUnpreparedOneStaysSilentEvenWhenNotRealtime)
{
    // The framework's graph would wait forever for a render sequence here.
    auto comboBox = createComboBox();
    // With input linked to output the ramp would be heard, so the silence can only come from the
    // processor not being prepared.
    chainAudio (comboBox->getPluginGraph(), {});
    comboBox->setNonRealtime (true);

    juce::MidiBuffer midi;
    EXPECT_EQ (renderRamp (*comboBox, midi).getMagnitude (0, block), 0.0f);

    BuiltinTestSupport::prepare (*comboBox, rate, block);
    // Releasing must lead back to the unprepared state, with the same silence and again no
    // waiting.
    comboBox->releaseResources();
    EXPECT_EQ (renderRamp (*comboBox, midi).getMagnitude (0, block), 0.0f);
}

//==============================================================================
TEST (PluginGraphDocument, DisplayNamesNumberEachPluginAndPathsTakeTheFirstInGraphOrder)
{
    // Names are labels and not unique keys. The test makes two nodes share one name and then
    // checks which of them a parameter path reaches.
    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();
    auto knobs = []
    { return std::make_unique<LayerTestPlugins::ParameterPlugin> ("Knobs", juce::StringArray{"Cutoff", "Depth"}); };

    auto first = addInstance (graph, knobs());
    addInstance (graph, knobs());
    auto third = addInstance (graph, knobs());
    EXPECT_EQ (displayNameOf (graph, first), "Knobs 1");
    EXPECT_EQ (displayNameOf (graph, third), "Knobs 3");

    // Leaves "Knobs 2" and "Knobs 3". The next one is numbered by how many are there, 2 + 1 = 3,
    // not by the first free number, so the name "Knobs 3" now exists twice.
    ASSERT_TRUE (graph.removeNode (first));
    auto fourth = addInstance (graph, knobs());
    EXPECT_EQ (displayNameOf (graph, fourth), "Knobs 3");

    MyParameter* parameter = nullptr;
    juce::AudioProcessor* plugin = nullptr;
    int index = -1;
    EXPECT_EQ (comboBox->resolveParameterPath ({"Knobs 3", "Depth"}, 0, parameter, plugin, index), ParametersManager::resolvedPluginParameter);
    // Both the third and the fourth node match; the third was added earlier and wins. "Depth" is
    // the second parameter, hence index 1.
    EXPECT_EQ (plugin, graph.graph.getNodeForId (third)->getProcessor());
    EXPECT_EQ (index, 1);
}

TEST (PluginGraphDocument, PositionsAreClampedOnlyWhenMoved)
{
    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();

    // Adding takes the position as given, even outside the range from 0 to 1.
    auto node = addBuiltin (graph, "PassThru", {1.4, -0.2});
    EXPECT_EQ (graph.getNodeRelativePosition (node), juce::Point<double> (1.4, -0.2));

    // The same values given as a move are limited on each axis: 1.4 becomes 1.0 and -0.2 becomes
    // 0.0.
    graph.setNodeRelativePosition (node, {1.4, -0.2});
    EXPECT_EQ (graph.getNodeRelativePosition (node), juce::Point<double> (1.0, 0.0));

    // An id that is not in the graph gives the origin instead of failing.
    EXPECT_EQ (graph.getNodeRelativePosition (NodeID (999)), juce::Point<double>());
}

// Saves a graph, loads it into a second one and compares the XML of both. Then it offers that
// second graph files it must refuse, checking each time that its content is untouched.
TEST (PluginGraphDocument, FilesAreWrittenAsTextAndOnlyGraphFilesAreRead)
{
    TemporaryFolder folder ("graph-files");
    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();
    chainAudio (graph, {addBuiltin (graph, "Sample Delay")});

    auto file = folder.getFile().getChildFile (juce::String ("Chain") + PluginGraph::fileExtension);
    ASSERT_TRUE (graph.saveAs (file).wasOk());
    // The title follows the file's name without its extension, and saving clears the changed mark.
    EXPECT_EQ (graph.getDocumentTitle(), "Chain");
    EXPECT_FALSE (graph.hasChangedSinceSaved());

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    // The file is written with CR LF line ends, whatever the platform.
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_TRUE (text.contains ("<FILTERGRAPH>"));

    auto other = createComboBox();
    auto& otherGraph = other->getPluginGraph();
    ASSERT_TRUE (otherGraph.loadFrom (file).wasOk());
    EXPECT_EQ (otherGraph.createXml()->toString(), graph.createXml()->toString());
    EXPECT_FALSE (otherGraph.hasNoConnections());

    // Another root, plain text or no file at all: the graph stays.
    const auto before = otherGraph.createXml()->toString();
    // Well-formed XML with a filter in it, so it can only be refused for its root tag.
    auto wrongRoot = folder.getFile().getChildFile ("wrong.filtergraph");
    wrongRoot.replaceWithText ("<?xml version=\"1.0\"?>\n<GRAPH><FILTER uid=\"9\"/></GRAPH>");
    auto notXml = folder.getFile().getChildFile ("text.filtergraph");
    notXml.replaceWithText ("not a graph");

    for (auto& bad : {wrongRoot, notXml, folder.getFile().getChildFile ("missing.filtergraph")})
    {
        auto result = otherGraph.loadDocument (bad);
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), "Not a valid graph file");
        // The old graph must survive a failed load, so a file has to be checked before anything is
        // cleared.
        EXPECT_EQ (otherGraph.createXml()->toString(), before);
    }

    // Over the node limit: refused unbuilt, naming the file and the limit.
    juce::XmlElement tooMany (PluginGraph::rootTag);
    // The loop includes the limit itself, so the file holds maxGraphNodes + 1 filters, one more
    // than allowed. The uids start at 1 because 0 is the framework's invalid node id.
    for (int i = 0; i <= PatchLimits::maxGraphNodes; ++i)
        tooMany.createNewChildElement ("FILTER")->setAttribute ("uid", i + 1);
    auto tooManyFile = folder.getFile().getChildFile ("many.filtergraph");
    ASSERT_TRUE (tooMany.writeTo (tooManyFile));

    const auto refused = otherGraph.loadFrom (tooManyFile);
    EXPECT_TRUE (refused.failed());
    EXPECT_TRUE (refused.getErrorMessage().contains (tooManyFile.getFullPathName())) << refused.getErrorMessage();
    EXPECT_TRUE (refused.getErrorMessage().contains ("more than the limit of " + juce::String (PatchLimits::maxGraphNodes))) << refused.getErrorMessage();
    EXPECT_EQ (otherGraph.createXml()->toString(), before);

    // The parent folder does not exist, so the file cannot be created, and the failure comes back
    // as a result.
    EXPECT_EQ (graph.saveDocument (folder.getFile().getChildFile ("no/such/folder/x.filtergraph")).getErrorMessage(), "Couldn't write to the file");
}

TEST (PluginGraphDocument, AddingOneAsynchronouslyReportsFailuresAndOutlivesNoDocument)
{
    // Records messages in a list where the test can read them. It is declared before the install
    // so that it is destroyed after it and outlives its use.
    ScriptedUiServices ui;
    const UiServices::ScopedInstall install (ui);

    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();

    // A built-in and an I/O node arrive through their formats.
    graph.removeNode (ioNode (graph, "MIDI Output"));
    graph.addPluginAsync (SampleDelay::getDescription(), {0.2, 0.4});
    // The description comes from the graph's own I/O format. The original MIDI output was removed
    // just before, and its replacement is numbered like an added plug-in: "MIDI Output 1".
    graph.addPluginAsync (graph.getIONodeFormat().midiOutDesc, {0.3, 0.9});
    // The nodes are looked up only after the message loop has run, since the creation finishes
    // there.
    pumpMessages();
    EXPECT_NE (graph.findNodeByDisplayName ("Sample Delay 1"), nullptr);
    EXPECT_NE (graph.findNodeByDisplayName ("MIDI Output 1"), nullptr);

    // Nothing to make: the user is told, the graph is unchanged.
    juce::PluginDescription missing;
    missing.name = "Nowhere";
    missing.pluginFormatName = "VST3";
    missing.fileOrIdentifier = "/nowhere/Nowhere.vst3";
    // Taken after the two successful additions, so it must still hold once the third one has
    // failed.
    const auto numNodes = graph.graph.getNodes().size();
    graph.addPluginAsync (missing, {});
    pumpMessages();
    ASSERT_FALSE (ui.shown.empty());
    EXPECT_EQ (ui.shown.back().kind, "warning");
    EXPECT_EQ (ui.shown.back().title, "Couldn't create plugin");
    EXPECT_EQ (graph.graph.getNodes().size(), numNodes);

    // A document destroyed before its plug-in (or its deferred step)
    // arrives is left alone.
    comboBox->getPluginGraph().addPluginAsync (SampleDelay::getDescription(), {});
    // The request is still pending when its graph goes. Another document is then made and
    // destroyed before the pump, so the late step finds neither and must end without touching a
    // graph.
    comboBox.reset();
    createComboBox().reset();
    pumpMessages();
}

//==============================================================================
TEST (ComboBoxPaths, WordsNameANodeThenItsParameterOrTheNextGraphDown)
{
    // Builds an outer graph with a "Knobs" node and a nested ComboBox that has its own "Knobs",
    // then runs a table of paths against the outer one. Both nodes are called "Knobs 1", because
    // each graph numbers its own.
    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();
    auto knobs = addInstance (graph, std::make_unique<LayerTestPlugins::ParameterPlugin> ("Knobs", juce::StringArray{"Cutoff", "a/b"}));

    auto inner = createComboBox();
    // Kept because the nested ComboBox moves into the outer graph, which owns it from then on; the
    // pointer is used to find the inner node's processor.
    auto* innerRaw = inner.get();
    auto innerKnobs = addInstance (inner->getPluginGraph(), std::make_unique<LayerTestPlugins::ParameterPlugin> ("Knobs", juce::StringArray{"Cutoff"}));
    addInstance (graph, std::move (inner));

    auto* knobsProcessor = graph.graph.getNodeForId (knobs)->getProcessor();
    auto* innerKnobsProcessor = innerRaw->getPluginGraph().graph.getNodeForId (innerKnobs)->getProcessor();

    struct Case
    {
        juce::StringArray words;
        int kind;
        juce::AudioProcessor* plugin;
        int index;
    };

    // A parameter can be named or given as "#" and a zero-based index, so "#1" and "a/b" are the
    // same one. The words are already split, so the slash needs no quoting here. Paths that stop
    // at a node, go on past a parameter or name something absent resolve to nothing.
    const Case cases[] = {
        {{"Knobs 1", "Cutoff"}, ParametersManager::resolvedPluginParameter, knobsProcessor, 0},
        {{"Knobs 1", "#1"}, ParametersManager::resolvedPluginParameter, knobsProcessor, 1},
        {{"Knobs 1", "a/b"}, ParametersManager::resolvedPluginParameter, knobsProcessor, 1},
        {{"ComboBox 1", "Knobs 1", "Cutoff"}, ParametersManager::resolvedPluginParameter, innerKnobsProcessor, 0},
        {{"Knobs 1", "Nope"}, ParametersManager::resolvedNothing, nullptr, -1},
        {{"Knobs 1"}, ParametersManager::resolvedNothing, nullptr, -1},
        {{"Knobs 2", "Cutoff"}, ParametersManager::resolvedNothing, nullptr, -1},
        {{"Knobs 1", "Cutoff", "More"}, ParametersManager::resolvedNothing, nullptr, -1},
        {{"ComboBox 1", "Knobs 1"}, ParametersManager::resolvedNothing, nullptr, -1},
        {{"ComboBox 1", "Knobs 9", "Cutoff"}, ParametersManager::resolvedNothing, nullptr, -1},
    };

    for (auto& c : cases)
    {
        // Set afresh for each case, so the checks also show that a failed lookup leaves null and
        // -1 behind.
        MyParameter* parameter = nullptr;
        juce::AudioProcessor* plugin = nullptr;
        int index = -1;
        EXPECT_EQ (comboBox->resolveParameterPath (c.words, 0, parameter, plugin, index), c.kind) << c.words.joinIntoString ("/");
        EXPECT_EQ (plugin, c.plugin) << c.words.joinIntoString ("/");
        EXPECT_EQ (index, c.index) << c.words.joinIntoString ("/");
        // Stays null even for a hit: a plug-in's parameter is reported through the processor and
        // the index.
        EXPECT_EQ (parameter, nullptr);
    }

    // The picker tree: nodes with parameters, the nested graph as a branch.
    auto tree = comboBox->buildParameterTree ("plugin: ComboBox");
    EXPECT_EQ (tree->getChildNames(), juce::StringArray ({"Knobs 1", "ComboBox 1"}));
    // In the tree the name with a slash is quoted, as it could otherwise be read as two words of a
    // path.
    EXPECT_EQ (tree->findChild ("Knobs 1")->getChildNames(), juce::StringArray ({"Cutoff", "'a/b'"}));
    EXPECT_EQ (tree->findChild ("ComboBox 1")->findChild ("Knobs 1")->getChildNames(), juce::StringArray ({"Cutoff"}));
    EXPECT_EQ (comboBox->getPathPrefix (knobsProcessor), "");
}

// One thread resolves and sets a parameter without pause while the message thread replaces its
// node 200 times. The path lock is what keeps the found processor alive between the two steps.
TEST (ComboBoxPaths, ReadersOnOtherThreadsNeverMeetANodeBeingRemoved)
{
    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();
    auto knobs = []
    { return std::make_unique<LayerTestPlugins::ParameterPlugin> ("Knobs", juce::StringArray{"Cutoff"}); };
    chainAudio (graph, {addBuiltin (graph, "Sample Delay"), addBuiltin (graph, "PassThru")});

    juce::MemoryBlock state;
    // Saved before the knobs are added, so each restore takes the "Knobs 1" node away.
    comboBox->getStateInformation (state);
    addInstance (graph, knobs());

    // Resolves and sets, as a controller thread does, while the message
    // thread removes and adds the node and restores whole graphs (without
    // it, until it is added again).
    std::atomic<bool> stop{false};
    std::atomic<int> resolved{0};

    std::thread reader ([&]
                        {
                            while (! stop.load())
                            {
                                // Covers both the lookup and the use: the pointer found below is
                                // only good while the lock is held. It is released at the end of
                                // each round, which gives the message thread its chance to change
                                // the graph.
                                const ParameterPathLock::ScopedRead lock (comboBox->getPathLock());
                                MyParameter* parameter = nullptr;
                                juce::AudioProcessor* plugin = nullptr;
                                int index = -1;

                                if (comboBox->resolveParameterPath ({ "Knobs 1", "Cutoff" }, 0, parameter, plugin, index) == ParametersManager::resolvedPluginParameter)
                                {
                                    plugin->getParameters()[index]->setValue (0.25f);
                                    ++resolved;
                                }
                            } });

    for (int i = 0; i < 200; ++i)
    {
        // Rounds 0, 10, 20 and so on restore the whole graph, 20 in all; the other 180 remove the
        // single node.
        if (i % 10 == 0)
            comboBox->setStateInformation (state.getData(), (int) state.getSize());
        else
            graph.removeNode (graph.findNodeByDisplayName ("Knobs 1")->nodeID);

        // Each round ends with exactly one knobs node, which is named "Knobs 1" again. The next
        // round's lookup by that name therefore finds a node to remove.
        addInstance (graph, knobs());
    }

    // The reader uses local variables of this test by reference, so it has to be finished before
    // they go.
    stop = true;
    reader.join();
    // Without a single hit the loop would have tested nothing, so at least one successful lookup
    // is required.
    EXPECT_GT (resolved.load(), 0);
}

//==============================================================================
TEST (ComboBoxNesting, ComboBoxesNestDownToTheLimitAndNoFurther)
{
    // Refusals are reported to the user; here they land in a list, where the test reads their
    // title and text.
    ScriptedUiServices ui;
    const UiServices::ScopedInstall install (ui);

    // comboBoxes[d] is at depth d.
    std::vector<ComboBoxProcessor*> comboBoxes;
    auto top = createComboBox();
    comboBoxes.push_back (top.get());

    // Each new ComboBox goes into the one added last, making a single chain with the top at depth
    // 0 and the last at maxNestingDepth.
    for (int depth = 1; depth <= ComboBoxProcessor::maxNestingDepth; ++depth)
    {
        auto inner = createComboBox();
        auto* innerRaw = inner.get();
        // Calls the graph directly and not through addInstance, whose own check would count the
        // refusals expected further down as failures.
        ASSERT_NE (comboBoxes.back()->getPluginGraph().addPluginCallback (std::move (inner), {}, {}), nullptr) << depth;
        EXPECT_EQ (innerRaw->getNestingDepth(), depth);
        comboBoxes.push_back (innerRaw);
    }

    EXPECT_EQ (top->getNestedLevels(), ComboBoxProcessor::maxNestingDepth);
    // One level more is refused: no node comes back, and the message names nesting as the reason.
    EXPECT_EQ (comboBoxes.back()->getPluginGraph().addPluginCallback (createComboBox(), {}, {}), nullptr);
    ASSERT_FALSE (ui.shown.empty());
    EXPECT_EQ (ui.shown.back().title, "Couldn't create plugin");
    EXPECT_TRUE (ui.shown.back().text.contains ("nested"));

    // A ComboBox that holds three levels of others counts with them: it fits
    // below depth 4 (reaching 8), not below depth 5.
    auto makeHolder = []
    {
        auto holder = createComboBox();
        // Moves down with each step, so the three inner ones sit inside each other and not side by
        // side.
        auto* graph = &holder->getPluginGraph();

        for (int i = 0; i < 3; ++i)
        {
            auto inner = createComboBox();
            auto* innerRaw = inner.get();
            graph->addPluginCallback (std::move (inner), {}, {});
            graph = &innerRaw->getPluginGraph();
        }

        return holder;
    };

    // The holder would be at depth 6 and its three levels at 7, 8 and 9, one too deep. The check
    // has to count what the newcomer brings along, not just its own place.
    EXPECT_EQ (comboBoxes[5]->getPluginGraph().addPluginCallback (makeHolder(), {}, {}), nullptr);
    // A second holder is needed because the refused one was moved into the call.
    auto holder = makeHolder();
    auto* holderRaw = holder.get();
    ASSERT_NE (comboBoxes[4]->getPluginGraph().addPluginCallback (std::move (holder), {}, {}), nullptr);
    EXPECT_EQ (holderRaw->getNestingDepth(), 5);
    // Levels are counted below the holder itself, so its depth of 5 plus these 3 gives the 8 that
    // still fits.
    EXPECT_EQ (holderRaw->getNestedLevels(), 3);
}
