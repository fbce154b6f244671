// VoraVA measured: a fresh instance passes the signal, bands boost and cut
// by their gain at their frequency, peaks in series add, every ramp takes
// 300 chunks at 48 kHz, and the ramps jump to a loaded state 20 ms later.
#include "EffectTestSupport.h"

#include "builtins/effects/vorava/VoraVAProcessor.h"
#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

#include <complex>

using namespace EffectTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

std::unique_ptr<VoraVAProcessor> preparedEQ (Settings settings)
{
    return createPrepared<VoraVAProcessor> ("VoraVA", settings, rate, block);
}

int indexOf (const char* id)
{
    const auto& rows = VoraVAParameters::parameterTable();
    return (int) (std::find_if (rows.begin(), rows.end(), [id] (const EffectParameterInfo& row)
                                { return juce::String (row.id) == id; })
                  - rows.begin());
}

void renderChunks (juce::AudioProcessor& effect, int chunks)
{
    juce::AudioBuffer<float> buffer (2, 16 * chunks);
    buffer.clear();
    render (effect, buffer, 16);
}
} // namespace

TEST (VoraVA, FreshInstancePassesTheSignal)
{
    auto effect = preparedEQ ({});
    juce::Random random (4);
    juce::AudioBuffer<float> input (2, 4800);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    auto output = input;
    render (*effect, output, block);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (ch, i), input.getSample (ch, i), 1.0e-5f) << ch << " " << i;
}

TEST (VoraVA, BandsBoostAndCutAtTheirFrequencies)
{
    struct Case
    {
        std::initializer_list<std::pair<const char*, float>> settings;
        double frequency;
        double expectedDb, tolerance;
    };

    const Case cases[] = {
        // A peak's gain at its centre, and nothing far from it.
        {{{"lowPeakGain", 12.0f}}, 1000.0, 12.0, 0.05},
        {{{"lowPeakGain", 12.0f}, {"lowPeakQ", 4.0f}}, 8000.0, 0.0, 0.2},
        {{{"highPeakGain", -12.0f}, {"highPeakFreq", 3000.0f}, {"highPeakQ", 2.0f}}, 3000.0, -12.0, 0.05},
        // Two peaks at one frequency add in dB.
        {{{"lowPeakGain", 6.0f}, {"highPeakGain", 6.0f}, {"highPeakFreq", 1000.0f}}, 1000.0, 12.0, 0.05},
        {{{"lowPeakGain", 7.5f}, {"lowPeakFreq", 2500.0f}, {"highPeakGain", -3.0f}, {"highPeakFreq", 2500.0f}}, 2500.0, 4.5, 0.05},
        // The shelves' gain well inside the shelf, half of it (in dB) at the
        // corner.
        {{{"lowShelfGain", 12.0f}, {"lowShelfFreq", 500.0f}}, 25.0, 12.0, 0.1},
        {{{"lowShelfGain", -9.0f}, {"lowShelfFreq", 500.0f}}, 500.0, -4.5, 0.05},
        {{{"highShelfGain", 12.0f}, {"highShelfFreq", 1000.0f}}, 16000.0, 12.0, 0.15},
        {{{"highShelfGain", 12.0f}, {"highShelfFreq", 1000.0f}}, 1000.0, 6.0, 0.05},
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        auto effect = preparedEQ (cases[i].settings);
        EXPECT_NEAR (sineGainDb (*effect, cases[i].frequency, rate), cases[i].expectedDb, cases[i].tolerance) << "case " << i;
    }
}

TEST (VoraVA, EveryRampTakesThreeHundredChunksAndComputesOnlyWhileMoving)
{
    // Gain in equal decibels, frequency and Q in equal ratios.
    struct Case
    {
        const char* id;
        int band;
        float from, to;
        bool ratio;
    };

    const Case cases[] = {
        {"lowPeakGain", 1, 0.0f, 12.0f, false},
        {"highPeakFreq", 2, 5000.0f, 200.0f, true},
        {"highShelfQ", 3, 0.7f, 9.7f, true},
    };

    for (auto& c : cases)
    {
        auto effect = preparedEQ ({});
        const auto index = indexOf (c.id);
        const auto before = effect->getNumCoefficientUpdates (c.band);
        const auto others = effect->getNumCoefficientUpdates (0);
        setParameter (*effect, c.id, c.to);
        const auto target = getParameter (*effect, c.id);

        renderChunks (*effect, 1);
        const auto firstStep = c.ratio ? c.from * std::pow (target / c.from, 1.0f / 300.0f) : c.from + (target - c.from) / 300.0f;
        EXPECT_NEAR (effect->getRampValue (index), firstStep, std::abs (target - c.from) * 1.0e-5f) << c.id;

        renderChunks (*effect, 298);
        EXPECT_NE (effect->getRampValue (index), target) << c.id;

        renderChunks (*effect, 1);
        EXPECT_EQ (effect->getRampValue (index), target) << c.id;
        EXPECT_EQ (effect->getNumCoefficientUpdates (c.band) - before, 300) << c.id;

        renderChunks (*effect, 50);
        EXPECT_EQ (effect->getNumCoefficientUpdates (c.band) - before, 300) << c.id;
        EXPECT_EQ (effect->getNumCoefficientUpdates (0), others) << c.id << ": the low shelf did not move";
    }
}

TEST (VoraVA, RampsJumpToALoadedStateTwentyMillisecondsLater)
{
    auto source = preparedEQ ({{"lowPeakGain", -6.0f}, {"lowPeakFreq", 2000.0f}, {"highShelfQ", 3.0f}});
    juce::MemoryBlock state;
    source->getStateInformation (state);

    // Mid-glide towards other values when the state comes.
    auto effect = preparedEQ ({});
    setParameter (*effect, "lowPeakGain", 12.0f);
    renderChunks (*effect, 10);

    effect->setStateInformation (state.getData(), (int) state.getSize());
    renderChunks (*effect, 5);
    EXPECT_NE (effect->getRampValue (indexOf ("lowPeakGain")), -6.0f) << "still gliding before the jump";

    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return effect->isSnapPending(); },
                                      2000));
    renderChunks (*effect, 1);

    for (int i = 0; i < VoraVAParameters::numParameters; ++i)
        EXPECT_EQ (effect->getRampValue (i), getParameter (*effect, VoraVAParameters::id (i))) << VoraVAParameters::id (i);

    EXPECT_NEAR (sineGainDb (*effect, 2000.0, rate), -6.0, 0.05);

    // The delayed calls come in the order they were asked for: once a
    // witness loaded after the effect has its request, the effect's own
    // call has come too, however late the timer ran.
    const auto waitForWitness = [&state]
    {
        auto witness = preparedEQ ({});
        witness->setStateInformation (state.getData(), (int) state.getSize());
        return runMessageLoopUntil ([&]
                                    { return witness->isSnapPending(); },
                                    5000);
    };

    // Another effect's state schedules nothing.
    juce::XmlElement foreign ("Zozedarada");
    const auto foreignState = toBinary (foreign);
    effect->setStateInformation (foreignState.getData(), (int) foreignState.getSize());
    ASSERT_TRUE (waitForWitness());
    EXPECT_FALSE (effect->isSnapPending());

    // Deleted within the 20 ms: the delayed call finds nothing to touch (an
    // address sanitizer build reports any write to the freed effect).
    auto shortLived = preparedEQ ({});
    shortLived->setStateInformation (state.getData(), (int) state.getSize());
    shortLived.reset();
    ASSERT_TRUE (waitForWitness());
}

// A shelf is the cookbook shelf of its Q while that Q is under its gain's
// bound (the Q whose overshoot beyond the gain reaches 3 dB), and the bound's
// shelf above it: the bound is a ceiling, never a floor that would reshape
// every gentle shelf. Measured an octave from the corner, where Q shapes the
// slope, against the cookbook formula's own response.
TEST (VoraVA, ShelvesBelowTheirBoundKeepTheirQAndThoseAboveItTakeTheBound)
{
    const auto responseDb = [] (bool low, double frequency, double q, float gainDb, double probe)
    {
        const auto c = FilterRamps::makeBiquad (low ? FilterRamps::BiquadShape::lowShelf : FilterRamps::BiquadShape::highShelf,
                                                rate,
                                                frequency,
                                                q,
                                                juce::Decibels::decibelsToGain (gainDb));
        const auto* b = c.coefficients;
        const auto z1 = std::polar (1.0, -juce::MathConstants<double>::twoPi * probe / rate);
        const auto z2 = z1 * z1;
        return 20.0 * std::log10 (std::abs (((double) b[0] + (double) b[1] * z1 + (double) b[2] * z2) / (1.0 + (double) b[3] * z1 + (double) b[4] * z2)));
    };

    for (const auto low : {true, false})
    {
        for (const auto gainDb : {-12.0f, -6.0f, 6.0f, 12.0f})
        {
            const auto bound = VoraVAProcessor::shelfQLimit (gainDb);
            const auto frequency = low ? 500.0 : 4000.0;
            const auto probe = low ? frequency * 2.0 : frequency / 2.0;

            for (const auto q : {0.7f, 20.0f})
            {
                SCOPED_TRACE (juce::String (low ? "low" : "high") + " shelf of " + juce::String (gainDb) + " dB at Q " + juce::String (q) + ", bound " + juce::String (bound));
                const auto expectedQ = juce::jmin (q, bound);

                // The row tells the two shapes apart.
                ASSERT_GT (std::abs (responseDb (low, frequency, q, gainDb, probe) - responseDb (low, frequency, q < bound ? bound : 0.7f, gainDb, probe)), 0.3);

                auto effect = preparedEQ ({{low ? "lowShelfFreq" : "highShelfFreq", (float) frequency},
                                           {low ? "lowShelfQ" : "highShelfQ", q},
                                           {low ? "lowShelfGain" : "highShelfGain", gainDb}});
                EXPECT_NEAR (sineGainDb (*effect, probe, rate), responseDb (low, frequency, expectedQ, gainDb, probe), 0.05);
            }
        }
    }
}
