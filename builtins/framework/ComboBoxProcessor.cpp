#include "builtins/framework/ComboBoxProcessor.h"

#include "core/EngineEdition.h"
#include "core/PatchXml.h"
#include "platform/RealtimeThreads.h"

#include <functional>
#include <map>
#include <vector>

juce::PluginDescription ComboBoxProcessor::getDescription()
{
    return info.describe();
}

ComboBoxProcessor::ComboBoxProcessor (const juce::PluginDescription& description)
    : InternalPlugin (description)
{
    acceptsMidiFlag = true;
    producesMidiFlag = true;

    // The graph takes this processor's channel counts, 44100 Hz and
    // 512-sample blocks before it makes its I/O nodes.
    pluginGraph = std::make_unique<PluginGraph> (*this);
    pluginGraph->graph.addChangeListener (this);
}

ComboBoxProcessor::~ComboBoxProcessor()
{
    // Node windows reach the graph through this processor as they close (a
    // bus-layout dialog prepares the graph again), so they go while it is
    // whole.
    pluginGraph->closeAllNodeWindows();
    pluginGraph->graph.removeChangeListener (this);
    pluginGraph.reset();
}

void ComboBoxProcessor::updateLatency()
{
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
    const auto& graph = pluginGraph->graph;

    std::map<juce::uint32, std::vector<juce::uint32>> audioSources;
    juce::uint32 output = 0;

    for (const auto& connection : graph.getConnections())
        if (! connection.source.isMIDI())
            audioSources[connection.destination.nodeID.uid].push_back (connection.source.nodeID.uid);

    for (auto* node : graph.getNodes())
        if (auto* io = dynamic_cast<IO*> (node->getProcessor()); io != nullptr && io->getType() == IO::audioOutputNode)
            output = node->nodeID.uid;

    // Longest path into each node, each node once: the graph has no cycles
    // (the framework refuses connections that would make one).
    std::map<juce::uint32, int> latencyAfter;

    std::function<int (juce::uint32)> pathLatency = [&] (juce::uint32 uid)
    {
        if (auto known = latencyAfter.find (uid); known != latencyAfter.end())
            return known->second;

        latencyAfter[uid] = 0; // a guard, should a cycle ever appear
        auto longestInput = 0;

        for (auto source : audioSources[uid])
            longestInput = juce::jmax (longestInput, pathLatency (source));

        auto* node = graph.getNodeForId (juce::AudioProcessorGraph::NodeID (uid));
        const auto own = node != nullptr && node->getProcessor() != nullptr ? node->getProcessor()->getLatencySamples() : 0;
        return latencyAfter[uid] = longestInput + own;
    };

    setLatencySamples (output != 0 ? pathLatency (output) : 0);
}

//==============================================================================
void ComboBoxProcessor::setNestingDepth (int depth)
{
    nestingDepth = depth;

    for (auto* node : pluginGraph->graph.getNodes())
        if (auto* inner = dynamic_cast<ComboBoxProcessor*> (node->getProcessor()))
            inner->setNestingDepth (depth + 1);
}

int ComboBoxProcessor::getNestedLevels() const
{
    int levels = 0;

    for (auto* node : pluginGraph->graph.getNodes())
        if (auto* inner = dynamic_cast<ComboBoxProcessor*> (node->getProcessor()))
            levels = juce::jmax (levels, 1 + inner->getNestedLevels());

    return levels;
}

//==============================================================================
void ComboBoxProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    lastSampleRate = sampleRate;
    lastBlockSize = maximumExpectedSamplesPerBlock;
    pluginGraph->prepareGraph (sampleRate, maximumExpectedSamplesPerBlock);

    // Plug-ins may report their latency only once prepared.
    updateLatency();
}

void ComboBoxProcessor::releaseResources()
{
    pluginGraph->releaseGraph();
}

void ComboBoxProcessor::reset()
{
    pluginGraph->graph.reset();
}

void ComboBoxProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    pluginGraph->graph.setPlayHead (newPlayHead);
}

void ComboBoxProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    InternalPlugin::setNonRealtime (isNonRealtime);

    // The AAX build's older engine keeps the flag to itself: its nested
    // graph, and every node in it, never hears of offline rendering.
    if (! EngineEdition::isAaxEngine)
        pluginGraph->setNonRealtime (isNonRealtime);
}

//==============================================================================
void ComboBoxProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // An unprepared graph has nothing to render.
    if (! pluginGraph->isGraphPrepared())
    {
        buffer.clear();
        midi.clear();
        return;
    }

    if (pluginGraph->hasNoConnections())
        buffer.clear();

    pluginGraph->graph.processBlock (buffer, midi);

    const auto numSamples = buffer.getNumSamples();

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        juce::FloatVectorOperations::clip (samples, samples, -2.0f, 2.0f, numSamples);
    }
}

//==============================================================================
void ComboBoxProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    writeBinaryXml (*pluginGraph->createXml(), destData);
}

void ComboBoxProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (RealtimeThreads::isMessageThread())
    {
        restoreState (data, sizeInBytes);
        return;
    }

    // Nodes are made (hosted plug-ins among them) and the graph is edited on
    // the message thread only.
    juce::MemoryBlock copy (data, data != nullptr ? (size_t) juce::jmax (0, sizeInBytes) : 0);
    juce::WeakReference<ComboBoxProcessor> self (this);

    juce::MessageManager::callAsync ([self, copy]
                                     {
                                         if (auto* comboBox = self.get())
                                             comboBox->restoreState (copy.getData(), (int) copy.getSize()); });
}

void ComboBoxProcessor::restoreState (const void* data, int sizeInBytes)
{
    auto& graph = *pluginGraph;

    juce::String refusal;

    if (auto xml = data != nullptr && sizeInBytes > 0 ? parseBinaryPatchXml (data, (size_t) sizeInBytes, &refusal, "the state of a ComboBox") : nullptr)
    {
        graph.restoreFromXml (*xml);

        // A graph already prepared this way has prepared its new nodes in
        // the restore; preparing it again would only rebuild its render
        // sequence once more.
        if (! graph.isPreparedFor (lastSampleRate, lastBlockSize))
            graph.prepareGraph (lastSampleRate, lastBlockSize);
    }
    else
    {
        // The reader's reason first: it names what was wrong.
        const auto cause = refusal.isNotEmpty() ? refusal.substring (0, 1).toUpperCase() + refusal.substring (1)
                                                : juce::String ("The state of a ComboBox could not be read");
        graph.setLoadErrors ({cause + "; its graph was left as it was."});
    }

    updateLatency();

    if (ownerProcessor != nullptr)
        ownerProcessor->addLoadErrors (graph.getLoadErrors());
}

//==============================================================================
int ComboBoxProcessor::resolveParameterPath (const juce::StringArray& words,
                                             int firstWord,
                                             MyParameter*& parameter,
                                             juce::AudioProcessor*& plugin,
                                             int& parameterIndex)
{
    return pluginGraph->resolveParameterPath (words, firstWord, parameter, plugin, parameterIndex);
}

std::unique_ptr<NamePathTree> ComboBoxProcessor::buildParameterTree (const juce::String& nodeName)
{
    return pluginGraph->buildParameterTree (nodeName);
}
