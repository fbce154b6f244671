#pragma once

#include "builtins/framework/RealtimeGraph.h"
#include "core/AudioThreadEvents.h"
#include "core/Curves.h"
#include "core/MyParameter.h"
#include "core/ParameterAddressing.h"
#include "core/Reachable.h"
#include "core/RealtimeHandOver.h"
#include "engine/PanLaw.h"
#include "engine/layers/LayerMidiFilter.h"
#include "engine/layers/LayerPlayHead.h"
#include "engine/layers/LayerPluginInfo.h"
#include "engine/layers/LayerServices.h"
#include "engine/render/RenderedLayer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class MidiFxProcessor;
class SampleDelay;

namespace PatchSchema
{
template <typename Schema>
class Values;
}

//==============================================================================
// Left and right gains of pan p (0 left .. 1 right) for level gain g by the
// pan law (PanLaw's numbers); returns the right gain. An unknown law gives 0
// and 0. Real-time safe; needs initSharedWaveTables to have run.
float computePanGains (int law, float pan, float gain, float& left, float& right) noexcept;

// dB to linear gain for layer levels and sends: -40 dB and below are silence.
float layerDecibelsToGain (float dB) noexcept;

// A linear gain as a level parameter in dB (normalised value, limited to
// the parameter's range) holding it allows: silence at the bottom of the
// range, the top's gain above it, and the gain itself in between. Non-finite
// gains give silence.
float layerGainWithinRange (const MyParameter& level, float gain) noexcept;

//==============================================================================
// One layer of the patch: its own plug-in graph, its MIDI filter, its levels
// and sends, and its part in the block cycle.
//
// Per block and stage the audio thread writes the layer's input (buffer,
// midiBuffer), marks it started and hands it to the stage (StageSync); one
// thread, the audio thread or a render worker (RenderWorkers), renders the
// whole block and ends it; the audio thread reads the results only after the
// stage has seen it end. A layer whose block has not ended when the stage
// wait runs out stays busy and is left alone (not mixed, not started again,
// its buffers untouched) until the thread rendering it returns.
//
// Settings that the message thread changes while the audio thread renders
// are atomics (relaxed where only freshness matters): level, pan and send
// values reach the audio thread as ramp targets, never by taking a lock. The
// MIDI settings, several values that only make sense together, go over whole
// (MidiSettings).
//
// Parameter paths below a layer's number start with the layer's own words
// (LayerParameterPaths.cpp): its levels, its commands, its main plug-in and its
// inserts.
class LayerProcessor : public ParametersManager, public RenderedLayer
{
public:
    enum Kind
    {
        midiKind = 0,
        instrumentKind = 1,
        audioEffectKind = 2
    };

    static constexpr int numSends = 5; // 0 the direct send into the master layer, 1..4 the AUX layers
    static constexpr int muteStateMuted = 0, muteStatePlaying = 1, muteStateSolo = 2;

    ~LayerProcessor() override;

    //==========================================================================
    // The block cycle. No allocation, no lock.

    // Audio thread: the input is written; the layer is busy until a thread
    // has rendered the block and ended it.
    void startBlock() noexcept;

    // The thread that took the block: renders the graph, measures the load.
    void renderBlock() noexcept override;

    // The same thread, last of all: the block is over, and from here on the
    // layer is the owner's again (it may free it).
    void endBlock() noexcept override;

    // True from startBlock until endBlock.
    bool isRendering() const noexcept { return blockBusy.load (std::memory_order_acquire); }

    // Audio thread, between blocks: whether the layer's next block would put
    // out silence and leave everything as it is, given no MIDI from the
    // processor and silence from the layers that feed it, so it may be left
    // unrendered. Its graph stays at rest (RealtimeGraph::staysAtRest), and
    // so ended its last block with no MIDI; its MIDI filter has no request,
    // no new settings wait and its source is the one it took from last
    // (midiLayers: those an instrument layer may take from; null for the
    // layers that take the processor's MIDI); its level, pan and sends sit
    // at their targets.
    bool staysAtRest (const juce::OwnedArray<MidiFxProcessor>* midiLayers) const noexcept;

    // True while no thread renders the layer (or may still take it): it may be
    // freed once it has left its list.
    bool isIdle() const noexcept { return ! isRendering(); }

    // Output safety. A node of the graph whose output holds a NaN, an
    // infinity or a level no music reaches (SampleChecks::soundLimit) is
    // silent for that block (RealtimeGraph), and so is the whole layer when
    // its mix does; it plays again once the output is sound.
    // Each plug-in that does it is reported once (to the log, and as the text
    // below for the strip) through the audio-thread notices.

    // Blocks in which the layer silenced something; any thread.
    int getNumSilencedBlocks() const noexcept { return numSilencedBlocks.load (std::memory_order_relaxed); }
    // Whether its last rendered block silenced something; any thread.
    bool isOutputSilenced() const noexcept { return outputSilenced.load (std::memory_order_relaxed); }
    // Message thread: what was last reported; empty before anything was.
    const juce::String& getUnsoundOutputReport() const noexcept { return unsoundOutputReport; }

    // Message thread, while the owner lives: the owner leaves this layer to a
    // render thread that still renders it and may go before the layer. Its
    // notices leave the owner's poll (that thread may still raise them), so
    // freeing the layer later touches nothing of the owner.
    void leaveOwnerNotices();

    // Message thread: waits up to timeoutMs for a block a thread still
    // renders (one that overran a stage wait). True when the layer is idle.
    bool waitUntilIdle (int timeoutMs) const;

    // High-resolution ticks its renders took lately: the shortest of the
    // last sixteen, since a render on a core whose caches were cold (after a
    // hand-over) or one the machine held up takes longer than the layer's
    // own work (the render threads let the audio thread render a light stage
    // alone now and then, for that figure); but a render many times longer
    // than that counts at once (a layer at rest that starts to play). -1
    // before the first render.
    std::int64_t getRecentRenderTicks() const noexcept override { return recentRenderTicks.load (std::memory_order_relaxed); }

    // True when every plug-in of the graph runs only the program's own code:
    // the audio thread may then render the layer itself. A layer with a
    // hosted plug-in is rendered by a render worker only, since a hang on the
    // host's audio thread could be neither detected nor survived.
    bool mayRenderOnAudioThread() const noexcept { return audioThreadRenderable.load (std::memory_order_acquire); }

    // Message thread: works that out again from the graph's nodes. The
    // layer's own calls do so; whoever changes the graph behind them calls
    // it afterwards.
    void updateRenderPlacement();

    //==========================================================================
    // Preparation (message thread).
    void prepareToPlay (double sampleRate, int blockSize);
    void releaseResources();
    // Any thread, lock-free: the graph's nodes are reset by the thread that
    // renders it, before its next block.
    void resetGraph() noexcept;
    // The play head its plug-ins read, held with them.
    void setPlayHead (std::shared_ptr<LayerPlayHead> playHead);
    void setNonRealtime (bool isNonRealtime);

    // Latency of the plug-ins the layer's audio passes through: the main
    // plug-in and the audio inserts (MIDI inserts never count). Any thread;
    // on the audio thread it never waits: while the message thread edits a
    // chain it reports the value it found last.
    virtual int getLatencySamples() const { return 0; }

    // Audio thread (latency alignment): delays the layer by n samples.
    void setAlignmentDelay (int samples) noexcept;

    //==========================================================================
    // How the layer listens to MIDI: which channel, keys and velocities it
    // takes and from which source, as which note and channel it plays them,
    // the fades at the edges of its key range, and its latch. The message
    // thread keeps them and hands each change to the audio thread whole, so
    // a block plays with the settings before a change or after it, never
    // with a mix of the two.
    // (LayerMidiFilter::Settings, which the filter reads as they are.)
    using MidiSettings = LayerMidiFilter::Settings;

    // Message thread.
    const MidiSettings& getMidiSettings() const noexcept { return midiSettings; }
    // Takes the settings, renders the key-range fades (keyFadeCurve) and
    // hands both, with the velocity curve's table, to the audio thread in
    // one. A latch switched off (or its mode) releases the notes it holds.
    void setMidiSettings (const MidiSettings& newSettings);
    // Some of the settings, changed by change (MidiSettings&) and handed over
    // as one.
    template <typename Change>
    void changeMidiSettings (Change&& change)
    {
        auto changed = midiSettings;
        change (changed);
        setMidiSettings (changed);
    }
    void setLatchEnabled (bool on);
    // On: the processor's MIDI with that latch as the source. Off: a latch
    // source becomes the processor's MIDI without one (other sources stay),
    // and the latch is switched off too.
    void setLatchMode (bool on, bool polyphonic);
    // The key range with no fades.
    void setKeyRange (int lo, int hi);
    void setMidiDisabled (bool disabled);

    //==========================================================================
    // The MIDI at the layer's entry (its LayerMidiFilter with the settings
    // above). Audio thread, before startBlock: takes the settings handed over
    // last (once per block: routing and filter see the same), sizes the
    // buffers (renderBlock clears an instrument layer's audio, on the thread
    // that renders it) and fills midiBuffer from the source. No allocation
    // once prepared (a larger block than prepared re-sizes). When the source
    // differs from the last block's (another MIDI layer, one deleted or
    // replaced, or the processor instead), the notes and pedals the layer
    // took from the old one cannot end through the new one: the block starts
    // with their ends.

    // The processor's MIDI: the global transpose applies to its notes, and
    // the input channels' velocity tables too while the layer's MIDI source
    // is the processor (a layer whose source names no MIDI layer takes the
    // processor's MIDI without its tables).
    void prepareInputForBlock (int numSamples, const LayerMidiFilter::ProcessorMidi& source) noexcept;
    // The source the settings name: the output of that MIDI layer of
    // midiLayers (empty while it has not rendered the block), else the
    // processor's MIDI as above.
    void prepareInputForBlock (int numSamples, const LayerMidiFilter::ProcessorMidi& processorMidi, const juce::OwnedArray<MidiFxProcessor>& midiLayers) noexcept;
    // A MIDI layer's output, transposed and shaped by that layer already.
    void prepareInputForBlock (int numSamples, const juce::MidiBuffer& midiLayerOutput, const LayerProcessor& midiLayer) noexcept;

    // The MIDI lamp: true when MIDI passed since the last call.
    bool takeMidiActivity() noexcept { return midiFilter.takeActivity(); }

    // Any thread: the next block first releases every note this layer sounds.
    void requestNotesReset() noexcept { midiFilter.requestNotesReset(); }

    //==========================================================================
    // Settings within a block (LayerBlockParts.cpp): the host's automation of
    // the knobs lands at its samples without cutting the processor's block.
    // Audio thread, before the block's stage and while the layer is idle: the
    // block is cut at up to maxBlockCuts samples into parts, and each setting
    // lands at the start of its part (0 to the number of cuts). A setting of
    // the layer's own level, pan or sends turns the mix's ramps there
    // (beginMixBlock); any other (a parameter of a plug-in in the layer's
    // graph whose setting only stores) is made by the thread that renders the
    // layer, which renders the parts one after the other, each as a block of
    // its own, with its share of the MIDI: as the processor's pieces would.
    static constexpr int maxBlockCuts = 8;
    static constexpr int maxPartSettings = 512;

    // cutSamples: ascending, each above 0 and below the block's length.
    void setBlockCuts (const int* cutSamples, int numCuts) noexcept;
    // Part 0 is the block's first sample. False (nothing kept) when the part
    // is not one of this block's or the layer holds maxPartSettings settings
    // already.
    bool addPartSetting (int part, const ParameterTarget& target, float value) noexcept;
    // Audio thread, after the stage, for a layer no thread rendered in it
    // (suspended): its settings are made now, in order, and the cuts end.
    void makeUnrenderedPartSettings() noexcept;
    bool hasBlockCuts() const noexcept { return numBlockCuts > 0; }
    // The layer's own level, pan or a send.
    bool isOwnMixParameter (const MyParameter* parameter) const noexcept;

    //==========================================================================
    // Levels and mixing (LayerMixing.cpp). Audio thread.

    // Once per block, before any mixing call: takes the newest level, pan and
    // send targets and fixes this block's ramp values, so every bus the layer
    // feeds in this block gets the same per-sample gains and the ramps move
    // by one block, however many buses there are. With cuts in the block,
    // the level, pan and send settings of each part turn the ramps at its
    // start.
    void beginMixBlock (int numSamples) noexcept;

    void addSendToBus (int sendIndex, juce::AudioBuffer<float>& bus, int numSamples) noexcept;
    void addOutputToBus (juce::AudioBuffer<float>& bus, int numSamples) noexcept;

    // The master layer's output: level (no pan) times gainA and gainB, which
    // this call advances by one block.
    void writeMasterOutput (juce::AudioBuffer<float>& out,
                            int numSamples,
                            juce::LinearSmoothedValue<float>& gainA,
                            juce::LinearSmoothedValue<float>& gainB) noexcept;

    void updateMeters() noexcept;
    // For a block left unrendered at rest (staysAtRest): the meters fall as
    // they do for a rendered block of silence.
    void updateMetersAtRest() noexcept;

    // This block's level gain (the value at the start of the block).
    float getCurrentLevelGain() const noexcept { return currentLevelGain.load (std::memory_order_relaxed); }
    float getCurrentPan() const noexcept { return currentPan.load (std::memory_order_relaxed); }

    // Any thread: the meters in dB after level and pan; returns the right.
    float getMeterLevelsDb (float& left, float& right) const noexcept;

    // The gains and pan the layer plays at (what its level, pan and send
    // parameters last set, or a loaded gain as it was given). Any thread.
    float getMixGain() const noexcept { return levelTarget.load (std::memory_order_relaxed); }
    float getPanPosition() const noexcept { return panTarget.load (std::memory_order_relaxed); }
    float getSendGain (int index) const noexcept;

    // Message thread.
    void applyPendingMixGain();
    // Any thread: the next block starts at the level, pan and send targets
    // without ramping to them (a layer a patch load just made has nothing
    // to ramp from).
    void startAtTargets() noexcept { rampsSnapPending.store (true, std::memory_order_release); }
    // Sets a send from a linear gain: the parameter (with notification)
    // takes it in dB, limited to its range (so -40 dB and below is
    // silence), and the send plays the gain itself within that range.
    void setSendGain (int index, float gain);
    void copyLevelsFrom (const LayerProcessor& other);
    void moveSend (int from, int to);
    // The send at index left with its AUX layer: the later sends move down
    // with theirs, and the last one starts silent.
    void removeSend (int index);

    //==========================================================================
    // Insert chains and the main plug-in (LayerInserts.cpp). Message thread.
    //
    // A chain is a list of graph nodes linked in order; isMidi picks the MIDI
    // chain (before the instrument, or the whole of a MIDI layer), else the
    // audio chain (after the instrument, or the whole of an audio-effect
    // layer). The plug-ins, their infos and their nodes are three parallel
    // arrays; the graph owns the plug-ins. Indices from callers are checked:
    // an operation on a slot that does not exist does nothing and returns
    // false (or null).
    //
    // An audio insert that takes the layer's MIDI ("allowMidiIn") is linked
    // from the layer's MIDI input, beside the MIDI chain; the graph renders
    // one MIDI output into several inputs without allocating.

    // Appends a plug-in to the chain. description null: the plug-in's own.
    // Returns false (and deletes the plug-in) where the kind has no such
    // chain. Built-ins get this layer as their owner layer. No lock is taken:
    // the graph swaps in the new render sequence between blocks.
    virtual bool addMidiInsert (std::unique_ptr<juce::AudioProcessor> plugin, const juce::PluginDescription* description, bool checkKind);
    virtual bool addAudioInsert (std::unique_ptr<juce::AudioProcessor> plugin, const juce::PluginDescription* description, bool checkKind);
    virtual bool removeMidiInsert (int index);
    virtual bool removeAudioInsert (int index);

    // The two above (and the two replacements below) by isMidi.
    bool addInsert (bool isMidi, std::unique_ptr<juce::AudioProcessor> plugin, const juce::PluginDescription* description, bool checkKind);
    bool replaceInsert (bool isMidi, int index, std::unique_ptr<juce::AudioProcessor> plugin, const juce::PluginDescription* description, bool checkKind);

    bool hasMidiChain() const noexcept { return kind != audioEffectKind; }
    bool hasAudioChain() const noexcept { return kind != midiKind; }
    int getNumInserts (bool isMidi) const noexcept;

    // Removes a slot under the processor's callback lock, then lets the
    // processor drop or renumber the macro links of this layer's inserts.
    bool removeInsert (bool isMidi, int index);
    // Moves a slot (a to beyond the end means the last slot); no lock.
    bool moveInsert (bool isMidi, int from, int to);
    // Puts a new plug-in into an existing slot under the callback lock; the
    // new node starts unbypassed and the neighbours keep their links.
    bool replaceAudioInsert (int index, std::unique_ptr<juce::AudioProcessor> plugin, const juce::PluginDescription* description, bool checkKind);
    bool replaceMidiInsert (int index, std::unique_ptr<juce::AudioProcessor> plugin, const juce::PluginDescription* description, bool checkKind);

    juce::AudioProcessor* getInsertPlugin (bool isMidi, int index) const noexcept;
    juce::AudioProcessorGraph::Node* getInsertNode (bool isMidi, int index) const noexcept;
    // The plug-in's bypass parameter when it has one, else the node's flag.
    bool isInsertBypassed (bool isMidi, int index) const;
    // True when the state changed.
    bool setInsertBypassed (bool isMidi, int index, bool bypassed);
    bool getInsertAllowMidiIn (int index) const;
    // Sets "allowMidiIn" of an audio insert and relinks the graph.
    bool setInsertAllowMidiIn (int index, bool allow);
    bool audioInsertAcceptsMidi (int index) const;

    // Instrument layers: replaces the main plug-in under the callback lock.
    void setMainPlugin (std::unique_ptr<juce::AudioProcessor> plugin, const juce::PluginDescription* description, bool checkKind);
    // Applies stateBlob (or the bank and program in midiBank and midiProg) to
    // the main plug-in.
    void restorePluginState();
    void storeMainPluginState();
    // Clears the pitch and controller pass-through of every "VERORid" MIDI
    // insert, and of the layers of an embedded engine.
    void applyNoPitchShift (int value);

    // The info of the main plug-in or of an insert; null for a plug-in that
    // belongs to no slot of this layer.
    LayerPluginInfo* getPluginInfo (const juce::AudioProcessor* plugin) const noexcept;

    //==========================================================================
    // The layer's element ("Layer", "MidiLane" or "AudioFxLane") with its
    // settings and the states of its plug-ins (LayerXml.cpp). Message thread.
    virtual std::unique_ptr<juce::XmlElement> createXml() const = 0;
    // The one reader of the MIDI settings both MIDI-handling layers write
    // (setKeyAndMidiSettings in LayerXml.cpp). With wholeSettings (a load
    // that applies the element's settings) every one: the key range and its
    // fades, velocities, channels, the key offset, the source (one numbered
    // among MIDI layers moved by midiSourceOffset) and the latch. Without,
    // only what a layer takes from its element in any load: MIDI switched
    // off and, for an instrument layer, the key offset. The loader hands them
    // over whole with the rest of what it reads.
    template <typename Schema>
    static void readMidiSettings (const PatchSchema::Values<Schema>& values, bool wholeSettings, int midiSourceOffset, MidiSettings& settings);

    //==========================================================================
    // Names and titles (LayerNames.cpp). Message thread.

    // Renames the layer after its position: MIDI and instrument layers with
    // position + 1, audio-effect layers with their position (0 is the master
    // layer). Generated MIDI layer titles follow.
    void setLayerNumber (int number);
    const juce::String& getName() const noexcept { return name; }
    // Name, then the title (or the instrument's program name) after the
    // separator; " (DISABLED)" after the master layer's name while master
    // effects are off.
    juce::String getDisplayName (const juce::String& separator) const;
    // The title, else an instrument's program name, else "[no title]" (or
    // nothing when placeholder is false).
    juce::String getTitle (bool placeholder) const;
    void setTitle (const juce::String& newTitle);
    bool isMasterLayer() const noexcept;

    // Prepares a kept instrument layer for a new patch: routing and filter
    // settings back to their defaults, every insert removed, level silent
    // until the loader's gain is applied, pan as given, sends silent.
    void resetToDefaults (float mixGain, float pan);

    //==========================================================================
    // Parameter paths (LayerParameterPaths.cpp). Resolution runs on the
    // caller's thread under the path lock's rules (core/ParameterAddressing.h);
    // the layer's commands are applied by the processor, which gets the
    // whole path. The tree is built on the message thread.
    int resolveParameterPath (const juce::StringArray& words,
                              int firstWord,
                              MyParameter*& parameter,
                              juce::AudioProcessor*& plugin,
                              int& parameterIndex) override;
    std::unique_ptr<NamePathTree> buildParameterTree (const juce::String& nodeName) override;
    // "plugin", "effect/" + (i+1) or "midiEffect/" + (i+1); empty for a
    // plug-in of no slot of this layer.
    juce::String getPathPrefix (const juce::AudioProcessor* plugin) override;
    const UserSettings& getPathSettings() const override;
    // The engine's.
    ParameterPathLock& getPathLock() noexcept override;

    //==========================================================================
    // The engine services the layer was made with.
    const LayerServices& getServices() const noexcept { return services; }
    int getKind() const noexcept { return kind; }
    RealtimeGraph& getGraph() noexcept { return *graph; }
    juce::AudioProcessor* getMainPlugin() const noexcept { return mainPlugin; }
    SampleDelay* getAlignmentDelay() const noexcept { return alignmentDelay; }
    bool isPrepared() const noexcept { return prepared; }

    // Held by a loader while it appends a lane's inserts: the chain is
    // linked once, when the last hold goes, instead of after every insert.
    // Each linking rebuilds the render sequence, whose cost grows with the
    // chain, so linking after each of n inserts made a load cubic in n.
    class ChainLinkHold
    {
    public:
        explicit ChainLinkHold (LayerProcessor& heldLayer)
            : layer (heldLayer)
        {
            ++layer.chainLinkHolds;
        }
        ~ChainLinkHold();

    private:
        LayerProcessor& layer;
        JUCE_DECLARE_NON_COPYABLE (ChainLinkHold)
    };

    //==========================================================================
    // Fields. Atomics are shared with the audio thread and the render threads.
    std::unique_ptr<LayerPluginInfo> mainPluginInfo;
    juce::OwnedArray<LayerPluginInfo> midiInsertInfos, audioInsertInfos;
    int midiBank = 0, midiProg = 0; // 1-based; 0 restores stateBlob instead
    juce::MemoryBlock stateBlob;
    bool pluginStateIsSingleProgram = false;
    int currentProgram = 0;

    const int kind;
    juce::String name;
    juce::String programName;
    juce::String title;
    juce::uint32 colour = 0;

    std::atomic<bool> suspended{true};
    std::atomic<int> muteState{muteStatePlaying};
    int inputBusIndex = -1;
    std::atomic<int> outputBusIndex{-1}; // -1 into the master layer
    bool outputMidi = false;

    MyParameter mixLevel{0, -40.0f, 10.0f, 0.0f}; // dB
    MyParameter panPos{0, -100.0f, 100.0f, 0.0f}; // percent
    juce::OwnedArray<MyParameter> sendParameters; // dB

    float pendingMixGain = -1.0f;

    // The velocity curve and its table, as the strip draws them. Message
    // thread: each change of the curve hands a copy of the table to the
    // audio thread with the other MIDI settings.
    CurveTable velocityCurve;
    static constexpr int velocityCurveSize = LayerMidiFilter::velocityCurveSize;
    // The key-range fades of the settings (128 entries), as the strip draws
    // them. Message thread; the audio thread has its own copy.
    CurveTable keyFadeCurve;

    std::atomic<double> cpuLoad{0.0};
    std::atomic<float> meterLeft{0.0f}, meterRight{0.0f};

    // Audio buffers of the block: 2 channels (none for MIDI layers). Written
    // by the audio thread before startBlock and by the thread that renders
    // the layer between startBlock and the end of its block.
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midiBuffer;

    // renderedThisBlock (RenderedLayer): the layer took part in the current
    // block and its render finished in time.

protected:
    LayerProcessor (const LayerServices& services,
                    int kind,
                    const juce::String& name,
                    std::unique_ptr<juce::AudioProcessor> mainPlugin,
                    float mixGain,
                    float pan);

    // Adds the fixed nodes of the kind (once, at the first preparation).
    virtual bool createGraphNodes() = 0;
    // Links the fixed nodes (and, later, the insert chains).
    virtual bool rebuildConnections() = 0;

    bool connectAudio (juce::AudioProcessorGraph::NodeID source, int sourceChannel, juce::AudioProcessorGraph::NodeID destination, int destinationChannel);
    bool connectStereo (juce::AudioProcessorGraph::NodeID source, juce::AudioProcessorGraph::NodeID destination);
    bool connectMidi (juce::AudioProcessorGraph::NodeID source, juce::AudioProcessorGraph::NodeID destination);

    juce::AudioProcessorGraph::Node::Ptr addIONode (juce::AudioProcessorGraph::AudioGraphIOProcessor::IODeviceType type);
    juce::AudioProcessorGraph::Node::Ptr addMainPluginNode();
    juce::AudioProcessorGraph::Node::Ptr addAlignmentDelayNode();

    const LayerServices& services;
    // Before the graph, whose plug-ins read it to the last.
    std::shared_ptr<LayerPlayHead> heldPlayHead;
    std::unique_ptr<RealtimeGraph> graph;

    juce::AudioProcessorGraph::Node::Ptr midiInNode, midiOutNode, mainNode, delayNode, audioInNode, audioOutNode;
    bool prepared = false;
    double sampleRate = 44100.0;
    int blockSize = 256;
    bool nonRealtime = false;

    juce::AudioProcessor* mainPlugin = nullptr;
    SampleDelay* alignmentDelay = nullptr;

    juce::Array<juce::AudioProcessor*> midiInsertPlugins, audioInsertPlugins;
    juce::ReferenceCountedArray<juce::AudioProcessorGraph::Node> midiInsertNodes, audioInsertNodes;

    // Guards the plug-in arrays and mainPlugin against the latency reading of
    // the audio thread, which only ever tries it.
    juce::SpinLock chainLock;
    mutable std::atomic<int> lastLatency{0};

    // Held around every change of the chain arrays or the main plug-in: keeps
    // out path readers on other threads (which may be about to use a plug-in
    // of the arrays) and the audio thread's latency reading.
    struct ChainEdit
    {
        explicit ChainEdit (LayerProcessor& layer)
            : structure (layer.services.pathLock)
            , chain (layer.chainLock)
        {
        }

        ParameterPathLock::ScopedStructureChange structure;
        juce::SpinLock::ScopedLockType chain;
    };

    // The kinds' rebuildConnections run between these two: every old link
    // and MIDI input node of an audio insert goes, and the new links are
    // made without rebuilding the render sequence in between. The sequence
    // is rebuilt once at the end, so a block renders either the old chain
    // or the new one, never a half-linked one. endRelink returns ok.
    void beginRelink();
    bool endRelink (bool ok);

    // Links source through every insert of the chain; returns the chain's
    // last node (source when it is empty). ok becomes false when a link is
    // refused. The audio chain links the layer's MIDI input to each insert
    // with "allowMidiIn".
    juce::AudioProcessorGraph::NodeID linkMidiChain (juce::AudioProcessorGraph::NodeID source, bool& ok);
    juce::AudioProcessorGraph::NodeID linkAudioChain (juce::AudioProcessorGraph::NodeID source, bool& ok);

    // The main plug-in's latency (instrument layers) plus the audio chain's.
    int sumChainLatency (bool withMainPlugin) const noexcept;

    // The writers' shared part (LayerXml.cpp): the "MidiInserts" or
    // "AudioInserts" element of a chain.
    std::unique_ptr<juce::XmlElement> createInsertsXml (bool isMidi) const;

    juce::AudioProcessorGraph::UpdateKind linkUpdate = juce::AudioProcessorGraph::UpdateKind::sync;

private:
    int chainLinkHolds = 0;
    bool chainLinkPending = false;

    // Owned here until the graph takes them in createGraphNodes.
    std::unique_ptr<juce::AudioProcessor> pendingMainPlugin;
    std::unique_ptr<SampleDelay> pendingAlignmentDelay;

    // The block cycle's state.
    static bool rendersOnlyOwnCode (const juce::AudioProcessor& plugin);
    std::atomic<bool> blockBusy{false};
    std::atomic<juce::int64> recentRenderTicks{-1};
    // The last few renders; the thread that renders a block is the only one
    // to touch them then.
    std::array<juce::int64, 16> lastRenderTicks = filledRenderTicks();
    static constexpr std::array<juce::int64, 16> filledRenderTicks()
    {
        std::array<juce::int64, 16> none{};

        for (auto& ticks : none)
            ticks = -1;

        return none;
    }
    size_t nextRenderTicks = 0;
    std::atomic<bool> audioThreadRenderable{false};

    // Output safety: the rendering thread writes the source it has not
    // reported yet and raises the notice, whose action (message thread)
    // names it.
    void checkOutputSound() noexcept;
    void noteRenderTicks (juce::int64 ticks) noexcept;
    void reportUnsoundOutput();
    std::atomic<int> numSilencedBlocks{0};
    std::atomic<bool> outputSilenced{false};
    std::atomic<const void*> silencedSource{nullptr};
    const void* lastReportedSource = nullptr; // rendering thread only
    juce::String unsoundOutputReport;
    std::unique_ptr<AudioThreadEvents::Notice> unsoundOutputNotice;
    // The rendering thread raises it through this: once the owner's notices
    // are left, a thread still stuck in a plug-in raises nothing there.
    Reachable<AudioThreadEvents::Notice> unsoundOutputRaise{unsoundOutputNotice.get()};
    bool ownerNoticesLeft = false;

    // The MIDI settings: the message thread's, and what it hands the audio
    // thread (the settings with their key-range fades and the velocity
    // curve's table), taken once per block.
    using MidiSnapshot = LayerMidiFilter::Snapshot;
    MidiSettings midiSettings;
    RealtimeHandOver<MidiSnapshot> midiHandOver;
    void publishMidiSnapshot();
    const MidiSnapshot& takeMidiSnapshot() noexcept;

    // The MIDI filter and what the audio thread hands it each block.
    LayerMidiFilter midiFilter;
    // The layer's own number, unique in the process, and the number of the
    // MIDI layer the last block came from (0: the processor). Audio thread.
    // A new layer has taken no block yet, so its first is a change of
    // source: it presses the pedals held at its source (a layer made, loaded
    // or switched to while the player holds a pedal gets it).
    const juce::uint64 instanceNumber;
    static constexpr juce::uint64 noSourceYet = ~(juce::uint64) 0;
    juce::uint64 inputSource = noSourceYet;
    void takeProcessorMidi (int numSamples, const LayerMidiFilter::ProcessorMidi& source, const MidiSnapshot& snapshot) noexcept;
    void takeMidiLayerOutput (int numSamples, const juce::MidiBuffer& midiLayerOutput, const LayerProcessor& midiLayer, const MidiSnapshot& snapshot) noexcept;
    void beginInputBlock (int numSamples, juce::uint64 source, const LayerMidiFilter::HeldPedals* heldAtSource, const juce::MidiBuffer& sourceBlock) noexcept;
    // A MIDI layer's: the pedals its output holds down, for the layers that
    // take it as their new source. Written by the thread that renders it.
    LayerMidiFilter::HeldPedals heldPedalsOut{};

    // Levels: targets set by the value callbacks (message thread), taken by
    // beginMixBlock (audio thread).
    std::atomic<float> levelTarget{1.0f};
    std::atomic<float> panTarget{0.5f};
    std::array<std::atomic<float>, numSends> sendTargets;
    std::atomic<bool> levelSnapPending{false};

    juce::LinearSmoothedValue<float> levelRamp, panRamp;
    std::array<juce::LinearSmoothedValue<float>, numSends> sendRamps;

    // This block's ramps as they stood at its start; each mixing call steps
    // a copy, so all buses see the same sequence.
    juce::LinearSmoothedValue<float> blockLevel, blockPan;
    std::array<juce::LinearSmoothedValue<float>, numSends> blockSends;
    std::atomic<float> currentLevelGain{1.0f}, currentPan{0.5f};

    // The ramps as they stood at the start of each part after the first.
    struct MixPart
    {
        int start = 0;
        juce::LinearSmoothedValue<float> level, pan;
        std::array<juce::LinearSmoothedValue<float>, numSends> sends;
    };

    std::array<MixPart, maxBlockCuts> laterMixParts;
    int numLaterMixParts = 0;

    // This block's cuts and settings (setBlockCuts, addPartSetting): the
    // audio thread writes them while the layer is idle; beginMixBlock takes
    // the mix's, the thread that renders the layer the rest and the cuts.
    struct PartSetting
    {
        ParameterTarget target;
        float value = 0.0f;
        int part = 0;
    };

    std::array<int, maxBlockCuts> blockCuts{};
    int numBlockCuts = 0;
    std::vector<PartSetting> renderSettings, mixSettings;
    int numRenderSettings = 0, numMixSettings = 0;
    juce::MidiBuffer partMidi, partMidiOut;

    void renderInParts() noexcept;
    void fixRamps (int start, int end) noexcept;

    std::atomic<bool> rampsSnapPending{false};

    void attachLevelCallbacks();

    // Chain helpers.
    juce::Array<juce::AudioProcessor*>& chainPlugins (bool isMidi) noexcept { return isMidi ? midiInsertPlugins : audioInsertPlugins; }
    juce::OwnedArray<LayerPluginInfo>& chainInfos (bool isMidi) noexcept { return isMidi ? midiInsertInfos : audioInsertInfos; }
    juce::ReferenceCountedArray<juce::AudioProcessorGraph::Node>& chainNodes (bool isMidi) noexcept { return isMidi ? midiInsertNodes : audioInsertNodes; }
    bool appendInsert (bool isMidi, std::unique_ptr<juce::AudioProcessor> plugin, const juce::PluginDescription* description, bool checkKind);
    int resolveInsertPath (bool isMidi, const juce::StringArray& words, int firstWord, MyParameter*& parameter, juce::AudioProcessor*& plugin, int& parameterIndex);
    void addInsertTrees (NamePathTree& tree, bool isMidi);
    bool removeInsertAt (bool isMidi, int index);
    void adoptPlugin (juce::AudioProcessor& plugin);
    // sendIndex: the send's ramps, -1 for none.
    void mixInto (juce::AudioBuffer<float>& bus, int numSamples, int sendIndex) noexcept;
    void writeMasterPart (juce::AudioBuffer<float>& out,
                          int start,
                          int numSamples,
                          juce::LinearSmoothedValue<float> level,
                          juce::LinearSmoothedValue<float>& gainA,
                          juce::LinearSmoothedValue<float>& gainB) noexcept;
    void mixPart (juce::AudioBuffer<float>& bus,
                  int start,
                  int numSamples,
                  juce::LinearSmoothedValue<float> level,
                  juce::LinearSmoothedValue<float> pan,
                  const juce::LinearSmoothedValue<float>* send) noexcept;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LayerProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LayerProcessor)
};
