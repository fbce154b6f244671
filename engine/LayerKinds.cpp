/*
 * Defines how the three kinds of layer wire their graphs. Each createGraphNodes adds the nodes,
 * marks the layer prepared and calls rebuildConnections, which drops the old links and makes the
 * basic ones again. An instrument layer runs from MIDI input through the main plug-in and the
 * alignment delay to the audio output; an audio effect layer runs from audio input through the
 * delay to the output; a MIDI layer links its input straight to its output.
 */
#include "LayerKinds.h"

#include "builtins/framework/InternalPlugin.h"

using IOType = juce::AudioProcessorGraph::AudioGraphIOProcessor;

//==============================================================================
InstrumentProcessor::InstrumentProcessor (PlexaProcessor& ownerProcessor,
                                          std::unique_ptr<juce::AudioProcessor> plugin,
                                          const juce::String& layerName,
                                          float mixGain,
                                          float pan)
    : LayerProcessor (ownerProcessor, instrumentKind, layerName, std::move (plugin), mixGain, pan),
      outputDelay (SampleDelay::getDescription())
{
    // The base class has taken the plug-in over by now, so mainPlugin is used instead of the
    // moved-from argument. The cast gives null for a hosted plug-in or for none, and those get no
    // owner.
    if (auto* builtin = dynamic_cast<InternalPlugin*> (mainPlugin))
        builtin->ownerLayer = this;
}

InstrumentProcessor::~InstrumentProcessor() = default;

int InstrumentProcessor::getLatencySamples() const
{
    return mainPlugin != nullptr ? mainPlugin->getLatencySamples() : 0;
}

bool InstrumentProcessor::createGraphNodes()
{
    // The input, output and delay nodes must exist before rebuildConnections, which uses their IDs
    // without a check; only the main node may be missing there.
    audioOutNode = addIONode (IOType::audioOutputNode);
    midiInNode = addIONode (IOType::midiInputNode);
    midiOutNode = addIONode (IOType::midiOutputNode);
    mainNode = addMainPluginNode();
    delayNode = addAlignmentDelayNode();
    prepared = true;
    return rebuildConnections();
}

bool InstrumentProcessor::rebuildConnections()
{
    // Clearing every link of these nodes first lets this run again on a graph that is already
    // wired.
    for (auto* node : { audioOutNode.get(), midiInNode.get(), midiOutNode.get(), mainNode.get(), delayNode.get() })
        if (node != nullptr)
            graph->disconnectNode (node->nodeID);

    // The MIDI input feeds the main plug-in only. Nothing reads an
    // instrument layer's MIDI output, and a second link from the same source
    // makes the framework's graph copy the MIDI buffer by assignment, which
    // allocates in every block.
    auto ok = true;

    if (mainNode != nullptr)
    {
        ok = connectMidi (midiInNode->nodeID, mainNode->nodeID);
        // The call stands left of && so that the audio link is still tried when the MIDI link
        // failed; ok then reports whether both succeeded.
        ok = connectStereo (mainNode->nodeID, delayNode->nodeID) && ok;
    }

    // Made without a main plug-in too, so the delay already leads to the output when one is put
    // in.
    return connectStereo (delayNode->nodeID, audioOutNode->nodeID) && ok;
}

//==============================================================================
MidiFxProcessor::MidiFxProcessor (PlexaProcessor& ownerProcessor, const juce::String& layerName)
    : LayerProcessor (ownerProcessor, midiKind, layerName, nullptr, 1.0f, 0.5f)
{
}

MidiFxProcessor::~MidiFxProcessor() = default;

bool MidiFxProcessor::createGraphNodes()
{
    midiInNode = addIONode (IOType::midiInputNode);
    midiOutNode = addIONode (IOType::midiOutputNode);
    prepared = true;
    return rebuildConnections();
}

bool MidiFxProcessor::rebuildConnections()
{
    // Clearing the input node is enough to remove the one link made below, since it starts there.
    graph->disconnectNode (midiInNode->nodeID);
    return connectMidi (midiInNode->nodeID, midiOutNode->nodeID);
}

//==============================================================================
AudioFxProcessor::AudioFxProcessor (PlexaProcessor& ownerProcessor, const juce::String& layerName, float mixGain, float pan)
    : LayerProcessor (ownerProcessor, audioEffectKind, layerName, nullptr, mixGain, pan)
{
}

AudioFxProcessor::~AudioFxProcessor() = default;

bool AudioFxProcessor::createGraphNodes()
{
    audioInNode = addIONode (IOType::audioInputNode);
    audioOutNode = addIONode (IOType::audioOutputNode);
    midiInNode = addIONode (IOType::midiInputNode);
    delayNode = addAlignmentDelayNode();
    prepared = true;
    return rebuildConnections();
}

bool AudioFxProcessor::rebuildConnections()
{
    // The MIDI input is cleared along with the audio nodes, but only the audio path is linked
    // again below.
    for (auto* node : { audioInNode.get(), audioOutNode.get(), midiInNode.get(), delayNode.get() })
        graph->disconnectNode (node->nodeID);

    auto ok = connectStereo (audioInNode->nodeID, delayNode->nodeID);
    return connectStereo (delayNode->nodeID, audioOutNode->nodeID) && ok;
}
