#pragma once

#include "builtins/effects/common/BuiltinEffect.h"
#include "builtins/effects/common/ModulatedDelayUnit.h"
#include "core/AudioThreadEvents.h"
#include "core/Curves.h"

#include <array>

class DudirAdiruEditor; // the GUI layer's (gui/builtins)

// The parameters, each once: its field, the field's type, its ID and its row
// (ParameterTable.h).
// clang-format off
#define PLEXA_DUDIRADIRU_PARAMETERS(field, unbound) \
    field (delayTimeL, float, "delayTimeL", decimalRow (nullptr, {0.0f, 1.0f}, defaultDelayTimeL).labelled ("D.Time L")) \
    field (delayTimeR, float, "delayTimeR", decimalRow (nullptr, {0.0f, 1.0f}, defaultDelayTimeR).labelled ("D.Time R")) \
    field (driftAmount, float, "driftAmount", decimalRow (nullptr, {-50.0f, 50.0f, 0.1f, 1.0f}, 0.0f, "%").labelled ("Drift").scaled (0.01f)) \
    field (syncMode, SyncMode, "bpmSync", frameworkOnOffRow (nullptr, true)) \
    field (fbLeft, float, "fbLeft", decimalRow (nullptr, {0.0f, 99.5f, 0.5f, 1.0f}, 20.0f, "%").labelled ("Fback.L").scaled (0.01f)) \
    field (fbRight, float, "fbRight", decimalRow (nullptr, {0.0f, 99.5f, 0.5f, 1.0f}, 20.0f, "%").labelled ("Fback.R").scaled (0.01f)) \
    field (dryWetMix, float, "dryWetMix", decimalRow (nullptr, {0.0f, 100.0f, 0.5f, 1.0f}, 50.0f, "%").labelled ("Dry/Wet").scaled (0.01f)) \
    field (filterFreq, float, "filterFreq", decimalRow (nullptr, {20.0f, 20000.0f, 0.0f, 0.19f}, 10000.0f, "Hz").labelled ("Frequency")) \
    field (filterQ, float, "filterQ", decimalRow (nullptr, {0.1f, 5.0f, 0.0f, 1.0f}, 0.707f).labelled ("Q")) \
    field (filterType, FilterType, "filterType", wholeRow (nullptr, 0, 6, 0)) \
    field (filterGain, float, "filterGain", decimalRow (nullptr, {-12.0f, 12.0f, 0.0f, 1.0f}, 0.0f, "dB").labelled ("Gain").asGain()) \
    field (fbMode, FeedbackMode, "fbMode", wholeRow (nullptr, 0, 1, 0)) \
    field (distType, DistortionType, "distType", wholeRow (nullptr, 0, 5, 0)) \
    field (distDrive, float, "distDrive", decimalRow (nullptr, {0.0f, 1.0f}, 0.0f).labelled ("Drive")) \
    field (distStrength, float, "distStrength", decimalRow (nullptr, {0.0f, 1.0f}, 0.0f).labelled ("Strength")) \
    field (distGain, float, "distGain", decimalRow (nullptr, {-20.0f, 0.0f, 0.0f, 1.0f}, 0.0f, "dB").labelled ("Gain").asGain()) \
    field (chorusMode, ChorusMode, "chorusMode", wholeRow (nullptr, 0, 2, 0)) \
    field (chorusModFreq, float, "chorusModFreq", decimalRow (nullptr, {0.1f, 10.0f, 0.0f, 1.0f}, 1.0f, "Hz").labelled ("Rate")) \
    field (chorusModDepth, float, "chorusModDepth", decimalRow (nullptr, {0.0f, 100.0f, 0.5f, 1.0f}, 20.0f, "%").labelled ("Depth").scaled (0.01f)) \
    field (chorusFeedback, float, "chorusFeedback", decimalRow (nullptr, {0.0f, 99.5f, 0.5f, 1.0f}, 0.0f, "%").labelled ("Feedback").scaled (0.01f)) \
    field (chorusWetMix, float, "chorusWetMix", decimalRow (nullptr, {0.0f, 100.0f, 0.5f, 1.0f}, 50.0f, "%").labelled ("Mix").scaled (0.01f))
// clang-format on

// Dudir Adiru's 21 parameters mirrored into fields: the delay times as knob
// positions 0..1, percentages as fractions, decibel gains as linear factors,
// the choices as their enumerations.
class DudirAdiruParameters : public EffectParameterRecord
{
public:
    enum SyncMode
    {
        noSync = 0,
        bpmSync = 1
    };

    enum FilterType
    {
        lowPass = 0,
        highPass,
        bandPass,
        notch,
        lowShelf,
        highShelf,
        peak
    };

    enum FeedbackMode
    {
        analog = 0,
        digital = 1
    };

    enum DistortionType
    {
        distortionOff = 0,
        exponential,
        powerCurve,
        hardClip,
        softClip,
        quantize
    };

    enum ChorusMode
    {
        chorusOff = 0,
        single,
        multi
    };

    PLEXA_PARAMETER_DECLARATIONS (DudirAdiruParameters, PLEXA_DUDIRADIRU_PARAMETERS)

    // The single-precision knob positions of an eighth and a dotted eighth.
    static constexpr float defaultDelayTimeL = 0.5271589756011963f;
    static constexpr float defaultDelayTimeR = 0.6231579780578613f;

    DudirAdiruParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processorListener);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();

    // The items of the choice parameters' combo boxes (item index = value).
    static const juce::StringArray& getSyncModeNames();
    static const juce::StringArray& getFilterTypeNames();
    static const juce::StringArray& getFeedbackModeNames();
    static const juce::StringArray& getDistortionTypeNames();
    static const juce::StringArray& getChorusModeNames();

    // In free mode a delay time's field is the fraction of the two seconds;
    // in BPM-sync mode the knob position that picks the note. The sync
    // switch rewrites both fields and the parameters with them.
};

// The odd-symmetric shaper at the delay line's input: drive, a 512-entry
// transfer table read for the magnitude, then gain.
struct DelayDistortion
{
    static constexpr int tableSize = 512;

    DelayDistortion();

    // Re-renders the table for the curve code (0 Exponential, 1 Power
    // Curve, 2 Hard Clip, 3 Soft Clip, 4 Quantize) and a strength 0..1. The
    // table keeps its size, so the audio thread may read it meanwhile.
    void setCurveParameter (float strength) noexcept;

    // Audio thread.
    float processSample (float x) const noexcept;

    std::atomic<int> curveCode{0};
    std::atomic<float> gain{1.0f};
    std::atomic<float> drive{1.0f};
    // The value last passed to the table's fill.
    std::atomic<float> parameter{0.0f};
    FunctionTable table;
};

// The built-in "Dudir Adiru": a stereo delay of up to two seconds a side,
// free or locked to the tempo's note lengths (with a drift that pulls the
// sides apart), a biquad in the feedback loop, chorus units on the repeats,
// a shaper at the line's input and a dry/wet law that lifts the side that
// dominates.
//
// Feedback. Settings let the loop gain pass 1 (99.5 % feedback through a
// filter with up to +12 dB of gain or a resonant peak), which would grow the
// lines without bound; what the loop feeds back is bounded
// (FeedbackBound), so a runaway loop saturates instead. "Kill FB" empties
// the lines.
//
// Threads. processBlock runs on the audio thread and never allocates, locks
// or posts. Parameter changes arrive on any thread: they write atomics and
// raise requests (read positions, filter, state-restore jumps, clearing the
// lines) that the audio thread carries out at the start of its next block,
// so only the audio thread touches the lines, positions, filters, smoothers
// and chorus units while playing. The editor hears of changes through a
// change notice delivered on the message thread.
class DudirAdiruProcessor : public BuiltinEffectProcessor, public juce::ChangeBroadcaster
{
public:
    static constexpr BuiltinInfo info{"Dudir Adiru", BuiltinInfo::Kind::audioEffect, 2, 2, false, false};
    using Editor = DudirAdiruEditor;

    static constexpr double maximumDelay = 2.0;
    static constexpr int numNotes = 20;

    // The note lengths, in 96ths of a quarter note, that a synced knob
    // picks (index trunc (v * 19 + 0.5)).
    static const std::array<int, numNotes> noteLengths;

    explicit DudirAdiruProcessor (const juce::PluginDescription& description);
    ~DudirAdiruProcessor() override;

    // Sizes the lines for the rate (two seconds a side) and clears them,
    // prepares the chorus units, and jumps every smoother to its target.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;

    // Empties both lines, the filters and the chorus units ("Kill FB") at
    // the start of the next block; positions, smoothers and coefficients
    // stay.
    void reset() override;
    // Any thread: the repeats' time to fall 60 dB at the current settings
    // (endless where a round of the loop gains).
    double getTailLengthSeconds() const override;

    // Audio thread: no allocation, no locks, no messages.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    void parameterChanged (const juce::String& id, float value) override;

    // After a restore the filter's smoothers jump to the restored values at
    // the next block instead of gliding there. A state holds the delay times
    // as they play, so restoring one converts nothing.
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The knob value k / 19 of the note length nearest to seconds (ties keep
    // the shorter note).
    static double nearestNoteValue (double seconds, double beatSeconds) noexcept;

    // The time of the note a knob value picks, within 0..maximumSeconds, as
    // a fraction of maximumSeconds.
    static double syncedFraction (double knobValue, double beatSeconds, double maximumSeconds) noexcept;

    DudirAdiruParameters& getEffectParameters() noexcept { return parameters; }

    // The knob positions of the synced notes (k / 19), and their lengths.
    double getSyncedValue (int side) const noexcept { return syncedValues[(size_t) side].load(); }
    int getNoteLength (int side) const noexcept { return noteLengthsNow[(size_t) side].load(); }
    double getLastTempo() const noexcept { return lastTempo.load(); }
    double getMaximumDelay() const noexcept { return maximumDelay; }
    DelayDistortion& getDistortion() noexcept { return distortion; }

    // Audio-thread state, for tests between blocks.
    int getBufferLength() const noexcept { return bufferLength; }
    int getDelaySamples (int side) const noexcept;
    float getDryGainTarget() const noexcept { return dryGain.getTargetValue(); }
    float getWetGainTarget() const noexcept { return wetGain.getTargetValue(); }
    int getFilterRampSteps() const noexcept { return filterRampSteps; }
    int getMixRampSteps() const noexcept { return mixRampSteps; }
    const juce::IIRCoefficients& getFilterCoefficients() const noexcept { return currentCoefficients; }

    // Sends a pending change message now, for tests without a message loop.
    void deliverPendingChange() { audioThreadEvents.deliverPending(); }

private:
    enum Position
    {
        leftWrite = 0,
        leftRead,
        rightWrite,
        rightRead
    };

    DudirAdiruParameters parameters;

    double sampleRate = 44100.0;
    juce::AudioBuffer<float> lines;
    int bufferLength = 88200;
    std::array<int, 4> positions{};

    // The feedback filters: one biquad state a side, sharing coefficients
    // (b0, b1, b2, a1, a2), run in direct form II transposed with tiny
    // outputs snapped to 0. Only the audio thread touches them, so they need
    // no lock, and a chunk runs them in registers.
    // In double: a low cutoff (20 Hz at 48 kHz) puts the poles within 1e-5
    // of 1, where a single-precision state's rounding holds a level of its
    // own long after the repeats have died away.
    struct BiquadState
    {
        double v1 = 0.0, v2 = 0.0;
    };

    std::array<BiquadState, 2> filterStates;
    std::array<float, 5> filterCoefficients{};
    juce::IIRCoefficients currentCoefficients;
    juce::LinearSmoothedValue<float> frequencySmoother{10000.0f}, qSmoother{0.707f}, gainSmoother{1.0f};
    juce::LinearSmoothedValue<float> dryGain{1.0f}, wetGain{1.0f};
    // The wet gain where its ramp stood at the last block's end, for the
    // tail on any thread.
    std::atomic<float> wetNow{1.0f};
    int filterRampSteps = 0, mixRampSteps = 0;

    std::array<std::atomic<int>, 2> noteLengthsNow;
    std::array<std::atomic<double>, 2> syncedValues;
    std::atomic<double> lastTempo{120.0};
    // The mode the delay-time fields were last converted for: a host that
    // sends the current mode again must not convert them a second time.
    std::atomic<int> appliedSyncMode{DudirAdiruParameters::bpmSync};
    // A state is being restored: its values stand as they are.
    std::atomic<bool> restoring{false};

    DelayDistortion distortion;
    ModulatedDelayUnit chorusLeft{ModulatedDelayUnit::chorus}, chorusRight{ModulatedDelayUnit::chorus};

    // Requests for the audio thread's next block.
    std::atomic<bool> recomputeSynced{true};
    std::atomic<bool> recomputeFree{false};
    std::atomic<bool> forceFilterUpdate{false};
    std::atomic<bool> jumpFilterSmoothers{false};
    std::atomic<bool> clearLines{false};

    AudioThreadEvents audioThreadEvents{30};
    AudioThreadEvents::ChangeNotice changeNotice{audioThreadEvents, *this};

    // Converts the delay times for the other mode; with moveParameters the
    // delay-time parameters take the converted values, so that what the
    // host sees and saves plays what the instance plays.
    void switchSync (bool toBpmSync, bool moveParameters);
    void setDelayTime (int side, float value);
    // The delay times and the mode from the parameters as they stand.
    void stateRestored() override;
    void applyDistortionType();

    // Audio thread.
    void startBlock() noexcept;
    void updateDelayTimes() noexcept;
    void setFreeReadPositions() noexcept;
    void setSmoothedTargets() noexcept;
    void jumpSmoothers() noexcept;
    void updateFeedbackFilter (bool force) noexcept;
    static juce::IIRCoefficients feedbackFilterCoefficients (int type, float frequency, float q, float gain, double rate) noexcept;
    void applyChorusSettings() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DudirAdiruProcessor)
};
