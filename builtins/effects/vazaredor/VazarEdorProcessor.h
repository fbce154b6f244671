#pragma once

#include "builtins/effects/common/BuiltinEffect.h"
#include "core/AudioThreadEvents.h"

#include <array>

class VazarEdorEditor; // the GUI layer's (gui/builtins)

// One channel's chain of up to ten second-order allpass stages
// (a + b z^-1 + z^-2) / (1 + b z^-1 + a z^-2) with feedback around it and a
// dry/wet blend. The coefficients follow frequency (a fraction of the
// sample rate) and resonance every updateInterval samples. Audio thread.
//
// Each stage is a normalised lattice (reflection coefficients a and
// b / (1 + a)): its two steps are rotations, so a sweep or a change of
// resonance, however fast, cannot add energy to its state, where the direct
// form's narrow notches swell when their coefficients move under feedback.
// At rest it is the same allpass.
struct VazarEdorAllpassChain
{
    static constexpr int maxStages = 10;

    int stages = 4;
    float frequency = 800.0f;
    float resonance = 1.0f;
    float feedback = 0.0f;
    float wet = 0.5f;
    float dry = 0.5f;
    int updateInterval = 8;
    int updateCounter = -1;
    float a = 0.0f, b = 0.0f;
    // The lattice's reflection coefficients (k) and their cosines (c).
    float k1 = 0.0f, c1 = 1.0f, k2 = 0.0f, c2 = 1.0f;
    float lastOutput = 0.0f;

    struct Stage
    {
        float s0 = 0.0f, s1 = 0.0f;
    };

    std::array<Stage, maxStages> stageState{};

    void process (float& sample) noexcept;
    void updateCoefficients() noexcept;

    // The stages' coefficients a and b for a frequency (a fraction of the
    // sample rate) and a resonance.
    static void coefficientsFor (float frequency, float resonance, float& a, float& b) noexcept;
    // The stages and the loop silent; the coefficients are made again at
    // the next sample.
    void clear() noexcept;
};
// The parameters, each once: its field, the field's type, its ID and its row
// (ParameterTable.h).
// clang-format off
#define PLEXA_VAZAREDOR_PARAMETERS(field, unbound) \
    field (numStages, int, "numStages", wholeRow ("Stages", 1, 10, 4)) \
    field (lfoRate, float, "lfoRate", decimalRow ("Rate", {0.0f, 10.0f, 0.0f, 0.3f}, 0.25f, "Hz")) \
    field (lfoShape, float, "lfoShape", decimalRow ("Skew", {0.25f, 1.25f, 0.0f, 0.5f}, 0.5f)) \
    field (depth, float, "depth", decimalRow ("Depth", {0.0f, 100.0f, 0.5f, 1.0f}, defaultDepth, "%").scaled (0.01f)) \
    field (frequency, float, "frequency", decimalRow ("Freq", {50.0f, 5000.0f, 0.0f, 1.0f}, 800.0f, "Hz")) \
    field (resonance, float, "resonance", decimalRow ("Res", {0.1f, 10.0f, 0.0f, 0.3f}, 1.0f)) \
    field (feedback, float, "feedback", decimalRow ("Fback", {-99.0f, 99.0f, 0.5f, 1.0f}, 0.0f, "%").scaled (0.01f)) \
    field (mix, float, "mix", decimalRow ("Mix", {0.0f, 100.0f, 0.5f, 1.0f}, 50.0f, "%").scaled (0.01f))
// clang-format on

// VazarEDOR's eight parameters: the stage count, the LFO's rate in hertz and
// skew, and depth, base frequency, resonance, feedback and mix (percentages
// as fractions).
class VazarEdorParameters : public EffectParameterRecord
{
public:
    PLEXA_PARAMETER_DECLARATIONS (VazarEdorParameters, PLEXA_VAZAREDOR_PARAMETERS)

    // The depth in percent a new instance has.
    static constexpr float defaultDepth = 50.0f;

    VazarEdorParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processorListener);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();
};

// The built-in "VazarEDOR": a phaser of 1 to 10 allpass stages a channel,
// swept together by one LFO (a skewed triangle mapped exponentially from
// 32 Hz up to about 22 kHz above a base frequency), with named presets kept
// as XML files. It remembers the last preset's name and whether a parameter
// changed since, and tells its editor through change messages.
//
// Base frequency, resonance, feedback and mix glide over 0.1 s, one step
// per LFO step, so no change of them, however fast, kicks the allpasses or
// the loop; a stage the count leaves out starts again from silence.
//
// Threads. processBlock runs on the audio thread without allocating, locking
// or posting; it copies the record into the chains at each block start.
// parameterChanged on any thread writes atomics and raises the change notice
// (delivered on the message thread). Preset names, files and states belong
// to the message thread (or the host's state thread); the name is guarded
// by its own lock, never taken by the audio thread.
class VazarEdorProcessor : public BuiltinEffectProcessor, public juce::ChangeBroadcaster
{
public:
    static constexpr BuiltinInfo info{"VazarEDOR", BuiltinInfo::Kind::audioEffect, 2, 2, false, false, BuiltinInfo::Editions::currentOnly};
    using Editor = VazarEdorEditor;

    static constexpr int lfoInterval = 8;

    explicit VazarEdorProcessor (const juce::PluginDescription& description);
    ~VazarEdorProcessor() override;

    // Stores the rate and the LFO's step for it, and starts afresh (reset).
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    // The rendering thread (or one that does not play): the chains silent,
    // the LFO and its counters back to their start.
    void reset() override;
    // Any thread: how long the stages and their loop ring at the settings,
    // wherever the sweep stands.
    double getTailLengthSeconds() const override;

    // Audio thread: no allocation, no locks, no messages.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    void parameterChanged (const juce::String& id, float value) override;

    // "VazarEDOR" with "presetName" (the label, so a modified preset keeps
    // its "*") around the parameter tree ("Parameters"); "depthChanged" once
    // the depth has left its default (older readers pass over it).
    std::unique_ptr<juce::XmlElement> createStateXml();

    // The preset name from "presetName" ("NO NAME" without one), then the
    // parameters from a "Parameters" child when there is one, sweeping as
    // the saving instance did; not modified afterwards.
    void loadStateXml (const juce::XmlElement& element);

    void getStateInformation (juce::MemoryBlock& destData) override;

    // Data that is not XML changes nothing.
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Writes the preset under the file's name (without extension), which
    // becomes the preset name. An existing file is replaced only once the
    // new one is written whole, so a failed save keeps the old preset.
    // False when it could not be written.
    bool savePresetFile (const juce::File& file);

    // Loads a preset file under its file name; false (nothing changed) when
    // it is not XML.
    bool loadPresetFile (const juce::File& file);

    // "*" and the preset name while modified, else the preset name.
    juce::String getPresetLabel() const;
    juce::String getPresetName() const;
    bool isModified() const noexcept { return modified.load(); }

    VazarEdorParameters& getEffectParameters() noexcept { return parameters; }

    // Audio-thread state, for tests between blocks.
    const VazarEdorAllpassChain& getChain (int channel) const noexcept { return channel == 0 ? leftChain : rightChain; }
    float getDepthFactor() const noexcept { return depthFactor.load(); }
    double getLfoIncrement() const noexcept { return lfoIncrement.load(); }
    double getLfoPhase() const noexcept { return lfoPhase; }
    float getSweep() const noexcept { return sweep; }

    // Sends a pending change message now, for tests without a message loop.
    void deliverPendingChange() { audioThreadEvents.deliverPending(); }

private:
    static constexpr const char* depthChangedAttribute = "depthChanged";

    VazarEdorParameters parameters;

    juce::CriticalSection presetLock;
    juce::String presetName;
    std::atomic<bool> modified{false};
    std::atomic<bool> loading{false};

    std::atomic<float> storedSampleRate{44100.0f};
    // Whether the depth has left its default since the instance was made
    // (or as the last state read says); until then the factor is 1.
    std::atomic<bool> depthChanged{false};
    std::atomic<float> depthFactor{1.0f};
    // In double: at the slow end of the rate's range a step is smaller than
    // half a float's spacing beyond 0.125, and the sweep would stand still
    // there (or run at twice its rate just below).
    std::atomic<double> lfoIncrement{0.25};
    std::atomic<float> lfoSkew{0.5f};

    // Audio thread. What the chains are given glides towards the record,
    // a step per LFO step.
    static constexpr double glideSeconds = 0.1;
    juce::LinearSmoothedValue<float> offsetGlide, resonanceGlide, feedbackGlide, wetGlide;
    // Where the glides stood at the last block's end, for the tail on any
    // thread.
    std::atomic<float> offsetNow{0.0f}, resonanceNow{0.0f}, feedbackNow{0.0f}, wetNow{0.5f};
    void storeGlidePositions() noexcept;
    float sweep = 0.0f;
    int lfoCounter = -1;
    double lfoPhase = 0.0;
    VazarEdorAllpassChain leftChain, rightChain;

    AudioThreadEvents audioThreadEvents{30};
    AudioThreadEvents::ChangeNotice changeNotice{audioThreadEvents, *this};

    void setPresetName (const juce::String& name);
    void followDepth() noexcept;
    void updateLfoIncrement() noexcept;
    void applyToChains() noexcept;
    void prepareGlides (double sampleRate) noexcept;
    float baseFrequency (double sampleRate) const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VazarEdorProcessor)
};
