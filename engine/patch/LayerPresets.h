#pragma once

#include "core/UserSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class LayerCommands;
class LayerProcessor;
class LayerStack;
class MacroKnobs;
class PatchState;
struct EngineBroadcasters;

// Layers made from their elements: layer presets, the clipboard's layers,
// replacing a layer of each kind with or without its settings, duplicates,
// and moving a layer into a new embedded engine. A layer preset, a pasted or
// a duplicated layer is one layer element ("Layer", "MidiLane" or
// "AudioFxLane"), loaded by the patch's layer loaders.
//
// Message thread. The operations return false on failure with the reason in
// the patch's load errors (none when the layer limit refused it: that has
// its own alert). A layer passed in must be one of the processor's layers of
// the operation's kind; any other is refused.
class LayerPresets
{
public:
    LayerPresets (LayerStack& layerStack,
                  LayerCommands& layerCommands,
                  PatchState& patchState,
                  MacroKnobs& knobs,
                  EngineBroadcasters& engineBroadcasters,
                  const UserSettings& userSettings) noexcept
        : layers (layerStack)
        , commands (layerCommands)
        , patch (patchState)
        , macroKnobs (knobs)
        , broadcasters (engineBroadcasters)
        , settings (userSettings)
    {
    }

    // Appends a layer made from its element and activates it; sends to AUX
    // layers that do not exist are silenced. allowExtraAudioFx lets a
    // replacement add a sixth audio-effect layer for a moment.
    bool addLayersFromXml (const juce::XmlElement& xml, bool applySettings, bool allowExtraAudioFx);

    // The replacement is loaded beside the layer, takes its place in the
    // list under the callback lock, and only then is the old layer stopped
    // and freed, so no block misses a layer at that position. The master
    // and AUX replacements keep the old layer's level, pan and output (an
    // AUX layer also its mute state); with presetSettings false an
    // instrument or MIDI replacement keeps the old layer's channels, key and
    // velocity ranges and latch (an instrument layer also its mute state).
    bool replaceMasterLayerFromPreset (const juce::XmlElement& xml);
    bool replaceAuxLayerFromPreset (LayerProcessor* layer, const juce::XmlElement& xml);
    bool replaceInstrumentLayerFromPreset (LayerProcessor* layer, const juce::XmlElement& xml, bool presetSettings);
    bool replaceMidiLayerFromPreset (LayerProcessor* layer, const juce::XmlElement& xml, bool presetSettings);

    // "MOVE into new embedded Plexa": the layer becomes an "Empty Plexa"
    // layer (keeping its zone, channels, latch and mute state) whose embedded
    // engine plays the layer's old content as its first layer.
    bool moveLayerIntoEmbeddedInstance (LayerProcessor* layer);

    // The "Layer" element of an "Empty Plexa" layer: an embedded engine
    // whose patch has one Sine Wave Synth layer and a master layer.
    static std::unique_ptr<juce::XmlElement> createEmptyEmbeddedLayerXml();

    // Adds copies of the layer. count > 0 on an instrument layer: count
    // copies on the channels after the layer's own (all on channel 0 when
    // the layer listens to every channel), stopping after channel 16;
    // otherwise one copy. False when the layer limit or a load refused a
    // copy (copies made until then stay).
    bool duplicateInstrumentLayer (LayerProcessor* layer, int count);

private:
    LayerStack& layers;
    LayerCommands& commands;
    PatchState& patch;
    MacroKnobs& macroKnobs;
    EngineBroadcasters& broadcasters;
    const UserSettings& settings;

    // Applies once more the stored plug-in state of the newest instrument
    // layer when its instrument is one that takes its state late.
    void restoreNewestInstrumentState();

    // A late-state instrument takes its stored state once more: now, or
    // 100 ms later if the layer still exists then.
    void restoreLateInstrumentState (LayerProcessor& layer, bool afterDelay);

    // The step every replacement ends with: the layer at index changes
    // places with the newest layer of its list, then leaves and is freed.
    template <typename LayerType, typename AfterSwap>
    void swapAndDropLayer (int index, AfterSwap&& afterSwap);

    JUCE_DECLARE_WEAK_REFERENCEABLE (LayerPresets)
    JUCE_DECLARE_NON_COPYABLE (LayerPresets)
};
