#pragma once

#include "builtins/effects/common/BuiltinEffect.h"
#include "core/AudioThreadEvents.h"
#include "core/Curves.h"
#include "core/TempoSyncedPhasor.h"

class VoduReverEditor; // the GUI layer's (gui/builtins)

// The parameters, each once: its field, the field's type, its ID and its row
// (ParameterTable.h).
// clang-format off
#define PLEXA_VODUREVER_PARAMETERS(field, unbound) \
    field (beatDiv, int, "beatDiv", wholeRow ("Beat Div", 0, TempoSyncedPhasor::numDivisions - 1, 5)) \
    field (depth, float, "depth", decimalRow ("Depth", {0.0f, 100.0f, 0.5f, 1.0f}, 100.0f, "%").scaled (0.01f)) \
    field (smoothing, float, "smoothing", decimalRow ("Smooth", {0.0f, 1.0f, 0.0f, 1.0f}, 1.0f))
// clang-format on

// Vodu Rever's parameters: the cycle's musical length (a TempoSyncedPhasor
// division index, 0 "8 Bars" .. 7 "1/4 Beat"), the depth as a fraction and
// the smoothing switch (on above 0.5).
class VoduReverParameters : public EffectParameterRecord
{
public:
    PLEXA_PARAMETER_DECLARATIONS (VoduReverParameters, PLEXA_VODUREVER_PARAMETERS)

    VoduReverParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processorListener);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();

    // The names of the divisions, as the editor lists them.
    static const juce::StringArray& getDivisionNames();
};

// The built-in "Vodu Rever": a gain that follows a user-drawn curve once per
// musical division, locked to the host's song position while it plays; the
// depth sets how far the gain dips, and optional 5 ms smoothing takes the
// edges off steep curves.
//
// Threads. processBlock runs on the audio thread and never allocates, locks
// or posts a message; the division and depth reach it through the record's
// fields. The curve and its 1024-entry table change on the message thread
// (editor, state restore) while the audio thread reads the table (its
// entries are atomics). The editor hears of each rendered block through a
// change message that a timer of this processor sends on the message thread.
class VoduReverProcessor : public BuiltinEffectProcessor, public juce::ChangeBroadcaster
{
public:
    static constexpr BuiltinInfo info{"Vodu Rever", BuiltinInfo::Kind::audioEffect, 2, 2, false, false};
    using Editor = VoduReverEditor;

    static constexpr int curveTableSize = 1024;

    explicit VoduReverProcessor (const juce::PluginDescription& description);
    ~VoduReverProcessor() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    // The rendering thread (or one that does not play): the cycle and the
    // glides back to where a new instance starts.
    void reset() override;

    // Audio thread: no allocation, no locks, no messages.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // A root "VoduRever" holding the curve ("Curve") and the parameter tree.
    void getStateInformation (juce::MemoryBlock& destData) override;

    // Takes the curve and the parameters from a state of this effect, each
    // only when the state has it; sends a change message in every case.
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Message thread: the curve and the table it renders into. Every edit of
    // the curve renders the table again.
    PiecewiseCurve& getGainCurve() noexcept { return gainCurve; }
    FunctionTable& getCurveTable() noexcept { return curveTable; }

    // A stored curve with more segments than this is refused (a drawn curve
    // has a handful).
    static constexpr int maxCurveSegments = 4096;

    // Where the cycle stood at the end of the last block (0..1).
    float getDisplayPhase() const noexcept { return displayPhase.load (std::memory_order_relaxed); }

    VoduReverParameters& getEffectParameters() noexcept { return parameters; }

    // Sends the change message of rendered blocks now, for tests that run
    // no message loop.
    void deliverPendingChange() { audioThreadEvents.deliverPending(); }

private:
    VoduReverParameters parameters;
    FunctionTable curveTable{curveTableSize};
    PiecewiseCurve gainCurve{PiecewiseCurve::risingLine};

    // Audio thread.
    TempoSyncedPhasor phasor;
    juce::LinearSmoothedValue<float> depthSmoother{1.0f};
    juce::LinearSmoothedValue<float> gainSmoother{0.0f};

    std::atomic<float> displayPhase{0.0f};
    // The editor follows the blocks at about the rate it can repaint.
    AudioThreadEvents audioThreadEvents{30};
    AudioThreadEvents::ChangeNotice blockRendered{audioThreadEvents, *this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoduReverProcessor)
};
