#pragma once

#include "builtins/effects/common/BuiltinEffect.h"

class StereoGainEditor; // the GUI layer's (gui/builtins)

// The parameters, each once: its field, the field's type, its ID and its row
// (ParameterTable.h). The gains' rows use the table's range.
// clang-format off
#define PLEXA_STEREOGAIN_PARAMETERS(field, unbound) \
    field (leftGain, float, "leftGain", decimalRow ("Left", gainRange, 0.0f, "dB").asGain (minimumDecibels)) \
    field (rightGain, float, "rightGain", decimalRow ("Right", gainRange, 0.0f, "dB").asGain (minimumDecibels)) \
    field (linkLR, bool, "linkLR", wholeRow ("Link L/R", 0, 1, 1)) \
    field (monoOut, bool, "monoOut", wholeRow ("Mono Out", 0, 1, 0))
// clang-format on

// Stereo Gain's four parameters mirrored into fields: the gains as linear
// factors (exactly 0 at the lowest setting, -48 dB), the link and the mono
// switch.
class StereoGainParameters : public EffectParameterRecord
{
public:
    PLEXA_PARAMETER_DECLARATIONS (StereoGainParameters, PLEXA_STEREOGAIN_PARAMETERS)
    static constexpr float minimumDecibels = -48.0f;
    static constexpr float maximumDecibels = 12.0f;

    StereoGainParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processorListener);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();

    // The AAX build's older engine has neither the "monoOut" parameter nor
    // the fold: a stored "monoOut" is read by nothing and the output stays
    // stereo.
    static bool hasMonoSwitch() noexcept;
};

// The built-in "Stereo Gain": a gain per channel in decibels, ramped across
// a block when it changed since the last one, and an optional fold to mono
// that glides across the block it is switched in.
// The link switch is the editor's alone.
class StereoGainProcessor : public BuiltinEffectProcessor
{
public:
    static constexpr BuiltinInfo info{"Stereo Gain", BuiltinInfo::Kind::audioEffect, 2, 2, false, false};
    using Editor = StereoGainEditor;

    explicit StereoGainProcessor (const juce::PluginDescription& description);
    ~StereoGainProcessor() override;

    // Playback starts at the set gains, not ramping there from the last
    // block's.
    void prepareToPlay (double, int) override;
    void releaseResources() override {}

    // Audio thread: no allocation, no locks.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    StereoGainParameters& getEffectParameters() noexcept { return parameters; }

private:
    StereoGainParameters parameters;

    // The gains at the end of the last block (audio thread).
    float previousLeftGain = 1.0f;
    float previousRightGain = 1.0f;
    // Whether the last block ended folded to mono.
    bool previousMono = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoGainProcessor)
};
