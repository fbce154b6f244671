#pragma once

#include "core/ParameterPaths.h"
#include "engine/layers/LayerKinds.h"
#include "engine/render/StageSync.h"

#include "platform/Timeouts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <type_traits>

class PlexaProcessor;

// The patch's layers: the three lists (MIDI, instrument and audio-effect
// layers, the master layer first among the last), the thread pool whose jobs
// render them, and the hand-over of each render stage to its layers.
//
// Threads: the lists change only here, on the message thread, under the
// process-wide path lock (structure change) and the processor's callback lock
// (or without the latter while the processor is muted, when no block reads
// them). Everyone else reads them through the const views: the message thread
// at any time, the audio thread while it renders a block, other threads only
// under the path lock's read side.
//
// A layer leaves a list before its job is stopped and it is freed; a layer
// whose job does not end in time is never freed (it would be used after
// free), only left to its job.
class LayerStack
{
public:
    // Layers get playHead (the transport's); the pool has numThreads threads.
    LayerStack (PlexaProcessor& owner, juce::AudioPlayHead& playHead, int numThreads);
    ~LayerStack();

    //==========================================================================
    // Reading.

    const juce::OwnedArray<InstrumentProcessor>& getInstrumentLayers() const noexcept { return instrumentLayers; }
    const juce::OwnedArray<MidiFxProcessor>& getMidiLayers() const noexcept { return midiLayers; }
    // [0] is the master-effects layer, [1..4] the AUX layers.
    const juce::OwnedArray<AudioFxProcessor>& getAudioFxLayers() const noexcept { return audioFxLayers; }

    AudioFxProcessor* getMasterLayer() const noexcept { return audioFxLayers.getFirst(); }

    // The layer at index in the list of its kind, or null.
    template <typename LayerType>
    LayerType* getLayerAt (int index) const noexcept
    {
        return const_cast<LayerStack*> (this)->listOf<LayerType>()[index];
    }
    int getNumLayers() const noexcept { return instrumentLayers.size() + midiLayers.size() + audioFxLayers.size(); }

    // True while the layer is in one of the lists (deferred callbacks check
    // this before they touch a layer).
    bool contains (const LayerProcessor* layer) const noexcept;

    // Calls fn with every layer: the MIDI layers, the instrument layers, then
    // the audio-effect layers.
    template <typename Fn>
    void forEachLayer (Fn&& fn) const
    {
        for (auto* layer : midiLayers)
            fn (*layer);
        for (auto* layer : instrumentLayers)
            fn (*layer);
        for (auto* layer : audioFxLayers)
            fn (*layer);
    }

    // "threadPoolSize", and never more than the pool has threads (each
    // layer's job holds one for the layer's life).
    int getLayerLimit() const;

    //==========================================================================
    // Changing the lists. Message thread.

    // Appends a new layer to the list of its kind: it gets the transport's
    // play head, the current preparation and the stage of its position, and
    // its job joins the pool. It stays suspended until activate.
    template <typename LayerType>
    LayerType* add (std::unique_ptr<LayerType> layer);

    // Appends an instrument layer that exists already (one a patch load
    // keeps): names its job and adds it to the pool. Preparing and activating
    // it are the caller's.
    InstrumentProcessor* addExisting (std::unique_ptr<InstrumentProcessor> layer);

    // Clears the layer's suspended flag under the callback lock.
    void activate (LayerProcessor& layer);

    // Takes the layer at index out of its list (afterRemoval runs inside the
    // same locks) and hands it back, its job still to be disposed of; null
    // for an invalid index.
    template <typename LayerType, typename AfterRemoval>
    std::unique_ptr<LayerType> remove (int index, AfterRemoval&& afterRemoval);

    template <typename LayerType>
    std::unique_ptr<LayerType> remove (int index)
    {
        return remove<LayerType> (index, [] {});
    }

    // Moves a layer within its list under the locks; afterMove runs inside
    // them. False for an invalid position.
    template <typename LayerType, typename AfterMove>
    bool move (int from, int to, AfterMove&& afterMove);

    // The replacement's last step: the layer at index changes places with the
    // newest layer of its list (afterSwap runs inside the locks), then leaves
    // the list and is freed once its job has ended. badPointer is told of the
    // old layer between the two. Does nothing when index is the newest.
    template <typename LayerType, typename AfterSwap, typename BadPointer>
    void replaceWithNewest (int index, AfterSwap&& afterSwap, BadPointer&& badPointer);

    // Stops a layer that has left its list and deletes it once its job has
    // ended. A job that does not end within timeoutMs keeps running on a
    // layer that is then never freed, and false is returned.
    bool dispose (std::unique_ptr<LayerProcessor> layer, int timeoutMs);

    // Stops the job of a layer that has left its list and takes it out of
    // the pool, keeping the layer. True when the job ended within timeoutMs.
    bool stopJob (LayerProcessor& layer, int timeoutMs);

    // Every audio-effect layer follows the stage of its position: the one at
    // position 0 is the master layer. Call inside the locks of a change.
    void assignAudioFxStages();

    //==========================================================================
    // A replacing patch load: every layer leaves the lists at once, so the
    // audio thread sees either the old patch or no layers; their jobs leave
    // the pool. A layer whose job does not stop in time is left running and
    // named in errors.
    void detachAll (juce::StringArray& errors);

    // A detached instrument layer that fits, back in the instrument list
    // (beforeReturn readies it first); null when none does.
    template <typename Predicate, typename BeforeReturn>
    InstrumentProcessor* takeBackDetached (Predicate&& fits, BeforeReturn&& beforeReturn);

    void deleteDetached();
    int getNumDetached() const noexcept { return detachedInstrumentLayers.size() + detachedLayers.size(); }

    //==========================================================================
    // Preparation. Message thread. A layer whose job still renders a block
    // it overran keeps its old preparation: its graph must not change under
    // the running job.
    void prepare (double sampleRate, int blockSize);
    void release();
    void setNonRealtime (bool isNonRealtime);

    // Stops every job and deletes the layers whose jobs ended; the processor
    // is muted by then.
    void stopAll();

    // True while the pool holds the layer's job.
    bool isInPool (const LayerProcessor* layer) const { return threadPool.contains (layer); }

    //==========================================================================
    // The render's stages. Audio thread, real-time safe: no allocation, no
    // lock; the thread waits only for the stage's layers, each for at most
    // timeoutMs.
    enum class Stage
    {
        midi,
        instruments,
        aux,
        master
    };

    // Starts every layer of the stage between firstIndex and lastIndex that
    // is not suspended or still busy (prepareInput fills its input first),
    // then waits for them. A layer that misses the wait is silent for the
    // block and left alone until its job ends.
    template <typename LayerType, typename Prepare>
    void runStage (Stage stage, int firstIndex, int lastIndex, int timeoutMs, Prepare&& prepareInput) noexcept;

    // Number of layers whose jobs overran a stage wait since construction.
    int getNumMissedStageWaits() const noexcept { return missedStageWaits.load (std::memory_order_relaxed); }

private:
    template <typename LayerType>
    juce::OwnedArray<LayerType>& listOf() noexcept
    {
        if constexpr (std::is_same_v<LayerType, InstrumentProcessor>)
            return instrumentLayers;
        else if constexpr (std::is_same_v<LayerType, MidiFxProcessor>)
            return midiLayers;
        else
            return audioFxLayers;
    }

    StageSync& stageOf (Stage stage) noexcept;

    // Pool first, then the list, under the locks.
    template <typename LayerType>
    LayerType* addToPoolAndList (std::unique_ptr<LayerType> layer);

    // Held around every change of a list: the path lock's writer side (path
    // readers on other threads finish first) and, unless the processor is
    // muted, its callback lock (taken second, so the audio thread never
    // waits for path readers).
    struct ListLock
    {
        explicit ListLock (LayerStack& stack);
        ~ListLock();

        const ParameterPathLock::ScopedStructureChange structure;
        const juce::CriticalSection* callbackLock = nullptr;

        JUCE_DECLARE_NON_COPYABLE (ListLock)
    };

    PlexaProcessor& owner;
    juce::AudioPlayHead& layerPlayHead;

    // stopAll removes every job before the lists are cleared.
    juce::ThreadPool threadPool;

    juce::OwnedArray<InstrumentProcessor> instrumentLayers;
    juce::OwnedArray<MidiFxProcessor> midiLayers;
    juce::OwnedArray<AudioFxProcessor> audioFxLayers;

    // The layers a replacing load took out of the patch; deleted once the
    // new ones are loaded (an instrument layer may be taken back with its
    // plug-in).
    juce::OwnedArray<InstrumentProcessor> detachedInstrumentLayers;
    juce::OwnedArray<LayerProcessor> detachedLayers;

    // The hand-over of each stage; every layer follows the one of its stage.
    StageSync midiStage, instrumentStage, auxStage, masterStage;
    static constexpr int maxStageSpinMicroseconds = 100;
    int stageSpinMicroseconds = 0;
    std::atomic<int> missedStageWaits { 0 };

    // New layers are prepared for these until the processor is.
    double sampleRate = 44100.0;
    int blockSize = 256;
    bool nonRealtime = false;
    bool stopped = false;

    JUCE_DECLARE_NON_COPYABLE (LayerStack)
};

//==============================================================================
template <typename LayerType>
LayerType* LayerStack::add (std::unique_ptr<LayerType> layer)
{
    layer->setPlayHead (&layerPlayHead);
    layer->prepareToPlay (sampleRate, blockSize);

    if constexpr (std::is_same_v<LayerType, InstrumentProcessor>)
        layer->outputDelay.prepareToPlay (sampleRate, blockSize);

    layer->setNonRealtime (nonRealtime);

    if constexpr (std::is_same_v<LayerType, MidiFxProcessor>)
        layer->setStage (&midiStage);
    else if constexpr (std::is_same_v<LayerType, InstrumentProcessor>)
        layer->setStage (&instrumentStage);
    else
        layer->setStage (audioFxLayers.isEmpty() ? &masterStage : &auxStage);

    return addToPoolAndList (std::move (layer));
}

template <typename LayerType>
LayerType* LayerStack::addToPoolAndList (std::unique_ptr<LayerType> layer)
{
    // The pool never deletes a layer: the stack does, once its job ended.
    layer->prepareJobStart();
    threadPool.addJob (layer.get(), false);

    // Growing the list moves its storage, which a block in progress reads:
    // the room is made under the callback lock too. It is one small array of
    // pointers, and removing a layer shrinks it under the same lock.
    auto& list = listOf<LayerType>();
    const ListLock lock (*this);
    list.ensureStorageAllocated (list.size() + 1);
    return list.add (layer.release());
}

template <typename LayerType, typename AfterRemoval>
std::unique_ptr<LayerType> LayerStack::remove (int index, AfterRemoval&& afterRemoval)
{
    auto& list = listOf<LayerType>();

    if (! juce::isPositiveAndBelow (index, list.size()))
        return nullptr;

    const ListLock lock (*this);
    std::unique_ptr<LayerType> removed (list.removeAndReturn (index));
    afterRemoval();
    return removed;
}

template <typename LayerType, typename AfterMove>
bool LayerStack::move (int from, int to, AfterMove&& afterMove)
{
    auto& list = listOf<LayerType>();

    if (! juce::isPositiveAndBelow (from, list.size()) || ! juce::isPositiveAndBelow (to, list.size()))
        return false;

    const ListLock lock (*this);
    list.move (from, to);
    afterMove();
    return true;
}

template <typename LayerType, typename AfterSwap, typename BadPointer>
void LayerStack::replaceWithNewest (int index, AfterSwap&& afterSwap, BadPointer&& badPointer)
{
    auto& list = listOf<LayerType>();
    const auto last = list.size() - 1;
    auto* old = list[index];

    if (old == nullptr || index == last)
        return;

    {
        const ListLock lock (*this);
        old->suspended.store (true);
        list.swap (index, last);
        afterSwap();
    }

    badPointer (old);

    // The old layer is suspended, so no block runs it any more; its job is
    // stopped and leaves the pool before the layer is freed. The callback
    // lock is not held while that is waited for.
    dispose (remove<LayerType> (last), Timeouts::jobRemovalMs.load());
}

template <typename Predicate, typename BeforeReturn>
InstrumentProcessor* LayerStack::takeBackDetached (Predicate&& fits, BeforeReturn&& beforeReturn)
{
    for (int i = 0; i < detachedInstrumentLayers.size(); ++i)
    {
        if (! fits (*detachedInstrumentLayers.getUnchecked (i)))
            continue;

        std::unique_ptr<InstrumentProcessor> kept (detachedInstrumentLayers.removeAndReturn (i));
        beforeReturn (*kept);
        return addExisting (std::move (kept));
    }

    return nullptr;
}

template <typename LayerType, typename Prepare>
void LayerStack::runStage (Stage stageId, int firstIndex, int lastIndex, int timeoutMs, Prepare&& prepareInput) noexcept
{
    auto& stage = stageOf (stageId);
    auto& layers = listOf<LayerType>();

    // Every layer of the stage is started before the one wait, so they all
    // render in parallel; the stage lasts as long as its slowest layer.
    stage.beginStage();
    auto anyStarted = false;

    for (int i = firstIndex; i < lastIndex; ++i)
    {
        auto* layer = layers.getUnchecked (i);
        layer->renderedThisBlock = false;

        // A layer still busy with a block it overran is left alone until its
        // job ends: its buffers belong to the job, and starting it again
        // would start a block on top of the running one.
        if (layer->suspended.load (std::memory_order_relaxed) || layer->isJobBusy())
            continue;

        prepareInput (*layer);
        layer->renderedThisBlock = layer->startBlock (stage);
        anyStarted = anyStarted || layer->renderedThisBlock;
    }

    if (! anyStarted)
        return;

    stage.startLayers();

    if (stage.waitForLayers (timeoutMs, stageSpinMicroseconds))
        return;

    for (int i = firstIndex; i < lastIndex; ++i)
    {
        auto* layer = layers.getUnchecked (i);

        if (layer->renderedThisBlock && layer->isJobBusy())
        {
            layer->renderedThisBlock = false;
            missedStageWaits.fetch_add (1, std::memory_order_relaxed);
        }
    }
}
