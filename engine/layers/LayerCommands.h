#pragma once

#include "builtins/framework/InternalPlugin.h"
#include "engine/layers/LayerServices.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class AudioFxProcessor;
class EngineRoot;
class InstrumentProcessor;
class LayerProcessor;
class LayerLinks;
class LayerStack;
class MidiFxProcessor;
struct EngineBroadcasters;

// What the user and the patch do to the processor's layers: create, add,
// delete, move and renumber them, mute and solo them, switch their MIDI and
// the master effects, and move the other layers' levels. The layer stack
// holds the lists and makes every change of them under the right locks; the
// commands add what a change means for the patch (macro links, routing by
// position, names, events). Layers made from their elements (presets, the
// clipboard, duplicates) are LayerPresets'.
//
// Message thread. Indices from callers are checked: an operation on a
// position that does not exist does nothing (and returns false or null). A
// layer passed in must be one of the processor's layers of the operation's
// kind; any other is refused.
class LayerCommands
{
public:
    // New layers are made with layerServices (and work on its stack, knobs,
    // broadcasters and root), new built-ins get builtinOwner as their owner
    // (the processor); built-ins are made from the root's catalogue.
    LayerCommands (const LayerServices& layerServices, InternalPlugin::Owner& ownerOfBuiltins) noexcept
        : services (layerServices)
        , builtinOwner (ownerOfBuiltins)
        , root (layerServices.root)
        , layers (layerServices.layers)
        , links (layerServices.links)
        , broadcasters (layerServices.broadcasters)
    {
    }

    // The standard layer colours, in the order of their kinds' entries.
    enum StandardColour
    {
        midiStandard = 0,
        instStandard = 1,
        auxStandard = 2,
        masterStandard = 3
    };

    // The colour a new layer of a kind gets: entry 0 of the kind's palette.
    juce::uint32 getStandardLayerColour (StandardColour entry) const noexcept;

    //==========================================================================
    // Creating, adding, deleting and moving.

    // Appends an instrument layer around plugin (a new Sine Wave Synth when
    // null); with a description, the layer's mainPluginInfo describes the
    // plug-in. The layer stays suspended until activated.
    InstrumentProcessor* createNewInstrumentLayerWithPlugin (std::unique_ptr<juce::AudioPluginInstance> plugin,
                                                             const juce::PluginDescription* description,
                                                             bool checkKind,
                                                             float mixGain,
                                                             float pan);
    InstrumentProcessor* createNewInstrumentLayerWithPlugin (std::unique_ptr<juce::AudioPluginInstance> plugin, float mixGain, float pan)
    {
        return createNewInstrumentLayerWithPlugin (std::move (plugin), nullptr, false, mixGain, pan);
    }
    MidiFxProcessor* createNewMidiLayer();
    // The master-effects layer (to output pair 0) when there is none yet,
    // else an AUX layer. Does not check the AUX limit.
    AudioFxProcessor* createNewAudioFxLayer (float mixGain, float pan);

    // True, after telling the user, when no further layer may be created.
    bool isLayerLimitReached();
    // The "Layer limit reached" alert for a limit of that many layers.
    void showLayerLimitAlert (int limit);

    // The user's add-layer commands: limit check, create, activate, event.
    // Null when refused.
    InstrumentProcessor* addInstrumentLayer();
    MidiFxProcessor* addMidiLayer();
    AudioFxProcessor* addAuxLayer();

    // Deletes the layer at index: its macro links (unless keepLinks), the
    // bad-pointer notice, out of its list, then freed once no thread renders
    // it. batch: the caller renumbers and notifies once at the end
    // (instrument layers are renumbered anyway). False for an invalid index.
    bool deleteInstrumentLayer (int index, bool batch = false, bool keepLinks = false);
    bool deleteMidiLayer (int index, bool batch = false);
    bool deleteAudioFxLayer (int index, bool batch = false);

    // Names every layer after its position and updates macro-link paths.
    void renumberLayers();

    // Moves within a list under the callback lock, keeping the routing that
    // refers to layers by position (MIDI sources, AUX sends). AUX positions
    // count from the first AUX layer; the master layer never moves.
    bool moveInstrumentLayer (int from, int to);
    bool moveMidiLayer (int from, int to);
    bool moveAuxLayer (int fromAux, int toAux);

    //==========================================================================
    // Mute, solo, MIDI enable and the master-effects switch. The audio thread
    // reads these flags at its next block; only the master-effects switch
    // changes under the callback lock.

    void setInstrumentLayerSolo (int index, bool solo);
    void setInstrumentLayerMute (int index, bool mute);
    // Solo layers other than keep go back to playing; muted ones stay muted.
    void clearOtherSolos (const LayerProcessor* keep);
    bool isAnotherLayerSoloed (const LayerProcessor* layer) const;
    void toggleLayerMidiDisabled (LayerProcessor& layer);
    // Returns the value before the toggle (false for an invalid index).
    bool toggleLayerMidiDisabledAt (bool isMidiLayer, int index);
    void setLayerMidiEnabled (bool isMidiLayer, int index, bool enabled);
    void setMasterEffectsDisabled (bool disabled);
    // Any thread.
    bool areMasterEffectsDisabled() const noexcept;

    //==========================================================================
    // Levels.

    // Moves the level of every instrument and AUX layer but this one by
    // delta dB (within the level's range); the master layer stays.
    void offsetOtherLayerLevels (const LayerProcessor* layer, float delta);

private:
    const LayerServices& services;
    InternalPlugin::Owner& builtinOwner;
    EngineRoot& root;
    LayerStack& layers;
    LayerLinks& links;
    EngineBroadcasters& broadcasters;

    // The steps every delete shares: the layer's macro links (when asked),
    // the bad-pointer notice, out of its list (afterRemoval inside the same
    // locks), its thread waited for and the layer freed once no thread
    // renders it. False for an invalid index.
    template <typename LayerType, typename AfterRemoval>
    bool deleteLayerAt (int index, bool removeLinks, AfterRemoval&& afterRemoval);

    // The tail of the add commands: the new layer plays from the next block
    // on, and the layer stack hears of it.
    template <typename LayerType>
    LayerType* activateAndAnnounce (LayerType* layer, int eventId);

    void setMuteState (int index, int state);

    JUCE_DECLARE_NON_COPYABLE (LayerCommands)
};
