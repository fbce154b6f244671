#pragma once

#include "builtins/effects/common/BuiltinEffect.h"

class DudiRevoEditor; // the GUI layer's (gui/builtins)

// The parameters, each once: its field, the field's type, its ID and its row
// (ParameterTable.h).
// clang-format off
#define PLEXA_DUDIREVO_PARAMETERS(field, unbound) \
    field (roomSize, float, "roomSize", decimalRow (nullptr, {0.0f, 1.0f}, 0.5f).labelled ("Room Size")) \
    field (damping, float, "damping", decimalRow (nullptr, {0.0f, 1.0f}, 0.5f).labelled ("Damping")) \
    field (wetLevel, float, "wetLevel", decimalRow (nullptr, {0.0f, 1.0f}, 0.33f).labelled ("Wet Level")) \
    field (dryLevel, float, "dryLevel", decimalRow (nullptr, {0.0f, 1.0f}, 0.4f).labelled ("Dry Level")) \
    field (width, float, "width", decimalRow (nullptr, {0.0f, 1.0f}, 1.0f).labelled ("Width")) \
    field (freezeMode, bool, "freezeMode", wholeRow (nullptr, 0, 1, 0))
// clang-format on

// DudiRevo's six parameters: the five levels and sizes of juce::Reverb
// (0..1) and its freeze switch.
class DudiRevoParameters : public EffectParameterRecord
{
public:
    PLEXA_PARAMETER_DECLARATIONS (DudiRevoParameters, PLEXA_DUDIREVO_PARAMETERS)

    DudiRevoParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processorListener);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();

    // The reverb's settings as the record holds them.
    juce::Reverb::Parameters toReverbParameters() const noexcept;
};

// The built-in "DudiRevo": juce::Reverb (parallel combs and series
// allpasses) with its six settings as parameters. A mono block goes through
// the mono path; channels beyond the second come out silent.
//
// Threads. juce::Reverb takes its settings without a lock, so a change on
// another thread only writes the record and raises a flag; the audio thread
// hands the settings over at the start of the next block (the reverb glides
// to them over 10 ms). processBlock allocates nothing and takes no lock.
class DudiRevoProcessor : public BuiltinEffectProcessor
{
public:
    static constexpr BuiltinInfo info{"DudiRevo", BuiltinInfo::Kind::audioEffect, 2, 2, false, false};
    using Editor = DudiRevoEditor;

    explicit DudiRevoProcessor (const juce::PluginDescription& description);
    ~DudiRevoProcessor() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void reset() override;
    // Any thread: the longest comb's decay at the current room size, heard
    // through the wet level; while frozen endless once the reverb has taken
    // anything in, none before.
    double getTailLengthSeconds() const override;

    // Audio thread: no allocation, no locks.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    DudiRevoParameters& getEffectParameters() noexcept { return parameters; }

    // The settings the reverb runs with (read it on the audio thread, or
    // while nothing plays).
    const juce::Reverb::Parameters& getReverbParameters() const noexcept { return reverb.getParameters(); }

private:
    DudiRevoParameters parameters;
    juce::Reverb reverb;
    std::atomic<bool> settingsChanged{false};
    // The reverb has taken sound in since it was last cleared (written by
    // the audio thread).
    std::atomic<bool> holding{false};

    void applyPendingSettings() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DudiRevoProcessor)
};
