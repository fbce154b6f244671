// PlexaProcessor: creating, adding, deleting, renumbering and moving layers.
// Message thread only. The audio thread reads the lists while it renders, so
// every change of a list is made under the callback lock, or without it while
// the processor is muted (no block reads the lists then).
#include "engine/PlexaProcessor.h"

#include "platform/Timeouts.h"
#include "platform/UiServices.h"
#include "builtins/framework/InternalPluginFormat.h"

#include <optional>
#include <type_traits>

namespace
{
// The layer-colour standards, in the order of PlexaProcessor::StandardColour.
constexpr juce::uint32 standardLayerColours[] = { 0xff362b0b, 0xff0b362c, 0xff0b3236, 0xff360b30 };
} // namespace

juce::uint32 PlexaProcessor::getStandardLayerColour (StandardColour entry) noexcept
{
    return juce::isPositiveAndBelow ((int) entry, (int) std::size (standardLayerColours)) ? standardLayerColours[(size_t) entry] : 0;
}

bool PlexaProcessor::containsLayer (const LayerProcessor* layer) const noexcept
{
    auto found = false;
    forEachLayer ([&] (const LayerProcessor& l) { found = found || &l == layer; });
    return found;
}

//==============================================================================
// Creating.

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

    if constexpr (std::is_same_v<LayerType, MidiFxProcessor>)
        layer->setStage (&midiStage);
    else if constexpr (std::is_same_v<LayerType, InstrumentProcessor>)
        layer->setStage (&instrumentStage);
    else
        layer->setStage (list.isEmpty() ? &masterStage : &auxStage);

    return addToPoolAndList (list, std::move (layer));
}

template <typename LayerType>
LayerType* PlexaProcessor::addToPoolAndList (juce::OwnedArray<LayerType>& list, std::unique_ptr<LayerType> layer)
{
    // The pool never deletes a layer: the processor does, once its job ended.
    layer->prepareJobStart();
    threadPool.addJob (layer.get(), false);

    // Path readers on other threads are kept out while the list may move.
    const ParameterPathLock::ScopedStructureChange structure;

    if (muted.load())
        return list.add (layer.release());

    // Growing the list moves its storage, which a block in progress reads:
    // the room is made under the callback lock too. It is one small array of
    // pointers, and removing a layer already shrinks it under the same lock.
    const juce::ScopedLock sl (getCallbackLock());
    list.ensureStorageAllocated (list.size() + 1);
    return list.add (layer.release());
}

InstrumentProcessor* PlexaProcessor::createNewInstrumentLayerWithPlugin (std::unique_ptr<juce::AudioPluginInstance> plugin,
                                                                        const juce::PluginDescription* description,
                                                                        bool checkKind,
                                                                        float mixGain,
                                                                        float pan)
{
    if (plugin == nullptr)
    {
                description = &InternalPluginFormat::getSineWaveSynthDescription();
        plugin = InternalPluginFormat::createInstanceByName (description->name);
        checkKind = true;
    }

    if (auto* builtin = dynamic_cast<InternalPlugin*> (plugin.get()))
        builtin->ownerProcessor = this;

    auto name = "INST " + juce::String (instrumentLayers.size() + 1);
    auto layer = std::make_unique<InstrumentProcessor> (*this, std::move (plugin), description, checkKind, name, mixGain, pan);
    layer->colour = getStandardLayerColour (instStandard);
    return appendLayer (instrumentLayers, std::move (layer));
}

MidiFxProcessor* PlexaProcessor::createNewMidiLayer()
{
    auto number = juce::String (midiLayers.size() + 1);
    auto layer = std::make_unique<MidiFxProcessor> (*this, "MIDI " + number);
    layer->colour = getStandardLayerColour (midiStandard);
    layer->title = "MIDI Effect layer " + number;
    return appendLayer (midiLayers, std::move (layer));
}

AudioFxProcessor* PlexaProcessor::createNewAudioFxLayer (float mixGain, float pan)
{
    const auto isMaster = audioFxLayers.isEmpty();
    auto name = isMaster ? juce::String ("MASTER EFFECTS") : "AUX " + juce::String (audioFxLayers.size());
    auto layer = std::make_unique<AudioFxProcessor> (*this, name, mixGain, pan);
    layer->colour = getStandardLayerColour (isMaster ? masterStandard : auxStandard);

    // The master layer writes the output pair; with the AUX default (into
    // the master layer) a patch would be silent.
    if (isMaster)
        layer->outputBusIndex.store (0);

    return appendLayer (audioFxLayers, std::move (layer));
}

InstrumentProcessor* PlexaProcessor::appendInstrumentLayer (std::unique_ptr<InstrumentProcessor> layer)
{
    if (layer == nullptr)
        return nullptr;

    layer->setJobName ("INST " + juce::String (instrumentLayers.size() + 1));
    layer->setStage (&instrumentStage);
    return addToPoolAndList (instrumentLayers, std::move (layer));
}

void PlexaProcessor::activateLayer (LayerProcessor& layer)
{
    const juce::ScopedLock sl (getCallbackLock());
    layer.suspended.store (false);
}

//==============================================================================
// The user's add commands.

int PlexaProcessor::getLayerLimit() const
{
    // A layer beyond the pool's threads would never get a thread for its
    // job, and every block would wait out the stage time-out for it.
    return juce::jmin (userSettings->getThreadPoolSize(), threadPool.getNumThreads());
}

bool PlexaProcessor::isLayerLimitReached()
{
    const auto limit = getLayerLimit();

    if (getNumLayers() < limit)
        return false;

    showLayerLimitAlert (limit);
    return true;
}

void PlexaProcessor::showLayerLimitAlert (int limit)
{
    UiServices::get().showAlert (UiServices::AlertKind::info,
                                 "Layer limit reached",
                                 "To create more than " + juce::String (limit)
                                     + " layers, you must increase the 'threadPoolSize' value in the Plexa.settings file."
                                       " See \"How many layers can you have?\" in the Plexa manual.",
                                 {});
}

namespace
{
// The tail of the add commands: the new layer plays from the next block on,
// and the layer stack hears of it.
template <typename LayerType>
LayerType* activateAndAnnounce (PlexaProcessor& processor, LayerType* layer, int eventId)
{
    processor.activateLayer (*layer);
    processor.eventBroadcaster.sendEvent (eventId);
    return layer;
}
} // namespace

InstrumentProcessor* PlexaProcessor::addInstrumentLayer()
{
    if (isLayerLimitReached())
        return nullptr;

    return activateAndAnnounce (*this, createNewInstrumentLayerWithPlugin (nullptr, nullptr, false, 1.0f, 0.5f), eventInstrumentLayersChanged);
}

MidiFxProcessor* PlexaProcessor::addMidiLayer()
{
    if (isLayerLimitReached())
        return nullptr;

    return activateAndAnnounce (*this, createNewMidiLayer(), eventMidiLayersChanged);
}

AudioFxProcessor* PlexaProcessor::addAuxLayer()
{
    if (isLayerLimitReached())
        return nullptr;

    if (audioFxLayers.size() >= maxAudioFxLayers)
    {
        UiServices::get().showAlert (UiServices::AlertKind::info, "Unable to add AUX layer", "You can have up to four AUX layers", "OK");
        return nullptr;
    }

    return activateAndAnnounce (*this, createNewAudioFxLayer (1.0f, 0.5f), eventAudioFxLayersChanged);
}

//==============================================================================
// Deleting.

bool PlexaProcessor::disposeOfLayer (std::unique_ptr<LayerProcessor> layer, int timeoutMs)
{
    if (layer == nullptr)
        return true;

    layer->stopJob();

    if (threadPool.removeJob (layer.get(), true, timeoutMs) && layer->hasJobEnded())
        return true;

    // Still running: leave it to its job rather than free it underneath.
    layer.release();
    return false;
}

template <typename LayerType, typename AfterRemoval>
bool PlexaProcessor::deleteLayerAt (juce::OwnedArray<LayerType>& list, int index, bool removeLinks, AfterRemoval&& afterRemoval)
{
    if (! juce::isPositiveAndBelow (index, list.size()))
        return false;

    auto* layer = list.getUnchecked (index);

    if (removeLinks)
        removeLinksToLayer (*layer);

    // Holders drop their pointers while the layer still exists.
    badPointerBroadcaster.sendBadPointer (layer);

    std::unique_ptr<LayerProcessor> detached;

    {
        // Path readers on other threads may be using the layer: they finish
        // first (before the callback lock, so the audio thread never waits
        // for them).
        const ParameterPathLock::ScopedStructureChange structure;
        std::optional<juce::ScopedLock> sl;

        if (! muted.load())
            sl.emplace (getCallbackLock());

        detached.reset (list.removeAndReturn (index));
        afterRemoval();
    }

    disposeOfLayer (std::move (detached), Timeouts::jobRemovalMs.load());
    return true;
}

bool PlexaProcessor::deleteInstrumentLayer (int index, bool batch, bool keepLinks)
{
    if (! deleteLayerAt (instrumentLayers, index, ! keepLinks, [] {}))
        return false;

    renumberLayers();

    if (! batch)
        eventBroadcaster.sendEvent (eventInstrumentLayersChanged);

    return true;
}

bool PlexaProcessor::deleteMidiLayer (int index, bool batch)
{
    if (! deleteLayerAt (midiLayers, index, true, [] {}))
        return false;

    if (batch)
        return true;

    renumberLayers();

    // Layers fed by the deleted layer take the processor's MIDI; those fed
    // by a later one follow it to its new position.
    for (auto* layer : instrumentLayers)
    {
        const auto source = layer->midiSourceIndex.load();

        if (source == index)
            layer->midiSourceIndex.store (-1);
        else if (source > index)
            layer->midiSourceIndex.store (source - 1);
    }

    eventBroadcaster.sendEvent (eventMidiLayersChanged);
    return true;
}

bool PlexaProcessor::deleteAudioFxLayer (int index, bool batch)
{
    // Inside the same lock as the removal: no block starts a layer on the
    // stage of its old position.
    if (! deleteLayerAt (audioFxLayers, index, true, [this] { assignAudioFxStages(); }))
        return false;

    if (batch)
        return true;

    renumberLayers();
    eventBroadcaster.sendEvent (eventAudioFxLayersChanged);
    return true;
}

void PlexaProcessor::assignAudioFxStages()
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
// Renumbering and moving.

void PlexaProcessor::renumberLayers()
{
    for (int i = 0; i < midiLayers.size(); ++i)
        midiLayers.getUnchecked (i)->setLayerNumber (i + 1);

    for (int i = 0; i < instrumentLayers.size(); ++i)
        instrumentLayers.getUnchecked (i)->setLayerNumber (i + 1);

    for (int i = 0; i < audioFxLayers.size(); ++i)
        audioFxLayers.getUnchecked (i)->setLayerNumber (i);

    renumberMacroLinkPaths();
    eventBroadcaster.sendEvent (eventMacrosChanged);
}

bool PlexaProcessor::moveInstrumentLayer (int from, int to)
{
    if (! juce::isPositiveAndBelow (from, instrumentLayers.size()) || ! juce::isPositiveAndBelow (to, instrumentLayers.size()))
        return false;

    const ParameterPathLock::ScopedStructureChange structure;
    const juce::ScopedLock sl (getCallbackLock());

    instrumentLayers.move (from, to);
    renumberLayers();
    eventBroadcaster.sendEvent (eventInstrumentLayersChanged);
    return true;
}

bool PlexaProcessor::moveMidiLayer (int from, int to)
{
    if (! juce::isPositiveAndBelow (from, midiLayers.size()) || ! juce::isPositiveAndBelow (to, midiLayers.size()))
        return false;

    const ParameterPathLock::ScopedStructureChange structure;
    const juce::ScopedLock sl (getCallbackLock());

    midiLayers.move (from, to);

    // Instrument layers keep listening to the same MIDI layers.
    for (auto* layer : instrumentLayers)
    {
        const auto source = layer->midiSourceIndex.load();

        if (source < 0 || source < juce::jmin (from, to) || source > juce::jmax (from, to))
            continue;

        if (source == from)
            layer->midiSourceIndex.store (to);
        else
            layer->midiSourceIndex.store (to < from ? source + 1 : source - 1);
    }

    renumberLayers();
    eventBroadcaster.sendEvent (eventMidiLayersChanged);
    return true;
}

bool PlexaProcessor::moveAuxLayer (int fromAux, int toAux)
{
    const auto numAux = audioFxLayers.size() - 1;

    if (! juce::isPositiveAndBelow (fromAux, numAux) || ! juce::isPositiveAndBelow (toAux, numAux))
        return false;

    const ParameterPathLock::ScopedStructureChange structure;
    const juce::ScopedLock sl (getCallbackLock());

    if (fromAux != toAux)
    {
        audioFxLayers.move (fromAux + 1, toAux + 1);

        // Each AUX send level follows its AUX layer.
        for (auto* layer : instrumentLayers)
            layer->moveSend (fromAux + 1, toAux + 1);
    }

    renumberLayers();
    eventBroadcaster.sendEvent (eventAudioFxLayersChanged);
    return true;
}
