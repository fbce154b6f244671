#pragma once

#include "builtins/framework/EmbeddedEngine.h"
#include "builtins/framework/InternalPlugin.h"
#include "core/AudioThreadEvents.h"
#include "core/EventBus.h"
#include "core/MyParameter.h"
#include "core/ParameterAddressing.h"
#include "engine/EngineEvents.h"
#include "engine/layers/LatencyAlignment.h"
#include "engine/layers/LayerCommands.h"
#include "engine/layers/LayerPlugins.h"
#include "engine/layers/LayerStack.h"
#include "engine/macros/MacroKnobs.h"
#include "engine/patch/ControllerFiles.h"
#include "engine/patch/KeptAlerts.h"
#include "engine/patch/KeyZoneSet.h"
#include "engine/patch/LayerPresets.h"
#include "engine/patch/LoadMode.h"
#include "engine/patch/OrbState.h"
#include "engine/patch/PatchFiles.h"
#include "engine/patch/PatchState.h"
#include "engine/patch/PatchStateHandOver.h"
#include "engine/paths/ParameterPaths.h"
#include "engine/render/MidiDevicePoll.h"
#include "engine/render/MidiInputStage.h"
#include "engine/render/RenderMeters.h"
#include "engine/render/Transport.h"
#include "engine/render/VelocityCurves.h"
#include "presets/PresetMetadata.h"

#include <juce_cryptography/juce_cryptography.h>

#include <atomic>
#include <memory>
#include <vector>

class EngineRoot;
class PluginManager;

// The engine: one patch's layers (LayerStack), its MIDI input stage, the
// internal transport, the macro knobs and the patch's state and metadata. It
// is itself a built-in plug-in instance, so one class serves the standalone
// program (driven by the audio device), each plug-in instance (driven by the
// host) and the embedded instance inside a layer of another processor.
//
// Threads: construction, destruction, preparation and every change to the
// layer lists run on the message thread; processBlock and the render run on
// the audio thread under the processor's callback lock; the audio thread and
// the render threads (RenderWorkers) take the layers of each stage between
// them. The layer lists and `muted` change only under the
// callback lock (or while muted, when no block reads them): the layer stack
// makes every such change.
//
// It is also the root of the parameter paths (ParameterPaths):
// "inst" n, "midi" n, "aux" n and "master" hand the rest of a path to a
// layer; "macro" n names a macro knob; "variation", "init", "load", "embed"
// and "plexa" are its own commands.
//
// Its host parameters are its macro knobs (MacroKnobs), each driving its
// links to parameters anywhere in the patch.
//
// Beyond what the framework and the paths ask of it, the processor is a
// facade over the services it owns; panels and tests use the one they need:
// the layers (LayerStack) and what the user does to them (LayerCommands),
// layers made from their elements (LayerPresets), plug-ins into layers
// (LayerPlugins), the patch (PatchState) and its files
// (PatchFiles), the paths (ParameterPaths), the MIDI input stage, the MIDI
// controller and bank files (ControllerFiles), the macro knobs, the
// transport, the velocity curves, the render's meters (RenderMeters), the
// standalone program's MIDI devices (MidiDevicePoll) and the broadcasters.
// The services are handed what they work on (the layer stack, the macro
// knobs, the broadcasters, the root, the settings) and reach the processor
// itself only through a small host interface each (MidiInputStage::Host,
// ParameterPaths::Host, LayerPlugins::Host, PatchFiles::Host,
// PatchState::Host, Transport::Host, and the RenderGate the layer stack
// changes its lists under), which it implements privately; the patch state
// owns the patch's own objects. The layers get the
// LayerServices it holds for them, the macro knobs their Services, and the
// transport drives it as a plain audio processor. None is its friend. The
// interfaces the processor implements for the paths and for the built-ins
// it owns are private: those reach it through the interfaces, everyone else
// through the services.
class PlexaProcessor : public InternalPlugin, public EmbeddedEngine, public LoadModes, public InternalPlugin::Owner, public ParametersManager, public EventListener, private MidiInputStage::Host, private ParameterPaths::Host, private LayerPlugins::Host, private PatchFiles::Host, private PatchState::Host, private Transport::Host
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

    static constexpr int maxAudioFxLayers = LayerStack::maxAudioFxLayers;

    // With the composition root of its program (the catalogue, the pan law,
    // the chooser and the main editor it uses), which outlives it.
    PlexaProcessor (EngineRoot& root, Mode mode);
    // Keeping its root alive: the plug-in builds' instances share one root
    // per process, made by the first and deleted with the last.
    PlexaProcessor (std::shared_ptr<EngineRoot> root, Mode mode);
    // With the shared plain root (EngineRoot::shareDefault): the built-ins
    // without editors, no chooser, no main editor; for tests, benchmarks and
    // fuzzers, with the default roots' library only. isEmbedded false: the
    // standalone program's processor when the process has an application
    // object, else a plug-in instance.
    explicit PlexaProcessor (bool isEmbedded = true);
    explicit PlexaProcessor (Mode mode);
    ~PlexaProcessor() override;

    // The catalogue's "Plexa" row: an instrument with no inputs and a stereo
    // output. Inside a layer of another engine, that engine's services reach
    // this one through EmbeddedEngine alone.
    static constexpr const BuiltinInfo& info = EmbeddedEngine::info;
    static juce::PluginDescription getDescription() { return info.describe(); }

    EngineRoot& getRoot() const noexcept { return *root; }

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

    // The knobs are the processor's parameters: a link (of an outer engine,
    // or of this one) moves one for the next block.
    void setParameterFromAudioThread (int index, float normalised) noexcept override;
    // A knob's move drives its links: never only stored.
    bool settingOnlyStores (int) const noexcept override { return false; }

    // Any thread, lock-free (hosts call it on their audio thread when they
    // switch processing off): the next block starts from silence, with no
    // note held and no tail of the sound before.
    void reset() override { midiInputStage.requestSilence(); }
    // An embedded engine renders the layers of its patch, hosted plug-ins
    // among them.
    bool rendersOnlyOwnCode() const noexcept override { return false; }

    // The main editor, made by the root's editor factory (the GUI libraries,
    // which the engine does not link). Without one there is no editor.
    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    // The patch state: the "PlexaPreset" element in the framework's binary
    // XML form (PlexaProcessorHostState.cpp). Any thread: both are done on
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

    // Message thread: mutes (the next block renders once more and fades its
    // output down to silence, later ones are silent; returns once that block
    // was rendered, or at once when no blocks come on another thread) or
    // resumes rendering (the first block fades in).
    void setMuted (bool shouldBeMuted);
    bool isMuted() const noexcept { return muted.load (std::memory_order_acquire); }

    bool isPluginInstance() const noexcept { return isPlugin; }
    bool isEmbeddedInstance() const noexcept { return isEmbedded; }

    // Message thread: an editor of this processor starts or stops showing
    // it. While none does, the meters', loads' and transport's change
    // announcements, which only an editor needs, keep no timer awake.
    void editorShows()
    {
        ++showingEditors;
        broadcasters.audioThreadEvents.watchChanged();
    }
    void editorGoes()
    {
        --showingEditors;
        broadcasters.audioThreadEvents.watchChanged();
    }

    // The master meters and the processor's loads; any thread.
    const RenderMeters& getRenderMeters() const noexcept { return renderMeters; }

    // A block with no MIDI in which no layer sounds, holds a note or pedal or
    // has a change waiting renders to the same silence, and leaves every
    // layer as it was, whether its layers run or not: they are left out.
    // Any thread. Off, every block renders them (tests compare the two);
    // the count is of the blocks left out so far.
    void setSkipsRestingBlocks (bool skip) noexcept { skipRestingBlocks.store (skip, std::memory_order_relaxed); }
    int getNumRestingBlocks() const noexcept { return numRestingBlocks.load (std::memory_order_relaxed); }
    // Blocks whose host points landed in the layers' parts (the block
    // rendered whole), since construction.
    int getNumBlocksCutInLayers() const noexcept { return numBlocksCutInLayers.load (std::memory_order_relaxed); }

    // The master meters in dB, as the GUI shows them; any thread.
    void getMasterMeterDb (float& left, float& right) const noexcept { renderMeters.getMasterMeterDb (left, right); }

    //==========================================================================
    // The MIDI input stage.
    MidiInputStage& getMidiInput() noexcept { return midiInputStage; }

    //==========================================================================
    // The MIDI controller files and the MIDI bank files.
    ControllerFiles& getControllerFiles() noexcept { return controllerFiles; }

    //==========================================================================
    // Layers. The layer stack holds the lists and makes every change of them
    // under the right locks; the layer commands add what a change means for
    // the patch (macro links, routing by position, names, events).
    LayerStack& getLayers() noexcept { return layerStack; }
    const LayerStack& getLayers() const noexcept { return layerStack; }
    LayerCommands& getLayerCommands() noexcept { return layerCommands; }
    // Layers made from their elements: presets, the clipboard, duplicates.
    LayerPresets& getLayerPresets() noexcept { return layerPresets; }

    //==========================================================================
    // Plug-ins into layers, the choosers that pick them and the add-effect
    // menus (LayerPlugins). Message thread.
    LayerPlugins& getLayerPlugins() noexcept { return layerPlugins; }

    //==========================================================================
    // The macro knobs, their links and controllers (engine/macros).
    MacroKnobs& getMacroKnobs() noexcept { return macroKnobs; }
    const MacroKnobs& getMacroKnobs() const noexcept { return macroKnobs; }

    //==========================================================================
    // Parameter paths: resolving and setting them, the tree of their names,
    // a plug-in's prefix, the paths' own questions and the queue of path
    // writes.
    ParameterPaths& getParameterPaths() noexcept { return parameterPaths; }
    const ParameterPaths& getParameterPaths() const noexcept { return parameterPaths; }

    //==========================================================================
    // The patch: its state, loading, commands and own objects.
    PatchState& getPatchState() noexcept { return patchState; }
    const PatchState& getPatchState() const noexcept { return patchState; }

    //==========================================================================
    // The patch element (PatchState; its format is PatchDocument's).

    // The load modes are LoadModes' (engine/patch/LoadMode.h).

    //==========================================================================
    // Patch files, the auto-saved history and change detection.
    PatchFiles& getPatchFiles() noexcept { return patchFiles; }
    const PatchFiles& getPatchFiles() const noexcept { return patchFiles; }
    static constexpr const char* patchFileExtension = PatchFiles::patchFileExtension;

    //==========================================================================
    // The velocity curve of each MIDI channel, read by the layers.
    VelocityCurves& getVelocityCurves() noexcept { return velocityCurves; }

    //==========================================================================
    // The processor's own objects and broadcasters. The objects are the
    // message thread's unless their own comments say otherwise.

    Transport& getTransport() noexcept { return transport; }
    MyParameter& getMasterVolume() noexcept { return masterVolume; }

    // The track the host put the processor on ("Plexa" until it says).
    const juce::String& getTrackName() const noexcept { return trackName; }
    // The editor's sidebar, kept here so that an editor opened again on this
    // processor shows it as the last one left it; the Browse toggle's state
    // is remembered while a page without the sidebar is shown.
    struct EditorMemory
    {
        bool sidebarShown = true;
        bool browseButtonOn = true;
    };
    EditorMemory& getEditorMemory() noexcept { return editorMemory; }

    // The standalone program's device manager, once it has one, and the MIDI
    // device polling over it.
    MidiDevicePoll& getMidiDevicePoll() noexcept { return midiDevicePoll; }

    // The processor's broadcasters (engine/EngineEvents.h).
    using Broadcasters = EngineBroadcasters;
    Broadcasters& getBroadcasters() noexcept { return broadcasters; }

private:
    //==========================================================================
    // The paths' interface: the paths service answers, and the layers and
    // built-ins reach it as their root manager.
    int resolveParameterPath (const juce::StringArray& words,
                              int firstWord,
                              MyParameter*& parameter,
                              juce::AudioProcessor*& plugin,
                              int& parameterIndex) override;
    void setParameterValueByPath (const juce::String& path, float value) override;
    bool deferParameterWrite (const juce::String& path, float value) override;
    bool queueParameterWrite (const ParameterTarget& target, float value) override;
    // An engine is the root of its paths; an embedded one is reached through
    // its own word in the layer that holds it.
    bool isPathRoot() const noexcept override { return true; }
    bool isBuiltInPlugin (const juce::AudioProcessor* plugin) const override;
    std::unique_ptr<NamePathTree> buildParameterTree (const juce::String& nodeName) override;
    juce::String getPathPrefix (const juce::AudioProcessor* plugin) override;
    const UserSettings& getPathSettings() const override { return settings; }
    // Also the layers' render gate's: the lock of this engine's paths and of
    // those embedded in it.
    ParameterPathLock& getPathLock() noexcept override { return pathLock; }

    // The embedded engine's interface (PlexaProcessorEmbedded.cpp).
    InternalPlugin& getPlugin() noexcept override { return *this; }
    ParametersManager& getPathRoot() noexcept override { return *this; }
    bool hasMacroLinks (int index) const override;
    void setMasterEffectsDisabled (bool disabled) override;
    void applyNoPitchShift (int on) override;
    bool loadPatch (const juce::MemoryBlock& patch, juce::StringArray& loadErrors) override;
    bool replaceFirstInstrumentLayer (const juce::XmlElement& layer, juce::StringArray& loadErrors) override;
    std::unique_ptr<juce::XmlElement> createFirstInstrumentLayerXml() const override;
    void setBrowserFilter (const juce::String& filter) override;
    void setPatchImage (const juce::Image& image) override;
    void markPatchUnchanged() override;

    // The built-ins' owner interface. Message thread: a built-in's state
    // load reports what it could not do.
    void addLoadErrors (const juce::StringArray& errors) override { patchState.addLoadErrors (errors); }
    EventBroadcaster* getNoteBroadcaster() noexcept override { return &broadcasters.events; }
    BuiltInPluginFormat* getOwnBuiltins() noexcept override;

    // The paths' host (ParameterPaths.cpp): the patch commands and the
    // thread of the last block.
    void setVariation (float value) override;
    void initPatch() override;
    void loadPatchFromDatabaseRow (int rowId, int mode) override;
    void reportBetweenLoads (const juce::String& text) override;
    juce::Thread::ThreadID getBlockThreadId() const noexcept override { return audioThreadId.load (std::memory_order_relaxed); }
    bool isRenderingElsewhere() const noexcept override;

    // The layer plug-ins' host (LayerPlugins.cpp); its render gate is also
    // the layer stack's.
    void addLoadError (const juce::String& error) override { patchState.addLoadErrors ({error}); }
    PluginWindowHost* getPluginWindowHost() override;
    const juce::CriticalSection& getRenderLock() const noexcept override { return getCallbackLock(); }
    bool isRenderMuted() const noexcept override { return isMuted(); }
    void noPitchShiftApplied (int on) override { patchState.setNumNoPitchShiftPatches (on); }

    // The transport's host: the controller mappings of incoming MIDI.
    bool applyMidiControllerMappings (const juce::String& sourceName, juce::MidiMessage& message) override
    {
        return controllerFiles.applyMidiControllerMappings (sourceName, message);
    }

    // The patch files' host (PatchFiles.cpp, PlexaProcessorHostState.cpp);
    // the plug-in windows are the layer plug-ins'.
    std::unique_ptr<juce::XmlElement> getStateXml() override;

    // The patch state's host.
    void getStateBytes (juce::MemoryBlock& destData) override { getStateInformation (destData); }
    bool isRenderingOffline() const override { return isNonRealtime(); }
    void announcePatchReplaced() override;
    void setRenderMuted (bool muted) override { setMuted (muted); }
    // The processor's program changes and the settings it follows.
    void eventReceived (EventBroadcaster* source, int eventId) override;

    // The MIDI input stage's host: the settings of the MIDI functions, the
    // layers, the broadcasters and the transport's trigger logic.
    FunctionSettings getFunctionSettings() const noexcept override;
    void resetLayerGraphs (bool clearOutputLines) noexcept override;
    void releaseLayerNotes() noexcept override;
    void setMasterLevel (float normalised) noexcept override;
    void announceNote (int note) noexcept override;
    void announceProgramChange() noexcept override;
    void announceController (int controllerEvent) noexcept override;
    void queueKeyForTrigger (const juce::MidiMessage& message) override;
    int getMiddleCOctave() const override;

    //==========================================================================
    // Members. Atomics are read or written by the audio thread while other
    // threads use them too.

    // First: the services below may use it while they are made. Empty owner
    // for a root its maker keeps.
    const std::shared_ptr<EngineRoot> root;
    // The root's, which every service and built-in of this engine follows
    // and tells and asks the user through.
    UserSettings& settings;
    UiServices& ui;

    // Before everything it guards: the layers and the plug-ins that joined it
    // go first.
    ParameterPathLock pathLock;

    MacroKnobs macroKnobs;

    MyParameter masterVolume{0, -24.0f, 6.0f, 0.0f};
    juce::String trackName{"Plexa"};
    const bool isPlugin;
    const bool isEmbedded;

    VelocityCurves velocityCurves{settings};
    // The pedals held in the MIDI the layers take from the processor (audio
    // thread), for a layer that switches to it.
    LayerMidiFilter::HeldPedals processorPedals{};

    Broadcasters broadcasters;
    int showingEditors = 0; // message thread only
    AudioThreadEvents::ChangeNotice loadNotice{broadcasters.audioThreadEvents, broadcasters.loads};
    AudioThreadEvents::ChangeNotice meterNotice{broadcasters.audioThreadEvents, broadcasters.meters};

    Transport transport{*this, *this, broadcasters.audioThreadEvents, isPlugin, settings};
    // The standalone processor's: polls once the program sets its device
    // manager, while "doMidiDevicePolling" holds.
    MidiDevicePoll midiDevicePoll{transport, [this]
                                  { return settings.getDoMidiDevicePolling(); }};
    bool hostWasPlaying = false;
    EditorMemory editorMemory;

    // The root's plug-in manager; its built-in format makes the default
    // patch's instrument.
    PluginManager& pluginManager;

    LayerStack layerStack{*this, settings, transport.playHead, settings.getThreadPoolSize(), isEmbedded};
    // What the layers work with (the input stage is made further down; the
    // layers reach it only once they exist).
    const LayerServices layerServices{getCallbackLock(), pathLock, broadcasters, *root, layerStack, macroKnobs, midiInputStage};
    LayerCommands layerCommands{layerServices, *this};
    LayerPlugins layerPlugins{*this, *root, pluginManager, settings, *this, layerStack, macroKnobs, broadcasters};
    MidiInputStage midiInputStage{*this, broadcasters.audioThreadEvents};
    LatencyAlignment latencyAlignment;
    PatchFiles patchFiles{*this, *root, patchState, layerStack, layerCommands, layerPlugins, macroKnobs, midiInputStage, broadcasters, pluginManager, settings, *this};
    ControllerFiles controllerFiles{*this, midiInputStage, patchFiles, patchState, settings, *root};
    PatchState patchState{*this, {layerStack, layerCommands, layerPlugins, macroKnobs, transport, midiInputStage, broadcasters, settings, ui, pluginManager, patchFiles, *this, isPlugin, isEmbedded}};
    LayerPresets layerPresets{layerStack, layerCommands, patchState, macroKnobs, broadcasters, settings};

    RenderMeters renderMeters;

    // The patch state's own (PlexaProcessorHostState.cpp).
    // Message thread: a host's state, loaded as setStateInformation asks.
    void loadHostState (const void* data, int sizeInBytes);
    // The state waiting to be loaded, or the patch written now; also kept
    // as the last state written.
    void writeState (juce::MemoryBlock& destData);
    juce::CriticalSection lastWrittenStateLock;
    juce::MemoryBlock lastWrittenState;
    void loadHandedOverState();
    PatchStateHandOver stateHandOver{[this]
                                     { loadHandedOverState(); }};
    void finishStateLoad();

    void construct();
    void createDefaultPatch();
    void masterVolumeChanged();
    ParameterPaths parameterPaths{*this, pathLock, *this, *this, layerStack, layerCommands, macroKnobs, broadcasters};
    // Latency alignment's message-thread side (PlexaProcessorBlock.cpp): the
    // room, the delays' pending changes and the latency the audio thread
    // found for the host.
    void settleLatencyOnMessageThread();
    std::atomic<int> latencyToReport{-1};
    AudioThreadEvents::Notice latencyNotice{broadcasters.audioThreadEvents, [this]
                                            { settleLatencyOnMessageThread(); }};

    // The preparation's steps (PlexaProcessorBlock.cpp), on the message
    // thread.
    void prepareLayers (double newSampleRate, int newBlockSize);
    void releaseLayers();

    // The render (PlexaProcessorBlock.cpp). Audio thread, real-time safe.
    // A block longer than the prepared size is rendered in pieces of that
    // size (the layers' buffers hold no more); renderBlock renders one, which
    // starts pieceStart samples into the host's block.
    //
    // The host's points within a block (MacroKnobs::queueHostPoint): where
    // their links land in the instrument layers' parts, the block renders
    // whole with the layers cut at the points (renderWithPointsInLayers);
    // otherwise in pieces that start at the points too (renderInPieces),
    // each knob taking its value before the piece its point starts.
    void renderWithHostPoints (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int pieceSize) noexcept;
    bool renderWithPointsInLayers (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numPoints) noexcept;
    // renderLayers, once the block is known to render: the layers take their
    // cuts and the points' settings.
    void landPointsInLayers() noexcept;
    // The points of a block that did not render (muted) drive their links
    // now, one sample after the other.
    void drivePointsHere (int numPoints) noexcept;
    void renderInPieces (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int pieceSize, int firstPoint = 0, int endPoint = 0) noexcept;
    void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int pieceStart) noexcept;
    void renderLayers (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int timeoutMs) noexcept;
    // Whether the block, with midi as the input stage leaves it, may leave
    // the layers unrendered (renderLayers).
    bool staysAtRest (const juce::MidiBuffer& midi) const noexcept;
    // The end of every block that reaches the layers, rendered or at rest:
    // the meters' notice, the latency check, the MIDI out cleared.
    void endLayersBlock (juce::MidiBuffer& midi, int numSamples) noexcept;
    // Sets the alignment delays; the latency for the host, and delays that
    // need room, are left to the message thread.
    void updateLatency() noexcept;

    // The render's steps.
    void sumIntoMasterLayer (AudioFxProcessor& master, int maxState, int numSamples) noexcept;
    void writeOutputs (juce::AudioBuffer<float>& buffer, int maxState, int numSamples) noexcept;
    void updateMasterMeters (const AudioFxProcessor* master, int numSamples) noexcept;
    void followHost (juce::MidiBuffer& midi) noexcept;
    double blockLoad (juce::int64 startTicks, int numSamples) const noexcept;

    bool prepared = false;

    std::atomic<bool> muted{true};
    // A mute waits for the next block to fade out; an unmute fades in.
    std::atomic<bool> fadeOutRequested{false}, fadeInPending{false};
    // Which thread rendered the last block, and when (millisecond counter).
    std::atomic<juce::Thread::ThreadID> lastBlockThreadId{nullptr};
    std::atomic<juce::uint32> lastBlockTime{0};
    int fadeWaitMs() const noexcept;

    juce::LinearSmoothedValue<float> expressionGain{1.0f}, masterGain{1.0f};
    std::atomic<float> masterGainTarget{1.0f};

    int meterCounter = 0, meterInterval = 882;

    std::atomic<bool> skipRestingBlocks{true};
    std::atomic<int> numRestingBlocks{0};
    std::atomic<int> numBlocksCutInLayers{0};

    // The thread of the last block, which must not drive macro links.
    std::atomic<juce::Thread::ThreadID> audioThreadId{nullptr};
    juce::MidiBuffer emptyMidi;
    // The host's MIDI of a block rendered in pieces, and one piece's.
    juce::MidiBuffer wholeBlockMidi, pieceMidi;

    // This block's points from the host, in the order of their samples; the
    // cuts their samples make (ascending) and each point's part (0 for the
    // block's first sample, else the cut it lands at). pointsToLand:
    // renderLayers hands the first numPointsToLand to the layers.
    std::array<MacroKnobs::BlockPoint, MacroKnobs::maxBlockPoints> blockPoints;
    std::array<int, MacroKnobs::maxBlockPoints> pointParts{};
    std::array<int, LayerProcessor::maxBlockCuts> blockCuts{};
    int numBlockCuts = 0, numPointsToLand = 0;
    bool pointsToLand = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PlexaProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlexaProcessor)
};
