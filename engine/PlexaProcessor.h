#pragma once

#include "builtins/framework/InternalPlugin.h"
#include "engine/Curves.h"
#include "engine/EventBus.h"
#include "engine/KeyZoneSet.h"
#include "engine/LayerKinds.h"
#include "engine/MyParameter.h"
#include "engine/Transport.h"
#include "hosting/PluginManager.h"
#include "presets/PresetMetadata.h"

#include <array>
#include <atomic>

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
class PlexaProcessor : public InternalPlugin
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

    // Events on eventBroadcaster.
    static constexpr int eventInstrumentLayersChanged = 131;
    static constexpr int eventMidiLayersChanged = 132;
    static constexpr int eventAudioFxLayersChanged = 133;
    static constexpr int eventTrackPropertiesChanged = 146;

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
    // The MIDI input stage (MidiInputStage.cpp). Audio thread.
    void processMidiInput (juce::MidiBuffer& midi, int numSamples) noexcept;

    // Any thread: every MIDI and instrument layer releases its notes at its
    // next block.
    void requestAllNotesOff() noexcept;

    // Any thread: ramps the MIDI expression gain back to 1.
    void resetExpressionGain() noexcept { expressionGainTarget.store (1.0f, std::memory_order_relaxed); }

    //==========================================================================
    // Layers (PlexaProcessorLayers.cpp). Message thread.

    // Appends an instrument layer around plugin (a new Sine Wave Synth when
    // null). The layer stays suspended until activateLayer.
    InstrumentProcessor* createNewInstrumentLayerWithPlugin (std::unique_ptr<juce::AudioPluginInstance> plugin, float mixGain, float pan);
    MidiFxProcessor* createNewMidiLayer();
    // The master-effects layer when there is none yet, else an AUX layer.
    AudioFxProcessor* createNewAudioFxLayer (float mixGain, float pan);

    // Clears the layer's suspended flag under the callback lock.
    void activateLayer (LayerProcessor& layer);

    // Stops a layer that has left its list and deletes it once its job has
    // ended. A job that does not end within timeoutMs keeps running on a
    // layer that is then never freed (it would be used after free), and false
    // is returned.
    bool disposeOfLayer (std::unique_ptr<LayerProcessor> layer, int timeoutMs);

    int getNumLayers() const noexcept { return instrumentLayers.size() + midiLayers.size() + audioFxLayers.size(); }
    AudioFxProcessor* getMasterLayer() const noexcept;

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

    PresetMetadata metadata;
    juce::AudioDeviceManager* deviceManager = nullptr;
    Transport transport;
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

private:
    void construct();
    void createDefaultPatch();
    void masterVolumeChanged();
    void velocityCurveChanged (int channelIndex);
    template <typename LayerType>
    LayerType* appendLayer (juce::OwnedArray<LayerType>& list, std::unique_ptr<LayerType> layer);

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
    juce::MidiBuffer emptyMidi;
    juce::MidiBuffer midiInputScratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlexaProcessor)
};
