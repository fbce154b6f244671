// PlexaProcessor: creating layers, activating and disposing of them.
// Message thread only.
#include "PlexaProcessor.h"


#include <type_traits>

// Finishes setting the layer up before the list holds it, as the audio thread can meet it from
// then on. The list owns the layer; the returned pointer only refers to it.
template <typename LayerType>
LayerType* PlexaProcessor::appendLayer (juce::OwnedArray<LayerType>& list, std::unique_ptr<LayerType> layer)
{
    layer->setPlayHead (&transport.playHead);

    if (blockSize != 0)
    {
        layer->prepareToPlay (sampleRate, blockSize);

        if constexpr (std::is_same_v<LayerType, InstrumentProcessor>)
            layer->outputDelay.prepareToPlay (sampleRate, blockSize);
    }

    layer->setNonRealtime (isNonRealtime());

    // The stage follows from the layer type at compile time. Among audio effects layers the first
    // gets masterStage and later ones auxStage, so the list must be checked before the layer is
    // added.
    if constexpr (std::is_same_v<LayerType, MidiFxProcessor>)
        layer->setStage (&midiStage);
    else if constexpr (std::is_same_v<LayerType, InstrumentProcessor>)
        layer->setStage (&instrumentStage);
    else
        layer->setStage (list.isEmpty() ? &masterStage : &auxStage);

    // The pool never deletes a layer: the processor does, once its job ended.
    threadPool.addJob (layer.get(), false);

    // Room first, so the audio thread never waits for an allocation.
    list.ensureStorageAllocated (list.size() + 1);

    if (muted.load())
        return list.add (layer.release());

    // Keeps the callback from reading the list while it changes. With the room already made, only
    // a pointer is stored under the lock.
    const juce::ScopedLock sl (getCallbackLock());
    return list.add (layer.release());
}

InstrumentProcessor* PlexaProcessor::createNewInstrumentLayerWithPlugin (std::unique_ptr<juce::AudioPluginInstance> plugin, float mixGain, float pan)
{
    if (plugin == nullptr)
    {
        auto& builtins = *pluginManager->internalFormat;
        plugin = builtins.createInstanceByName (builtins.getSineWaveSynthDescription().name);
    }

    // Must come before the std::move below, which leaves plugin empty.
    if (auto* builtin = dynamic_cast<InternalPlugin*> (plugin.get()))
        builtin->ownerProcessor = this;

    auto name = "INST " + juce::String (instrumentLayers.size() + 1);
    return appendLayer (instrumentLayers, std::make_unique<InstrumentProcessor> (*this, std::move (plugin), name, mixGain, pan));
}

MidiFxProcessor* PlexaProcessor::createNewMidiLayer()
{
    auto number = juce::String (midiLayers.size() + 1);
    auto layer = std::make_unique<MidiFxProcessor> (*this, "MIDI " + number);
    layer->title = "MIDI Effect layer " + number;
    return appendLayer (midiLayers, std::move (layer));
}

AudioFxProcessor* PlexaProcessor::createNewAudioFxLayer (float mixGain, float pan)
{
    // The master layer takes the first place and is not counted: with it alone in the list, size
    // is 1 and the next layer becomes "AUX 1".
    auto name = audioFxLayers.isEmpty() ? juce::String ("MASTER EFFECTS") : "AUX " + juce::String (audioFxLayers.size());
    return appendLayer (audioFxLayers, std::make_unique<AudioFxProcessor> (*this, name, mixGain, pan));
}

void PlexaProcessor::activateLayer (LayerProcessor& layer)
{
    const juce::ScopedLock sl (getCallbackLock());
    layer.suspended.store (false);
}

// True means the layer is gone, deleted when the unique_ptr leaves scope, or that there was none.
// False means its job outlasted timeoutMs and the layer still exists.
bool PlexaProcessor::disposeOfLayer (std::unique_ptr<LayerProcessor> layer, int timeoutMs)
{
    if (layer == nullptr)
        return true;

    // Comes first so the job is already told to stop when removeJob starts waiting for it.
    layer->stopJob();

    if (threadPool.removeJob (layer.get(), true, timeoutMs) && layer->hasJobEnded())
        return true;

    // Still running: leave it to its job rather than free it underneath.
    layer.release();
    return false;
}
