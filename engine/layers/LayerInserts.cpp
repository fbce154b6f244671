// A layer's plug-in graph: the insert chains, the main plug-in, the links
// between the nodes, the latency of the layer's audio path and the restore of
// the main plug-in's state. Message thread, except getLatencySamples.
#include "engine/layers/LayerProcessor.h"

#include "builtins/framework/EmbeddedEngine.h"
#include "builtins/framework/InternalPlugin.h"
#include "engine/layers/LatencyAlignment.h"
#include "engine/layers/LayerLinks.h"
#include "hosting/PluginFormats.h"
#include "hosting/PluginPrograms.h"
#include "platform/RealtimeThreads.h"

#include <utility>

using Node = juce::AudioProcessorGraph::Node;
using NodeID = juce::AudioProcessorGraph::NodeID;
using UpdateKind = juce::AudioProcessorGraph::UpdateKind;

namespace
{
const juce::Identifier allowMidiInProperty ("allowMidiIn");

juce::PluginDescription describe (const juce::AudioProcessor& plugin, const juce::PluginDescription* description)
{
    if (description != nullptr)
        return *description;

    if (auto* instance = dynamic_cast<const juce::AudioPluginInstance*> (&plugin))
        return instance->getPluginDescription();

    juce::PluginDescription d;
    d.name = d.descriptiveName = plugin.getName();
    return d;
}
} // namespace

//==============================================================================
// Slots.

int LayerProcessor::getNumInserts (bool isMidi) const noexcept
{
    return isMidi ? midiInsertNodes.size() : audioInsertNodes.size();
}

juce::AudioProcessor* LayerProcessor::getInsertPlugin (bool isMidi, int index) const noexcept
{
    return (isMidi ? midiInsertPlugins : audioInsertPlugins)[index];
}

juce::AudioProcessorGraph::Node* LayerProcessor::getInsertNode (bool isMidi, int index) const noexcept
{
    return (isMidi ? midiInsertNodes : audioInsertNodes)[index].get();
}

void LayerProcessor::adoptPlugin (juce::AudioProcessor& plugin)
{
    if (auto* builtin = dynamic_cast<InternalPlugin*> (&plugin))
        builtin->ownerLayer = this;

    joinParameterPaths (plugin, services.pathLock);

    plugin.setNonRealtime (nonRealtime);

    // Before the plug-in can render at all, the layer leaves the audio
    // thread (updateRenderPlacement may give it back once the graph holds
    // only the program's own code again).
    if (! rendersOnlyOwnCode (plugin) && mayRenderOnAudioThread())
    {
        const juce::ScopedLock sl (services.renderLock);
        audioThreadRenderable.store (false);
    }
}

bool LayerProcessor::addMidiInsert (std::unique_ptr<juce::AudioProcessor> plugin, const juce::PluginDescription* description, bool checkKind)
{
    return hasMidiChain() && appendInsert (true, std::move (plugin), description, checkKind);
}

bool LayerProcessor::addAudioInsert (std::unique_ptr<juce::AudioProcessor> plugin, const juce::PluginDescription* description, bool checkKind)
{
    return hasAudioChain() && appendInsert (false, std::move (plugin), description, checkKind);
}

bool LayerProcessor::addInsert (bool isMidi, std::unique_ptr<juce::AudioProcessor> plugin, const juce::PluginDescription* description, bool checkKind)
{
    return isMidi ? addMidiInsert (std::move (plugin), description, checkKind)
                  : addAudioInsert (std::move (plugin), description, checkKind);
}

bool LayerProcessor::removeMidiInsert (int index)
{
    return hasMidiChain() && removeInsertAt (true, index);
}

bool LayerProcessor::removeAudioInsert (int index)
{
    return hasAudioChain() && removeInsertAt (false, index);
}

bool LayerProcessor::appendInsert (bool isMidi, std::unique_ptr<juce::AudioProcessor> plugin, const juce::PluginDescription* description, bool checkKind)
{
    if (plugin == nullptr)
        return false;

    adoptPlugin (*plugin);
    auto info = std::make_unique<LayerPluginInfo> (plugin.get(), describe (*plugin, description), checkKind);
    auto* raw = plugin.get();
    const auto acceptsMidi = raw->acceptsMidi();

    // The graph prepares the node with its own rate and block size.
    auto node = graph->addNode (std::move (plugin), {}, UpdateKind::async);

    if (node == nullptr)
        return false;

    if (! isMidi)
        node->properties.set (allowMidiInProperty, acceptsMidi);

    {
        const ChainEdit edit (*this);
        chainPlugins (isMidi).add (raw);
        chainInfos (isMidi).add (info.release());
        chainNodes (isMidi).add (node);
    }

    if (prepared && chainLinkHolds > 0)
        chainLinkPending = true;
    else if (prepared)
        rebuildConnections();

    return true;
}

LayerProcessor::ChainLinkHold::~ChainLinkHold()
{
    if (--layer.chainLinkHolds == 0 && std::exchange (layer.chainLinkPending, false) && layer.prepared)
        layer.rebuildConnections();
}

bool LayerProcessor::removeInsertAt (bool isMidi, int index)
{
    auto& nodes = chainNodes (isMidi);

    if (! juce::isPositiveAndBelow (index, nodes.size()))
        return false;

    Node::Ptr node = nodes[index];

    {
        const ChainEdit edit (*this);
        chainPlugins (isMidi).remove (index);
        chainInfos (isMidi).remove (index);
        nodes.remove (index);
    }

    // The plug-in goes with the last render sequence that still holds its
    // node, always on the message thread.
    graph->removeNode (node->nodeID, UpdateKind::async);

    if (prepared)
        rebuildConnections();

    return true;
}

bool LayerProcessor::removeInsert (bool isMidi, int index)
{
    if (! juce::isPositiveAndBelow (index, getNumInserts (isMidi)))
        return false;

    {
        // The path lock first: the audio thread never waits for path readers.
        const ParameterPathLock::ScopedStructureChange structure (services.pathLock);
        const juce::ScopedLock sl (services.renderLock);
        removeInsertAt (isMidi, index);
    }

    services.links.removeInsertLinks (*this, isMidi, index);
    return true;
}

bool LayerProcessor::moveInsert (bool isMidi, int from, int to)
{
    const auto numInserts = getNumInserts (isMidi);

    if (! juce::isPositiveAndBelow (from, numInserts) || to < 0)
        return false;

    to = juce::jmin (to, numInserts - 1);

    if (from == to)
        return false;

    {
        const ChainEdit edit (*this);
        chainPlugins (isMidi).move (from, to);
        chainInfos (isMidi).move (from, to);
        chainNodes (isMidi).move (from, to);
    }

    if (prepared)
        rebuildConnections();

    services.links.renumberInsertLinks (*this, isMidi, from, to);
    return true;
}

bool LayerProcessor::replaceAudioInsert (int index, std::unique_ptr<juce::AudioProcessor> plugin, const juce::PluginDescription* description, bool checkKind)
{
    return replaceInsert (false, index, std::move (plugin), description, checkKind);
}

bool LayerProcessor::replaceMidiInsert (int index, std::unique_ptr<juce::AudioProcessor> plugin, const juce::PluginDescription* description, bool checkKind)
{
    return replaceInsert (true, index, std::move (plugin), description, checkKind);
}

bool LayerProcessor::replaceInsert (bool isMidi, int index, std::unique_ptr<juce::AudioProcessor> plugin, const juce::PluginDescription* description, bool checkKind)
{
    if (plugin == nullptr || ! juce::isPositiveAndBelow (index, getNumInserts (isMidi)))
        return false;

    adoptPlugin (*plugin);
    auto info = std::make_unique<LayerPluginInfo> (plugin.get(), describe (*plugin, description), checkKind);
    auto* raw = plugin.get();

    const ParameterPathLock::ScopedStructureChange structure (services.pathLock);
    const juce::ScopedLock sl (services.renderLock);

    Node::Ptr oldNode = chainNodes (isMidi)[index];
    oldNode->setBypassed (true);

    auto node = graph->addNode (std::move (plugin), {}, UpdateKind::async);

    if (node == nullptr)
        return false;

    if (! isMidi)
        node->properties.set (allowMidiInProperty, raw->acceptsMidi());

    {
        const ChainEdit edit (*this);
        chainPlugins (isMidi).set (index, raw);
        chainInfos (isMidi).set (index, info.release());
        chainNodes (isMidi).set (index, node);
    }

    graph->removeNode (oldNode->nodeID, UpdateKind::async);

    if (prepared)
        rebuildConnections();

    return true;
}

bool LayerProcessor::isInsertBypassed (bool isMidi, int index) const
{
    auto* node = getInsertNode (isMidi, index);
    return node != nullptr && node->isBypassed();
}

bool LayerProcessor::setInsertBypassed (bool isMidi, int index, bool bypassed)
{
    auto* node = getInsertNode (isMidi, index);

    if (node == nullptr || node->isBypassed() == bypassed)
        return false;

    node->setBypassed (bypassed);

    // A plug-in not of our own switched in or out is a new path for what
    // follows it.
    midiFilter.requestPedalsAgain();
    return true;
}

bool LayerProcessor::getInsertAllowMidiIn (int index) const
{
    auto* node = getInsertNode (false, index);
    return node != nullptr && (bool) node->properties.getWithDefault (allowMidiInProperty, false);
}

bool LayerProcessor::setInsertAllowMidiIn (int index, bool allow)
{
    auto* node = getInsertNode (false, index);

    if (node == nullptr)
        return false;

    node->properties.set (allowMidiInProperty, allow);

    // Before preparation the links are made with the fixed nodes.
    return ! prepared || rebuildConnections();
}

bool LayerProcessor::audioInsertAcceptsMidi (int index) const
{
    auto* plugin = getInsertPlugin (false, index);
    return plugin != nullptr && plugin->acceptsMidi();
}

LayerPluginInfo* LayerProcessor::getPluginInfo (const juce::AudioProcessor* plugin) const noexcept
{
    if (plugin == nullptr)
        return nullptr;

    if (plugin == mainPlugin)
        return mainPluginInfo.get();

    auto index = audioInsertPlugins.indexOf (const_cast<juce::AudioProcessor*> (plugin));

    if (index >= 0)
        return audioInsertInfos[index];

    index = midiInsertPlugins.indexOf (const_cast<juce::AudioProcessor*> (plugin));
    return index >= 0 ? midiInsertInfos[index] : nullptr;
}

//==============================================================================
// The main plug-in.

void LayerProcessor::setMainPlugin (std::unique_ptr<juce::AudioProcessor> plugin, const juce::PluginDescription* description, bool checkKind)
{
    if (plugin == nullptr || kind != instrumentKind)
        return;

    adoptPlugin (*plugin);
    plugin->setPlayHead (graph->getPlayHead());
    auto info = std::make_unique<LayerPluginInfo> (plugin.get(), describe (*plugin, description), checkKind);
    auto* raw = plugin.get();

    const ParameterPathLock::ScopedStructureChange structure (services.pathLock);
    const juce::ScopedLock sl (services.renderLock);

    {
        const ChainEdit edit (*this);
        mainPlugin = raw;
    }

    mainPluginInfo = std::move (info);

    if (! prepared)
    {
        // Not in the graph yet: it enters with the fixed nodes.
        pendingMainPlugin = std::move (plugin);
        return;
    }

    if (mainNode != nullptr)
        graph->removeNode (mainNode->nodeID, UpdateKind::async);

    mainNode = graph->addNode (std::move (plugin), {}, UpdateKind::async);
    rebuildConnections();
}

void LayerProcessor::storeMainPluginState()
{
    if (mainPlugin == nullptr)
        return;

    stateBlob.reset();
    mainPlugin->getStateInformation (stateBlob);
}

void LayerProcessor::restorePluginState()
{
    if (mainPlugin == nullptr)
        return;

    auto& plugin = *mainPlugin;

    // A restore may change what paths reach inside the plug-in (a ComboBox
    // rebuilds its graph), so path readers wait; the path lock comes first,
    // as at every structure change. The layer's graph leaves the plug-in
    // alone meanwhile (silent for those blocks), so a restore never overlaps
    // a block of it and the layer's thread never waits for it.
    const ParameterPathLock::ScopedStructureChange structure (services.pathLock);
    const RealtimeGraph::ScopedNodeExclusion exclusion (*graph, &plugin);

    if (midiBank <= 0 && midiProg <= 0)
    {
        if (! pluginStateIsSingleProgram)
        {
            // A VST 2 program record holds one program's state.
            auto* record = mainPluginInfo != nullptr ? PluginFormats::find (mainPluginInfo->description.pluginFormatName) : nullptr;
            pluginStateIsSingleProgram = record != nullptr && record->stateHoldsOneProgram != nullptr
                                         && record->stateHoldsOneProgram (stateBlob);
        }

        if (pluginStateIsSingleProgram)
        {
            currentProgram = 0;
            plugin.setCurrentProgram (0);
            plugin.setCurrentProgramStateInformation (stateBlob.getData(), (int) stateBlob.getSize());
            return;
        }

        if (stateBlob.getSize() > 0)
        {
            plugin.setStateInformation (stateBlob.getData(), (int) stateBlob.getSize());
            setCurrentProgramAfterState (plugin, currentProgram);
        }
        else
        {
            setCurrentProgramIfValid (plugin, currentProgram);
        }

        return;
    }

    // An unprepared plug-in must not render; the loaders restore after the
    // layer was prepared.
    if (! prepared)
        return;

    juce::MidiBuffer midi;

    if (midiBank > 0)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 0, ((midiBank - 1) >> 7) & 0x7f), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 32, (midiBank - 1) & 0x7f), 0);
    }

    if (midiProg > 0)
        midi.addEvent (juce::MidiMessage::programChange (1, (midiProg - 1) & 0x7f), 0);

    // Stereo, or as many channels as the plug-in has, so it never writes
    // past the buffer.
    const auto numChannels = juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> scratch (numChannels, 512);
    scratch.clear();
    plugin.processBlock (scratch, midi);
}

void LayerProcessor::applyNoPitchShift (int value)
{
    for (auto* plugin : midiInsertPlugins)
    {
        if (plugin->getName() != "VERORid")
            continue;

        for (auto* parameter : plugin->getParameters())
        {
            auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);

            if (withId != nullptr && (withId->paramID == "cc127" || withId->paramID == "passPB" || withId->paramID == "passCC"))
            {
                parameter->setValue (0.0f);
                parameter->sendValueChangedMessageToListeners (0.0f);
            }
        }
    }

    if (kind == instrumentKind && mainPluginInfo != nullptr && mainPluginInfo->kind == LayerPluginInfo::embeddedEngine)
        if (auto* embedded = EmbeddedEngine::find (mainPlugin))
            embedded->applyNoPitchShift (value);
}

//==============================================================================
// Latency. The audio thread calls this for the alignment: it only tries the
// chain lock and keeps the last sum while the message thread edits a chain.

int LayerProcessor::sumChainLatency (bool withMainPlugin) const noexcept
{
    const auto onMessageThread = RealtimeThreads::isMessageThread();

    if (onMessageThread)
        chainLock.enter();
    else if (! chainLock.tryEnter())
        return lastLatency.load (std::memory_order_relaxed);

    auto total = withMainPlugin && mainPlugin != nullptr ? mainPlugin->getLatencySamples() : 0;

    for (auto* plugin : audioInsertPlugins)
        total += plugin->getLatencySamples();

    chainLock.exit();

    lastLatency.store (total, std::memory_order_relaxed);
    return total;
}

//==============================================================================
// Links.

void LayerProcessor::beginRelink()
{
    linkUpdate = UpdateKind::async;

    // Every link goes: removed one by one rather than node by node, as
    // disconnecting a node searches all the graph's links.
    for (const auto& connection : graph->getConnections())
        graph->removeConnection (connection, linkUpdate);
}

bool LayerProcessor::endRelink (bool ok)
{
    linkUpdate = UpdateKind::sync;

    // One rebuild of the render sequence for all the changes since
    // beginRelink; the next block plays the new chain.
    graph->commit();
    midiFilter.requestPedalsAgain();
    LatencyAlignment::reserveRoom (services.layers);
    updateRenderPlacement();
    return ok;
}

NodeID LayerProcessor::linkMidiChain (NodeID source, bool& ok)
{
    auto previous = source;

    for (auto* node : midiInsertNodes)
    {
        ok = connectMidi (previous, node->nodeID) && ok;
        previous = node->nodeID;
    }

    return previous;
}

NodeID LayerProcessor::linkAudioChain (NodeID source, bool& ok)
{
    auto previous = source;

    for (auto* node : audioInsertNodes)
    {
        if ((bool) node->properties.getWithDefault (allowMidiInProperty, false))
            ok = connectMidi (midiInNode->nodeID, node->nodeID) && ok;

        ok = connectStereo (previous, node->nodeID) && ok;
        previous = node->nodeID;
    }

    return previous;
}
