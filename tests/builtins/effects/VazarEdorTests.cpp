// VazarEDOR measured: unity magnitude of the chain at full mix, the notches
// of a still sweep, the LFO's rest, feedback at its limit over a minute of
// noise, and the preset name rules of states and preset files.
#include "EffectTestSupport.h"

#include "builtins/effects/vazaredor/VazarEdorProcessor.h"
#include "common/TestFolders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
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

// The depth set as a host sets it, or from the audio thread.
void setDepth (VazarEdorProcessor& effect, float depth, bool fromAudioThread)
{
    if (! fromAudioThread)
        return setParameter (effect, P::depthId, depth);

    auto* parameter = effect.getParameterTree().getParameter (P::depthId);
    effect.setParameterFromAudioThread (parameter->getParameterIndex(), parameter->convertTo0to1 (depth));
}

// Ways an instance comes to its depth, with the factor it sweeps by and
// whether its state says the depth changed.
struct DepthHistory
{
    const char* name;
    std::function<void (VazarEdorProcessor&)> make;
    float factor;
    bool changed;
};

const std::vector<DepthHistory>& depthHistories()
{
    static const std::vector<DepthHistory> histories{
        {"a new instance", [] (VazarEdorProcessor&) {}, 1.0f, false},
        {"a new instance written 50 %", [] (VazarEdorProcessor& e)
         { setDepth (e, 50.0f, false); },
         1.0f,
         false},
        {"a new instance written 50 % from the audio thread", [] (VazarEdorProcessor& e)
         { setDepth (e, 50.0f, true); },
         1.0f,
         false},
        {"moved to 25 %", [] (VazarEdorProcessor& e)
         { setDepth (e, 25.0f, false); },
         0.5f,
         true},
        {"moved and back to 50 %", [] (VazarEdorProcessor& e)
         { setDepth (e, 80.0f, false); setDepth (e, 50.0f, false); },
         std::sqrt (0.5f),
         true},
        {"moved and back to 50 % from the audio thread", [] (VazarEdorProcessor& e)
         { setDepth (e, 49.5f, true); setDepth (e, 50.0f, true); },
         std::sqrt (0.5f),
         true},
        {"moved and given a state at 50 % that says so", [] (VazarEdorProcessor& e)
         {
             auto saving = preparedPhaser();
             setDepth (*saving, 10.0f, false);
             setDepth (*saving, 50.0f, false);
             juce::MemoryBlock state;
             saving->getStateInformation (state);
             setDepth (e, 70.0f, false);
             e.setStateInformation (state.getData(), (int) state.getSize());
         },
         std::sqrt (0.5f),
         true},
        {"moved and given a new instance's state", [] (VazarEdorProcessor& e)
         {
             juce::MemoryBlock state;
             preparedPhaser()->getStateInformation (state);
             setDepth (e, 25.0f, false);
             e.setStateInformation (state.getData(), (int) state.getSize());
         },
         1.0f,
         false},
    };
    return histories;
}

// An instance that moved its depth away and back to the default and
// played: one whose factor a state must set as it says.
void usedAtTheDefault (VazarEdorProcessor& effect)
{
    setDepth (effect, 30.0f, false);
    setDepth (effect, 50.0f, false);
    juce::AudioBuffer<float> buffer (2, 4000);
    fillNoise (buffer, 9);
    render (effect, buffer, 256);
}

// What the effect plays prepared afresh: a quarter second of noise while the
// LFO climbs from the low end of its sweep.
juce::AudioBuffer<float> playedFromTheStart (VazarEdorProcessor& effect)
{
    effect.prepareToPlay (rate, 256);
    juce::AudioBuffer<float> buffer (2, 12000);
    fillNoise (buffer, 4);
    render (effect, buffer, 256);
    return buffer;
}

bool samePlay (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < 2; ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

// The tail an instance reports with its depth as make leaves it, then
// settings that ring long and a slow sweep.
double ringing (const std::function<void (VazarEdorProcessor&)>& make)
{
    auto effect = preparedPhaser();
    make (*effect);
    setParameter (*effect, P::numStagesId, 10.0f);
    setParameter (*effect, P::feedbackId, 99.0f);
    setParameter (*effect, P::resonanceId, 10.0f);
    setParameter (*effect, P::lfoRateId, 0.05f);
    return effect->getTailLengthSeconds();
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

    for (const auto& c : {Case{1, 1000.0f, 1.0f}, Case{4, 400.0f, 1.0f}, Case{6, 2500.0f, 3.0f}, Case{3, 800.0f, 0.3f}})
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

TEST (VazarEdor, TheLfoRunsAtItsRateFromEveryPhaseDownToTheSlowEndOfItsRange)
{
    // From phases across the whole cycle (reached by running at 7 Hz for
    // a while), each rate from the slow end of the knob to its top moves
    // the phase by 2 x rate per second (it runs from -1 to 1), within a
    // hundredth; the sweep follows it. The knob's skew puts a fifth of its
    // travel below 0.01 Hz.
    for (auto hz : {1.0e-6f, 1.5e-5f, 1.0e-4f, 1.0e-3f, 0.05f, 10.0f})
        for (auto before : {0, 1000, 3000, 5000, 7000, 9000, 11000})
        {
            auto effect = preparedPhaser();
            setParameter (*effect, P::depthId, 100.0f);
            setParameter (*effect, P::lfoRateId, 7.0f);
            juce::AudioBuffer<float> buffer (2, before + 1);
            buffer.clear();
            render (*effect, buffer, 256);

            setParameter (*effect, P::lfoRateId, hz);
            const auto setHz = (double) effect->getEffectParameters().lfoRate.load();
            const auto from = effect->getLfoPhase();
            const auto sweepFrom = effect->getSweep();
            // A twentieth of a cycle at most, in whole steps of the LFO.
            const auto seconds = juce::jmin (20.0, 0.05 / setHz);
            juce::AudioBuffer<float> played (2, (int) (seconds * rate / 8.0) * 8);
            played.clear();
            render (*effect, played, 256);

            const auto expected = 2.0 * setHz * played.getNumSamples() / rate;
            auto moved = effect->getLfoPhase() - from;
            moved += moved < 0.0 ? 2.0 : 0.0;
            const auto what = std::to_string (setHz) + " Hz from phase " + std::to_string (from);
            EXPECT_NEAR (moved, expected, expected * 0.01) << what;
            EXPECT_NE (effect->getSweep(), sweepFrom) << what;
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

    // The depth factor is 1 in a new instance although the depth reads
    // 50 %, so it sweeps its whole range as at 100 %, until the depth first
    // changes (writing 50 % to it is no change). From then on the factor is
    // the depth's root at every depth, 50 % included, so a knob or an
    // automation crossing 50 % glides through it. Each instance below,
    // saved, plays the same in a new instance, in a used one and through a
    // preset file; its tail follows the sweep it plays.
    for (const auto& made : depthHistories())
    {
        auto effect = preparedPhaser();
        made.make (*effect);
        EXPECT_FLOAT_EQ (effect->getDepthFactor(), made.factor) << made.name;
        EXPECT_FLOAT_EQ (effect->getLfoIncrement(), 2.0f * 0.25f / (48000.0f / 8.0f)) << made.name;
        EXPECT_EQ (savedState (*effect)->hasAttribute ("depthChanged"), made.changed) << made.name;

        auto atFull = preparedPhaser();
        setParameter (*atFull, P::depthId, 100.0f);
        auto fresh = preparedPhaser();
        const auto played = playedFromTheStart (*effect);
        EXPECT_EQ (samePlay (played, playedFromTheStart (*atFull)), made.factor == 1.0f) << made.name << ": the whole range";
        EXPECT_EQ (samePlay (played, playedFromTheStart (*fresh)), made.factor == 1.0f) << made.name;
        EXPECT_EQ (ringing (made.make) == ringing ([] (VazarEdorProcessor& e)
                                                   { setParameter (e, P::depthId, 100.0f); }),
                   made.factor == 1.0f)
            << made.name;

        juce::MemoryBlock state;
        effect->getStateInformation (state);
        TemporaryFolder folder ("vazaredor");
        const auto preset = folder / "Depth.xml";
        ASSERT_TRUE (effect->savePresetFile (preset));

        const std::pair<const char*, std::function<void (VazarEdorProcessor&)>> readers[] = {
            {"a state", [&] (VazarEdorProcessor& e)
             { e.setStateInformation (state.getData(), (int) state.getSize()); }},
            {"a preset file", [&] (VazarEdorProcessor& e)
             { ASSERT_TRUE (e.loadPresetFile (preset)); }},
        };

        for (const auto& [how, read] : readers)
        {
            for (auto intoUsed : {false, true})
            {
                auto restored = preparedPhaser();
                if (intoUsed)
                    usedAtTheDefault (*restored);

                read (*restored);
                const auto what = std::string (made.name) + ", " + how + (intoUsed ? " into a used instance" : " into a new instance");
                EXPECT_EQ (restored->getDepthFactor(), effect->getDepthFactor()) << what;
                EXPECT_TRUE (samePlay (playedFromTheStart (*restored), played)) << what;
                EXPECT_EQ (restored->getTailLengthSeconds(), effect->getTailLengthSeconds()) << what;
            }
        }

        // Saved without the mark, as before it was kept: read as a new
        // instance reads it, whatever the reader did before.
        auto unmarked = savedState (*effect);
        unmarked->removeAttribute ("depthChanged");
        const auto older = toBinary (*unmarked);
        auto intoNew = preparedPhaser(), intoUsed = preparedPhaser();
        usedAtTheDefault (*intoUsed);
        intoNew->setStateInformation (older.getData(), (int) older.getSize());
        intoUsed->setStateInformation (older.getData(), (int) older.getSize());
        EXPECT_FLOAT_EQ (intoNew->getDepthFactor(), getParameter (*effect, P::depthId) == P::defaultDepth ? 1.0f : made.factor) << made.name;
        EXPECT_EQ (intoUsed->getDepthFactor(), intoNew->getDepthFactor()) << made.name;
        EXPECT_TRUE (samePlay (playedFromTheStart (*intoUsed), playedFromTheStart (*intoNew))) << made.name;
    }

    // Across 50 %, from 40 % to 60 % and back in the depth's steps, by the
    // host and from the audio thread: the root of each depth, no step of
    // it larger than the root's slope allows.
    for (auto fromAudioThread : {false, true})
    {
        auto effect = preparedPhaser();
        auto previous = 0.0f;

        for (int step = 0; step <= 80; ++step)
        {
            const auto depth = 40.0f + 0.5f * (float) (step <= 40 ? step : 80 - step);
            setDepth (*effect, depth, fromAudioThread);
            const auto factor = effect->getDepthFactor();
            EXPECT_FLOAT_EQ (factor, std::sqrt (depth / 100.0f)) << depth << " %" << (fromAudioThread ? " from the audio thread" : "");

            if (step > 0)
                EXPECT_LT (std::abs (factor - previous), 0.005f) << "from " << previous << " at " << depth << " %" << (fromAudioThread ? " from the audio thread" : "");

            previous = factor;
        }
    }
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
