// DizoVaz measured: the shaper's transfer, gain staging, the filter sides
// (compensation, tuning after a rate change), the mix glide, the state with
// its curves, and how much the unoversampled shaper folds back.
#include "EffectTestSupport.h"

#include "builtins/effects/common/ShapingTables.h"
#include "builtins/effects/dizovaz/DizoVazProcessor.h"
#include "common/TestAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace EffectTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr double twoPi = 2.0 * 3.141592653589793;

std::unique_ptr<DizoVazProcessor> preparedDistortion (double sampleRate = rate)
{
    auto effect = create<DizoVazProcessor> ("DizoVaz");
    effect->setRateAndBufferSizeDetails (sampleRate, block);
    effect->prepareToPlay (sampleRate, block);
    return effect;
}

// Restores the effect's own state: the mix then stands at the dry/wet value
// at once instead of gliding there from 0.5 (and both curves are rendered).
void settleMix (DizoVazProcessor& effect)
{
    juce::MemoryBlock state;
    effect.getStateInformation (state);
    effect.setStateInformation (state.getData(), (int) state.getSize());
}

juce::AudioBuffer<float> sine (double frequency, float amplitude, int numSamples, double sampleRate = rate)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, amplitude * (float) std::sin (twoPi * frequency * i / sampleRate));
    return buffer;
}

// The amplitude of the component at frequency (Goertzel over whole cycles).
double amplitudeAt (const float* samples, int numSamples, double frequency, double sampleRate = rate)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        re += samples[i] * std::cos (twoPi * frequency * i / sampleRate);
        im += samples[i] * std::sin (twoPi * frequency * i / sampleRate);
    }
    return 2.0 * std::sqrt (re * re + im * im) / numSamples;
}

void setCurve (DizoVazProcessor& effect, int index, int type, float value)
{
    effect.getCurve (index).setType (type);
    effect.getCurve (index).setParameters (value, 0.0f);
    effect.renderCurve (index);
}
} // namespace

TEST (DizoVaz, NewEffectShapesWithTheRamp)
{
    // Prepared, the mix stands at the dry/wet value (100 %): a sample of 0.5
    // reads entry 127.5 of the ramp i / 256.
    auto effect = preparedDistortion();
    juce::AudioBuffer<float> buffer (2, block);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, block);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), -0.5f, block);
    juce::MidiBuffer midi;
    effect->processBlock (buffer, midi);

    EXPECT_EQ (buffer.getSample (0, 10), 0.498046875f);
    EXPECT_EQ (buffer.getSample (1, 200), -0.498046875f); // odd symmetry
}

TEST (DizoVaz, HardClipOfASineGivesOddHarmonicsAtTheGainsPeak)
{
    struct Case
    {
        float driveDb, gainDb;
    };

    for (auto c : {Case{0.0f, 0.0f}, Case{12.0f, -6.0f}, Case{-6.0f, 6.0f}})
    {
        auto effect = preparedDistortion();
        setCurve (*effect, 0, DistortionCurve::hardClip, 1.0f); // clips at 0.1
        setParameter (*effect, "distDrive", c.driveDb);
        setParameter (*effect, "distGain", c.gainDb);
        settleMix (*effect);

        auto buffer = sine (1000.0, 0.8f, 48000);
        render (*effect, buffer, block);
        const auto* out = buffer.getReadPointer (0);
        const auto gain = std::pow (10.0f, c.gainDb / 20.0f);

        EXPECT_NEAR (TestAudio::peak (out, 48000), gain, 1.0e-4f * gain) << c.driveDb;
        const auto fundamental = amplitudeAt (out, 48000, 1000.0);
        EXPECT_GT (amplitudeAt (out, 48000, 3000.0), 0.15 * fundamental) << c.driveDb;
        EXPECT_LT (amplitudeAt (out, 48000, 2000.0), 1.0e-4 * fundamental) << c.driveDb;
        EXPECT_LT (amplitudeAt (out, 48000, 4000.0), 1.0e-4 * fundamental) << c.driveDb;
    }
}

TEST (DizoVaz, MorphBlendsTheTwoCurves)
{
    auto effect = preparedDistortion();
    setCurve (*effect, 0, DistortionCurve::hardClip, 1.0f);
    setCurve (*effect, 1, DistortionCurve::quantize, 1.0f); // one step: 0 below 0.5
    setParameter (*effect, "morph", 0.25f);
    settleMix (*effect);

    auto& shaper = effect->getShaper();
    EXPECT_FLOAT_EQ (shaper.blendedValue (0.3f), 0.75f * 1.0f + 0.25f * 0.0f);
    float sample = -0.3f;
    shaper.processSample (sample);
    EXPECT_FLOAT_EQ (sample, -0.75f);

    // NaN comes out as silence, infinities as the last entries.
    float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    shaper.processSample (nan);
    shaper.processSample (inf);
    EXPECT_EQ (nan, 0.0f);
    EXPECT_FLOAT_EQ (inf, 1.0f);
}

TEST (DizoVaz, FilterCompensationFollowsTypeStagesAndQ)
{
    struct Case
    {
        int type, stages;
        float q, compensation;
    };

    for (auto c : {Case{1, 0, 2.0f, 1.0f}, Case{1, 3, 2.0f, 0.125f}, Case{2, 2, 4.0f, 0.0625f}, Case{3, 1, 3.0f, 1.0f / 3.0f}, Case{4, 3, 4.0f, 1.0f}, Case{1, 3, 0.707f, 1.0f}})
    {
        auto effect = preparedDistortion();
        setParameter (*effect, "preFilterType", (float) c.type);
        setParameter (*effect, "preFilterStages", (float) c.stages);
        setParameter (*effect, "preFilterQ", c.q);
        setParameter (*effect, "postFilterType", (float) c.type);
        setParameter (*effect, "postFilterStages", (float) c.stages);
        setParameter (*effect, "postFilterQ", c.q);
        EXPECT_NEAR (effect->getPreFilterCompensation(), c.compensation, 1.0e-6f) << c.type << " " << c.stages << " " << c.q;
        EXPECT_NEAR (effect->getPostFilterCompensation(), c.compensation, 1.0e-6f) << c.type << " " << c.stages << " " << c.q;
    }
}

TEST (DizoVaz, LowPassStaysTunedAfterARateChange)
{
    // One Butterworth stage at 2 kHz passes its cutoff at -3 dB and an
    // octave above about -12.3 dB; a side left at the old rate's
    // coefficients would sit an octave off at the doubled rate.
    auto effect = preparedDistortion (48000.0);
    setParameter (*effect, "preFilterType", 1.0f);
    setParameter (*effect, "preFilterFreq", 2000.0f);
    effect->prepareToPlay (96000.0, block);
    setCurve (*effect, 0, DistortionCurve::custom, 0.0f); // the full line, entry 255 = 1
    settleMix (*effect);

    for (auto [frequency, expectedDb] : {std::pair{2000.0, -3.01}, std::pair{4000.0, -12.3}})
    {
        auto buffer = sine (frequency, 0.5f, 96000, 96000.0);
        render (*effect, buffer, block);
        auto level = amplitudeAt (buffer.getReadPointer (0, 48000), 48000, frequency, 96000.0) / 0.5;
        EXPECT_NEAR (TestAudio::toDecibels (level), expectedDb, 0.3) << frequency;
    }
}

TEST (DizoVaz, TheMixGlidesPerChunkAtAnyBlockSizeAndARestoreSetsItAtOnce)
{
    // 5 % of the way per 512 samples, a step per 16-sample chunk, whatever
    // the blocks: sample 111 of each block of 256 ends its seventh chunk.
    auto effect = preparedDistortion();
    setCurve (*effect, 0, DistortionCurve::quantize, 1.0f); // 0.3 -> 0: the wet path is silent
    settleMix (*effect);
    EXPECT_EQ (effect->getCurrentMix(), 1.0f);

    setParameter (*effect, "dryWetMix", 0.0f);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int b = 1; b <= 20; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.3f, block);
        effect->processBlock (buffer, midi);
        EXPECT_NEAR (buffer.getSample (0, 111), 0.3f * (1.0f - std::pow (0.95f, (float) ((b - 1) * 16 + 7) / 32.0f)), 1.0e-4f) << b;
    }

    // The same glide in blocks of one sample.
    auto single = preparedDistortion();
    setCurve (*single, 0, DistortionCurve::quantize, 1.0f);
    settleMix (*single);
    setParameter (*single, "dryWetMix", 0.0f);
    juce::AudioBuffer<float> one (2, 1);

    for (int i = 0; i < block * 2; ++i)
    {
        one.setSample (0, 0, 0.3f);
        one.setSample (1, 0, 0.3f);
        single->processBlock (one, midi);

        if (i % 16 == 15)
            EXPECT_NEAR (one.getSample (0, 0), 0.3f * (1.0f - std::pow (0.95f, (float) (i / 16 + 1) / 32.0f)), 1.0e-4f) << i;
    }

    settleMix (*effect);
    EXPECT_EQ (effect->getCurrentMix(), 0.0f);
}

TEST (DizoVaz, ChangeMessagesForWhatTheEditorShows)
{
    auto effect = preparedDistortion();
    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter;
    effect->addChangeListener (&counter);

    struct Case
    {
        const char* id;
        float value;
        bool announced;
    };

    for (auto c : {Case{"preFilterFreq", 500.0f, false}, Case{"preFilterType", 2.0f, true}, Case{"postFilterQ", 3.0f, false}, Case{"postFilterType", 1.0f, true}, Case{"distDrive", 6.0f, true}, Case{"morph", 0.5f, true}, Case{"dryWetMix", 50.0f, false}})
    {
        const auto before = counter.count;
        setParameter (*effect, c.id, c.value);
        effect->deliverPendingChange();
        effect->dispatchPendingMessages();
        EXPECT_EQ (counter.count - before, c.announced ? 1 : 0) << c.id;
    }

    effect->removeChangeListener (&counter);
}

TEST (DizoVaz, StateKeepsBothCurvesAndTheParameters)
{
    auto original = preparedDistortion();
    setCurve (*original, 0, DistortionCurve::softClip, 0.25f);
    original->getCurve (1).setType (DistortionCurve::custom);
    original->getCurve (1).getCustomCurve().setSegments ({{0.0f, 0.5f, 0.0f, 0.9f, 2.0f}, {0.5f, 1.0f, 0.9f, 1.0f, 0.0f}});
    original->renderCurve (1);
    setParameter (*original, "distDrive", 7.5f);
    setParameter (*original, "postFilterType", 3.0f);

    auto xml = savedState (*original);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "DizoVaz");
    ASSERT_EQ (xml->getNumChildElements(), 3);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "Curve0");
    EXPECT_EQ (xml->getChildElement (1)->getTagName(), "Curve1");
    EXPECT_EQ (xml->getChildElement (2)->getTagName(), "DizoVaz");

    auto restored = preparedDistortion();
    auto binary = toBinary (*xml);
    restored->setStateInformation (binary.getData(), (int) binary.getSize());
    EXPECT_EQ (restored->getCurve (0).getType(), DistortionCurve::softClip);
    EXPECT_EQ (restored->getCurve (0).getFirstParameter(), 0.25f);
    EXPECT_EQ (restored->getCurve (1).getCustomCurve().getNumSegments(), 2);
    EXPECT_FLOAT_EQ (getParameter (*restored, "distDrive"), 7.5f);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ (restored->getShaper().table0.get (i), original->getShaper().table0.get (i)) << i;
        ASSERT_EQ (restored->getShaper().table1.get (i), original->getShaper().table1.get (i)) << i;
    }

    // Without curve children the curves stay; a root that is the parameter
    // tree itself is taken as one.
    auto parametersOnly = juce::parseXML (R"(<DIZOVAZ><PARAM id="distGain" value="-3.0"/></DIZOVAZ>)");
    auto parametersBinary = toBinary (*parametersOnly);
    restored->setStateInformation (parametersBinary.getData(), (int) parametersBinary.getSize());
    EXPECT_EQ (restored->getCurve (0).getType(), DistortionCurve::softClip);
    EXPECT_FLOAT_EQ (getParameter (*restored, "distGain"), -3.0f);
    EXPECT_FLOAT_EQ (getParameter (*restored, "distDrive"), 0.0f);

    // Another effect's state changes nothing.
    auto foreign = toBinary (*juce::parseXML (R"(<StereoGain><Curve0 type="2"/></StereoGain>)"));
    restored->setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_EQ (restored->getCurve (0).getType(), DistortionCurve::softClip);
}

TEST (DizoVaz, TheStateNamesTheCurvesItsTablesPlayAlsoBeforeAnyIsRendered)
{
    // Each curve saved is one that renders what its table holds: a new
    // effect's ramp as the hard clip at full scale (its default exponential
    // curves are near the ramp, not on it), a rendered curve as itself, also
    // one of the user's that happens to make the ramp. Restored over curves
    // of other shapes, the tables come out as they were.
    struct Case
    {
        const char* name;
        std::function<void (DizoVazProcessor&)> change;
        int savedTypes[2];
    };

    const Case cases[] = {
        {"new", [] (DizoVazProcessor&) {}, {DistortionCurve::hardClip, DistortionCurve::hardClip}},
        {"the default curves rendered", [] (DizoVazProcessor& e)
         { e.renderCurve (0); e.renderCurve (1); },
         {DistortionCurve::exponential, DistortionCurve::exponential}},
        {"only the second rendered, as a power curve", [] (DizoVazProcessor& e)
         { setCurve (e, 1, DistortionCurve::powerCurve, 0.4f); },
         {DistortionCurve::hardClip, DistortionCurve::powerCurve}},
        {"a soft clip of amount 0, the ramp itself", [] (DizoVazProcessor& e)
         { setCurve (e, 0, DistortionCurve::softClip, 0.0f); },
         {DistortionCurve::softClip, DistortionCurve::hardClip}},
    };

    for (const auto& c : cases)
    {
        auto original = preparedDistortion();
        c.change (*original);
        auto xml = savedState (*original);
        ASSERT_NE (xml, nullptr) << c.name;

        for (int index = 0; index < 2; ++index)
        {
            auto* curve = xml->getChildByName (index == 0 ? "Curve0" : "Curve1");
            ASSERT_NE (curve, nullptr) << c.name;
            EXPECT_EQ (curve->getIntAttribute ("type"), c.savedTypes[index]) << c.name << ", curve " << index;
        }

        auto restored = preparedDistortion();
        setCurve (*restored, 0, DistortionCurve::quantize, 0.5f);
        setCurve (*restored, 1, DistortionCurve::exponential, 1.0f);
        auto binary = toBinary (*xml);
        restored->setStateInformation (binary.getData(), (int) binary.getSize());

        for (int i = 0; i < DistortionShaper::tableSize; ++i)
        {
            ASSERT_EQ (restored->getShaper().table0.get (i), original->getShaper().table0.get (i)) << c.name << ", entry " << i;
            ASSERT_EQ (restored->getShaper().table1.get (i), original->getShaper().table1.get (i)) << c.name << ", entry " << i;
        }

        // Saved again, the restored effect writes the same curves.
        EXPECT_EQ (savedState (*restored)->toString(), xml->toString()) << c.name;
    }
}

TEST (DizoVaz, AStateSavedWhileDriveGainAndMixMovePlaysInANewInstanceWhatTheInstancePlaysOnceTheyHaveSettled)
{
    // Noise through it while its settings change: the wet path turned up as
    // the mix turns to dry in one block, drive, gain, morph and mix moved
    // every block, filters jumped to while they move. The state is saved at
    // once, a block later, during the 30 ms cross-fade, or while the mix
    // still glides; a new instance given it and the saving instance then
    // play the same noise on, and 2 s later play the same samples (within
    // -60 dB of their peak): nothing the saving instance holds back or lets
    // go of while it moves may differ from what its state says.
    using Move = std::function<void (DizoVazProcessor&, juce::Random&, int block)>;
    const auto walk = [] (DizoVazProcessor& e, juce::Random& random)
    {
        const std::pair<const char*, float> moving[] = {{"distDrive", 6.0f}, {"distGain", 6.0f}, {"morph", 0.25f}, {"dryWetMix", 25.0f}};

        for (const auto& [id, step] : moving)
        {
            auto* parameter = e.getParameterTree().getParameter (id);
            const auto range = parameter->getNormalisableRange();
            setParameter (e, id, range.snapToLegalValue (getParameter (e, id) + step * (random.nextFloat() * 2.0f - 1.0f)));
        }
    };

    struct Row
    {
        const char* name;
        EffectTestSupport::Settings from;
        int blocks;
        Move move;
    };

    const Row rows[] = {
        {"drive 24, gain -24, mix 100 to gain +24, mix 0 in one block", {{"distDrive", 24}, {"distGain", -24}, {"dryWetMix", 100}}, 1, [] (DizoVazProcessor& e, juce::Random&, int)
         {
             setParameter (e, "distGain", 24);
             setParameter (e, "dryWetMix", 0);
         }},
        {"drive, gain, morph and mix moved every block", {{"distDrive", 6}, {"distGain", -6}, {"dryWetMix", 50}}, 300, [walk] (DizoVazProcessor& e, juce::Random& random, int)
         { walk (e, random); }},
        {"filters jumped to while drive, gain, morph and mix move", {{"distDrive", 12}, {"dryWetMix", 80}}, 300, [walk] (DizoVazProcessor& e, juce::Random& random, int block)
         {
             walk (e, random);

             if (block % 60 == 10)
             {
                 setParameter (e, "preFilterType", (float) random.nextInt (5));
                 setParameter (e, "preFilterStages", (float) random.nextInt (4));
                 setParameter (e, "preFilterFreq", 200.0f + 8000.0f * random.nextFloat());
                 setParameter (e, "postFilterType", (float) random.nextInt (5));
                 setParameter (e, "postFilterFreq", 200.0f + 8000.0f * random.nextFloat());
             }
         }},
    };

    constexpr int moveBlock = 64;
    const int waits[] = {0, moveBlock, 700, (int) (0.3 * rate)};
    const auto held = (int) (0.2 * rate), settled = (int) (2.0 * rate), compared = (int) (0.3 * rate);

    for (const auto& row : rows)
        for (const auto wait : waits)
        {
            const auto what = std::string (row.name) + ", saved " + std::to_string (wait) + " samples after the last move";
            juce::Random random (wait + 1);
            auto used = createPrepared<DizoVazProcessor> ("DizoVaz", row.from, rate, block);
            juce::AudioBuffer<float> noise (2, held + row.blocks * moveBlock + wait + settled + compared);
            fillNoise (noise, 1120 + wait);
            juce::MidiBuffer midi;
            auto position = 0;

            const auto play = [&noise, &position, &midi] (DizoVazProcessor& effect, int length, int blockSize)
            {
                for (const auto end = position + length; position < end;)
                {
                    const auto n = juce::jmin (blockSize, end - position);
                    juce::AudioBuffer<float> piece (noise.getArrayOfWritePointers(), 2, position, n);
                    effect.processBlock (piece, midi);
                    position += n;
                }
            };

            play (*used, held, block);

            for (int b = 0; b < row.blocks; ++b)
            {
                row.move (*used, random, b);
                play (*used, moveBlock, moveBlock);
            }

            play (*used, wait, block);
            juce::MemoryBlock state;
            used->getStateInformation (state);

            auto made = create<DizoVazProcessor> ("DizoVaz");
            made->setStateInformation (state.getData(), (int) state.getSize());
            made->setRateAndBufferSizeDetails (rate, block);
            made->prepareToPlay (rate, block);

            const auto savedAt = position;
            juce::AudioBuffer<float> fromMade (2, noise.getNumSamples() - savedAt);

            for (int ch = 0; ch < 2; ++ch)
                fromMade.copyFrom (ch, 0, noise, ch, savedAt, fromMade.getNumSamples());

            play (*used, noise.getNumSamples() - savedAt, block);
            render (*made, fromMade, block);

            auto peak = 0.0f, off = 0.0f;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = fromMade.getNumSamples() - compared; i < fromMade.getNumSamples(); ++i)
                {
                    peak = juce::jmax (peak, std::abs (fromMade.getSample (ch, i)));
                    off = juce::jmax (off, std::abs (fromMade.getSample (ch, i) - noise.getSample (ch, savedAt + i)));
                }

            ASSERT_TRUE (TestAudio::allFinite (noise) && TestAudio::allFinite (fromMade)) << what;
            ASSERT_GT (peak, 1.0e-3f) << what;
            EXPECT_LE (off, peak * 1.0e-3f) << what << ": the new instance plays " << 20.0 * std::log10 (juce::jmax (1.0e-9f, off) / peak) << " dB off what the saving instance plays on";
        }
}

TEST (DizoVaz, DamagedCurveValuesNeverPutNaNIntoTheTables)
{
    auto effect = preparedDistortion();
    auto state = toBinary (*juce::parseXML (R"(<DizoVaz><Curve0 type="2"><param value="1.1111112"/></Curve0>)"
                                            R"(<Curve1 type="4"><param value="1.05"/></Curve1></DizoVaz>)"));
    effect->setStateInformation (state.getData(), (int) state.getSize());

    for (int i = 0; i < 256; ++i)
    {
        ASSERT_TRUE (std::isfinite (effect->getShaper().table0.get (i))) << i;
        ASSERT_TRUE (std::isfinite (effect->getShaper().table1.get (i))) << i;
    }
    // Written back as read.
    EXPECT_FLOAT_EQ ((float) savedState (*effect)->getChildByName ("Curve1")->getChildByName ("param")->getDoubleAttribute ("value"), 1.05f);
}

// A curve's values are kept in float: one beyond float's range (1e309) was
// once kept as infinity, saved as "inf" and read back as 0. Each form a
// file may hold is read as the float it is kept in, saved finite, and read
// and saved again into the same bytes.
TEST (DizoVaz, CurveValuesInEveryFormAreSavedFiniteAndAsTheyWillBeRead)
{
    const std::pair<const char*, float> forms[] = {
        {"1e309", std::numeric_limits<float>::max()},
        {"-1e309", std::numeric_limits<float>::lowest()},
        {"1e39", std::numeric_limits<float>::max()},
        {"0.25", 0.25f},
        {"1.05", 1.05f},
        {".5e-400", 0.0f},
        {"nan", 0.0f},
        {"inf", 0.0f},
        {"0x10", 0.0f},
        {"0,5", 0.0f},
    };

    for (const auto& [form, expected] : forms)
    {
        SCOPED_TRACE (form);
        auto effect = preparedDistortion();
        const auto state = toBinary (*juce::parseXML (juce::String (R"(<DizoVaz><Curve0 type="2"><param value=")") + form + R"("/></Curve0></DizoVaz>)"));
        effect->setStateInformation (state.getData(), (int) state.getSize());

        juce::MemoryBlock once, twice;
        effect->getStateInformation (once);
        const auto saved = savedState (*effect)->getChildByName ("Curve0")->getChildByName ("param")->getStringAttribute ("value");
        EXPECT_TRUE (std::isfinite (saved.getDoubleValue())) << saved;
        EXPECT_EQ ((float) saved.getDoubleValue(), expected) << saved;

        auto again = preparedDistortion();
        again->setStateInformation (once.getData(), (int) once.getSize());
        again->getStateInformation (twice);
        EXPECT_EQ (twice, once);
    }
}

TEST (DizoVaz, FoldedBackEnergyOfAFullyDrivenSine)
{
    // The shaper runs at the host's rate without oversampling, so the
    // harmonics above the Nyquist frequency fold back. A 5 kHz sine at
    // +24 dB drive at 48 kHz: the true harmonics below 24 kHz are 5 and
    // 15 kHz; every other whole-kHz component is folded.
    auto effect = preparedDistortion();
    setParameter (*effect, "distDrive", 24.0f);
    settleMix (*effect);
    auto buffer = sine (5000.0, 0.9f, 48000);
    render (*effect, buffer, block);

    double harmonic = 0.0, folded = 0.0;
    for (int k = 1; k < 24; ++k)
    {
        auto a = amplitudeAt (buffer.getReadPointer (0), 48000, 1000.0 * k);
        (k == 5 || k == 15 ? harmonic : folded) += a * a;
    }

    const auto foldedDb = 10.0 * std::log10 (folded / harmonic);
    RecordProperty ("foldedEnergyDb", juce::String (foldedDb, 2).toStdString());
    std::cout << "folded energy relative to the true harmonics: " << foldedDb << " dB\n";
    EXPECT_GT (foldedDb, -40.0);
    EXPECT_LT (foldedDb, -3.0);
}

TEST (DizoVaz, AResonantPostFilterAutomatedEveryBlockStaysBounded)
{
    // Each cutoff alone is stable; a direct-form biquad whose cutoff jumps
    // every block at high Q pumped itself up to infinity.
    for (int type : {1, 2, 3})
    {
        // A new effect shapes with its ramp, fully wet.
        auto effect = preparedDistortion();
        setParameter (*effect, "postFilterType", (float) type);
        setParameter (*effect, "postFilterStages", 3.0f);
        setParameter (*effect, "postFilterQ", 12.0f);

        juce::Random random (8);
        juce::AudioBuffer<float> buffer (2, block);
        auto peak = 0.0f;

        for (int b = 0; b < 2000; ++b)
        {
            // The cutoff swept in big steps, every block.
            setParameter (*effect, "postFilterFreq", b % 2 == 0 ? 20.0f + random.nextFloat() * 300.0f : 2000.0f + random.nextFloat() * 18000.0f);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

            juce::MidiBuffer midi;
            effect->processBlock (buffer, midi);
            peak = juce::jmax (peak, buffer.getMagnitude (0, 0, block), buffer.getMagnitude (1, 0, block));
        }

        // Q 12 over four stages, compensated by 12^-3, lifts a band of the
        // noise by up to 12 at a steady cutoff (about 2 for this noise); the
        // sweep stays within 12 dB of that.
        EXPECT_LT (peak, 8.0f) << "type " << type;
    }
}
