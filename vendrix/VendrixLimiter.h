// The look-ahead peak limiter behind Vendrix. Plain C++ without JUCE: the
// plug-in links nothing of the other deliverables.
//
// Levels are linear amplitudes on a scale where full scale is 32 (a threshold
// of 0 dB is the level 32). The signal is delayed by the look-ahead L; a gain
// envelope driven by the undelayed peaks rises early enough that the delayed
// sample times ceiling / envelope never leaves above the ceiling.
//
// A sample beyond 64 times full scale or not a number is no audio (the same
// rule as the engine's checks): it is replaced by silence before anything
// sees it. A new ceiling applies to the audio that enters from then on: the
// output's scale falls as the new ceiling comes in, so the audio already
// under way leaves under both, and rises once the last audio under the old
// one (and the six samples around it that points between samples are
// interpolated from) has left. With inter-sample detection on the scale
// glides, no faster than the detector's headroom between samples covers,
// the envelope takes what the glide has not reached when a sample leaves,
// and the gain as a whole rises no faster either.
//
// The state is a plain record: the plug-in and its meters read the fields, and
// the tests check them against the documented constants.
#pragma once

#include <cstdint>
#include <vector>

// 4-times polyphase interpolator for inter-sample peaks: row 0 multiplies the
// newest sample, row 11 the oldest; one column per interpolated point.
extern const float VendrixIspTable[12][4];

class VendrixLimiter
{
public:
    // Full scale on the limiter's level scale, as a float (32 - 2^-18).
    static constexpr float fullScale = 31.999996185302734f;
    static constexpr float maximumCeiling = 31.906253814697266f; // -0.0255 dBFS
    static constexpr int ispDelay = 6;
    static constexpr int ispHistoryLength = 12;
    static constexpr int maximumLookAhead = 480; // at 384000 Hz
    // Above this (or not a number) an input sample is no audio.
    static constexpr float unsoundLevel = 64.0f;

    VendrixLimiter();

    void setThreshold (float decibels);
    float setCeiling (float decibels);
    void setSampleRate (float rate);

    void reset();
    void resizeBuffers();
    void resetIspHistory();

    // Audio thread: allocates nothing, locks nothing. inputs/outputs hold the
    // left and right channels (they may be the same buffers). peakMeters are
    // raised to the block's peaks (full scale 1.0), reductionMeter receives a
    // level once per look-ahead period, meterHold counts down once per period.
    void process (const float* const* inputs, float* const* outputs, float* peakMeters, float* reductionMeter, std::uint16_t* meterHold, int numSamples) noexcept;

    // The rate the limiter runs at for a requested one, and its look-ahead in
    // samples there; the plug-in reports latency from these without touching
    // the limiter the audio thread owns.
    static float clampSampleRate (float rate) noexcept;
    static int lookAheadForRate (float rate) noexcept;

    int getLatencySamples() const noexcept { return lookAhead + (ispEnabled ? ispDelay : 0); }

    enum class RetargetReference
    {
        lastRetargetPeak,
        releaseLevel,
        envelope
    };

    float threshold = 32.0f;
    float floorLevel = 32.0f;
    float floorKnee = 14.58001f;
    float holdFloor = 14.58001f;
    float thresholdKnee = 30.5f;
    float blockPeakFraction = -1.0f;
    float sampleRate = 44100.0f;
    float ceiling = maximumCeiling;
    std::uint16_t lookAhead = 55;
    std::uint16_t samplesSinceRetarget = 0;
    std::uint16_t holdLength = 89;
    std::uint16_t longHoldLength = 534;
    std::uint16_t holdCounter = 0;
    std::uint16_t longHoldCounter = 0;
    std::uint8_t blockPeakPeriod = 200;
    std::uint8_t blockPeakCounter = 0;
    float lastRetargetPeak = 32.0f;
    float heldPeak = 32.0f;
    float longHeldPeak = 32.0f;
    float holdLevel = 32.0f;
    float target = 32.0f;
    float peakMemory = 1.0f;
    float blockPeak = 1.0f;
    float targetNear = 32.0f;
    float targetPeak = 32.0f;
    float releaseLevel = 32.0f;
    float loudnessMemory = 1.0f;
    RetargetReference retargetRef = RetargetReference::lastRetargetPeak;
    float lastPeak = 32.0f;
    double attackScale = 0.0;
    double fastRelease = 0.0;
    double slowAttack = 0.0;
    double slowRelease = 0.0;
    double attackStep = 1.0 / 65536.0;
    float attackTarget = -1.0f;
    float loudThreshold = -1.0f;
    float loudGate = -1.0f;
    float quietLevel = 1.2928032f;
    float quietGate = 1.2928032f;
    float envelope = 32.0f;
    float slowEnvelope = 32.0f;
    float averageLevel = 32.0f;
    std::uint8_t settleCounter = 0;
    std::uint8_t loudCounter = 0;
    std::uint8_t quietCounter = 0;
    std::int32_t sustainCounter = 0;
    std::uint16_t floorHoldCounter = 0;
    std::uint16_t memoryHoldCounter = 0;
    std::uint16_t position = 0;
    std::uint8_t ispPosition = 0;
    bool floorPending = false;
    bool quietArmed = false;
    bool rising = false;
    bool ispEnabled = false;

    std::vector<float> slowEnvelopeRing, peakRing, leftRing, rightRing;
    std::vector<float> ispLeft, ispRight;

    // The ceiling each sample under way came in with (in the inter-sample
    // history, then in the rings), the lowest of those in the rings, those
    // of the last samples out, and the ceiling the output is scaled by now.
    float ispCeilings[ispHistoryLength] = {};
    std::vector<float> ceilingRing;
    float recentCeilings[ispHistoryLength] = {};
    int recentPosition = 0;
    // Samples to go until every ceiling kept is the output's scale.
    int ceilingUnsettled = 0;
    float lowestCeilingUnderWay = maximumCeiling;
    float outputCeiling = maximumCeiling;
    // With inter-sample detection: how far the output's scale falls at most
    // over the look-ahead, and the gain the last output sample had.
    double ceilingGlideOverLookAhead = 1.0;
    double lastGain = 0.0;

private:
    float retargetReferenceValue() const noexcept;
    void computeRateCoefficients (float rate);
    void retarget (float d1, float peak) noexcept;
    void hold (float peak) noexcept;
    void followEnvelope (float d1) noexcept;
    void followSlowEnvelope (float peak) noexcept;
    // The output's ceiling for the sample leaving now, given the ceiling it
    // came in with and the one the sample entering the rings came in with.
    float followCeiling (float leaving, float entering) noexcept;
    void blockStep (float* reductionMeter, std::uint16_t* meterHold) noexcept;
};
