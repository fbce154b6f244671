// PlexaProcessor: preparation and the audio block with its layer stages.
#include "engine/processor/PlexaProcessor.h"

#include "builtins/framework/SampleDelay.h"
#include "core/MessageThreadCall.h"
#include "core/MidiRoom.h"
#include "core/SampleChecks.h"
#include "platform/RealtimeThreads.h"
#include "platform/Timeouts.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

//==============================================================================
// Preparation. A host may prepare and release on a thread of its own; the
// work runs on the message thread, where the layer graphs (and the ComboBox
// graphs and hosted plug-ins inside them) order their nodes at once, so the
// first block after prepareToPlay finds every graph ready. The host renders
// no block meanwhile.

void PlexaProcessor::prepareToPlay (double newSampleRate, int newBlockSize)
{
    // A message thread that does not answer (a host blocks it while it
    // waits for this call) leaves the work to the host's thread: the graphs
    // then finish ordering their nodes once the message thread runs again.
    if (! MessageThreadCall::run ([&]
                                  { prepareLayers (newSampleRate, newBlockSize); }))
        prepareLayers (newSampleRate, newBlockSize);
}

void PlexaProcessor::releaseResources()
{
    if (! MessageThreadCall::run ([this]
                                  { releaseLayers(); }))
        releaseLayers();
}

void PlexaProcessor::prepareLayers (double newSampleRate, int newBlockSize)
{
    prepared = true;

    // The blocks to come may run on other threads than the last ones did.
    audioThreadId.store (nullptr, std::memory_order_relaxed);

    transport.playHead.setSampleRate (newSampleRate);

    meterInterval = (int) (newSampleRate * 0.02);
    latencyAlignment.prepare (newSampleRate);

    expressionGain.reset (newSampleRate, 0.1);
    masterGain.reset (newSampleRate, 0.1);

    MidiRoom::reserve (wholeBlockMidi);
    MidiRoom::reserve (pieceMidi);

    // The render threads take the audio thread's scheduling from the next
    // block on.
    layerStack.prepare (newSampleRate, newBlockSize);

    if (RealtimeThreads::isMessageThread())
        LatencyAlignment::reserveRoom (layerStack);
}

void PlexaProcessor::releaseLayers()
{
    layerStack.release();
    audioThreadId.store (nullptr, std::memory_order_relaxed);
}

void PlexaProcessor::setMuted (bool shouldBeMuted)
{
    if (shouldBeMuted == muted.load())
        return;

    if (! shouldBeMuted)
    {
        const juce::ScopedLock sl (getCallbackLock());
        fadeOutRequested.store (false);
        fadeInPending.store (true);
        muted.store (false, std::memory_order_release);
        return;
    }

    // The next block renders the layers once more and fades that output down
    // to silence; the audio thread then sets `muted` itself, and only from
    // then on may the lists change without the callback lock. While blocks
    // come on another thread, that is waited for (about a block); otherwise
    // (no device, a host that renders nothing meanwhile, a test on one
    // thread) there is nothing to fade and the processor mutes at once.
    fadeOutRequested.store (true);

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) fadeWaitMs();

    while (isRenderingElsewhere() && ! muted.load (std::memory_order_acquire) && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);

    const juce::ScopedLock sl (getCallbackLock());
    fadeOutRequested.store (false);
    muted.store (true, std::memory_order_release);
}

bool PlexaProcessor::isRenderingElsewhere() const noexcept
{
    const auto lastThread = lastBlockThreadId.load (std::memory_order_relaxed);
    const auto sinceLast = juce::Time::getMillisecondCounter() - lastBlockTime.load (std::memory_order_relaxed);
    return lastThread != nullptr && lastThread != juce::Thread::getCurrentThreadId() && sinceLast <= (juce::uint32) fadeWaitMs();
}

int PlexaProcessor::fadeWaitMs() const noexcept
{
    // Four blocks at the prepared rate, and never less than 100 ms: a busy
    // machine may keep the audio thread waiting that long between blocks.
    const auto sampleRate = layerStack.getSampleRate();
    const auto blockMs = sampleRate > 0.0 ? 1000.0 * layerStack.getBlockSize() / sampleRate : 0.0;
    return juce::jmax (100, (int) std::ceil (4.0 * blockMs));
}

//==============================================================================
// The audio block. Everything below runs on the audio thread: no allocation
// (the layer buffers are sized by prepareToPlay), no file access, no lock but
// the callback lock an embedded instance takes for itself; the thread waits
// only for the layers of a stage, each for at most the stage time-out.

void PlexaProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    audioThreadId.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

    for (int channel = getMainBusNumInputChannels(); channel < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

void PlexaProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A host that cancels this thread meanwhile has it ended here, after the
    // render, which cannot be unwound.
    const auto cancellation = RealtimeThreads::holdCancellation();
    const auto pieceSize = layerStack.getBlockSize();

    if (macroKnobs.getNumHostPoints() > 0)
        renderWithHostPoints (buffer, midi, pieceSize);
    else if (pieceSize > 0 && buffer.getNumSamples() > pieceSize)
        renderInPieces (buffer, midi, pieceSize);
    else
        renderBlock (buffer, midi, 0);

    RealtimeThreads::allowCancellation (cancellation);
}

void PlexaProcessor::renderWithHostPoints (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int pieceSize) noexcept
{
    const auto numPoints = macroKnobs.takeHostPoints (blockPoints);
    const auto total = buffer.getNumSamples();

    // Points at or past the block's end hold from the next block's first
    // sample.
    auto end = 0;

    while (end < numPoints && blockPoints[(size_t) end].sample < total)
        ++end;

    const auto within = end > 0 && blockPoints[(size_t) end - 1].sample > 0;

    if (! within)
    {
        // The block's own points, at its first sample.
        for (int i = 0; i < end; ++i)
            macroKnobs.setFromHost (blockPoints[(size_t) i].knob, blockPoints[(size_t) i].value);

        if (pieceSize > 0 && total > pieceSize)
            renderInPieces (buffer, midi, pieceSize);
        else
            renderBlock (buffer, midi, 0);
    }
    else if ((pieceSize > 0 && total > pieceSize) || ! renderWithPointsInLayers (buffer, midi, end))
    {
        renderInPieces (buffer, midi, pieceSize, 0, end);
    }

    for (int i = end; i < numPoints; ++i)
        macroKnobs.setFromHost (blockPoints[(size_t) i].knob, blockPoints[(size_t) i].value);
}

bool PlexaProcessor::renderWithPointsInLayers (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numPoints) noexcept
{
    // The points at the block's first sample land in the layers too (part
    // 0), before they render: every setting of the block is made on the
    // thread that renders its layer.
    numBlockCuts = 0;

    for (int i = 0; i < numPoints; ++i)
    {
        const auto sample = blockPoints[(size_t) i].sample;

        if (sample > 0 && (numBlockCuts == 0 || blockCuts[(size_t) numBlockCuts - 1] != sample))
        {
            if (numBlockCuts == LayerProcessor::maxBlockCuts)
                return false;

            blockCuts[(size_t) numBlockCuts++] = sample;
        }

        pointParts[(size_t) i] = numBlockCuts;
    }

    // A controller in the block may move knobs or the expression, which a
    // level setting resets: both in the order of their samples only when
    // the block is cut into pieces.
    for (const auto event : midi)
        if (event.numBytes > 0 && ((event.data[0] & 0xf0) == 0xb0 || (event.data[0] & 0xf0) == 0xd0))
            return false;

    if (midiInputStage.getExpressionGainTarget() != 1.0f)
        return false;

    // Every layer takes part in the block's stages.
    auto anyBusy = false;
    layerStack.forEachLayer ([&anyBusy] (LayerProcessor& layer)
                             { anyBusy = anyBusy || layer.isRendering(); });

    if (anyBusy)
        return false;

    // The gate stays kept until the layers have made their settings: no
    // structure change frees a target meanwhile.
    if (! parameterPaths.keepRealtimeGate())
        return false;

    if (! macroKnobs.pointsLandInLayers (blockPoints.data(), numPoints))
    {
        parameterPaths.leaveRealtimeGate();
        return false;
    }

    numPointsToLand = numPoints;
    pointsToLand = true;
    renderBlock (buffer, midi, 0);

    // A muted processor renders nothing.
    if (std::exchange (pointsToLand, false))
        drivePointsHere (numPoints);

    parameterPaths.leaveRealtimeGate();
    return true;
}

void PlexaProcessor::landPointsInLayers() noexcept
{
    pointsToLand = false;
    numBlocksCutInLayers.fetch_add (1, std::memory_order_relaxed);

    // Every layer renders and mixes the block in the parts the cuts make, as
    // it would the processor's pieces.
    layerStack.forEachLayer ([this] (LayerProcessor& layer)
                             { layer.setBlockCuts (blockCuts.data(), numBlockCuts); });

    macroKnobs.landPointsInLayers (blockPoints.data(), pointParts.data(), numPointsToLand);
}

void PlexaProcessor::drivePointsHere (int numPoints) noexcept
{
    for (int i = 0; i < numPoints;)
    {
        const auto part = pointParts[(size_t) i];

        for (; i < numPoints && pointParts[(size_t) i] == part; ++i)
            macroKnobs.setFromHost (blockPoints[(size_t) i].knob, blockPoints[(size_t) i].value);

        parameterPaths.applyRealtimeChanges();
    }
}

void PlexaProcessor::renderInPieces (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int pieceSize, int firstPoint, int endPoint) noexcept
{
    // The host's MIDI is handed out piece by piece; what the pieces put out
    // goes back into the host's buffer at its place in the block. A piece
    // ends at the prepared size and at the next point's sample.
    constexpr auto toTheEnd = std::numeric_limits<int>::max();
    wholeBlockMidi.clear();
    MidiRoom::addAll (wholeBlockMidi, midi, 0, toTheEnd, 0);
    midi.clear();

    const auto total = buffer.getNumSamples();
    auto next = firstPoint;

    for (int start = 0; start < total;)
    {
        for (; next < endPoint && blockPoints[(size_t) next].sample <= start; ++next)
            macroKnobs.setFromHost (blockPoints[(size_t) next].knob, blockPoints[(size_t) next].value);

        auto end = pieceSize > 0 ? juce::jmin (total, start + pieceSize) : total;

        if (next < endPoint)
            end = juce::jmin (end, blockPoints[(size_t) next].sample);

        const auto length = end - start;
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);

        pieceMidi.clear();
        MidiRoom::addAll (pieceMidi, wholeBlockMidi, start, end < total ? length : toTheEnd - start, -start);
        renderBlock (piece, pieceMidi, start);
        MidiRoom::addAll (midi, pieceMidi, 0, toTheEnd, start);
        start = end;
    }
}

void PlexaProcessor::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int pieceStart) noexcept
{
    // An embedded instance is rendered by a layer graph, not by a host
    // wrapper or the transport, so nobody else holds its lock.
    std::optional<juce::ScopedLock> embeddedLock;

    if (isEmbedded)
        embeddedLock.emplace (getCallbackLock());

    audioThreadId.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

    const auto numSamples = buffer.getNumSamples();
    const auto start = juce::Time::getHighResolutionTicks();

    // What the host, the knobs and other threads changed for this block (or
    // piece) takes effect from its first sample on.
    parameterPaths.applyRealtimeChanges();

    // Keys played on screen and MIDI from devices and OSC reach the trigger
    // logic here, on the thread that owns the clock.
    transport.handleQueuedTriggerMessages();

    // Host following: only a plug-in with a play head of its host's.
    const auto followsHost = isPlugin && getPlayHead() != nullptr && getPlayHead() != &transport.playHead;
    auto hostPlaying = false;
    auto followMode = Transport::followHostNever;

    if (followsHost)
    {
        auto position = getPlayHead()->getPosition().orFallback (juce::AudioPlayHead::PositionInfo{});

        if (! position.getBpm().hasValue())
            position.setBpm (120.0);
        if (! position.getTimeSignature().hasValue())
            position.setTimeSignature (juce::AudioPlayHead::TimeSignature{4, 4});

        // A piece of a longer block starts later than the host's position.
        if (pieceStart > 0 && position.getIsPlaying() && getSampleRate() > 0.0)
        {
            const auto seconds = pieceStart / getSampleRate();

            if (auto samples = position.getTimeInSamples())
                position.setTimeInSamples (*samples + pieceStart);
            if (auto time = position.getTimeInSeconds())
                position.setTimeInSeconds (*time + seconds);
            if (auto ppq = position.getPpqPosition())
                position.setPpqPosition (*ppq + seconds * *position.getBpm() / 60.0);
        }

        hostPlaying = position.getIsPlaying() || position.getIsRecording();
        followMode = transport.followHost.load (std::memory_order_relaxed);

        if (followMode != Transport::followHostNever)
        {
            if (hostPlaying != hostWasPlaying)
                transport.followHostPlayState (hostPlaying);

            transport.syncFromHost (position, followMode == Transport::followHostAlways || hostPlaying);

            if (! hostWasPlaying || hostPlaying)
            {
                hostWasPlaying = hostPlaying;
            }
            else
            {
                midiInputStage.requestAllNotesOff();
                hostWasPlaying = false;
            }
        }

        // While the host does not drive the clock, its MIDI may start and
        // stop it.
        if (followMode == Transport::followHostNever || ! hostPlaying)
            for (const auto event : midi)
                transport.handleMidiForTrigger (event.data, event.numBytes);
    }

    if (! muted.load (std::memory_order_acquire))
    {
        renderLayers (buffer, midi, Timeouts::stageWaitMs.load (std::memory_order_relaxed));

        // A mute fades this block's output down to silence and leaves the
        // layers alone from the next block on; an unmute fades back in.
        const auto fadeOut = fadeOutRequested.exchange (false);
        const auto fadeIn = ! fadeOut && fadeInPending.exchange (false);

        if (fadeOut || fadeIn)
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.applyGainRamp (channel, 0, numSamples, fadeOut ? 1.0f : 0.0f, fadeOut ? 0.0f : 1.0f);

        if (fadeOut)
            muted.store (true, std::memory_order_release);
    }
    else
    {
        buffer.clear();
    }

    lastBlockThreadId.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    lastBlockTime.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    if (followsHost && (followMode == Transport::followHostNever || ! hostPlaying))
        transport.advanceClock (numSamples);

    embeddedLock.reset();

    renderMeters.addLoad (RenderMeters::Load::block, blockLoad (start, numSamples));
    loadNotice.raise();
}

void PlexaProcessor::renderLayers (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int timeoutMs) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();
    const auto numOutputChannels = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    // Render threads woken now are awake by the time the first stage that
    // needs them has its input ready. A block that may rest needs none; one
    // whose host points land in the layers renders, so they do.
    const auto mayRest = ! pointsToLand && staysAtRest (midi);

    if (! mayRest)
        layerStack.beginBlock (numSamples);

    for (int channel = getTotalNumInputChannels(); channel < numOutputChannels; ++channel)
        buffer.clear (channel, 0, numSamples);

    midiInputStage.process (midi, numSamples);

    // The knobs the block's controllers moved drive their links before the
    // layers render it.
    parameterPaths.applyRealtimeChanges();

    // At rest (no MIDI, nothing sounding, held or waiting anywhere) the
    // stages would put out silence and leave every layer as it is: they are
    // left out, and the outputs keep the silence they were cleared to. What
    // the input stage or the changes just applied brought wakes the layers
    // in this very block.
    if (mayRest)
    {
        if (staysAtRest (midi))
        {
            numRestingBlocks.fetch_add (1, std::memory_order_relaxed);

            for (auto load : {RenderMeters::Load::midiStage, RenderMeters::Load::instrumentStage, RenderMeters::Load::auxStage, RenderMeters::Load::masterStage})
                renderMeters.addLoad (load, 0.0);

            // The meters fall as they do over rendered silence.
            auto* master = layerStack.getMasterLayer();
            const auto masterPlays = master != nullptr && ! master->suspended.load (std::memory_order_relaxed);
            const auto outputPair = masterPlays ? master->outputBusIndex.load (std::memory_order_relaxed) : -1;
            layerStack.updateMetersAtRest (masterPlays && ! layerStack.areMasterEffectsDisabled() && juce::isPositiveAndBelow (outputPair, numOutputChannels / 2));

            if (masterPlays)
                renderMeters.addMasterPeaks (0.0f, 0.0f);
            else
                renderMeters.clearMaster();

            endLayersBlock (midi, numSamples);
            return;
        }

        layerStack.beginBlock (numSamples);
    }

    // The host's points within the block land in the layers it renders.
    if (pointsToLand)
        landPointsInLayers();

    // The layers fed by the processor apply its transpose and velocity
    // tables as they take its MIDI.
    LayerMidiFilter::followPedals (midi, processorPedals);
    const LayerMidiFilter::ProcessorMidi processorMidi{midi, midiInputStage.getGlobalTranspose(), velocityCurves.adoptTables(), &processorPedals};

    expressionGain.setTargetValue (midiInputStage.getExpressionGainTarget());
    masterGain.setTargetValue (masterGainTarget.load (std::memory_order_relaxed));

    const auto& instrumentLayers = layerStack.getInstrumentLayers();
    const auto& midiLayers = layerStack.getMidiLayers();
    const auto& audioFxLayers = layerStack.getAudioFxLayers();

    // Layers below the highest mute state are not heard: with a solo only
    // soloed layers reach the outputs, a muted layer never does.
    auto maxState = 0;

    for (auto* layer : instrumentLayers)
        if (! layer->suspended.load (std::memory_order_relaxed))
            maxState = juce::jmax (maxState, layer->muteState.load (std::memory_order_relaxed));

    for (int i = 1; i < audioFxLayers.size(); ++i)
        if (! audioFxLayers.getUnchecked (i)->suspended.load (std::memory_order_relaxed))
            maxState = juce::jmax (maxState, audioFxLayers.getUnchecked (i)->muteState.load (std::memory_order_relaxed));

    for (auto* layer : instrumentLayers)
        layer->beginMixBlock (numSamples);
    for (auto* layer : audioFxLayers)
        layer->beginMixBlock (numSamples);

    auto* master = layerStack.getMasterLayer();

    if (master != nullptr)
        master->renderedThisBlock = false;

    if (master != nullptr && master->suspended.load (std::memory_order_relaxed))
        master = nullptr;

    const auto outputPair = master != nullptr ? master->outputBusIndex.load (std::memory_order_relaxed) : -1;
    const auto sumsIntoMaster = master != nullptr && maxState > 0 && juce::isPositiveAndBelow (outputPair, numOutputChannels / 2);

    // What follows an instrument layer's render and needs no other layer
    // (its output line, its meters) is done by the thread that rendered it,
    // on the core that has its buffer, while the other layers render; and
    // the audio thread sums the layers finished so far into the master
    // layer, in the layers' order, while it waits for the others. Not while
    // an AUX layer plays: the AUX stage reads the sends before the output
    // line runs, and the AUX layers come first in the master sum. A master
    // layer still rendering a block it overran keeps its buffer to its
    // thread.
    auto auxLayersPlay = false;

    for (int i = 1; i < audioFxLayers.size(); ++i)
        auxLayersPlay = auxLayersPlay || ! audioFxLayers.getUnchecked (i)->suspended.load (std::memory_order_relaxed);

    auto& masterSum = layerStack.getMasterSum();

    if (sumsIntoMaster && ! auxLayersPlay && ! master->isRendering())
    {
        master->buffer.setSize (2, numSamples, false, false, true);
        master->buffer.clear();
        masterSum.begin (master->buffer, numSamples);
    }
    else
    {
        masterSum.skip();
    }

    // MIDI layers.
    auto stageStart = juce::Time::getHighResolutionTicks();
    layerStack.runStage<MidiFxProcessor> (LayerStack::Stage::midi, 0, midiLayers.size(), timeoutMs, [&] (MidiFxProcessor& layer)
                                          { layer.prepareInputForBlock (numSamples, processorMidi); });
    renderMeters.addLoad (RenderMeters::Load::midiStage, blockLoad (stageStart, numSamples));

    // Instrument layers, each fed by a MIDI layer or by the processor.
    stageStart = juce::Time::getHighResolutionTicks();
    layerStack.runStage<InstrumentProcessor> (
        LayerStack::Stage::instruments, 0, instrumentLayers.size(), timeoutMs, [&] (InstrumentProcessor& layer)
        {
                  layer.prepareInputForBlock (numSamples, processorMidi, midiLayers);
                  const auto summed = layer.outputBusIndex.load (std::memory_order_relaxed) < 0
                                      && layer.muteState.load (std::memory_order_relaxed) >= maxState;
                  layer.finishOnRenderThread (! auxLayersPlay, summed ? masterSum.add (layer) : 0); },
        masterSum.isActive() ? &masterSum : nullptr);
    renderMeters.addLoad (RenderMeters::Load::instrumentStage, blockLoad (stageStart, numSamples));

    // AUX layers, fed by the instrument layers' sends (solo does not matter
    // here, mute does).
    stageStart = juce::Time::getHighResolutionTicks();
    layerStack.runStage<AudioFxProcessor> (LayerStack::Stage::aux, 1, audioFxLayers.size(), timeoutMs, [&] (AudioFxProcessor& aux)
                                           {
                  const auto auxIndex = audioFxLayers.indexOf (&aux);
                  aux.buffer.setSize (2, numSamples, false, false, true);
                  aux.buffer.clear();

                  for (auto* layer : instrumentLayers)
                      if (layer->renderedThisBlock && ! layer->finishedOnRenderThread() && layer->muteState.load (std::memory_order_relaxed) > 0)
                          layer->addSendToBus (auxIndex, aux.buffer, numSamples);

                  aux.prepareInputForBlock (numSamples, processorMidi); });
    renderMeters.addLoad (RenderMeters::Load::auxStage, blockLoad (stageStart, numSamples));

    // The instrument layers' dry output lines up with what their sends come
    // back with.
    for (auto* layer : instrumentLayers)
    {
        if (! layer->renderedThisBlock || layer->finishedOnRenderThread())
            continue;

        layer->outputDelay.processBlock (layer->buffer, emptyMidi);
        layer->updateMeters();
    }

    if (master != nullptr)
    {
        stageStart = juce::Time::getHighResolutionTicks();
        const auto runEffects = ! layerStack.areMasterEffectsDisabled()
                                && juce::isPositiveAndBelow (outputPair, numOutputChannels / 2);

        auto prepareMaster = [&] (AudioFxProcessor& layer)
        {
            // A layer that missed its stage's wait left the sum unfinished:
            // it is made here, as it is while AUX layers play.
            if (! masterSum.finish())
            {
                layer.buffer.setSize (2, numSamples, false, false, true);
                layer.buffer.clear();

                if (sumsIntoMaster)
                    sumIntoMasterLayer (layer, maxState, numSamples);
            }

            if (runEffects)
                layer.prepareInputForBlock (numSamples, processorMidi);
        };

        if (runEffects)
        {
            layerStack.runStage<AudioFxProcessor> (LayerStack::Stage::master, 0, 1, timeoutMs, prepareMaster);
        }
        else if (! master->isRendering())
        {
            // Master effects off: the plain sum goes out.
            prepareMaster (*master);
            master->renderedThisBlock = true;
        }

        renderMeters.addLoad (RenderMeters::Load::masterStage, blockLoad (stageStart, numSamples));
    }

    // A layer no thread rendered (suspended, or the master layer with its
    // effects off) makes its settings of the block's points now and leaves
    // its cuts; one that a thread still renders does so there.
    layerStack.forEachLayer ([] (LayerProcessor& layer)
                             {
                                 if (! layer.isRendering() && layer.hasBlockCuts())
                                     layer.makeUnrenderedPartSettings(); });

    layerStack.endBlock();
    updateMasterMeters (master, numSamples);

    if (maxState > 0)
        writeOutputs (buffer, maxState, numSamples);

    endLayersBlock (midi, numSamples);
}

bool PlexaProcessor::staysAtRest (const juce::MidiBuffer& midi) const noexcept
{
    // The master gains' ramps go on with every rendered block, so they must
    // have ended.
    return skipRestingBlocks.load (std::memory_order_relaxed) && midi.isEmpty()
           && ! expressionGain.isSmoothing() && expressionGain.getTargetValue() == midiInputStage.getExpressionGainTarget()
           && ! masterGain.isSmoothing() && masterGain.getTargetValue() == masterGainTarget.load (std::memory_order_relaxed)
           && layerStack.staysAtRest();
}

void PlexaProcessor::endLayersBlock (juce::MidiBuffer& midi, int numSamples) noexcept
{
    meterCounter += numSamples;

    if (meterCounter > meterInterval)
    {
        meterCounter -= meterInterval;
        meterNotice.raise();
    }

    if (latencyAlignment.advance (numSamples))
        updateLatency();

    midi.clear();
}

void PlexaProcessor::sumIntoMasterLayer (AudioFxProcessor& master, int maxState, int numSamples) noexcept
{
    const auto& audioFxLayers = layerStack.getAudioFxLayers();

    for (int i = 1; i < audioFxLayers.size(); ++i)
    {
        auto* aux = audioFxLayers.getUnchecked (i);

        if (aux->renderedThisBlock
            && aux->outputBusIndex.load (std::memory_order_relaxed) < 0
            && aux->muteState.load (std::memory_order_relaxed) >= maxState)
            aux->addOutputToBus (master.buffer, numSamples);
    }

    for (auto* layer : layerStack.getInstrumentLayers())
    {
        if (layer->renderedThisBlock
            && layer->outputBusIndex.load (std::memory_order_relaxed) < 0
            && layer->muteState.load (std::memory_order_relaxed) >= maxState)
            layer->addSendToBus (0, master.buffer, numSamples);
    }
}

void PlexaProcessor::updateMasterMeters (const AudioFxProcessor* master, int numSamples) noexcept
{
    if (master == nullptr)
    {
        renderMeters.clearMaster();
        return;
    }

    const auto gain = expressionGain.getCurrentValue() * master->getCurrentLevelGain();
    const auto rendered = master->renderedThisBlock;

    renderMeters.addMasterPeaks (rendered ? master->buffer.getMagnitude (0, 0, numSamples) * gain : 0.0f,
                                 rendered ? master->buffer.getMagnitude (1, 0, numSamples) * gain : 0.0f);
}

void PlexaProcessor::writeOutputs (juce::AudioBuffer<float>& buffer, int maxState, int numSamples) noexcept
{
    const auto numPairs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()) / 2;
    const auto& audioFxLayers = layerStack.getAudioFxLayers();

    for (int k = 0; k < numPairs; ++k)
    {
        const auto* bus = getBus (false, k);

        if (bus == nullptr || ! bus->isEnabled() || bus->getNumberOfChannels() < 2)
            continue;

        auto view = getBusBuffer (buffer, false, k);

        if (view.getNumChannels() < 2)
            continue;

        view.clear();

        for (auto* layer : layerStack.getInstrumentLayers())
        {
            if (layer->renderedThisBlock
                && layer->outputBusIndex.load (std::memory_order_relaxed) == k
                && layer->muteState.load (std::memory_order_relaxed) >= maxState)
                layer->addOutputToBus (view, numSamples);
        }

        for (int i = 0; i < audioFxLayers.size(); ++i)
        {
            auto* layer = audioFxLayers.getUnchecked (i);

            if (! layer->renderedThisBlock || layer->outputBusIndex.load (std::memory_order_relaxed) != k)
                continue;

            if (i == 0)
            {
                layer->writeMasterOutput (view, numSamples, expressionGain, masterGain);
            }
            else if (layer->muteState.load (std::memory_order_relaxed) >= maxState && ! layer->buffer.hasBeenCleared())
            {
                // An AUX layer on its own pair goes out as it is.
                view.addFrom (0, 0, layer->buffer, 0, 0, numSamples);
                view.addFrom (1, 0, layer->buffer, 1, 0, numSamples);
            }
        }

        // Every layer's output is finite, but sums of huge ones may not be.
        if (SampleChecks::bufferContainsNonFinite (view, numSamples))
            view.clear();
    }
}

void PlexaProcessor::updateLatency() noexcept
{
    const auto total = latencyAlignment.update (layerStack, ! layerStack.areMasterEffectsDisabled());

    // Telling the host takes the processor's listener lock and may post, so
    // the message thread does it (at once when it is the one rendering).
    if (total >= 0 && total != getLatencySamples())
    {
        latencyToReport.store (total, std::memory_order_release);
        latencyNotice.raise();
    }

    if (latencyAlignment.needsMessageThread())
        latencyNotice.raise();

    if (RealtimeThreads::isMessageThread())
        settleLatencyOnMessageThread();
}

//==============================================================================
// Latency alignment's message-thread side.

void PlexaProcessor::settleLatencyOnMessageThread()
{
    LatencyAlignment::reserveRoom (layerStack);

    layerStack.forEachLayer ([] (LayerProcessor& layer)
                             {
                      if (auto* delay = layer.getAlignmentDelay())
                          delay->applyPendingChanges(); });

    for (auto* layer : layerStack.getInstrumentLayers())
        layer->outputDelay.applyPendingChanges();

    const auto total = latencyToReport.exchange (-1, std::memory_order_acq_rel);

    if (total >= 0 && total != getLatencySamples())
        setLatencySamples (total);
}

//==============================================================================
double PlexaProcessor::blockLoad (juce::int64 startTicks, int numSamples) const noexcept
{
    if (numSamples <= 0)
        return 0.0;

    auto seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
    return seconds * layerStack.getSampleRate() / numSamples;
}
