// The tails the delays and reverbs report (getTailLengthSeconds) against the
// time their impulse responses really take to fall 60 dB, at several
// settings of one instance each: the report follows every change.
#include "EffectTestSupport.h"
#include "ReverbMeasurements.h"

#include "builtins/effects/common/TailLength.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace EffectTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int window = 480; // 10 ms

// The time from the impulse to the end of the last 10 ms window whose level
// is within 60 dB of the loudest window.
double measuredSixtyDbTime (const std::vector<float>& response)
{
    std::vector<double> levels;

    for (size_t start = 0; start + window <= response.size(); start += window)
    {
        auto energy = 0.0;

        for (size_t i = start; i < start + window; ++i)
            energy += (double) response[i] * response[i];

        levels.push_back (std::sqrt (energy / window));
    }

    const auto loudest = *std::max_element (levels.begin(), levels.end());
    auto last = 0;

    for (size_t k = 0; k < levels.size(); ++k)
        if (levels[k] > loudest * 0.001)
            last = (int) k;

    return (last + 1) * window / rate;
}

struct TailCase
{
    const char* effect;
    Settings settings;
};

// clang-format off
const TailCase tailCases[] = {
    { "Dudir Adiru",  { { "bpmSync", 0.0f }, { "delayTimeL", 0.25f }, { "delayTimeR", 0.25f }, { "fbLeft", 50.0f }, { "fbRight", 50.0f }, { "dryWetMix", 50.0f } } },
    { "Dudir Adiru",  { { "delayTimeL", 0.1f }, { "delayTimeR", 0.4f }, { "fbLeft", 80.0f }, { "fbRight", 20.0f } } },
    { "ZeradaZid",    { { "feedback", 90.0f } } },
    { "ZeradaZid",    { { "feedback", 0.0f } } },
    { "Vidir Avuvuv", { { "feedback", 95.0f } } },
    { "DudiRevo",     { { "roomSize", 0.5f } } },
    { "DudiRevo",     { { "roomSize", 0.95f } } },
    { "RuvozEdod",    { { "feedback", 70.0f } } },
    { "RuvozEdod",    { { "feedback", 90.0f } } },
    { "ZeVove",       { { "decay", 0.75f }, { "roomSize", 0.8f } } },
    { "ZeVove",       { { "decay", 0.3f }, { "roomSize", 0.4f } } },
    { "RiriRedu",     { { "decay", 0.75f } } },
    { "RiriRedu",     { { "decay", 0.4f } } },
    { "RurUviv",      { { "lowRelease", 3.0f }, { "midRelease", 2.0f } } },
    { "RurUviv",      { { "lowRelease", 1.0f }, { "midRelease", 0.5f }, { "preDelay", 20.0f } } },
};
// clang-format on
} // namespace

TEST (TailLength, DelaysAndReverbsReportTheTimeTheirOutputTakesToFallSixtyDb)
{
    std::unique_ptr<BuiltinEffectProcessor> effect;
    juce::String current;

    for (const auto& c : tailCases)
    {
        // One instance per effect, its settings changed from case to case.
        if (current != c.effect)
        {
            effect = createEffect (c.effect);
            ASSERT_NE (effect, nullptr) << c.effect;
            current = c.effect;
            effect->setRateAndBufferSizeDetails (rate, 512);
            effect->prepareToPlay (rate, 512);
        }

        for (auto& [id, value] : c.settings)
            setParameter (*effect, id, value);

        const auto reported = effect->getTailLengthSeconds();
        ASSERT_TRUE (std::isfinite (reported)) << c.effect;

        effect->reset();
        const auto response = ReverbMeasurements::sumOf (ReverbMeasurements::impulseResponse (*effect, 4800, (int) ((reported * 1.5 + 0.5) * rate)));
        const auto measured = measuredSixtyDbTime (response);

        // Never short (a host would cut what is still heard); long by no
        // more than the slower decay of the lowest frequencies and the
        // longest line explain (the loudest part of a dense tail falls
        // faster than its slowest line).
        EXPECT_LE (measured, reported * 1.02 + 0.02) << c.effect << ": reported " << reported << " s";
        EXPECT_LE (reported, measured * 4.0 + 0.2) << c.effect << ": measured " << measured << " s";
    }
}

TEST (TailLength, AFrozenReverbReportsAnEndlessTailOnceItHoldsSound)
{
    auto effect = createEffect ("DudiRevo");
    ASSERT_NE (effect, nullptr);
    effect->setRateAndBufferSizeDetails (rate, 512);
    effect->prepareToPlay (rate, 512);

    // Frozen empty, nothing rings.
    setParameter (*effect, "freezeMode", 1.0f);
    juce::AudioBuffer<float> buffer (2, 4800);
    fillNoise (buffer, 9);
    render (*effect, buffer, 512);
    EXPECT_EQ (effect->getTailLengthSeconds(), 0.0);

    // Frozen after playing, what it holds rings for ever; cleared, nothing.
    setParameter (*effect, "freezeMode", 0.0f);
    fillNoise (buffer, 9);
    render (*effect, buffer, 512);
    EXPECT_TRUE (std::isfinite (effect->getTailLengthSeconds()));
    setParameter (*effect, "freezeMode", 1.0f);
    EXPECT_EQ (effect->getTailLengthSeconds(), std::numeric_limits<double>::infinity());
    effect->reset();
    EXPECT_EQ (effect->getTailLengthSeconds(), 0.0);
}

TEST (TailLength, TheModelsGiveTheirClosedForms)
{
    // Each model against its definition worked by hand: a loop loses
    // 20 log10 (gain) dB per round, a tail sought until `decibels` down
    // takes decibels / that many rounds after the first; a sweep reaches
    // its averaged tail up to cycles periods late, never later than its
    // slowest position held still, never earlier than the average; a band
    // carried by a sweep loses at the mean of its paces.
    constexpr double halfInDb = 6.020599913279624; // -20 log10 0.5
    const double held[] = {100.0, 1.0, 2.7, 1.5};
    const auto heldAt = [&held] (int offset)
    { return [&held, offset] (int k)
      { return held[offset + k]; }; };
    const double rounds[] = {100.0, 300.0};

    const std::pair<const char*, std::pair<double, double>> cases[] = {
        {"a loop, 60 dB", {TailLength::ofLoop (0.1, 0.5), 0.1 * (1.0 + 60.0 / halfInDb)}},
        {"a loop after 0.2 s, 80 dB", {TailLength::ofLoop (0.1, -0.5, 0.2, 80.0), 0.2 + 0.1 * (1.0 + 80.0 / halfInDb)}},
        {"a sweep whose positions held still ring longer: averaged + 3 cycles", {TailLength::ofSweep (2.0, 0.5, 3.0, 1, heldAt (0)), 2.0 + 3.0 * 0.5}},
        {"a sweep, 4 cycles of 0.25 s", {TailLength::ofSweep (2.0, 0.25, 4.0, 1, heldAt (0)), 2.0 + 4.0 * 0.25}},
        {"a sweep whose slowest position held still rings less than that", {TailLength::ofSweep (2.0, 0.5, 3.0, 3, heldAt (1)), 2.7}},
        {"a sweep whose positions held still ring less than the average", {TailLength::ofSweep (2.0, 0.5, 3.0, 1, heldAt (3)), 2.0}},
        {"a band carried at 100 and 300 samples a round, 1 kHz", {TailLength::ofCarriedSweep (0.5, rounds, 2, 1000.0), 60.0 / halfInDb * 150.0 / 1000.0}},
        {"heard at -20 dB: 40 dB to fall", {TailLength::heardFor (3.0, 0.1), 2.0}},
        {"heard above the input", {TailLength::heardFor (3.0, 2.0), 3.0}},
    };

    for (const auto& [name, values] : cases)
        EXPECT_NEAR (values.first, values.second, 1.0e-9) << name;

    EXPECT_EQ (TailLength::ofCarriedSweep (1.0, rounds, 2, 1000.0), TailLength::endless);
    EXPECT_EQ (TailLength::ofLoop (0.1, 1.0), TailLength::endless);
}
