// LayerCommands: mute, solo, MIDI enable and the master-effects switch.
// Message thread. The audio thread reads these flags at its next block; only
// the master-effects switch changes under the callback lock.
#include "engine/layers/LayerCommands.h"

#include "engine/PlexaProcessor.h"

namespace
{
// Playing, muted and solo are values of one field, so setting one replaces whatever was there.
// Ending a solo on a layer that is muted therefore leaves it playing, as does ending a mute on a
// soloed one.
void setMuteState (PlexaProcessor& processor, int index, int state)
{
    // An index that yields no layer changes nothing and sends no event.
    if (auto* layer = processor.getLayers().getInstrumentLayers()[index])
    {
        layer->muteState.store (state);
        processor.getBroadcasters().events.sendEvent (PlexaProcessor::eventMuteSoloChanged);
    }
}
} // namespace

// Other layers keep their solo; making a solo exclusive takes clearOtherSolos as well.
void LayerCommands::setInstrumentLayerSolo (int index, bool solo)
{
    setMuteState (processor, index, solo ? LayerProcessor::muteStateSolo : LayerProcessor::muteStatePlaying);
}

void LayerCommands::setInstrumentLayerMute (int index, bool mute)
{
    setMuteState (processor, index, mute ? LayerProcessor::muteStateMuted : LayerProcessor::muteStatePlaying);
}

// A null keep ends every solo. Muted layers stay muted, and MIDI layers are not visited.
void LayerCommands::clearOtherSolos (const LayerProcessor* keep)
{
    auto unsolo = [keep] (LayerProcessor* layer)
    {
        if (layer != keep && layer->muteState.load() != LayerProcessor::muteStateMuted)
            layer->muteState.store (LayerProcessor::muteStatePlaying);
    };

    for (auto* layer : processor.layerStack.getInstrumentLayers())
        unsolo (layer);

    for (auto* layer : processor.layerStack.getAudioFxLayers())
        unsolo (layer);

    // Sent once after both lists are done, even when no layer was soloed.
    processor.broadcasters.events.sendEvent (PlexaProcessor::eventMuteSoloChanged);
}

// Looks through the same two lists as clearOtherSolos; with a null layer it tells whether any of
// their layers is soloed.
bool LayerCommands::isAnotherLayerSoloed (const LayerProcessor* layer) const
{
    auto soloed = [layer] (const LayerProcessor* other)
    { return other != layer && other->muteState.load() == LayerProcessor::muteStateSolo; };

    for (auto* other : processor.layerStack.getInstrumentLayers())
        if (soloed (other))
            return true;

    for (auto* other : processor.layerStack.getAudioFxLayers())
        if (soloed (other))
            return true;

    return false;
}

void LayerCommands::toggleLayerMidiDisabled (LayerProcessor& layer)
{
    layer.setMidiDisabled (! layer.midiDisabled.load());
    processor.broadcasters.events.sendEvent (PlexaProcessor::eventLayerEnableChanged);
}

// Returns the flag from before the toggle, which equals the new enabled state: a disabled layer
// gives true and is now enabled. False also comes back when there is no layer.
bool LayerCommands::toggleLayerMidiDisabledAt (bool isMidiLayer, int index)
{
    // The cast gives both branches of the conditional the same pointer type.
    auto* layer = isMidiLayer ? static_cast<LayerProcessor*> (processor.layerStack.getMidiLayers()[index]) : processor.layerStack.getInstrumentLayers()[index];

    if (layer == nullptr)
        return false;

    const auto previous = layer->midiDisabled.load();
    toggleLayerMidiDisabled (*layer);
    return previous;
}

// Sets a given state instead of flipping it, so repeating the call is harmless, though each call
// sends the event.
void LayerCommands::setLayerMidiEnabled (bool isMidiLayer, int index, bool enabled)
{
    auto* layer = isMidiLayer ? static_cast<LayerProcessor*> (processor.layerStack.getMidiLayers()[index]) : processor.layerStack.getInstrumentLayers()[index];

    if (layer == nullptr)
        return;

    layer->setMidiDisabled (! enabled);
    processor.broadcasters.events.sendEvent (PlexaProcessor::eventLayerEnableChanged);
}

void LayerCommands::setMasterEffectsDisabled (bool disabled)
{
    {
        // The inner block releases the callback lock before the event goes out, so the audio
        // callback never waits for the sending.
        const juce::ScopedLock sl (processor.getCallbackLock());
        processor.masterEffectsDisabled.store (disabled);
    }

    processor.broadcasters.events.sendEvent (PlexaProcessor::eventLayerEnableChanged);
}

bool LayerCommands::areMasterEffectsDisabled() const noexcept
{
    return processor.masterEffectsDisabled.load (std::memory_order_relaxed);
}
