/*
 * Gives each of the three layer kinds its fixed graph nodes and the links between them.
 * createGraphNodes makes the nodes, sets prepared and calls rebuildConnections, which the base
 * class calls again whenever a chain changes on a prepared layer. A relink starts from no links at
 * all: beginRelink drops them, the chain helpers link the inserts in order, and endRelink commits
 * the lot as one new render sequence. The instrument layer can also finish its block on the thread
 * that rendered it.
 */
#include "engine/layers/LayerKinds.h"

#include "builtins/framework/InternalPlugin.h"
#include "engine/layers/MasterSum.h"

using IOType = juce::AudioProcessorGraph::AudioGraphIOProcessor;

//==============================================================================
InstrumentProcessor::InstrumentProcessor (const LayerServices& layerServices,
                                          std::unique_ptr<juce::AudioProcessor> plugin,
                                          const juce::PluginDescription* description,
                                          bool checkKind,
                                          const juce::String& layerName,
                                          float mixGain,
                                          float pan)
    : LayerProcessor (layerServices, instrumentKind, layerName, std::move (plugin), mixGain, pan)
    , outputDelay (SampleDelay::getDescription())
{
    // The base constructor has taken the plug-in by now, so the parameter is empty and only
    // mainPlugin can be used.
    if (auto* builtin = dynamic_cast<InternalPlugin*> (mainPlugin))
        builtin->ownerLayer = this;

    if (mainPlugin != nullptr && description != nullptr)
        mainPluginInfo = std::make_unique<LayerPluginInfo> (mainPlugin, *description, checkKind);
}

InstrumentProcessor::~InstrumentProcessor() = default;

int InstrumentProcessor::getLatencySamples() const
{
    // Main plug-in plus audio inserts: 64 samples and inserts of 128 and 32 give 224. MIDI inserts
    // and outputDelay are not counted.
    return sumChainLatency (true);
}

void InstrumentProcessor::renderBlock() noexcept
{
    LayerProcessor::renderBlock();

    if (! finishesOnRenderThread)
        return;

    // On this thread the layer's buffer is in the cache still.
    outputDelay.processBlock (buffer, outputDelayMidi);
    updateMeters();

    // Comes last, as the delay above still changes the buffer.
    if (sumTicket != 0 && masterSum != nullptr)
        masterSum->ready (sumTicket);
}

bool InstrumentProcessor::createGraphNodes()
{
    audioOutNode = addIONode (IOType::audioOutputNode);
    midiInNode = addIONode (IOType::midiInputNode);
    midiOutNode = addIONode (IOType::midiOutputNode);
    mainNode = addMainPluginNode();
    delayNode = addAlignmentDelayNode();
    // Set before linking: from here on setMainPlugin puts a new plug-in straight into the graph
    // instead of keeping it pending.
    prepared = true;
    return rebuildConnections();
}

bool InstrumentProcessor::rebuildConnections()
{
    beginRelink();
    auto ok = true;

    // The MIDI chain ends at the layer's MIDI output and at the main
    // plug-in.
    const auto lastMidi = linkMidiChain (midiInNode->nodeID, ok);
    // The connect call stands left of && so that it still runs after an earlier link has failed.
    ok = connectMidi (lastMidi, midiOutNode->nodeID) && ok;
    auto lastAudio = juce::AudioProcessorGraph::NodeID();

    // Without a main plug-in the audio inserts stay unlinked and the delay node gets no input.
    if (mainNode != nullptr)
    {
        ok = connectMidi (lastMidi, mainNode->nodeID) && ok;
        // Inserts that allow MIDI get it from midiInNode, so it has not passed the MIDI inserts.
        lastAudio = linkAudioChain (mainNode->nodeID, ok);
        ok = connectStereo (lastAudio, delayNode->nodeID) && ok;
    }

    ok = connectStereo (delayNode->nodeID, audioOutNode->nodeID) && ok;
    return endRelink (ok);
}

//==============================================================================
MidiFxProcessor::MidiFxProcessor (const LayerServices& layerServices, const juce::String& layerName)
    : LayerProcessor (layerServices, midiKind, layerName, nullptr, 1.0f, 0.5f)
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
    beginRelink();
    auto ok = true;
    // With no inserts this returns midiInNode itself, and the input goes straight to the output.
    const auto lastMidi = linkMidiChain (midiInNode->nodeID, ok);
    ok = connectMidi (lastMidi, midiOutNode->nodeID) && ok;
    return endRelink (ok);
}

//==============================================================================
AudioFxProcessor::AudioFxProcessor (const LayerServices& layerServices, const juce::String& layerName, float mixGain, float pan)
    : LayerProcessor (layerServices, audioEffectKind, layerName, nullptr, mixGain, pan)
{
}

AudioFxProcessor::~AudioFxProcessor() = default;

int AudioFxProcessor::getLatencySamples() const
{
    return sumChainLatency (false);
}

bool AudioFxProcessor::createGraphNodes()
{
    audioInNode = addIONode (IOType::audioInputNode);
    audioOutNode = addIONode (IOType::audioOutputNode);
    // linkAudioChain reads this node for inserts that allow MIDI, so it must exist before the
    // first relink.
    midiInNode = addIONode (IOType::midiInputNode);
    delayNode = addAlignmentDelayNode();
    prepared = true;
    return rebuildConnections();
}

bool AudioFxProcessor::rebuildConnections()
{
    beginRelink();
    auto ok = true;

    const auto lastAudio = linkAudioChain (audioInNode->nodeID, ok);
    ok = connectStereo (lastAudio, delayNode->nodeID) && ok;
    ok = connectStereo (delayNode->nodeID, audioOutNode->nodeID) && ok;
    return endRelink (ok);
}
