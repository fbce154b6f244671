// LayerCommands: duplicating layers, moving the other layers' levels, and
// what the editor reads: the MIDI lamp, the master meters and the metadata
// remembered from the last patch save. Message thread.
#include "engine/layers/LayerCommands.h"

#include "engine/PlexaProcessor.h"

#include <cmath>

// Works on whichever instrument layer is last in the list, so it has to run straight after an add,
// before another layer is appended.
void LayerCommands::restoreNewestInstrumentState()
{
    if (processor.layerStack.getInstrumentLayers().isEmpty())
        return;

    auto& newest = *processor.layerStack.getInstrumentLayers().getLast();

    if (PatchState::isLateStatePlugin (newest))
        restoreLateInstrumentState (newest, false);
}

// The XML is taken once, up front, so each copy comes from the same snapshot of the layer and not
// from the copy before it.
bool LayerCommands::duplicateInstrumentLayer (LayerProcessor* layer, int count)
{
    if (layer == nullptr || ! processor.layerStack.contains (layer) || isLayerLimitReached())
        return false;

    const auto xml = layer->createXml();

    if (xml == nullptr)
        return false;

    // The cast gives null for another kind of layer, which the list does not contain. Such a layer
    // gets a single copy, whatever count says.
    const auto isInstrument = processor.layerStack.getInstrumentLayers().contains (dynamic_cast<InstrumentProcessor*> (layer));

    if (count > 0 && isInstrument)
    {
        const auto channel = layer->midiChannel.load();
        const auto convChannel = layer->midiConvChannel.load();

        // Copies go to the channels after the layer's own, and no further
        // than channel 16; a layer on every channel gives copies on every
        // channel.
        for (int i = 0; i < count; ++i)
        {
            // From channel 14 with a count of 4, the copies get 15 and 16; the third would get 17,
            // so the loop stops there and the call still succeeds.
            const auto next = channel == 0 ? 0 : channel + i + 1;

            if (next > 16)
                break;

            if (! addLayersFromXml (*xml, true, false))
                return false;

            auto& copy = *processor.layerStack.getInstrumentLayers().getLast();
            copy.midiChannel.store (next);
            copy.midiConvChannel.store (convChannel);
            restoreNewestInstrumentState();
        }

        processor.broadcasters.events.sendEvent (PlexaProcessor::eventInstrumentLayersChanged);
        return true;
    }

    if (! addLayersFromXml (*xml, true, false))
        return false;

    restoreNewestInstrumentState();

    if (isInstrument)
        processor.broadcasters.events.sendEvent (PlexaProcessor::eventInstrumentLayersChanged);
    else
        processor.broadcasters.events.sendEvent (processor.layerStack.getMidiLayers().contains (dynamic_cast<MidiFxProcessor*> (layer)) ? PlexaProcessor::eventMidiLayersChanged : PlexaProcessor::eventAudioFxLayersChanged);

    return true;
}

// Shifts the levels of the other instrument and AUX layers by the same amount; MIDI layers are not
// touched.
void LayerCommands::offsetOtherLayerLevels (const LayerProcessor* layer, float delta)
{
    // A NaN or infinite delta would otherwise go into the level of each layer visited.
    if (! std::isfinite (delta))
        return;

    auto offset = [layer, delta] (LayerProcessor& other)
    {
        if (&other == layer)
            return;

        auto& level = other.mixLevel;
        const auto span = level.getMaxValue() - level.getMinValue();
        // setValue takes a position within the range, so the shifted level is normalised first: in
        // a range of 0 to 2, level 1 plus 0.5 becomes 0.75.
        level.setValue ((level.getDenormalisedValue() + delta - level.getMinValue()) / span, true);
    };

    for (auto* other : processor.layerStack.getInstrumentLayers())
        offset (*other);

    // Starts at 1 because position 0 holds the master layer.
    for (int i = 1; i < processor.layerStack.getAudioFxLayers().size(); ++i)
        offset (*processor.layerStack.getAudioFxLayers().getUnchecked (i));
}
