#pragma once

#include "builtins/effects/common/BuiltinEffect.h"
#include "builtins/effects/common/FilterRamps.h"
#include "builtins/effects/viravize/ViravIzeEngine.h"

#include <atomic>
#include <limits>

class ViravIzeEditor; // the GUI layer's (gui/builtins)

// The parameters, each once: its field, the field's type, its ID and its row
// (ParameterTable.h). The notch frequency is a ratio between the sections'
// frequencies, labelled as it always was.
// clang-format off
#define PLEXA_VIRAVIZE_PARAMETERS(field, unbound) \
    field (minN1Hz, float, "minN1Hz", decimalRow (nullptr, {20.0f, 5000.0f, 1.0f, 1.0f}, 100.0f, "Hz").labelled ("Notch1 Min")) \
    field (maxN1Hz, float, "maxN1Hz", decimalRow (nullptr, {200.0f, 10000.0f, 1.0f, 1.0f}, 800.0f, "Hz").labelled ("Notch1 Max")) \
    field (notchHz, float, "notchHz", decimalRow (nullptr, {1.1f, 4.0f, 0.1f, 1.0f}, 1.5f, "Hz").labelled ("Notch Freq")) \
    field (notchWidth, float, "notchWidth", decimalRow (nullptr, {10.0f, 5000.0f, 1.0f, 1.0f}, 1000.0f, "Hz").labelled ("Notch Width")) \
    field (vibratoMode, bool, "vibratoMode", onOffRow (nullptr, false)) \
    field (depth, float, "depth", decimalRow (nullptr, {0.0f, 100.0f, 1.0f, 1.0f}, 100.0f, "%").labelled ("Depth")) \
    field (feedback, float, "feedback", decimalRow (nullptr, {0.0f, 100.0f, 1.0f, 1.0f}, 0.0f, "%").labelled ("Feedback")) \
    field (invertMode, bool, "invertMode", onOffRow (nullptr, false)) \
    field (level, float, "level", decimalRow (nullptr, {-60.0f, 10.0f, 0.1f, 1.0f}, 0.0f, "dB").labelled ("Level")) \
    field (lfoBPM, float, "lfoBPM", decimalRow (nullptr, {24.0f, 360.0f, 0.1f, 1.0f}, 30.0f).labelled ("LFO BPM"))
// clang-format on

// ViravIze's ten parameters in their own units (depth and feedback in
// percent; the processor scales them for the engine).
class ViravIzeParameters : public EffectParameterRecord
{
public:
    PLEXA_PARAMETER_DECLARATIONS (ViravIzeParameters, PLEXA_VIRAVIZE_PARAMETERS)

    ViravIzeParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processorListener);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();
};

// The built-in "ViravIze": a stereo phaser of four swept notches a channel
// on a quadrature LFO set in cycles per minute.
//
// A change of any setting but the level and the LFO's speed fades over
// 30 ms from the engine at the old settings to one at the new settings that
// starts silent (its LFO where the old one stands): what the loop held
// under the old settings (at 100 % feedback, unheard with the mix at dry)
// never plays under settings that would hear it.
//
// Threads. The engine is made for one sample rate and replaced by
// prepareToPlay (message thread, not playing). Parameter changes on any
// thread only write the record; the audio thread copies the record into the
// engine's controls at the start of every block, so nothing writes through
// a control table that is being replaced. processBlock allocates nothing
// and takes no lock.
class ViravIzeProcessor : public BuiltinEffectProcessor
{
public:
    static constexpr BuiltinInfo info{"ViravIze", BuiltinInfo::Kind::audioEffect, 2, 2, false, false};
    using Editor = ViravIzeEditor;

    explicit ViravIzeProcessor (const juce::PluginDescription& description);
    ~ViravIzeProcessor() override;

    // A new engine for the rate (oscillator restarted, state cleared) with
    // every parameter applied.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    // The rendering thread (or one that does not play): the engine's state
    // back to its start.
    void reset() override;
    // Any thread: how long the cascade and its loop ring at the settings
    // (for ever at 100 % feedback), and no shorter than the fade of an
    // engine at settings just left.
    double getTailLengthSeconds() const override;
    void parameterChanged (const juce::String& id, float value) override;
    void releaseResources() override {}

    // Audio thread: no allocation, no locks.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // The state carries the marker "vibratoModeValid": a state written
    // without it (before the vibrato switch was stored reliably) loads with
    // vibrato off.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    ViravIzeParameters& getEffectParameters() noexcept { return parameters; }
    const DspHostInfo& getHostInfo() const noexcept { return hostInfo; }
    const ViravIzeControls& getControls() const noexcept { return controls; }

    // Writes the record into the engine's controls (the audio thread does
    // it at every block start).
    void applyControls() noexcept;

private:
    ViravIzeParameters parameters;
    DspHostInfo hostInfo = createDspHostInfo();
    ViravIzeControls controls;
    std::unique_ptr<ViravIzeEngine> engine;
    // The engine at the settings before a change, fading out (audio thread).
    std::unique_ptr<ViravIzeEngine> outgoing;
    int fadeLength = 1, fadeRemaining = 0;
    // The fade (30 ms, as a chain cross-fade's) as the tail sees it.
    FilterRamps::CrossfadeWatch crossfadeWatch;
    // The loudest level gain that charged what the loop holds and how long
    // ago the level fell below it (audio thread), and how long the loop
    // rings at it (the tail, any thread).
    std::atomic<float> chargedGain{0.0f};
    std::atomic<juce::int64> chargedSamplesAgo{0};
    mutable std::atomic<double> chargedExpiresAfter{std::numeric_limits<double>::infinity()};

    double settledTail() const;

    // True when the record asks the engine for other settings than the
    // level and the LFO's speed.
    bool settingsDiffer() const noexcept;

    // The level's lowest setting, which silences the output.
    static constexpr float levelFloor = -60.0f;
    // The level the engine is given: far below audibility at the floor.
    float engineLevel() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViravIzeProcessor)
};
