#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

// The 24 automatable parameters of the VERORid phrase player and the plain
// working copy of them that its audio code reads. The working copy is
// written by one listener per field on whichever thread changes the
// parameter; the audio thread reads the fields without a lock.
class VeroRidParameters
{
public:
    // In the order of the parameter layout (and of the saved tree).
    static constexpr const char* parameterIds[] = {
        "trackNumber",
        "keyNote",
        "fromBar",
        "barCount",
        "loopMode",
        "ratioNumerator",
        "ratioDenominator",
        "speedMultiplier",
        "passNotes",
        "cc127",
        "passPB",
        "passCC",
        "keyTranspose",
        "transposeOffset",
        "minOutputNote",
        "maxOutputNote",
        "excludeRange",
        "velocityScale",
        "velocityOffset",
        "msecOffset",
        "prevMidi",
        "nextMidi",
        "prevTrack",
        "nextTrack"};
    static constexpr int numParameters = 24;

    enum LoopMode
    {
        oneShot = 0,
        loopPerKey = 1,
        loop = 2,
        oneShotPerKey = 3
    };

    enum KeyTranspose
    {
        playOnly = 0,
        keyTpose = 1,
        polyTpose = 2
    };

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Registers processorListener on all 24 parameters, then the working
    // copy's listeners, so the copy is current when the processor reacts.
    VeroRidParameters (juce::AudioProcessorValueTreeState& state,
                       juce::AudioProcessorValueTreeState::Listener& processorListener);
    ~VeroRidParameters();

    // The working copy: fractions for trackNumber, fromBar and barCount,
    // factors (1.0 = 100 %) for speed and the velocity values, milliseconds
    // for msecOffset.
    std::atomic<float> trackNumber{0.0f};
    std::atomic<int> keyNote{60};
    std::atomic<float> fromBar{0.0f};
    std::atomic<float> barCount{0.0f};
    std::atomic<int> loopMode{loopPerKey};
    std::atomic<int> ratioNumerator{1};
    std::atomic<int> ratioDenominator{1};
    std::atomic<float> speed{1.0f};
    std::atomic<float> msecOffset{0.0f};
    std::atomic<float> velocityScale{1.0f};
    std::atomic<float> velocityOffset{0.0f};
    std::atomic<bool> passNotes{false};
    std::atomic<bool> cc127{false};
    std::atomic<bool> passPB{false};
    std::atomic<bool> passCC{false};
    std::atomic<int> keyTranspose{polyTpose};
    std::atomic<int> transposeOffset{0};
    std::atomic<int> minOutputNote{0};
    std::atomic<int> maxOutputNote{127};
    std::atomic<bool> excludeRange{false};

private:
    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::AudioProcessorValueTreeState::Listener& processor;

    struct Binding
    {
        const char* parameterId;
        std::unique_ptr<juce::AudioProcessorValueTreeState::Listener> listener;
    };

    std::vector<Binding> workingCopyListeners;

    JUCE_DECLARE_NON_COPYABLE (VeroRidParameters)
};
