// The graph XML ("FILTERGRAPH"): written and read back it keeps every node,
// position, name, window flag, state and connection; a malformed graph loads
// what is valid and reports the rest; a state that does not decode leaves
// the graph alone; saved nesting is bounded.
#include "ComboBoxTestSupport.h"

#include "common/TestMessageLoop.h"

#include "builtins/framework/GraphBusLayoutXml.h"
#include "builtins/framework/PassthruProcessor.h"
#include "builtins/framework/SampleDelay.h"
#include "core/PatchLimits.h"
#include "engine/processor/PlexaProcessor.h"

#include <gtest/gtest.h>

using namespace ComboBoxTestSupport;

namespace
{
// JUCE's channel index for a MIDI connection, as opposed to an audio channel. It appears as 4096
// in the error text expected below.
constexpr int midiChannel = juce::AudioProcessorGraph::midiChannelIndex;

// Builds a node the way a saved graph holds it, with the id as an attribute and the plug-in
// description as a child. Position, display name, layout and state are left out; a test adds those
// it needs. The release() hands the child to its parent element, which then owns it.
std::unique_ptr<juce::XmlElement> filter (int uid, const juce::PluginDescription& description)
{
    auto element = std::make_unique<juce::XmlElement> ("FILTER");
    element->setAttribute ("uid", uid);
    element->addChildElement (description.createXml().release());
    return element;
}

// Writes the four numbers unchecked, so that tests can also describe connections that no graph
// would accept.
void addConnection (juce::XmlElement& graph, int source, int sourceChannel, int destination, int destinationChannel)
{
    auto* c = graph.createNewChildElement ("CONNECTION");
    c->setAttribute ("srcFilter", source);
    c->setAttribute ("srcChannel", sourceChannel);
    c->setAttribute ("dstFilter", destination);
    c->setAttribute ("dstChannel", destinationChannel);
}

// A ComboBox state as the graph would store it inside a "STATE" element.
juce::String stateText (const juce::XmlElement& graph)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (graph, block);
    // JUCE's own Base64 form starts with the size in bytes and a dot, then the encoded text. That
    // prefix is what the bad states in a later test get wrong.
    return block.toBase64Encoding();
}

// The XML text serves as a fingerprint of a graph: two graphs with equal text agree in everything
// createXml() writes, including its order.
juce::String text (PluginGraph& graph)
{
    return graph.createXml()->toString();
}

// A missing node fails the test through the expectation and gives -1, so the caller can run on
// without touching a null pointer.
int nodeId (PluginGraph& graph, const juce::String& displayName)
{
    auto node = graph.findNodeByDisplayName (displayName);
    EXPECT_NE (node, nullptr) << displayName;
    return node != nullptr ? (int) node->nodeID.uid : -1;
}

// Each entry is source node, source channel, destination node, destination channel. The graph's
// order is kept, so comparing two lists compares the order as well.
std::vector<std::tuple<int, int, int, int>> connections (PluginGraph& graph)
{
    std::vector<std::tuple<int, int, int, int>> result;

    for (auto& c : graph.graph.getConnections())
        result.emplace_back ((int) c.source.nodeID.uid, c.source.channelIndex, (int) c.destination.nodeID.uid, c.destination.channelIndex);

    return result;
}

// The name must belong to a Sample Delay in this graph: the node is used without a null check, and
// a processor of another class makes the cast throw std::bad_cast.
SampleDelay& delayAt (PluginGraph& graph, const juce::String& displayName)
{
    return dynamic_cast<SampleDelay&> (*graph.findNodeByDisplayName (displayName)->getProcessor());
}
} // namespace

TEST (GraphXml, WrittenAndReadBackEverythingIsKept)
{
    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();

    auto delay = addSampleDelay (graph, 37, 250, {0.25, 0.5});
    // The long decimals would show any rounding of positions on the way through the text, since
    // the restored position is compared with the original for equality.
    auto passThru = addBuiltin (graph, "PassThru", {0.123456789012, 0.987654321});

    auto inner = createComboBox();
    auto& innerGraph = inner->getPluginGraph();
    chainAudio (innerGraph, {addSampleDelay (innerGraph, 0, 11)});
    // Moving the pointer hands over ownership but leaves the processor where it is, so innerGraph
    // can still be compared with the restored one at the end.
    auto nested = addInstance (graph, std::move (inner), {0.9, 0.5});

    chainAudio (graph, {delay, passThru, nested});
    connectMidi (graph, ioNode (graph, "MIDI Input"), passThru);
    connectMidi (graph, passThru, ioNode (graph, "MIDI Output"));

    // The delay's main window was open, its bus window opened and closed.
    auto& delayProperties = graph.graph.getNodeForId (delay)->properties;
    // The number picks the kind of window: 0 ends up in the attributes ending in _Normal, 3 in
    // those ending in _IO. The last position is kept for a closed window too.
    delayProperties.set (getOpenPropertyName (0), true);
    delayProperties.set (getLastXPropertyName (0), 120);
    delayProperties.set (getLastYPropertyName (0), 80);
    delayProperties.set (getOpenPropertyName (3), false);
    delayProperties.set (getLastXPropertyName (3), 5);
    delayProperties.set (getLastYPropertyName (3), 6);
    graph.graph.getNodeForId (passThru)->properties.set ("DPIAware", 1.0);

    auto xml = graph.createXml();
    ASSERT_TRUE (xml->hasTagName ("FILTERGRAPH"));
    // Seven nodes, namely the four I/O nodes, the delay, the pass-through and the nested ComboBox,
    // and then one child for each connection.
    EXPECT_EQ (xml->getNumChildElements(), 7 + (int) graph.graph.getConnections().size());

    auto* delayFilter = xml->getChildByAttribute ("uid", juce::String (delay.uid));
    ASSERT_NE (delayFilter, nullptr);
    // The comparison includes the order. DPIAware is written even for a node that never had it
    // set, with an empty value, whereas a kind of window without properties adds no attributes.
    const juce::StringArray expectedAttributes{"uid", "x", "y", "displayName", "DPIAware", "uiLastX_Normal", "uiLastY_Normal", "uiopen_Normal", "uiLastX_IO", "uiLastY_IO", "uiopen_IO"};
    juce::StringArray attributes;

    for (int i = 0; i < delayFilter->getNumAttributes(); ++i)
        attributes.add (delayFilter->getAttributeName (i));

    EXPECT_EQ (attributes, expectedAttributes);
    EXPECT_EQ (delayFilter->getStringAttribute ("uiopen_Normal"), "1");
    EXPECT_EQ (delayFilter->getStringAttribute ("uiopen_IO"), "0");
    EXPECT_EQ (delayFilter->getStringAttribute ("DPIAware"), "");
    // Its windows were never used, so only uid, x, y, displayName and DPIAware remain.
    EXPECT_EQ (xml->getChildByAttribute ("uid", juce::String (passThru.uid))->getNumAttributes(), 5);
    EXPECT_EQ (delayFilter->getChildByName ("PROG"), nullptr); // one program only

    auto* layout = delayFilter->getChildByName ("LAYOUT");
    ASSERT_NE (layout, nullptr);
    ASSERT_NE (layout->getChildByName ("INPUTS"), nullptr);
    EXPECT_EQ (layout->getChildByName ("INPUTS")->getChildByName ("BUS")->getStringAttribute ("layout"), "L R");
    EXPECT_EQ (layout->getChildByName ("INPUTS")->getChildByName ("BUS")->getStringAttribute ("index"), "0");

    // Read into a new ComboBox.
    auto restored = createComboBox();
    auto& copy = restored->getPluginGraph();
    // The new ComboBox already has its own I/O nodes. The equal texts below show that the restore
    // replaces them and does not add a second set.
    copy.restoreFromXml (*xml);
    EXPECT_TRUE (copy.getLoadErrors().isEmpty()) << copy.getLoadErrors().joinIntoString ("\n");

    EXPECT_EQ (text (copy), text (graph));
    EXPECT_EQ (connections (copy), connections (graph));
    EXPECT_EQ (nodeId (copy, "Sample Delay 1"), (int) delay.uid);
    EXPECT_EQ (copy.getNodeRelativePosition (passThru), graph.getNodeRelativePosition (passThru));
    EXPECT_EQ (delayAt (copy, "Sample Delay 1").getRightDelaySamples(), 250);
    EXPECT_FALSE (copy.hasNoConnections());

    auto& copiedProperties = copy.graph.getNodeForId (delay)->properties;
    // The cast to int lets the check hold whether the restore keeps the value as text, number or
    // bool.
    EXPECT_EQ ((int) copiedProperties[juce::Identifier (getOpenPropertyName (0))], 1);
    EXPECT_EQ ((int) copiedProperties[juce::Identifier (getLastXPropertyName (0))], 120);
    EXPECT_EQ ((int) copiedProperties[juce::Identifier (getOpenPropertyName (3))], 0);
    // A window kind that was not saved must stay absent, not come back as closed.
    EXPECT_FALSE (copiedProperties.contains (juce::Identifier (getOpenPropertyName (1))));

    auto& copiedInner = dynamic_cast<ComboBoxProcessor&> (*copy.findNodeByDisplayName ("ComboBox 1")->getProcessor());
    // The outermost ComboBox is at depth 0, so one restored directly inside it has to report 1.
    EXPECT_EQ (copiedInner.getNestingDepth(), 1);
    EXPECT_EQ (delayAt (copiedInner.getPluginGraph(), "Sample Delay 1").getRightDelaySamples(), 11);
    EXPECT_EQ (text (copiedInner.getPluginGraph()), text (innerGraph));
}

TEST (GraphXml, AMalformedGraphLoadsWhatIsValidAndReportsTheRest)
{
    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();

    // The four I/O nodes of a new graph, then a mix of good and bad.
    auto xml = graph.createXml();
    // The saved XML carries the same ids as the live graph, so these can be used both for good
    // connections and for a deliberate clash of ids.
    const auto audioIn = nodeId (graph, "Audio Input");
    const auto audioOut = nodeId (graph, "Audio Output");

    juce::PluginDescription unknown;
    unknown.name = unknown.descriptiveName = "Nowhere";
    unknown.pluginFormatName = "VST3";
    unknown.fileOrIdentifier = "/nowhere/Nowhere.vst3";

    // Node 20 itself is valid, but its layout names two buses that do not exist. Both must be
    // reported while the node still loads.
    auto delay = filter (20, SampleDelay::getDescription());
    auto* inputs = delay->createNewChildElement ("LAYOUT")->createNewChildElement ("INPUTS");
    auto* hugeBus = inputs->createNewChildElement ("BUS");
    hugeBus->setAttribute ("index", 100000);
    hugeBus->setAttribute ("layout", "L R");
    inputs->createNewChildElement ("BUS")->setAttribute ("index", -1);
    xml->addChildElement (delay.release());
    xml->addChildElement (filter (21, PassthruProcessor::getDescription()).release());

    // Pairs a change to the XML with a piece of text that one of the load errors must contain.
    struct Bad
    {
        std::function<void (juce::XmlElement&)> add;
        juce::String reported;
    };

    // The two entries with an empty function stand for the bus indexes already written above. One
    // fault can cause another: node 30 cannot be made, so the connection from 30 to 21 fails too
    // and gets an error of its own.
    const Bad bad[] = {
        {[&] (auto& x)
         { x.addChildElement (filter (30, unknown).release()); },
         "no plug-in could be made for \"Nowhere\" (VST3)"},
        {[] (auto& x)
         { x.createNewChildElement ("FILTER")->setAttribute ("uid", 31); },
         "without a plug-in description"},
        {[&] (auto& x)
         { x.addChildElement (filter (audioIn, PassthruProcessor::getDescription()).release()); },
         "node id " + juce::String (audioIn) + " of \"PassThru\""},
        {[] (auto& x)
         { x.addChildElement (filter (-5, PassthruProcessor::getDescription()).release()); },
         "node id -5 of"},
        {[] (auto& x)
         { x.addChildElement (filter (2000000000, PassthruProcessor::getDescription()).release()); },
         "node id 2000000000 of"},
        {[] (auto&) {}, "bus index 100000 of \"Sample Delay\""},
        {[] (auto&) {}, "bus index -1 of \"Sample Delay\""},
        {[] (auto& x)
         { addConnection (x, 30, 0, 21, 0); },
         "from node 30 channel 0 to node 21 channel 0"},
        {[] (auto& x)
         { addConnection (x, 20, 7, 21, 0); },
         "from node 20 channel 7"},
        {[] (auto& x)
         { addConnection (x, 20, 0, 21, midiChannel); },
         "to node 21 channel 4096"},
        {[] (auto& x)
         { addConnection (x, 21, 0, 21, 1); },
         "from node 21 channel 0 to node 21 channel 1"},
        {[&] (auto& x)
         { addConnection (x, audioIn, 0, 20, 0); },
         "could not be made"}, // a second time
    };

    // These go in before the bad entries, so that the last of those, which repeats the first
    // connection here, is the one refused as a duplicate.
    addConnection (*xml, audioIn, 0, 20, 0);
    addConnection (*xml, 20, 0, 21, 0);
    addConnection (*xml, 21, 0, audioOut, 0);

    for (auto& b : bad)
        b.add (*xml);

    graph.restoreFromXml (*xml);

    // The valid part.
    EXPECT_EQ (graph.graph.getNodes().size(), 6);
    EXPECT_NE (graph.graph.getNodeForId (NodeID (20)), nullptr);
    EXPECT_NE (graph.graph.getNodeForId (NodeID (21)), nullptr);
    EXPECT_EQ (graph.graph.getConnections().size(), 3u);
    EXPECT_FALSE (graph.hasNoConnections());
    // The bus index of 100000 must not make the processor grow: it keeps its single input bus.
    EXPECT_EQ (graph.findNodeByDisplayName ("Sample Delay 1")->getProcessor()->getBusCount (true), 1);

    // Everything else, one line each.
    const auto& errors = graph.getLoadErrors();
    // Twelve bad entries must give exactly twelve errors. The count rules out extra or repeated
    // reports, and the loop below shows that each expected one is there.
    EXPECT_EQ (errors.size(), (int) std::size (bad)) << errors.joinIntoString ("\n");

    for (auto& b : bad)
    {
        auto found = std::any_of (errors.begin(), errors.end(), [&b] (const juce::String& e)
                                  { return e.contains (b.reported); });
        EXPECT_TRUE (found) << b.reported.toStdString() << " not in:\n"
                            << errors.joinIntoString ("\n");
    }

    // The next restore starts a new report.
    graph.restoreFromXml (*graph.createXml());
    EXPECT_TRUE (graph.getLoadErrors().isEmpty());
}

TEST (GraphXml, NamesMissingOrWrittenByEarlierVersionsAreMadeUp)
{
    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();

    juce::XmlElement xml ("FILTERGRAPH");
    auto oldMidiInput = graph.getIONodeFormat().midiInDesc;
    // The older spelling must still lead to the node whose processor is called "MIDI Input".
    oldMidiInput.name = "Midi Input";
    xml.addChildElement (filter (1, oldMidiInput).release());
    xml.addChildElement (filter (2, PassthruProcessor::getDescription()).release());
    xml.addChildElement (filter (3, PassthruProcessor::getDescription()).release());
    auto named = filter (4, PassthruProcessor::getDescription());
    named->setAttribute ("displayName", "Thru");
    xml.addChildElement (named.release());

    graph.restoreFromXml (xml);
    EXPECT_TRUE (graph.getLoadErrors().isEmpty()) << graph.getLoadErrors().joinIntoString ("\n");
    EXPECT_EQ (graph.graph.getNodeForId (NodeID (1))->getProcessor()->getName(), "MIDI Input");

    juce::StringArray names;

    for (auto* node : graph.graph.getNodes())
        names.add (node->properties["displayName"].toString());

    // The first three nodes have no saved display name. The I/O node takes its plain name, the two
    // pass-throughs are numbered 1 and 2, and the saved "Thru" is kept as it is.
    EXPECT_EQ (names, juce::StringArray ({"MIDI Input", "PassThru 1", "PassThru 2", "Thru"}));
    // Without x and y attributes the position falls back to 0, 0.
    EXPECT_EQ (graph.getNodeRelativePosition (NodeID (2)), juce::Point<double>());
}

TEST (GraphXml, AnEmptyElementGivesAnEmptyGraphAndAnyRootIsRead)
{
    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();
    // The graph has nodes and is chained first, so the checks after the restore show that the old
    // content is cleared and not merely added to.
    chainAudio (graph, {});

    graph.restoreFromXml (juce::XmlElement ("FILTERGRAPH"));
    EXPECT_TRUE (graph.graph.getNodes().isEmpty());
    EXPECT_TRUE (graph.hasNoConnections());

    // The ComboBox's state is not checked for its root tag.
    auto other = createComboBox();
    auto xml = other->getPluginGraph().createXml();
    // Only the children of the root count, so the four I/O nodes still load under this tag.
    xml->setTagName ("SOMETHING");
    graph.restoreFromXml (*xml);
    EXPECT_EQ (graph.graph.getNodes().size(), 4);
}

TEST (GraphXml, BusLayoutsAreWrittenAndReadPerDirection)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::create5point1());

    auto inputs = GraphBusLayoutXml::createBusLayoutXml (layout, true);
    // The exact text fixes the format: a disabled bus is not skipped but written under its own
    // index, so the later indexes stay true.
    EXPECT_EQ (inputs->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<INPUTS><BUS index=\"0\" layout=\"L R\"/><BUS index=\"1\" layout=\"disabled\"/></INPUTS>");
    EXPECT_EQ (GraphBusLayoutXml::createBusLayoutXml (layout, false)->getChildByName ("BUS")->getStringAttribute ("layout"), "L R C Lfe Ls Rs");

    // "disabled" leaves the delay's input without channels.
    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();
    juce::XmlElement xml ("FILTERGRAPH");
    auto delay = filter (5, SampleDelay::getDescription());
    // Only the input side is described here, so the output bus must keep its default stereo
    // layout.
    auto* bus = delay->createNewChildElement ("LAYOUT")->createNewChildElement ("INPUTS")->createNewChildElement ("BUS");
    bus->setAttribute ("index", 0);
    bus->setAttribute ("layout", "disabled");
    xml.addChildElement (delay.release());

    graph.restoreFromXml (xml);
    auto* processor = graph.graph.getNodeForId (NodeID (5))->getProcessor();
    EXPECT_TRUE (processor->getChannelLayoutOfBus (true, 0).isDisabled());
    EXPECT_EQ (processor->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
}

TEST (GraphXml, AStateThatDoesNotDecodeLeavesTheGraphAndIsReported)
{
    // Made by the engine's loader, so its problems reach the load report.
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto instance = processor.getLayerPlugins().loadPlugin (ComboBoxProcessor::getDescription(), 2, 2, nullptr);
    auto& comboBox = dynamic_cast<ComboBoxProcessor&> (*instance);
    auto& graph = comboBox.getPluginGraph();
    chainAudio (graph, {addBuiltin (graph, "Sample Delay")});
    const auto before = text (graph);

    juce::MemoryBlock state;
    comboBox.getStateInformation (state);

    juce::MemoryBlock garbage (300);
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    juce::Random (3).fillBitsRandomly (garbage.getData(), garbage.getSize());

    // Three ways to fail: random bytes, the first half of a real state, and no data at all.
    for (auto& broken : {garbage, juce::MemoryBlock (state.getData(), state.getSize() / 2), juce::MemoryBlock()})
    {
        // Cleared in each round so that the comparison at the end of the loop sees only this
        // round's error. The graph's own list needs no clearing, since each load starts it anew.
        processor.getPatchState().clearLoadErrors();
        comboBox.setStateInformation (broken.getData(), (int) broken.getSize());
        EXPECT_EQ (text (graph), before);
        ASSERT_EQ (graph.getLoadErrors().size(), 1);
        // The reader's reason where it gave one (the state cut in half is no
        // well-formed XML), the general words where it did not.
        const auto& error = graph.getLoadErrors()[0];
        EXPECT_TRUE (error.startsWith ("The state of a ComboBox is not well-formed XML") || error.startsWith ("The state of a ComboBox could not be read")) << error;
        EXPECT_TRUE (error.endsWith ("; its graph was left as it was.")) << error;
        // The same message must be in both places, the graph's own list and the patch state of the
        // engine that loaded the ComboBox.
        EXPECT_EQ (processor.getPatchState().getLoadErrors(), graph.getLoadErrors());
    }

    // A graph that decodes but names an unknown plug-in: loaded, reported.
    auto xml = graph.createXml();
    juce::PluginDescription unknown;
    unknown.name = "Nowhere";
    unknown.pluginFormatName = "VST";
    xml->addChildElement (filter (40, unknown).release());
    juce::MemoryBlock partial;
    juce::AudioProcessor::copyXmlToBinary (*xml, partial);

    processor.getPatchState().clearLoadErrors();
    comboBox.setStateInformation (partial.getData(), (int) partial.getSize());
    // Unlike the broken states above, this one is really loaded. Node 40 cannot be made and leaves
    // no trace, so the text equals the earlier one.
    EXPECT_EQ (text (graph), before);
    ASSERT_EQ (processor.getPatchState().getLoadErrors().size(), 1);
    EXPECT_TRUE (processor.getPatchState().getLoadErrors()[0].contains ("\"Nowhere\" (VST)"));
}

TEST (GraphXml, SavedNestingDeeperThanTheLimitIsCutAndReported)
{
    // ComboBoxes inside each other, twelve levels below the outermost.
    constexpr int levels = 12;
    auto innermost = std::make_unique<juce::XmlElement> ("FILTERGRAPH");
    innermost->addChildElement (filter (1, PassthruProcessor::getDescription()).release());

    // Works from the inside out: each round encodes the graph built so far as the state of a
    // ComboBox node in a new graph. After twelve rounds the variable innermost holds the outermost
    // graph, which is the one restored below.
    for (int level = levels; level > 0; --level)
    {
        auto outer = std::make_unique<juce::XmlElement> ("FILTERGRAPH");
        auto node = filter (1, ComboBoxProcessor::getDescription());
        node->createNewChildElement ("STATE")->addTextElement (stateText (*innermost));
        outer->addChildElement (node.release());
        innermost = std::move (outer);
    }

    auto top = createComboBox();
    top->getPluginGraph().restoreFromXml (*innermost);
    EXPECT_EQ (top->getNestedLevels(), ComboBoxProcessor::maxNestingDepth);

    const auto& errors = top->getPluginGraph().getLoadErrors();
    // Nesting is cut at a single place, so there is one error. Each ComboBox it passes on its way
    // out puts its own name in front, hence the repeated start.
    ASSERT_EQ (errors.size(), 1);
    EXPECT_TRUE (errors[0].startsWith ("In \"ComboBox 1\": In \"ComboBox 1\": "));
    EXPECT_TRUE (errors[0].contains ("nested")) << errors[0];
}

// Node states whose size prefix does not fit their text are refused before
// anything is allocated (before, "-1" threw std::bad_alloc out of the
// restore, leaving the graph half-built); graphs beyond the node and
// connection limits are refused whole.
TEST (GraphXml, HostileStatesAndSizesAreRefusedAndTheRestLoads)
{
    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();
    const auto delay = addSampleDelay (graph, 7, 9);
    ASSERT_TRUE (chainAudio (graph, {delay}));

    juce::MemoryBlock delayState;
    graph.graph.getNodeForId (delay)->getProcessor()->getStateInformation (delayState);

    auto xml = graph.createXml();
    // A negative size, a size over the limit, a size larger than the text can hold, and no number
    // at all. In "12.AB" the two characters carry 12 bits, which is one whole byte against the 12
    // claimed.
    const char* badStates[] = {"-1.A", "1000000000.AAAA", "12.AB", "none"};
    int uid = 50;

    for (auto* badState : badStates)
    {
        auto node = filter (uid, PassthruProcessor::getDescription());
        // The id is raised only after it has gone into the name, so the element's uid and its
        // "Bad" number agree, from 50 to 53.
        node->setAttribute ("displayName", "Bad " + juce::String (uid++));
        node->createNewChildElement ("STATE")->addTextElement (badState);
        xml->addChildElement (node.release());
    }

    graph.restoreFromXml (*xml);

    // The four I/O nodes and the delay make five, and the four nodes with bad states bring it to
    // nine: a refused state costs a node its settings, not its place.
    EXPECT_EQ (graph.graph.getNodes().size(), 5 + (int) std::size (badStates)) << "every node is there";
    // Stereo through one delay: two connections into it and two out of it.
    EXPECT_EQ (graph.graph.getConnections().size(), 4u);

    juce::MemoryBlock restoredDelayState;
    graph.graph.getNodeForId (delay)->getProcessor()->getStateInformation (restoredDelayState);
    // The delay's valid state must come through unchanged although its neighbours' states were
    // refused.
    EXPECT_EQ (restoredDelayState, delayState);

    const juce::StringArray expected{
        "ComboBox graph: \"Bad 50\": the saved state has no valid size (\"-1\"); it keeps its defaults.",
        "ComboBox graph: \"Bad 51\": the saved state's size of 1000000000 bytes is over the limit of 256 MB; it keeps its defaults.",
        "ComboBox graph: \"Bad 52\": the saved state claims 12 bytes but holds only 1; it keeps its defaults.",
        "ComboBox graph: \"Bad 53\": the saved state has no valid size (\"none\"); it keeps its defaults.", // the text, not nothing
    };
    // Whole messages are compared, in the order of the nodes in the XML.
    EXPECT_EQ (graph.getLoadErrors(), expected) << graph.getLoadErrors().joinIntoString ("\n");

    // Beyond the limits: refused whole, the graph as it was.
    const auto before = text (graph);

    auto tooManyNodes = graph.createXml();
    // The <= adds one node more than the limit, on top of those already in the graph.
    for (int i = 0; i <= PatchLimits::maxGraphNodes; ++i)
        tooManyNodes->addChildElement (filter (1000 + i, PassthruProcessor::getDescription()).release());

    auto tooManyConnections = graph.createXml();
    // The same connection over and over. If they were tried one by one there would be many errors,
    // so the single error expected below shows that the count is checked first.
    for (int i = 0; i <= PatchLimits::maxGraphConnections; ++i)
        addConnection (*tooManyConnections, 1, 0, 2, 0);

    for (auto* hostile : {tooManyNodes.get(), tooManyConnections.get()})
    {
        graph.restoreFromXml (*hostile);
        EXPECT_EQ (text (graph), before);
        ASSERT_EQ (graph.getLoadErrors().size(), 1);
        EXPECT_TRUE (graph.getLoadErrors()[0].contains ("more than the limit")) << graph.getLoadErrors()[0];
    }

    // A state nested deeper than any graph: refused with the reason.
    auto deep = std::make_unique<juce::XmlElement> (PluginGraph::rootTag);
    // Points at the deepest element so far; each child is owned by its parent, and deep owns them
    // all.
    auto* element = deep.get();
    for (int i = 0; i < 1000; ++i)
        element = element->createNewChildElement ("FILTER");

    juce::MemoryBlock deepState;
    juce::AudioProcessor::copyXmlToBinary (*deep, deepState);
    // Goes in as binary state and not through restoreFromXml(), so that the depth is checked while
    // the state is being read, before there is a graph to restore.
    comboBox->setStateInformation (deepState.getData(), (int) deepState.getSize());
    EXPECT_EQ (text (graph), before);
    ASSERT_EQ (graph.getLoadErrors().size(), 1);
    EXPECT_TRUE (graph.getLoadErrors()[0].contains ("more than 256 levels deep")) << graph.getLoadErrors()[0];
}
