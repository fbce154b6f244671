// LayerCommands: creating, adding, deleting, renumbering and moving layers,
// mute, solo and MIDI enable, the master-effects switch and the other
// layers' levels, with what each change means for the patch. Message thread
// only; the layer stack makes the changes of the lists themselves under the
// right locks.
#include "engine/layers/LayerCommands.h"

#include "builtins/framework/InternalPluginFormat.h"
#include "engine/EngineEvents.h"
#include "engine/EngineRoot.h"
#include "engine/layers/LayerKinds.h"
#include "engine/layers/LayerLinks.h"
#include "engine/layers/LayerStack.h"
#include "platform/Timeouts.h"
#include "platform/UiServices.h"

#include <cmath>

juce::uint32 LayerCommands::getStandardLayerColour (StandardColour entry) const noexcept
{
    // The cast below passes the number straight through, so both enums must keep the same order.
    // The assertion checks the two ends at compile time; a swap of the middle entries would get
    // past it.
    static_assert ((int) midiStandard == LayerColourPalettes::midi && (int) masterStandard == LayerColourPalettes::master);
    return root.getLayerPalettes().getStandardColour ((LayerColourPalettes::Kind) entry).getARGB();
}

//==============================================================================
// Creating.

InstrumentProcessor* LayerCommands::createNewInstrumentLayerWithPlugin (std::unique_ptr<juce::AudioPluginInstance> plugin,
                                                                        const juce::PluginDescription* description,
                                                                        bool checkKind,
                                                                        float mixGain,
                                                                        float pan)
{
    // Without a plug-in, the caller's description and checkKind are replaced too, so that both fit
    // the built-in synth made here.
    if (plugin == nullptr)
    {
        description = &InternalPluginFormat::getSineWaveSynthDescription();
        plugin = root.getBuiltinFormat().createInstanceByName (description->name);
        checkKind = true;
    }

    // Only built-ins take an owner and services; other plug-ins fail the cast and pass through.
    // This has to come before the layer is made, because the plug-in is moved into it.
    if (auto* builtin = dynamic_cast<InternalPlugin*> (plugin.get()))
    {
        builtin->ownerProcessor = &builtinOwner;
        builtin->setServices (root.getSettings(), root.getUi());
    }

    // The new layer is not in the list yet, hence the + 1: with three layers present it becomes
    // "INST 4".
    auto name = "INST " + juce::String (layers.getInstrumentLayers().size() + 1);
    auto layer = std::make_unique<InstrumentProcessor> (services, std::move (plugin), description, checkKind, name, mixGain, pan);
    layer->colour = getStandardLayerColour (instStandard);
    return layers.add (std::move (layer));
}

MidiFxProcessor* LayerCommands::createNewMidiLayer()
{
    auto number = juce::String (layers.getMidiLayers().size() + 1);
    auto layer = std::make_unique<MidiFxProcessor> (services, "MIDI " + number);
    layer->colour = getStandardLayerColour (midiStandard);
    layer->title = "MIDI Effect layer " + number;
    return layers.add (std::move (layer));
}

AudioFxProcessor* LayerCommands::createNewAudioFxLayer (float mixGain, float pan)
{
    // The first audio-effects layer is the master, at index 0. That is why an AUX name uses the
    // list size without adding 1: with the master and one AUX layer present, the size is 2 and the
    // new layer is "AUX 2".
    const auto isMaster = layers.getAudioFxLayers().isEmpty();
    auto name = isMaster ? juce::String ("MASTER EFFECTS") : "AUX " + juce::String (layers.getAudioFxLayers().size());
    auto layer = std::make_unique<AudioFxProcessor> (services, name, mixGain, pan);
    layer->colour = getStandardLayerColour (isMaster ? masterStandard : auxStandard);

    // The master layer writes the output pair; with the AUX default (into
    // the master layer) a patch would be silent.
    if (isMaster)
        layer->outputBusIndex.store (0);

    return layers.add (std::move (layer));
}

//==============================================================================
// The user's add commands.

bool LayerCommands::isLayerLimitReached()
{
    const auto limit = layers.getLayerLimit();

    // The limit is compared with the number of layers that hold threads, as the stack counts them,
    // not with the lengths of the layer lists.
    if (layers.getNumLayersHoldingThreads() < limit)
        return false;

    showLayerLimitAlert (limit);
    return true;
}

void LayerCommands::showLayerLimitAlert (int limit)
{
    root.getUi().showAlert (UiServices::AlertKind::info,
                            "Layer limit reached",
                            "To create more than " + juce::String (limit)
                                + " layers, you must increase the 'threadPoolSize' value in the Plexa.settings file."
                                  " See \"How many layers can you have?\" in the Plexa manual.",
                            {});
}

template <typename LayerType>
LayerType* LayerCommands::activateAndAnnounce (LayerType* layer, int eventId)
{
    // The layer is made suspended, so it is activated before listeners are told of it.
    layers.activate (*layer);
    broadcasters.events.sendEvent (eventId);
    return layer;
}

InstrumentProcessor* LayerCommands::addInstrumentLayer()
{
    // Checked before anything is created, so a refusal leaves the lists as they were and sends no
    // event.
    if (isLayerLimitReached())
        return nullptr;

    return activateAndAnnounce (createNewInstrumentLayerWithPlugin (nullptr, nullptr, false, 1.0f, 0.5f), EngineEvents::instrumentLayersChanged);
}

MidiFxProcessor* LayerCommands::addMidiLayer()
{
    if (isLayerLimitReached())
        return nullptr;

    return activateAndAnnounce (createNewMidiLayer(), EngineEvents::midiLayersChanged);
}

AudioFxProcessor* LayerCommands::addAuxLayer()
{
    if (isLayerLimitReached())
        return nullptr;

    // The list includes the master layer, so this size is one more than the number of AUX layers.
    if (layers.getAudioFxLayers().size() >= LayerStack::maxAudioFxLayers)
    {
        root.getUi().showAlert (UiServices::AlertKind::info, "Unable to add AUX layer", "You can have up to four AUX layers", "OK");
        return nullptr;
    }

    return activateAndAnnounce (createNewAudioFxLayer (1.0f, 0.5f), EngineEvents::audioFxLayersChanged);
}

//==============================================================================
// Deleting.

template <typename LayerType, typename AfterRemoval>
bool LayerCommands::deleteLayerAt (int index, bool removeLinks, AfterRemoval&& afterRemoval)
{
    // Looked up before any side effect, so an invalid index removes no links and sends no notice.
    auto* layer = layers.getLayerAt<LayerType> (index);

    if (layer == nullptr)
        return false;

    if (removeLinks)
        links.removeLinksToLayer (*layer);

    // Holders drop their pointers while the layer still exists.
    broadcasters.badPointers.sendBadPointer (layer);

    // The inner call runs first: remove() takes the layer out of its list, with afterRemoval run
    // under the same locks, and hands it to dispose(), which frees it within the rules of the
    // given timeout. From here on the layer pointer must not be used.
    layers.dispose (layers.remove<LayerType> (index, std::forward<AfterRemoval> (afterRemoval)), Timeouts::layerRemovalMs.load());
    return true;
}

bool LayerCommands::deleteInstrumentLayer (int index, bool batch, bool keepLinks)
{
    // The empty callback means that no routing is adjusted, since MIDI sources and AUX sends refer
    // to the other two lists by position.
    if (! deleteLayerAt<InstrumentProcessor> (index, ! keepLinks, [] {}))
        return false;

    // Runs in a batch as well, unlike in the two deletes below; a batch holds back only the
    // instrumentLayersChanged event.
    renumberLayers();

    if (! batch)
        broadcasters.events.sendEvent (EngineEvents::instrumentLayersChanged);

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

        for (auto* layer : layers.getInstrumentLayers())
        {
            const auto source = layer->getMidiSettings().midiSourceIndex;

            // Deleting MIDI layer 1 turns sources 0, 1 and 2 into 0, -1 and 1, where -1 means the
            // processor's own MIDI. A source that is already -1 lies below any valid index and
            // stays.
            if (source >= index)
                layer->changeMidiSettings ([&] (LayerProcessor::MidiSettings& s)
                                           { s.midiSourceIndex = source == index ? -1 : source - 1; });
        }
    };

    if (! deleteLayerAt<MidiFxProcessor> (index, true, followRemoval))
        return false;

    if (batch)
        return true;

    renumberLayers();
    broadcasters.events.sendEvent (EngineEvents::midiLayersChanged);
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
        // The removal has shifted the later layers down, so their stages are set again from the
        // new positions before a block can start.
        layers.assignAudioFxStages();

        // AUX layer n is fed by send n, so deleting index 2 removes send 2. Deleting the master at
        // index 0 removes send 1, as the former AUX 1 takes its place. If the master was the only
        // layer, there is no AUX send to remove.
        if (index > 0 || ! layers.getAudioFxLayers().isEmpty())
            for (auto* layer : layers.getInstrumentLayers())
                layer->removeSend (juce::jmax (1, index));
    };

    if (! deleteLayerAt<AudioFxProcessor> (index, true, afterRemoval))
        return false;

    if (batch)
        return true;

    renumberLayers();
    broadcasters.events.sendEvent (EngineEvents::audioFxLayersChanged);
    return true;
}

//==============================================================================
// Renumbering and moving.

void LayerCommands::renumberLayers()
{
    // MIDI and instrument layers count from 1. Audio-effects layers count from 0 further down, so
    // that the master is 0 and each AUX layer's number equals its list index.
    for (int i = 0; i < layers.getMidiLayers().size(); ++i)
        layers.getMidiLayers().getUnchecked (i)->setLayerNumber (i + 1);

    for (int i = 0; i < layers.getInstrumentLayers().size(); ++i)
        layers.getInstrumentLayers().getUnchecked (i)->setLayerNumber (i + 1);

    for (int i = 0; i < layers.getAudioFxLayers().size(); ++i)
        layers.getAudioFxLayers().getUnchecked (i)->setLayerNumber (i);

    // Comes after the loops, once every layer has its new number, so that the link paths can
    // follow the final numbering.
    links.renumberLinkPaths();
    broadcasters.events.sendEvent (EngineEvents::macrosChanged);
}

bool LayerCommands::moveInstrumentLayer (int from, int to)
{
    // Unlike the MIDI and AUX moves, this one has no position-based routing to carry along, so its
    // callback is empty.
    if (! layers.move<InstrumentProcessor> (from, to, [] {}))
        return false;

    renumberLayers();
    broadcasters.events.sendEvent (EngineEvents::instrumentLayersChanged);
    return true;
}

bool LayerCommands::moveMidiLayer (int from, int to)
{
    // Instrument layers keep listening to the same MIDI layers.
    auto followMove = [this, from, to]
    {
        for (auto* layer : layers.getInstrumentLayers())
        {
            const auto source = layer->getMidiSettings().midiSourceIndex;

            // Only positions between from and to shift. Sources outside that span, and -1 for the
            // processor's MIDI, stay as they are.
            if (source < 0 || source < juce::jmin (from, to) || source > juce::jmax (from, to))
                continue;

            // Moving layer 0 to 2 turns sources 0, 1 and 2 into 2, 0 and 1; moving 2 to 0 turns
            // them into 1, 2 and 0. The moved layer's listeners go with it and the others step one
            // place towards the gap it left.
            const auto moved = source == from ? to : (to < from ? source + 1 : source - 1);
            layer->changeMidiSettings ([moved] (LayerProcessor::MidiSettings& s)
                                       { s.midiSourceIndex = moved; });
        }
    };

    if (! layers.move<MidiFxProcessor> (from, to, followMove))
        return false;

    renumberLayers();
    broadcasters.events.sendEvent (EngineEvents::midiLayersChanged);
    return true;
}

bool LayerCommands::moveAuxLayer (int fromAux, int toAux)
{
    const auto numAux = layers.getAudioFxLayers().size() - 1;

    // Both positions count from the first AUX layer, so the master can be neither moved nor
    // displaced. The + 1 below turns them into list and send indices: AUX positions 0 and 2 are
    // indices 1 and 3.
    if (! juce::isPositiveAndBelow (fromAux, numAux) || ! juce::isPositiveAndBelow (toAux, numAux))
        return false;

    // Each AUX send level follows its AUX layer.
    auto followMove = [this, fromAux, toAux]
    {
        for (auto* layer : layers.getInstrumentLayers())
            layer->moveSend (fromAux + 1, toAux + 1);
    };

    // Equal positions skip the move and leave the sends alone, but still renumber, send the event
    // and return true.
    if (fromAux != toAux)
        layers.move<AudioFxProcessor> (fromAux + 1, toAux + 1, followMove);

    renumberLayers();
    broadcasters.events.sendEvent (EngineEvents::audioFxLayersChanged);
    return true;
}

//==============================================================================
// Mute, solo, MIDI enable and the master-effects switch.

void LayerCommands::setInstrumentLayerSolo (int index, bool solo)
{
    // Mute and solo share a single state, so each replaces the other. Switching solo off sets the
    // layer to playing even if it was muted, and switching mute off ends a solo in the same way.
    setMuteState (index, solo ? LayerProcessor::muteStateSolo : LayerProcessor::muteStatePlaying);
}

void LayerCommands::setInstrumentLayerMute (int index, bool mute)
{
    setMuteState (index, mute ? LayerProcessor::muteStateMuted : LayerProcessor::muteStatePlaying);
}

void LayerCommands::setMuteState (int index, int state)
{
    // An index without a layer changes nothing and sends no event.
    if (auto* layer = layers.getInstrumentLayers()[index])
    {
        layer->muteState.store (state);
        broadcasters.events.sendEvent (EngineEvents::muteSoloChanged);
    }
}

void LayerCommands::clearOtherSolos (const LayerProcessor* keep)
{
    auto unsolo = [keep] (LayerProcessor* layer)
    {
        // Muted layers are left out so that ending a solo does not make them sound. A null keep
        // matches no layer, so every solo is cleared.
        if (layer != keep && layer->muteState.load() != LayerProcessor::muteStateMuted)
            layer->muteState.store (LayerProcessor::muteStatePlaying);
    };

    for (auto* layer : layers.getInstrumentLayers())
        unsolo (layer);

    // This list starts with the master layer, so its solo is cleared as well.
    for (auto* layer : layers.getAudioFxLayers())
        unsolo (layer);

    // Sent once after both loops, whether or not a state changed, so listeners see the finished
    // result.
    broadcasters.events.sendEvent (EngineEvents::muteSoloChanged);
}

bool LayerCommands::isAnotherLayerSoloed (const LayerProcessor* layer) const
{
    // The given layer's own solo does not count. With null, no layer is left out and the question
    // becomes whether any layer is soloed.
    auto soloed = [layer] (const LayerProcessor* other)
    { return other != layer && other->muteState.load() == LayerProcessor::muteStateSolo; };

    for (auto* other : layers.getInstrumentLayers())
        if (soloed (other))
            return true;

    for (auto* other : layers.getAudioFxLayers())
        if (soloed (other))
            return true;

    return false;
}

void LayerCommands::toggleLayerMidiDisabled (LayerProcessor& layer)
{
    layer.setMidiDisabled (! layer.getMidiSettings().midiDisabled);
    broadcasters.events.sendEvent (EngineEvents::layerEnableChanged);
}

bool LayerCommands::toggleLayerMidiDisabledAt (bool isMidiLayer, int index)
{
    // The cast gives both branches the common base type, which the conditional expression needs
    // because the two lists hold different layer classes.
    auto* layer = isMidiLayer ? static_cast<LayerProcessor*> (layers.getMidiLayers()[index]) : layers.getInstrumentLayers()[index];

    if (layer == nullptr)
        return false;

    // Read before the toggle, because the caller gets the old disabled flag: true means that the
    // layer's MIDI was off and is now on.
    const auto previous = layer->getMidiSettings().midiDisabled;
    toggleLayerMidiDisabled (*layer);
    return previous;
}

void LayerCommands::setLayerMidiEnabled (bool isMidiLayer, int index, bool enabled)
{
    auto* layer = isMidiLayer ? static_cast<LayerProcessor*> (layers.getMidiLayers()[index]) : layers.getInstrumentLayers()[index];

    if (layer == nullptr)
        return;

    // The layer stores a disabled flag, so the enabled argument is inverted here. Unlike the
    // toggle, repeated calls with the same value end in the same state.
    layer->setMidiDisabled (! enabled);
    broadcasters.events.sendEvent (EngineEvents::layerEnableChanged);
}

void LayerCommands::setMasterEffectsDisabled (bool disabled)
{
    layers.setMasterEffectsDisabled (disabled);
    broadcasters.events.sendEvent (EngineEvents::layerEnableChanged);
}

bool LayerCommands::areMasterEffectsDisabled() const noexcept
{
    return layers.areMasterEffectsDisabled();
}

//==============================================================================
// Levels.

void LayerCommands::offsetOtherLayerLevels (const LayerProcessor* layer, float delta)
{
    // A NaN or infinite delta would spoil the level of every other layer at once, so it is refused
    // before the first one is touched.
    if (! std::isfinite (delta))
        return;

    auto offset = [layer, delta] (LayerProcessor& other)
    {
        if (&other == layer)
            return;

        auto& level = other.mixLevel;
        const auto span = level.getMaxValue() - level.getMinValue();
        // setValue() takes a position within the range rather than decibels, so the new level is
        // normalised first. In a range from -60 to 6, a level of -10 moved by 3 becomes (-10 + 3 +
        // 60) / 66, about 0.80.
        level.setValue ((level.getDenormalisedValue() + delta - level.getMinValue()) / span, true);
    };

    for (auto* other : layers.getInstrumentLayers())
        offset (*other);

    // Starts at 1 to leave out the master layer, whose level would otherwise shift the whole mix,
    // including the layer that is meant to stay.
    for (int i = 1; i < layers.getAudioFxLayers().size(); ++i)
        offset (*layers.getAudioFxLayers().getUnchecked (i));
}
