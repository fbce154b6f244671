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

    // The working copy, in parameter order; each field starts at its row's
    // default.
    std::atomic<int> polyphony{};
    std::atomic<float> masterLevel{};
    std::atomic<int> pitchBendUpSemitones{};
    std::atomic<int> pitchBendDownSemitones{};
    std::atomic<float> pbLagSec{};
    std::atomic<float> glideSecPerOctave{};
    std::atomic<float> ampVelocitySensitivity{};
    std::atomic<float> filterVelocitySensitivity{};
    std::atomic<FunctionTableLFO::Waveform> lfo1WaveformIndex{};
    std::atomic<FunctionTableLFO::Variation> lfo1VariationIndex{};
    std::atomic<int> lfo1SyncMode{};
    std::atomic<bool> lfo1OneShot{};
    std::atomic<float> lfo1Rate{};
    std::atomic<float> lfo1SyncRate{};
    std::atomic<float> lfo1Phase{};
    std::atomic<float> lfo1PitchDepth{};
    std::atomic<float> lfo1CutoffDepth{};
    std::atomic<float> lfo1AmpDepth{};
    std::atomic<float> mwPitchDepth{};
    std::atomic<float> mwCutoffDepth{};
    std::atomic<float> mwLfoPitchDepth{};
    std::atomic<float> mwLfoCutoffDepth{};
    std::atomic<float> mwLagSec{};
    juce::String osc1LibraryName, osc1SampleFolder, osc1SampleSet;
    std::atomic<int> osc1SampleMapIndex{};
    std::atomic<int> osc1VoiceModeIndex{};
    std::atomic<int> osc1PitchAlgoIndex{};
    std::atomic<int> osc1TimbreShiftSemitones{};
    std::atomic<int> osc1PitchOffsetSemitones{};
    std::atomic<int> osc1DetuneOffsetSemitones{};
    std::atomic<float> osc1DetuneOffsetCents{};
    std::atomic<float> sampleStartFraction{};
    std::atomic<float> sampleStartRange{};
    std::atomic<bool> osc1PlayReverse{};
    std::atomic<int> filterType{};
    std::atomic<int> filterStages{};
    std::atomic<float> filterGain{}; // linear
    std::atomic<float> filterCutoff{};
    std::atomic<float> filterVelCutoff{};
    std::atomic<float> filterResonance{}; // dB
    std::atomic<float> filterEnvAmount{};
    std::atomic<float> filterKeyTracking{};
    std::atomic<float> ampEgAttackTimeSeconds{};
    std::atomic<float> ampEgDecayTimeSeconds{};
    std::atomic<float> ampEgSustainLevel{};
    std::atomic<float> ampEgReleaseTimeSeconds{};
    std::atomic<float> filterEgAttackTimeSeconds{};
    std::atomic<float> filterEgDecayTimeSeconds{};
    std::atomic<float> filterEgSustainLevel{};
    std::atomic<float> filterEgReleaseTimeSeconds{};

private:
    juce::AudioProcessorValueTreeState& tree;
    juce::AudioProcessorValueTreeState::Listener* processorListener;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::Listener>, numParameters> listeners;
    FractionToIntegerListener* sampleSelectListener = nullptr;

    JUCE_DECLARE_NON_COPYABLE (VeskSamplerParameters)
};
