#include "engine/layers/LayerProcessor.h"

#include "builtins/framework/InternalPlugin.h"
#include "builtins/framework/SampleDelay.h"
#include "core/MidiRoom.h"
#include "core/SampleChecks.h"
#include "engine/EngineEvents.h"
#include "engine/layers/LayerKinds.h"

#include <atomic>
#include <cmath>
#include <utility>

namespace
{
float gainToNormalisedLevel (float gain) noexcept
{
    auto dB = gain > 0.0f ? juce::jmax (-40.0f, 20.0f * std::log10 (gain)) : -40.0f;
    return juce::jlimit (0.0f, 1.0f, (dB + 40.0f) / 50.0f);
}

// A layer's address may be taken by the next one made after it is freed:
// layers tell their MIDI sources apart by a number instead.
juce::uint64 nextInstanceNumber() noexcept
{
    static std::atomic<juce::uint64> last{0};
    return ++last;
}
} // namespace

LayerProcessor::LayerProcessor (const LayerServices& layerServices,
                                int layerKind,
                                const juce::String& layerName,
                                std::unique_ptr<juce::AudioProcessor> plugin,
                                float mixGain,
                                float pan)
    : kind (layerKind)
    , name (layerName)
    , services (layerServices)
    , graph (std::make_unique<RealtimeGraph>())
    , mainPlugin (plugin.get())
    , pendingMainPlugin (std::move (plugin))
    , unsoundOutputNotice (std::make_unique<AudioThreadEvents::Notice> (layerServices.broadcasters.audioThreadEvents, [this]
                                                                        { reportUnsoundOutput(); }))
    , instanceNumber (nextInstanceNumber())
{
    // What its paths reach in the main plug-in answers to the engine's lock.
    if (mainPlugin != nullptr)
        joinParameterPaths (*mainPlugin, services.pathLock);

    mixLevel.setLabel ("dB");
    mixLevel.setValue (gainToNormalisedLevel (mixGain), false);
    mixGain = layerGainWithinRange (mixLevel, mixGain);
    levelTarget.store (mixGain);
    levelRamp.setCurrentAndTargetValue (mixGain);

    panPos.setLabel ("%");
    pan = std::isfinite (pan) ? juce::jlimit (0.0f, 1.0f, pan) : 0.5f;
    panTarget.store (pan);
    panRamp.setCurrentAndTargetValue (pan);
    panPos.setValue (panPos.normalise (pan * 200.0f - 100.0f), false);

    for (int i = 0; i < numSends; ++i)
    {
        auto gain = i == 0 ? 1.0f : 0.0f;
        sendTargets[(size_t) i].store (gain);
        sendRamps[(size_t) i].setCurrentAndTargetValue (gain);

        auto* send = sendParameters.add (new MyParameter (i, -40.0f, 10.0f, i == 0 ? 0.0f : -40.0f));
        send->setLabel ("dB");
    }

    attachLevelCallbacks();

    renderSettings.resize ((size_t) maxPartSettings);
    mixSettings.resize ((size_t) maxPartSettings);

    // The volume controller moves the master layer's level on the audio
    // thread; its listeners hear of it without a message posted from there.
    mixLevel.deliverChangesThrough (services.broadcasters.audioThreadEvents);
    panPos.deliverChangesThrough (services.broadcasters.audioThreadEvents);

    for (auto* send : sendParameters)
        send->deliverChangesThrough (services.broadcasters.audioThreadEvents);

    velocityCurve.table.resize (velocityCurveSize);
    velocityCurve.curve.changeCallback = [this]
    {
        velocityCurve.curve.fillTable (velocityCurve.table);
        publishMidiSnapshot();
    };
    velocityCurve.curve.setDefaultShape();
    velocityCurve.curve.updateCoefficients();

    setMidiSettings ({});

    if (kind != midiKind)
        pendingAlignmentDelay = std::make_unique<SampleDelay> (SampleDelay::getDescription());

    alignmentDelay = pendingAlignmentDelay.get();
}

LayerProcessor::~LayerProcessor()
{
    suspended.store (true);

    // The owner (and its notices) may be gone already.
    if (ownerNoticesLeft)
        (void) unsoundOutputNotice.release();

    // The graph deletes the plug-ins it owns once the last node reference
    // is gone; the rest goes with the members.
    midiInsertPlugins.clear();
    audioInsertPlugins.clear();
    midiInsertNodes.clear();
    audioInsertNodes.clear();
    midiInNode = midiOutNode = mainNode = delayNode = audioInNode = audioOutNode = nullptr;
    mainPlugin = nullptr;
    graph.reset();
}

//==============================================================================
// The block cycle. startBlock runs on the audio thread, renderBlock and
// endBlock on whichever thread took the block. None of them allocates or
// takes a lock.

void LayerProcessor::startBlock() noexcept
{
    renderedThisBlock = true;
    blockBusy.store (true, std::memory_order_release);
}

void LayerProcessor::renderBlock() noexcept
{
    auto numSamples = buffer.getNumSamples();
    auto start = juce::Time::getHighResolutionTicks();

    if (kind != audioEffectKind)
        buffer.clear();

    if (numBlockCuts > 0)
        renderInParts();
    else
        graph->processBlock (buffer, midiBuffer);

    if (kind == midiKind)
        LayerMidiFilter::followPedals (midiBuffer, heldPedalsOut);

    // The silence of a graph at rest needs no look for unsound samples.
    if (graph->restedInLastBlock())
        outputSilenced.store (false, std::memory_order_relaxed);
    else
        checkOutputSound();

    auto ticks = juce::Time::getHighResolutionTicks() - start;
    noteRenderTicks (ticks);
    auto seconds = juce::Time::highResolutionTicksToSeconds (ticks);

    if (numSamples > 0)
    {
        auto load = seconds * sampleRate / numSamples;
        auto previous = cpuLoad.load (std::memory_order_relaxed);
        cpuLoad.store (load > previous ? load : previous * 0.99 + load * 0.01, std::memory_order_relaxed);
    }

    if (kind == audioEffectKind)
        updateMeters();
}

void LayerProcessor::noteRenderTicks (juce::int64 ticks) noexcept
{
    lastRenderTicks[nextRenderTicks] = ticks;
    nextRenderTicks = (nextRenderTicks + 1) % lastRenderTicks.size();

    auto shortest = ticks;

    for (auto earlier : lastRenderTicks)
        if (earlier >= 0)
            shortest = juce::jmin (shortest, earlier);

    constexpr juce::int64 changedWork = 8;
    recentRenderTicks.store (ticks >= changedWork * juce::jmax ((juce::int64) 1, shortest) ? ticks : shortest, std::memory_order_relaxed);
}

void LayerProcessor::checkOutputSound() noexcept
{
    const void* source = graph->takeUnsoundSource();

    // The graph's own mixing may still overflow: then the layer is silent.
    if (SampleChecks::bufferContainsUnsound (buffer, buffer.getNumSamples()))
    {
        buffer.clear();

        if (source == nullptr)
            source = graph.get();
    }

    outputSilenced.store (source != nullptr, std::memory_order_relaxed);

    if (source == nullptr)
        return;

    numSilencedBlocks.fetch_add (1, std::memory_order_relaxed);

    if (source != lastReportedSource)
    {
        lastReportedSource = source;
        silencedSource.store (source, std::memory_order_release);
        unsoundOutputRaise.reach ([] (AudioThreadEvents::Notice& notice)
                                  { notice.raise(); return true; },
                                  false);
    }
}

void LayerProcessor::leaveOwnerNotices()
{
    // Polled by nobody's timer once the owner is gone; made once and never
    // freed, since left layers may outlive every owner.
    static auto* const orphanedNotices = new AudioThreadEvents();

    ownerNoticesLeft = true;
    unsoundOutputRaise.letGo();
    mixLevel.deliverChangesThrough (*orphanedNotices);
    panPos.deliverChangesThrough (*orphanedNotices);

    for (auto* send : sendParameters)
        send->deliverChangesThrough (*orphanedNotices);
}

void LayerProcessor::reportUnsoundOutput()
{
    // The pointer is only compared until it is found among the graph's nodes
    // (its plug-in may have gone since the render saw it).
    const auto* source = silencedSource.load (std::memory_order_acquire);
    juce::String culprit = "the layer's mix";

    for (auto* node : graph->getNodes())
        if (node->getProcessor() == source)
            culprit = "\"" + node->getProcessor()->getName() + "\"";

    unsoundOutputReport = culprit + " put out NaN, infinite or absurdly loud samples and is silenced while it does";
    juce::Logger::writeToLog (name + ": " + unsoundOutputReport);
}

bool LayerProcessor::staysAtRest (const juce::OwnedArray<MidiFxProcessor>* midiLayers) const noexcept
{
    if (isRendering() || ! graph->staysAtRest() || midiFilter.hasRequests() || midiHandOver.isOffered())
        return false;

    auto sourceNow = (juce::uint64) 0;

    if (const auto* snapshot = midiHandOver.getCurrent(); midiLayers != nullptr && snapshot != nullptr)
        if (const auto index = snapshot->settings.midiSourceIndex; juce::isPositiveAndBelow (index, midiLayers->size()))
            sourceNow = midiLayers->getUnchecked (index)->instanceNumber;

    if (sourceNow != inputSource)
        return false;

    auto settled = [] (const juce::LinearSmoothedValue<float>& ramp, const std::atomic<float>& target) noexcept
    {
        return ! ramp.isSmoothing() && ramp.getTargetValue() == target.load (std::memory_order_relaxed);
    };

    if (levelSnapPending.load (std::memory_order_acquire) || rampsSnapPending.load (std::memory_order_acquire)
        || ! settled (levelRamp, levelTarget) || ! settled (panRamp, panTarget))
        return false;

    for (size_t i = 0; i < (size_t) numSends; ++i)
        if (! settled (sendRamps[i], sendTargets[i]))
            return false;

    return true;
}

void LayerProcessor::endBlock() noexcept
{
    blockBusy.store (false, std::memory_order_release);
}

bool LayerProcessor::waitUntilIdle (int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    while (isRendering())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

void LayerProcessor::updateRenderPlacement()
{
    auto ownCodeOnly = true;

    for (auto* node : graph->getNodes())
        if (! rendersOnlyOwnCode (*node->getProcessor()))
            ownCodeOnly = false;

    if (ownCodeOnly || ! audioThreadRenderable.load())
    {
        audioThreadRenderable.store (ownCodeOnly);
        return;
    }

    // A block in progress may have decided to render the layer on the audio
    // thread already; the next one will not.
    const juce::ScopedLock sl (services.renderLock);
    audioThreadRenderable.store (false);
}

bool LayerProcessor::rendersOnlyOwnCode (const juce::AudioProcessor& plugin)
{
    if (dynamic_cast<const juce::AudioProcessorGraph::AudioGraphIOProcessor*> (&plugin) != nullptr)
        return true;

    auto* builtin = dynamic_cast<const InternalPlugin*> (&plugin);
    return builtin != nullptr && builtin->rendersOnlyOwnCode();
}

//==============================================================================
// The MIDI settings (message thread).

namespace
{
bool releasesLatch (const LayerProcessor::MidiSettings& from, const LayerProcessor::MidiSettings& to) noexcept
{
    return (from.latchEnabled && ! to.latchEnabled) || (from.latchMode() != 0 && to.latchMode() == 0);
}
} // namespace

void LayerProcessor::setMidiSettings (const MidiSettings& newSettings)
{
    // Asked here too, so a latch switched off and on again before the audio
    // thread took either change still lets go of what it held.
    const auto latchReleased = releasesLatch (midiSettings, newSettings);
    midiSettings = newSettings;

    const auto& s = midiSettings;
    keyFadeCurve.setKeyRangeFades (s.lokey, s.loFadeKey, s.loFadeCurvature, s.hiFadeKey, s.hikey, s.hiFadeCurvature);
    publishMidiSnapshot();

    if (latchReleased)
        midiFilter.requestLatchRelease();
}

void LayerProcessor::publishMidiSnapshot()
{
    auto snapshot = std::make_unique<MidiSnapshot>();
    snapshot->settings = midiSettings;

    for (int k = 0; k < CurveTable::defaultSize; ++k)
        snapshot->keyFades.set (k, keyFadeCurve.table.get (k));

    for (int i = 0; i < velocityCurveSize; ++i)
        snapshot->velocityCurve.set (i, velocityCurve.table.get (i));

    midiHandOver.publish (std::move (snapshot));
}

void LayerProcessor::setLatchEnabled (bool on)
{
    changeMidiSettings ([on] (MidiSettings& s)
                        { s.latchEnabled = on; });
}

void LayerProcessor::setLatchMode (bool on, bool polyphonic)
{
    changeMidiSettings ([on, polyphonic] (MidiSettings& s)
                        {
                            if (on)
                                s.midiSourceIndex = polyphonic ? -3 : -2;
                            else if (s.latchMode() != 0)
                                s.midiSourceIndex = -1;

                            s.latchEnabled = s.latchEnabled && on; });
}

void LayerProcessor::setKeyRange (int lo, int hi)
{
    changeMidiSettings ([lo, hi] (MidiSettings& s)
                        {
                            s.lokey = s.loFadeKey = lo;
                            s.hikey = s.hiFadeKey = hi; });
}

void LayerProcessor::setMidiDisabled (bool disabled)
{
    changeMidiSettings ([disabled] (MidiSettings& s)
                        { s.midiDisabled = disabled; });
}

//==============================================================================
// The MIDI at the layer's entry. Audio thread, before startBlock: no
// allocation once the buffers are prepared for the block size, no lock. The
// settings are taken once per block, whole.

namespace
{
const juce::MidiBuffer noMidi;
}

const LayerProcessor::MidiSnapshot& LayerProcessor::takeMidiSnapshot() noexcept
{
    // The constructor handed over the first, so there always is one. A latch
    // switched off lets go of its notes in the block that takes the change:
    // the message thread's request may have come while a block still played
    // with the latch on, and latched that block's keys again.
    return *midiHandOver.adopt ([this] (MidiSnapshot* old, MidiSnapshot& next) noexcept
                                {
                                    if (old != nullptr && releasesLatch (old->settings, next.settings))
                                        midiFilter.requestLatchRelease(); });
}

void LayerProcessor::prepareInputForBlock (int numSamples, const LayerMidiFilter::ProcessorMidi& source) noexcept
{
    takeProcessorMidi (numSamples, source, takeMidiSnapshot());
}

void LayerProcessor::prepareInputForBlock (int numSamples, const LayerMidiFilter::ProcessorMidi& processorMidi, const juce::OwnedArray<MidiFxProcessor>& midiLayers) noexcept
{
    const auto& snapshot = takeMidiSnapshot();
    const auto sourceIndex = snapshot.settings.midiSourceIndex;

    if (juce::isPositiveAndBelow (sourceIndex, midiLayers.size()))
    {
        // A MIDI layer that overran is still writing its buffer.
        const auto& midiLayer = *midiLayers.getUnchecked (sourceIndex);
        takeMidiLayerOutput (numSamples, midiLayer.renderedThisBlock ? midiLayer.midiBuffer : noMidi, midiLayer, snapshot);
    }
    else
    {
        takeProcessorMidi (numSamples, processorMidi, snapshot);
    }
}

void LayerProcessor::prepareInputForBlock (int numSamples, const juce::MidiBuffer& midiLayerOutput, const LayerProcessor& midiLayer) noexcept
{
    takeMidiLayerOutput (numSamples, midiLayerOutput, midiLayer, takeMidiSnapshot());
}

void LayerProcessor::takeProcessorMidi (int numSamples, const LayerMidiFilter::ProcessorMidi& source, const MidiSnapshot& snapshot) noexcept
{
    beginInputBlock (numSamples, 0, source.heldPedals, source.midi);
    const auto tables = snapshot.settings.midiSourceIndex < 0 ? &source.velocityTables : nullptr;
    midiFilter.process (source.midi, source.transpose, tables, snapshot, kind == audioEffectKind, midiBuffer);
}

void LayerProcessor::takeMidiLayerOutput (int numSamples, const juce::MidiBuffer& midiLayerOutput, const LayerProcessor& midiLayer, const MidiSnapshot& snapshot) noexcept
{
    beginInputBlock (numSamples, midiLayer.instanceNumber, &midiLayer.heldPedalsOut, midiLayerOutput);
    midiFilter.process (midiLayerOutput, 0, nullptr, snapshot, kind == audioEffectKind, midiBuffer);
}

void LayerProcessor::beginInputBlock (int numSamples, juce::uint64 source, const LayerMidiFilter::HeldPedals* heldAtSource, const juce::MidiBuffer& sourceBlock) noexcept
{
    const auto numChannels = kind == midiKind ? 0 : 2;

    if (buffer.getNumChannels() != numChannels || buffer.getNumSamples() != numSamples)
        buffer.setSize (numChannels, numSamples, false, false, true);

    // An audio-effect layer's buffer already holds what the processor summed
    // into it for this block. The others' are cleared by the thread that
    // renders them (renderBlock): that thread wrote them last, and the
    // audio thread would have to fetch every line of them from its core
    // before it could hand the next layer out.
    midiBuffer.clear();

    if (std::exchange (inputSource, source) != source)
        midiFilter.endWhatWasSent (midiBuffer, heldAtSource, &sourceBlock);
}

//==============================================================================
// Preparation (message thread).

void LayerProcessor::prepareToPlay (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;

    levelRamp.reset (sampleRate, 0.1);
    panRamp.reset (sampleRate, 0.1);
    levelRamp.setCurrentAndTargetValue (levelTarget.load());
    panRamp.setCurrentAndTargetValue (panTarget.load());

    for (int i = 0; i < numSends; ++i)
    {
        sendRamps[(size_t) i].reset (sampleRate, 0.1);
        sendRamps[(size_t) i].setCurrentAndTargetValue (sendTargets[(size_t) i].load());
    }

    graph->releaseResources();

    if (! prepared)
    {
        graph->setPlayConfigDetails (kind == audioEffectKind ? 2 : 0, kind == midiKind ? 0 : 2, sampleRate, blockSize);
        createGraphNodes();
    }

    rebuildConnections();
    graph->prepareToPlay (sampleRate, blockSize);

    // Room for a block of the prepared size, so the block cycle does not
    // allocate.
    buffer.setSize (kind == midiKind ? 0 : 2, blockSize, false, true, true);
    MidiRoom::reserve (midiBuffer);
    MidiRoom::reserve (partMidi);
    MidiRoom::reserve (partMidiOut);
}

void LayerProcessor::releaseResources()
{
    graph->releaseResources();
}

void LayerProcessor::resetGraph() noexcept
{
    graph->reset();
}

void LayerProcessor::setPlayHead (std::shared_ptr<LayerPlayHead> playHead)
{
    graph->setPlayHead (playHead.get());
    heldPlayHead = std::move (playHead);
}

void LayerProcessor::setNonRealtime (bool isNonRealtime)
{
    if (isNonRealtime == nonRealtime)
        return;

    nonRealtime = isNonRealtime;

    if (mainPlugin != nullptr)
        mainPlugin->setNonRealtime (isNonRealtime);

    for (auto* plugin : midiInsertPlugins)
        plugin->setNonRealtime (isNonRealtime);

    for (auto* plugin : audioInsertPlugins)
        plugin->setNonRealtime (isNonRealtime);
}

void LayerProcessor::setAlignmentDelay (int samples) noexcept
{
    if (alignmentDelay != nullptr)
        alignmentDelay->setDelaySamples (samples);
}

//==============================================================================
// Graph nodes and links.

juce::AudioProcessorGraph::Node::Ptr LayerProcessor::addIONode (juce::AudioProcessorGraph::AudioGraphIOProcessor::IODeviceType type)
{
    return graph->addNode (std::make_unique<juce::AudioProcessorGraph::AudioGraphIOProcessor> (type), {}, linkUpdate);
}

juce::AudioProcessorGraph::Node::Ptr LayerProcessor::addMainPluginNode()
{
    if (pendingMainPlugin == nullptr)
        return nullptr;

    return graph->addNode (std::move (pendingMainPlugin), {}, linkUpdate);
}

juce::AudioProcessorGraph::Node::Ptr LayerProcessor::addAlignmentDelayNode()
{
    if (pendingAlignmentDelay == nullptr)
        return nullptr;

    return graph->addNode (std::move (pendingAlignmentDelay), {}, linkUpdate);
}

namespace
{
[[maybe_unused]] juce::String pluginNameOf (const juce::AudioProcessorGraph& graph, juce::AudioProcessorGraph::NodeID id)
{
    auto* node = graph.getNodeForId (id);
    return node != nullptr ? node->getProcessor()->getName() : juce::String();
}
} // namespace

bool LayerProcessor::connectAudio (juce::AudioProcessorGraph::NodeID source, int sourceChannel, juce::AudioProcessorGraph::NodeID destination, int destinationChannel)
{
    if (graph->addConnection ({{source, sourceChannel}, {destination, destinationChannel}}, linkUpdate))
        return true;

    // Refused links are not reported to the user (a mono plug-in refuses
    // the second channel of every stereo link).
    DBG (name << ": audio connection from " << pluginNameOf (*graph, source) << " ch" << sourceChannel
              << " to " << pluginNameOf (*graph, destination) << " ch" << destinationChannel << " failed");
    return false;
}

bool LayerProcessor::connectStereo (juce::AudioProcessorGraph::NodeID source, juce::AudioProcessorGraph::NodeID destination)
{
    if (! connectAudio (source, 0, destination, 0))
        return false;

    // A mono source feeds both inputs.
    return connectAudio (source, 1, destination, 1) || connectAudio (source, 0, destination, 1);
}

bool LayerProcessor::connectMidi (juce::AudioProcessorGraph::NodeID source, juce::AudioProcessorGraph::NodeID destination)
{
    if (graph->addConnection ({{source, juce::AudioProcessorGraph::midiChannelIndex},
                               {destination, juce::AudioProcessorGraph::midiChannelIndex}},
                              linkUpdate))
        return true;

    DBG (name << ": MIDI connection from " << pluginNameOf (*graph, source) << " to " << pluginNameOf (*graph, destination) << " failed");
    return false;
}
