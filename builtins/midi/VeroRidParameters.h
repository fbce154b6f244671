#pragma once

#include "builtins/framework/ParameterTable.h"

#include <atomic>
#include <memory>
#include <vector>

// The 25 automatable parameters of the VERORid phrase player and the plain
// working copy of them that its audio code reads. The working copy is
// written by one listener per field on whichever thread changes the
// parameter; the audio thread reads the fields without a lock.
class VeroRidParameters : public EffectParameterRecord
{
public:
    enum LoopMode
    {
        oneShot = 0,
        loopPerKey = 1,
        loop = 2,
        oneShotPerKey = 3
    };

    // The modes whose phrase ends at the loop's end (One-Shot, 1Shot/Key),
    // those that keys start and end (Loop/Key, 1Shot/Key), and those that
    // loop on (Loop/Key, Loop).
    static bool endsAtLoopEnd (int mode) noexcept { return mode == oneShot || mode == oneShotPerKey; }
    static bool followsKeys (int mode) noexcept { return mode == loopPerKey || mode == oneShotPerKey; }
    static bool loops (int mode) noexcept { return mode == loopPerKey || mode == loop; }

    enum KeyTranspose
    {
        playOnly = 0,
        keyTpose = 1,
        polyTpose = 2
    };

    // The parameters in the order of the saved tree: ID, name, range,
    // default and text of each.
    static const EffectParameterTable& parameterTable();

    // The entry, of count, that a fraction of trackNumber, fromBar or
    // barCount picks: the nearest of the evenly spread steps.
    static int indexAt (int count, float fraction) noexcept
    {
        return (int) ((float) (count - 1) * fraction + 0.5f);
    }

    // Registers processorListener on all 25 parameters, then the working
    // copy's listeners, so the copy is current when the processor reacts.
    VeroRidParameters (juce::AudioProcessorValueTreeState& state,
                       juce::AudioProcessorValueTreeState::Listener& processorListener);

    // The working copy: fractions for trackNumber, fromBar and barCount,
    // factors (1.0 = 100 %) for speed and the velocity values, milliseconds
    // for msecOffset.
    std::atomic<float> trackNumber{};
    std::atomic<int> keyNote{};
    std::atomic<float> fromBar{};
    std::atomic<float> barCount{};
    std::atomic<int> loopMode{};
    std::atomic<int> ratioNumerator{};
    std::atomic<int> ratioDenominator{};
    std::atomic<float> speed{};
    std::atomic<float> msecOffset{};
    std::atomic<float> velocityScale{};
    std::atomic<float> velocityOffset{};
    std::atomic<bool> passNotes{};
    std::atomic<bool> cc127{};
    std::atomic<bool> passPB{};
    std::atomic<bool> passCC{};
    std::atomic<int> keyTranspose{};
    std::atomic<int> transposeOffset{};
    std::atomic<int> minOutputNote{};
    std::atomic<int> maxOutputNote{};
    std::atomic<bool> excludeRange{};
    // The phrase plays as hard as the key that started it was struck.
    std::atomic<bool> velocityFromKey{};
};
