// LayerCommands: creating, adding, deleting, renumbering and moving layers,
// with what each change means for the patch. Message thread only; the layer
// stack makes the changes of the lists themselves under the right locks.
#include "engine/layers/LayerCommands.h"

#include "engine/PlexaProcessor.h"

#include "builtins/framework/InternalPluginFormat.h"
#include "engine/EngineRoot.h"
#include "platform/Timeouts.h"
#include "platform/UiServices.h"

juce::uint32 LayerCommands::getStandardLayerColour (StandardColour entry) const noexcept
{
    static_assert ((int) midiStandard == LayerColourPalettes::midi && (int) masterStandard == LayerColourPalettes::master);
    return processor.layerPalettes->getStandardColour ((LayerColourPalettes::Kind) entry).getARGB();
}

//==============================================================================
// Creating.

InstrumentProcessor* LayerCommands::createNewInstrumentLayerWithPlugin (std::unique_ptr<juce::AudioPluginInstance> plugin,
                                                                        const juce::PluginDescription* description,
                                                                        bool checkKind,
                                                                        float mixGain,
                                                                        float pan)
{
    if (plugin == nullptr)
    {
        description = &InternalPluginFormat::getSineWaveSynthDescription();
        plugin = processor.getRoot().getBuiltinFormat().createInstanceByName (description->name);
        checkKind = true;
    }

    if (auto* builtin = dynamic_cast<InternalPlugin*> (plugin.get()))
        builtin->ownerProcessor = &processor;

    auto name = "INST " + juce::String (processor.layerStack.getInstrumentLayers().size() + 1);
    auto layer = std::make_unique<InstrumentProcessor> (processor, std::move (plugin), description, checkKind, name, mixGain, pan);
    layer->colour = getStandardLayerColour (instStandard);
    return processor.layerStack.add (std::move (layer));
}

MidiFxProcessor* LayerCommands::createNewMidiLayer()
{
    auto number = juce::String (processor.layerStack.getMidiLayers().size() + 1);
    auto layer = std::make_unique<MidiFxProcessor> (processor, "MIDI " + number);
    layer->colour = getStandardLayerColour (midiStandard);
    layer->title = "MIDI Effect layer " + number;
    return processor.layerStack.add (std::move (layer));
}

AudioFxProcessor* LayerCommands::createNewAudioFxLayer (float mixGain, float pan)
{
    const auto isMaster = processor.layerStack.getAudioFxLayers().isEmpty();
    auto name = isMaster ? juce::String ("MASTER EFFECTS") : "AUX " + juce::String (processor.layerStack.getAudioFxLayers().size());
    auto layer = std::make_unique<AudioFxProcessor> (processor, name, mixGain, pan);
    layer->colour = getStandardLayerColour (isMaster ? masterStandard : auxStandard);

    // The master layer writes the output pair; with the AUX default (into
    // the master layer) a patch would be silent.
    if (isMaster)
        layer->outputBusIndex.store (0);

    return processor.layerStack.add (std::move (layer));
}

//==============================================================================
// The user's add commands.

bool LayerCommands::isLayerLimitReached()
{
    const auto limit = processor.layerStack.getLayerLimit();

    if (processor.getLayers().getNumLayersHoldingThreads() < limit)
        return false;

    showLayerLimitAlert (limit);
    return true;
}

void LayerCommands::showLayerLimitAlert (int limit)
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
    processor.getLayers().activate (*layer);
    processor.getBroadcasters().events.sendEvent (eventId);
    return layer;
}
} // namespace

InstrumentProcessor* LayerCommands::addInstrumentLayer()
{
    if (isLayerLimitReached())
        return nullptr;

    return activateAndAnnounce (processor, createNewInstrumentLayerWithPlugin (nullptr, nullptr, false, 1.0f, 0.5f), PlexaProcessor::eventInstrumentLayersChanged);
}

MidiFxProcessor* LayerCommands::addMidiLayer()
{
    if (isLayerLimitReached())
        return nullptr;

    return activateAndAnnounce (processor, createNewMidiLayer(), PlexaProcessor::eventMidiLayersChanged);
}

AudioFxProcessor* LayerCommands::addAuxLayer()
{
    if (isLayerLimitReached())
        return nullptr;

    if (processor.layerStack.getAudioFxLayers().size() >= PlexaProcessor::maxAudioFxLayers)
    {
        UiServices::get().showAlert (UiServices::AlertKind::info, "Unable to add AUX layer", "You can have up to four AUX layers", "OK");
        return nullptr;
    }

    return activateAndAnnounce (processor, createNewAudioFxLayer (1.0f, 0.5f), PlexaProcessor::eventAudioFxLayersChanged);
}

//==============================================================================
// Deleting.

template <typename LayerType, typename AfterRemoval>
bool LayerCommands::deleteLayerAt (int index, bool removeLinks, AfterRemoval&& afterRemoval)
{
    auto* layer = processor.layerStack.getLayerAt<LayerType> (index);

    if (layer == nullptr)
        return false;

    if (removeLinks)
        processor.macroKnobs.removeLinksToLayer (*layer);

    // Holders drop their pointers while the layer still exists.
    processor.broadcasters.badPointers.sendBadPointer (layer);

    processor.layerStack.dispose (processor.layerStack.remove<LayerType> (index, std::forward<AfterRemoval> (afterRemoval)), Timeouts::jobRemovalMs.load());
    return true;
}

bool LayerCommands::deleteInstrumentLayer (int index, bool batch, bool keepLinks)
{
    if (! deleteLayerAt<InstrumentProcessor> (index, ! keepLinks, [] {}))
        return false;

    renumberLayers();

    if (! batch)
        processor.broadcasters.events.sendEvent (PlexaProcessor::eventInstrumentLayersChanged);

    return true;
}

bool LayerCommands::deleteMidiLayer (int index, bool batch)
{
    // Layers fed by the deleted layer take the processor's MIDI; those fed
    // by a later one follow it to its new position. Inside the removal's
    // locks, so no block reads a source by the old positions from the new
    // list. A batch leaves the routing to its caller.
    auto followRemoval = [this, index, batch]
    {
        if (batch)
            return;

        for (auto* layer : processor.layerStack.getInstrumentLayers())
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
    processor.broadcasters.events.sendEvent (PlexaProcessor::eventMidiLayersChanged);
    return true;
}

bool LayerCommands::deleteAudioFxLayer (int index, bool batch)
{
    // Inside the same locks as the removal: no block starts a layer on the
    // stage of its old position, and each AUX send follows its AUX layer
    // (the stage picks sends by position). Without the master layer, AUX 1
    // becomes the master, fed by the direct send, and its own send goes.
    auto afterRemoval = [this, index]
    {
        processor.layerStack.assignAudioFxStages();

        if (index > 0 || ! processor.layerStack.getAudioFxLayers().isEmpty())
            for (auto* layer : processor.layerStack.getInstrumentLayers())
                layer->removeSend (juce::jmax (1, index));
    };

    if (! deleteLayerAt<AudioFxProcessor> (index, true, afterRemoval))
        return false;

    if (batch)
        return true;

    renumberLayers();
    processor.broadcasters.events.sendEvent (PlexaProcessor::eventAudioFxLayersChanged);
    return true;
}

//==============================================================================
// Renumbering and moving.

void LayerCommands::renumberLayers()
{
    for (int i = 0; i < processor.layerStack.getMidiLayers().size(); ++i)
        processor.layerStack.getMidiLayers().getUnchecked (i)->setLayerNumber (i + 1);

    for (int i = 0; i < processor.layerStack.getInstrumentLayers().size(); ++i)
        processor.layerStack.getInstrumentLayers().getUnchecked (i)->setLayerNumber (i + 1);

    for (int i = 0; i < processor.layerStack.getAudioFxLayers().size(); ++i)
        processor.layerStack.getAudioFxLayers().getUnchecked (i)->setLayerNumber (i);

    processor.macroKnobs.renumberLinkPaths();
    processor.broadcasters.events.sendEvent (PlexaProcessor::eventMacrosChanged);
}

bool LayerCommands::moveInstrumentLayer (int from, int to)
{
    if (! processor.layerStack.move<InstrumentProcessor> (from, to, [] {}))
        return false;

    renumberLayers();
    processor.broadcasters.events.sendEvent (PlexaProcessor::eventInstrumentLayersChanged);
    return true;
}

bool LayerCommands::moveMidiLayer (int from, int to)
{
    // Instrument layers keep listening to the same MIDI layers.
    auto followMove = [this, from, to]
    {
        for (auto* layer : processor.layerStack.getInstrumentLayers())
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

    if (! processor.layerStack.move<MidiFxProcessor> (from, to, followMove))
        return false;

    renumberLayers();
    processor.broadcasters.events.sendEvent (PlexaProcessor::eventMidiLayersChanged);
    return true;
}

bool LayerCommands::moveAuxLayer (int fromAux, int toAux)
{
    const auto numAux = processor.layerStack.getAudioFxLayers().size() - 1;

    if (! juce::isPositiveAndBelow (fromAux, numAux) || ! juce::isPositiveAndBelow (toAux, numAux))
        return false;

    // Each AUX send level follows its AUX layer.
    auto followMove = [this, fromAux, toAux]
    {
        for (auto* layer : processor.layerStack.getInstrumentLayers())
            layer->moveSend (fromAux + 1, toAux + 1);
    };

    if (fromAux != toAux)
        processor.layerStack.move<AudioFxProcessor> (fromAux + 1, toAux + 1, followMove);

    renumberLayers();
    processor.broadcasters.events.sendEvent (PlexaProcessor::eventAudioFxLayersChanged);
    return true;
}
