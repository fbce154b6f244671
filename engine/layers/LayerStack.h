#pragma once

#include "core/ParameterAddressing.h"
#include "engine/layers/LayerKinds.h"
#include "engine/layers/MasterSum.h"
#include "engine/layers/RenderGate.h"
#include "engine/render/RenderWorkers.h"

#include "platform/Timeouts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <type_traits>

class UserSettings;

// The patch's layers: the three lists (MIDI, instrument and audio-effect
// layers, the master layer first among the last), the render threads that
// share their blocks with the audio thread, and the render stages.
//
// Threads: the lists change only here, on the message thread, under the
// process-wide path lock (structure change) and the render gate's lock (or
// without the latter while the gate says no block renders, when no block
// reads them). Everyone else reads them through the const views: the message thread
// at any time, the audio thread while it renders a block, other threads only
// under the path lock's read side.
//
// A layer leaves a list before it is freed, and it is freed only once no
// thread renders it: a layer whose block has not ended in time (its plug-in
// hangs) is never freed (it would be used after free), only left to the
// thread that renders it.
class LayerStack
{
public:
    static constexpr int maxAudioFxLayers = 5; // the master layer and four AUX layers

    // Lists change under gate's lock (the processor's callback lock); the
    // layer limit follows settings. Layers get playHead (the transport's);
    // numThreads render threads. An embedded engine starts with its master
    // effects off.
    LayerStack (RenderGate& gate, const UserSettings& settings, juce::AudioPlayHead& playHead, int numThreads, bool masterEffectsStartDisabled);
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
    // The rate and block size layers are prepared for: the processor's once
    // it is prepared, until then 44.1 kHz and 256 samples.
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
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

    // "threadPoolSize", and never more than there are render threads: a
    // layer whose plug-in hangs holds one until it returns, so with every
    // layer counted the others always find a thread.
    int getLayerLimit() const;

    // Layers out of the lists whose blocks a thread still renders (their
    // plug-ins hang): each holds a render thread, so each counts against the
    // layer limit.
    int getNumStuckLayers() const;
    // The layers and the stuck ones: what the layer limit counts.
    int getNumLayersHoldingThreads() const { return getNumLayers() + getNumStuckLayers(); }

    //==========================================================================
    // Changing the lists. Message thread.

    // Appends a new layer to the list of its kind: it gets the transport's
    // play head and the current preparation. It stays suspended until
    // activate.
    template <typename LayerType>
    LayerType* add (std::unique_ptr<LayerType> layer);

    // Appends an instrument layer that exists already (one a patch load
    // keeps). Preparing and activating it are the caller's.
    InstrumentProcessor* addExisting (std::unique_ptr<InstrumentProcessor> layer);

    // Clears the layer's suspended flag under the callback lock.
    void activate (LayerProcessor& layer);

    // Takes the layer at index out of its list (afterRemoval runs inside the
    // same locks) and hands it back, still to be disposed of; null for an
    // invalid index.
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
    // the list and is freed once no thread renders it. badPointer is told of the
    // old layer between the two. Does nothing when index is the newest.
    template <typename LayerType, typename AfterSwap, typename BadPointer>
    void replaceWithNewest (int index, AfterSwap&& afterSwap, BadPointer&& badPointer);

    // Deletes a layer that has left its list once no thread renders it. A
    // layer still rendered after timeoutMs is left to its thread and never
    // freed, and false is returned.
    bool dispose (std::unique_ptr<LayerProcessor> layer, int timeoutMs);

    // The audio-effect layer at position 0 is the master layer, which writes
    // an output pair. Call inside the locks of a change.
    void assignAudioFxStages();

    // Master effects off: the master layer's plug-ins are not run and it
    // passes the plain sum of what reaches it. Switched on the message
    // thread under the callback lock (unless muted); read by any thread.
    void setMasterEffectsDisabled (bool disabled);
    bool areMasterEffectsDisabled() const noexcept { return masterEffectsDisabled.load (std::memory_order_relaxed); }

    //==========================================================================
    // A replacing patch load: every layer leaves the lists at once, so the
    // audio thread sees either the old patch or no layers. A layer a thread
    // still renders after the wait is left to it and named in errors.
    void detachAll (juce::StringArray& errors);

    // A detached instrument layer that fits, back in the instrument list
    // (beforeReturn readies it first); null when none does.
    template <typename Predicate, typename BeforeReturn>
    InstrumentProcessor* takeBackDetached (Predicate&& fits, BeforeReturn&& beforeReturn);

    void deleteDetached();
    int getNumDetached() const noexcept { return detachedInstrumentLayers.size() + detachedLayers.size(); }

    //==========================================================================
    // Preparation. Message thread. A layer whose thread still renders a block
    // it overran keeps its old preparation: its graph must not change under
    // that thread.
    void prepare (double sampleRate, int blockSize);
    void release();
    void setNonRealtime (bool isNonRealtime);

    // Deletes every layer no thread renders (waiting a while for those that
    // are rendered); the processor is muted by then.
    void stopAll();

    // True while the layer is in a list or a thread still renders it.
    bool isInUse (const LayerProcessor* layer) const { return contains (layer) || workers.isRendering (layer); }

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

    // A block of numSamples begins: the render threads the block's first
    // parallel stage needs are woken now, while the audio thread prepares
    // its input.
    void beginBlock (int numSamples) noexcept;

    // Between blocks: whether every layer that renders would put out silence
    // in the next block and leave everything as it is, given no MIDI from
    // the processor (LayerProcessor::staysAtRest; an instrument layer's
    // output line holds only silence too), so the block's stages may be left
    // out. A suspended layer renders nothing either way.
    bool staysAtRest() const noexcept;
    // A block left out at rest: the meters of the layers that would have
    // rendered it fall as for silence (the master layer's when its effects
    // would have run).
    void updateMetersAtRest (bool masterEffectsRun) noexcept;

    // No stage of the block is left that could use the render threads.
    void endBlock() noexcept { workers.endBlock(); }

    // Renders every layer of the stage between firstIndex and lastIndex that
    // is not suspended or still busy (prepareInput fills its input first),
    // on the audio thread and the render threads, and waits for them. A
    // layer that misses the wait is silent for the block and left alone until
    // its thread returns. work is done while the audio thread waits for the
    // threads' layers.
    template <typename LayerType, typename Prepare>
    void runStage (Stage stage, int firstIndex, int lastIndex, int timeoutMs, Prepare&& prepareInput, StageSync::WaitWork* work = nullptr) noexcept;

    // Number of layers that overran a stage wait since construction.
    int getNumMissedStageWaits() const noexcept { return missedStageWaits.load (std::memory_order_relaxed); }

    // The instrument layers' sum into the master layer while their stage
    // runs (audio thread).
    MasterSum& getMasterSum() noexcept { return *masterSum; }

    int getNumRenderThreads() const noexcept { return workers.getNumThreads(); }
    int getNumCores() const noexcept { return workers.getNumCores(); }
    int getNumRenderWakeUps() const noexcept { return workers.getNumWakeUps(); }
    const RenderWorkers& getRenderWorkers() const noexcept { return workers; }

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

    // Appends to the list under the locks.
    template <typename LayerType>
    LayerType* addToList (std::unique_ptr<LayerType> layer);

    // For beginBlock: the render threads a stage would want.
    template <typename LayerType>
    int planStage (Stage stage, int firstIndex, int lastIndex) const noexcept;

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

    RenderGate& renderGate;
    const UserSettings& settings;
    // The transport's play head as the layers' plug-ins reach it: shared with
    // the layers, so one whose thread is stuck in a plug-in still reaches a
    // live one after the stack has gone (letting go as the stack goes).
    const std::shared_ptr<LayerPlayHead> layerPlayHead;

    juce::OwnedArray<InstrumentProcessor> instrumentLayers;
    juce::OwnedArray<MidiFxProcessor> midiLayers;
    juce::OwnedArray<AudioFxProcessor> audioFxLayers;

    // The layers a replacing load took out of the patch; deleted once the
    // new ones are loaded (an instrument layer may be taken back with its
    // plug-in).
    juce::OwnedArray<InstrumentProcessor> detachedInstrumentLayers;
    juce::OwnedArray<LayerProcessor> detachedLayers;

    // Shared with the instrument layers: one whose thread is stuck in a
    // plug-in may mark itself ready after the stack has gone.
    const std::shared_ptr<MasterSum> masterSum = std::make_shared<MasterSum>();

    std::atomic<int> missedStageWaits{0};
    // Audio thread: whether each stage had render threads the last time it
    // ran, for its next plan.
    std::array<bool, 4> stageThreaded{};
    std::atomic<bool> masterEffectsDisabled;

    // New layers are prepared for these until the processor is.
    double sampleRate = 44100.0;
    int blockSize = 256;
    bool nonRealtime = false;
    bool stopped = false;

    // Last, so the threads are gone first when the stack goes (stopAll has
    // emptied the lists by then); a thread still stuck in a plug-in keeps
    // the stage it reports to.
    RenderWorkers workers;

    JUCE_DECLARE_NON_COPYABLE (LayerStack)
};

//==============================================================================
template <typename LayerType>
LayerType* LayerStack::add (std::unique_ptr<LayerType> layer)
{
    layer->setPlayHead (layerPlayHead);
    layer->prepareToPlay (sampleRate, blockSize);

    if constexpr (std::is_same_v<LayerType, InstrumentProcessor>)
        layer->outputDelay.prepareToPlay (sampleRate, blockSize);

    layer->setNonRealtime (nonRealtime);
    return addToList (std::move (layer));
}

template <typename LayerType>
LayerType* LayerStack::addToList (std::unique_ptr<LayerType> layer)
{
    // Growing the list moves its storage, which a block in progress reads:
    // the room is made under the callback lock too. It is one small array of
    // pointers, and removing a layer shrinks it under the same lock.
    auto& list = listOf<LayerType>();

    if constexpr (std::is_same_v<LayerType, InstrumentProcessor>)
        layer->masterSum = masterSum;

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

    // The old layer is suspended, so no block runs it any more; it is freed
    // once no thread renders it. The callback lock is not held while that is
    // waited for.
    dispose (remove<LayerType> (last), Timeouts::layerRemovalMs.load());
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
void LayerStack::runStage (Stage stageId, int firstIndex, int lastIndex, int timeoutMs, Prepare&& prepareInput, StageSync::WaitWork* work) noexcept
{
    auto& stage = workers.stage();
    auto& layers = listOf<LayerType>();

    stage.begin();

    for (int i = firstIndex; i < lastIndex; ++i)
    {
        auto* layer = layers.getUnchecked (i);
        layer->renderedThisBlock = false;

        // A layer still busy with a block it overran is left alone until its
        // thread returns: its buffers belong to that thread, and starting it
        // again would start a block on top of the running one.
        if (layer->suspended.load (std::memory_order_relaxed) || layer->isRendering())
            continue;

        prepareInput (*layer);

        if (stage.add (*layer, ! layer->mayRenderOnAudioThread()))
            layer->startBlock();
    }

    // The master stage is the block's last: the render threads have nothing
    // to poll for while the audio thread renders it alone.
    if (stageId == Stage::master && stage.getNumWorkerOnly() == 0)
        workers.endBlock();

    if (const auto stillRendering = workers.runStage (timeoutMs, stageThreaded[(size_t) stageId], work); stillRendering > 0)
        missedStageWaits.fetch_add (stillRendering, std::memory_order_relaxed);
}

template <typename LayerType>
int LayerStack::planStage (Stage stage, int firstIndex, int lastIndex) const noexcept
{
    const auto& layers = const_cast<LayerStack*> (this)->listOf<LayerType>();
    StageSync::Work work;

    for (int i = firstIndex; i < lastIndex; ++i)
    {
        const auto* layer = layers.getUnchecked (i);

        if (! layer->suspended.load (std::memory_order_relaxed) && ! layer->isRendering())
            work.add (layer->getRecentRenderTicks(), ! layer->mayRenderOnAudioThread(), RenderWorkers::unknownWorkTicks);
    }

    return workers.plan (work, stageThreaded[(size_t) stage]);
}
