// DudiRevo measured: its parameters reaching the framework's reverb (freeze
// among them, unknown IDs ignored), the mono and multi-channel paths, and
// reverberation times from impulse responses against the combs' own.
#include "EffectTestSupport.h"
#include "ReverbMeasurements.h"

#include "builtins/effects/dudirevo/DudiRevoProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace EffectTestSupport;
using namespace ReverbMeasurements;
using P = DudiRevoParameters;

namespace
{
// Compares with exact float equality, so a setting that gets rounded or scaled on its way to the
// reverb counts as different.
bool sameSettings (const juce::Reverb::Parameters& a, const juce::Reverb::Parameters& b)
{
    return a.roomSize == b.roomSize && a.damping == b.damping && a.wetLevel == b.wetLevel && a.dryLevel == b.dryLevel && a.width == b.width && a.freezeMode == b.freezeMode;
}

void processSilentBlock (juce::AudioProcessor& effect)
{
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    effect.processBlock (block, midi);
}
} // namespace

TEST (DudiRevo, ParametersReachTheReverbOneFieldAtATime)
{
    auto effect = createPrepared<DudiRevoProcessor> ("DudiRevo", {}, 48000.0, 512);

    // A new effect runs with a new reverb's settings.
    EXPECT_TRUE (sameSettings (effect->getReverbParameters(), juce::Reverb::Parameters()));

    struct Case
    {
        const char* id;
        float value;
        // A pointer to member, so one loop can patch whichever reverb field the case is about.
        float juce::Reverb::Parameters::*field;
        float expected;
    };

    // The cases share one effect, so settings pile up: by the third, roomSize 0.9 and damping 0.1
    // are still expected. Freeze is switched on and then off again to show that it also lets go.
    const Case cases[] = {
        {P::roomSizeId, 0.9f, &juce::Reverb::Parameters::roomSize, 0.9f},
        {P::dampingId, 0.1f, &juce::Reverb::Parameters::damping, 0.1f},
        {P::wetLevelId, 0.7f, &juce::Reverb::Parameters::wetLevel, 0.7f},
        {P::dryLevelId, 0.0f, &juce::Reverb::Parameters::dryLevel, 0.0f},
        {P::widthId, 0.25f, &juce::Reverb::Parameters::width, 0.25f},
        {P::freezeModeId, 1.0f, &juce::Reverb::Parameters::freezeMode, 1.0f},
        {P::freezeModeId, 0.0f, &juce::Reverb::Parameters::freezeMode, 0.0f},
    };

    for (auto& c : cases)
    {
        // Taken before the change and patched in one field only, this copy also catches a value
        // that lands in the wrong field or disturbs another.
        auto before = effect->getReverbParameters();
        setParameter (*effect, c.id, c.value);
        // A block runs before the settings are read back, so the check doesn't depend on whether
        // they are handed over at once or during processing.
        processSilentBlock (*effect);

        before.*c.field = c.expected;
        EXPECT_TRUE (sameSettings (effect->getReverbParameters(), before)) << c.id << " " << c.value;
    }

    // A notice for another ID changes nothing.
    const auto before = effect->getReverbParameters();
    effect->parameterChanged ("level", 0.3f);
    processSilentBlock (*effect);
    EXPECT_TRUE (sameSettings (effect->getReverbParameters(), before));
    EXPECT_EQ (savedState (*effect)->getTagName(), "DudiRevo");
}

// Runs the effect and a bare juce::Reverb with equal settings over the same noise and expects
// identical samples.
TEST (DudiRevo, MonoBlocksTakeTheMonoPathAndFurtherChannelsAreSilenced)
{
    juce::Random random (12);
    auto noise = [&random] (juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, random.nextFloat() - 0.5f);
    };

    for (int channels : {1, 2, 4})
    {
        auto effect = createPrepared<DudiRevoProcessor> ("DudiRevo", {{P::roomSizeId, 0.8f}}, 48000.0, 512);

        juce::Reverb reference;
        auto settings = juce::Reverb::Parameters();
        settings.roomSize = 0.8f;
        reference.setParameters (settings);
        // The rate is set last because that call puts the reverb's smoothed values straight at
        // their targets; set earlier, the new room size would still be gliding in over the first
        // samples.
        reference.setSampleRate (48000.0);

        juce::AudioBuffer<float> buffer (channels, 4800);
        noise (buffer);
        // At most two channels, as the reverb handles no more. The copy is made before either side
        // runs, since both work in place.
        juce::AudioBuffer<float> expected (juce::jmin (channels, 2), 4800);

        for (int ch = 0; ch < expected.getNumChannels(); ++ch)
            expected.copyFrom (ch, 0, buffer, ch, 0, 4800);

        if (channels == 1)
            reference.processMono (expected.getWritePointer (0), 4800);
        else
            reference.processStereo (expected.getWritePointer (0), expected.getWritePointer (1), 4800);

        juce::MidiBuffer midi;
        effect->processBlock (buffer, midi);

        // For channels 2 and 3 the conditional yields 0 without reading the reference, which has
        // no such channels. ASSERT ends the test at the first mismatch instead of reporting
        // thousands.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 4800; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), ch < 2 ? expected.getSample (ch, i) : 0.0f) << channels << " channels, channel " << ch << " sample " << i;
    }
}

TEST (DudiRevo, ReverberationTimesLieWithinThoseOfItsCombs)
{
    // Undamped, each comb of L frames loses its feedback f = 0.7 + 0.28 x
    // room size per pass, so it falls by 60 dB in 3 L / -log10 (f) frames;
    // the sum of the eight lies between the shortest comb's time and the
    // longest's.
    constexpr double rate = 48000.0;
    std::cout << "DudiRevo  roomSize  shortest comb  longest comb  measured RT60 (s, 48 kHz, damping 0)\n";

    for (auto roomSize : {0.2f, 0.5f, 0.8f, 0.95f})
    {
        auto effect = createPrepared<DudiRevoProcessor> ("DudiRevo", {{P::roomSizeId, roomSize}, {P::dampingId, 0.0f}, {P::wetLevelId, 1.0f}, {P::dryLevelId, 0.0f}}, rate, 512);
        const auto feedback = 0.7 + 0.28 * roomSize;
        // The tuning is a length in frames at 44.1 kHz, scaled with integer division: 1116 becomes
        // 1214 frames at 48 kHz. With room size 0.8 the feedback is 0.924, giving about 2.21 s for
        // the shortest comb and 3.25 s for the longest.
        auto combTime = [&] (int tuning)
        { return 3.0 * (double) ((int) rate * tuning / 44100) / -std::log10 (feedback) / rate; };

        // The right channel's combs are each 23 frames longer than the left's, so the upper limit
        // takes that spread in.
        const auto shortest = combTime (1116), longest = combTime (1617 + 23);
        // Half as long again as the slowest comb needs, plus 0.2 s, so the decay fits inside the
        // recording.
        const auto response = impulseResponse (*effect, 0, (int) (rate * (longest * 1.5 + 0.2)));
        // Both channels are measured in a band around 1 kHz and averaged, which is why the limits
        // span the combs of both sides.
        const auto measured = 0.5 * (rt60 (filtered (response[0], juce::IIRCoefficients::makeBandPass (rate, 1000.0, 1.0)), rate) + rt60 (filtered (response[1], juce::IIRCoefficients::makeBandPass (rate, 1000.0, 1.0)), rate));
        std::cout << "          " << roomSize << "  " << shortest << "  " << longest << "  " << measured << "\n";
        // A tenth of slack at each end: at room size 0.8, roughly 1.99 s to 3.58 s passes.
        EXPECT_GE (measured, 0.9 * shortest) << roomSize;
        EXPECT_LE (measured, 1.1 * longest) << roomSize;
    }
}

TEST (DudiRevo, FreezeHoldsTheTailAndTakesNoNewInput)
{
    // With the dry level at 0 the output is reverb alone; otherwise the noise fed in later would
    // raise the measured level by itself.
    auto effect = createPrepared<DudiRevoProcessor> ("DudiRevo", {{P::dryLevelId, 0.0f}}, 48000.0, 512);
    juce::Random random (2);
    juce::AudioBuffer<float> buffer (2, 24000);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);

    // Half a second of noise fills the reverb first, so there is a tail to hold when freeze goes
    // on.
    render (*effect, buffer, 512);
    setParameter (*effect, P::freezeModeId, 1.0f);

    // The frozen tail keeps its level, and noise fed in later is not
    // taken into it.
    std::vector<double> levels;

    // Each round lasts 24000 frames, half a second at 48 kHz: rounds 0 and 1 are fed silence,
    // rounds 2 and 3 noise.
    for (int second = 0; second < 4; ++second)
    {
        buffer.clear();

        if (second >= 2)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);

        render (*effect, buffer, 512);
        levels.push_back (buffer.getRMSLevel (0, 0, buffer.getNumSamples()));
    }

    // Rules out a silent tail, for which the ratio below would mean nothing.
    EXPECT_GT (levels[1], 0.01);
    // Compares the second silent round with the second noisy one, leaving out round 0, where
    // freeze has only just been switched on.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (levels[3] / levels[1]), 0.0, 0.5);
}
