#pragma once

#include "builtins/effects/common/BuiltinEffect.h"
#include "builtins/effects/common/FilterRamps.h"

#include <array>

class ZozedaradaEditor; // the GUI layer's (gui/builtins)

// The parameters, each once: its field, the field's type, its ID and its row
// (ParameterTable.h).
// clang-format off
#define PLEXA_ZOZEDARADA_PARAMETERS(field, unbound) \
    field (highPassFreq, float, "highPassFreq", decimalRow (nullptr, frequencyRange, 20.0f, "Hz").labelled ("Freq")) \
    field (highPassStages, int, "highPassStages", wholeRow (nullptr, 0, 4, 1)) \
    field (lowPassFreq, float, "lowPassFreq", decimalRow (nullptr, frequencyRange, 20000.0f, "Hz").labelled ("Freq")) \
    field (lowPassStages, int, "lowPassStages", wholeRow (nullptr, 0, 4, 1)) \
    field (dryWetMix, float, "dryWetMix", decimalRow (nullptr, {0.0f, 100.0f, 0.5f, 1.0f}, 100.0f, "%").labelled ("Dry/Wet Mix").scaled (0.01f))
// clang-format on

// Zozedarada's five parameters mirrored into fields: the cutoffs in hertz,
// the stage counts (0 switches a side off) and the mix as a fraction.
class ZozedaradaParameters : public EffectParameterRecord
{
public:
    PLEXA_PARAMETER_DECLARATIONS (ZozedaradaParameters, PLEXA_ZOZEDARADA_PARAMETERS)

    ZozedaradaParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processorListener);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();
};

// The built-in "Zozedarada": up to four identical second-order Butterworth
// high-pass stages and as many low-pass stages (12 dB per octave each, so n
// stages give n x -3 dB at the cutoff), then a dry/wet mix. The cutoffs
// glide in equal ratios over 0.1 s, one step per 16-sample chunk at any
// block size.
//
// Threads. processBlock runs on the audio thread and never allocates (the
// dry copy is sized in prepareToPlay; a longer block is worked in pieces),
// locks or posts. Parameter changes on any thread only write atomics; the
// audio thread moves the ramps and computes the coefficients.
class ZozedaradaProcessor : public BuiltinEffectProcessor
{
public:
    static constexpr BuiltinInfo info{"Zozedarada", BuiltinInfo::Kind::audioEffect, 2, 2, false, false};
    using Editor = ZozedaradaEditor;

    static constexpr int maxStages = 4;

    explicit ZozedaradaProcessor (const juce::PluginDescription& description);
    ~ZozedaradaProcessor() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void reset() override;
    // Any thread: how long the stages in use ring at their cutoffs.
    double getTailLengthSeconds() const override;

    // Audio thread: no allocation, no locks, no messages.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    void parameterChanged (const juce::String& id, float value) override;

    // The editor's bypass switch: the block passes untouched and nothing
    // moves. Not a parameter and not saved.
    void setBypassed (bool shouldBypass) noexcept { bypassed.store (shouldBypass, std::memory_order_relaxed); }
    bool isBypassed() const noexcept { return bypassed.load (std::memory_order_relaxed); }

    // Where the cutoff ramps stand (audio thread's view, for tests).
    float getHighPassCutoff() const noexcept { return highPassCutoff.getCurrentValue(); }
    float getLowPassCutoff() const noexcept { return lowPassCutoff.getCurrentValue(); }

    ZozedaradaParameters& getEffectParameters() noexcept { return parameters; }

private:
    ZozedaradaParameters parameters;
    std::atomic<bool> bypassed{false};

    // [stage][channel]
    std::array<std::array<Biquad, 2>, maxStages> highPassFilters;
    std::array<std::array<Biquad, 2>, maxStages> lowPassFilters;
    ParameterRamp highPassCutoff{20.0f, ParameterRamp::Scale::ratio};
    ParameterRamp lowPassCutoff{20000.0f, ParameterRamp::Scale::ratio};
    FilterRamps::ChunkClock chunks;
    double sampleRate = 44100.0;
    juce::AudioBuffer<float> dryBuffer;

    void updateFilters (bool force) noexcept;
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZozedaradaProcessor)
};
