#include "engine/layers/LayerProcessor.h"

#include "builtins/framework/SampleDelay.h"
#include "engine/PlexaProcessor.h"
#include "platform/RealtimeThreads.h"

#include <cmath>

namespace
{
// How often an idle job looks up from its wait: to follow the processor's
// real-time wish after releaseResources (no block wakes it then) and to
// notice a pool that wants it gone.
constexpr int idleCheckMs = 100;

float gainToNormalisedLevel (float gain) noexcept
{
    auto dB = gain > 0.0f ? juce::jmax (-40.0f, 20.0f * std::log10 (gain)) : -40.0f;
    return juce::jlimit (0.0f, 1.0f, (dB + 40.0f) / 50.0f);
}
} // namespace

LayerProcessor::LayerProcessor (PlexaProcessor& ownerProcessor,
                                int layerKind,
                                const juce::String& layerName,
                                std::unique_ptr<juce::AudioProcessor> plugin,
                                float mixGain,
                                float pan)
    : juce::ThreadPoolJob (layerName),
      kind (layerKind),
      name (layerName),
      owner (ownerProcessor),
      graph (std::make_unique<RealtimeGraph>()),
      mainPlugin (plugin.get()),
      pendingMainPlugin (std::move (plugin))
{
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

    // The volume controller moves the master layer's level on the audio
    // thread; its listeners hear of it without a message posted from there.
    mixLevel.deliverChangesThrough (owner.getAudioThreadEvents());
    panPos.deliverChangesThrough (owner.getAudioThreadEvents());

    for (auto* send : sendParameters)
        send->deliverChangesThrough (owner.getAudioThreadEvents());

    velocityCurve.table.resize (512);
    velocityCurve.curve.changeCallback = [this] { velocityCurve.curve.fillTable (velocityCurve.table); };
    velocityCurve.curve.setDefaultShape();
    velocityCurve.curve.updateCoefficients();

    keyFadeCurve.setKeyRangeFades (0, 0, 0.0f, 127, 127, 0.0f);

    if (kind != midiKind)
        pendingAlignmentDelay = std::make_unique<SampleDelay> (SampleDelay::getDescription());

    alignmentDelay = pendingAlignmentDelay.get();
    addListener (this);
}

LayerProcessor::~LayerProcessor()
{
    suspended.store (true);
    removeListener (this);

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
// The job. runJob runs on the layer's pool thread; startBlock runs on the
// audio thread. Neither side allocates or takes a lock.

juce::ThreadPoolJob::JobStatus LayerProcessor::runJob()
{
    jobRunning.store (true, std::memory_order_release);

    // Not the current value: a block may have been started before the pool
    // got round to running the job.
    auto seen = lastSeenStartSequence;

    while (! shouldExit())
    {
        auto* stage = stageSync.load (std::memory_order_acquire);

        if (stage == nullptr)
        {
            juce::Thread::sleep (idleCheckMs);
            continue;
        }

        const auto started = stage->waitForStart (waiter, seen, idleCheckMs);

        // After the wait, so the first block after preparation already runs
        // at the priority it asked for.
        followRealtimeWish();

        if (! started)
            continue;

        seen = waiter.sequence.load (std::memory_order_acquire);
        lastSeenStartSequence = seen;

        if (! blockPending.load (std::memory_order_acquire))
        {
            // Only stopJob ends the job. Any other start without a block is a
            // move to another stage (wait for its starts from now on) or a
            // wake-up left over from before the job was last stopped.
            if (stopRequested.load (std::memory_order_acquire))
                break;

            continue;
        }

        // The layer may have moved since the wait began; a block is only
        // ever started through the stage the layer follows now.
        stage = stageSync.load (std::memory_order_acquire);

        const auto generation = waiter.generation;
        renderBlock();

        blockPending.store (false, std::memory_order_relaxed);
        jobBusy.store (false, std::memory_order_release);

        stage->layerFinished (generation);
    }

    if (threadIsRealtime)
    {
        RealtimeThreads::makeCurrentThreadNormal();
        threadIsRealtime = false;
    }

    jobRunning.store (false, std::memory_order_release);
    return jobHasFinished;
}

void LayerProcessor::renderBlock() noexcept
{
    auto numSamples = buffer.getNumSamples();
    auto start = juce::Time::getHighResolutionTicks();

    graph->processBlock (buffer, midiBuffer);

    auto seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);

    if (numSamples > 0)
    {
        auto load = seconds * sampleRate / numSamples;
        auto previous = cpuLoad.load (std::memory_order_relaxed);
        cpuLoad.store (load > previous ? load : previous * 0.99 + load * 0.01, std::memory_order_relaxed);
    }

    if (kind == audioEffectKind)
        updateMeters();
}

void LayerProcessor::followRealtimeWish() noexcept
{
    auto wanted = owner.wantsRealtimeLayerThreads();

    if (wanted == threadIsRealtime)
        return;

    if (wanted)
    {
        // Without the rights to it the job carries on at normal priority;
        // it asks again only when the wish changes.
        RealtimeThreads::makeCurrentThreadRealtime();
        threadIsRealtime = true;
    }
    else
    {
        RealtimeThreads::makeCurrentThreadNormal();
        threadIsRealtime = false;
    }
}

bool LayerProcessor::startBlock (StageSync& stage) noexcept
{
    if (! stage.addLayer (waiter))
        return false;

    jobBusy.store (true, std::memory_order_relaxed);
    blockPending.store (true, std::memory_order_relaxed);
    return true;
}

void LayerProcessor::stopJob() noexcept
{
    stopRequested.store (true, std::memory_order_release);
    blockPending.store (false, std::memory_order_release);
    wakeJob();
}

void LayerProcessor::prepareJobStart() noexcept
{
    stopRequested.store (false, std::memory_order_release);
}

void LayerProcessor::moveToStage (StageSync* stage) noexcept
{
    auto* old = stageSync.exchange (stage, std::memory_order_acq_rel);

    if (old == stage || old == nullptr)
        return;

    // A start without a block: the job wakes from the old stage's wait and
    // goes back to waiting, on the new one.
    waiter.sequence.fetch_add (1, std::memory_order_seq_cst);
    old->wakeAll();
}

bool LayerProcessor::waitUntilIdle (int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    while (isJobBusy())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

void LayerProcessor::exitSignalSent()
{
    // The pool asks the job to end: wake it so it sees the request now
    // rather than at its next idle check.
    wakeJob();
}

void LayerProcessor::wakeJob() noexcept
{
    waiter.sequence.fetch_add (1, std::memory_order_seq_cst);

    if (auto* stage = stageSync.load (std::memory_order_acquire))
        stage->wakeAll();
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
    midiBuffer.ensureSize (4096);
}

void LayerProcessor::releaseResources()
{
    graph->releaseResources();
}

void LayerProcessor::resetGraph() noexcept
{
    graph->reset();
}

void LayerProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    graph->setPlayHead (playHead);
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
    if (graph->addConnection ({ { source, sourceChannel }, { destination, destinationChannel } }, linkUpdate))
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
    if (graph->addConnection ({ { source, juce::AudioProcessorGraph::midiChannelIndex },
                                { destination, juce::AudioProcessorGraph::midiChannelIndex } },
                              linkUpdate))
        return true;

    DBG (name << ": MIDI connection from " << pluginNameOf (*graph, source) << " to " << pluginNameOf (*graph, destination) << " failed");
    return false;
}
