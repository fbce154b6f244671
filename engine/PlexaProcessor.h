#pragma once

#include "builtins/framework/InternalPlugin.h"
#include "engine/Curves.h"
#include "engine/EventBus.h"
#include "engine/AudioThreadEvents.h"
#include "engine/KeyZoneSet.h"
#include "engine/LayerKinds.h"
#include "engine/MacroParameter.h"
#include "engine/MidiInputState.h"
#include "engine/MyParameter.h"
#include "engine/NoteTracker.h"
#include "engine/ParameterPaths.h"
#include "engine/PathCommandQueue.h"
#include "engine/Transport.h"
#include "hosting/PluginManager.h"
#include "presets/PresetMetadata.h"

#include <array>
#include <atomic>
#include <bitset>

namespace juce
{
class AudioDeviceManager;
}

// The engine: one patch's layers, the thread pool that renders them, the
// internal transport and the patch's metadata. It is itself a built-in plug-in
// instance, so one class serves the standalone program (driven by the audio
// device), each plug-in instance (driven by the host) and the embedded
// instance inside a layer of another processor.
//
// Threads: construction, destruction, preparation and every change to the
// layer lists run on the message thread; processBlock and the render run on
// the audio thread under the processor's callback lock; each layer renders on
// its own pool thread. The layer lists and `muted` change only under the
// callback lock (or while muted, when no block reads them).
//
// It is also the root of the parameter paths (PlexaProcessorParameterPaths.cpp):
// "inst" n, "midi" n, "aux" n and "master" hand the rest of a path to a
// layer; "macro" n names a macro knob; "variation", "init", "load", "embed"
// and "plexa" are its own commands.
//
// Its host parameters are its macro knobs, each driving its links to
// parameters anywhere in the patch (PlexaProcessorMacros.cpp,
// PlexaProcessorLinkMaintenance.cpp, PlexaProcessorMacroControllers.cpp).
class PlexaProcessor : public InternalPlugin
    , public ParametersManager
    , public juce::AudioProcessorValueTreeState::Listener
    , public EventListener
    , private juce::MidiKeyboardState::Listener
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
    static constexpr int eventMacroAssigned = 139;
    static constexpr int eventMuteSoloChanged = 143;
    static constexpr int eventLayerEnableChanged = 144;
    static constexpr int eventInsertBypassChanged = 145;
    static constexpr int eventTrackPropertiesChanged = 146;

    static constexpr int maxAudioFxLayers = 5; // the master layer and four AUX layers

    // The standard layer colours, in the order of their kinds' entries.
    enum StandardColour
    {
        midiStandard = 0,
        instStandard = 1,
        auxStandard = 2,
        masterStandard = 3
    };

    // isEmbedded false: the standalone program's processor when the process
    // has an application object, else a plug-in instance.
    explicit PlexaProcessor (bool isEmbedded = true);
    explicit PlexaProcessor (Mode mode);
    ~PlexaProcessor() override;

    // "Plexa": an instrument with no inputs and a stereo output.
    static juce::PluginDescription getDescription();

    //==========================================================================
    // juce::AudioProcessor
    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override;

    // Audio thread: no allocation, no file access; the only locks are the
    // callback lock an embedded instance takes for itself and the layers'
    // hand-over signals (waited on, up to the stage time-out, never held).
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using InternalPlugin::processBlock;
    using InternalPlugin::processBlockBypassed;

    void reset() override {}

    // The main editor lives in the GUI libraries, which the engine does not
    // link: each program that shows it installs its maker here once, before
    // the first editor is asked for. Without one there is no editor.
    using EditorFactory = juce::AudioProcessorEditor* (*) (PlexaProcessor&);
    static void setEditorFactory (EditorFactory factory) noexcept;
    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    void setNonRealtime (bool isNonRealtime) noexcept override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    const juce::String getProgramName (int index) override;
    void updateTrackProperties (const TrackProperties& properties) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==========================================================================
    // The block (PlexaProcessorBlock.cpp). Audio thread, real-time safe.
    void renderLayers (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int timeoutMs) noexcept;
    void updateLatency() noexcept;

    // Message thread: mutes (the next block fades out, later ones are
    // silent) or resumes rendering.
    void setMuted (bool shouldBeMuted);
    bool isMuted() const noexcept { return muted.load (std::memory_order_acquire); }

    //==========================================================================
    // The MIDI input stage (MidiInputStage.cpp).

    // Audio thread: replaces midi with what the layers get: the GUI queue's
    // messages, the input after the MIDI functions and controller remaps,
    // the on-screen keyboard's notes, every note transposed.
    void processMidiInput (juce::MidiBuffer& midi, int numSamples) noexcept;

    // Any thread: every MIDI and instrument layer releases its notes at its
    // next block.
    void requestAllNotesOff() noexcept;

    // Message thread: releases every note now, and 100 ms later resets every
    // layer graph and sends all-notes-off on all 16 channels.
    void panic() noexcept;

    // The footer's MIDI lamp: true when MIDI arrived since the last call.
    bool takeMidiActivity() noexcept { return midiActivity.exchange (false, std::memory_order_relaxed); }

    // Any thread: true when more than 500 ms passed since the last patch
    // load or the previous call; every call restarts the 500 ms.
    bool isProgramChangeAllowed() noexcept;

    // "C3" for 60 with the default middle-C octave (setting "middleCOctave").
    juce::String getMidiNoteName (int note) const;

    // Device and OSC threads: lets the MIDI controller files consume or
    // rewrite a message from the named source before the engine sees it.
    // True when consumed.
    bool applyMidiControllerMappings (const juce::String& sourceName, juce::MidiMessage& message);

    // Any thread: ramps the MIDI expression gain back to 1.
    void resetExpressionGain() noexcept { expressionGainTarget.store (1.0f, std::memory_order_relaxed); }

    //==========================================================================
    // Layers (PlexaProcessorLayers.cpp). Message thread.
    //
    // The lists change only here and under the callback lock (without it
    // while muted, when no block reads them). Indices from callers are
    // checked: an operation on a position that does not exist does nothing
    // (and returns false or null).

    // Appends an instrument layer around plugin (a new Sine Wave Synth when
    // null); with a description, the layer's mainPluginInfo describes the
    // plug-in. The layer stays suspended until activateLayer.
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
    // Appends an instrument layer that exists already (one a patch load
    // keeps): names its job and adds it to the pool. Preparing and
    // activating it are the caller's.
    InstrumentProcessor* appendInstrumentLayer (std::unique_ptr<InstrumentProcessor> layer);

    // Clears the layer's suspended flag under the callback lock.
    void activateLayer (LayerProcessor& layer);

    // "threadPoolSize", and never more than the pool has threads (each
    // layer's job holds one for the layer's life).
    int getLayerLimit() const;
    // True, after telling the user, when no further layer may be created.
    bool isLayerLimitReached();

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

    void notifyMacroLinkAdded() { eventBroadcaster.sendEvent (eventMacroLinkAdded); }
    void notifyMacroLinkRemoved() { eventBroadcaster.sendEvent (eventMacroLinkRemoved); }

    // True while the layer is in one of the lists (deferred callbacks check
    // this before they touch a layer).
    bool containsLayer (const LayerProcessor* layer) const noexcept;

    // Calls fn with every layer: the MIDI layers, the instrument layers,
    // then the audio-effect layers.
    template <typename Fn>
    void forEachLayer (Fn&& fn) const
    {
        for (auto* layer : midiLayers)
            fn (*layer);
        for (auto* layer : instrumentLayers)
            fn (*layer);
        for (auto* layer : audioFxLayers)
            fn (*layer);
    }

    static juce::uint32 getStandardLayerColour (StandardColour entry) noexcept;

    // Stops a layer that has left its list and deletes it once its job has
    // ended. A job that does not end within timeoutMs keeps running on a
    // layer that is then never freed (it would be used after free), and false
    // is returned.
    bool disposeOfLayer (std::unique_ptr<LayerProcessor> layer, int timeoutMs);

    int getNumLayers() const noexcept { return instrumentLayers.size() + midiLayers.size() + audioFxLayers.size(); }
    AudioFxProcessor* getMasterLayer() const noexcept;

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
    // Macro knobs (PlexaProcessorMacros.cpp). Message thread unless noted.
    // Indices from callers are checked: an operation on a macro or link that
    // does not exist does nothing.

    // Appends count macros ("macro1", "Macro1", range 0..1, no controller,
    // no links) to macros and returns their host parameters.
    static juce::AudioProcessorValueTreeState::ParameterLayout createMacroParameterLayout (juce::OwnedArray<MacroParameter>& macros, int count);

    int getNumMacros() const noexcept { return macros.size(); }
    // Null for an index outside the macros.
    MacroLinkList* getMacroLinks (int index) const noexcept;
    // -1 for none (and for an index outside the macros).
    int getMacroCcNumber (int index) const noexcept;

    // A knob moved (the host, the GUI, a controller, a link): every enabled
    // link that is not held sets its path to its table's value at the knob.
    // Runs on the thread that moved the knob. On the audio thread, which
    // must not set paths, only the value is stored and the links are driven
    // on the message thread a moment later (with the newest value).
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Sets the knob's host parameter (the host is told) and drives the links,
    // also when the value is the one it had.
    void setMacroHostValue (int index, float value);

    // Learning: with pendingMacroLearn -1 (the first macro without links) or
    // a macro index, the touched parameter at path becomes a link of that
    // macro; the knob is named after it while it has its default name and
    // moves to the parameter's value. pendingMacroLearn is -2 afterwards.
    void linkParameterToMacro (const juce::String& path, juce::AudioProcessor* plugin, int parameterIndex);
    LayerProcessor* findLayerOwningPlugin (const juce::AudioProcessor* plugin) const;

    // Every link's cached layer from its path.
    void refreshLinkTargets();
    // Drops every link whose path names nothing.
    void removeUnresolvableLinks();
    // Copies the macro's links that address layer 1 of a kind to the other
    // layers of that kind (a path that is there already is not added twice).
    void extendMacroLinksToAllLayers (int macroIndex, bool notify);
    void extendAllMacroLinksToAllLayers();

    // The macro's definition back to its defaults without links; the
    // controller stays.
    void resetMacro (int index);
    // Every macro back to its defaults, without links (an INIT).
    void resetMacros();
    // The knob's name, also as its host parameter's name (the host is told).
    void setMacroName (int index, const juce::String& name);

    // Spans the link by a mapping mode (MacroLinkMappingMode ids 1..5)
    // around its target's current value, then moves the knob to where the
    // link gives that value. Returns the knob position (0 when nothing was
    // done).
    float applyLinkMappingMode (int macroIndex, int linkIndex, int modeId);

    // For a patch being loaded: the host parameter takes the macro's value
    // (its listeners are told, which drives the links) and, withName, its
    // name.
    void applyMacroToHostParameter (int index, bool withName);

    // -2 learning off; -1 the first macro without links; n macro n.
    std::atomic<int> pendingMacroLearn { -2 };

    //==========================================================================
    // Macro-link maintenance (PlexaProcessorLinkMaintenance.cpp): where layer
    // and insert changes reach the macro links that address them by
    // position. Message thread.
    void removeLinksToLayer (const LayerProcessor& layer);
    void removeInsertLinks (const LayerProcessor& layer, bool isMidiInsert, int index);
    void removeLinksToInsert (const LayerProcessor& layer, bool isMidiInsert, int index);
    void removeLinksToInstrument (const LayerProcessor& layer);
    void renumberInsertLinks (const LayerProcessor& layer, bool isMidiInsert, int from, int to);

    // Writes the layer's current number into path (layer words "inst" and
    // "midi" 1-based, "aux" by audio-effect position; "master" paths stay).
    // True, with path unchanged, when the layer is not in the list that the
    // path's first word names.
    bool renumberLinkPath (const LayerProcessor& layer, juce::String& path) const;

    // "inst/" n or "midi/" n, "aux/" k or "master"; empty for a layer in no list.
    juce::String getLayerLinkPrefix (const LayerProcessor& layer) const;
    // The prefix of the layer's inserts of a kind, ending with "/"; empty for
    // a layer in no list or without such a chain.
    juce::String getInsertLinkPrefix (const LayerProcessor& layer, bool isMidiInsert) const;

    // Links between this processor's macros and the same-numbered macros of
    // an embedded instance in instrument layer instrumentIndex: every macro
    // with all, else only those whose embedded macro has links.
    void linkEmbeddedInstanceMacros (int instrumentIndex, PlexaProcessor& embedded, bool all, bool notify);
    void addEmbeddedInstanceMacroLinks (bool all);
    void removeEmbeddedInstanceLinks (const LayerProcessor& layer);
    void removeEmbeddedInstanceLinksForAll();
    // Links stored against an embedded instance's default macro names
    // ("Macro" k) follow the names its macros carry now.
    void updateEmbeddedMacroLinkNames();

    //==========================================================================
    // Macro controllers, presets and the clipboard
    // (PlexaProcessorMacroControllers.cpp). Message thread.

    // The controller that drives a macro (0..127, 128 channel pressure, -1
    // none). A standalone or plug-in processor also keeps it in the settings
    // ("macroMidiCcAssignments"), shared by every patch; an embedded instance
    // keeps it in its patch.
    void setMacroCcNumber (int index, int cc);
    // Every macro's controller from the settings (stored with the defaults
    // macro1 = 1, macro2 = 2, macro3 = 4, macro4 = 67 when absent).
    void loadMacroCcAssignments();

    // Controller events move the macros that follow them; the settings event
    // of "showMidiLayersByDefault"; the knobs the audio thread moved.
    void eventReceived (EventBroadcaster* source, int eventId) override;

    // A knob turned on screen sends its controller (channel pressure for
    // 128, value 0..1 as 0..127) through the GUI MIDI queue to the layers.
    void sendMacroMidi (int index, float value);

    // "PlexaMacroPreset": every macro's definition and links (no values
    // taken on load, no controllers). "PlexaMidiCCPreset": every macro's
    // controller. Elements with other tags are ignored.
    std::unique_ptr<juce::XmlElement> createMacroPresetXml() const;
    void loadMacroPresetXml (const juce::XmlElement& element);
    std::unique_ptr<juce::XmlElement> createMidiCcPresetXml() const;
    void loadMidiCcPresetXml (const juce::XmlElement& element);

    // One macro's definition on the system clipboard as XML text; pasting it
    // onto a knob (swap: the knob's own definition goes to the clipboard
    // first); the knob's value as text, and a value from text that drives
    // the links without moving the host parameter.
    void copyMacroToClipboard (int index);
    void pasteMacroFromClipboard (int index, bool swap);
    void copyMacroValueToClipboard (int index);
    void setMacroValueFromClipboard (int index);

    //==========================================================================
    // Parameter paths (PlexaProcessorParameterPaths.cpp).

    // Any thread but the audio thread (see engine/ParameterPaths.h).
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

    // Message thread: applies every path write other threads queued so far
    // (an async update does it; tests call it to deliver at once).
    void applyQueuedPathWrites() { pathCommands.applyPending(); }

    // The processor's host parameters are its macro knobs; "macro" n names
    // parameter n - 1.
    int getNumMacroParameters() const { return macros.size(); }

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

    // Where the patch-file loader goes; loads nothing yet.
    void loadPatchFile (const juce::File& file, int mode, const juce::String& layerName, bool forgetFile);

    //==========================================================================
    // Read by the layers.
    int getGlobalTranspose() const noexcept { return globalTranspose.load (std::memory_order_relaxed); }
    const FunctionTable& getVelocityTable (int channelIndex) const noexcept { return velocityTables[(size_t) channelIndex]; }
    bool wantsRealtimeLayerThreads() const noexcept { return realtimeLayerThreads.load (std::memory_order_acquire); }
    double getLayerSampleRate() const noexcept { return sampleRate; }
    int getLayerBlockSize() const noexcept { return blockSize; }

    // Number of layers whose jobs overran a stage wait since construction.
    int getNumMissedStageWaits() const noexcept { return missedStageWaits.load (std::memory_order_relaxed); }

    // Any thread, the audio thread included: takes no lock once the
    // processor has been constructed or prepared on the message thread.
    bool isMessageThread() const noexcept;

    // Meters in dB (minus infinity for silence); any thread.
    float getMasterMeterDb (bool right) const noexcept;

    //==========================================================================
    // Members. Atomics are read or written by the audio thread while other
    // threads use them too.

    // The macro knobs, fixed in number and ids from construction on, and the
    // tree that owns their host parameters (type "Plexa", no undo manager).
    juce::OwnedArray<MacroParameter> macros;
    juce::AudioProcessorValueTreeState parameters;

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
    // Internal: the index of a knob the audio thread moved, for the message
    // thread to drive its links.
    EventBroadcaster macroEvaluationBroadcaster;
    // What the audio thread announces on the broadcasters above goes through
    // here (declared after them, so it goes first).
    AudioThreadEvents audioThreadEvents;

    PresetMetadata metadata;
    // The preset-database row of the current patch; -1 none.
    int patchRowId = -1;
    // What the last loads could not do, for the user to read.
    juce::StringArray loadErrors;
    int noPitchShiftPatches = 0;
    juce::AudioDeviceManager* deviceManager = nullptr;
    Transport transport { *this };
    bool hostWasPlaying = false;
    bool sidebarVisible = true, sidebarVisibleBeforePage = true;
    KeyZoneSet keyZones;

    // The process-wide plug-in manager; its built-in format makes the
    // default patch's instrument.
    juce::SharedResourcePointer<PluginManager> pluginManager;

    juce::ThreadPool threadPool;
    // audioFxLayers[0] is the master-effects layer, [1..4] the AUX layers.
    juce::OwnedArray<InstrumentProcessor> instrumentLayers;
    juce::OwnedArray<MidiFxProcessor> midiLayers;
    juce::OwnedArray<AudioFxProcessor> audioFxLayers;

    std::atomic<double> cpuLoad { 0.0 }, midiStageLoad { 0.0 }, instrumentStageLoad { 0.0 }, auxStageLoad { 0.0 }, masterStageLoad { 0.0 };
    std::atomic<float> masterMeterLeft { 0.0f }, masterMeterRight { 0.0f };
    std::atomic<int> globalTranspose { 0 };

    // The MIDI input stage's state. The bank and program numbers and the
    // activity flag are written by the audio thread and read by the GUI.
    MidiInputState midiInput;
    std::atomic<int> bankMsb { 0 }, bankLsb { 0 }, programNumber { 0 };
    std::atomic<bool> midiActivity { false };
    std::atomic<bool> allNotesOffPending { false };
    // Wall-clock milliseconds of the last patch load or taken program change.
    std::atomic<juce::int64> lastPatchLoadTime { 0 };

private:
    void construct();
    void createDefaultPatch();
    // The layer at list position 0 is the master layer: every audio-effect
    // layer follows the stage of its position.
    void assignAudioFxStages();
    // After renumbering: macro-link paths follow their layers' positions.
    void renumberMacroLinkPaths();
    // The macro knobs' part of construction and destruction.
    void attachMacros();
    void detachMacros();
    int findMacroIndex (const juce::String& parameterID) const noexcept;
    // Sets every enabled, not held link of the macro to its table's value
    // at x. Not on the audio thread.
    void driveMacroLinks (int index, float x);
    // True on the thread that runs the blocks (or any real-time thread).
    bool isAudioThread() const noexcept;
    // Applies fn to every macro's links, then posts event 136.
    template <typename Fn>
    void editAllMacroLinks (Fn&& fn)
    {
        for (auto* macro : macros)
            fn (macro->links);

        eventBroadcaster.sendEvent (eventMacrosChanged);
    }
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
    PathCommandQueue pathCommands { [this] (const PathCommandQueue::Entry& entry) { applyQueuedPathWrite (entry); } };
    void velocityCurveChanged (int channelIndex);
    template <typename LayerType>
    LayerType* appendLayer (juce::OwnedArray<LayerType>& list, std::unique_ptr<LayerType> layer);
    template <typename LayerType>
    LayerType* addToPoolAndList (juce::OwnedArray<LayerType>& list, std::unique_ptr<LayerType> layer);
    // The steps every delete shares: the layer's macro links (when asked),
    // the bad-pointer notice, out of its list (under the callback lock
    // unless muted, afterRemoval inside the same lock), its job stopped and
    // the layer freed once the job has ended. False for an invalid index.
    template <typename LayerType, typename AfterRemoval>
    bool deleteLayerAt (juce::OwnedArray<LayerType>& list, int index, bool removeLinks, AfterRemoval&& afterRemoval);

    // The render's steps (PlexaProcessorBlock.cpp).
    template <typename LayerType, typename Prepare>
    void runStage (StageSync& stage, juce::OwnedArray<LayerType>& layers, int firstIndex, int lastIndex, int timeoutMs, StageSync* following, Prepare&& prepareInput) noexcept;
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
    std::atomic<bool> fadeOutPending { false };
    std::atomic<bool> realtimeLayerThreads { false };

    juce::LinearSmoothedValue<float> expressionGain { 1.0f }, masterGain { 1.0f };
    std::atomic<float> expressionGainTarget { 1.0f }, masterGainTarget { 1.0f };

    int meterCounter = 0, meterInterval = 882;
    int latencyCounter = 0, latencyInterval = 8820;
    int lastInstrumentLatency = 0, lastAuxLatency = 0, lastMasterLatency = 0;

    // The hand-over of each stage; every layer follows the one of its stage.
    StageSync midiStage, instrumentStage, auxStage, masterStage;
    static constexpr int maxStagePollMicroseconds = 100;

    std::atomic<int> missedStageWaits { 0 };
    // The thread of the last block, which must not drive macro links.
    std::atomic<juce::Thread::ThreadID> audioThreadId { nullptr };
    // The message thread as seen at construction and preparation (null when
    // neither ran there), so that the audio thread can tell it apart without
    // the framework's lock.
    std::atomic<juce::Thread::ThreadID> messageThreadId { nullptr };
    void noteMessageThread() noexcept;
    juce::MidiBuffer emptyMidi;
    juce::MidiBuffer midiInputScratch;

    // The MIDI input stage's own (MidiInputStage.cpp).
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void applyControllerFunctions (const juce::uint8* data, int samplePosition, bool applyFunctions) noexcept;
    void remapController (const juce::uint8* data, int samplePosition) noexcept;
    void addToStageOutput (const juce::uint8* data, int numBytes, int samplePosition) noexcept;
    void echoToKeyboard (juce::MidiBuffer& keyboardMidi, int numSamples) noexcept;

    NoteTracker heldNotes;              // audio thread only
    std::bitset<128> keysLitByInput;    // audio thread only
    juce::MidiBuffer keyboardEchoScratch;
    // The thread inside the stage's own keyboard calls, whose listener
    // callbacks are echoes and not keys played on screen.
    std::atomic<juce::Thread::ThreadID> keyboardEchoThread { nullptr };
    // Millisecond counter at which a panic's all-notes-off is due; 0 none.
    std::atomic<juce::uint32> panicDueTime { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PlexaProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlexaProcessor)
};
