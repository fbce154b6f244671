// PlexaProcessor: mute, solo, MIDI enable and the master-effects switch.
// Message thread. The audio thread reads these flags at its next block; only
// the master-effects switch changes under the callback lock.
#include "engine/PlexaProcessor.h"

namespace
{
// An index that finds no layer changes nothing and sends no event. One value holds playing, muted
// or soloed, so setting any of them replaces the other two.
void setMuteState (PlexaProcessor& processor, int index, int state)
{
    if (auto* layer = processor.getInstrumentLayers()[index])
    {
        layer->muteState.store (state);
        processor.getEventBroadcaster().sendEvent (PlexaProcessor::eventMuteSoloChanged);
    }
}
} // namespace

// Switching solo off leaves the layer playing even if it was muted before the solo, since the
// shared state keeps no memory of the mute.
void PlexaProcessor::setInstrumentLayerSolo (int index, bool solo)
{
    setMuteState (*this, index, solo ? LayerProcessor::muteStateSolo : LayerProcessor::muteStatePlaying);
}

void PlexaProcessor::setInstrumentLayerMute (int index, bool mute)
{
    setMuteState (*this, index, mute ? LayerProcessor::muteStateMuted : LayerProcessor::muteStatePlaying);
}

// Muted layers stay muted; the others, apart from keep, go back to playing. A null keep spares
// none. One event follows the whole pass, even when nothing changed.
void PlexaProcessor::clearOtherSolos (const LayerProcessor* keep)
{
    auto unsolo = [keep] (LayerProcessor* layer)
    {
        if (layer != keep && layer->muteState.load() != LayerProcessor::muteStateMuted)
            layer->muteState.store (LayerProcessor::muteStatePlaying);
    };

    for (auto* layer : getInstrumentLayers())
        unsolo (layer);

    for (auto* layer : getAudioFxLayers())
        unsolo (layer);

    eventBroadcaster.sendEvent (eventMuteSoloChanged);
}

// Looks at instrument and audio effect layers, not MIDI layers. With a null layer it tells whether
// any of them is soloed.
bool PlexaProcessor::isAnotherLayerSoloed (const LayerProcessor* layer) const
{
    auto soloed = [layer] (const LayerProcessor* other)
    { return other != layer && other->muteState.load() == LayerProcessor::muteStateSolo; };

    for (auto* other : getInstrumentLayers())
        if (soloed (other))
            return true;

    for (auto* other : getAudioFxLayers())
        if (soloed (other))
            return true;

    return false;
}

void PlexaProcessor::toggleLayerMidiDisabled (LayerProcessor& layer)
{
    layer.setMidiDisabled (! layer.midiDisabled.load());
    eventBroadcaster.sendEvent (eventLayerEnableChanged);
}

bool PlexaProcessor::toggleLayerMidiDisabledAt (bool isMidiLayer, int index)
{
    auto* layer = isMidiLayer ? static_cast<LayerProcessor*> (getMidiLayers()[index]) : getInstrumentLayers()[index];

    if (layer == nullptr)
        return false;

    // Read before the toggle, because the caller gets the disabled flag as it was. False therefore
    // means either "was enabled" or "no such layer".
    const auto previous = layer->midiDisabled.load();
    toggleLayerMidiDisabled (*layer);
    return previous;
}

void PlexaProcessor::setLayerMidiEnabled (bool isMidiLayer, int index, bool enabled)
{
    auto* layer = isMidiLayer ? static_cast<LayerProcessor*> (getMidiLayers()[index]) : getInstrumentLayers()[index];

    if (layer == nullptr)
        return;

    layer->setMidiDisabled (! enabled);
    eventBroadcaster.sendEvent (eventLayerEnableChanged);
}

void PlexaProcessor::setMasterEffectsDisabled (bool disabled)
{
    {
        // The inner scope releases the lock before the event goes out, so sending it does not hold
        // up the audio callback.
        const juce::ScopedLock sl (getCallbackLock());
        masterEffectsDisabled.store (disabled);
    }

    eventBroadcaster.sendEvent (eventLayerEnableChanged);
}
