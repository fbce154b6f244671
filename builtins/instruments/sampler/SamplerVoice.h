#pragma once

#include "builtins/instruments/sampler/MultiStageFilter.h"
#include "builtins/instruments/sampler/SampleSet.h"
#include "builtins/instruments/sampler/SamplerEnvelope.h"

#include <cstdint>

// What every voice reads of the engine's settings when a note starts. Written
// by the engine on the audio thread.
struct SamplerVoiceConfig
{
    float lfoStartPhase = 1.0f;
    bool restartLfoOnNote = false;
    bool loopThroughRelease = true; // looping samples keep looping while released
    bool reverse = false;
    bool unpitched = false;
    float sampleStart = 0.0f;    // fraction of the playable span
    float sampleStartVar = 0.0f; // random spread, fraction
    int keyShift = 0;            // the key map is read this many keys lower
    float filterKeyTrack = 0.6f; // exponent of the key-tracking factor
    SamplerEnvelopeParameters ampEnvelope;
    SamplerEnvelopeParameters filterEnvelope;
};

// The engine-wide modulation every voice reads per control tick (pitch,
// cutoff, gain) or per sample (the amplitude LFO). Written by the engine on
// the audio thread: by its control tick and when parameters are applied.
struct SamplerModulation
{
    float masterLevel = 1.0f;
    float lfoAmpDepth = 0.0f;
    float ampModulation = 1.0f;
    float ampVelocityCurve = 1.0f;
    float filterVelocitySensitivity = 0.9f;
    int bendUpSemitones = 2;
    int bendDownSemitones = -2;
    float mwPitchDepth = 0.0f, mwLfoPitchDepth = 0.0f, mwCutoffDepth = 0.0f, mwLfoCutoffDepth = 0.0f;
    float bendTarget = 0.0f, bendSmoothed = 0.0f, bendLag = 0.01f;
    float glideSecPerOctave = 0.0f;
    float mwTarget = 0.0f, mwSmoothed = 0.0f, mwLag = 0.01f;
    float bendSemitones = 0.0f;
    float tuneOffset = 0.0f; // semitones
    float mwPitch = 0.0f;
    float lfoPitchDepth = 0.0f;
    float mwLfoPitch = 0.0f;
    float pitchOffset = 0.0f;    // semitones
    float filterCutoff = 500.0f; // Hz
    float filterVelocityCutoff = 0.0f;
    float filterEnvAmount = 2500.0f; // Hz
    float mwCutoff = 0.0f;
    float lfoCutoff = 0.0f;
    float lfoCutoffDepth = 0.0f;
    float mwLfoCutoff = 0.0f;
    float filterQ = 1.0f;
};

namespace SamplerCore
{
class SamplerVoice;

// What the voice manager needs of a voice. Audio thread only.
class VoiceBase
{
public:
    virtual ~VoiceBase() = default;

    // Begins note (newNote), glides to it (legato: not newNote), or, with
    // fadeFirst, fades the sounding note out over 10 ms and then begins it.
    virtual void start (std::uint32_t counter, int note, float gain, bool newNote, bool fadeFirst) noexcept;

    // Both envelopes go to their release segments.
    virtual void release (std::uint32_t counter) noexcept { eventCounter = counter; }
    virtual bool isReleasing() const noexcept = 0;

    // Free at once, silent.
    virtual void stop (std::uint32_t counter) noexcept;

    // The control tick. True when the amplitude envelope has finished and the
    // voice should be stopped.
    virtual bool prepToGetSamples() noexcept = 0;

    // Adds n samples into left and right. True when a non-looping sample ran
    // past its end (or there is none) and the voice should be stopped.
    virtual bool getSamples (int n, float* left, float* right) noexcept = 0;

    // getSamples of this voice, then of next, both after their control
    // ticks; ended[0] and ended[1] say which should be stopped. Voices that
    // are cheaper side by side do the work together, with the same results.
    virtual void getSamplesWith (VoiceBase& next, int n, float* left, float* right, bool ended[2]) noexcept
    {
        ended[0] = getSamples (n, left, right);
        ended[1] = next.getSamples (n, left, right);
    }

    // This voice as a sampler voice, if it is one (no run-time type lookup
    // on the audio thread).
    virtual SamplerVoice* asSamplerVoice() noexcept { return nullptr; }

    void init (double newSampleRate, const SamplerVoiceConfig* config, const SamplerModulation* mod) noexcept;

    double sampleRate = 44100.0;
    const SamplerVoiceConfig* parameters = nullptr;
    const SamplerModulation* modulation = nullptr;
    std::uint32_t eventCounter = 0;
    int noteNumber = -1; // -1: free
    float noteGain = 0.0f;
    int pendingNote = -1; // waiting for a steal fade to end; -1: none
    float pendingGain = 0.0f;

    // The key whose release ends this voice: the note waiting for the steal
    // fade, once one waits, else the note it plays.
    int getKey() const noexcept { return pendingNote >= 0 ? pendingNote : noteNumber; }

    // The waiting note's key went up during the fade: it begins and goes
    // straight to its release.
    bool releaseWhenBegun = false;
};

// One note from one sample: linear interpolation forwards or backwards,
// looping where the sample loops, transposed to the note, gliding in legato,
// through an amplitude envelope and a filter per channel whose cutoff follows
// a filter envelope, velocity, key tracking and the engine's modulation.
//
// Audio thread: no allocation, no locks, no file access.
class SamplerVoice : public VoiceBase
{
public:
    SamplerVoice();

    void start (std::uint32_t counter, int note, float gain, bool newNote, bool fadeFirst) noexcept override;
    void release (std::uint32_t counter) noexcept override;
    bool isReleasing() const noexcept override { return ampEnvelope.currentSegment() == SamplerEnvelope::release; }
    void stop (std::uint32_t counter) noexcept override;
    bool prepToGetSamples() noexcept override;
    bool getSamples (int n, float* left, float* right) noexcept override;

    // With another sampler voice whose filter runs the same stage count and
    // n within one chunk, both voices' filters run side by side.
    void getSamplesWith (VoiceBase& next, int n, float* left, float* right, bool ended[2]) noexcept override;
    SamplerVoice* asSamplerVoice() noexcept override { return this; }

    // Sample rate, records and random source; resets envelopes, filters and
    // glide.
    void init (double newSampleRate, const SamplerVoiceConfig* config, const SamplerModulation* mod, juce::Random* randomSource) noexcept;

    // Drops the voice's references into the sample set it played from (the
    // set is being replaced).
    void forgetSamples() noexcept { sample = pendingSample = nullptr; }

    float currentGain = 0.0f;
    bool loopActive = false;
    double position = 0.0;
    double increment = 0.0; // frames per output sample for the note; negative backwards
    double pitchRatio = 1.0;
    float pitchSemitones = 0.0f; // what pitchRatio was made from
    const SampleBuffer* sample = nullptr;
    MultiStageFilter filterLeft, filterRight;
    SamplerEnvelope ampEnvelope, filterEnvelope;
    float previousGain = 0.0f;
    float glideCurrentNote = 0.0f, glideTargetNote = 0.0f;
    int glideCountdown = 0;
    float glideStep = 0.0f;
    int glideLength = 0;
    float velocity = 0.0f; // 0..1
    float filterEnvelopeScale = 1.0f;
    float keyTrackFactor = 1.0f;
    const SampleBuffer* pendingSample = nullptr;

private:
    juce::Random* random = nullptr;

    // The samples a voice reads in chunks, unfiltered.
    static constexpr int chunk = 8;

    // Where one call's chunks read and at what gain.
    struct Reading
    {
        const SampleBuffer& sample;
        float gain, gainStep, ampModulation;
        double at, step;
        bool backwards, checkEnd, wrap;
        double endLimit, startLimit, pastLoopEnd, loopStart;
        bool ended;

        // Reads up to count <= chunk samples into l and r; fewer when a
        // sample that does not loop has ended.
        int next (const SamplerVoice& voice, int count, float* l, float* r) noexcept;
    };

    Reading beginReading (int n) const noexcept;

    // A filtered chunk added into left and right, at the filter's output
    // gain.
    void addChunk (const float* l, const float* r, int count, float* left, float* right) const noexcept;

    // A position that left the loop, moved back into it.
    double wrapIntoLoop (double position) const noexcept;
};
} // namespace SamplerCore
