// What no setting of a built-in effect and no change of its settings, at any
// speed, may do: make its output more than 24 dB louder than the loudest of
// its input and of its output at the settings held before and after the
// change. Programme is noise peaking at 0.5 (-6 dBFS), as a bus carries it.
// Also the tail every effect reports against the time its output really
// takes to fall 60 dB once its input stops.
#include "BuiltinTestSupport.h"
#include "HarnessTable.h"
#include "common/TestAudio.h"

#include "builtins/effects/common/BuiltinEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using HarnessTable::describe;
using HarnessTable::HarnessCase;
using HarnessTable::randomSettings;
using HarnessTable::Settings;

namespace
{
constexpr double rate = 48000.0;
constexpr double allowedDb = 24.0;

// Independent uniform noise on each channel, peaking at 0.5.
juce::AudioBuffer<float> programme (double seconds, juce::int64 seed)
{
    juce::AudioBuffer<float> buffer (2, (int) (seconds * rate));
    juce::Random random (seed);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);

    return buffer;
}

float peakOf (const juce::AudioBuffer<float>& buffer)
{
    auto peak = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));

    return peak;
}

double decibelsOver (float peak, float reference)
{
    return 20.0 * std::log10 ((double) peak / (double) reference);
}

bool isEffect (juce::AudioPluginInstance& plugin)
{
    return dynamic_cast<BuiltinEffectProcessor*> (&plugin) != nullptr;
}

using Change = std::function<void (juce::AudioPluginInstance&, int start)>;

// A new instance of effect with settings (set before it is prepared, so they
// stand from the first sample), input rendered through it in blocks of
// blockSize; change, when given, may move its parameters before each block
// (start: the block's first sample). The output's peak, or infinity when a
// sample is not finite.
float peakOfRun (const char* effect, const Settings& settings, const juce::AudioBuffer<float>& input, int blockSize, const Change& change = {})
{
    auto plugin = BuiltinTestSupport::create (effect);

    if (plugin == nullptr)
        return std::numeric_limits<float>::infinity();

    HarnessTable::apply (*plugin, settings);
    BuiltinTestSupport::prepare (*plugin, rate, blockSize);

    juce::AudioBuffer<float> buffer (input);

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        if (change)
            change (*plugin, start);

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, buffer.getNumSamples() - start));
        juce::MidiBuffer midi;
        plugin->processBlock (block, midi);
    }

    return TestAudio::allFinite (buffer) ? peakOf (buffer) : std::numeric_limits<float>::infinity();
}

//==============================================================================
// The faults seen from outside, as rows: an effect at held settings, and
// one parameter that moves between two values, in steps or a sweep.
struct ChangeCase
{
    const char* name;
    const char* effect;
    Settings held;

    // The parameter that moves and its ends, in its units; none: the held
    // settings alone, measured against the input.
    const char* moving = nullptr;
    float from = 0.0f, to = 0.0f;

    enum Motion
    {
        steps,
        sweep
    };

    Motion motion = steps;

    // Seconds between steps (0: every block), or of one sweep there and
    // back.
    double period = 0.25;
    double seconds = 2.0;
    int blockSize = 256;
};

// clang-format off
const ChangeCase changeCases[] = {
    { "DizoVaz post-filter Q stepped between its ends (low-pass, 4 stages, 200 Hz)", "DizoVaz",
      { { "postFilterType", 1 }, { "postFilterStages", 3 }, { "postFilterFreq", 200 } }, "postFilterQ", 0.1f, 12.0f },
    { "the same stepped every block", "DizoVaz",
      { { "postFilterType", 1 }, { "postFilterStages", 3 }, { "postFilterFreq", 200 } }, "postFilterQ", 0.1f, 12.0f, ChangeCase::steps, 0.0 },
    { "the same with drive 12 dB", "DizoVaz",
      { { "postFilterType", 1 }, { "postFilterStages", 3 }, { "postFilterFreq", 200 }, { "distDrive", 12 } }, "postFilterQ", 0.1f, 12.0f },
    { "the same swept at 8 Hz", "DizoVaz",
      { { "postFilterType", 1 }, { "postFilterStages", 3 }, { "postFilterFreq", 200 } }, "postFilterQ", 0.1f, 12.0f, ChangeCase::sweep, 0.125 },
    { "DizoVaz pre-filter Q stepped between its ends (band-pass, 4 stages, 1 kHz)", "DizoVaz",
      { { "preFilterType", 3 }, { "preFilterStages", 3 }, { "preFilterFreq", 1000 } }, "preFilterQ", 0.1f, 12.0f },
    { "ZavoroDuz high-pass, 4 sections, Q 20 at 16 kHz", "ZavoroDuz",
      { { "filterType", 2 }, { "filterStages", 3 }, { "filterQ", 20 }, { "filterFreq", 16000 } } },
    { "ZavoroDuz low-pass, 4 sections, Q 20 at 200 Hz", "ZavoroDuz",
      { { "filterType", 1 }, { "filterStages", 3 }, { "filterQ", 20 }, { "filterFreq", 200 } } },
    { "ZavoroDuz Q stepped between its ends (low-pass, 4 sections, 200 Hz)", "ZavoroDuz",
      { { "filterType", 1 }, { "filterStages", 3 }, { "filterFreq", 200 } }, "filterQ", 0.1f, 20.0f },
    { "ZavoroDuz sections stepped 1 to 4 (low-pass, Q 20, 200 Hz)", "ZavoroDuz",
      { { "filterType", 1 }, { "filterQ", 20 }, { "filterFreq", 200 } }, "filterStages", 0.0f, 3.0f },
    { "Dudir Adiru in Multi, chorus feedback 99.5 %", "Dudir Adiru",
      { { "chorusMode", 2 }, { "chorusFeedback", 99.5f } }, nullptr, 0, 0, ChangeCase::steps, 0, 30.0 },
    { "Dudir Adiru in Multi, chorus feedback 90 %", "Dudir Adiru",
      { { "chorusMode", 2 }, { "chorusFeedback", 90 } }, nullptr, 0, 0, ChangeCase::steps, 0, 30.0 },
    { "Dudir Adiru in Single, chorus feedback 99.5 %", "Dudir Adiru",
      { { "chorusMode", 1 }, { "chorusFeedback", 99.5f } }, nullptr, 0, 0, ChangeCase::steps, 0, 30.0 },
    { "VazarEDOR resonance stepped between its ends", "VazarEDOR",
      {}, "resonance", 0.1f, 10.0f },
    { "VazarEDOR resonance stepped every 5 ms, 4 stages, feedback 99 %", "VazarEDOR",
      { { "feedback", 99 } }, "resonance", 0.1f, 10.0f, ChangeCase::steps, 0.005 },
    { "the same with 8 stages, stepped every block", "VazarEDOR",
      { { "numStages", 8 }, { "feedback", 99 } }, "resonance", 0.1f, 10.0f, ChangeCase::steps, 0.0 },
    { "the same with feedback -99 %", "VazarEDOR",
      { { "numStages", 8 }, { "feedback", -99 } }, "resonance", 0.1f, 10.0f, ChangeCase::steps, 0.0 },
    { "VazarEDOR stages stepped 1 to 10, feedback 99 %", "VazarEDOR",
      { { "feedback", 99 } }, "numStages", 1.0f, 10.0f },
    { "VazarEDOR frequency stepped between its ends, feedback 99 %", "VazarEDOR",
      { { "feedback", 99 }, { "resonance", 5 } }, "frequency", 50.0f, 5000.0f },
};
// clang-format on

// The settings with the moving parameter at a normalised position between
// its two ends.
Settings settingsAt (const ChangeCase& c, juce::RangedAudioParameter& parameter, float position)
{
    const auto from = parameter.convertTo0to1 (c.from), to = parameter.convertTo0to1 (c.to);
    auto settings = c.held;
    settings.emplace_back (c.moving, parameter.convertFrom0to1 (from + (to - from) * position));
    return settings;
}
} // namespace

TEST (EffectLevelRule, NoSettingAndNoChangeOfOneGoes24DbOverTheHeldOutput)
{
    for (const auto& c : changeCases)
    {
        const auto input = programme (c.seconds, 5);
        auto reference = peakOf (input);

        if (c.moving == nullptr)
        {
            const auto peak = peakOfRun (c.effect, c.held, input, c.blockSize);
            EXPECT_LE (decibelsOver (peak, reference), allowedDb) << c.name << ": " << juce::Decibels::gainToDecibels (peak) << " dBFS";
            continue;
        }

        auto probe = BuiltinTestSupport::create (c.effect);
        ASSERT_NE (probe, nullptr);
        auto* parameter = HarnessTable::findParameter (*probe, c.moving);
        ASSERT_NE (parameter, nullptr);

        // Held at both ends (and, for a sweep, at the settings between).
        const auto points = c.motion == ChangeCase::sweep ? 9 : 2;

        for (int k = 0; k < points; ++k)
            reference = juce::jmax (reference, peakOfRun (c.effect, settingsAt (c, *parameter, (float) k / (float) (points - 1)), input, c.blockSize));

        const auto changing = peakOfRun (c.effect, settingsAt (c, *parameter, 0.0f), input, c.blockSize, [&] (juce::AudioPluginInstance& plugin, int start)
                                         {
                                             const auto t = start / rate;
                                             float position;

                                             if (c.motion == ChangeCase::sweep)
                                                 position = 0.5f - 0.5f * (float) std::cos (juce::MathConstants<double>::twoPi * t / c.period);
                                             else if (c.period <= 0.0)
                                                 position = (float) ((start / c.blockSize) % 2);
                                             else
                                                 position = (float) ((int) (t / c.period) % 2);

                                             HarnessTable::apply (plugin, { settingsAt (c, *parameter, position).back() }); });

        EXPECT_LE (decibelsOver (changing, reference), allowedDb)
            << c.name << ": " << juce::Decibels::gainToDecibels (changing) << " dBFS against " << juce::Decibels::gainToDecibels (reference) << " dBFS held";
    }
}

//==============================================================================
namespace
{
class EffectLevels : public testing::TestWithParam<HarnessCase>
{
protected:
    // A new instance of the row's built-in when it is an effect; null for
    // the other built-ins, which have nothing to check here.
    std::unique_ptr<juce::AudioPluginInstance> createEffect() const
    {
        auto plugin = BuiltinTestSupport::create (GetParam().name);
        return plugin != nullptr && isEffect (*plugin) ? std::move (plugin) : nullptr;
    }
};

} // namespace

TEST_P (EffectLevels, RandomAutomationStaysWithin24DbOfTheHeldSettings)
{
    // Rounds of four settings at random each, held and then jumped between
    // at random moments (from every block to every half second). Held, with
    // the gains the user dials at 0 dB, an effect stays within 24 dB of its
    // input; jumping, within 24 dB of the loudest it plays held at any of
    // the four, each as it is set (a mix that glides while what it mixes in
    // changes at once must not let the new setting be heard through the old
    // mix).
    auto probe = createEffect();

    if (probe == nullptr)
        return;

    constexpr int rounds = 8;
    constexpr int numSettings = 4;
    constexpr int blockSize = 64;
    const auto& row = GetParam();
    const auto input = programme (3.0, 11);
    const auto inputPeak = peakOf (input);
    juce::Random random (77);

    const auto with = [] (Settings settings, const Settings& more)
    {
        settings.insert (settings.end(), more.begin(), more.end());
        return settings;
    };

    for (int round = 0; round < rounds; ++round)
    {
        // The IDs point into the probe's parameters, which outlive them.
        std::vector<Settings> settings;

        for (int k = 0; k < numSettings; ++k)
            settings.push_back (randomSettings (*probe, random));

        auto reference = inputPeak;

        for (const auto& s : settings)
        {
            reference = juce::jmax (reference, peakOfRun (row.name, s, input, blockSize));

            const auto neutral = with (with (s, row.neutralGains), row.fullyWet);
            const auto held = peakOfRun (row.name, neutral, input, blockSize);
            EXPECT_LE (decibelsOver (held, inputPeak), allowedDb)
                << row.name << " held at " << describe (neutral) << ": " << juce::Decibels::gainToDecibels (held) << " dBFS";
        }

        int current = 0, nextChange = 0;
        const auto changing = peakOfRun (row.name, settings[0], input, blockSize, [&] (juce::AudioPluginInstance& plugin, int start)
                                         {
                                             if (start < nextChange)
                                                 return;

                                             current = (current + 1 + random.nextInt (numSettings - 1)) % numSettings;
                                             HarnessTable::apply (plugin, settings[(size_t) current]);
                                             const int holds[] = { blockSize, 480, 4800, 24000 };
                                             nextChange = start + holds[random.nextInt (4)]; });

        EXPECT_LE (decibelsOver (changing, reference), allowedDb)
            << row.name << ", round " << round << ": " << juce::Decibels::gainToDecibels (changing) << " dBFS against "
            << juce::Decibels::gainToDecibels (reference) << " dBFS held, jumping between\n  "
            << describe (settings[0]) << "\n  " << describe (settings[1]) << "\n  " << describe (settings[2]) << "\n  " << describe (settings[3]);
    }
}

//==============================================================================
namespace
{
constexpr int window = 480; // 10 ms

// The level of each 10 ms window of the response (both channels).
std::vector<double> windowLevels (const juce::AudioBuffer<float>& response)
{
    std::vector<double> levels;

    for (int start = 0; start + window <= response.getNumSamples(); start += window)
    {
        auto energy = 0.0;

        for (int ch = 0; ch < response.getNumChannels(); ++ch)
            for (int i = start; i < start + window; ++i)
                energy += (double) response.getSample (ch, i) * response.getSample (ch, i);

        levels.push_back (std::sqrt (energy / window));
    }

    return levels;
}

// The time from the impulse to the end of the last window within 60 dB of
// what played: the loudest window, or the impulse's own (0.5 on both
// channels) where the output stays below it.
double sixtyDbTime (const std::vector<double>& levels)
{
    const auto loudest = juce::jmax (*std::max_element (levels.begin(), levels.end()), std::sqrt (0.5 / window));
    size_t last = 0;

    for (size_t k = 0; k < levels.size(); ++k)
        if (levels[k] > loudest * 0.001)
            last = k;

    return (double) (last + 1) * window / rate;
}

// An impulse of 0.5 on both channels through a new instance at settings,
// seconds long.
juce::AudioBuffer<float> impulseResponse (const char* effect, const Settings& settings, double seconds, double& reportedTail)
{
    auto plugin = BuiltinTestSupport::create (effect);
    HarnessTable::apply (*plugin, settings);
    BuiltinTestSupport::prepare (*plugin, rate, 512);
    reportedTail = plugin->getTailLengthSeconds();

    juce::AudioBuffer<float> response (2, (int) (seconds * rate));
    response.clear();
    response.setSample (0, 0, 0.5f);
    response.setSample (1, 0, 0.5f);
    BuiltinTestSupport::renderInBlocks (*plugin, response, {}, 512);
    return response;
}
} // namespace

TEST_P (EffectLevels, TheReportedTailCoversTheRingingToSixtyDb)
{
    if (createEffect() == nullptr)
        return;

    auto rows = GetParam().ringing;
    rows.insert (rows.begin(), Settings{});

    for (const auto& settings : rows)
    {
        double reported = 0.0;
        auto probeTail = 0.0;
        impulseResponse (GetParam().name, settings, 0.0, probeTail);

        if (std::isinf (probeTail))
        {
            // Rings for ever: in its last three seconds of ten (more than a
            // round of the longest loop) it has not fallen 60 dB.
            const auto levels = windowLevels (impulseResponse (GetParam().name, settings, 10.0, reported));
            const auto lastThreeSeconds = levels.end() - (std::ptrdiff_t) (3.0 * rate / window);
            EXPECT_GT (*std::max_element (lastThreeSeconds, levels.end()), *std::max_element (levels.begin(), levels.end()) * 0.001)
                << GetParam().name << ", " << describe (settings) << ": reported endless";
            continue;
        }

        const auto response = impulseResponse (GetParam().name, settings, juce::jmax (1.0, probeTail * 1.5 + 0.5), reported);
        const auto measured = sixtyDbTime (windowLevels (response));
        const auto what = std::string (GetParam().name) + ", " + describe (settings) + ": reported " + std::to_string (reported) + " s, measured " + std::to_string (measured) + " s";

        // An impulse barely charges the slowest modes that sustained input
        // rings (the sweep tests hold the tails to that), and where next to
        // nothing rings a tail may still cover a tone at a resonance; so a
        // tail may be well beyond what an impulse leaves, though never short
        // of it. Modes that take minutes to charge (a loop of many stages
        // whose band sits a few hertz wide) ring far longer after a second
        // of noise than after an impulse: beyond 40 times the impulse's,
        // the tail is held to 40 times the noise's.
        EXPECT_LE (measured, reported + 0.02) << what;

        if (reported > (measured > 0.05 ? measured * 40.0 + 1.0 : 5.0))
        {
            auto played = programme (1.0 + reported * 1.5 + 1.0, 7);
            played.clear ((int) rate, played.getNumSamples() - (int) rate);
            auto plugin = BuiltinTestSupport::create (GetParam().name);
            HarnessTable::apply (*plugin, settings);
            BuiltinTestSupport::prepare (*plugin, rate, 512);
            BuiltinTestSupport::renderInBlocks (*plugin, played, {}, 512);
            const auto afterNoise = sixtyDbTime (windowLevels (played)) - 1.0;
            EXPECT_LE (reported, afterNoise * 40.0 + 1.0) << what << ", " << afterNoise << " s after a second of noise";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Builtins, EffectLevels, testing::ValuesIn (HarnessTable::harnessCases()), BuiltinTestSupport::caseName<HarnessCase>);
