// VazarEDOR measured: unity magnitude of the chain at full mix, the notches
// of a still sweep, the LFO's rest, feedback at its limit over a minute of
// noise, and the preset name rules of states and preset files.
#include "EffectTestSupport.h"

#include "builtins/effects/vazaredor/VazarEdorProcessor.h"
#include "common/TestFolders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace EffectTestSupport;
using P = VazarEdorParameters;

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.141592653589793;

std::unique_ptr<VazarEdorProcessor> preparedPhaser()
{
    auto effect = create<VazarEdorProcessor> ("VazarEDOR");
    effect->setRateAndBufferSizeDetails (rate, 256);
    effect->prepareToPlay (rate, 256);
    return effect;
}

// The RMS of a steady sine's output after the chain has settled.
double sineLevel (VazarEdorProcessor& effect, double frequency)
{
    juce::AudioBuffer<float> buffer (2, 12000);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, (float) std::sin (2.0 * pi * frequency * i / rate));

    render (effect, buffer, 256);

    // Over whole periods, so the level of a low tone is exact too.
    const auto periods = std::floor (8000.0 * frequency / rate);
    const auto length = periods >= 1.0 ? (int) std::lround (periods * rate / frequency) : 8000;
    return buffer.getRMSLevel (0, 4000, length);
}

// The settings glide over 0.1 s; preparing again starts on them.
void startOnTheSettings (VazarEdorProcessor& effect)
{
    effect.prepareToPlay (rate, 256);
}

// A still sweep: no depth, no rate.
void holdSweep (VazarEdorProcessor& effect)
{
    setParameter (effect, P::depthId, 0.0f);
    setParameter (effect, P::lfoRateId, 0.0f);
}
} // namespace

TEST (VazarEdor, AtFullMixTheChainPassesEveryFrequencyAtUnity)
{
    for (int stages : {1, 4, 10})
    {
        auto effect = preparedPhaser();
        holdSweep (*effect);
        setParameter (*effect, P::mixId, 100.0f);
        setParameter (*effect, P::numStagesId, (float) stages);
        setParameter (*effect, P::resonanceId, 4.0f);
        startOnTheSettings (*effect);

        for (auto f : {50.0, 300.0, 1000.0, 4000.0, 15000.0})
            EXPECT_NEAR (sineLevel (*effect, f), std::sqrt (0.5), 1.0e-3) << stages << " stages at " << f << " Hz";
    }
}

TEST (VazarEdor, AStillSweepCutsOneNotchPerStage)
{
    // Half mix: each stage's phase runs through a whole turn, so N stages
    // cross N odd half turns below half the rate; the levels found by a
    // logarithmic sweep dip once for each.
    for (int stages : {1, 2, 4, 6})
    {
        auto effect = preparedPhaser();
        holdSweep (*effect);
        setParameter (*effect, P::numStagesId, (float) stages);
        setParameter (*effect, P::frequencyId, 1000.0f);

        std::vector<double> levels;
        for (auto f = 20.0; f < 23000.0; f *= 1.01)
            levels.push_back (sineLevel (*effect, f));

        int notches = 0;
        for (size_t i = 1; i + 1 < levels.size(); ++i)
            if (levels[i] < levels[i - 1] && levels[i] <= levels[i + 1] && levels[i] < 0.2)
                ++notches;

        EXPECT_EQ (notches, stages);
    }
}

TEST (VazarEdor, AStillSweepCutsItsNotchesWhereTheStagesPhaseIsAnOddHalfTurn)
{
    // The notches of half mix lie where N stages turn the phase by an odd
    // number of half turns. Each stage is the allpass (a + b/z + 1/z^2) /
    // (1 + b/z + a/z^2), its coefficients worked out here from the sweep
    // (32 Hz at rest plus the base frequency, as a fraction of the rate) and
    // the resonance: a notch out of place means a wrong coefficient.
    struct Case
    {
        int stages;
        float frequency, resonance;
    };

    for (const auto& c : { Case { 1, 1000.0f, 1.0f }, Case { 4, 400.0f, 1.0f }, Case { 6, 2500.0f, 3.0f }, Case { 3, 800.0f, 0.3f } })
    {
        const auto x = (double) juce::jlimit (0.001f, 0.982f, 32.0f / (float) rate + c.frequency / (float) rate);
        const auto d = std::max (1.0050546 - 0.7760079 * x, 0.6167521 * x + 0.41953653);
        const auto D = 2.0 * d * c.resonance;
        const auto q = x * x;
        const auto g = (x - q) / D + 0.25;
        const auto a = ((q - x) / D + 0.25) / g;
        const auto b = (x < 0.5 ? 2.0 * q - 0.5 : 2.0 * (2.0 * x - q) - 1.5) / g;

        // The chain's phase, unwrapped along a fine grid; a notch wherever it
        // crosses an odd multiple of pi.
        auto chainPhase = [&] (double f)
        {
            const auto z1 = std::polar (1.0, -2.0 * pi * f / rate);
            const auto z2 = z1 * z1;
            return (double) c.stages * std::arg ((a + b * z1 + z2) / (1.0 + b * z1 + a * z2));
        };

        std::vector<double> expected;
        auto unwrapped = 0.0, previous = chainPhase (1.0);

        for (auto f = 1.0; f < 0.45 * rate; f += 1.0)
        {
            const auto phase = chainPhase (f);
            auto step = phase - previous;
            step -= 2.0 * pi * std::round (step / (2.0 * pi));
            const auto next = unwrapped + step;

            if (std::floor ((std::abs (next) - pi) / (2.0 * pi)) != std::floor ((std::abs (unwrapped) - pi) / (2.0 * pi)) && std::abs (next) > std::abs (unwrapped))
                expected.push_back (f);

            unwrapped = next;
            previous = phase;
        }

        ASSERT_FALSE (expected.empty());

        for (auto notch : expected)
        {
            // Where a sine of a few periods measures its level well.
            if (notch < 150.0 || notch > 12000.0)
                continue;

            auto effect = preparedPhaser();
            holdSweep (*effect);
            setParameter (*effect, P::numStagesId, (float) c.stages);
            setParameter (*effect, P::frequencyId, c.frequency);
            setParameter (*effect, P::resonanceId, c.resonance);
            startOnTheSettings (*effect);

            const auto at = sineLevel (*effect, notch);
            EXPECT_LT (at, 0.05) << c.stages << " stages, " << c.frequency << " Hz: no notch at " << notch << " Hz";
            EXPECT_GT (sineLevel (*effect, notch * 0.9), 1.5 * at) << c.stages << " stages: the notch at " << notch << " Hz is not there";
            EXPECT_GT (sineLevel (*effect, notch * 1.1), 1.5 * at) << c.stages << " stages: the notch at " << notch << " Hz is not there";
        }
    }
}

TEST (VazarEdor, TheLfoRestsAtTheBaseFrequency)
{
    // Rate 0: the phase decays by 0.999 every 8 samples and snaps to 0 at
    // 0.01; the chains then rest at (32 Hz + base) / rate. Depth 0 gives
    // the same at once.
    auto effect = preparedPhaser();
    setParameter (*effect, P::lfoRateId, 5.0f);
    juce::AudioBuffer<float> buffer (2, 1000);
    buffer.clear();
    render (*effect, buffer, 256);
    ASSERT_NE (effect->getLfoPhase(), 0.0f);

    setParameter (*effect, P::lfoRateId, 0.0f);
    EXPECT_EQ (effect->getLfoIncrement(), 0.0f);

    juce::AudioBuffer<float> long_ (2, 8 * 5000);
    long_.clear();
    render (*effect, long_, 256);
    EXPECT_EQ (effect->getLfoPhase(), 0.0f);
    EXPECT_FLOAT_EQ (effect->getChain (0).frequency, (32.0f + 800.0f) / (float) rate);

    auto still = preparedPhaser();
    setParameter (*still, P::depthId, 0.0f);
    render (*still, buffer, 256);
    EXPECT_FLOAT_EQ (still->getChain (1).frequency, (32.0f + 800.0f) / (float) rate);

    // The depth factor is 1 at the default depth, a new instance's and one
    // brought back there by hand, from the audio thread or by a state; any
    // other depth brings its root. One setting plays alike wherever it is.
    auto fresh = preparedPhaser();
    EXPECT_EQ (fresh->getDepthFactor(), 1.0f);
    setParameter (*fresh, P::depthId, 25.0f);
    EXPECT_FLOAT_EQ (fresh->getDepthFactor(), 0.5f);
    EXPECT_FLOAT_EQ (fresh->getLfoIncrement(), 2.0f * 0.25f / (48000.0f / 8.0f));
    setParameter (*fresh, P::depthId, 50.0f);
    EXPECT_EQ (fresh->getDepthFactor(), 1.0f);
    setParameter (*fresh, P::depthId, 50.5f);
    EXPECT_FLOAT_EQ (fresh->getDepthFactor(), std::sqrt (0.505f));

    auto* depth = fresh->getParameterTree().getParameter (P::depthId);
    fresh->setParameterFromAudioThread (depth->getParameterIndex(), depth->getDefaultValue());
    EXPECT_EQ (fresh->getDepthFactor(), 1.0f);

    juce::MemoryBlock atDefault, atQuarter;
    setParameter (*fresh, P::depthId, 25.0f);
    fresh->getStateInformation (atQuarter);
    preparedPhaser()->getStateInformation (atDefault);
    fresh->setStateInformation (atDefault.getData(), (int) atDefault.getSize());
    EXPECT_EQ (fresh->getDepthFactor(), 1.0f);
    fresh->setStateInformation (atQuarter.getData(), (int) atQuarter.getSize());
    EXPECT_FLOAT_EQ (fresh->getDepthFactor(), 0.5f);

    // The tail follows the sweep that plays: at the default depth that of
    // the whole range, as at 100 %.
    const auto ringing = [] (float depth)
    {
        auto effect = preparedPhaser();
        setParameter (*effect, P::numStagesId, 10.0f);
        setParameter (*effect, P::feedbackId, 99.0f);
        setParameter (*effect, P::resonanceId, 10.0f);
        setParameter (*effect, P::lfoRateId, 0.05f);
        setParameter (*effect, P::depthId, depth);
        return effect->getTailLengthSeconds();
    };
    EXPECT_EQ (ringing (P::defaultDepth), ringing (100.0f));
    EXPECT_NE (ringing (49.5f), ringing (100.0f));
}

TEST (VazarEdor, FeedbackAtItsLimitStaysBoundedForAMinuteOfNoise)
{
    for (auto feedback : {99.0f, -99.0f})
    {
        auto effect = preparedPhaser();
        setParameter (*effect, P::feedbackId, feedback);
        setParameter (*effect, P::resonanceId, 10.0f);
        setParameter (*effect, P::numStagesId, 10.0f);
        setParameter (*effect, P::lfoRateId, 10.0f);
        setParameter (*effect, P::depthId, 100.0f);
        setParameter (*effect, P::mixId, 100.0f);

        const auto peak = noisePeak (*effect, 60, 23);
        EXPECT_LT (peak, 100.0f) << feedback << " %";
    }
}

TEST (VazarEdor, StatesCarryThePresetLabel)
{
    struct Case
    {
        const char* name;
        const char* presetName; // null: no attribute
        bool withParameters;
        const char* expectedLabel;
    };

    // A label saved while modified keeps its "*" as part of the name, so the
    // loaded label shows exactly one; without a name it is "NO NAME".
    for (auto c : {Case{"plain", "Sweep", true, "Sweep"},
                   Case{"modified", "*Sweep", true, "*Sweep"},
                   Case{"nameless", nullptr, true, "NO NAME"},
                   Case{"name only", "Other", false, "*Other"}})
    {
        juce::XmlElement state ("VazarEDOR");
        if (c.presetName != nullptr)
            state.setAttribute ("presetName", c.presetName);

        if (c.withParameters)
        {
            auto* tree = state.createNewChildElement ("PARAMETERS");
            auto* param = tree->createNewChildElement ("PARAM");
            param->setAttribute ("id", P::mixId);
            param->setAttribute ("value", 80.0);
        }

        auto effect = preparedPhaser();
        setParameter (*effect, P::feedbackId, 30.0f);
        ASSERT_TRUE (effect->isModified());

        const auto data = toBinary (state);
        effect->setStateInformation (data.getData(), (int) data.getSize());

        EXPECT_EQ (effect->getPresetLabel(), c.expectedLabel) << c.name;
        EXPECT_FLOAT_EQ (getParameter (*effect, P::mixId), c.withParameters ? 80.0f : 50.0f) << c.name;
        // Parameters a state leaves out return to their defaults.
        EXPECT_FLOAT_EQ (getParameter (*effect, P::feedbackId), c.withParameters ? 0.0f : 30.0f) << c.name;
        EXPECT_EQ (effect->isModified(), ! c.withParameters) << c.name;
    }

    // A saved modified state stores the "*"; garbage changes nothing.
    auto effect = preparedPhaser();
    juce::XmlElement named ("VazarEDOR");
    named.setAttribute ("presetName", "Deep");
    effect->loadStateXml (named);
    setParameter (*effect, P::depthId, 70.0f);
    EXPECT_EQ (savedState (*effect)->getStringAttribute ("presetName"), "*Deep");
    EXPECT_EQ (savedState (*effect)->getChildElement (0)->getTagName(), "Parameters");

    const char garbage[] = "not xml at all";
    effect->setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_EQ (effect->getPresetLabel(), "*Deep");
}

TEST (VazarEdor, PresetFilesRoundTripUnderTheirFileNames)
{
    TemporaryFolder folder ("vazaredor");
    auto effect = preparedPhaser();
    setParameter (*effect, P::numStagesId, 7.0f);
    setParameter (*effect, P::feedbackId, -40.0f);
    ASSERT_EQ (effect->getPresetLabel(), "*");

    const auto file = folder / "Glass Swirl.xml";
    ASSERT_TRUE (effect->savePresetFile (file));
    EXPECT_EQ (effect->getPresetLabel(), "Glass Swirl");

    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VazarEDOR");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Glass Swirl");
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    // Loaded elsewhere, under the file's name whatever the file says.
    auto other = preparedPhaser();
    const auto renamed = folder / "Renamed.xml";
    ASSERT_TRUE (file.copyFileTo (renamed));
    ASSERT_TRUE (other->loadPresetFile (renamed));
    EXPECT_EQ (other->getPresetLabel(), "Renamed");
    EXPECT_FLOAT_EQ (getParameter (*other, P::numStagesId), 7.0f);
    EXPECT_FLOAT_EQ (getParameter (*other, P::feedbackId), -40.0f);
    EXPECT_EQ (other->getChain (0).stages, 4); // until the next block
    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    render (*other, buffer, 16);
    EXPECT_EQ (other->getChain (0).stages, 7);

    // A file that is not XML loads nothing.
    const auto broken = folder.write ("Broken.xml", "not a preset");
    EXPECT_FALSE (other->loadPresetFile (broken));
    EXPECT_EQ (other->getPresetLabel(), "Renamed");
}

TEST (VazarEdor, SavingOverAPresetReplacesItOnlyWhenTheNewOneIsWritten)
{
    TemporaryFolder folder ("vazaredor");
    auto effect = preparedPhaser();
    const auto file = folder / "Keep.xml";

    setParameter (*effect, P::mixId, 20.0f);
    ASSERT_TRUE (effect->savePresetFile (file));
    setParameter (*effect, P::mixId, 90.0f);
    EXPECT_EQ (effect->getPresetLabel(), "*Keep");
    ASSERT_TRUE (effect->savePresetFile (file));
    EXPECT_EQ (effect->getPresetLabel(), "Keep");
    EXPECT_EQ (juce::parseXML (file)->getChildElement (0)->getChildByAttribute ("id", P::mixId)->getDoubleAttribute ("value"), 90.0);
    EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFiles), 1);

    // A preset that cannot be replaced (its name taken by a folder here)
    // stays as it was, and the effect stays modified.
    const auto taken = folder / "Taken.xml";
    ASSERT_TRUE (taken.getChildFile ("inside.txt").create());
    setParameter (*effect, P::mixId, 10.0f);
    EXPECT_FALSE (effect->savePresetFile (taken));
    EXPECT_TRUE (taken.getChildFile ("inside.txt").existsAsFile());
    EXPECT_EQ (effect->getPresetLabel(), "*Keep");
    EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFiles), 1);
}
