#pragma once

#include "engine/layers/LayerCommands.h"
#include "engine/patch/KeptAlerts.h"
#include "engine/patch/KeyZoneSet.h"
#include "engine/patch/OrbState.h"
#include "presets/PresetMetadata.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_cryptography/juce_cryptography.h>

#include <memory>
#include <vector>

class EngineBroadcasters;
class LayerPlugins;
class LayerProcessor;
class LayerStack;
class MacroKnobs;
class MidiInputStage;
class PatchApplier;
class PatchFiles;
class PluginManager;
class RenderGate;
class Transport;
class UserSettings;

// The processor's patch: its state as one "PlexaPreset" element (the
// metadata, the transport, every layer, the macro knobs and the XY units),
// written and loaded in every load mode; the layer loaders; the commands that
// replace the patch (INIT, a preset-database row); the patch's own objects
// (metadata, key zones, XY units, the patch's flags) and what the last loads
// could not do, which it owns. The patch spans every part of the engine: it
// is handed the services it works on (Services: layers, layer commands and
// plug-ins, macro knobs, transport, input stage, broadcasters, settings, the
// plug-in manager with its reuse rules, the patch files, the render gate)
// and asks the rest of its Host (the processor: the state's bytes, offline
// rendering, the host's display, the mute). The element itself is a
// PatchDocument.
//
// Message thread unless noted. The processor's own state calls (a host's
// getStateInformation and setStateInformation) come here on the message
// thread.
class PatchState
{
public:
    struct Services
    {
        LayerStack& layers;
        LayerCommands& commands;
        LayerPlugins& plugins;
        MacroKnobs& macros;
        Transport& transport;
        MidiInputStage& input;
        EngineBroadcasters& broadcasters;
        UserSettings& settings;
        // The root's: the wait cursor of a load.
        UiServices& ui;
        PluginManager& pluginManager;
        PatchFiles& files;
        // The lock an offline load holds the blocks back with.
        RenderGate& gate;
        // A plug-in instance keeps its loads' alerts for its editor (an
        // embedded one leaves them to its owner's load); an embedded
        // instance writes its knobs' controllers into the patch.
        bool isPluginInstance;
        bool isEmbeddedInstance;
    };

    // What the patch asks of its owner.
    class Host
    {
    public:
        virtual ~Host() = default;

        // The state's bytes, as a host would get them (the digest's input).
        virtual void getStateBytes (juce::MemoryBlock& destData) = 0;
        // Whether blocks are rendered offline now: then a load holds them
        // back until it is done.
        virtual bool isRenderingOffline() const = 0;
        // A replacing load changed latency, parameters and program.
        virtual void announcePatchReplaced() = 0;
        // INIT fades the sound out, changes the layers, and fades it in.
        virtual void setRenderMuted (bool muted) = 0;
    };

    PatchState (Host& host, const Services& services);

    //==========================================================================
    // Writing and loading the patch element (PatchState.cpp).

    // The whole patch as one element.
    std::unique_ptr<juce::XmlElement> createPatchXml();
    // The element of one instrument layer's patch file: that layer with
    // every MIDI and audio-effect layer, no XY units, no master switch.
    std::unique_ptr<juce::XmlElement> createLayerPatchXml (int instrumentIndex) { return buildPatchXml (instrumentIndex); }

    // Unwraps the binary XML and loads it (loadPatchXml); after a mode-0
    // load also the variation names and the key-zone file the metadata
    // names (both inside the metadata's library folder). False when the
    // element was refused (the reason is in loadErrors).
    bool loadStateData (const void* data, int sizeInBytes, int mode, const juce::String* libraryName);

    // Unwraps the binary XML and loads it (loadPatchXml), and only that. A
    // state the reader refuses gives the reader's reason as the one error.
    bool loadStateElement (const void* data, int sizeInBytes, int mode, const juce::String* libraryName);

    // Loads a "PlexaPreset" element in a load mode (LoadModes::LoadMode),
    // collecting what failed in loadErrors, and posts the broadcasters'
    // patchLoaded. An element of an older format version is migrated
    // first (PatchDocument). False, with nothing changed, for a null element,
    // another tag or a format version it cannot read.
    bool loadPatchXml (const juce::XmlElement* xml, int mode, const juce::String* libraryName);

    // Why an element is no patch this version loads (empty when it is one).
    static juce::String getPatchRefusal (const juce::XmlElement* xml);

    // MD5 of the state's bytes its host gives now.
    juce::MD5 getStateDigest();

    // What the last loads could not do, for the user to read.
    const juce::StringArray& getLoadErrors() const noexcept;
    // Message thread: adds to what the current load could not do.
    void addLoadErrors (const juce::StringArray& errors);
    // Empties the list for a new load, which then starts with what went
    // wrong since the last one (path commands dropped on their way to the
    // message thread).
    void clearLoadErrors();
    // Message thread: what went wrong between loads, held for the next
    // load's errors (a load clears the list first).
    void addPendingLoadError (const juce::String& error);

    // A host keeps the state it is given whatever its size: when state,
    // written as numBytes, would not load again (over a read limit), a
    // plug-in instance says so through its kept alerts, naming the layers
    // and plug-ins that make it too large, while the user can still act.
    void warnIfStateWillNotLoad (const juce::XmlElement& state, size_t numBytes);

    // The alerts a plug-in instance's loads raised, kept for its editor
    // (KeptAlerts); oldest first, and the list is empty afterwards. The
    // standalone program and an embedded instance keep none: their alerts
    // open as they are raised.
    std::vector<KeptAlerts::Alert> takeKeptAlerts();

    //==========================================================================
    // The layer loaders (PatchLayerLoading.cpp): a new layer from its
    // element, appended to its list and active. index is the layer's
    // position among those of its kind being loaded; applySettings applies
    // the key, velocity, channel, latch, send and curve attributes;
    // midiSourceOffset and auxOffset shift the MIDI source and the AUX sends
    // of an instrument layer added to a patch that has such layers already.
    // False when no layer was made (the reason is in loadErrors).
    bool loadInstrumentLayer (const juce::XmlElement& layer, int index, bool applySettings, int midiSourceOffset, int auxOffset);
    bool loadMidiLayer (const juce::XmlElement& lane, int index, bool applySettings);
    bool loadAudioLayer (const juce::XmlElement& lane, int index);

    // Instruments whose states are restored once every layer exists.
    static bool isLateStatePlugin (const LayerProcessor& layer);

    //==========================================================================
    // Patch commands (PatchCommands.cpp).

    // INIT: keepFirstLayerOnly drops every instrument layer but the first;
    // otherwise the patch starts anew with a Sine Wave Synth layer and a
    // master-effects layer.
    void initPatch (bool keepFirstLayerOnly);

    // Loads the patch of a preset-database row: mode 0 replaces the patch,
    // mode 3 loads it into a new instrument layer around an embedded engine.
    // A row without an existing file does nothing.
    void loadPatchFromDatabaseRow (int rowId, int mode);

    // The patch-save command's remembered metadata: stores the library,
    // category, tags and author of this patch; fills the empty ones from
    // the stored values where the "rememberLast..." settings ask for it.
    void storeLastPatchMetadata();
    void applyLastPatchMetadata();

    //==========================================================================
    // The patch's own objects.

    PresetMetadata& getMetadata() noexcept;
    const PresetMetadata& getMetadata() const noexcept;
    KeyZoneSet& getKeyZones() noexcept;
    // The two XY units, stored with the patch.
    OrbState& getMixOrb() noexcept;
    OrbState& getPanOrb() noexcept;

    // The preset-database row of the current patch; -1 none.
    int getPatchRowId() const noexcept;
    void setPatchRowId (int rowId) noexcept;
    // Whether the editor shows the MIDI layers (stored with the patch).
    bool areMidiLanesShown() const noexcept;
    void setMidiLanesShown (bool shown) noexcept;
    // The library the editor's patch browser showed last, so that a new
    // editor shows it again; empty for all libraries.
    const juce::String& getBrowserFilter() const noexcept;
    void setBrowserFilter (const juce::String& library);
    // Patches loaded into new layers without pitch shift so far; while it is
    // not 0, every patch load applies "No Pitch Shift" again. An embedded
    // instance's editor switches that on and off ("Load patches 'No Pitch
    // Shift'").
    int getNumNoPitchShiftPatches() const noexcept;
    void setLoadNoPitchShift (bool on) noexcept;
    void setNumNoPitchShiftPatches (int count) noexcept;

    // The patch element; instrumentIndex >= 0 makes the element of one
    // instrument layer's patch file (no XY units, no master switch).
    std::unique_ptr<juce::XmlElement> buildPatchXml (int instrumentIndex);

private:
    Host& host;
    const Services services;

    PresetMetadata metadata;
    int patchRowId = -1;
    juce::StringArray loadErrors;
    juce::StringArray pendingLoadErrors;
    int noPitchShiftPatches = 0;
    KeyZoneSet keyZones{services.settings};
    OrbState mixOrb, panOrb;
    juce::String browserFilter;
    bool showMidiLanes = false;
    KeptAlerts keptAlerts;

    // Keeps the alerts of a load on this thread, in a plug-in instance (not
    // in an embedded one, whose loads inside its owner's are kept by the
    // owner).
    bool keepsLoadAlerts() const noexcept;
    // The applier over the services.
    PatchApplier makeApplier() const;
    void replaceAllLayers();
    // A detached instrument layer whose plug-in a load may take over for
    // description, back in the instrument list; null when none fits.
    InstrumentProcessor* takeBackDetachedLayer (const juce::PluginDescription& description, float mixGain, float pan);
    // The element's "colour", or the standard colour of the kind when it
    // has none or the settings force the standard colours.
    juce::uint32 readLayerColour (const juce::String& storedColour, LayerCommands::StandardColour standard) const;
    // The loaders' steps for one chain of inserts.
    void loadInsertsXml (LayerProcessor& layer, const juce::XmlElement* inserts, bool isMidi, const juce::String& failedText, const juce::String& invalidText, const juce::String& missingText);

    JUCE_DECLARE_NON_COPYABLE (PatchState)
};
