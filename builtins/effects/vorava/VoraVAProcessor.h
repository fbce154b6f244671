#pragma once

#include "builtins/effects/common/BuiltinEffect.h"
#include "builtins/effects/common/FilterRamps.h"

#include <array>

class VoraVAEditor; // the GUI layer's (gui/builtins)

// The parameters, each once, band by band its frequency, Q and gain: the
// field, the field's type, the ID and the row (ParameterTable.h).
// clang-format off
#define PLEXA_VORAVA_PARAMETERS(field, unbound) \
    field (lowShelfFreq, float, "lowShelfFreq", decimalRow (nullptr, frequency, 20.0f, "Hz").labelled ("Freq")) \
    field (lowShelfQ, float, "lowShelfQ", decimalRow (nullptr, q, 0.7f).labelled ("Q")) \
    field (lowShelfGain, float, "lowShelfGain", decimalRow (nullptr, gain, 0.0f, "dB").labelled ("Gain").asGain()) \
    field (lowPeakFreq, float, "lowPeakFreq", decimalRow (nullptr, frequency, 1000.0f, "Hz").labelled ("Freq")) \
    field (lowPeakQ, float, "lowPeakQ", decimalRow (nullptr, q, 0.7f).labelled ("Q")) \
    field (lowPeakGain, float, "lowPeakGain", decimalRow (nullptr, gain, 0.0f, "dB").labelled ("Gain").asGain()) \
    field (highPeakFreq, float, "highPeakFreq", decimalRow (nullptr, frequency, 5000.0f, "Hz").labelled ("Freq")) \
    field (highPeakQ, float, "highPeakQ", decimalRow (nullptr, q, 0.7f).labelled ("Q")) \
    field (highPeakGain, float, "highPeakGain", decimalRow (nullptr, gain, 0.0f, "dB").labelled ("Gain").asGain()) \
    field (highShelfFreq, float, "highShelfFreq", decimalRow (nullptr, frequency, 10000.0f, "Hz").labelled ("Freq")) \
    field (highShelfQ, float, "highShelfQ", decimalRow (nullptr, q, 0.7f).labelled ("Q")) \
    field (highShelfGain, float, "highShelfGain", decimalRow (nullptr, gain, 0.0f, "dB").labelled ("Gain").asGain())
// clang-format on

// VoraVA's twelve parameters mirrored into fields, band by band (low shelf,
// peak 1, peak 2, high shelf): frequency in hertz, Q, and the gain as a
// linear factor. The filters follow the ramps, not these fields.
class VoraVAParameters : public EffectParameterRecord
{
public:
    static constexpr int numBands = 4;
    static constexpr int numParameters = 3 * numBands;

    PLEXA_PARAMETER_DECLARATIONS (VoraVAParameters, PLEXA_VORAVA_PARAMETERS)

    VoraVAParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processorListener);

    // The parameters, band by band its frequency, Q and gain: ID, name,
    // range, default and text of each.
    static const EffectParameterTable& parameterTable();

    // The ID of the parameter at index (in table order).
    static const char* id (int index) { return parameterTable()[(size_t) index].id; }
};

// The built-in "VoraVA": a low shelf, two peaks and a high shelf in series.
// Frequency, Q and gain of each band glide over 0.1 s (frequency and Q in
// equal ratios, gain in equal decibels), one step per 16-sample chunk at
// any block size; a band's coefficients are computed only while one of its
// ramps moves. A shelf's Q lifts the curve past its gain near the corner
// (a high Q rings like a peak on the shelf); it is held where that
// overshoot stays within 3 dB of the gain the knob shows.
//
// Threads. processBlock runs on the audio thread and never allocates, locks
// or posts. Parameter changes on any thread only set ramp targets; the audio
// thread moves the ramps and computes the coefficients (between chunks while
// a ramp moves, else once per block). 20 ms after a state load the ramps
// jump to the loaded values (DelayedRampSnap).
class VoraVAProcessor : public BuiltinEffectProcessor
{
public:
    static constexpr BuiltinInfo info{"VoraVA", BuiltinInfo::Kind::audioEffect, 2, 2, false, false};
    using Editor = VoraVAEditor;

    static constexpr int numBands = VoraVAParameters::numBands;

    enum Band
    {
        lowShelf = 0,
        lowPeak = 1,
        highPeak = 2,
        highShelf = 3
    };

    explicit VoraVAProcessor (const juce::PluginDescription& description);
    ~VoraVAProcessor() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void reset() override;
    // Any thread: how long the bands ring at their settings.
    double getTailLengthSeconds() const override;

    // Audio thread: no allocation, no locks, no messages.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    void parameterChanged (const juce::String& id, float value) override;

    // The highest Q a shelf of this gain is given: the one whose overshoot
    // beyond its gain (and below 0 dB on its other side) reaches 3 dB.
    static float shelfQLimit (float gainDecibels) noexcept;

    // Where a ramp stands (index in table order; the gain in dB), and how
    // many coefficient sets a band has computed: the audio thread's view,
    // for tests.
    float getRampValue (int index) const noexcept { return ramps[(size_t) index].getCurrentValue(); }
    int getNumCoefficientUpdates (int band) const noexcept { return coefficientUpdates[(size_t) band]; }
    bool isSnapPending() const noexcept { return snap.isRequested(); }

    VoraVAParameters& getEffectParameters() noexcept { return parameters; }

private:
    VoraVAParameters parameters;

    // [channel][band]
    std::array<std::array<Biquad, numBands>, 2> bandFilters;
    // In table order: per band its frequency (Hz), Q and gain (dB).
    std::array<ParameterRamp, VoraVAParameters::numParameters> ramps;
    FilterRamps::ChunkClock chunks;
    double sampleRate = 44100.0;
    std::array<int, numBands> coefficientUpdates{};
    DelayedRampSnap snap;

    // True while a ramp still moves.
    bool updateFilters (bool force) noexcept;
    // Takes the newest targets; true when a ramp has a way to go.
    bool pullTargets() noexcept;
    static juce::IIRCoefficients bandCoefficients (int band, float frequency, float q, float gainDecibels, double rate) noexcept;

    // The ramps jump to a restored state 20 ms later.
    void stateRestored() override { snap.schedule(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoraVAProcessor)
};
