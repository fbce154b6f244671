#pragma once

#include "builtins/effects/common/BuiltinEffect.h"
#include "builtins/effects/common/DistortionCurves.h"
#include "builtins/effects/common/FilterRamps.h"
#include "builtins/effects/common/TptFilter.h"
#include "core/AudioThreadEvents.h"

#include <array>

class DizoVazEditor; // the GUI layer's (gui/builtins)

// The parameters, each once: its field, the field's type, its ID and its row
// (ParameterTable.h).
// clang-format off
#define PLEXA_DIZOVAZ_PARAMETERS(field, unbound) \
    field (preFilterType, FilterType, "preFilterType", wholeRow (nullptr, 0, 4, 0)) \
    field (preFilterStages, int, "preFilterStages", wholeRow (nullptr, 0, 3, 0)) \
    field (preFilterFreq, float, "preFilterFreq", decimalRow (nullptr, frequency, 1000.0f, "Hz").labelled ("Freq")) \
    field (preFilterQ, float, "preFilterQ", decimalRow (nullptr, q, 0.707f).labelled ("Q")) \
    field (drive, float, "distDrive", decimalRow (nullptr, {-24.0f, 24.0f, 0.1f, 1.0f}, 0.0f, "dB").labelled ("Drive").asGain()) \
    field (morph, float, "morph", decimalRow (nullptr, {0.0f, 1.0f, 0.0f, 1.0f}, 0.0f)) \
    field (gain, float, "distGain", decimalRow (nullptr, {-24.0f, 24.0f, 0.1f, 1.0f}, 0.0f, "dB").labelled ("Gain").asGain()) \
    field (postFilterType, FilterType, "postFilterType", wholeRow (nullptr, 0, 4, 0)) \
    field (postFilterStages, int, "postFilterStages", wholeRow (nullptr, 0, 3, 0)) \
    field (postFilterFreq, float, "postFilterFreq", decimalRow (nullptr, frequency, 1000.0f, "Hz").labelled ("Freq")) \
    field (postFilterQ, float, "postFilterQ", decimalRow (nullptr, q, 0.707f).labelled ("Q")) \
    field (dryWetMix, float, "dryWetMix", decimalRow (nullptr, {0.0f, 100.0f, 0.5f, 1.0f}, 100.0f, "%").labelled ("Mix").scaled (0.01f))
// clang-format on

// DizoVaz's twelve parameters mirrored into fields: drive and gain as linear
// factors, the mix as a fraction, the filters in their own units.
class DizoVazParameters : public EffectParameterRecord
{
public:
    enum FilterType
    {
        OFF = 0,
        LP = 1,
        HP = 2,
        BP = 3,
        BR = 4
    };

    PLEXA_PARAMETER_DECLARATIONS (DizoVazParameters, PLEXA_DIZOVAZ_PARAMETERS)

    DizoVazParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processorListener);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();
};

// The odd-symmetric waveshaper: drive, a blend of two transfer tables read
// for the input's magnitude, then gain. Inputs whose driven magnitude
// reaches 1 get the tables' last entries.
struct DistortionShaper
{
    static constexpr int tableSize = 256;

    std::atomic<float> gain{1.0f};
    std::atomic<float> drive{1.0f};
    std::atomic<float> morph{0.0f};
    FunctionTable table0;
    FunctionTable table1;

    // Audio thread: with the settings as they stand, or with others.
    void processSample (float& sample) const noexcept;
    void processSample (float& sample, float driveNow, float morphNow, float gainNow) const noexcept;

    // The blend of the two tables without drive, gain or symmetry.
    float blendedValue (float x) const noexcept;

    // Message thread: both tables back to the ramp, morph 0.
    void resetCurves();
};

// The built-in "DizoVaz": an optional pre-filter, the waveshaper, an optional
// post-filter and a dry/wet mix. The filters cascade one to four
// state-variable sections (12 .. 48 dB per octave), which stay stable when
// the cutoff is automated every block; a resonant cascade is turned down by
// Q^-stages. That gain is applied as 1/Q before each section after the
// first, and frequency and Q glide in equal ratios over 0.1 s (a step per
// 16 samples at any block size): the compensation then always pairs with
// the coefficients the sections ring with, so no change of Q or type,
// however fast, lets a cascade that rang at a high Q out uncompensated. A
// change of type or stage count, or of frequency or Q too far to glide
// (FilterRamps::isJump), cross-fades over 30 ms from the filters and shaper
// settings before it to those after it. The mix glides, and while it does
// a new setting of the wet path (drive, gain, morph, filters) would be
// heard through the old wet share, far louder than either setting (a gain
// turned up as the mix turns to dry): such a change cross-fades, from what
// is heard, to the new settings at the mix as set.
// The shaper does not oversample: harmonics above half the sample rate fold
// back into the audible range, as they do in the original effect's sound.
//
// Threads. processBlock runs on the audio thread and never allocates, posts
// or takes a lock; the filters' coefficients reach it through atomics. Parameter changes may arrive on any thread; those the
// editor shows (type, drive, gain, morph) raise a flag that a timer turns
// into a change message on the message thread. The curves change on the
// message thread (editor, state restore) and render into the shaper's tables,
// which keep their size, while the audio thread reads them.
class DizoVazProcessor : public BuiltinEffectProcessor, public juce::ChangeBroadcaster
{
public:
    static constexpr BuiltinInfo info{"DizoVaz", BuiltinInfo::Kind::audioEffect, 2, 2, false, false};
    using Editor = DizoVazEditor;

    static constexpr int numStages = 4;

    explicit DizoVazProcessor (const juce::PluginDescription& description);
    ~DizoVazProcessor() override;

    // Stores the rate, recomputes both filter sides for it and sets the mix
    // to the dry/wet value.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void reset() override;
    // Any thread: how long the filters in use ring at their settings.
    double getTailLengthSeconds() const override;

    // Audio thread: no allocation, no messages.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    void parameterChanged (const juce::String& id, float value) override;

    // A root "DizoVaz" holding "Curve0", "Curve1" and the parameter tree.
    // Each curve is the one its table plays: before any is rendered, the
    // curve that makes the ramp a new instance shapes with.
    void getStateInformation (juce::MemoryBlock& destData) override;

    // Each curve only when the state has it; the parameters from the inner
    // tree, or from the root itself when it has none. The mix jumps to the
    // restored dry/wet value.
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Message thread: the curves and the shaper whose tables they render
    // into. After a change the owner calls renderCurve.
    DistortionCurve& getCurve (int index) noexcept { return index == 0 ? curve0 : curve1; }
    DistortionShaper& getShaper() noexcept { return shaper; }
    void renderCurve (int index);

    DizoVazParameters& getEffectParameters() noexcept { return parameters; }

    // The gains applied after a filter side (Q^-stage parameter when
    // resonant, else 1).
    float getPreFilterCompensation() const noexcept { return preCompensation.load(); }
    float getPostFilterCompensation() const noexcept { return postCompensation.load(); }
    float getCurrentMix() const noexcept { return mix.load(); }

    // A stored custom curve with more segments than this is refused.
    static constexpr int maxCurveSegments = 4096;

    // Sends a pending change message now, for tests without a message loop.
    void deliverPendingChange() { audioThreadEvents.deliverPending(); }

private:
    enum Side
    {
        pre = 0,
        post = 1
    };

    DizoVazParameters parameters;
    juce::AudioBuffer<float> dryBuffer;
    DistortionShaper shaper;
    DistortionCurve curve0, curve1;
    std::atomic<double> storedSampleRate{44100.0};

    // One filter side's glide (audio thread, targets from any thread).
    struct SideRamps
    {
        ParameterRamp frequency{1000.0f, ParameterRamp::Scale::ratio};
        ParameterRamp q{0.707f, ParameterRamp::Scale::ratio};
    };

    // Both filter sides at one set of settings around the shaper (audio
    // thread): each side's type and stage count, and its coefficients and
    // the gain before each section after the first where the chunk under
    // way starts and ends. A jump of a side's settings fades from one lane
    // to the other.
    struct Lane
    {
        struct FilterSide
        {
            int type = -1, stages = 1;
            TptFilter::Coefficients chunkFrom, coefficients;
            float sectionGainFrom = 1.0f, sectionGain = 1.0f;
        };

        std::array<FilterSide, 2> sides;
        // [side * 2 + channel][stage]
        std::array<std::array<TptFilter, numStages>, 4> filters;
        // The shaper's settings the lane plays (the active lane's follow
        // the parameters).
        float drive = 1.0f, morph = 0.0f, gain = 1.0f;
        // The wet share an outgoing lane is heard at while it fades out:
        // the mix as it stood when the fade began.
        float heardMix = 1.0f;

        void reset() noexcept;
    };

    std::array<SideRamps, 2> sideRamps;
    std::array<Lane, 2> lanes;
    int active = 0;
    FilterRamps::ChainCrossfade crossfade;
    FilterRamps::CrossfadeWatch crossfadeWatch;
    FilterRamps::ChunkClock chunks;
    std::atomic<float> preCompensation{1.0f};
    std::atomic<float> postCompensation{1.0f};
    // The mix where the chunk under way ends, and where it started.
    std::atomic<float> mix{0.5f};
    float mixBefore = 0.5f;

    // Parameter changes reach the editor from whatever thread made them.
    AudioThreadEvents audioThreadEvents{30};
    AudioThreadEvents::ChangeNotice changeNotice{audioThreadEvents, *this};

    // The element of the curve that table index plays, tagged tag.
    std::unique_ptr<juce::XmlElement> curveInUseXml (int index, const juce::String& tag);

    void recomputeFilters (Side side);
    void prepareRamps (double sampleRate) noexcept;
    // Audio thread (or while nothing renders): the side of lane stands at
    // the side's targets.
    void standAtTargets (Lane& lane, Side side) noexcept;
    // Audio thread: the chunk's step. Each side's ramps move and the active
    // lane follows, or a jump starts a fade to a lane at the new settings;
    // a new preparation sets the active lane there at once. While the mix
    // glides towards mixTarget, any change of what the wet path plays is a
    // jump too, and the lane faded to plays at the mix as set.
    void stepFilters (bool restart, float mixTarget) noexcept;
    // Audio thread: numSamples of both channels (inside one chunk, from its
    // fraction from to its fraction to) through a lane's filters and the
    // shaper.
    void processLane (Lane& lane, float* const* channels, int numSamples, float from, float to) noexcept;
    // The shaper's settings into the lane.
    void followShaper (Lane& lane) noexcept;
    // numSamples of both channels (inside one chunk, from its fraction from
    // to its fraction to) at the mix's glide, with the dry copy.
    void mixWithDry (float* const* channels, int numSamples, float from, float to) noexcept;
    void runFilters (Lane& lane, Side side, float* const* channels, int numSamples, float from, float to) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DizoVazProcessor)
};
