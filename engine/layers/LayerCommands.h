#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class AudioFxProcessor;
class InstrumentProcessor;
class LayerProcessor;
class MidiFxProcessor;
class PlexaProcessor;

// What the user and the patch do to the processor's layers: create, add,
// delete, move, replace and duplicate them, mute and solo them, switch their
// MIDI and the master effects. The layer stack holds the lists and makes
// every change of them under the right locks; the commands add what a change
// means for the patch (macro links, routing by position, names, events). It
// works on much of its processor (the stack, the macro knobs, the loaders,
// the broadcasters and the load errors), so it holds the processor itself.
//
// Message thread. Indices from callers are checked: an operation on a
// position that does not exist does nothing (and returns false or null). A
// layer passed in must be one of the processor's layers of the operation's
// kind; any other is refused.
class LayerCommands
{
public:
    explicit LayerCommands (PlexaProcessor& owner) noexcept : processor (owner) {}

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
    // Creating, adding, deleting and moving (LayerCommands.cpp).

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
    // bad-pointer notice, out of its list, its job stopped and removed, then
    // freed. batch: the caller renumbers and notifies once at the end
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
    // Mute, solo, MIDI enable and the master-effects switch
    // (LayerStateCommands.cpp). The audio thread reads these flags at its
    // next block; only the master-effects switch changes under the callback
    // lock.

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
    // Layer presets, the clipboard's layers and moving a layer into an
    // embedded engine (LayerPresetCommands.cpp). A layer preset, a pasted or
    // a duplicated layer is one layer element ("Layer", "MidiLane" or
    // "AudioFxLane"). The operations return false on failure with the reason
    // in the processor's load errors (none when the layer limit refused it:
    // that has its own alert).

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

    //==========================================================================
    // Duplication and levels (LayerDuplication.cpp).

    // Applies once more the stored plug-in state of the newest instrument
    // layer when its instrument is one that takes its state late.
    void restoreNewestInstrumentState();

    // Adds copies of the layer. count > 0 on an instrument layer: count
    // copies on the channels after the layer's own (all on channel 0 when
    // the layer listens to every channel), stopping after channel 16;
    // otherwise one copy. False when the layer limit or a load refused a
    // copy (copies made until then stay).
    bool duplicateInstrumentLayer (LayerProcessor* layer, int count);

    // Moves the level of every instrument and AUX layer but this one by
    // delta dB (within the level's range); the master layer stays.
    void offsetOtherLayerLevels (const LayerProcessor* layer, float delta);

private:
    PlexaProcessor& processor;

    // A late-state instrument takes its stored state once more: now, or
    // 100 ms later if the layer still exists then.
    void restoreLateInstrumentState (LayerProcessor& layer, bool afterDelay);

    // The steps every delete shares: the layer's macro links (when asked),
    // the bad-pointer notice, out of its list (afterRemoval inside the same
    // locks), its job stopped and the layer freed once the job has ended.
    // False for an invalid index.
    template <typename LayerType, typename AfterRemoval>
    bool deleteLayerAt (int index, bool removeLinks, AfterRemoval&& afterRemoval);

    // The step every replacement ends with: the layer at index changes
    // places with the newest layer of its list, then leaves and is freed.
    template <typename LayerType, typename AfterSwap>
    void swapAndDropLayer (int index, AfterSwap&& afterSwap);

    JUCE_DECLARE_NON_COPYABLE (LayerCommands)
};
