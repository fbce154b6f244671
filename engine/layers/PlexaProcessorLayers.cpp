// PlexaProcessor: creating, adding, deleting, renumbering and moving layers,
// with what each change means for the patch. Message thread only; the layer
// stack makes the changes of the lists themselves under the right locks.
#include "engine/PlexaProcessor.h"

#include "builtins/framework/InternalPluginFormat.h"
#include "platform/Timeouts.h"
#include "platform/UiServices.h"

juce::uint32 PlexaProcessor::getStandardLayerColour (StandardColour entry) const noexcept
{
    static_assert ((int) midiStandard == LayerColourPalettes::midi && (int) masterStandard == LayerColourPalettes::master);
    return layerPalettes->getStandardColour ((LayerColourPalettes::Kind) entry).getARGB();
}

//==============================================================================
// Creating.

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

    auto name = "INST " + juce::String (getInstrumentLayers().size() + 1);
    auto layer = std::make_unique<InstrumentProcessor> (*this, std::move (plugin), description, checkKind, name, mixGain, pan);
    layer->colour = getStandardLayerColour (instStandard);
    return layerStack.add (std::move (layer));
}

MidiFxProcessor* PlexaProcessor::createNewMidiLayer()
{
    auto number = juce::String (getMidiLayers().size() + 1);
    auto layer = std::make_unique<MidiFxProcessor> (*this, "MIDI " + number);
    layer->colour = getStandardLayerColour (midiStandard);
    layer->title = "MIDI Effect layer " + number;
    return layerStack.add (std::move (layer));
}

AudioFxProcessor* PlexaProcessor::createNewAudioFxLayer (float mixGain, float pan)
{
    const auto isMaster = getAudioFxLayers().isEmpty();
    auto name = isMaster ? juce::String ("MASTER EFFECTS") : "AUX " + juce::String (getAudioFxLayers().size());
    auto layer = std::make_unique<AudioFxProcessor> (*this, name, mixGain, pan);
    layer->colour = getStandardLayerColour (isMaster ? masterStandard : auxStandard);

    // The master layer writes the output pair; with the AUX default (into
    // the master layer) a patch would be silent.
    if (isMaster)
        layer->outputBusIndex.store (0);

    return layerStack.add (std::move (layer));
}

//==============================================================================
// The user's add commands.

bool PlexaProcessor::isLayerLimitReached()
{
    const auto limit = getLayerLimit();

    if (getNumLayersHoldingThreads() < limit)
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
    processor.getEventBroadcaster().sendEvent (eventId);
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

    if (getAudioFxLayers().size() >= maxAudioFxLayers)
    {
        UiServices::get().showAlert (UiServices::AlertKind::info, "Unable to add AUX layer", "You can have up to four AUX layers", "OK");
        return nullptr;
    }

    return activateAndAnnounce (*this, createNewAudioFxLayer (1.0f, 0.5f), eventAudioFxLayersChanged);
}

//==============================================================================
// Deleting.

template <typename LayerType, typename AfterRemoval>
bool PlexaProcessor::deleteLayerAt (int index, bool removeLinks, AfterRemoval&& afterRemoval)
{
    auto* layer = layerStack.getLayerAt<LayerType> (index);

    if (layer == nullptr)
        return false;

    if (removeLinks)
        macroKnobs.removeLinksToLayer (*layer);

    // Holders drop their pointers while the layer still exists.
    badPointerBroadcaster.sendBadPointer (layer);

    layerStack.dispose (layerStack.remove<LayerType> (index, std::forward<AfterRemoval> (afterRemoval)), Timeouts::jobRemovalMs.load());
    return true;
}

bool PlexaProcessor::deleteInstrumentLayer (int index, bool batch, bool keepLinks)
{
    if (! deleteLayerAt<InstrumentProcessor> (index, ! keepLinks, [] {}))
        return false;

    renumberLayers();

    if (! batch)
        eventBroadcaster.sendEvent (eventInstrumentLayersChanged);

    return true;
}

bool PlexaProcessor::deleteMidiLayer (int index, bool batch)
{
    // Layers fed by the deleted layer take the processor's MIDI; those fed
    // by a later one follow it to its new position. Inside the removal's
    // locks, so no block reads a source by the old positions from the new
    // list. A batch leaves the routing to its caller.
    auto followRemoval = [this, index, batch]
    {
        if (batch)
            return;

        for (auto* layer : getInstrumentLayers())
        {
            const auto source = layer->midiSourceIndex.load();

            if (source == index)
                layer->midiSourceIndex.store (-1);
            else if (source > index)
                layer->midiSourceIndex.store (source - 1);
        }
    };

    if (! deleteLayerAt<MidiFxProcessor> (index, true, followRemoval))
        return false;

    if (batch)
        return true;

    renumberLayers();
    eventBroadcaster.sendEvent (eventMidiLayersChanged);
    return true;
}

bool PlexaProcessor::deleteAudioFxLayer (int index, bool batch)
{
    // Inside the same locks as the removal: no block starts a layer on the
    // stage of its old position, and each AUX send follows its AUX layer
    // (the stage picks sends by position). Without the master layer, AUX 1
    // becomes the master, fed by the direct send, and its own send goes.
    auto afterRemoval = [this, index]
    {
        layerStack.assignAudioFxStages();

        if (index > 0 || ! getAudioFxLayers().isEmpty())
            for (auto* layer : getInstrumentLayers())
                layer->removeSend (juce::jmax (1, index));
    };

    if (! deleteLayerAt<AudioFxProcessor> (index, true, afterRemoval))
        return false;

    if (batch)
        return true;

    renumberLayers();
    eventBroadcaster.sendEvent (eventAudioFxLayersChanged);
    return true;
}

//==============================================================================
// Renumbering and moving.

void PlexaProcessor::renumberLayers()
{
    for (int i = 0; i < getMidiLayers().size(); ++i)
        getMidiLayers().getUnchecked (i)->setLayerNumber (i + 1);

    for (int i = 0; i < getInstrumentLayers().size(); ++i)
        getInstrumentLayers().getUnchecked (i)->setLayerNumber (i + 1);

    for (int i = 0; i < getAudioFxLayers().size(); ++i)
        getAudioFxLayers().getUnchecked (i)->setLayerNumber (i);

    macroKnobs.renumberLinkPaths();
    eventBroadcaster.sendEvent (eventMacrosChanged);
}

bool PlexaProcessor::moveInstrumentLayer (int from, int to)
{
    if (! layerStack.move<InstrumentProcessor> (from, to, [] {}))
        return false;

    renumberLayers();
    eventBroadcaster.sendEvent (eventInstrumentLayersChanged);
    return true;
}

bool PlexaProcessor::moveMidiLayer (int from, int to)
{
    // Instrument layers keep listening to the same MIDI layers.
    auto followMove = [this, from, to]
    {
        for (auto* layer : getInstrumentLayers())
        {
            const auto source = layer->midiSourceIndex.load();

            if (source < 0 || source < juce::jmin (from, to) || source > juce::jmax (from, to))
                continue;

            if (source == from)
                layer->midiSourceIndex.store (to);
            else
                layer->midiSourceIndex.store (to < from ? source + 1 : source - 1);
        }
    };

    if (! layerStack.move<MidiFxProcessor> (from, to, followMove))
        return false;

    renumberLayers();
    eventBroadcaster.sendEvent (eventMidiLayersChanged);
    return true;
}

bool PlexaProcessor::moveAuxLayer (int fromAux, int toAux)
{
    const auto numAux = getAudioFxLayers().size() - 1;

    if (! juce::isPositiveAndBelow (fromAux, numAux) || ! juce::isPositiveAndBelow (toAux, numAux))
        return false;

    // Each AUX send level follows its AUX layer.
    auto followMove = [this, fromAux, toAux]
    {
        for (auto* layer : getInstrumentLayers())
            layer->moveSend (fromAux + 1, toAux + 1);
    };

    if (fromAux != toAux)
        layerStack.move<AudioFxProcessor> (fromAux + 1, toAux + 1, followMove);

    renumberLayers();
    eventBroadcaster.sendEvent (eventAudioFxLayersChanged);
    return true;
}
