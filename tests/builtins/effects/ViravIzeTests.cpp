// ViravIze measured: the engine's blend laws (vibrato, invert), its pole
// radius and rate limits, the notches of a still LFO found by a sweep, the
// legacy vibrato switch in old states, and feedback at 100 % over a minute
// of noise.
#include "EffectTestSupport.h"

#include "builtins/effects/viravize/ViravIzeProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace EffectTestSupport;
using P = ViravIzeParameters;

namespace
{
constexpr double pi = 3.141592653589793;

struct Engine
{
    explicit Engine (int rate)
    {
        auto host = createDspHostInfo();
        host.setSampleRate (rate);
        engine = ViravIzeEngine::create (host, controls);
    }

    // One frame of (left, right).
    std::pair<float, float> frame (float left, float right)
    {
        float l = left, r = right;
        float* channels[] = {&l, &r};
        engine->compute (1, channels, channels);
        return {l, r};
    }

    ViravIzeControls controls;
    std::unique_ptr<ViravIzeEngine> engine;
};

// A deterministic noise frame source.
struct Noise
{
    juce::Random random{17};
    float next() { return random.nextFloat() * 2.0f - 1.0f; }
};
} // namespace

TEST (ViravIzeEngine, CreationRegistersTenControlsAndClampsTheRate)
{
    Engine e (44100);
    EXPECT_EQ (e.controls.count, 10);
    EXPECT_EQ (e.controls.engine, e.engine.get());
    EXPECT_EQ (e.controls.registered[0], e.controls.maxNotch1Freq);
    EXPECT_EQ (e.controls.registered[9], e.controls.lfobpm);
    EXPECT_EQ (*e.controls.notchFreq, 1.5f);
    EXPECT_NEAR (e.engine->poleRadius(), 0.93124f, 1.0e-5f);

    struct Case
    {
        int rate;
        float fs;
    };

    for (auto c : {Case{0, 1.0f}, Case{1, 1.0f}, Case{48000, 48000.0f}, Case{200000, 192000.0f}})
    {
        Engine clamped (c.rate);
        EXPECT_EQ (clamped.engine->sampleRate, c.rate);
        EXPECT_EQ (clamped.engine->fs, c.fs) << c.rate;
    }

    auto host = createDspHostInfo();
    EXPECT_EQ (host.sampleRate, 44100);
    EXPECT_EQ (host.channels, 2);
    EXPECT_EQ (host.frames, 220500);
    host.setSampleRate (96000.7);
    EXPECT_EQ (host.sampleRate, 96000);
    EXPECT_EQ (host.frames, 480000);
}

TEST (ViravIzeEngine, VibratoIgnoresDepthAndInvertNegatesTheWetPart)
{
    // Four engines fed the same noise: vibrato at two depths, vibrato
    // inverted, and the plain blend normal and inverted.
    Engine vibrato (44100), vibratoOtherDepth (44100), vibratoInverted (44100), plain (44100), plainInverted (44100);
    *vibrato.controls.vibratoMode = *vibratoOtherDepth.controls.vibratoMode = *vibratoInverted.controls.vibratoMode = 1.0f;
    *vibrato.controls.depth = 0.2f;
    *vibratoOtherDepth.controls.depth = 0.9f;
    *vibratoInverted.controls.invert = 1.0f;
    *plainInverted.controls.invert = 1.0f;

    for (auto* e : {&vibrato, &vibratoOtherDepth, &vibratoInverted, &plain, &plainInverted})
    {
        *e->controls.level = 6.0f;
        *e->controls.lfobpm = 120.0f;
    }

    const auto G = std::pow (10.0f, 0.3f);
    Noise noise;

    for (int i = 0; i < 20000; ++i)
    {
        const auto l = noise.next(), r = noise.next();
        const auto v = vibrato.frame (l, r);
        const auto vd = vibratoOtherDepth.frame (l, r);
        const auto vi = vibratoInverted.frame (l, r);
        const auto p = plain.frame (l, r);
        const auto pi_ = plainInverted.frame (l, r);

        ASSERT_EQ (v, vd) << i;
        ASSERT_EQ (vi.first, -v.first) << i;
        ASSERT_EQ (vi.second, -v.second) << i;

        // 0.5 G x + 0.5 out plus 0.5 G x - 0.5 out is G x; the cascade alone
        // (vibrato) is 2 (plain - 0.5 G x).
        ASSERT_NEAR (p.first + pi_.first, G * l, 1.0e-4f) << i;
        ASSERT_NEAR (p.second + pi_.second, G * r, 1.0e-4f) << i;
        ASSERT_NEAR (v.first, 2.0f * (p.first - 0.5f * G * l), 1.0e-4f) << i;
    }
}

TEST (ViravIzeEngine, AStillLfoPutsTheNotchesWhereTheCascadeTurnsOddHalfTurns)
{
    // lfobpm 0: the oscillator rests at sine 0, cosine 1, so the left base
    // frequency sits in the middle of 100 .. 800 Hz (450 Hz) and the right at
    // the bottom (100 Hz); the sections lie at 1.5, 2.25, 3.375 and 5.0625
    // times the base.
    constexpr int rate = 44100;
    constexpr double width = 300.0, ratio = 1.5;

    // The cascade's phase from its transfer function, by complex arithmetic.
    auto cascadePhase = [] (double f, double base)
    {
        const auto R = std::exp (-width * pi / rate);
        const auto z1 = std::polar (1.0, -2.0 * pi * f / rate);
        std::complex<double> h = 1.0;
        auto k = 1.0;

        for (int i = 0; i < 4; ++i)
        {
            k *= ratio;
            const auto c = std::cos (2.0 * pi * base * k / rate);
            h *= (R * R - 2.0 * R * c * z1 + z1 * z1) / (1.0 - 2.0 * R * c * z1 + R * R * z1 * z1);
        }

        return std::arg (h);
    };

    // Predicted notches: where the unwrapped phase crosses -(2n + 1) pi.
    auto predicted = [&] (double base)
    {
        std::vector<double> notches;
        auto previous = 0.0, unwrapped = 0.0;

        for (double f = 20.0; f < 8000.0; f += 0.5)
        {
            auto phase = cascadePhase (f, base);
            auto step = phase - previous;
            while (step > pi)
                step -= 2.0 * pi;
            while (step < -pi)
                step += 2.0 * pi;
            const auto next = unwrapped + step;

            for (int n = 0; n < 4; ++n)
                if (unwrapped > -(2 * n + 1) * pi && next <= -(2 * n + 1) * pi)
                    notches.push_back (f);

            unwrapped = next;
            previous = phase;
        }

        return notches;
    };

    // Measured: the level of steady sines on a fine logarithmic grid; a
    // notch is a local minimum far below the level around it.
    std::vector<double> frequencies, leftLevels, rightLevels;

    for (auto f = 60.0; f < 7000.0; f *= 1.005)
    {
        Engine e (rate);
        *e.controls.lfobpm = 0.0f;
        *e.controls.notchWidth = (float) width;

        double sumL = 0.0, sumR = 0.0;
        constexpr int settle = 4000, measure = 8000;

        for (int i = 0; i < settle + measure; ++i)
        {
            const auto x = (float) std::sin (2.0 * pi * f * i / rate);
            const auto y = e.frame (x, x);

            if (i >= settle)
            {
                sumL += (double) y.first * y.first;
                sumR += (double) y.second * y.second;
            }
        }

        frequencies.push_back (f);
        leftLevels.push_back (std::sqrt (sumL / measure));
        rightLevels.push_back (std::sqrt (sumR / measure));
    }

    auto minima = [&frequencies] (const std::vector<double>& levels)
    {
        std::vector<double> found;

        for (size_t i = 1; i + 1 < levels.size(); ++i)
            if (levels[i] < levels[i - 1] && levels[i] <= levels[i + 1] && levels[i] < 0.1)
                found.push_back (frequencies[i]);

        return found;
    };

    struct Side
    {
        const char* name;
        double base;
        std::vector<double> measured;
    };

    for (const auto& side : {Side{"left", 450.0, minima (leftLevels)}, Side{"right", 100.0, minima (rightLevels)}})
    {
        const auto expected = predicted (side.base);
        ASSERT_EQ (side.measured.size(), expected.size()) << side.name;

        for (size_t n = 0; n < expected.size(); ++n)
            EXPECT_NEAR (side.measured[n] / expected[n], 1.0, 0.006) << side.name << " notch " << n << " at " << expected[n] << " Hz";
    }
}

// A maximum below the minimum sweeps nothing: both sweeps stay at the
// minimum, so the sweeping engine plays exactly as one whose ends are both
// the minimum, and unlike one that sweeps up from it.
TEST (ViravIzeEngine, AMaximumBelowTheMinimumHoldsBothSweepsAtTheMinimum)
{
    Engine reversed (44100), closed (44100), sweeping (44100);
    *reversed.controls.maxNotch1Freq = 200.0f;
    *closed.controls.maxNotch1Freq = 500.0f;
    *sweeping.controls.maxNotch1Freq = 800.0f;

    for (auto* e : {&reversed, &closed, &sweeping})
    {
        *e->controls.minNotch1Freq = 500.0f;
        *e->controls.lfobpm = 300.0f;
        *e->controls.depth = 1.0f;
    }

    Noise noise;
    auto differsFromSweeping = false;

    for (int i = 0; i < 20000; ++i)
    {
        const auto l = noise.next(), r = noise.next();
        const auto held = reversed.frame (l, r);
        ASSERT_EQ (held, closed.frame (l, r)) << i;
        const auto swept = sweeping.frame (l, r);
        differsFromSweeping = differsFromSweeping || held != swept;
    }

    EXPECT_TRUE (differsFromSweeping);
}

TEST (ViravIzeEngine, TheSameBuffersInAndOutGiveTheSameResult)
{
    Engine inPlace (48000), separate (48000);
    *inPlace.controls.feedbackGain = *separate.controls.feedbackGain = 0.7f;
    Noise noise;

    for (int i = 0; i < 5000; ++i)
    {
        float in[2] = {noise.next(), noise.next()};
        float out[2] = {};
        const float* inputs[] = {&in[0], &in[1]};
        float* outputs[] = {&out[0], &out[1]};
        separate.engine->compute (1, inputs, outputs);

        const auto shared = inPlace.frame (in[0], in[1]);
        ASSERT_EQ (shared.first, out[0]) << i;
        ASSERT_EQ (shared.second, out[1]) << i;
    }
}

TEST (ViravIze, ParametersReachTheEngineInItsUnits)
{
    auto effect = create<ViravIzeProcessor> ("ViravIze");
    effect->prepareToPlay (48000.0, 256);

    setParameter (*effect, P::depthId, 40.0f);
    setParameter (*effect, P::levelId, -6.0f);
    setParameter (*effect, P::feedbackId, 25.0f);
    setParameter (*effect, P::vibratoModeId, 1.0f);
    setParameter (*effect, P::notchHzId, 2.5f);
    effect->applyControls();

    const auto& controls = effect->getControls();
    EXPECT_FLOAT_EQ (*controls.depth, 0.4f);
    EXPECT_FLOAT_EQ (*controls.level, -6.0f);
    EXPECT_FLOAT_EQ (*controls.feedbackGain, 0.25f);
    EXPECT_EQ (*controls.vibratoMode, 1.0f);
    EXPECT_FLOAT_EQ (*controls.notchFreq, 2.5f);
    EXPECT_EQ (effect->getHostInfo().sampleRate, 48000);
    EXPECT_EQ (effect->getHostInfo().frames, 240000);

    const juce::StringArray names{"minN1Hz", "maxN1Hz", "notchHz", "notchWidth", "vibratoMode", "depth", "feedback", "invertMode", "level", "lfoBPM"};
    ASSERT_EQ (effect->getParameters().size(), names.size());
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (effect->getParameters()[i]->getName (100), names[i]);

    // The switches' texts are "0" and "1".
    EXPECT_EQ (effect->getParameters()[4]->getText (1.0f, 10), "1");
}

TEST (ViravIze, OldStatesLoadWithVibratoOff)
{
    struct Case
    {
        const char* name;
        bool marker;
        bool vibratoInState; // false: no PARAM for vibratoMode at all
        float storedVibrato;
        float expectedVibrato;
        const char* tag = "PARAM"; // of the vibrato's element
    };

    // The tree takes a parameter's value from an element of any tag that
    // names it, so an old state's vibrato is off whatever the tag.
    for (auto c : {Case{"marker, on", true, true, 1.0f, 1.0f},
                   Case{"marker, off", true, true, 0.0f, 0.0f},
                   Case{"old, on", false, true, 1.0f, 0.0f},
                   Case{"old, absent", false, false, 0.0f, 0.0f},
                   Case{"old, on, under another tag", false, true, 1.0f, 0.0f, "PAARM"}})
    {
        auto source = create<ViravIzeProcessor> ("ViravIze");
        setParameter (*source, P::vibratoModeId, c.storedVibrato);
        setParameter (*source, P::depthId, 30.0f);
        setParameter (*source, P::lfoBPMId, 90.0f);

        auto xml = savedState (*source);
        ASSERT_EQ (xml->getStringAttribute ("vibratoModeValid"), "1");

        if (! c.marker)
            xml->removeAttribute ("vibratoModeValid");

        xml->getChildByAttribute ("id", P::vibratoModeId)->setTagName (c.tag);

        if (! c.vibratoInState)
            for (auto* child : xml->getChildIterator())
                if (child->getStringAttribute ("id") == P::vibratoModeId)
                {
                    xml->removeChildElement (child, true);
                    break;
                }

        auto target = create<ViravIzeProcessor> ("ViravIze");
        setParameter (*target, P::vibratoModeId, 1.0f);
        const auto state = toBinary (*xml);
        target->setStateInformation (state.getData(), (int) state.getSize());

        EXPECT_EQ (getParameter (*target, P::vibratoModeId), c.expectedVibrato) << c.name;
        EXPECT_FLOAT_EQ (getParameter (*target, P::depthId), 30.0f) << c.name;
        EXPECT_FLOAT_EQ (getParameter (*target, P::lfoBPMId), 90.0f) << c.name;
        EXPECT_FALSE (target->getParameterTree().state.hasProperty ("vibratoModeValid")) << c.name;
    }
}

TEST (ViravIze, FullFeedbackStaysBoundedForAMinuteOfNoise)
{
    struct Case
    {
        float width, level;
        bool vibrato;
    };

    // At 100 % the loop passes DC with a gain of exactly 1; narrow sections
    // ring for long; +10 dB drives the input.
    for (auto c : {Case{1000.0f, 10.0f, false}, Case{10.0f, 10.0f, true}, Case{5000.0f, 0.0f, false}})
    {
        auto effect = create<ViravIzeProcessor> ("ViravIze");
        effect->prepareToPlay (48000.0, 512);
        setParameter (*effect, P::feedbackId, 100.0f);
        setParameter (*effect, P::notchWidthId, c.width);
        setParameter (*effect, P::levelId, c.level);
        setParameter (*effect, P::vibratoModeId, c.vibrato ? 1.0f : 0.0f);
        setParameter (*effect, P::lfoBPMId, 360.0f);

        const auto peak = noisePeak (*effect, 60, 17);

        // The input at +10 dB is about 3.2; what is fed back stays below 4.
        EXPECT_LT (peak, 60.0f) << "width " << c.width;
    }
}

TEST (ViravIze, NarrowNotchesUnderAFastSweepStayBoundedWithoutFeedback)
{
    // A direct-form cascade of narrow sections swept fast gains energy from
    // the sweep itself and ran away (to infinity after some 10 s) at these
    // legal settings, with no feedback at all.
    struct Case
    {
        float width, rate, bpm, maxHz;
    };

    for (auto c : {Case{10.0f, 4.0f, 360.0f, 800.0f}, Case{10.0f, 1.1f, 360.0f, 10000.0f}, Case{30.0f, 4.0f, 200.0f, 5000.0f}, Case{10.0f, 2.5f, 360.0f, 3000.0f}})
    {
        auto effect = create<ViravIzeProcessor> ("ViravIze");
        effect->setRateAndBufferSizeDetails (48000.0, 512);
        effect->prepareToPlay (48000.0, 512);
        setParameter (*effect, P::feedbackId, 0.0f);
        setParameter (*effect, P::notchWidthId, c.width);
        setParameter (*effect, P::notchHzId, c.rate);
        setParameter (*effect, P::lfoBPMId, c.bpm);
        setParameter (*effect, P::maxN1HzId, c.maxHz);

        // Full-scale noise through an allpass blend: a few times the input
        // at most.
        EXPECT_LT (noisePeak (*effect, 12, 5), 8.0f) << "width " << c.width << ", rate " << c.rate << ", " << c.bpm << " bpm";
    }
}
