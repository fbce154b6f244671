// The graph XML: "FILTERGRAPH" with one "FILTER" per node (attributes "uid",
// "x", "y", "displayName", "DPIAware" and the window attributes; children
// "PLUGIN", "STATE", "PROG" and "LAYOUT") and one "CONNECTION" per
// connection ("srcFilter", "srcChannel", "dstFilter", "dstChannel").
#include "builtins/framework/ComboBoxProcessor.h"
#include "builtins/framework/GraphBusLayoutXml.h"
#include "builtins/framework/PluginGraph.h"
#include "core/OutsideNumbers.h"
#include "core/ParameterAddressing.h"
#include "core/PatchLimits.h"
#include "core/PatchXml.h"
#include "hosting/PluginFormats.h"
#include "hosting/PluginManager.h"
#include "hosting/PluginPrograms.h"
#include "hosting/PluginStateCheck.h"

#include <map>
#include <optional>

using UpdateKind = juce::AudioProcessorGraph::UpdateKind;

namespace
{
// The same identifiers name the node properties and the XML attributes, in writing and in reading,
// so changing a string here cuts off the values that stored graphs carry.
const juce::Identifier xProperty ("x");
const juce::Identifier yProperty ("y");
const juce::Identifier displayNameProperty ("displayName");
const juce::Identifier dpiAwareProperty ("DPIAware");

// The first child that describes a plug-in, with the I/O node names that
// earlier versions wrote put right.
juce::PluginDescription readDescription (const juce::XmlElement& filter)
{
    // Without a child that loads, the description keeps its defaults. Its empty name is what makes
    // createNodeFromXml leave the node out.
    juce::PluginDescription description;

    for (auto* child : filter.getChildIterator())
        if (description.loadFromXml (*child))
            break;

    if (description.pluginFormatName == PluginFormats::graphNodes().name)
    {
        // Only the graph's own I/O format is corrected, and only on a whole match, so a hosted
        // plug-in that happens to be called "Midi Input" keeps its name.
        if (description.name == "Midi Input")
            description.name = "MIDI Input";
        else if (description.name == "Midi Output")
            description.name = "MIDI Output";
    }

    return description;
}

// A plug-in "Echo" of the format "VST3" reads as "Echo" (VST3), with the quotes; without a format
// name only the quoted name is left.
juce::String describeForErrors (const juce::PluginDescription& description)
{
    return "\"" + description.name + "\"" + (description.pluginFormatName.isNotEmpty() ? " (" + description.pluginFormatName + ")" : juce::String());
}

juce::String graphError (const juce::String& text)
{
    return "ComboBox graph: " + text;
}

// Direct children only: an element of the same tag deeper inside a child is not counted.
int countChildrenNamed (const juce::XmlElement& xml, const char* tag)
{
    int count = 0;

    for (auto* child : xml.getChildIterator())
        if (child->hasTagName (tag))
            ++count;

    return count;
}
} // namespace

//==============================================================================
// Writing.

std::unique_ptr<juce::XmlElement> PluginGraph::createXml() const
{
    // Held until the element is complete, so nodes and connections come from the same state of the
    // graph. An edit that needs the structure lock waits meanwhile, including for every plug-in's
    // state.
    const ParameterPathLock::ScopedRead reader (pathLock);
    auto xml = std::make_unique<juce::XmlElement> (rootTag);

    for (auto* node : graph.getNodes())
        if (auto filter = createNodeXml (*node))
            xml->addChildElement (filter.release());

    // MIDI connections need no element of their own: their channels carry the framework's MIDI
    // channel index, 4096, where audio connections carry a channel from 0 up.
    for (auto& connection : graph.getConnections())
    {
        auto* element = xml->createNewChildElement ("CONNECTION");
        element->setAttribute ("srcFilter", (int) connection.source.nodeID.uid);
        element->setAttribute ("srcChannel", connection.source.channelIndex);
        element->setAttribute ("dstFilter", (int) connection.destination.nodeID.uid);
        element->setAttribute ("dstChannel", connection.destination.channelIndex);
    }

    return xml;
}

std::unique_ptr<juce::XmlElement> PluginGraph::createNodeXml (Node& node) const
{
    // The framework's I/O processors are plug-in instances too, so the I/O nodes pass this cast
    // and are written like the others.
    auto* plugin = dynamic_cast<juce::AudioPluginInstance*> (node.getProcessor());

    if (plugin == nullptr)
        return nullptr;

    auto filter = std::make_unique<juce::XmlElement> ("FILTER");
    filter->setAttribute ("uid", (int) node.nodeID.uid);

    // A property the node lacks is written as an empty attribute. For "displayName" and "DPIAware"
    // the reader takes an empty text as absent.
    for (auto& name : {xProperty, yProperty, displayNameProperty, dpiAwareProperty})
        filter->setAttribute (name, node.properties[name].toString());

    for (int type = 0; type < numGraphNodeWindowTypes; ++type)
    {
        const juce::Identifier openName (getOpenPropertyName (type));

        // The open property decides for all three: a window type without it writes no attributes,
        // and setWindowProperties tests the same attribute when reading.
        if (! node.properties.contains (openName))
            continue;

        filter->setAttribute (getLastXPropertyName (type), (int) node.properties[juce::Identifier (getLastXPropertyName (type))]);
        filter->setAttribute (getLastYPropertyName (type), (int) node.properties[juce::Identifier (getLastYPropertyName (type))]);
        filter->setAttribute (openName, (int) node.properties[openName]);
    }

    juce::PluginDescription description;
    plugin->fillInPluginDescription (description);
    // The filter element owns its children, hence the release() on each one handed over.
    filter->addChildElement (description.createXml().release());

    juce::MemoryBlock state;
    // For a ComboBox node this state carries the nested graph, so one call here can write a whole
    // tree of graphs.
    plugin->getStateInformation (state);
    filter->createNewChildElement ("STATE")->addTextElement (encodeStateText (state));

    // With a single program there is nothing to choose. The reader then finds no "PROG" and leaves
    // the program alone.
    if (plugin->getNumPrograms() > 1)
        filter->createNewChildElement ("PROG")->addTextElement (juce::String (plugin->getCurrentProgram()));

    const auto layout = plugin->getBusesLayout();
    auto* layoutElement = filter->createNewChildElement ("LAYOUT");
    layoutElement->addChildElement (GraphBusLayoutXml::createBusLayoutXml (layout, true).release());
    layoutElement->addChildElement (GraphBusLayoutXml::createBusLayoutXml (layout, false).release());

    return filter;
}

//==============================================================================
// Reading.

juce::String PluginGraph::getLimitRefusal (const juce::XmlElement& xml)
{
    const auto numNodes = countChildrenNamed (xml, "FILTER");
    const auto numConnections = countChildrenNamed (xml, "CONNECTION");

    // Both limits are inclusive: a graph with exactly maxGraphNodes nodes still loads, one more
    // refuses the whole element.
    if (numNodes <= PatchLimits::maxGraphNodes && numConnections <= PatchLimits::maxGraphConnections)
        return {};

    return "holds " + juce::String (numNodes) + " nodes and " + juce::String (numConnections) + " connections, more than the limit of "
           + juce::String (PatchLimits::maxGraphNodes) + " and " + juce::String (PatchLimits::maxGraphConnections);
}

void PluginGraph::restoreFromXml (const juce::XmlElement& xml)
{
    // Cleared ahead of the limit check, so after a refusal the list holds that one line and
    // nothing from an earlier restore.
    loadErrors.clear();

    if (const auto refusal = getLimitRefusal (xml); refusal.isNotEmpty())
    {
        loadErrors.add (graphError ("the graph " + refusal + "; it was not loaded and the graph was left as it was."));
        return;
    }

    // The audio thread plays the previous render sequence until the one
    // rebuild at the end. Path readers are kept out only while the node list
    // changes, never while plug-ins are made: a hosted plug-in can take
    // seconds to load.
    closeAllNodeWindows();
    clearGraph (UpdateKind::async);
    changed();

    // Numbers for "displayName"s, counted as the nodes go in: the graph
    // starts empty, so nothing needs counting twice.
    std::map<juce::String, int> namesSoFar;
    // Points at a local of this method, so it must be null again before the method returns. A
    // nested ComboBox restores into its own PluginGraph, which has its own pointer.
    restoredNameCounts = &namesSoFar;

    // All nodes go in before the first connection, since a connection needs both its ends in the
    // graph. The order of the elements in the XML therefore does not matter.
    for (auto* filter : xml.getChildWithTagNameIterator ("FILTER"))
    {
        createNodeFromXml (*filter);
        changed();
    }

    restoredNameCounts = nullptr;

    for (auto* element : xml.getChildWithTagNameIterator ("CONNECTION"))
    {
        const auto source = OutsideNumbers::intAttribute (*element, "srcFilter", 0);
        const auto sourceChannel = OutsideNumbers::intAttribute (*element, "srcChannel", 0);
        const auto destination = OutsideNumbers::intAttribute (*element, "dstFilter", 0);
        const auto destinationChannel = OutsideNumbers::intAttribute (*element, "dstChannel", 0);

        // A negative id wraps far above maxNodeId (-1 becomes 4294967295), where no restored node
        // can be, so the graph refuses the connection and it is reported below.
        const Connection connection{{NodeID ((juce::uint32) source), sourceChannel},
                                    {NodeID ((juce::uint32) destination), destinationChannel}};

        // Refused among others when an end is missing or the connection exists already. One node
        // left out above can thus bring a line for each of its connections.
        if (! graph.addConnection (connection, UpdateKind::async))
            loadErrors.add (graphError ("the connection from node " + juce::String (source) + " channel " + juce::String (sourceChannel)
                                        + " to node " + juce::String (destination) + " channel " + juce::String (destinationChannel)
                                        + " could not be made."));

        changed();
    }

    // The one rebuild of the render sequence for everything above.
    graph.removeIllegalConnections (UpdateKind::sync);
    // Prepares the nodes not prepared yet and publishes the new sequence. Off the message thread
    // it publishes silence instead, until the graph's change message leads to the real build.
    graph.commit();
    // Comes after the illegal connections are gone, so hasNoConnections() reflects what was really
    // kept.
    updateNoConnections();
}

// Checks on the description, the id and the nesting depth come before addNode, so a node they
// refuse never touches the graph and its instance is deleted on return.
bool PluginGraph::createNodeFromXml (const juce::XmlElement& filter)
{
    const auto description = readDescription (filter);

    if (description.name.isEmpty())
    {
        loadErrors.add (graphError ("a node without a plug-in description was left out."));
        return false;
    }

    const auto sampleRate = graph.getSampleRate();
    const auto blockSize = graph.getBlockSize();

    juce::String error;
    // The I/O format gets the first try at every description; only what it cannot make goes to the
    // plug-in manager.
    auto instance = ioNodeFormat->createInstanceFromDescription (description, sampleRate, blockSize, error);

    if (instance == nullptr)
    {
        auto fromKnownList = false;
        instance = getPluginManager().createMatchingPluginInstance (description, fromKnownList, error, getOwnersBuiltins());

        // The manager's call is given no sample rate or block size, so the instance learns them
        // here, before its layout and state are set.
        if (instance != nullptr)
            instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    }

    if (instance == nullptr)
    {
        loadErrors.add (graphError ("no plug-in could be made for " + describeForErrors (description) + "; the node was left out."));
        return false;
    }

    const auto uid = OutsideNumbers::intAttribute (filter, "uid", 0);

    // Zero passes and lets the graph choose an id. Otherwise 1 to 0x3fffffff is accepted, and of
    // two nodes with id 7 the second is left out: connections name nodes by id, so they could not
    // tell a renumbered one.
    if (uid < 0 || uid > maxNodeId || (uid > 0 && graph.getNodeForId (NodeID ((juce::uint32) uid)) != nullptr))
    {
        loadErrors.add (graphError ("the node id " + filter.getStringAttribute ("uid") + " of " + describeForErrors (description)
                                    + " is invalid or already taken; the node was left out."));
        return false;
    }

    // Must precede the state: a ComboBox restores its nested graph while taking its state, and the
    // nodes in there are checked against the depth given here.
    if (! adoptInstance (*instance, error))
    {
        loadErrors.add (graphError (describeForErrors (description) + " was left out: " + error + "."));
        return false;
    }

    if (auto* layoutElement = filter.getChildByName ("LAYOUT"))
    {
        // Starting from the instance's own layout means that buses the element does not mention
        // keep what they have.
        auto layout = instance->getBusesLayout();
        juce::Array<int> ignored;
        ignored.addArray (GraphBusLayoutXml::readBusLayoutFromXml (layout, *instance, *layoutElement, true));
        ignored.addArray (GraphBusLayoutXml::readBusLayoutFromXml (layout, *instance, *layoutElement, false));
        // Applied while nothing renders the instance yet. A layout the plug-in does not support
        // leaves its buses as they were.
        instance->setBusesLayout (layout);

        for (auto index : ignored)
            loadErrors.add (graphError ("the bus index " + juce::String (index) + " of " + describeForErrors (description) + " is out of range and was ignored."));
    }

    const auto name = instance->getName();
    // Counts by processor name, whatever the display names are. If the first "Delay" is stored as
    // "Echo" and the second has no display name, the map holds 1 for "Delay" and the second
    // becomes "Delay 2".
    const auto number = 1 + (restoredNameCounts != nullptr ? (*restoredNameCounts)[name] : countNodesNamed (name));
    auto displayName = filter.getStringAttribute ("displayName");

    // I/O nodes take their bare name, such as "MIDI Input", without a number.
    if (displayName.isEmpty())
        displayName = description.pluginFormatName == PluginFormats::graphNodes().name ? name : name + " " + juce::String (number);

    // The state and program go in before the node joins the graph: until
    // then no parameter path can reach the plug-in, so no lock is needed.
    if (auto* stateElement = filter.getChildByName ("STATE"))
    {
        juce::MemoryBlock state;
        juce::String stateError;
        std::optional<juce::MemoryBlock> safe;

        // Checked for the plug-in's format too: a hosted plug-in's state is
        // read by the framework's hosting, which trusts it.
        if (decodeStateText (stateElement->getAllSubText(), state, stateError))
            safe = PluginStateCheck::makeSafe (*instance, state, stateError);

        // Empty both when the text could not be decoded and when the check refused the state;
        // stateError then says which. The node itself is still added.
        if (safe.has_value())
            instance->setStateInformation (safe->getData(), (int) safe->getSize());
        else
            loadErrors.add (graphError ("\"" + displayName + "\": " + stateError + "; it keeps its defaults."));

        // The nested graph has just been restored by the call above, so its errors are complete.
        // Each level adds its own prefix, and the outermost list shows the path down to the fault.
        if (auto* inner = dynamic_cast<ComboBoxProcessor*> (instance.get()))
            for (auto& innerError : inner->getPluginGraph().getLoadErrors())
                loadErrors.add ("In \"" + displayName + "\": " + innerError);
    }

    if (auto* programElement = filter.getChildByName ("PROG"))
        setCurrentProgramAfterState (*instance, OutsideNumbers::toInt (programElement->getAllSubText(), 0));

    // Taken before the instance is moved into the graph. It stays valid as long as the node lives,
    // and is needed for preparing below.
    auto* plugin = instance.get();
    Node::Ptr node;

    {
        // Covers the adding and the properties together, so a path reader never meets the node
        // without its display name.
        const ParameterPathLock::ScopedStructureChange structure (pathLock);
        node = graph.addNode (std::move (instance), NodeID ((juce::uint32) uid), UpdateKind::async);

        if (node != nullptr)
        {
            node->properties.set (xProperty, OutsideNumbers::doubleAttribute (filter, "x", 0.0));
            node->properties.set (yProperty, OutsideNumbers::doubleAttribute (filter, "y", 0.0));
            node->properties.set (displayNameProperty, displayName);

            // Absent and zero mean the same; an absent one stays absent, so
            // a graph read back writes the same text.
            if (filter.getStringAttribute ("DPIAware").isNotEmpty())
                node->properties.set (dpiAwareProperty, OutsideNumbers::doubleAttribute (filter, "DPIAware", 0.0));

            setWindowProperties (*node, filter);
        }
    }

    if (node == nullptr)
    {
        loadErrors.add (graphError (describeForErrors (description) + " could not be added; the node was left out."));
        return false;
    }

    // Counted only once the node is in, so a node that was left out uses up no number.
    if (restoredNameCounts != nullptr)
        (*restoredNameCounts)[name] = number;

    // The framework prepares a node once per id: one restored under an id
    // the graph has used before would otherwise render unprepared.
    if (isGraphPrepared())
    {
        // Runs outside the structure lock, so path readers need not wait for it. During a restore
        // the audio thread still plays the old sequence, so it cannot render the plug-in while
        // this prepares it.
        plugin->setRateAndBufferSizeDetails (preparedSampleRate, preparedBlockSize);
        plugin->prepareToPlay (preparedSampleRate, preparedBlockSize);
    }

    return true;
}

// The caller holds the structure change, as path readers read the node's properties.
void PluginGraph::setWindowProperties (Node& node, const juce::XmlElement& filter)
{
    // Graphs always come back with their windows closed; the open flags
    // stay as stored until a window opens or closes again.
    for (int type = 0; type < numGraphNodeWindowTypes; ++type)
    {
        const auto openName = getOpenPropertyName (type);

        // Skipping leaves all three properties unset, so writing the graph again adds no window
        // attributes for this type.
        if (! filter.hasAttribute (openName))
            continue;

        for (auto& name : {getLastXPropertyName (type), getLastYPropertyName (type), openName})
            node.properties.set (juce::Identifier (name), OutsideNumbers::intAttribute (filter, name, 0));
    }
}
