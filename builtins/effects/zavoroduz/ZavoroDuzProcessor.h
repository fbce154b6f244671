#pragma once

#include "builtins/effects/common/BuiltinEffect.h"
#include "builtins/effects/common/FilterRamps.h"

#include <array>

class ZavoroDuzEditor; // the GUI layer's (gui/builtins)

// The parameters, each once: its field, the field's type, its ID and its row
// (ParameterTable.h).
// clang-format off
#define PLEXA_ZAVORODUZ_PARAMETERS(field, unbound) \
    field (filterType, FilterType, "filterType", wholeRow (nullptr, 0, 7, 0)) \
    field (filterStages, int, "filterStages", wholeRow (nullptr, 0, 3, 0)) \
    field (filterFreq, float, "filterFreq", decimalRow (nullptr, {20.0f, 20000.0f, 0.0f, 0.3f}, 1000.0f, "Hz").labelled ("Frequency")) \
    field (filterQ, float, "filterQ", decimalRow (nullptr, {0.1f, 20.0f, 0.0f, 0.3f}, 0.707f).labelled ("Q")) \
    field (filterGain, float, "filterGain", decimalRow (nullptr, {-12.0f, 12.0f, 0.1f, 1.0f}, 0.0f, "dB").labelled ("Gain").asGain())
// clang-format on

// ZavoroDuz's five parameters mirrored into fields: the filter type, the
// section count less one, frequency in hertz, Q, and the gain as a linear
// factor. The filter takes frequency, Q and gain from its ramps.
class ZavoroDuzParameters : public EffectParameterRecord
{
public:
    enum FilterType
    {
        off = 0,
        lowPass = 1,
        highPass = 2,
        bandPass = 3,
        notch = 4,
        peak = 5,
        lowShelf = 6,
        highShelf = 7
    };

    PLEXA_PARAMETER_DECLARATIONS (ZavoroDuzParameters, PLEXA_ZAVORODUZ_PARAMETERS)

    ZavoroDuzParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processorListener);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();

    // The type menu's texts, in type order.
    static const juce::StringArray& getTypeNames();
};

// The built-in "ZavoroDuz": one to four identical second-order sections of
// one type, and the gain applied to the output as well. A resonant low- or
// high-pass cascade (Q above 1/sqrt 2) keeps its passband at 0 dB and peaks
// as one section at its Q does: the first section takes the resonance, at
// the Q that gives the cascade that peak, and the others are flat (Q
// 1/sqrt 2); at Q 1/sqrt 2 that is the cascade of identical sections. For
// the peak and shelf types each section gets the n-th root of the gain, so
// the cascade as a whole has the set gain, and the output gain comes on
// top. Frequency
// and Q glide in equal ratios and gain in equal decibels over 0.1 s, one
// step per 16-sample chunk at any block size, also while the type is off
// (so the output level follows the gain then too). A new type or section
// count, or a frequency or Q too far away to glide to (FilterRamps::isJump),
// is a jump: the sections at the old settings fade out over 30 ms while a
// second set at the new ones fades in.
//
// Threads. processBlock runs on the audio thread and never allocates, locks
// or posts. Parameter changes on any thread only write atomics; the audio
// thread notices a new type or section count before its next chunk and
// computes the coefficients itself. 20 ms after a state load the ramps jump
// to the loaded values (DelayedRampSnap).
class ZavoroDuzProcessor : public BuiltinEffectProcessor
{
public:
    static constexpr BuiltinInfo info{"ZavoroDuz", BuiltinInfo::Kind::audioEffect, 2, 2, false, false};
    using Editor = ZavoroDuzEditor;

    static constexpr int maxSections = 4;

    explicit ZavoroDuzProcessor (const juce::PluginDescription& description);
    ~ZavoroDuzProcessor() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void reset() override;
    // Any thread: how long the sections ring at their settings.
    double getTailLengthSeconds() const override;

    // Audio thread: no allocation, no locks, no messages.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    void parameterChanged (const juce::String& id, float value) override;

    // The Q a shelf section is given for the knob's Q: 0.1 .. 0.707 spread
    // over 0.35 .. 0.707, above that a gentle rise to about 1.75 at 20.
    static float shelfQ (float q) noexcept;

    // The Q of the first section of a low- or high-pass cascade of sections
    // sections at q (q itself for one section or a Q up to 1/sqrt 2).
    static float resonantQ (float q, int sections) noexcept;

    // The audio thread's view, for tests: the ramps (gain in dB), and the
    // coefficients the first section has now.
    float getFrequency() const noexcept { return frequencyRamp.getCurrentValue(); }
    float getQ() const noexcept { return qRamp.getCurrentValue(); }
    float getGainDecibels() const noexcept { return gainRamp.getCurrentValue(); }
    juce::IIRCoefficients getSectionCoefficients() const noexcept { return lanes[(size_t) active].coefficients; }
    bool isSnapPending() const noexcept { return snap.isRequested(); }
    bool isCrossfading() const noexcept { return crossfade.isFading(); }

    ZavoroDuzParameters& getEffectParameters() noexcept { return parameters; }

private:
    ZavoroDuzParameters parameters;
    double sampleRate = 44100.0;

    // The coefficients of a cascade: its first section's and the others'.
    struct Cascade
    {
        juce::IIRCoefficients first, others;
    };

    // One set of sections at one type, count and coefficients, with the
    // gain on the output where the chunk under way starts and ends (audio
    // thread).
    struct Lane
    {
        std::array<std::array<Biquad, maxSections>, 2> sections; // [channel][section]
        int type = -1, count = 1;
        juce::IIRCoefficients coefficients;
        float outputGain = 1.0f, outputGainBefore = 1.0f;

        void reset() noexcept;
        // At these settings from the next sample, without a glide.
        void set (int type, int count, const Cascade& cascade, float outputGain) noexcept;
        void setCoefficients (const Cascade& cascade) noexcept;
        // numSamples of both channels, inside one chunk from its fraction
        // from to its fraction to.
        void process (float* const* channels, int numSamples, float from, float to) noexcept;
    };

    std::array<Lane, 2> lanes;
    int active = 0;
    FilterRamps::ChainCrossfade crossfade;
    FilterRamps::CrossfadeWatch crossfadeWatch;
    ParameterRamp frequencyRamp{1000.0f, ParameterRamp::Scale::ratio};
    ParameterRamp qRamp{0.707f, ParameterRamp::Scale::ratio};
    ParameterRamp gainRamp{0.0f};
    FilterRamps::ChunkClock chunks;
    DelayedRampSnap snap;

    // The chunk's step: the ramps move and the active lane follows, or a
    // jump starts a cross-fade to a lane at the new settings. Snapped (after
    // a restored state) the ramps stand at their targets; restarted (a new
    // preparation) the active lane is set there without a fade.
    enum class Step
    {
        glide,
        snap,
        restart
    };

    void updateFilters (Step step) noexcept;
    static Cascade makeCoefficients (int type, int sections, float frequency, float q, float gainDecibels, double rate) noexcept;

    // The ramps jump to a restored state 20 ms later.
    void stateRestored() override { snap.schedule(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZavoroDuzProcessor)
};
