#pragma once

#include "builtins/instruments/FunctionTableLFO.h"
#include "builtins/instruments/sampler/SampleSet.h"
#include "builtins/instruments/sampler/SamplerVoiceManager.h"
#include "builtins/instruments/sampler/VeskSamplerParameters.h"

#include "core/Curves.h"

#include <array>
#include <atomic>
#include <memory>

// The sampler's voice engine: 64 voices and their manager, the sample set
// they play, two LFOs (pitch and cutoff; amplitude) with a user-drawn custom
// curve, and the modulation every voice reads (pitch bend and modulation
// wheel with their smoothing, tuning, filter and envelope settings).
// Modulation runs at a control rate of one tick per chunk of 8 samples.
//
// Threads. Rendering, MIDI and applying parameters happen on the audio
// thread. A new sample set is built elsewhere and handed over whole
// (setSampleSet): the audio thread takes it at the start of a block, stops
// the voices of the old one and hands the old one back, and the old set is
// freed off the audio thread (freeRetiredSets). The old set plays until the
// new one is taken. Sample selection and the stop request go the same way, as
// atomics the audio thread reads at the start of a block.
class SamplerEngine
{
public:
    static constexpr int numVoices = SamplerVoiceManager::maxVoices;
    static constexpr int chunkSize = 8;

    SamplerEngine();
    ~SamplerEngine();

    //==============================================================================
    // Preparation; never while the audio thread renders. The control rate is
    // sampleRate / 8: envelope times are rescaled, the LFOs restarted, the
    // voices and the manager initialised (all voices free). Without a sample
    // set, or with an empty one, the default sawtooth is installed. Seeds the
    // engine's random sources, so renders repeat exactly.
    void setSampleRate (double newSampleRate);

    //==============================================================================
    // Audio thread: no allocation, no locks, no file access.

    // Copies the working copy into the engine's records, the voice manager's
    // modes and every voice's filters.
    void applyParameters (const VeskSamplerParameters& p) noexcept;

    // The LFOs' rate from the free rate or from the tempo and the note length
    // of the sync mode. Returns the LFO cycles per beat (1 when free).
    double updateLfoRate (const VeskSamplerParameters& p, double tempo) noexcept;

    // Takes what other threads handed over: a new sample set, a sample
    // selection, a stop request, a changed custom curve.
    void beginBlock() noexcept;

    // One chunk of n <= 8 samples added into left and right: a modulation
    // tick, then every sounding voice.
    void render (int n, float* left, float* right) noexcept;

    void playNote (int note, int velocity) noexcept;
    void stopNote (int note) noexcept;
    void handleController (int number, int value) noexcept;
    void setSustainPedal (bool down) noexcept;
    void setPitchBend (float bend) noexcept { modulation.bendTarget = bend; }
    // A panic: every voice stops and the held keys are forgotten.
    void stopAllVoices() noexcept { voiceManager.silence(); }
    void setLfoPhase (double phase) noexcept;
    void restartLfos() noexcept;
    void setFilterGain (float gain) noexcept;
    void setFilterTypeAndStages (int type, int stages) noexcept;

    //==============================================================================
    // Any thread.

    // Plays sample index alone on every key (an index outside the set: the
    // key map). Taken by the audio thread at its next block, which stops the
    // voices.
    void requestSampleSelection (int index) noexcept { requestedSelection.store (index); }
    int getRequestedSampleSelection() const noexcept { return requestedSelection.load(); }

    // All voices stop at the audio thread's next block.
    void requestStopAllVoices() noexcept { stopRequested.store (true); }

    //==============================================================================
    // Message thread (or the thread that owns the loading).

    // Hands a complete set to the audio thread. A set handed over earlier
    // that the audio thread has not taken yet is freed here.
    void setSampleSet (std::unique_ptr<SampleSet> set);

    // Frees a set the audio thread has let go of. Never call it on the audio
    // thread.
    void freeRetiredSets();

    // True while a handed-over set waits for the audio thread, or a replaced
    // one waits to be freed.
    bool hasPendingHandOver() const noexcept { return incomingSet.load() != nullptr || outgoingSet.load() != nullptr; }

    // The set the audio thread plays. Only for code that runs while no block
    // is rendered (preparation, tests).
    const SampleSet* getCurrentSetWhileNotRendering() const noexcept { return currentSet; }

    // Seeds of the random sources (velocity round robins, random start
    // offsets and LFO phases, sample-and-hold values), taken at the next
    // setSampleRate. Tests set them; the default gives repeatable renders.
    void setRandomSeed (juce::int64 seed) noexcept { randomSeed = seed; }

    // The custom LFO curve: edited on the message thread; every change is
    // rendered into a table the audio thread copies into the LFOs.
    PiecewiseCurve customLfoCurve{PiecewiseCurve::fallingLine};

    // The song-position lock of the synced LFO, saved with the state.
    std::atomic<bool> lfoSongSync{false};

    // The modulation wheel's position 0..1 before smoothing: set by
    // controller 1 and by a restored state, saved with it.
    std::atomic<float> modWheelTarget{0.0f};

    //==============================================================================
    // The records the voices read, and the parts, for the processor and tests.
    double getSampleRate() const noexcept { return sampleRate; }
    const SamplerVoiceConfig& getVoiceConfig() const noexcept { return voiceConfig; }
    const SamplerModulation& getModulation() const noexcept { return modulation; }
    const SamplerVoiceManager& getVoiceManager() const noexcept { return voiceManager; }
    const SamplerCore::SamplerVoice& getVoice (int index) const noexcept { return voices[(size_t) index]; }
    const FunctionTableLFO& getLfo (int index) const noexcept { return index == 0 ? lfo1 : lfo2; }
    const SampleBuffer* getSelectedSample() const noexcept { return selectedSample; }

private:
    double sampleRate = 44100.0;
    SampleSet* currentSet = nullptr; // the audio thread's
    std::atomic<SampleSet*> incomingSet{nullptr};
    std::atomic<SampleSet*> outgoingSet{nullptr};
    const SampleBuffer* selectedSample = nullptr;
    int appliedSelection = -1;
    std::atomic<int> requestedSelection{-1};
    std::atomic<bool> stopRequested{false};

    std::array<SamplerCore::SamplerVoice, numVoices> voices;
    SamplerVoiceManager voiceManager;
    SamplerVoiceConfig voiceConfig;
    SamplerModulation modulation;

    FunctionTableLFO lfo1, lfo2;
    FunctionTable customTable{TableOscillator::tableSize};
    std::atomic<int> customTableVersion{0};
    int customTableVersionSeen = 0;

    juce::Random random;
    juce::int64 randomSeed = 0x5eed;

    static float findSample (void* engine, SamplerCore::VoiceBase& voice, int note, int velocity, bool lookUp, bool keepSample) noexcept;
    static void updateModulation (void* engine) noexcept;

    void customCurveChanged();
    void setLfoWaveform (FunctionTableLFO& lfo, FunctionTableLFO::Waveform waveform, FunctionTableLFO::Variation variation) noexcept;
    void regenerateLfoTable (FunctionTableLFO& lfo) noexcept;
    void applySelection() noexcept;

    JUCE_DECLARE_NON_COPYABLE (SamplerEngine)
};
