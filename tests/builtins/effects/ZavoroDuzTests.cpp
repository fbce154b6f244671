// ZavoroDuz measured: the types' responses through one to four sections,
// the gain acting inside the peak and shelf sections and again on the
// output, the identity when off, the section menu acting at once, the
// shelf Q mapping, small changes gliding and jumps cross-fading, and the
// jump of the ramps after a state load.
#include "EffectTestSupport.h"

#include "builtins/effects/zavoroduz/ZavoroDuzProcessor.h"
#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

#include <complex>

using namespace EffectTestSupport;
using Type = ZavoroDuzParameters::FilterType;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

std::unique_ptr<ZavoroDuzProcessor> preparedFilter (Settings settings, double sampleRate = rate)
{
    return createPrepared<ZavoroDuzProcessor> ("ZavoroDuz", settings, sampleRate, block);
}

// One section's gain in dB at frequency, from its coefficients.
double sectionGainDb (const juce::IIRCoefficients& c, double frequency, double sampleRate)
{
    const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency / sampleRate);
    const auto h = ((double) c.coefficients[0] + (double) c.coefficients[1] * z + (double) c.coefficients[2] * z * z)
                   / (1.0 + (double) c.coefficients[3] * z + (double) c.coefficients[4] * z * z);
    return 20.0 * std::log10 (std::abs (h));
}

juce::AudioBuffer<float> noise (int numSamples)
{
    juce::Random random (23);
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}
} // namespace

TEST (ZavoroDuz, ResponsesOfTheTypesThroughTheirSections)
{
    struct Case
    {
        Type type;
        int sections;
        float q, gainDb;
        double frequency, expectedDb, tolerance;
    };

    // Cutoff or centre 1 kHz throughout.
    const Case cases[] = {
        {Type::lowPass, 1, 0.707f, 0.0f, 1000.0, -3.01, 0.02},
        {Type::lowPass, 2, 0.707f, 0.0f, 1000.0, -6.02, 0.02},
        {Type::highPass, 1, 0.707f, 0.0f, 1000.0, -3.01, 0.02},
        {Type::highPass, 4, 0.707f, 0.0f, 1000.0, -12.04, 0.03},
        {Type::bandPass, 1, 2.0f, 0.0f, 1000.0, 0.0, 0.02},
        {Type::bandPass, 3, 2.0f, 0.0f, 1000.0, 0.0, 0.02},
        // A gain is an output level for the types without one of their own.
        {Type::lowPass, 1, 0.707f, -6.0f, 100.0, -6.0, 0.02},
        // Peak +12 dB, four sections: +12 inside the filter and +12 at the
        // output make +24 at the centre, +12 far from it.
        {Type::peak, 4, 5.0f, 12.0f, 1000.0, 24.0, 0.05},
        {Type::peak, 4, 5.0f, 12.0f, 60.0, 12.0, 0.1},
        {Type::peak, 1, 0.707f, -12.0f, 1000.0, -24.0, 0.05},
        // Shelves: the filter's gain deep in the shelf, plus the output's.
        {Type::lowShelf, 2, 0.707f, 6.0f, 30.0, 12.0, 0.15},
        {Type::highShelf, 3, 0.707f, -6.0f, 20000.0, -12.0, 0.2},
        {Type::highShelf, 3, 0.707f, -6.0f, 50.0, -6.0, 0.1},
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        auto& c = cases[i];
        auto effect = preparedFilter ({{"filterType", (float) c.type},
                                       {"filterStages", (float) (c.sections - 1)},
                                       {"filterQ", c.q},
                                       {"filterGain", c.gainDb}});
        EXPECT_NEAR (sineGainDb (*effect, c.frequency, rate), c.expectedDb, c.tolerance) << "case " << i;
    }

    // The notch takes the centre out.
    auto notch = preparedFilter ({{"filterType", (float) Type::notch}, {"filterQ", 1.0f}});
    EXPECT_LT (sineGainDb (*notch, 1000.0, rate), -40.0);
}

TEST (ZavoroDuz, PeakSectionsShareTheGainAndTheMenuActsAtOnce)
{
    // Four sections: each +3 dB at the centre.
    auto effect = preparedFilter ({{"filterType", (float) Type::peak}, {"filterStages", 3.0f}, {"filterGain", 12.0f}});
    EXPECT_NEAR (sectionGainDb (effect->getSectionCoefficients(), 1000.0, rate), 3.0, 1.0e-3);

    // Two sections from the next chunk on, each +6 dB, so the filter's +12
    // stands; no glide is involved.
    setParameter (*effect, "filterStages", 1.0f);
    juce::AudioBuffer<float> chunk (2, 16);
    chunk.clear();
    render (*effect, chunk, 16);
    EXPECT_NEAR (sectionGainDb (effect->getSectionCoefficients(), 1000.0, rate), 6.0, 1.0e-3);
    EXPECT_NEAR (sineGainDb (*effect, 1000.0, rate), 24.0, 0.05);

    // A type change too.
    setParameter (*effect, "filterType", (float) Type::lowPass);
    render (*effect, chunk, 16);
    EXPECT_NEAR (sectionGainDb (effect->getSectionCoefficients(), 1000.0, rate), -3.01, 0.01);
}

TEST (ZavoroDuz, OffIsAnOutputLevelOnly)
{
    const auto input = noise (2000);

    auto unity = preparedFilter ({});
    auto output = input;
    render (*unity, output, 100);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i)) << ch << " " << i;

    // -6 dB when playback is prepared: the input times 10^-0.3.
    auto lowered = preparedFilter ({{"filterGain", -6.0f}});
    output = input;
    render (*lowered, output, 100);
    const auto factor = std::pow (10.0f, -0.3f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_FLOAT_EQ (output.getSample (ch, i), input.getSample (ch, i) * factor) << ch << " " << i;

    // While off, the output level still follows a new gain, over 0.1 s.
    setParameter (*lowered, "filterGain", 0.0f);
    juce::AudioBuffer<float> second (2, 4800);
    second.clear();
    render (*lowered, second, 240);
    EXPECT_EQ (lowered->getGainDecibels(), 0.0f);
}

TEST (ZavoroDuz, CutoffStaysAtItsFrequencyAtEveryRate)
{
    for (auto sampleRate : {44100.0, 48000.0, 96000.0})
    {
        auto effect = preparedFilter ({{"filterType", (float) Type::lowPass}, {"filterStages", 1.0f}, {"filterFreq", 2500.0f}}, sampleRate);
        EXPECT_NEAR (sineGainDb (*effect, 2500.0, sampleRate), -6.02, 0.02) << sampleRate;

        // Prepared again at another rate, the same cutoff.
        effect->prepareToPlay (sampleRate * 2.0, block);
        EXPECT_NEAR (sineGainDb (*effect, 2500.0, sampleRate * 2.0), -6.02, 0.02) << sampleRate * 2.0;
    }
}

TEST (ZavoroDuz, ShelfQMapping)
{
    struct Case
    {
        float q, shelfQ;
    };

    for (auto c : {Case{0.1f, 0.35f}, Case{0.4f, 0.5264f}, Case{0.707f, 0.707f}, Case{20.0f, 1.7450f}, Case{10.0f, 1.2070f}})
        EXPECT_NEAR (ZavoroDuzProcessor::shelfQ (c.q), c.shelfQ, 1.0e-3f) << c.q;
}

TEST (ZavoroDuz, SmallChangesGlideJumpsCrossFadeAndALoadedStateStandsAtOnce)
{
    auto source = preparedFilter ({{"filterType", (float) Type::highPass}, {"filterFreq", 300.0f}, {"filterQ", 2.0f}, {"filterGain", -3.0f}});
    juce::MemoryBlock state;
    source->getStateInformation (state);

    auto effect = preparedFilter ({{"filterType", (float) Type::lowPass}});
    juce::AudioBuffer<float> chunk (2, 16);
    chunk.clear();

    // Within a third of an octave: 300 chunks at 48 kHz, in equal ratios of
    // frequency.
    setParameter (*effect, "filterFreq", 1200.0f);
    render (*effect, chunk, 16);
    EXPECT_NEAR (effect->getFrequency(), 1000.0f * std::pow (1.2f, 1.0f / 300.0f), 0.01f);
    EXPECT_FALSE (effect->isCrossfading());

    // Beyond it: at the new frequency at once, the old sections fading out
    // over 30 ms.
    setParameter (*effect, "filterFreq", 5000.0f);
    render (*effect, chunk, 16);
    EXPECT_EQ (effect->getFrequency(), getParameter (*effect, "filterFreq"));
    EXPECT_TRUE (effect->isCrossfading());
    juce::AudioBuffer<float> fade (2, (int) (rate * 0.03));
    fade.clear();
    render (*effect, fade, 16);
    EXPECT_FALSE (effect->isCrossfading());

    // A restored state's new type is a jump too; once the restore's jump
    // has run the ramps stand exactly at the loaded values.
    effect->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return effect->isSnapPending(); },
                                      2000));
    render (*effect, fade, 16);
    render (*effect, chunk, 16);
    EXPECT_EQ (effect->getFrequency(), getParameter (*effect, "filterFreq"));
    EXPECT_EQ (effect->getQ(), getParameter (*effect, "filterQ"));
    EXPECT_NEAR (effect->getFrequency(), 300.0f, 0.01f);
    EXPECT_EQ (effect->getGainDecibels(), -3.0f);
    EXPECT_NEAR (sectionGainDb (effect->getSectionCoefficients(), 300.0, rate), 20.0 * std::log10 (2.0), 1.0e-3);
}

namespace
{
// The cascade's response from its impulse response (the effect's own
// output): its gain in dB at frequency.
struct Response
{
    std::vector<double> impulse;

    double gainDb (double frequency) const
    {
        std::complex<double> sum, turn = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency / rate), at = 1.0;

        for (auto x : impulse)
        {
            sum += x * at;
            at *= turn;
        }

        return 20.0 * std::log10 (std::abs (sum));
    }
};

Response responseOf (Settings settings, double seconds)
{
    auto effect = preparedFilter (settings);
    juce::AudioBuffer<float> buffer (2, (int) (seconds * rate));
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    render (*effect, buffer, block);
    return {std::vector<double> (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples())};
}
} // namespace

TEST (ZavoroDuz, AResonantLowOrHighPassCascadePassesItsBandAtZeroDbAndPeaksAsOneSection)
{
    // Cut-off 1 kHz. The band passed: 30 Hz for the low-pass, 15 kHz for
    // the high-pass; the peak sought on a fine grid around the cut-off.
    for (auto type : {Type::lowPass, Type::highPass})
        for (int sections = 2; sections <= 4; ++sections)
            for (auto q : {0.8f, 1.0f, 2.0f, 5.0f, 20.0f})
            {
                const auto response = responseOf ({{"filterType", (float) type}, {"filterStages", (float) (sections - 1)}, {"filterQ", q}}, 0.25);
                const auto what = std::string (type == Type::lowPass ? "low-pass" : "high-pass") + ", " + std::to_string (sections) + " sections, Q " + std::to_string (q);

                EXPECT_NEAR (response.gainDb (type == Type::lowPass ? 30.0 : 15000.0), 0.0, 0.05) << what;

                // A grid in steps of 0.3 %, then narrowed around its highest
                // point.
                auto at = 300.0;

                for (auto hz = 300.0; hz < 3000.0; hz *= 1.003)
                    at = response.gainDb (hz) > response.gainDb (at) ? hz : at;

                for (auto step = at * 0.003; step > at * 1.0e-6; step *= 0.5)
                    for (auto hz : {at - step, at + step})
                        at = response.gainDb (hz) > response.gainDb (at) ? hz : at;

                const auto peak = response.gainDb (at);

                // One section of the framework's own formulas at that Q, its
                // peak sought on a grid in steps of 0.01 %: the cascade keeps
                // it to a few ten-thousandths of a dB.
                const auto section = type == Type::lowPass ? juce::IIRCoefficients::makeLowPass (rate, 1000.0, q) : juce::IIRCoefficients::makeHighPass (rate, 1000.0, q);
                auto sectionPeak = -1000.0;

                for (auto hz = 300.0; hz < 3000.0; hz *= 1.0001)
                    sectionPeak = juce::jmax (sectionPeak, sectionGainDb (section, hz, rate));

                EXPECT_NEAR (peak, sectionPeak, 0.01) << what;
            }

    // The resonance a four-section low-pass at Q 20 had only above a band
    // it passed at -77.7 dB.
    const auto resonant = responseOf ({{"filterType", (float) Type::lowPass}, {"filterStages", 3.0f}, {"filterQ", 20.0f}}, 1.0);
    EXPECT_NEAR (resonant.gainDb (100.0), 0.0, 0.1);
}

TEST (ZavoroDuz, OneSectionOrAQUpToOneOverRootTwoIsTheCascadeOfIdenticalSections)
{
    // The same noise through the effect and through identical sections of
    // the framework's formulas in its own filters.
    for (auto type : {Type::lowPass, Type::highPass, Type::bandPass})
        for (int sections = 1; sections <= 4; ++sections)
            for (auto q : {0.1f, 0.5f, 0.7071f, 3.0f, 20.0f})
            {
                if (sections > 1 && q > 0.70711f && type != Type::bandPass)
                    continue;

                auto effect = preparedFilter ({{"filterType", (float) type}, {"filterStages", (float) (sections - 1)}, {"filterQ", q}, {"filterFreq", 700.0f}});
                auto output = noise (4800);
                const auto input = output;
                render (*effect, output, block);

                const auto c = type == Type::lowPass    ? juce::IIRCoefficients::makeLowPass (rate, 700.0, q)
                               : type == Type::highPass ? juce::IIRCoefficients::makeHighPass (rate, 700.0, q)
                                                        : juce::IIRCoefficients::makeBandPass (rate, 700.0, q);
                juce::IIRFilter filters[4];
                auto expected = input;

                for (int s = 0; s < sections; ++s)
                {
                    filters[s].setCoefficients (c);
                    filters[s].processSamples (expected.getWritePointer (0), expected.getNumSamples());
                }

                for (int i = 0; i < output.getNumSamples(); ++i)
                    ASSERT_NEAR (output.getSample (0, i), expected.getSample (0, i), 1.0e-4f) << (int) type << ", " << sections << " sections, Q " << q << ", sample " << i;
            }
}
