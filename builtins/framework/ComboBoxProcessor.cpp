#include "builtins/framework/ComboBoxProcessor.h"

#include "builtins/framework/BuiltinCatalogue.h"
#include "platform/RealtimeThreads.h"

juce::PluginDescription ComboBoxProcessor::getDescription()
{
    return BuiltinCatalogue::describe ("ComboBox");
}

ComboBoxProcessor::ComboBoxProcessor (const juce::PluginDescription& description)
    : InternalPlugin (description)
{
    acceptsMidiFlag = true;
    producesMidiFlag = true;

    // The graph takes this processor's channel counts, 44100 Hz and
    // 512-sample blocks before it makes its I/O nodes.
    pluginGraph = std::make_unique<PluginGraph> (*this);
}

ComboBoxProcessor::~ComboBoxProcessor()
{
    pluginGraph.reset();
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
    copyXmlToBinary (*pluginGraph->createXml(), destData);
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
                                             comboBox->restoreState (copy.getData(), (int) copy.getSize());
                                     });
}

void ComboBoxProcessor::restoreState (const void* data, int sizeInBytes)
{
    auto& graph = *pluginGraph;

    if (auto xml = data != nullptr && sizeInBytes > 0 ? getXmlFromBinary (data, sizeInBytes) : nullptr)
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
        graph.setLoadErrors ({ "The state of a ComboBox could not be read; its graph was left as it was." });
    }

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
