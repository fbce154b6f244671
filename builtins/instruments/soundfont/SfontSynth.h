#pragma once

#include "builtins/framework/RealtimeSynthesiser.h"
#include "builtins/instruments/soundfont/SfontSound.h"

#include <array>
#include <limits>

namespace sfont
{
// The amplitude envelope of a voice: delay, attack, hold, decay, sustain and
// release. The per-sample step is one add (linear segments) or one multiply
// (exponential ones); segments change only when their frame count runs out.
class EG
{
public:
    enum Segment
    {
        delay = 0,
        attack,
        hold,
        decay,
        sustain,
        release,
        done
    };

    EG() = default;
    virtual ~EG() = default;

    // Audio thread: no allocation.
    void startNote (const EnvelopeSettings& newSettings, float velocity, double rate, const EnvelopeSettings* velocityAmounts = nullptr) noexcept;
    void nextSegment() noexcept;
    void noteOff() noexcept;
    void fastRelease() noexcept;

    void setExponentialDecay (bool exponential) noexcept { exponentialDecay = exponential; }
    // The attack's length in frames for the notes started after, whatever
    // its time says; negative: from its time.
    void setAttackFrames (int frames) noexcept { attackFrames = frames; }
    // How far an exponential decay or release falls over its time.
    void setFallDecibels (float decibels) noexcept { fall = -decibels * 0.11512925f; }
    float getLevel() const noexcept { return level; }
    void setLevel (float newLevel) noexcept { level = newLevel; }
    float getSlope() const noexcept { return slope; }
    int getSamplesUntilNextSegment() const noexcept { return samplesUntilNextSegment; }
    void setSamplesUntilNextSegment (int samples) noexcept { samplesUntilNextSegment = samples; }
    bool getSegmentIsExponential() const noexcept { return segmentIsExponential; }
    bool isDone() const noexcept { return segment == done; }
    Segment getSegment() const noexcept { return segment; }

    // Frames of a segment: time x rate cut to an integer, held within the
    // int range for absurd times.
    int framesFor (float seconds) const noexcept;

private:
    Segment segment = delay;
    EnvelopeSettings settings;
    double sampleRate = 0.0;
    bool exponentialDecay = false;
    int attackFrames = -1;
    float fall = -9.2103404f; // ln (1e-4): 80 dB
    float level = 0.0f;
    float slope = 0.0f;
    int samplesUntilNextSegment = 0;
    bool segmentIsExponential = false;

    void startDelay() noexcept;
    void startAttack() noexcept;
    void startHold() noexcept;
    void startDecay() noexcept;
    void startSustain() noexcept;
    void startRelease() noexcept;
};

// The modulation envelope of an SF2 voice, from 0 to 1 and back, stepped
// once a block of the voice's modulation as the format's reference
// synthesiser steps it: each stage lasts whole blocks (the attack one more
// than its time, so its first block is half way up), the attack rises and
// the decay and the release fall the whole range in straight steps.
class ModEnvelope
{
public:
    // Audio thread: no allocation.
    void start (const EnvelopeSettings& newSettings, double blocksPerSecond) noexcept;
    // One block on.
    void advance() noexcept;
    void release() noexcept;
    // The attack bends convex (most of its rise early). In double precision
    // with steps of single precision, as the reference synthesiser steps it:
    // a decay that stops a hair above its sustain leaves the pitch a whole
    // cent lower there.
    double getValue() const noexcept;

private:
    enum Stage
    {
        delay,
        attack,
        hold,
        decay,
        sustain,
        release_,
        done,
        numStages
    };

    struct StageSteps
    {
        juce::uint32 blocks = 0;
        double scale = 1.0, step = 0.0, lowest = -1.0, highest = 2.0;
    };

    std::array<StageSteps, numStages> stages;
    int stage = done;
    juce::uint32 blocksDone = 0;
    double value = 0.0;
};

// Plays one region's sample with pitch, gain, pan, looping and linear
// interpolation. Its callbacks run on the audio thread: no allocation, no
// lock, no file access.
class Voice : public juce::SynthesiserVoice
{
public:
    Voice();
    ~Voice() override = default;

    bool canPlaySound (juce::SynthesiserSound* sound) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newValue) override;
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    void setRegion (Region* nextRegion) noexcept
    {
        region = nextRegion;
        markPlaying();
    }

    // Where the synthesiser keeps whether this voice plays: its render reads
    // a row of flags instead of every voice.
    void setPlayingFlag (bool* flag) noexcept
    {
        playingFlag = flag;
        markPlaying();
    }
    Region* getRegion() const noexcept { return region; }
    juce::int64 getOffBy() const noexcept { return region != nullptr ? region->off_by : 0; }
    bool isPlayingNoteDown() const noexcept { return region != nullptr && region->trigger != Region::release; }
    bool isPlayingOneShot() const noexcept { return region != nullptr && region->loop_mode == Region::one_shot; }
    void stopNoteQuick() noexcept { ampeg.fastRelease(); }
    void killNote() noexcept;

    double getPitchRatio() const noexcept { return pitchRatio; }
    float getGainLeft() const noexcept { return gainLeft; }
    float getGainRight() const noexcept { return gainRight; }
    const EG& getEnvelope() const noexcept { return ampeg; }

private:
    Region* region = nullptr;
    bool* playingFlag = nullptr;
    int note = 0;
    int pitchWheel = 8192;
    double pitchRatio = 0.0;
    float gainLeft = 0.0f, gainRight = 0.0f;
    double position = 0.0;
    EG ampeg;
    juce::int64 sampleEnd = 0;
    // The sample's data, kept from the note's start so a piece of it does
    // not chase the region's pointers to find it.
    const float* sampleLeft = nullptr;
    const float* sampleRight = nullptr;
    juce::int64 sampleFrames = 0;
    juce::int64 loopStart = 0, loopEnd = 0;

    // The low-pass filter of an SF2 zone (a biquad, its coefficients
    // normalised), the modulation envelope and the two LFOs: all of them move
    // the pitch, the cutoff and the level once every modulationBlock frames,
    // as the reference synthesiser does.
    static constexpr int modulationBlock = 64;

    // A triangle from -1 to 1 that starts at 0 rising, once its delay is
    // over; one step a block.
    struct Lfo
    {
        float value = 0.0f, step = 0.0f;
        int delayFrames = 0, frames = 0;

        void start (float delaySeconds, float frequency, double rate) noexcept;
        void advance() noexcept;
    };

    bool filtered = false;
    // Frames still to wait, silent and with the sample held at its start,
    // before the amplitude envelope's attack (a zone timed in blocks).
    int framesHeld = 0;
    // The pitch in whole cents over the key centre, as last turned into
    // the ratio (a zone timed in blocks).
    int wholeCents = std::numeric_limits<int>::min();
    ModEnvelope modeg;
    Lfo modLfo, vibLfo;
    float baseCutoff = 0.0f, filterQ = 1.0f;
    float a1 = 0.0f, a2 = 0.0f, b02 = 0.0f, b1 = 0.0f, k1 = 0.0f, k2 = 0.0f;
    // Eight frames at a step (four for what is left), from the powers of the
    // feedback and the impulse response; see calcFilter. The response is
    // laid out so that an input's column over four outputs is one window
    // of it: seven zeros, b02, then the response.
    float response[16] = {};
    // 0, then the first row of the feedback's powers 0 to 8 (the second row
    // is the first one power back).
    float powers[10] = {};
    // The inputs' part of the state eight frames on, the inputs in order:
    // the first state's (the response backwards), then the second's.
    float stateFromInputs[2][8] = {};
    // The states' part of the state eight and four frames on.
    float stateOn8[4] = {}, stateOn4[4] = {};
    float history1 = 0.0f, history2 = 0.0f;
    float filterCents = 0.0f;
    int framesToModulation = 0;
    bool modulated = false, cutoffMoves = false, pitchMoves = false, levelMoves = false;
    // The pitch the envelope and the LFOs add, in cents over the note's.
    double pitchModulationCents = 0.0;
    // The modulation LFO's gain on the level: it moves in a straight line
    // over each block to where the LFO is at the block's end.
    float lfoGain = 1.0f, lfoGainStep = 0.0f;
    float loudestGain = 0.0f;

    // False when the note ended inside them.
    template <bool withFilter, bool withLfoGain>
    bool renderFrames (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept;
    bool renderPiece (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept;
    void markPlaying() noexcept
    {
        if (playingFlag != nullptr)
            *playingFlag = region != nullptr;
    }
    void calcPitchRatio() noexcept;
    void calcFilter() noexcept;
    void followPitchModulation() noexcept;
    void advanceModulation (bool first) noexcept;
};

// A synthesiser whose note-on and note-off pick the regions of its sound by
// key, velocity and trigger and apply the group cuts. It renders without
// locks or allocation (RealtimeSynthesiser). Its sound is not one of the
// framework's list but handed over by setSound, on the rendering thread; the
// caller keeps the sound alive while it is set.
class Synth : public RealtimeSynthesiser
{
public:
    Synth();

    // The rendering thread (or before rendering starts): every voice stops at
    // once, since they play regions of the sound that goes.
    void setSound (Sound* newSound) noexcept;
    Sound* getSound() const noexcept { return sound; }

    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;
    void noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff) override;

    int getLastNoteOnVelocity (int note) const noexcept { return lastNoteOnVelocity[(size_t) juce::jlimit (0, 127, note)]; }

protected:
    // Only the voices that play: most of the 128 are idle, and each is
    // asked nothing.
    void renderVoices (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples) override;
    using RealtimeSynthesiser::renderVoices;

private:
    std::array<int, 128> lastNoteOnVelocity{};
    // Whether each voice plays, by its index.
    std::array<bool, 128> playing{};
    Sound* sound = nullptr;
};
} // namespace sfont
