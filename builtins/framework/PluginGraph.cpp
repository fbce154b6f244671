// The graph document: its nodes, their properties, the file operations and
// the parameter paths. Message thread, except path resolution (under the
// path lock's rules) and the two atomics the ComboBox reads while rendering.
#include "builtins/framework/PluginGraph.h"

#include "builtins/framework/ComboBoxProcessor.h"
#include "core/OutsideXml.h"
#include "core/ParameterAddressing.h"
#include "core/PatchXml.h"
#include "core/XmlWriter.h"
#include "hosting/PluginFormats.h"
#include "hosting/PluginManager.h"
#include "platform/RealtimeThreads.h"
#include "platform/UiServices.h"

using UpdateKind = juce::AudioProcessorGraph::UpdateKind;

namespace
{
// x and y hold a node's position as a fraction from 0 to 1. displayName is also the word by which
// a parameter path finds the node, so changing it changes how the node is addressed.
const juce::Identifier xProperty ("x");
const juce::Identifier yProperty ("y");
const juce::Identifier displayNameProperty ("displayName");
} // namespace

//==============================================================================
juce::String getWindowTypeName (int type)
{
    // Indexed by window type, so the order must follow the type numbers. The names become part of
    // node property names: type 1 gives uiopen_Generic, and a type out of range gives just
    // uiopen_.
    static const char* const names[numGraphNodeWindowTypes] = {"Normal", "Generic", "Programs", "IO", "Debug"};
    return juce::isPositiveAndBelow (type, numGraphNodeWindowTypes) ? names[type] : "";
}

juce::String getOpenPropertyName (int type)
{
    return "uiopen_" + getWindowTypeName (type);
}

juce::String getLastXPropertyName (int type)
{
    return "uiLastX_" + getWindowTypeName (type);
}

juce::String getLastYPropertyName (int type)
{
    return "uiLastY_" + getWindowTypeName (type);
}

//==============================================================================
PluginManager& PluginGraph::getPluginManager() const
{
    auto& settings = comboBox.getUserSettings();
    const std::lock_guard<std::mutex> guard (pluginManagerLock);

    // The settings can differ from those the kept manager was made for, so the two are compared by
    // address, and a shared manager is fetched again when they don't match.
    if (pluginManager == nullptr || &pluginManager->userSettings != &settings)
        pluginManager = PluginManager::shareFor (settings);

    return *pluginManager;
}

PluginGraph::PluginGraph (ComboBoxProcessor& owner)
    : comboBox (owner)
    , ioNodeFormat (std::make_unique<CBInternalPluginFormat>())
{
    // Before the I/O nodes exist: they take their channel counts from the
    // graph when they are added.
    graph.setPlayConfigDetails (owner.getTotalNumInputChannels(), owner.getTotalNumOutputChannels(), 44100.0, 512);
    graph.addListener (this);
    newDocument();
}

const UserSettings& PluginGraph::getPathSettings() const
{
    return comboBox.getUserSettings();
}

UiServices* PluginGraph::getUi() const noexcept
{
    return comboBox.getUi();
}

BuiltInPluginFormat* PluginGraph::getOwnersBuiltins() const
{
    auto* owner = comboBox.ownerProcessor;
    return owner != nullptr ? owner->getOwnBuiltins() : nullptr;
}

PluginGraph::~PluginGraph()
{
    // The windows show the nodes' editors: they go while their plug-ins
    // are still whole.
    nodeWindows.reset();

    // Both registrations end before graph.clear(), so emptying the graph can't call back into an
    // object that is being destroyed.
    graph.removeListener (this);
    graph.removeChangeListener (this);

    // Hosted plug-ins are released before they go, as a host releases them.
    if (isGraphPrepared())
        releaseGraph();

    graph.clear();
    ioNodeFormat.reset();
}

//==============================================================================
void PluginGraph::newDocument()
{
    clear();
    setFile ({});

    // Making the I/O nodes is not a change the user made.
    graph.removeChangeListener (this);

    // Input nodes share y 0.1 and output nodes y 0.9, with audio at x 0.7 and MIDI at x 0.3.
    // addPlugin() takes the description's name as the display name, without a number.
    addPlugin (ioNodeFormat->audioInDesc, {0.7, 0.1});
    addPlugin (ioNodeFormat->midiInDesc, {0.3, 0.1});
    addPlugin (ioNodeFormat->audioOutDesc, {0.7, 0.9});
    addPlugin (ioNodeFormat->midiOutDesc, {0.3, 0.9});

    postListeningStep();
}

void PluginGraph::postListeningStep()
{
    juce::WeakReference<PluginGraph> self (this);

    juce::MessageManager::callAsync ([self]
                                     {
                                         auto* document = self.get();

                                         if (document == nullptr)
                                             return;

                                         // addPlugin() and clear() call changed() directly,
                                         // listener or not, so the flag has to be cleared here,
                                         // once that work is over. Two posted steps in a row still
                                         // leave one registration, as a listener already in the
                                         // list is not added again.
                                         document->setChangedFlag (false);
                                         document->graph.addChangeListener (document);

                                         // Connections made before this step sent
                                         // their change message to nobody.
                                         document->updateNoConnections(); });
}

void PluginGraph::clear()
{
    closeAllNodeWindows();
    clearGraph (UpdateKind::sync);
    changed();
}

void PluginGraph::clearGraph (UpdateKind updateKind)
{
    {
        // Path resolution walks the node list, so nodes are removed only under this lock. The
        // block ends before the commit, which therefore runs without it.
        const ParameterPathLock::ScopedStructureChange structure (pathLock);
        graph.clear (updateKind);
        noConnections.store (true, std::memory_order_relaxed);
    }

    // A restore commits once, when it is complete.
    if (updateKind == UpdateKind::sync)
        graph.commit();
}

void PluginGraph::updateNoConnections()
{
    // Relaxed order is enough because the flag stands alone: no other data is published through
    // it. It has to be refreshed after an edit of the connections, or its reader would go by an
    // outdated answer.
    noConnections.store (graph.getConnections().empty(), std::memory_order_relaxed);
}

//==============================================================================
bool PluginGraph::adoptInstance (juce::AudioPluginInstance& instance, juce::String& error)
{
    if (auto* inner = dynamic_cast<ComboBoxProcessor*> (&instance))
    {
        // The inner ComboBox would sit one level below this one. With depth 1 here the inner depth
        // is 2, and if it reports 2 nested levels the sum tested is 4. A sum equal to the limit is
        // still allowed.
        const auto depth = comboBox.getNestingDepth() + 1;

        if (depth + inner->getNestedLevels() > ComboBoxProcessor::maxNestingDepth)
        {
            error = "ComboBoxes cannot be nested more than " + juce::String (ComboBoxProcessor::maxNestingDepth) + " levels deep";
            return false;
        }

        inner->setNestingDepth (depth);
    }

    // A built-in inside the graph tells and asks through the ComboBox's
    // root, whichever format made it.
    if (auto* builtin = dynamic_cast<InternalPlugin*> (&instance); builtin != nullptr && comboBox.getUi() != nullptr)
        builtin->setServices (comboBox.getUserSettings(), *comboBox.getUi());

    // Joined before the instance becomes a node, so its parameters share this graph's path lock
    // from the moment a path can reach them.
    joinParameterPaths (instance, pathLock);
    // setNonRealtime() acts only when the mode changes, so an instance that arrives later has to
    // be given the current mode here.
    instance.setNonRealtime (nonRealtime);
    return true;
}

int PluginGraph::countNodesNamed (const juce::String& name) const
{
    int count = 0;

    for (auto* node : graph.getNodes())
        if (auto* processor = node->getProcessor(); processor != nullptr && processor->getName() == name)
            ++count;

    return count;
}

void PluginGraph::addPlugin (const juce::PluginDescription& description, juce::Point<double> relativePosition)
{
    juce::String error;
    auto instance = ioNodeFormat->createInstanceFromDescription (description, graph.getSampleRate(), graph.getBlockSize(), error);

    if (instance == nullptr)
        return;

    instance->enableAllBuses();
    instance->setNonRealtime (nonRealtime);

    {
        // One lock covers adding the node and naming it, so path resolution never meets a node
        // that has no display name yet.
        const ParameterPathLock::ScopedStructureChange structure (pathLock);
        auto node = graph.addNode (std::move (instance));

        if (node == nullptr)
            return;

        node->properties.set (xProperty, relativePosition.x);
        node->properties.set (yProperty, relativePosition.y);
        node->properties.set (displayNameProperty, description.name);
    }

    graph.commit();
    changed();
}

void PluginGraph::addPluginAsync (const juce::PluginDescription& description, juce::Point<double> relativePosition)
{
    juce::WeakReference<PluginGraph> self (this);

    auto callback = [self, relativePosition] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
    {
        // The document may be gone by the time a plug-in is made; the
        // instance then goes with this callback.
        if (auto* document = self.get())
            document->addPluginCallback (std::move (instance), error, relativePosition);
    };

    const auto sampleRate = graph.getSampleRate();
    const auto blockSize = graph.getBlockSize();

    // An unknown format is refused at once by calling the callback with no instance. Otherwise I/O
    // nodes come from this graph's own format, the owner's built-ins from the owner, and the rest
    // from the plug-in manager. The branch taken may move the callback away, so it can't be used
    // after this chain.
    if (PluginFormats::find (description.pluginFormatName) == nullptr)
        callback (nullptr, PluginFormats::refusalFor (description.pluginFormatName));
    else if (description.pluginFormatName == PluginFormats::graphNodes().name)
        ioNodeFormat->createPluginInstanceAsync (description, sampleRate, blockSize, std::move (callback));
    else if (auto* builtIns = getOwnersBuiltins(); builtIns != nullptr && description.pluginFormatName == builtIns->getName())
        builtIns->createPluginInstanceAsync (description, sampleRate, blockSize, std::move (callback));
    else
        getPluginManager().formatManager.createPluginInstanceAsync (description, sampleRate, blockSize, std::move (callback));
}

PluginGraph::Node::Ptr PluginGraph::addPluginCallback (std::unique_ptr<juce::AudioPluginInstance> instance,
                                                       const juce::String& error,
                                                       juce::Point<double> relativePosition)
{
    auto reason = error;

    // A refusal by adoptInstance() replaces the reason, and resetting the instance lets the
    // failure path below report both cases.
    if (instance != nullptr && ! adoptInstance (*instance, reason))
        instance.reset();

    if (instance == nullptr)
    {
        comboBox.alert (true, TRANS ("Couldn't create plugin"), reason);
        return nullptr;
    }

    instance->enableAllBuses();

    const auto name = instance->getName();
    Node::Ptr node;

    {
        const ParameterPathLock::ScopedStructureChange structure (pathLock);
        // Counted before the new node is added, so it doesn't count itself: with two nodes named
        // Delay present, countNodesNamed() gives 2 and the new one is shown as Delay 3. The count
        // goes by processor names, not by display names.
        const auto number = 1 + countNodesNamed (name);
        node = graph.addNode (std::move (instance));

        if (node == nullptr)
            return nullptr;

        node->properties.set (xProperty, relativePosition.x);
        node->properties.set (yProperty, relativePosition.y);
        node->properties.set (displayNameProperty, name + " " + juce::String (number));
    }

    graph.commit();
    changed();
    return node;
}

//==============================================================================
bool PluginGraph::removeNode (NodeID nodeID)
{
    // Declared outside the locked block so that this reference keeps the node alive until after
    // the commit; the plug-in is not destroyed while the path lock is held.
    Node::Ptr removed;

    {
        const ParameterPathLock::ScopedStructureChange structure (pathLock);
        removed = graph.removeNode (nodeID);
    }

    graph.commit();
    // Refreshed directly rather than left to the graph's change message, which arrives later and
    // reaches this object only while it is registered as a listener.
    updateNoConnections();
    return removed != nullptr;
}

bool PluginGraph::addConnection (const Connection& connection)
{
    const auto added = graph.addConnection (connection);
    graph.commit();
    updateNoConnections();
    return added;
}

bool PluginGraph::removeConnection (const Connection& connection)
{
    const auto removed = graph.removeConnection (connection);
    graph.commit();
    updateNoConnections();
    return removed;
}

bool PluginGraph::disconnectNode (NodeID nodeID)
{
    const auto disconnected = graph.disconnectNode (nodeID);
    graph.commit();
    updateNoConnections();
    return disconnected;
}

juce::Point<double> PluginGraph::getNodeRelativePosition (NodeID nodeID) const
{
    if (auto* node = graph.getNodeForId (nodeID))
        return {(double) node->properties[xProperty], (double) node->properties[yProperty]};

    return {};
}

void PluginGraph::setNodeRelativePosition (NodeID nodeID, juce::Point<double> position)
{
    if (auto* node = graph.getNodeForId (nodeID))
    {
        // The position shares one property set with the display name, so writing it while a path
        // is being resolved could disturb that read. Values outside the range are pulled to its
        // ends, such as 1.2 to 1.0.
        const ParameterPathLock::ScopedStructureChange structure (pathLock);
        node->properties.set (xProperty, juce::jlimit (0.0, 1.0, position.x));
        node->properties.set (yProperty, juce::jlimit (0.0, 1.0, position.y));
    }
}

void PluginGraph::setNonRealtime (bool isNonRealtime)
{
    if (isNonRealtime == nonRealtime)
        return;

    nonRealtime = isNonRealtime;
    graph.setNonRealtime (isNonRealtime);
}

PluginGraph::Node::Ptr PluginGraph::findNodeByProcessorName (const juce::String& name) const
{
    for (auto* node : graph.getNodes())
        if (auto* processor = node->getProcessor(); processor != nullptr && processor->getName() == name)
            return node;

    return nullptr;
}

// Matches the stored label, such as Delay 2, and not the name the processor reports. The
// comparison is exact, including case, and the first match in node order is returned.
PluginGraph::Node::Ptr PluginGraph::findNodeByDisplayName (const juce::String& name) const
{
    for (auto* node : graph.getNodes())
        if (node->properties[displayNameProperty].toString() == name)
            return node;

    return nullptr;
}

void PluginGraph::setNodeProperty (Node& node, const juce::Identifier& name, const juce::var& value)
{
    const ParameterPathLock::ScopedStructureChange structure (pathLock);
    node.properties.set (name, value);
}

void PluginGraph::setNodeWindows (std::unique_ptr<NodeWindows> windows)
{
    if (nodeWindows != nullptr)
        nodeWindows->closeAll();

    nodeWindows = std::move (windows);
}

bool PluginGraph::closeAllNodeWindows()
{
    return nodeWindows != nullptr && nodeWindows->closeAll();
}

//==============================================================================
void PluginGraph::prepareGraph (double sampleRate, int blockSize)
{
    preparedSampleRate = sampleRate;
    preparedBlockSize = blockSize;
    graph.prepareToPlay (sampleRate, blockSize);
    // Set last, with release order, so that a thread reading true with acquire order also sees the
    // finished preparation.
    prepared.store (true, std::memory_order_release);
}

void PluginGraph::releaseGraph()
{
    prepared.store (false, std::memory_order_release);
    graph.releaseResources();
}

//==============================================================================
void PluginGraph::changed()
{
    // Sends a message on each call, even if the flag was already set, so listeners hear of later
    // edits too; setChangedFlag() sends one only when the flag flips.
    changedSinceSave = true;
    sendChangeMessage();
}

void PluginGraph::setChangedFlag (bool hasChanged)
{
    if (changedSinceSave == hasChanged)
        return;

    changedSinceSave = hasChanged;
    sendChangeMessage();
}

void PluginGraph::setFile (const juce::File& file)
{
    if (documentFile == file)
        return;

    // Goes through changed(), so pointing the document at another file marks it as unsaved;
    // takeFileWhenOk() writes documentFile itself to avoid that.
    documentFile = file;
    changed();
}

juce::String PluginGraph::getDocumentTitle() const
{
    return documentFile.existsAsFile() ? documentFile.getFileNameWithoutExtension() : juce::String ("Unnamed");
}

juce::Result PluginGraph::loadDocument (const juce::File& file)
{
    // The patch reader's limits hold for graph files too.
    auto xml = readPatchXml (file);

    if (xml == nullptr || ! xml->hasTagName (rootTag))
        return juce::Result::fail ("Not a valid graph file");

    // Refused before a node is made: a graph over the limit would take
    // minutes to build.
    if (const auto refusal = getLimitRefusal (*xml); refusal.isNotEmpty())
        return juce::Result::fail ("The graph file " + file.getFullPathName() + " " + refusal + "; it was not loaded.");

    // Up to here a refusal leaves the current graph untouched. The listener comes off so that the
    // restore is not taken for the user's edits; the posted step puts it back and clears the
    // changed flag.
    graph.removeChangeListener (this);
    restoreFromXml (*xml);
    postListeningStep();
    return juce::Result::ok();
}

juce::Result PluginGraph::saveDocument (const juce::File& file)
{
    const auto xml = createXml();
    const auto text = XmlWriter::toText (*xml);

    // Nothing is written that would not load again; the file it would
    // replace stays as it was.
    auto refusal = getLimitRefusal (*xml);

    if (refusal.isNotEmpty())
        refusal = "The graph " + refusal;
    else
        refusal = OutsideXml::findLimitPassed (*xml, text.getNumBytesAsUTF8(), "The graph");

    if (refusal.isNotEmpty())
    {
        // The node whose state is largest is what the user can change.
        juce::String largest;
        size_t largestSize = 0;

        for (auto* filter : xml->getChildWithTagNameIterator ("FILTER"))
        {
            // A FILTER without STATE counts as 0 bytes. With sizes 10, 40 and 40 the first 40 is
            // kept, because only a strictly larger one replaces it; if all are 0, no name is added
            // to the message.
            const auto size = filter->getChildElementAllSubText ("STATE", {}).getNumBytesAsUTF8();
            auto* plugin = filter->getChildByName ("PLUGIN");

            if (size > largestSize)
            {
                largestSize = size;
                largest = filter->getStringAttribute ("displayName", plugin != nullptr ? plugin->getStringAttribute ("name") : juce::String());
            }
        }

        if (largest.isNotEmpty())
            refusal << " (the largest state is that of " << largest.quoted() << ")";

        return juce::Result::fail (refusal + "; nothing was written.");
    }

    // JUCE writes the data to a temporary file and then swaps it in, so a write that fails doesn't
    // leave the old file half overwritten.
    if (! file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return juce::Result::fail ("Couldn't write to the file");

    return juce::Result::ok();
}

juce::Result PluginGraph::loadFrom (const juce::File& file)
{
    return takeFileWhenOk (loadDocument (file), file);
}

juce::Result PluginGraph::saveAs (const juce::File& file)
{
    return takeFileWhenOk (saveDocument (file), file);
}

juce::Result PluginGraph::takeFileWhenOk (juce::Result result, const juce::File& file)
{
    if (result.wasOk())
    {
        documentFile = file;
        setChangedFlag (false);
    }

    return result;
}

void PluginGraph::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    // A processor may report a change from a thread other than the message thread. Such a report
    // is posted, and dropped if the document is gone when it arrives.
    if (RealtimeThreads::isMessageThread())
    {
        changed();
        return;
    }

    juce::WeakReference<PluginGraph> self (this);
    juce::MessageManager::callAsync ([self]
                                     {
                                         if (auto* document = self.get())
                                             document->changed(); });
}

void PluginGraph::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &graph)
        return;

    changed();

    if (nodeWindows != nullptr)
        nodeWindows->closeWindowsOfRemovedNodes();

    // Catches connection edits made on the graph directly, without the methods above that refresh
    // the flag themselves.
    updateNoConnections();
}

//==============================================================================
int PluginGraph::resolveParameterPath (const juce::StringArray& words,
                                       int startIndex,
                                       MyParameter*& parameter,
                                       juce::AudioProcessor*& processor,
                                       int& parameterIndex)
{
    // Words before startIndex have been used up by outer levels. For the three words Layer, Delay
    // 1 and Time with startIndex 1, two remain: Delay 1 picks the node and Time the parameter.
    // Fewer than two can't name both.
    const auto remaining = words.size() - startIndex;

    if (remaining < 2)
        return resolvedNothing;

    const auto& word = words.getReference (startIndex);

    for (auto* node : graph.getNodes())
    {
        if (node->properties[displayNameProperty].toString() != word)
            continue;

        auto* nodeProcessor = node->getProcessor();

        // More than two words mean the path goes on inside a nested ComboBox, whose answer is
        // final: no further node is tried. With exactly two, the ComboBox is treated like another
        // plug-in and the last word is looked up among its own parameters.
        if (auto* inner = dynamic_cast<ComboBoxProcessor*> (nodeProcessor); inner != nullptr && remaining > 2)
            return inner->resolveParameterPath (words, startIndex + 1, parameter, processor, parameterIndex);

        if (remaining != 2)
            continue;

        // A negative index means no such parameter; the loop then goes on, since another node may
        // carry the same display name. The outputs are written only on a match, and parameter is
        // not touched at this level.
        const auto index = findPluginParameterIndex (words[startIndex + 1], nodeProcessor);

        if (index >= 0)
        {
            processor = nodeProcessor;
            parameterIndex = index;
            return resolvedPluginParameter;
        }
    }

    return resolvedNothing;
}

std::unique_ptr<NamePathTree> PluginGraph::buildParameterTree (const juce::String& prefix)
{
    auto tree = std::make_unique<NamePathTree> (prefix);

    for (auto* node : graph.getNodes())
    {
        auto* processor = node->getProcessor();
        // Built from the same display name that resolveParameterPath() compares, so the tree and
        // the path lookup have to keep using the same property.
        auto child = buildPluginParameterTree (*this, processor, node->properties[displayNameProperty].toString(), PluginFormats::addsMidiCcParameters (*processor));

        if (! child->children.isEmpty())
            tree->addChild (std::move (child));
    }

    return tree;
}
