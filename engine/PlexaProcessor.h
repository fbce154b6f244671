#pragma once

#include "builtins/framework/InternalPlugin.h"
#include "engine/Curves.h"
#include "engine/EventBus.h"
#include "engine/AudioThreadEvents.h"
#include "engine/KeyZoneSet.h"
#include "engine/LayerKinds.h"
#include "engine/MacroParameter.h"
#include "engine/MidiControllerMapping.h"
#include "engine/MidiDevicePoll.h"
#include "engine/MidiInputState.h"
#include "engine/MyParameter.h"
#include "engine/NoteTracker.h"
#include "engine/OrbState.h"
#include "engine/PatchStateHandOver.h"
#include "engine/ParameterPaths.h"
#include "engine/PathCommandQueue.h"
#include "engine/Transport.h"
#include "hosting/PluginManager.h"
#include "presets/PresetMetadata.h"

#include <juce_cryptography/juce_cryptography.h>

#include <array>
#include <atomic>
#include <bitset>
#include <vector>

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
    static constexpr int eventPatchSaved = 142;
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

    // The patch state: the "PlexaPreset" element in the framework's binary
    // XML form (PlexaProcessorPatchState.cpp). Any thread: off the message
    // thread, getStateInformation keeps structure changes out while it
    // writes, and setStateInformation only hands the state over to the
    // message thread, which loads it; until then getStateInformation returns
    // the state handed over.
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
    std::vector<MidiControllerMapping> midiControllerMappings;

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
    // Patch files, history and change detection (PlexaProcessorPatchFiles.cpp).
    // Message thread.

    static constexpr const char* patchFileExtension = ".plexa";

    // Writes the state to file. True when written; then the state counts as
    // saved, file becomes the current patch file and eventPatchSaved is
    // sent. A failed write is shown to the user and changes nothing.
    bool savePatchStateToFile (const juce::File& file);

    // One patch file per instrument layer beside file ("<name> L<n>.plexa"),
    // each with that layer and every MIDI and audio-effect layer. The files
    // written are appended to writtenFiles; false when any write failed
    // (shown to the user). The current patch is untouched.
    bool savePerLayerPatchFiles (const juce::File& file, juce::Array<juce::File>& writtenFiles);

    // Loads a patch file in a load mode. Mode 0 makes the file the current
    // patch file once it loaded (forgetFile: no current file, no database
    // row); modes 3 and 4 load it into a new layer around an embedded
    // engine, named layerName. False when the file did not load (modes 0
    // to 2; the reasons are in loadErrors).
    bool loadPatchFile (const juce::File& file, int mode, const juce::String& layerName, bool forgetFile);

    // A new instrument layer around an embedded engine that loads patch (a
    // patch file's bytes).
    void loadPatchIntoNewLayer (const juce::MemoryBlock& patch, bool noPitchShift, const juce::String& layerName, const juce::Image& image);

    // The picture of a patch: "Media/<patch name>.png" (or ".jpg") in its
    // library, else the first picture in the patch's own folder.
    juce::Image findPatchImage (const juce::String& patchPath) const;

    // The current patch's variation names from a text file, one per
    // non-empty line; true when there is at least one.
    bool loadVariationNames (const juce::File& file);

    // True when the state differs from the one last loaded, saved or
    // initialised.
    bool isPatchModified();

    // Before the patch is replaced (or the program quits): asks when
    // "warnAboutChanges" is on, then auto-saves the patch into "Auto-Saved
    // Patches", keeping the newest "numAutoSaves" of them. True: go ahead.
    // Without quitting, an unchanged patch needs neither.
    bool confirmDiscardChanges (bool quitting);

    // The REVERT/Recall menu of the patch history, and what its items do:
    // 1 reloads the current patch file, 2.. the auto-saved patches from the
    // newest. With Alt held the menu is skipped and the patch reverted.
    static constexpr int revertMenuId = 1, firstRecallMenuId = 2;
    juce::PopupMenu createPatchHistoryMenu() const;
    void patchHistoryMenuChosen (int itemId);
    void showPatchHistoryMenu (const juce::ModifierKeys& mods);

    // Whether the history has anything to offer: a current patch file that
    // exists, or auto-saved patches while auto-saving is on.
    bool canRevertOrRecall() const;

    // The auto-saved patches (only files named as the auto-save names them),
    // oldest first.
    juce::Array<juce::File> getAutoSavedPatches() const;

    // "YYYY-MM-DD hh-mm-ss " and the patch name as a legal file name with
    // ".plexa".
    static juce::String makeAutoSaveFileName (const juce::Time& time, const juce::String& patchName);

    //==========================================================================
    // Layer presets, replacing, pasting and moving layers
    // (PlexaProcessorLayerPresets.cpp). Message thread. A layer preset, a
    // pasted or a duplicated layer is one layer element ("Layer",
    // "MidiLane" or "AudioFxLane"). The operations return false on failure
    // with the reason in loadErrors (none when the layer limit refused it:
    // that has its own alert). A layer passed in must be one of this
    // processor's layers of the operation's kind; any other is refused.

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
    // Layer duplication and the editor's read-outs
    // (PlexaProcessorLayerDuplication.cpp). Message thread.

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

    // The master meters in dB (minus infinity for silence).
    void getMasterMeterDb (float& left, float& right) const noexcept;

    // The patch-save command's remembered metadata: stores the library,
    // category, tags and author of this patch; fills the empty ones from
    // the stored values where the "rememberLast..." settings ask for it.
    void storeLastPatchMetadata();
    void applyLastPatchMetadata();

    //==========================================================================
    // Read by the layers.
    int getGlobalTranspose() const noexcept { return globalTranspose.load (std::memory_order_relaxed); }
    const FunctionTable& getVelocityTable (int channelIndex) const noexcept { return velocityTables[(size_t) channelIndex]; }
    bool wantsRealtimeLayerThreads() const noexcept { return realtimeLayerThreads.load (std::memory_order_acquire); }
    double getLayerSampleRate() const noexcept { return sampleRate; }
    int getLayerBlockSize() const noexcept { return blockSize; }

    // Number of layers whose jobs overran a stage wait since construction.
    int getNumMissedStageWaits() const noexcept { return missedStageWaits.load (std::memory_order_relaxed); }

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
    // Message thread: empties loadErrors for a new load, which then starts
    // with what went wrong since the last one (path commands dropped on
    // their way to the message thread).
    void clearLoadErrors();
    int noPitchShiftPatches = 0;
    juce::AudioDeviceManager* deviceManager = nullptr;
    Transport transport { *this };
    // The standalone processor's: runs once the program sets deviceManager,
    // while "doMidiDevicePolling" holds.
    MidiDevicePoll midiDevicePoll { deviceManager, transport, [this] { return userSettings->getDoMidiDevicePolling(); } };
    bool hostWasPlaying = false;
    bool sidebarVisible = true, sidebarVisibleBeforePage = true;
    KeyZoneSet keyZones;
    // The two XY units, stored with the patch.
    OrbState mixOrb, panOrb;

    // The patch file last loaded (mode 0) or saved; none after INIT.
    juce::File currentPatchFile;
    // MD5 of the state last loaded, saved or initialised.
    juce::MD5 savedStateDigest;

    // The process-wide plug-in manager; its built-in format makes the
    // default patch's instrument.
    juce::SharedResourcePointer<PluginManager> pluginManager;

    juce::ThreadPool threadPool;
    // audioFxLayers[0] is the master-effects layer, [1..4] the AUX layers.
    juce::OwnedArray<InstrumentProcessor> instrumentLayers;
    juce::OwnedArray<MidiFxProcessor> midiLayers;
    juce::OwnedArray<AudioFxProcessor> audioFxLayers;
    // The layers a replacing load took out of the patch; deleted once the
    // new ones are loaded (an instrument layer may be taken back with its
    // plug-in).
    juce::OwnedArray<InstrumentProcessor> detachedInstrumentLayers;
    juce::OwnedArray<LayerProcessor> detachedLayers;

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
    // The patch state's own (PlexaProcessorPatchState.cpp).
    void loadHandedOverState();
    PatchStateHandOver stateHandOver { [this] { loadHandedOverState(); } };
    void replaceAllLayers();
    void deleteDetachedLayers();
    void restoreMacrosFromPatch (const juce::XmlElement& xml);
    void finishStateLoad();
    // A detached instrument layer whose plug-in a load may take over for
    // description, back in the instrument list; null when none fits.
    InstrumentProcessor* takeBackDetachedLayer (const juce::PluginDescription& description, float mixGain, float pan);
    // The element's "colour", or the standard colour of the kind when it
    // has none or the settings force the standard colours.
    juce::uint32 readLayerColour (const juce::XmlElement& element, StandardColour standard) const;
    // Instruments whose states are restored once every layer exists.
    static bool isLateStatePlugin (const LayerProcessor& layer);
    // The patch element; instrumentIndex >= 0 makes the element of one
    // instrument layer's patch file (no XY units, no master switch).
    std::unique_ptr<juce::XmlElement> buildPatchXml (int instrumentIndex);
    // The loaders' steps for one chain of inserts.
    void loadInsertsXml (LayerProcessor& layer, const juce::XmlElement* inserts, bool isMidi, const juce::String& failedText, const juce::String& invalidText, const juce::String& missingText);

    // Writes data to file; on failure tells the user and returns false.
    bool writePatchData (const juce::File& file, const juce::MemoryBlock& data);
    void writeAutoSave (const juce::MemoryBlock& state);
    void revertPatch();

    // The steps every replacement ends with: the layer at index changes
    // places with the newest layer at the end of the list under the callback
    // lock (afterSwap runs inside it), then leaves the list and is freed
    // once its job has ended.
    template <typename LayerType, typename AfterSwap>
    void swapAndDropLayer (juce::OwnedArray<LayerType>& list, int index, AfterSwap&& afterSwap);
    // A late-state instrument takes its stored state once more: now, or
    // 100 ms later if the layer still exists then.
    void restoreLateInstrumentState (LayerProcessor& layer, bool afterDelay);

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
    PathCommandQueue pathCommands { [this] (const PathCommandQueue::Entry& entry) { applyQueuedPathWrite (entry); },
                                    [this] (long numDropped) { reportDroppedPathWrites (numDropped); } };
    void reportDroppedPathWrites (long numDropped);
    // Message thread: what happened between loads, for the next load's
    // loadErrors (a load clears the list first, so it waits here).
    juce::StringArray pendingLoadErrors;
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
    void runStage (StageSync& stage, juce::OwnedArray<LayerType>& layers, int firstIndex, int lastIndex, int timeoutMs, Prepare&& prepareInput) noexcept;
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
    static constexpr int maxStageSpinMicroseconds = 100;
    int stageSpinMicroseconds = 0;

    std::atomic<int> missedStageWaits { 0 };
    // The thread of the last block, which must not drive macro links.
    std::atomic<juce::Thread::ThreadID> audioThreadId { nullptr };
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
