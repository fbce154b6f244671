// The look-ahead peak limiter behind Vendrix. Plain C++ without JUCE: the
// plug-in links nothing of the other deliverables.
//
// Levels are linear amplitudes on a scale where full scale is 32 (a threshold
// of 0 dB is the level 32). The signal is delayed by the look-ahead L; a gain
// envelope driven by the undelayed peaks rises early enough that the delayed
// sample times ceiling / envelope never leaves above the ceiling.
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

private:
    float retargetReferenceValue() const noexcept;
    void computeRateCoefficients (float rate);
    void retarget (float d1, float peak) noexcept;
    void hold (float peak) noexcept;
    void followEnvelope (float d1) noexcept;
    void followSlowEnvelope (float peak) noexcept;
    void blockStep (float* reductionMeter, std::uint16_t* meterHold) noexcept;
};
