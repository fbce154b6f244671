#pragma once

#include "builtins/framework/ParameterListeners.h"
#include "builtins/instruments/FunctionTableLFO.h"

#include <array>
#include <atomic>
#include <memory>

// The sampler's 49 automatable parameters: their layout, a working copy of
// their values in the units the engine works in (one field per parameter,
// written by one listener each), the binding of the editor's controls, and
// the parameter elements of the saved state.
//
// The fields are written on whatever thread changes a parameter (the audio
// thread for host automation) and read by the audio thread; each is an atomic
// of a naturally atomic width. The three sample-set names belong to the
// message thread.
class VeskSamplerParameters
{
public:
    static constexpr int numParameters = 49;

    enum class ControlKind
    {
        slider,
        comboBox,
        button
    };

    // One row of the layout: the parameter's ID (also its name), its range,
    // default, unit label, the editor's caption and the kind of control the
    // editor binds to it.
    struct Info
    {
        const char* id;
        bool isInt;
        float minimum, maximum, step, skew;
        bool symmetricSkew;
        float defaultValue;
        const char* unit;
        const char* caption;
        ControlKind control;
    };

    static const std::array<Info, numParameters>& getInfos();

    // The index of the parameter with this ID, or -1.
    static int indexOf (const juce::String& id);

    // The value texts of the choice-like int parameters, in value order
    // (empty for the others).
    static juce::StringArray getChoiceTexts (const juce::String& id);

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Registers processorListener for every parameter first and the field
    // listeners after it, so that the tree (which calls a parameter's
    // listeners in the reverse order of registration) updates a field before
    // the processor reacts to the change.
    VeskSamplerParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processorListener);
    ~VeskSamplerParameters();

    // A "PARAM" element with "id" and then "value" (a double attribute).
    static std::unique_ptr<juce::XmlElement> makeParamElement (const juce::String& id, float value);

    // Appends to target the "PARAM" elements that a state saved before
    // parameters were stored as elements (its values were attributes of the
    // root) stands for. legacy is only read.
    static void convertLegacyState (juce::XmlElement& target, const juce::XmlElement& legacy);

    // "osc1SampleSelect" picks one of this many samples (or all of them).
    void setSampleSelectRange (int numSamples) noexcept;

    // The map index a value of "osc1SampleSelect" stands for with the current
    // range.
    int sampleSelectIndexFor (float value) const noexcept;

    // The working copy, in parameter order.
    std::atomic<int> polyphony{64};
    std::atomic<float> masterLevel{1.0f};
    std::atomic<int> pitchBendUpSemitones{2};
    std::atomic<int> pitchBendDownSemitones{-2};
    std::atomic<float> pbLagSec{0.01f};
    std::atomic<float> glideSecPerOctave{0.0f};
    std::atomic<float> ampVelocitySensitivity{0.5f};
    std::atomic<float> filterVelocitySensitivity{0.9f};
    std::atomic<FunctionTableLFO::Waveform> lfo1WaveformIndex{FunctionTableLFO::sine};
    std::atomic<FunctionTableLFO::Variation> lfo1VariationIndex{FunctionTableLFO::bipolar};
    std::atomic<int> lfo1SyncMode{0};
    std::atomic<bool> lfo1OneShot{false};
    std::atomic<float> lfo1Rate{5.0f};
    std::atomic<float> lfo1SyncRate{0.6f};
    std::atomic<float> lfo1Phase{0.0f};
    std::atomic<float> lfo1PitchDepth{0.0f};
    std::atomic<float> lfo1CutoffDepth{0.0f};
    std::atomic<float> lfo1AmpDepth{0.0f};
    std::atomic<float> mwPitchDepth{0.0f};
    std::atomic<float> mwCutoffDepth{0.0f};
    std::atomic<float> mwLfoPitchDepth{0.0f};
    std::atomic<float> mwLfoCutoffDepth{0.0f};
    std::atomic<float> mwLagSec{0.01f};
    juce::String osc1LibraryName, osc1SampleFolder, osc1SampleSet;
    std::atomic<int> osc1SampleMapIndex{-1};
    std::atomic<int> osc1VoiceModeIndex{0};
    std::atomic<int> osc1PitchAlgoIndex{0};
    std::atomic<int> osc1TimbreShiftSemitones{0};
    std::atomic<int> osc1PitchOffsetSemitones{0};
    std::atomic<int> osc1DetuneOffsetSemitones{0};
    std::atomic<float> osc1DetuneOffsetCents{0.0f};
    std::atomic<float> sampleStartFraction{0.0f};
    std::atomic<float> sampleStartRange{0.0f};
    std::atomic<bool> osc1PlayReverse{false};
    std::atomic<int> filterType{0};
    std::atomic<int> filterStages{0};
    std::atomic<float> filterGain{1.0f}; // linear
    std::atomic<float> filterCutoff{20000.0f};
    std::atomic<float> filterVelCutoff{0.0f};
    std::atomic<float> filterResonance{0.0f}; // dB
    std::atomic<float> filterEnvAmount{20000.0f};
    std::atomic<float> filterKeyTracking{0.6f};
    std::atomic<float> ampEgAttackTimeSeconds{0.0f};
    std::atomic<float> ampEgDecayTimeSeconds{0.0f};
    std::atomic<float> ampEgSustainLevel{1.0f};
    std::atomic<float> ampEgReleaseTimeSeconds{0.04f};
    std::atomic<float> filterEgAttackTimeSeconds{0.0f};
    std::atomic<float> filterEgDecayTimeSeconds{0.25f};
    std::atomic<float> filterEgSustainLevel{0.0f};
    std::atomic<float> filterEgReleaseTimeSeconds{9.0f};

private:
    juce::AudioProcessorValueTreeState& tree;
    juce::AudioProcessorValueTreeState::Listener* processorListener;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::Listener>, numParameters> listeners;
    FractionToIntegerListener* sampleSelectListener = nullptr;

    JUCE_DECLARE_NON_COPYABLE (VeskSamplerParameters)
};
