#pragma once

#include "builtins/effects/common/BuiltinEffect.h"
#include "core/AudioThreadEvents.h"

#include <vector>

class RezuvadaEditor; // the GUI layer's (gui/builtins)

// The parameters, each once: its field, the field's type, its ID and its row
// (ParameterTable.h).
// clang-format off
#define PLEXA_REZUVADA_PARAMETERS(field, unbound) \
    field (ratio, float, "ratio", decimalRow (nullptr, {1.0f, 20.0f, 0.1f, 1.0f}, 1.0f).labelled ("Ratio")) \
    field (attack, float, "attack", decimalRow (nullptr, {0.1f, 80.0f, 0.1f, 1.0f}, 15.0f, "ms").labelled ("Attack")) \
    field (release, float, "release", decimalRow (nullptr, {1.0f, 1000.0f, 0.1f, 1.0f}, 100.0f, "ms").labelled ("Release")) \
    field (threshold, float, "threshold", decimalRow (nullptr, {-60.0f, 0.0f, 0.5f, 1.0f}, 0.0f, "dB").labelled ("Threshold")) \
    field (gain, float, "gain", decimalRow (nullptr, {0.0f, 24.0f, 0.1f, 1.0f}, 0.0f, "dB").labelled ("Gain"))
// clang-format on

// Rezuvada's five parameters in their own units: the ratio, attack and
// release in milliseconds, threshold and make-up gain in decibels. The
// processor reads them every block and listens to nothing itself.
class RezuvadaParameters : public EffectParameterRecord
{
public:
    PLEXA_PARAMETER_DECLARATIONS (RezuvadaParameters, PLEXA_REZUVADA_PARAMETERS)

    explicit RezuvadaParameters (juce::AudioProcessorValueTreeState& tree);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();
};

// The built-in "Rezuvada": a feed-forward compressor with a hard knee,
// working in decibels on the mean of each channel pair. The gain reduction
// is smoothed with separate attack and release coefficients (computed once
// per block) and carried across blocks; the make-up gain follows. At a
// threshold of 0 dB the audio passes untouched.
//
// Threads. processBlock runs on the audio thread and never allocates (the
// side chain and the gain curve are sized in prepareToPlay; a longer block
// is worked in pieces), locks or posts; the meter is an atomic, and the
// editor hears of each block through a change message sent by a timer on
// the message thread.
class RezuvadaProcessor : public BuiltinEffectProcessor, public juce::ChangeBroadcaster
{
public:
    static constexpr BuiltinInfo info{"Rezuvada", BuiltinInfo::Kind::audioEffect, 2, 2, false, false};
    using Editor = RezuvadaEditor;

    explicit RezuvadaProcessor (const juce::PluginDescription& description);
    ~RezuvadaProcessor() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    // The rendering thread (or one that does not play): no reduction held.
    void reset() override { smoothedReduction = 0.0f; }
    void releaseResources() override;

    // Audio thread: no allocation, no locks, no messages.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // The static curve: the level out for a level in (both in dB).
    static float staticCurve (float levelDb, float thresholdDb, float ratio) noexcept;

    // The linear gain of the last block's mean reduction (1: none).
    float getMeterValue() const noexcept { return meterValue.load (std::memory_order_relaxed); }

    // The smoothed gain reduction in dB where the last block left it.
    float getGainReduction() const noexcept { return smoothedReduction; }

    // The per-sample coefficient of a smoothing time at a sample rate.
    static float smoothingCoefficient (int sampleRate, float milliseconds) noexcept;

    RezuvadaParameters& getEffectParameters() noexcept { return parameters; }

    // Sends the change message of processed blocks now, for tests that run
    // no message loop.
    void deliverPendingChange() { audioThreadEvents.deliverPending(); }

private:
    std::atomic<float> meterValue{1.0f};
    RezuvadaParameters parameters;
    juce::AudioBuffer<float> sideChain{1, 1};
    std::vector<float> gainCurve;
    float smoothedReduction = 0.0f;
    int sampleRate = 44100;

    // The editor follows the blocks at about the rate it can repaint.
    AudioThreadEvents audioThreadEvents{30};
    AudioThreadEvents::ChangeNotice blockProcessed{audioThreadEvents, *this};

    // Fills the gain curve for numSamples of the side chain's channel;
    // returns the sum of the smoothed reductions.
    float computeGains (const float* side, int numSamples, float attackCoefficient, float releaseCoefficient) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RezuvadaProcessor)
};
