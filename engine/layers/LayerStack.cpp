#include "engine/layers/LayerStack.h"

#include "engine/PlexaProcessor.h"

LayerStack::ListLock::ListLock (LayerStack& stack)
{
    if (! stack.owner.isMuted())
    {
        callbackLock = &stack.owner.getCallbackLock();
        callbackLock->enter();
    }
}

LayerStack::ListLock::~ListLock()
{
    if (callbackLock != nullptr)
        callbackLock->exit();
}

//==============================================================================
LayerStack::LayerStack (PlexaProcessor& ownerProcessor, juce::AudioPlayHead& playHead, int numThreads)
    : owner (ownerProcessor),
      layerPlayHead (playHead),
      threadPool (numThreads)
{
}

LayerStack::~LayerStack()
{
    stopAll();
}

bool LayerStack::contains (const LayerProcessor* layer) const noexcept
{
    auto found = false;
    forEachLayer ([&] (const LayerProcessor& l) { found = found || &l == layer; });
    return found;
}

int LayerStack::getLayerLimit() const
{
    // A layer beyond the pool's threads would never get a thread for its
    // job, and every block would wait out the stage time-out for it.
    return juce::jmin (owner.getUserSettings().getThreadPoolSize(), threadPool.getNumThreads());
}

StageSync& LayerStack::stageOf (Stage stage) noexcept
{
    switch (stage)
    {
        case Stage::midi: return midiStage;
        case Stage::instruments: return instrumentStage;
        case Stage::aux: return auxStage;
        case Stage::master: break;
    }

    return masterStage;
}

//==============================================================================
InstrumentProcessor* LayerStack::addExisting (std::unique_ptr<InstrumentProcessor> layer)
{
    if (layer == nullptr)
        return nullptr;

    layer->setJobName ("INST " + juce::String (instrumentLayers.size() + 1));
    layer->setStage (&instrumentStage);
    return addToPoolAndList (std::move (layer));
}

void LayerStack::activate (LayerProcessor& layer)
{
    const juce::ScopedLock sl (owner.getCallbackLock());
    layer.suspended.store (false);
}

bool LayerStack::stopJob (LayerProcessor& layer, int timeoutMs)
{
    layer.stopJob();
    return threadPool.removeJob (&layer, true, timeoutMs) && layer.hasJobEnded();
}

bool LayerStack::dispose (std::unique_ptr<LayerProcessor> layer, int timeoutMs)
{
    if (layer == nullptr)
        return true;

    if (stopJob (*layer, timeoutMs))
        return true;

    // Still running: leave it to its job rather than free it underneath.
    layer.release();
    return false;
}

void LayerStack::assignAudioFxStages()
{
    for (int i = 0; i < audioFxLayers.size(); ++i)
    {
        auto* layer = audioFxLayers.getUnchecked (i);
        auto* stage = i == 0 ? &masterStage : &auxStage;

        if (layer->getStage() == stage)
            continue;

        layer->moveToStage (stage);

        // A master layer that fed itself would never be heard.
        if (i == 0 && layer->outputBusIndex.load() < 0)
            layer->outputBusIndex.store (0);
    }
}

//==============================================================================
void LayerStack::detachAll (juce::StringArray& errors)
{
    // Room first: the audio thread waits while the lock is held.
    detachedInstrumentLayers.ensureStorageAllocated (detachedInstrumentLayers.size() + instrumentLayers.size());
    detachedLayers.ensureStorageAllocated (detachedLayers.size() + midiLayers.size() + audioFxLayers.size());

    {
        const ParameterPathLock::ScopedStructureChange structure;
        const juce::ScopedLock sl (owner.getCallbackLock());

        auto detach = [] (auto& list, auto& detached)
        {
            while (! list.isEmpty())
            {
                auto* layer = list.removeAndReturn (0);
                layer->stopJob();
                detached.add (layer);
            }
        };

        detach (instrumentLayers, detachedInstrumentLayers);
        detach (midiLayers, detachedLayers);
        detach (audioFxLayers, detachedLayers);
    }

    // Outside the lock: the jobs leave the pool (the audio thread renders
    // no layers meanwhile). The wait is bounded; a layer whose job is still
    // running then is left as it is: freeing it would pull its graph from
    // under the job.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, Timeouts::jobRemovalLongMs.load());

    auto removeJobs = [this, deadline, &errors] (auto& detached)
    {
        for (int i = detached.size(); --i >= 0;)
        {
            auto* layer = detached.getUnchecked (i);
            const auto now = juce::Time::getMillisecondCounter();
            const auto remaining = now < deadline ? (int) (deadline - now) : 0;

            if (threadPool.removeJob (layer, true, remaining) && layer->hasJobEnded())
                continue;

            errors.add (layer->getName() + " did not stop in time and was left running");
            detached.removeAndReturn (i);
        }
    };

    removeJobs (detachedInstrumentLayers);
    removeJobs (detachedLayers);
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

    const auto waitMs = Timeouts::jobRemovalLongMs.load();

    for (auto* layer : instrumentLayers)
    {
        if (! layer->waitUntilIdle (waitMs))
            continue;

        layer->prepareToPlay (newSampleRate, newBlockSize);
        layer->outputDelay.prepareToPlay (newSampleRate, newBlockSize);
    }

    for (auto* layer : midiLayers)
        if (layer->waitUntilIdle (waitMs))
            layer->prepareToPlay (newSampleRate, newBlockSize);

    for (auto* layer : audioFxLayers)
        if (layer->waitUntilIdle (waitMs))
            layer->prepareToPlay (newSampleRate, newBlockSize);

    // With one core the layers need the audio thread's core, so it must
    // sleep while they render; with more it polls for a short while first.
    stageSpinMicroseconds = StageSync::getNumAvailableCores() > 1 ? maxStageSpinMicroseconds : 0;
}

void LayerStack::release()
{
    const auto waitMs = Timeouts::jobRemovalLongMs.load();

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
}

void LayerStack::setNonRealtime (bool isNonRealtime)
{
    nonRealtime = isNonRealtime;
    forEachLayer ([isNonRealtime] (LayerProcessor& layer) { layer.setNonRealtime (isNonRealtime); });
}

void LayerStack::stopAll()
{
    if (stopped)
        return;

    stopped = true;

    for (auto* layer : instrumentLayers)
        layer->stopJob();
    for (auto* layer : audioFxLayers)
        layer->stopJob();
    for (auto* layer : midiLayers)
        layer->stopJob();

    threadPool.removeAllJobs (true, Timeouts::jobRemovalLongMs.load());

    // A job that is still running keeps its layer: freeing it would pull the
    // graph from under the running job.
    auto keepRunningLayers = [] (auto& list)
    {
        for (int i = list.size(); --i >= 0;)
            if (! list.getUnchecked (i)->hasJobEnded())
                list.removeAndReturn (i);
    };

    keepRunningLayers (instrumentLayers);
    keepRunningLayers (audioFxLayers);
    keepRunningLayers (midiLayers);

    instrumentLayers.clear();
    audioFxLayers.clear();
    midiLayers.clear();
}
