#pragma once

#include "builtins/framework/InternalPlugin.h"
#include "core/Curves.h"
#include "core/EventBus.h"
#include "core/AudioThreadEvents.h"
#include "core/ColourPalettes.h"
#include "core/MyParameter.h"
#include "core/ParameterPaths.h"
#include "engine/layers/LayerCommands.h"
#include "engine/layers/LayerStack.h"
#include "engine/macros/MacroKnobs.h"
#include "engine/patch/KeptAlerts.h"
#include "engine/patch/KeyZoneSet.h"
#include "engine/patch/MidiControllerMapping.h"
#include "engine/patch/OrbState.h"
#include "engine/patch/PatchFiles.h"
#include "engine/patch/PatchStateHandOver.h"
#include "engine/paths/PathCommandQueue.h"
#include "engine/render/LatencyAlignment.h"
#include "engine/render/MidiDevicePoll.h"
#include "engine/render/MidiInputStage.h"
#include "engine/render/Transport.h"
#include "hosting/PluginManager.h"
#include "presets/PresetMetadata.h"

#include <juce_cryptography/juce_cryptography.h>

#include <array>
#include <atomic>
#include <vector>

namespace juce
{
class AudioDeviceManager;
}

// The engine: one patch's layers (LayerStack), its MIDI input stage, the
// internal transport, the macro knobs and the patch's state and metadata. It
// is itself a built-in plug-in instance, so one class serves the standalone
// program (driven by the audio device), each plug-in instance (driven by the
// host) and the embedded instance inside a layer of another processor.
//
// Threads: construction, destruction, preparation and every change to the
// layer lists run on the message thread; processBlock and the render run on
// the audio thread under the processor's callback lock; each layer renders on
// its own pool thread. The layer lists and `muted` change only under the
// callback lock (or while muted, when no block reads them): the layer stack
// makes every such change.
//
// It is also the root of the parameter paths (PlexaProcessorParameterPaths.cpp):
// "inst" n, "midi" n, "aux" n and "master" hand the rest of a path to a
// layer; "macro" n names a macro knob; "variation", "init", "load", "embed"
// and "plexa" are its own commands.
//
// Its host parameters are its macro knobs (MacroKnobs), each driving its
// links to parameters anywhere in the patch.
class PlexaProcessor : public InternalPlugin
    , public InternalPlugin::Owner
    , public ParametersManager
    , public EventListener
{
public:
    // Who drives the processor. A test binary has no application object, so
    // it would always be taken for a plug-in; tests name the mode instead.
    enum class Mode
    {
        standalone,
        plugin,
        embedded
    };

    // Events on eventBroadcaster (besides the played notes, 0..127).
    static constexpr int eventProgramChange = 130;
    static constexpr int eventInstrumentLayersChanged = 131;
    static constexpr int eventMidiLayersChanged = 132;
    static constexpr int eventAudioFxLayersChanged = 133;
    static constexpr int eventPatchLoaded = 134;
    static constexpr int eventVariationChanged = 135;
    static constexpr int eventMacrosChanged = 136;
    static constexpr int eventMacroLinkAdded = 137;
    static constexpr int eventMacroLinkRemoved = 138;
    // From 139 on, the AAX build's older engine numbers its events one lower:
    // it has no event for a macro assigned by learning (-1 there).
    static const int eventMacroAssigned;
    // Sent synchronously by the layer strips as they add or change inserts.
    static const int eventAudioInsertAdded;
    static const int eventMidiInsertAdded;
    static const int eventPatchSaved;
    static const int eventMuteSoloChanged;
    static const int eventLayerEnableChanged;
    static const int eventInsertBypassChanged;
    static const int eventTrackPropertiesChanged;
    // A plug-in instance kept an alert for its editor (takeKeptAlerts). Not
    // one of the engine editions' numbered events, so the same in both.
    static constexpr int eventAlertsKept = 160;

    static constexpr int maxAudioFxLayers = 5; // the master layer and four AUX layers

    // isEmbedded false: the standalone program's processor when the process
    // has an application object, else a plug-in instance.
    explicit PlexaProcessor (bool isEmbedded = true);
    explicit PlexaProcessor (Mode mode);
    ~PlexaProcessor() override;

    // "Plexa": an instrument with no inputs and a stereo output.
    static juce::PluginDescription getDescription();

    //==========================================================================
    // juce::AudioProcessor

    // Any thread: the work runs on the message thread while the caller waits
    // (MessageThreadCall), so every layer graph is ready for the first block
    // once prepareToPlay returns.
    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override;

    // Audio thread: no allocation, no file access; the only locks are the
    // callback lock an embedded instance takes for itself and the layers'
    // hand-over signals (waited on, up to the stage time-out, never held).
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using InternalPlugin::processBlock;
    using InternalPlugin::processBlockBypassed;

    // Any thread, lock-free (hosts call it on their audio thread when they
    // switch processing off): the next block starts from silence, with no
    // note held and no tail of the sound before.
    void reset() override { midiInputStage.requestSilence(); }
    // An embedded engine renders the layers of its patch, hosted plug-ins
    // among them.
    bool rendersOnlyOwnCode() const noexcept override { return false; }

    // The main editor lives in the GUI libraries, which the engine does not
    // link: each program that shows it installs its maker here once, before
    // the first editor is asked for. Without one there is no editor.
    using EditorFactory = juce::AudioProcessorEditor* (*) (PlexaProcessor&);
    static void setEditorFactory (EditorFactory factory) noexcept;
    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    // The patch state: the "PlexaPreset" element in the framework's binary
    // XML form (PlexaProcessorPatchState.cpp). Any thread: both are done on
    // the message thread while the caller waits (MessageThreadCall), so a
    // state is loaded when setStateInformation returns and is written
    // between two of the message thread's edits, never during one. Only a
    // host the patch loads are deferred for (its state waits 200 ms), or a
    // message thread that does not answer, leaves a state to load later;
    // until then getStateInformation returns that state.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void setNonRealtime (bool isNonRealtime) noexcept override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    const juce::String getProgramName (int index) override;
    void updateTrackProperties (const TrackProperties& properties) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==========================================================================
    // The block (PlexaProcessorBlock.cpp). Audio thread, real-time safe.
    void renderLayers (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int timeoutMs) noexcept;
    // Sets the alignment delays; the latency for the host, and delays that
    // need room, are left to the message thread.
    void updateLatency() noexcept;

    // Message thread: gives every alignment delay room for what the layers'
    // latencies ask now, so the audio thread's next check finds it (a layer
    // calls it after each change of its chain).
    void reserveAlignmentRoom();

    // Message thread: mutes (the next block renders once more and fades its
    // output down to silence, later ones are silent; returns once that block
    // was rendered, or at once when no blocks come on another thread) or
    // resumes rendering (the first block fades in).
    void setMuted (bool shouldBeMuted);
    bool isMuted() const noexcept { return muted.load (std::memory_order_acquire); }

    bool isPluginInstance() const noexcept { return isPlugin; }
    bool isEmbeddedInstance() const noexcept { return isEmbedded; }

    // The processor's load figures (rendered time over real time, smoothed);
    // any thread.
    double getCpuLoad() const noexcept { return cpuLoad.load (std::memory_order_relaxed); }

    //==========================================================================
    // The MIDI input stage.
    MidiInputStage& getMidiInput() noexcept { return midiInputStage; }

    // Any thread (a MIDI device's, OSC, the message thread): every MIDI and
    // instrument layer releases its notes at its next block. Lock-free; the
    // audio thread does the work.
    void requestAllNotesOff() noexcept { midiInputStage.requestAllNotesOff(); }

    // Any thread: releases every note at the next block, and 100 ms later
    // resets every layer graph and sends all-notes-off on all 16 channels.
    void panic() noexcept { midiInputStage.panic(); }

    // "C3" for 60 with the default middle-C octave (setting "middleCOctave").
    juce::String getMidiNoteName (int note) const;

    //==========================================================================
    // MIDI controller files and MIDI bank files
    // (PlexaProcessorControllerFiles.cpp, PlexaProcessorBankFiles.cpp).

    // Message thread, once, by the standalone program's processor while it
    // is constructed: every "*.txt" directly in "MIDI Controller Files", in
    // name order, becomes one mapping. Without the folder nothing changes.
    void loadMidiControllerFiles();

    // Device and OSC threads: lets the MIDI controller files consume or
    // rewrite a message from the named source before the engine sees it.
    // True when consumed. The first mapping that applies to the source and
    // maps the message decides; channel conversions of every mapping that
    // applies stay in the message.
    bool applyMidiControllerMappings (const juce::String& sourceName, juce::MidiMessage& message);

    // Runs a mapping's action on message: "suppress", "midi/panic",
    // "midi/channelPressure" or "midi/cc/" n.
    enum MidiActionResult
    {
        midiActionInvalid = 0,   // unknown action, or a controller outside 0..127
        midiActionRewritten = 1, // the message was rewritten and goes on
        midiActionUsedUp = 2     // the message is dropped
    };
    int applyMidiControllerAction (const juce::String& target, juce::MidiMessage& message);

    // Message thread, on eventProgramChange: loads the patch that the bank
    // file "MIDI Bank Files"/<bankMsb + 1>_<bankLsb + 1>.txt lists for
    // programNumber. Failures change nothing; they are shown only when
    // "midiProgramChangeMessagesEnable" is on.
    void handleBankProgramChange();

    // Read once at construction (standalone program only).
    const std::vector<MidiControllerMapping>& getMidiControllerMappings() const noexcept { return midiControllerMappings; }

    //==========================================================================
    // Layers (PlexaProcessorLayers.cpp). Message thread.
    //
    // The layer stack holds the lists and makes every change of them under
    // the right locks; the operations here add what a change means for the
    // patch (macro links, routing by position, names, events). Indices from
    // callers are checked: an operation on a position that does not exist
    // does nothing (and returns false or null).

    LayerStack& getLayers() noexcept { return layerStack; }
    // Creating, deleting, moving, replacing and switching layers.
    LayerCommands& getLayerCommands() noexcept { return layerCommands; }
    const LayerStack& getLayers() const noexcept { return layerStack; }
    const juce::OwnedArray<InstrumentProcessor>& getInstrumentLayers() const noexcept { return layerStack.getInstrumentLayers(); }
    const juce::OwnedArray<MidiFxProcessor>& getMidiLayers() const noexcept { return layerStack.getMidiLayers(); }
    // [0] is the master-effects layer, [1..4] the AUX layers.
    const juce::OwnedArray<AudioFxProcessor>& getAudioFxLayers() const noexcept { return layerStack.getAudioFxLayers(); }
    AudioFxProcessor* getMasterLayer() const noexcept { return layerStack.getMasterLayer(); }
    int getNumLayers() const noexcept { return layerStack.getNumLayers(); }
    bool containsLayer (const LayerProcessor* layer) const noexcept { return layerStack.contains (layer); }

    template <typename Fn>
    void forEachLayer (Fn&& fn) const
    {
        layerStack.forEachLayer (std::forward<Fn> (fn));
    }

    void notifyMacroLinkAdded() { eventBroadcaster.sendEvent (eventMacroLinkAdded); }
    void notifyMacroLinkRemoved() { eventBroadcaster.sendEvent (eventMacroLinkRemoved); }

    //==========================================================================
    // Plug-ins into layers (PlexaProcessorPluginLoading.cpp, the menus in
    // PlexaProcessorSlotMenus.cpp). Message thread.

    // Makes the plug-in of a description for numInputs and numOutputs
    // channels (0 and 0: a MIDI effect, made with 2 outputs), with all buses
    // enabled and set up for this processor's rate and 512-sample blocks.
    // Never null: a plug-in that cannot be made becomes "Sine Wave Synth"
    // (instrument descriptions) or "PassThru", and the failure goes to
    // loadErrors. fromKnownList (when given) is true exactly when the
    // instance came from the known-plug-in list.
    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::PluginDescription& description,
                                                           int numInputs,
                                                           int numOutputs,
                                                           bool* fromKnownList);

    // A plug-in item of the plug-in manager's menus stands for this type;
    // null for any other id.
    const juce::PluginDescription* getPluginChosenByMenu (int menuId) const;

    // The add-effect menus of a layer (shown through UiServices), and what
    // their results do. Return the plug-in they added, or null.
    static constexpr int quickLoadMenuId = 90002;
    juce::PopupMenu createAudioEffectMenu() const;
    juce::PopupMenu createMidiEffectMenu() const;
    juce::AudioProcessor* showAudioEffectMenu (LayerProcessor& layer, juce::Rectangle<int> area);
    juce::AudioProcessor* showMidiEffectMenu (LayerProcessor& layer, juce::Rectangle<int> area);
    juce::AudioProcessor* audioEffectMenuChosen (LayerProcessor& layer, juce::Rectangle<int> area, int menuId);
    juce::AudioProcessor* midiEffectMenuChosen (LayerProcessor& layer, juce::Rectangle<int> area, int menuId);

    // A menu choice into an existing slot, or as a layer's instrument. The
    // slot's (instrument's) macro links go first. Null or false when menuId
    // is no plug-in or the slot does not exist.
    juce::AudioProcessor* loadAudioEffectIntoLayer (LayerProcessor& layer, int slot, int menuId);
    juce::AudioProcessor* loadMidiEffectIntoLayer (LayerProcessor& layer, int slot, int menuId);
    bool loadInstrumentIntoLayer (LayerProcessor& layer, int menuId);

    // Makes plugin the instrument of an instrument layer, with what some
    // plug-ins need around it.
    void installInstrument (LayerProcessor& layer, std::unique_ptr<juce::AudioPluginInstance> plugin, const juce::PluginDescription& description, bool fromKnownList);

    // The searchable selector (PluginChooser) for a slot, an added insert or
    // the instrument. They return at once; the pick is loaded later, if the
    // processor and the layer still exist by then.
    void chooseAudioEffectForSlot (LayerProcessor& layer, int slot, juce::Rectangle<int> area);
    void chooseMidiEffectForSlot (LayerProcessor& layer, int slot, juce::Rectangle<int> area);
    void chooseAudioEffectToAdd (LayerProcessor& layer, juce::Rectangle<int> area);
    void chooseMidiEffectToAdd (LayerProcessor& layer, juce::Rectangle<int> area);
    void chooseInstrument (LayerProcessor& layer, juce::Rectangle<int> area);

    // Every layer: no pitch and controller pass-through in "VERORid"
    // inserts, here and in embedded engines.
    void applyNoPitchShift (int on);

    //==========================================================================
    // The macro knobs, their links and controllers (engine/macros).
    MacroKnobs& getMacroKnobs() noexcept { return macroKnobs; }
    const MacroKnobs& getMacroKnobs() const noexcept { return macroKnobs; }

    // The processor's program changes and the settings it follows.
    void eventReceived (EventBroadcaster* source, int eventId) override;

    // True on the thread that runs the blocks (or any real-time thread),
    // where parameter paths must not be set.
    bool isAudioThread() const noexcept;

    //==========================================================================
    // Parameter paths (PlexaProcessorParameterPaths.cpp).

    // Any thread but the audio thread (see core/ParameterPaths.h).
    int resolveParameterPath (const juce::StringArray& words,
                              int firstWord,
                              MyParameter*& parameter,
                              juce::AudioProcessor*& plugin,
                              int& parameterIndex) override;
    // Any thread but the audio thread: on the message thread the command
    // runs at once; from any other thread it is queued for the message
    // thread, behind every path write queued before it. Non-finite values
    // are ignored.
    void setParameterValueByPath (const juce::String& path, float value) override;
    // Off the message thread, while commands wait: queues plain writes too.
    bool deferParameterWrite (const juce::String& path, float value) override;

    // An engine is the root of its paths; an embedded one is reached through
    // its own word in the layer that holds it.
    bool isPathRoot() const noexcept override { return true; }
    bool isBuiltInPlugin (const juce::AudioProcessor* plugin) const override;

    // Message thread.
    std::unique_ptr<NamePathTree> buildParameterTree (const juce::String& nodeName) override;
    // "midi/" n "/", "inst/" n "/", "aux/" n "/" or "master/" followed by the
    // layer's prefix; empty for a plug-in in no layer.
    juce::String getPathPrefix (const juce::AudioProcessor* plugin) override;
    // The layer a path names by its first words ("master", "inst" n, "aux"
    // n, "midi" n), or null.
    LayerProcessor* getLayerForPath (const juce::String& path) const;
    // The layer's display name for a link row, "Master Effects" for master
    // paths, else empty.
    juce::String getLinkTargetDisplayName (const juce::String& path) const;

    // Message thread: a built-in's state load reports what it could not do.
    void addLoadErrors (const juce::StringArray& errors) override { loadErrors.addArray (errors); }
    EventBroadcaster* getNoteBroadcaster() noexcept override { return &eventBroadcaster; }

    // Message thread: applies every path write other threads queued so far
    // (an async update does it; tests call it to deliver at once).
    void applyQueuedPathWrites() { pathCommands.applyPending(); }

    // The processor's host parameters are its macro knobs; "macro" n names
    // parameter n - 1.
    int getNumMacroParameters() const { return macroKnobs.getNumMacros(); }

    //==========================================================================
    // Patch commands (PlexaProcessorPatchCommands.cpp). Message thread.

    // INIT: keepFirstLayerOnly drops every instrument layer but the first;
    // otherwise the patch starts anew with a Sine Wave Synth layer and a
    // master-effects layer.
    void initPatch (bool keepFirstLayerOnly);

    // Loads the patch of a preset-database row: mode 0 replaces the patch,
    // mode 3 loads it into a new instrument layer around an embedded engine.
    // A row without an existing file does nothing.
    void loadPatchFromDatabaseRow (int rowId, int mode);
    // The row a "load" or "embed" path value names: the value's whole part,
    // kept within the int range (-1 and below name no row).
    static int databaseRowOfPathValue (float value) noexcept;

    //==========================================================================
    // Patch state (PlexaProcessorPatchState.cpp). Message thread.

    static constexpr const char* patchTag = "PlexaPreset";
    static constexpr const char* patchFormatVersion = "0.3";

    // Load modes: replace the patch, add all its layers, add its first
    // instrument layer; the last two load a patch file into a new layer
    // around an embedded engine (loadPatchFile only).
    enum LoadMode
    {
        loadReplace = 0,
        loadAddAllLayers = 1,
        loadAddFirstInstrument = 2,
        loadIntoNewLayer = 3,
        loadIntoNewLayerNoPitchShift = 4
    };

    // The whole patch as one element.
    std::unique_ptr<juce::XmlElement> createPatchXml();

    // Unwraps the binary XML and loads it (loadPatchXml); after a mode-0
    // load also the variation names and the key-zone file the metadata
    // names (both inside the metadata's library folder). False when the
    // element was refused (the reason is in loadErrors).
    bool loadStateData (const void* data, int sizeInBytes, int mode, const juce::String* libraryName);

    // Loads a "PlexaPreset" element in a load mode, collecting what failed
    // in loadErrors, and posts eventPatchLoaded. False, with nothing
    // changed, for a null element, another tag or another format version.
    bool loadPatchXml (const juce::XmlElement* xml, int mode, const juce::String* libraryName);

    // Why an element is no patch this version loads (empty when it is one).
    static juce::String getPatchRefusal (const juce::XmlElement* xml);

    // MD5 of what getStateInformation writes now.
    juce::MD5 getStateDigest();

    // The layer loaders (PlexaProcessorLayerLoading.cpp): a new layer from
    // its element, appended to its list and active. index is the layer's
    // position among those of its kind being loaded; applySettings applies
    // the key, velocity, channel, latch, send and curve attributes;
    // midiSourceOffset and auxOffset shift the MIDI source and the AUX sends
    // of an instrument layer added to a patch that has such layers already.
    // False when no layer was made (the reason is in loadErrors).
    bool loadInstrumentLayer (const juce::XmlElement& layer, int index, bool applySettings, int midiSourceOffset, int auxOffset);
    bool loadMidiLayer (const juce::XmlElement& lane, int index, bool applySettings);
    bool loadAudioLayer (const juce::XmlElement& lane, int index);

    //==========================================================================
    // Patch files, the auto-saved history and change detection.
    PatchFiles& getPatchFiles() noexcept { return patchFiles; }
    const PatchFiles& getPatchFiles() const noexcept { return patchFiles; }
    static constexpr const char* patchFileExtension = PatchFiles::patchFileExtension;

    // The master meters in dB (minus infinity for silence).
    void getMasterMeterDb (float& left, float& right) const noexcept;

    // The patch-save command's remembered metadata: stores the library,
    // category, tags and author of this patch; fills the empty ones from
    // the stored values where the "rememberLast..." settings ask for it.
    void storeLastPatchMetadata();
    void applyLastPatchMetadata();

    //==========================================================================
    // Read by the layers.
    int getGlobalTranspose() const noexcept { return midiInputStage.getGlobalTranspose(); }
    const FunctionTable& getVelocityTable (int channelIndex) const noexcept { return velocityTables[(size_t) channelIndex]; }
    // The settings page's curve editor refills it in place, entry by entry.
    FunctionTable& getVelocityTable (int channelIndex) noexcept { return velocityTables[(size_t) channelIndex]; }
    double getLayerSampleRate() const noexcept { return sampleRate; }
    int getLayerBlockSize() const noexcept { return blockSize; }
    // Any thread: ramps the MIDI expression gain back to 1.
    void resetExpressionGain() noexcept { midiInputStage.resetExpressionGain(); }

    // Meters in dB (minus infinity for silence), and as linear peaks; any
    // thread.
    float getMasterMeterDb (bool right) const noexcept;
    float getMasterMeterGain (bool right) const noexcept { return (right ? masterMeterRight : masterMeterLeft).load (std::memory_order_relaxed); }

    //==========================================================================
    // The patch's own objects and the processor's broadcasters. The objects
    // are the message thread's unless their own comments say otherwise.

    Transport& getTransport() noexcept { return transport; }
    PresetMetadata& getMetadata() noexcept { return metadata; }
    const PresetMetadata& getMetadata() const noexcept { return metadata; }
    KeyZoneSet& getKeyZones() noexcept { return keyZones; }
    // The two XY units, stored with the patch.
    OrbState& getMixOrb() noexcept { return mixOrb; }
    OrbState& getPanOrb() noexcept { return panOrb; }
    MyParameter& getMasterVolume() noexcept { return masterVolume; }
    PiecewiseCurve& getVelocityCurve (int channelIndex) noexcept { return velocityCurves[(size_t) channelIndex]; }

    // The alerts a plug-in instance's loads raised, kept for its editor
    // (KeptAlerts); oldest first, and the list is empty afterwards. The
    // standalone program and an embedded instance keep none: their alerts
    // open as they are raised.
    std::vector<KeptAlerts::Alert> takeKeptAlerts() { return keptAlerts.take(); }

    // What the last loads could not do, for the user to read.
    const juce::StringArray& getLoadErrors() const noexcept { return loadErrors; }
    // Message thread: empties the list for a new load, which then starts
    // with what went wrong since the last one (path commands dropped on
    // their way to the message thread).
    void clearLoadErrors();

    // The preset-database row of the current patch; -1 none.
    int getPatchRowId() const noexcept { return patchRowId; }
    void setPatchRowId (int rowId) noexcept { patchRowId = rowId; }
    // The library the editor's patch browser showed last, so that a new
    // editor shows it again; empty for all libraries.
    const juce::String& getBrowserFilter() const noexcept { return browserFilter; }
    void setBrowserFilter (const juce::String& library) { browserFilter = library; }
    // Patches loaded into new layers without pitch shift so far; while it is
    // not 0, every patch load applies "No Pitch Shift" again. An embedded
    // instance's editor switches that on and off ("Load patches 'No Pitch
    // Shift'").
    int getNumNoPitchShiftPatches() const noexcept { return noPitchShiftPatches; }
    void setLoadNoPitchShift (bool on) noexcept { noPitchShiftPatches = on ? 1 : 0; }

    // The track the host put the processor on ("Plexa" until it says).
    const juce::String& getTrackName() const noexcept { return trackName; }
    bool areMidiLanesShown() const noexcept { return showMidiLanes; }
    void setMidiLanesShown (bool shown) noexcept { showMidiLanes = shown; }
    // The editor's sidebar, kept here so that an editor opened again on this
    // processor shows it as the last one left it; the Browse toggle's state
    // is remembered while a page without the sidebar is shown.
    bool isSidebarShown() const noexcept { return sidebarVisible; }
    void setSidebarShown (bool shown) noexcept { sidebarVisible = shown; }
    bool isBrowseButtonOn() const noexcept { return sidebarVisibleBeforePage; }
    void setBrowseButtonOn (bool on) noexcept { sidebarVisibleBeforePage = on; }


    // The standalone program's device manager, once it has one; the MIDI
    // device polling runs from then on.
    void setDeviceManager (juce::AudioDeviceManager* manager) noexcept { deviceManager = manager; }
    juce::AudioDeviceManager* getDeviceManager() const noexcept { return deviceManager; }
    MidiDevicePoll& getMidiDevicePoll() noexcept { return midiDevicePoll; }

    // Played notes (0..127) and the events above.
    EventBroadcaster& getEventBroadcaster() noexcept { return eventBroadcaster; }
    // Holders of layer pointers hear here that a layer is about to go.
    BadPointerBroadcaster& getBadPointerBroadcaster() noexcept { return badPointerBroadcaster; }
    // Each controller as (cc << 8) | value, channel pressure as value | 0x8000.
    EventBroadcaster& getControllerBroadcaster() noexcept { return controllerBroadcaster; }
    // After blocks, and every meter interval: the audio thread raises them
    // and the message thread sends the change messages (at most one per
    // poll of the audio-thread events).
    juce::ChangeBroadcaster& getLoadBroadcaster() noexcept { return loadBroadcaster; }
    juce::ChangeBroadcaster& getMeterBroadcaster() noexcept { return meterBroadcaster; }
    // What the audio thread announces goes through here.
    AudioThreadEvents& getAudioThreadEvents() noexcept { return audioThreadEvents; }

    // The process-wide plug-in manager.
    PluginManager& getPluginManager() noexcept { return *pluginManager; }

    // Layer stack read-outs.
    void activateLayer (LayerProcessor& layer) { layerStack.activate (layer); }
    int getLayerLimit() const { return layerStack.getLayerLimit(); }
    // The layers and the deleted layers whose plug-ins still hang: what the
    // layer limit counts.
    int getNumLayersHoldingThreads() const { return getNumLayers() + layerStack.getNumStuckLayers(); }
    int getNumMissedStageWaits() const noexcept { return layerStack.getNumMissedStageWaits(); }

private:
    //==========================================================================
    // Members. Atomics are read or written by the audio thread while other
    // threads use them too.

    MacroKnobs macroKnobs;

    MyParameter masterVolume { 0, -24.0f, 6.0f, 0.0f };
    juce::String trackName { "Plexa" };
    juce::String browserFilter;
    const bool isPlugin;
    const bool isEmbedded;
    std::atomic<bool> masterEffectsDisabled;
    bool showMidiLanes = false;

    std::array<PiecewiseCurve, 16> velocityCurves;
    std::array<FunctionTable, 16> velocityTables;

    EventBroadcaster eventBroadcaster;
    BadPointerBroadcaster badPointerBroadcaster;
    juce::ChangeBroadcaster loadBroadcaster;  // after every block
    juce::ChangeBroadcaster meterBroadcaster; // every meter interval
    EventBroadcaster controllerBroadcaster;
    // What the audio thread announces on the broadcasters above goes through
    // here (declared after them, so it goes first).
    AudioThreadEvents audioThreadEvents;
    AudioThreadEvents::ChangeNotice loadNotice { audioThreadEvents, loadBroadcaster };
    AudioThreadEvents::ChangeNotice meterNotice { audioThreadEvents, meterBroadcaster };

    KeptAlerts keptAlerts { [this] { eventBroadcaster.sendEvent (eventAlertsKept); } };
    // Keeps the alerts of a load on this thread, in a plug-in instance (not
    // in an embedded one, whose loads inside its owner's are kept by the
    // owner).
    bool keepsLoadAlerts() const noexcept { return isPlugin && ! isEmbedded; }

    PresetMetadata metadata;
    int patchRowId = -1;
    juce::StringArray loadErrors;
    // Message thread: what went wrong between loads, held for the next
    // load's loadErrors (a load clears the list first).
    juce::StringArray pendingLoadErrors;
    int noPitchShiftPatches = 0;
    juce::AudioDeviceManager* deviceManager = nullptr;
    Transport transport { *this };
    // The standalone processor's: runs once the program sets deviceManager,
    // while "doMidiDevicePolling" holds.
    MidiDevicePoll midiDevicePoll { deviceManager, transport, [this] { return userSettings->getDoMidiDevicePolling(); } };
    bool hostWasPlaying = false;
    bool sidebarVisible = true, sidebarVisibleBeforePage = true;
    KeyZoneSet keyZones;
    OrbState mixOrb, panOrb;


    // Read once at construction (standalone program only).
    std::vector<MidiControllerMapping> midiControllerMappings;

    // The process-wide plug-in manager; its built-in format makes the
    // default patch's instrument.
    juce::SharedResourcePointer<PluginManager> pluginManager;
    // The process-wide layer palettes, read again by every construction.
    juce::SharedResourcePointer<LayerColourPalettes> layerPalettes;

    LayerStack layerStack { *this, transport.playHead, userSettings->getThreadPoolSize() };
    LayerCommands layerCommands { *this };
    MidiInputStage midiInputStage { *this };
    LatencyAlignment latencyAlignment;
    PatchFiles patchFiles { *this };

    std::atomic<double> cpuLoad { 0.0 }, midiStageLoad { 0.0 }, instrumentStageLoad { 0.0 }, auxStageLoad { 0.0 }, masterStageLoad { 0.0 };
    std::atomic<float> masterMeterLeft { 0.0f }, masterMeterRight { 0.0f };

    // The patch state's own (PlexaProcessorPatchState.cpp).
    // Message thread: a host's state, loaded as setStateInformation asks.
    void loadHostState (const void* data, int sizeInBytes);
    // The state waiting to be loaded, or the patch written now; also kept
    // as the last state written.
    void writeState (juce::MemoryBlock& destData);
    juce::CriticalSection lastWrittenStateLock;
    juce::MemoryBlock lastWrittenState;
    void loadHandedOverState();
    PatchStateHandOver stateHandOver { [this] { loadHandedOverState(); } };
    void replaceAllLayers();
    // A replacing load's macros before its layers: definitions and links,
    // the values to be applied once the layers are in.
    void restoreMacroDefinitions (const juce::XmlElement& xml);
    void finishStateLoad();
    // A detached instrument layer whose plug-in a load may take over for
    // description, back in the instrument list; null when none fits.
    InstrumentProcessor* takeBackDetachedLayer (const juce::PluginDescription& description, float mixGain, float pan);
    // The element's "colour", or the standard colour of the kind when it
    // has none or the settings force the standard colours.
    juce::uint32 readLayerColour (const juce::XmlElement& element, LayerCommands::StandardColour standard) const;
    // Instruments whose states are restored once every layer exists.
    static bool isLateStatePlugin (const LayerProcessor& layer);
    // The patch element; instrumentIndex >= 0 makes the element of one
    // instrument layer's patch file (no XY units, no master switch).
    std::unique_ptr<juce::XmlElement> buildPatchXml (int instrumentIndex);
    // The loaders' steps for one chain of inserts.
    void loadInsertsXml (LayerProcessor& layer, const juce::XmlElement* inserts, bool isMidi, const juce::String& failedText, const juce::String& invalidText, const juce::String& missingText);


    void construct();
    void createDefaultPatch();
    void showPluginWindow (LayerProcessor& layer, juce::AudioProcessor* plugin);
    // Opens the plug-in chooser of a kind (PluginChooser::Kind) for a layer;
    // pick runs only if the processor and the layer still exist by then.
    void launchChooser (int kind, LayerProcessor& layer, juce::Rectangle<int> area, std::function<void (LayerProcessor&, const juce::PluginDescription&)> pick);
    // The audio and MIDI forms of the slot operations, by isMidi.
    juce::AudioProcessor* loadEffectIntoLayer (bool isMidi, LayerProcessor& layer, int slot, int menuId);
    juce::AudioProcessor* effectMenuChosen (bool isMidi, LayerProcessor& layer, juce::Rectangle<int> area, int menuId);
    void chooseEffectForSlot (bool isMidi, LayerProcessor& layer, int slot, juce::Rectangle<int> area);
    void chooseEffectToAdd (bool isMidi, LayerProcessor& layer, juce::Rectangle<int> area);
    // Effects are made with 2 inputs and 2 outputs, MIDI effects with none.
    static int effectChannels (bool isMidi) noexcept { return isMidi ? 0 : 2; }
    void masterVolumeChanged();
    // The message-thread half of setParameterValueByPath.
    void applyPathCommand (const juce::String& path, float value);
    void applyLayerCommand (LayerProcessor& layer, const juce::StringArray& words, int commandWord, float value);
    void applyQueuedPathWrite (const PathCommandQueue::Entry& entry);
    // Path writes from other threads, applied in order on the message thread.
    PathCommandQueue pathCommands { [this] (const PathCommandQueue::Entry& entry) { applyQueuedPathWrite (entry); },
                                    [this] (long numDropped) { reportDroppedPathWrites (numDropped); } };
    void reportDroppedPathWrites (long numDropped);
    void velocityCurveChanged (int channelIndex);
    // Latency alignment's message-thread side (PlexaProcessorBlock.cpp): the
    // room, the delays' pending changes and the latency the audio thread
    // found for the host.
    void settleLatencyOnMessageThread();
    std::atomic<int> latencyToReport { -1 };
    AudioThreadEvents::Notice latencyNotice { audioThreadEvents, [this] { settleLatencyOnMessageThread(); } };

    // The preparation's steps (PlexaProcessorBlock.cpp), on the message
    // thread.
    void prepareLayers (double newSampleRate, int newBlockSize);
    void releaseLayers();

    // The render's steps (PlexaProcessorBlock.cpp).
    void sumIntoMasterLayer (AudioFxProcessor& master, int maxState, int numSamples) noexcept;
    void writeOutputs (juce::AudioBuffer<float>& buffer, int maxState, int numSamples) noexcept;
    void updateMasterMeters (const AudioFxProcessor* master, int numSamples) noexcept;
    void followHost (juce::MidiBuffer& midi) noexcept;
    static void smoothLoad (std::atomic<double>& load, double value) noexcept;
    double blockLoad (juce::int64 startTicks, int numSamples) const noexcept;

    double sampleRate = 44100.0;
    int blockSize = 256;
    bool prepared = false;

    std::atomic<bool> muted { true };
    // A mute waits for the next block to fade out; an unmute fades in.
    std::atomic<bool> fadeOutRequested { false }, fadeInPending { false };
    // Which thread rendered the last block, and when (millisecond counter).
    std::atomic<juce::Thread::ThreadID> lastBlockThreadId { nullptr };
    std::atomic<juce::uint32> lastBlockTime { 0 };
    int fadeWaitMs() const noexcept;

    juce::LinearSmoothedValue<float> expressionGain { 1.0f }, masterGain { 1.0f };
    std::atomic<float> masterGainTarget { 1.0f };

    int meterCounter = 0, meterInterval = 882;

    // The thread of the last block, which must not drive macro links.
    std::atomic<juce::Thread::ThreadID> audioThreadId { nullptr };
    juce::MidiBuffer emptyMidi;

    // The patch files are part of the processor's own work on its patch;
    // they add layers through these.
    friend class PatchFiles;
    bool isLayerLimitReached() { return layerCommands.isLayerLimitReached(); }
    template <typename... Args>
    InstrumentProcessor* createNewInstrumentLayerWithPlugin (Args&&... args)
    {
        return layerCommands.createNewInstrumentLayerWithPlugin (std::forward<Args> (args)...);
    }
    // So are the layer commands.
    friend class LayerCommands;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PlexaProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlexaProcessor)
};
