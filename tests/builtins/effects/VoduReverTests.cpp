// Vodu Rever measured on a constant input: the gain follows the curve once
// per division of the host's tempo, dips by the depth, is smoothed over
// 5 ms, starts where the host's position says; its state keeps the curve.
#include "EffectTestSupport.h"

#include "builtins/effects/vodurever/VoduReverProcessor.h"
#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

using namespace EffectTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int samplesPerBeat = 24000; // 120 bpm

struct Fixture
{
    explicit Fixture (double bpm = 120.0)
    {
        host.position.setBpm (bpm);
        host.position.setTimeSignature (juce::AudioPlayHead::TimeSignature{4, 4});
        effect->setPlayHead (&host);
        effect->setRateAndBufferSizeDetails (rate, 512);
        effect->prepareToPlay (rate, 512);
    }

    // The gain of each sample: the output for an input of 1.
    std::vector<float> gains (int numSamples, int blockSize = 512)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, numSamples);

        render (*effect, buffer, blockSize);

        for (int i = 0; i < numSamples; ++i)
            EXPECT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));

        return {buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples};
    }

    std::unique_ptr<VoduReverProcessor> effect = create<VoduReverProcessor> ("Vodu Rever");
    TestPlayHead host;
};

float maxStep (const std::vector<float>& g, int from, int to)
{
    float largest = 0.0f;

    for (int i = from + 1; i < to; ++i)
        largest = juce::jmax (largest, std::abs (g[(size_t) i] - g[(size_t) i - 1]));

    return largest;
}
} // namespace

TEST (VoduRever, AtFullDepthTheGainRisesOnceABeatAndDropsBack)
{
    struct Case
    {
        float depthPercent;
        float low;
    };

    for (auto c : {Case{100.0f, 0.0f}, Case{50.0f, 0.5f}, Case{0.0f, 1.0f}})
    {
        Fixture f;
        setParameter (*f.effect, "smoothing", 0.0f);
        setParameter (*f.effect, "depth", c.depthPercent);
        f.effect->prepareToPlay (rate, 512); // the depth in place at once

        const auto g = f.gains (samplesPerBeat * 3);

        // The default curve is the rising line, rendered into 1024 entries
        // from 0 to 1.
        for (int i = 0; i < samplesPerBeat * 3; i += 97)
        {
            const auto phase = (double) (i % samplesPerBeat) / samplesPerBeat;

            if (phase > 1023.0 / 1024.0)
                continue;

            const auto curve = juce::jmin (1.0, phase * 1024.0 / 1023.0);
            ASSERT_NEAR (g[(size_t) i], c.low + (1.0f - c.low) * curve, 1.0e-4) << c.depthPercent << "% at " << i;
        }

        // The drop at each beat takes one sample.
        for (int beat = 1; beat < 3; ++beat)
        {
            EXPECT_NEAR (g[(size_t) (beat * samplesPerBeat - 30)], 1.0f, 0.01f) << c.depthPercent;
            EXPECT_NEAR (g[(size_t) (beat * samplesPerBeat + 1)], c.low, 0.001f) << c.depthPercent;
        }
    }
}

TEST (VoduRever, EachDivisionIsItsLengthAtTheHostsTempo)
{
    struct Case
    {
        int division;
        double bpm;
        int samplesPerCycle;
    };

    // 4/4 throughout.
    const Case cases[] = {
        {3, 120.0, 96000}, // a bar
        {4, 120.0, 48000}, // half a bar
        {5, 120.0, 24000}, // a beat
        {6, 120.0, 12000}, // half a beat
        {7, 120.0, 6000},  // a quarter beat
        {5, 90.0, 32000},
        {7, 150.0, 4800},
    };

    for (auto& c : cases)
    {
        Fixture f (c.bpm);
        setParameter (*f.effect, "smoothing", 0.0f);
        setParameter (*f.effect, "beatDiv", (float) c.division);

        const auto g = f.gains (c.samplesPerCycle * 2 + 100);

        std::vector<int> drops;
        for (int i = 1; i < (int) g.size(); ++i)
            if (g[(size_t) i - 1] >= 0.5f && g[(size_t) i] < 0.5f)
                drops.push_back (i);

        ASSERT_EQ (drops.size(), 2u) << c.division << " at " << c.bpm;
        EXPECT_NEAR (drops[1] - drops[0], c.samplesPerCycle, 1) << c.division << " at " << c.bpm;
    }
}

TEST (VoduRever, SmoothingRampsAJumpOverFiveMilliseconds)
{
    // A curve that jumps from 0 to 1 half-way. Unsmoothed, the gain follows
    // the 1024-entry table, crossing the jump in one entry's step: 1/1024 of
    // a beat, about 23 samples.
    const std::vector<CurveSegment> jump{{0.0f, 0.5f, 0.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 1.0f, 1.0f, 0.0f}};
    constexpr float tableStep = 1024.0f / samplesPerBeat;

    Fixture sharp;
    setParameter (*sharp.effect, "smoothing", 0.0f);
    sharp.effect->getGainCurve().setSegments (jump);
    const auto unsmoothed = sharp.gains (samplesPerBeat);
    EXPECT_NEAR (maxStep (unsmoothed, 0, samplesPerBeat), tableStep, 0.002f);

    // Smoothed, each sample's gain is the 5 ms smoother's new target, so no
    // step is larger than a 240-sample ramp's, and the gain arrives about
    // 240 samples after the table did.
    Fixture smoothed;
    smoothed.effect->getGainCurve().setSegments (jump);
    const auto g = smoothed.gains (samplesPerBeat * 2);
    EXPECT_LT (maxStep (g, 0, samplesPerBeat * 2), 1.0f / 240.0f + 1.0e-4f);

    auto firstAbove = [] (const std::vector<float>& gains, float level)
    {
        for (size_t i = 0; i < gains.size(); ++i)
            if (gains[i] > level)
                return (int) i;

        return -1;
    };

    const auto tableArrives = firstAbove (unsmoothed, 0.9999f);
    const auto smoothedArrives = firstAbove (g, 0.9999f);
    EXPECT_GE (smoothedArrives - tableArrives, 200);
    EXPECT_LE (smoothedArrives - tableArrives, 245);
    EXPECT_EQ (g[(size_t) smoothedArrives + 10], 1.0f);
}

TEST (VoduRever, AFreshInstanceFadesInFromSilence)
{
    // Mid-beat, where the curve stands at 0.5: the smoothed gain starts from
    // 0 and catches up within a few ramps.
    Fixture f;
    f.host.position.setIsPlaying (true);
    f.host.position.setPpqPosition (2.5);
    const auto g = f.gains (2048);
    EXPECT_LT (g[0], 0.01f);
    EXPECT_LT (maxStep (g, 0, 2048), 1.0f / 240.0f + 1.0e-4f);
    // (The test host does not move on, so each block starts at 0.5 again.)
    EXPECT_NEAR (g[2000], (0.5f + (float) (2000 % 512) / samplesPerBeat) * 1024.0f / 1023.0f, 0.02f);
}

TEST (VoduRever, APlayingHostSetsThePhaseFromItsPosition)
{
    struct Case
    {
        double ppq;
        bool playing;
        float firstGain;
    };

    // Division "1 Beat": the phase is the position's fraction of a beat.
    for (auto c : {Case{2.5, true, 0.5f}, Case{10.25, true, 0.25f}, Case{3.75, true, 0.75f}, Case{2.5, false, 0.0f}})
    {
        Fixture f;
        setParameter (*f.effect, "smoothing", 0.0f);
        f.host.position.setPpqPosition (c.ppq);
        f.host.position.setIsPlaying (c.playing);

        const auto g = f.gains (512);
        EXPECT_NEAR (g[0], c.firstGain * 1024.0f / 1023.0f, 1.0e-3f) << c.ppq << (c.playing ? " playing" : " stopped");
    }

    // Stopped, the cycle runs on from where it was; playing again, it jumps
    // to the host's position.
    Fixture f;
    setParameter (*f.effect, "smoothing", 0.0f);
    f.gains (6000);
    EXPECT_NEAR (f.gains (1)[0], 0.25f * 1024.0f / 1023.0f, 1.0e-3f);
    f.host.position.setIsPlaying (true);
    f.host.position.setPpqPosition (7.5);
    EXPECT_NEAR (f.gains (1)[0], 0.5f * 1024.0f / 1023.0f, 1.0e-3f);
}

TEST (VoduRever, TheStateKeepsTheCurveBesideTheParameters)
{
    Fixture original;
    const std::vector<CurveSegment> segments{{0.0f, 0.3f, 0.2f, 1.0f, 2.0f}, {0.3f, 1.0f, 1.0f, 0.0f, -1.5f}};
    original.effect->getGainCurve().setSegments (segments);
    setParameter (*original.effect, "beatDiv", 2.0f);
    setParameter (*original.effect, "depth", 35.0f);

    auto xml = savedState (*original.effect);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VoduRever");
    ASSERT_EQ (xml->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "Curve");
    EXPECT_EQ (xml->getChildElement (0)->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildElement (1)->getTagName(), "VoduRever");
    EXPECT_EQ (xml->getChildElement (1)->getNumChildElements(), 3);

    Fixture restored;
    ChangeMessageCounter changes (*restored.effect);
    auto block = toBinary (*xml);
    restored.effect->setStateInformation (block.getData(), (int) block.getSize());
    restored.effect->dispatchPendingMessages();
    EXPECT_EQ (changes.count, 1);

    ASSERT_EQ (restored.effect->getGainCurve().getNumSegments(), 2);
    for (int i = 0; i < 2; ++i)
    {
        const auto& s = restored.effect->getGainCurve().getSegment (i);
        EXPECT_FLOAT_EQ (s.fxMax, segments[(size_t) i].fxMax);
        EXPECT_FLOAT_EQ (s.fyMin, segments[(size_t) i].fyMin);
        EXPECT_FLOAT_EQ (s.curvature, segments[(size_t) i].curvature);
    }

    for (int i = 0; i < VoduReverProcessor::curveTableSize; ++i)
        ASSERT_EQ (restored.effect->getCurveTable().get (i), original.effect->getCurveTable().get (i)) << i;

    EXPECT_EQ (restored.effect->getEffectParameters().beatDiv.load(), 2);
    EXPECT_FLOAT_EQ (restored.effect->getEffectParameters().depth.load(), 0.35f);

    // Parts of a state: each restores what it has; a message goes out even
    // when nothing was restored.
    struct Case
    {
        const char* name;
        const char* xml;
        int segments;
        int beatDiv;
    };

    const Case cases[] = {
        {"no curve", R"(<VoduRever><VoduRever><PARAM id="beatDiv" value="7"/></VoduRever></VoduRever>)", 2, 7},
        {"no parameters", R"(<voduREVER><curve><Segment fxMin="0" fxMax="1" fyMin="1" fyMax="0"/></curve></voduREVER>)", 1, 2},
        {"the plain frame's layout", R"(<VoduRever><PARAM id="beatDiv" value="0"/></VoduRever>)", 2, 2},
        {"another effect", R"(<ZeradaZid><Curve/></ZeradaZid>)", 2, 2},
    };

    for (auto& c : cases)
    {
        Fixture f;
        f.effect->getGainCurve().setSegments (segments);
        setParameter (*f.effect, "beatDiv", 2.0f);
        ChangeMessageCounter counter (*f.effect);

        auto partial = juce::parseXML (c.xml);
        auto bytes = toBinary (*partial);
        f.effect->setStateInformation (bytes.getData(), (int) bytes.getSize());
        f.effect->dispatchPendingMessages();

        EXPECT_EQ (f.effect->getGainCurve().getNumSegments(), c.segments) << c.name;
        EXPECT_EQ (f.effect->getEffectParameters().beatDiv.load(), c.beatDiv) << c.name;
        EXPECT_EQ (counter.count, 1) << c.name;
    }
}

TEST (VoduRever, TheEditorHearsOfEachBlockOnTheMessageThreadWithThePhase)
{
    Fixture f;
    ChangeMessageCounter changes (*f.effect);
    f.gains (6000);

    // Nothing was posted by the rendering itself.
    f.effect->dispatchPendingMessages();
    EXPECT_EQ (changes.count, 0);

    f.effect->deliverPendingChange();
    f.effect->dispatchPendingMessages();
    EXPECT_EQ (changes.count, 1);
    EXPECT_NEAR (f.effect->getDisplayPhase(), 0.25f, 1.0e-4f);

    // A hostile tempo leaves the cycle where it was.
    f.host.position.setBpm (std::numeric_limits<double>::quiet_NaN());
    f.gains (100);
    EXPECT_NEAR (f.effect->getDisplayPhase(), 0.25f, 1.0e-4f);
    f.host.position.setBpm (1.0e300);
    f.gains (100);
    EXPECT_NEAR (f.effect->getDisplayPhase(), 0.25f, 1.0e-4f);
}
