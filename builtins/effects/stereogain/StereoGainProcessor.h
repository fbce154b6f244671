#pragma once

#include "builtins/effects/common/BuiltinEffect.h"

class StereoGainEditor; // the GUI layer's (gui/builtins)

// Stereo Gain's four parameters mirrored into fields: the gains as linear
// factors (exactly 0 at the lowest setting, -48 dB), the link and the mono
// switch.
class StereoGainParameters : public EffectParameterRecord
{
public:
    static constexpr const char* leftGainId = "leftGain";
    static constexpr const char* rightGainId = "rightGain";
    static constexpr const char* linkId = "linkLR";
    static constexpr const char* monoId = "monoOut";
    static constexpr float minimumDecibels = -48.0f;
    static constexpr float maximumDecibels = 12.0f;

    StereoGainParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processorListener);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();

    // The AAX build's older engine has neither the "monoOut" parameter nor
    // the fold: a stored "monoOut" is read by nothing and the output stays
    // stereo.
    static bool hasMonoSwitch() noexcept;

    std::atomic<float> leftGain{};
    std::atomic<float> rightGain{};
    std::atomic<bool> linkLR{};
    std::atomic<bool> monoOut{};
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
