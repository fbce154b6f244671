// PlexaProcessor: mute, solo, MIDI enable and the master-effects switch.
// Message thread. The audio thread reads these flags at its next block; only
// the master-effects switch changes under the callback lock.
#include "PlexaProcessor.h"

// Solo and mute share the one muteState, so a layer is never both: soloing a muted layer ends its
// mute, and passing false sets it playing even if it was muted. Other layers keep their solos;
// clearOtherSolos drops those.
void PlexaProcessor::setInstrumentLayerSolo (int index, bool solo)
{
    // OwnedArray returns nullptr for an index out of range, so a stale index ends at the check
    // below.
    auto* layer = instrumentLayers[index];

    if (layer == nullptr)
        return;

    layer->muteState.store (solo ? LayerProcessor::muteStateSolo : LayerProcessor::muteStatePlaying);
    eventBroadcaster.sendEvent (eventMuteSoloChanged);
}

void PlexaProcessor::setInstrumentLayerMute (int index, bool mute)
{
    auto* layer = instrumentLayers[index];

    if (layer == nullptr)
        return;

    layer->muteState.store (mute ? LayerProcessor::muteStateMuted : LayerProcessor::muteStatePlaying);
    eventBroadcaster.sendEvent (eventMuteSoloChanged);
}

void PlexaProcessor::clearOtherSolos (const LayerProcessor* keep)
{
    auto unsolo = [keep] (LayerProcessor* layer)
    {
        // A muted layer stays muted; only a solo is really changed here. With keep as nullptr
        // every solo goes.
        if (layer != keep && layer->muteState.load() != LayerProcessor::muteStateMuted)
            layer->muteState.store (LayerProcessor::muteStatePlaying);
    };

    for (auto* layer : instrumentLayers)
        unsolo (layer);

    for (auto* layer : audioFxLayers)
        unsolo (layer);

    eventBroadcaster.sendEvent (eventMuteSoloChanged);
}

// Compares by address, so nullptr asks whether any instrument or audio effects layer is soloed.
// MIDI layers are not looked at.
bool PlexaProcessor::isAnotherLayerSoloed (const LayerProcessor* layer) const
{
    auto soloed = [layer] (const LayerProcessor* other)
    { return other != layer && other->muteState.load() == LayerProcessor::muteStateSolo; };

    for (auto* other : instrumentLayers)
        if (soloed (other))
            return true;

    for (auto* other : audioFxLayers)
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
    // The cast gives both branches one type, as the two lists hold different layer classes.
    auto* layer = isMidiLayer ? static_cast<LayerProcessor*> (midiLayers[index]) : instrumentLayers[index];

    if (layer == nullptr)
        return false;

    // Read before the toggle: true means the layer was disabled and is now enabled. False can also
    // mean there is no such layer.
    const auto previous = layer->midiDisabled.load();
    toggleLayerMidiDisabled (*layer);
    return previous;
}

void PlexaProcessor::setLayerMidiEnabled (bool isMidiLayer, int index, bool enabled)
{
    auto* layer = isMidiLayer ? static_cast<LayerProcessor*> (midiLayers[index]) : instrumentLayers[index];

    if (layer == nullptr)
        return;

    layer->setMidiDisabled (! enabled);
    eventBroadcaster.sendEvent (eventLayerEnableChanged);
}

void PlexaProcessor::setMasterEffectsDisabled (bool disabled)
{
    {
        // The inner scope releases the lock before the event goes out, so sending it never holds
        // up the audio callback.
        const juce::ScopedLock sl (getCallbackLock());
        masterEffectsDisabled.store (disabled);
    }

    eventBroadcaster.sendEvent (eventLayerEnableChanged);
}
