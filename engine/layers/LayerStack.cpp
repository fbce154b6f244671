#include "engine/layers/LayerStack.h"

#include "core/UserSettings.h"

LayerStack::ListLock::ListLock (LayerStack& stack)
    : structure (stack.renderGate.getPathLock())
{
    if (! stack.renderGate.isRenderMuted())
    {
        callbackLock = &stack.renderGate.getRenderLock();
        callbackLock->enter();
    }
}

LayerStack::ListLock::~ListLock()
{
    if (callbackLock != nullptr)
        callbackLock->exit();
}

//==============================================================================
LayerStack::LayerStack (RenderGate& gate, const UserSettings& userSettings, juce::AudioPlayHead& playHead, int numThreads, bool masterEffectsStartDisabled)
    : renderGate (gate)
    , settings (userSettings)
    , layerPlayHead (std::make_shared<LayerPlayHead> (playHead))
    , masterEffectsDisabled (masterEffectsStartDisabled)
    , workers (numThreads)
{
}

LayerStack::~LayerStack()
{
    stopAll();

    // The transport goes after the stack; a layer left to a thread stuck in
    // its plug-in must not reach it then.
    layerPlayHead->letGo();
}

bool LayerStack::contains (const LayerProcessor* layer) const noexcept
{
    auto found = false;
    forEachLayer ([&] (const LayerProcessor& l)
                  { found = found || &l == layer; });
    return found;
}

int LayerStack::getLayerLimit() const
{
    return juce::jmin (settings.getThreadPoolSize(), workers.getNumThreads());
}

int LayerStack::getNumStuckLayers() const
{
    // Pointers are only compared here: a layer out of the lists may be gone.
    auto stuck = 0;
    workers.forEachRenderedLayer ([&] (const RenderedLayer& rendered)
                                  {
                                      auto listed = false;
                                      forEachLayer ([&] (const LayerProcessor& layer) { listed = listed || &layer == &rendered; });
                                      stuck += listed ? 0 : 1; });
    return stuck;
}

//==============================================================================
InstrumentProcessor* LayerStack::addExisting (std::unique_ptr<InstrumentProcessor> layer)
{
    if (layer == nullptr)
        return nullptr;

    return addToList (std::move (layer));
}

void LayerStack::activate (LayerProcessor& layer)
{
    const juce::ScopedLock sl (renderGate.getRenderLock());
    layer.suspended.store (false);
}

void LayerStack::setMasterEffectsDisabled (bool disabled)
{
    // A block reads the flag once for its master stage and once for the
    // latency; a muted processor renders no block.
    if (renderGate.isRenderMuted())
    {
        masterEffectsDisabled.store (disabled);
        return;
    }

    const juce::ScopedLock sl (renderGate.getRenderLock());
    masterEffectsDisabled.store (disabled);
}

bool LayerStack::dispose (std::unique_ptr<LayerProcessor> layer, int timeoutMs)
{
    if (layer == nullptr)
        return true;

    if (layer->waitUntilIdle (timeoutMs))
        return true;

    // Still rendered: leave it to its thread rather than free it underneath.
    layer.release();
    return false;
}

void LayerStack::assignAudioFxStages()
{
    // A master layer that fed itself would never be heard.
    if (auto* master = getMasterLayer(); master != nullptr && master->outputBusIndex.load() < 0)
        master->outputBusIndex.store (0);
}

//==============================================================================
void LayerStack::detachAll (juce::StringArray& errors)
{
    // Room first: the audio thread waits while the lock is held.
    detachedInstrumentLayers.ensureStorageAllocated (detachedInstrumentLayers.size() + instrumentLayers.size());
    detachedLayers.ensureStorageAllocated (detachedLayers.size() + midiLayers.size() + audioFxLayers.size());

    {
        const ParameterPathLock::ScopedStructureChange structure (renderGate.getPathLock());
        const juce::ScopedLock sl (renderGate.getRenderLock());

        auto detach = [] (auto& list, auto& detached)
        {
            while (! list.isEmpty())
                detached.add (list.removeAndReturn (0));
        };

        detach (instrumentLayers, detachedInstrumentLayers);
        detach (midiLayers, detachedLayers);
        detach (audioFxLayers, detachedLayers);
    }

    // Outside the lock: a layer whose block a thread still renders (it
    // overran a stage wait) is waited for, within bounds; one still rendered
    // then is left as it is: freeing it would pull its graph from under the
    // thread.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, Timeouts::layerRemovalLongMs.load());

    auto removeJobs = [this, deadline, &errors] (auto& detached)
    {
        for (int i = detached.size(); --i >= 0;)
        {
            auto* layer = detached.getUnchecked (i);
            const auto now = juce::Time::getMillisecondCounter();
            const auto remaining = now < deadline ? (int) (deadline - now) : 0;

            if (layer->waitUntilIdle (remaining))
                continue;

            errors.add (layer->getName() + " did not stop in time and was left running");
            layer->leaveOwnerNotices();
            detached.removeAndReturn (i);
        }
    };

    removeJobs (detachedInstrumentLayers);
    removeJobs (detachedLayers);
}

void LayerStack::beginBlock (int numSamples) noexcept
{
    // The first stage that would use the render threads decides how many
    // are woken ahead.
    auto wanted = planStage<MidiFxProcessor> (Stage::midi, 0, midiLayers.size());

    if (wanted == 0)
        wanted = planStage<InstrumentProcessor> (Stage::instruments, 0, instrumentLayers.size());

    if (wanted == 0)
        wanted = planStage<AudioFxProcessor> (Stage::aux, 1, audioFxLayers.size());

    workers.beginBlock (wanted, sampleRate > 0 ? numSamples / sampleRate : 0.0);
}

bool LayerStack::staysAtRest() const noexcept
{
    auto rests = [] (const LayerProcessor& layer, const juce::OwnedArray<MidiFxProcessor>* sources) noexcept
    {
        return layer.suspended.load (std::memory_order_relaxed) || layer.staysAtRest (sources);
    };

    for (auto* layer : midiLayers)
        if (! rests (*layer, nullptr))
            return false;

    for (auto* layer : instrumentLayers)
        if (! rests (*layer, &midiLayers) || ! (layer->suspended.load (std::memory_order_relaxed) || layer->outputDelay.isAtRest()))
            return false;

    for (auto* layer : audioFxLayers)
        if (! rests (*layer, nullptr))
            return false;

    return true;
}

void LayerStack::updateMetersAtRest (bool masterEffectsRun) noexcept
{
    for (auto* layer : instrumentLayers)
        if (! layer->suspended.load (std::memory_order_relaxed))
            layer->updateMetersAtRest();

    for (int i = masterEffectsRun ? 0 : 1; i < audioFxLayers.size(); ++i)
        if (auto* layer = audioFxLayers.getUnchecked (i); ! layer->suspended.load (std::memory_order_relaxed))
            layer->updateMetersAtRest();
}

void LayerStack::deleteDetached()
{
    detachedInstrumentLayers.clear();
    detachedLayers.clear();
}

//==============================================================================
void LayerStack::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;

    const auto waitMs = Timeouts::layerRemovalLongMs.load();

    // A new activation starts from silence. Preparing leaves many plug-ins
    // as they were (a synth keeps its releasing voices at an unchanged
    // rate), so every graph is also reset: what the last activation left
    // sounding (a released note's tail, echoes, reverb) is cleared by the
    // thread that renders the graph, before its first block. The output
    // alignment lines clear themselves when prepared.
    auto prepareLayer = [&] (LayerProcessor& layer)
    {
        layer.prepareToPlay (newSampleRate, newBlockSize);
        layer.resetGraph();
    };

    for (auto* layer : instrumentLayers)
    {
        if (! layer->waitUntilIdle (waitMs))
            continue;

        prepareLayer (*layer);
        layer->outputDelay.prepareToPlay (newSampleRate, newBlockSize);
    }

    for (auto* layer : midiLayers)
        if (layer->waitUntilIdle (waitMs))
            prepareLayer (*layer);

    for (auto* layer : audioFxLayers)
        if (layer->waitUntilIdle (waitMs))
            prepareLayer (*layer);

    workers.updateCoreCount();
    workers.setPrepared (true);
}

void LayerStack::release()
{
    const auto waitMs = Timeouts::layerRemovalLongMs.load();

    for (auto* layer : instrumentLayers)
    {
        if (! layer->waitUntilIdle (waitMs))
            continue;

        layer->outputDelay.releaseResources();
        layer->releaseResources();
    }

    for (auto* layer : midiLayers)
        if (layer->waitUntilIdle (waitMs))
            layer->releaseResources();

    for (auto* layer : audioFxLayers)
        if (layer->waitUntilIdle (waitMs))
            layer->releaseResources();

    workers.setPrepared (false);
}

void LayerStack::setNonRealtime (bool isNonRealtime)
{
    nonRealtime = isNonRealtime;
    forEachLayer ([isNonRealtime] (LayerProcessor& layer)
                  { layer.setNonRealtime (isNonRealtime); });
    workers.setOffline (isNonRealtime);
}

void LayerStack::stopAll()
{
    if (stopped)
        return;

    stopped = true;

    // A layer a thread still renders is kept: freeing it would pull the graph
    // from under that thread.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, Timeouts::layerRemovalLongMs.load());

    auto keepRunningLayers = [deadline] (auto& list)
    {
        for (int i = list.size(); --i >= 0;)
        {
            const auto now = juce::Time::getMillisecondCounter();

            if (! list.getUnchecked (i)->waitUntilIdle (now < deadline ? (int) (deadline - now) : 0))
                list.removeAndReturn (i)->leaveOwnerNotices();
        }
    };

    keepRunningLayers (instrumentLayers);
    keepRunningLayers (audioFxLayers);
    keepRunningLayers (midiLayers);

    instrumentLayers.clear();
    audioFxLayers.clear();
    midiLayers.clear();
}
