// Every built-in effect swept over what hosts do to it: every sample rate
// from 22.05 to 192 kHz at the smallest and largest blocks, a new
// preparation at another rate after playing, settings jumped all at once at
// every block size, the tail it reports against the ringing after a second
// of noise, and the numbers it sends out (never a subnormal one).
#include "BuiltinTestSupport.h"
#include "HarnessTable.h"
#include "common/TestAudio.h"

#include "builtins/effects/common/BuiltinEffect.h"
#include "builtins/effects/vazaredor/VazarEdorProcessor.h"
#include "core/ParameterAddressing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>

using HarnessTable::describe;
using HarnessTable::HarnessCase;
using HarnessTable::randomSettings;
using HarnessTable::Settings;

namespace
{
using Change = std::function<void (juce::AudioPluginInstance&, int start)>;

bool isEffect (const juce::AudioPluginInstance& plugin)
{
    return dynamic_cast<const BuiltinEffectProcessor*> (&plugin) != nullptr;
}

Settings with (Settings settings, const Settings& more)
{
    settings.insert (settings.end(), more.begin(), more.end());
    return settings;
}

// Independent uniform noise on each channel, peaking at level.
juce::AudioBuffer<float> noise (double rate, double seconds, juce::int64 seed, float level = 0.5f)
{
    juce::AudioBuffer<float> buffer (2, (int) (seconds * rate));
    juce::Random random (seed);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * level);

    return buffer;
}

// 150 tones from 80 Hz to 5 kHz at random phases, an RMS of 0.1 on each
// channel: the same programme at every rate, nothing of it near the lower
// rates' Nyquist. Made once per rate and length.
const juce::AudioBuffer<float>& tones (double rate, double seconds)
{
    static std::map<std::pair<double, double>, juce::AudioBuffer<float>> made;
    auto& buffer = made[{rate, seconds}];

    if (buffer.getNumSamples() > 0)
        return buffer;

    constexpr int count = 150;
    buffer.setSize (2, (int) (seconds * rate));
    buffer.clear();
    juce::Random random (3);
    const auto amplitude = 0.1 * std::sqrt (2.0 / count);

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);

        for (int k = 0; k < count; ++k)
        {
            // Each tone by a rotating phasor.
            const auto step = juce::MathConstants<double>::twoPi * 80.0 * std::pow (5000.0 / 80.0, k / (count - 1.0)) / rate;
            const auto turn = std::polar (1.0, step);
            auto phasor = std::polar (amplitude, random.nextDouble() * juce::MathConstants<double>::twoPi);

            for (int i = 0; i < buffer.getNumSamples(); ++i, phasor *= turn)
                samples[i] += (float) phasor.imag();
        }
    }

    return buffer;
}

double rmsOf (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    auto energy = 0.0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = start; i < start + length; ++i)
            energy += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);

    return std::sqrt (energy / (buffer.getNumChannels() * (double) length));
}

float peakOf (const juce::AudioBuffer<float>& buffer, int start = 0, int length = -1)
{
    if (length < 0)
        length = buffer.getNumSamples() - start;

    auto peak = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = juce::jmax (peak, buffer.getMagnitude (ch, start, length));

    return TestAudio::allFinite (buffer) ? peak : std::numeric_limits<float>::infinity();
}

double decibels (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

// Renders buffer through plugin in blocks of blockSize; change, when given,
// may move its parameters before each block (start: the block's first
// sample).
void render (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, int blockSize, const Change& change = {})
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        if (change)
            change (plugin, start);

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, buffer.getNumSamples() - start));
        juce::MidiBuffer midi;
        plugin.processBlock (block, midi);
    }
}

// A new instance of effect with settings (set before it is prepared, so they
// stand from the first sample), prepared at rate for blocks of blockSize.
std::unique_ptr<juce::AudioPluginInstance> prepared (const char* effect, const Settings& settings, double rate, int blockSize)
{
    auto plugin = BuiltinTestSupport::create (effect);
    HarnessTable::apply (*plugin, settings);
    BuiltinTestSupport::prepare (*plugin, rate, blockSize);
    return plugin;
}

juce::AudioBuffer<float> run (const char* effect, const Settings& settings, double rate, int blockSize, juce::AudioBuffer<float> input, const Change& change = {})
{
    auto plugin = prepared (effect, settings, rate, blockSize);
    render (*plugin, input, blockSize, change);
    return input;
}

class EffectSweeps : public testing::TestWithParam<HarnessCase>
{
protected:
    // True for the rows that are effects; the others have nothing here.
    bool isEffectRow() const
    {
        auto plugin = BuiltinTestSupport::create (GetParam().name);
        return plugin != nullptr && isEffect (*plugin);
    }

    // The defaults, the row's ringing settings and two at random.
    std::vector<Settings> settingsRows (juce::int64 seed) const
    {
        std::vector<Settings> rows{Settings{}};
        rows.insert (rows.end(), GetParam().ringing.begin(), GetParam().ringing.end());
        auto probe = BuiltinTestSupport::create (GetParam().name);
        juce::Random random (seed);

        for (int k = 0; k < 2; ++k)
            rows.push_back (randomSettings (*probe, random));

        return rows;
    }
};
} // namespace

//==============================================================================
namespace
{
// Settings beyond the defaults that the rates put to the test: frequencies
// above the lower rates' Nyquist.
// clang-format off
const std::pair<const char*, Settings> rateRows[] = {
    { "ZavoroDuz", { { "filterType", 1 }, { "filterStages", 2 }, { "filterFreq", 20000 }, { "filterQ", 8.8f } } },
    { "ZavoroDuz", { { "filterType", 7 }, { "filterStages", 3 }, { "filterFreq", 18000 }, { "filterQ", 20 }, { "filterGain", 12 } } },
    { "Zozedarada", { { "highPassFreq", 60 }, { "highPassStages", 4 }, { "lowPassFreq", 19000 }, { "lowPassStages", 4 } } },
    { "VoraVA", { { "lowShelfFreq", 200 }, { "lowShelfGain", 6 }, { "highPeakFreq", 15000 }, { "highPeakQ", 20 }, { "highPeakGain", 12 }, { "highShelfFreq", 15000 }, { "highShelfGain", 12 } } },
    { "DizoVaz", { { "preFilterType", 1 }, { "preFilterStages", 3 }, { "preFilterFreq", 20000 }, { "preFilterQ", 12 } } },
};
// clang-format on
} // namespace

TEST_P (EffectSweeps, EveryRateFrom22To192kHzPlaysAsAt48kHz)
{
    // The same tones (80 Hz to 5 kHz) at every rate, in blocks of
    // one sample and of 4,096: the level of the second half within 1 dB of
    // the level at 48 kHz, and no 10 ms of it muted.
    if (! isEffectRow())
        return;

    constexpr double seconds = 0.6;
    std::vector<Settings> rows{Settings{}};

    if (! GetParam().fullyWet.empty())
        rows.push_back (GetParam().fullyWet);

    for (const auto& [effect, settings] : rateRows)
        if (juce::String (effect) == GetParam().name)
            rows.push_back (settings);

    for (const auto& settings : rows)
    {
        const auto reference = run (GetParam().name, settings, 48000.0, 512, tones (48000.0, seconds));
        const auto half = reference.getNumSamples() / 2;
        const auto referenceLevel = rmsOf (reference, half, half);
        constexpr double window = 0.01;
        const auto referenceWindows = (int) (reference.getNumSamples() / (48000.0 * window));

        for (auto rate : {22050.0, 32000.0, 44100.0, 88200.0, 96000.0, 176400.0, 192000.0})
            for (auto blockSize : {1, 4096})
            {
                const auto output = run (GetParam().name, settings, rate, blockSize, tones (rate, seconds));
                const auto start = output.getNumSamples() / 2;
                const auto level = rmsOf (output, start, output.getNumSamples() - start);
                const auto what = std::string (GetParam().name) + ", " + describe (settings) + " at " + std::to_string ((int) rate) + " Hz, blocks of " + std::to_string (blockSize);

                ASSERT_TRUE (TestAudio::allFinite (output)) << what;
                EXPECT_LE (std::abs (decibels (level / referenceLevel)), 1.0) << what << ": " << decibels (level / referenceLevel) << " dB against 48 kHz";

                // Muted: 60 dB below the same 10 ms at 48 kHz.
                auto muted = 0;

                for (int k = 0; k < referenceWindows; ++k)
                {
                    const auto length = (int) (rate * window);
                    const auto level48 = rmsOf (reference, (int) (k * window * 48000.0), (int) (window * 48000.0));

                    if (k * length + length <= output.getNumSamples() && level48 > referenceLevel * 1.0e-2)
                        muted += rmsOf (output, k * length, length) < level48 * 1.0e-3 ? 1 : 0;
                }

                EXPECT_EQ (muted, 0) << what << ": windows of 10 ms muted";
            }
    }
}

TEST_P (EffectSweeps, PreparedAgainAtAnotherRateItPlaysAsANewInstance)
{
    // Played loud at one rate, then prepared at another: what it plays from
    // there is what a new instance prepared at that rate plays.
    if (! isEffectRow())
        return;

    const std::pair<double, double> rateChanges[] = {{96000.0, 22050.0}, {22050.0, 192000.0}, {44100.0, 48000.0}, {48000.0, 32000.0}, {44100.0, 22050.0}};

    for (const auto& settings : settingsRows (41))
        for (const auto& [from, to] : rateChanges)
        {
            auto used = prepared (GetParam().name, settings, from, 512);
            auto played = noise (from, 0.3, 8, 0.9f);
            render (*used, played, 512);

            // Hosts release what an instance holds before they prepare it
            // at another rate; some do not.
            if (to < from)
                used->releaseResources();

            BuiltinTestSupport::prepare (*used, to, 512);

            const auto programme = tones (to, 0.4);
            auto again = programme;
            render (*used, again, 512);
            const auto fresh = run (GetParam().name, settings, to, 512, programme);

            const auto what = std::string (GetParam().name) + ", " + describe (settings) + ", " + std::to_string ((int) from) + " Hz then " + std::to_string ((int) to) + " Hz";
            ASSERT_TRUE (TestAudio::allFinite (again)) << what;

            auto difference = again;

            for (int ch = 0; ch < 2; ++ch)
                difference.addFrom (ch, 0, fresh, ch, 0, fresh.getNumSamples(), -1.0f);

            EXPECT_LE (peakOf (difference), juce::jmax (1.0e-4f, peakOf (fresh) * 1.0e-3f))
                << what << ": differs by " << decibels (peakOf (difference) / peakOf (fresh)) << " dB of the new instance's peak, its own peak "
                << decibels (peakOf (again) / peakOf (fresh)) << " dB against it";
        }
}

namespace
{
// Runs buffer through plugin in blocks of blockSize, each handed over in a
// block of numChannels channels (the first two carry the buffer's, any
// others are silent), as hosts with other bus layouts do.
void renderInChannels (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, int blockSize, int numChannels)
{
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, buffer.getNumSamples() - start);
        block.setSize (numChannels, length, false, false, true);
        block.clear();

        for (int ch = 0; ch < juce::jmin (2, numChannels); ++ch)
            block.copyFrom (ch, 0, buffer, ch, start, length);

        plugin.processBlock (block, midi);

        for (int ch = 0; ch < juce::jmin (2, numChannels); ++ch)
            buffer.copyFrom (ch, start, block, ch, 0, length);
    }
}
} // namespace

TEST_P (EffectSweeps, WhateverAHostDidBeforeANewRateItPlaysAsANewInstance)
{
    // Hosts call an instance in many orders before they prepare it again:
    // blocks longer than prepared, on one to four channels, resets, releases,
    // preparations with and without the rate details, offline rendering,
    // other settings. From a new preparation at another rate on it plays
    // what a new instance given its state plays at that rate.
    if (! isEffectRow())
        return;

    const double rates[] = {22050.0, 44100.0, 48000.0, 96000.0};
    juce::Random random (4101);

    for (int round = 0; round < 20; ++round)
    {
        // Configured, so that what its state holds beyond the parameters
        // (DizoVaz's curves) is what it plays: a new DizoVaz shapes with a
        // ramp that no curve in its state gives.
        auto used = BuiltinTestSupport::create (GetParam().name);

        if (GetParam().configure)
            GetParam().configure (*used);

        const auto settings = randomSettings (*used, random);
        auto rate = rates[random.nextInt (4)];
        std::string calls = "prepared at " + std::to_string ((int) rate);
        HarnessTable::apply (*used, settings);
        BuiltinTestSupport::prepare (*used, rate, 512);

        for (int k = 1 + random.nextInt (5); --k >= 0;)
        {
            switch (random.nextInt (7))
            {
                case 0:
                case 1:
                {
                    auto played = noise (rate, 0.05 + 0.25 * random.nextDouble(), round, 0.9f);
                    const auto blockSize = 1 + random.nextInt (2048);
                    const auto numChannels = 1 + random.nextInt (4);
                    renderInChannels (*used, played, blockSize, numChannels);
                    calls += ", played in blocks of " + std::to_string (blockSize) + " on " + std::to_string (numChannels) + " channels";
                    break;
                }
                case 2:
                    used->reset();
                    calls += ", reset";
                    break;
                case 3:
                    used->releaseResources();
                    calls += ", released";
                    break;
                case 4:
                    rate = rates[random.nextInt (4)];

                    if (random.nextBool())
                        used->setRateAndBufferSizeDetails (rate, 64);

                    used->prepareToPlay (rate, 64);
                    calls += ", prepared at " + std::to_string ((int) rate);
                    break;
                case 5:
                    HarnessTable::apply (*used, randomSettings (*used, random));
                    calls += ", set otherwise";
                    break;
                default:
                    used->setNonRealtime (! used->isNonRealtime());
                    calls += used->isNonRealtime() ? ", offline" : ", live";
                    break;
            }
        }

        // At a rate it was not last prepared at: ZeVove keeps its tail
        // through a preparation at the same rate and block size, by design
        // (ZeVove.ANewRateIsAppliedAlsoWhenTheBlockSizeStays).
        HarnessTable::apply (*used, settings);
        used->setNonRealtime (false);
        auto to = rates[random.nextInt (4)];

        while (to == rate)
            to = rates[random.nextInt (4)];

        BuiltinTestSupport::prepare (*used, to, 512);

        // A new instance with the settings the used one holds (its state:
        // Dudir Adiru's sync switch converts the delay times set before it,
        // so the same settings given again can land elsewhere).
        juce::MemoryBlock state;
        used->getStateInformation (state);
        auto made = BuiltinTestSupport::create (GetParam().name);
        made->setStateInformation (state.getData(), (int) state.getSize());
        BuiltinTestSupport::prepare (*made, to, 512);

        const auto& programme = tones (to, 0.4);
        auto again = programme, fresh = programme;
        render (*used, again, 512);
        render (*made, fresh, 512);

        const auto what = std::string (GetParam().name) + ", " + describe (settings) + ": " + calls + ", prepared at " + std::to_string ((int) to);
        ASSERT_TRUE (TestAudio::allFinite (again)) << what;

        auto difference = again;

        for (int ch = 0; ch < 2; ++ch)
            difference.addFrom (ch, 0, fresh, ch, 0, fresh.getNumSamples(), -1.0f);

        EXPECT_LE (peakOf (difference), juce::jmax (1.0e-4f, peakOf (fresh) * 1.0e-3f))
            << what << ": differs by " << decibels (peakOf (difference) / peakOf (fresh)) << " dB of the new instance's peak";
    }
}

//==============================================================================
namespace
{
// A host's transport at a tempo the test moves.
struct TempoHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setBpm (bpm);
        position.setIsPlaying (true);
        return position;
    }

    double bpm = 120.0;
};

const double tempos[] = {60.0, 97.0, 120.0, 143.5, 180.0};

// One change of the kinds a host makes while plugin plays, described on a
// line of its own: every setting at once, one to three of them (a switch as
// often as any), the tempo, a setting of start (or any, when start is empty)
// flipped and back flippedFor seconds later, or a while of playing. What
// plugin plays meanwhile is what playing gives for a length in seconds.
std::string changeAtRandom (juce::AudioPluginInstance& plugin, TempoHead& head, const Settings& start, juce::Random& random, const std::function<juce::AudioBuffer<float> (double seconds)>& playing, double flippedFor = 0.03)
{
    switch (random.nextInt (5))
    {
        case 0:
        {
            const auto settings = randomSettings (plugin, random);
            HarnessTable::apply (plugin, settings);
            return "\n  all set: " + describe (settings);
        }
        case 1:
        {
            const auto other = randomSettings (plugin, random);
            Settings changed;

            for (int n = 1 + random.nextInt (3); --n >= 0;)
                changed.push_back (other[(size_t) random.nextInt ((int) other.size())]);

            HarnessTable::apply (plugin, changed);
            return "\n  set: " + describe (changed);
        }
        case 2:
            head.bpm = tempos[random.nextInt ((int) std::size (tempos))];
            return "\n  tempo " + juce::String (head.bpm).toStdString();
        case 3:
        {
            const auto ids = start.empty() ? randomSettings (plugin, random) : start;
            const auto& [id, value] = ids[(size_t) random.nextInt ((int) ids.size())];
            auto* parameter = HarnessTable::findParameter (plugin, id);
            const auto before = parameter->convertFrom0to1 (parameter->getValue());
            HarnessTable::apply (plugin, {{id, parameter->convertFrom0to1 (1.0f - parameter->getValue())}});
            auto played = playing (flippedFor);
            render (plugin, played, 256);
            HarnessTable::apply (plugin, {{id, before}});
            return "\n  " + std::string (id) + " flipped and back " + std::to_string (played.getNumSamples()) + " samples later";
        }
        default:
        {
            auto played = playing (0.05 + 0.15 * random.nextDouble());
            render (plugin, played, 1 + random.nextInt (1024));
            return "\n  played";
        }
    }
}

// One to three settings moved every 64 samples for up to 0.3 s while plugin
// plays what playing gives, each a random step of up to a tenth of its
// range, by the host or, as automation and macros do, from the audio thread;
// on the way others jump.
std::string automateAtRandom (juce::AudioPluginInstance& plugin, juce::Random& random, const std::function<juce::AudioBuffer<float> (double seconds)>& playing)
{
    const auto ids = randomSettings (plugin, random);
    std::vector<juce::RangedAudioParameter*> moving;
    std::string names;

    for (int n = 1 + random.nextInt (3); --n >= 0;)
    {
        const auto* id = ids[(size_t) random.nextInt ((int) ids.size())].first;
        moving.push_back (HarnessTable::findParameter (plugin, id));
        names += std::string (names.empty() ? "" : ", ") + id;
    }

    auto* setter = dynamic_cast<RealtimeParameterSetter*> (&plugin);
    const auto fromAudioThread = setter != nullptr && random.nextBool();
    auto played = playing (0.3 * random.nextDouble());

    // On the way, one to three settings jump, which may start a
    // cross-fade that the moving ones then reach while it runs.
    Settings jumped;
    const auto jumpAt = random.nextInt (played.getNumSamples() / 64 + 1) * 64;

    for (int n = 1 + random.nextInt (3); --n >= 0;)
        jumped.push_back (ids[(size_t) random.nextInt ((int) ids.size())]);

    render (plugin, played, 64, [&] (juce::AudioPluginInstance&, int start)
            {
        if (start == jumpAt)
            HarnessTable::apply (plugin, jumped);

        for (auto* parameter : moving)
        {
            const auto value = juce::jlimit (0.0f, 1.0f, parameter->getValue() + 0.1f * (random.nextFloat() * 2.0f - 1.0f));

            if (fromAudioThread)
                setter->setParameterFromAudioThread (parameter->getParameterIndex(), value);
            else
                parameter->setValueNotifyingHost (value);
        } });

    return "\n  " + names + " moved every 64 samples" + (fromAudioThread ? " from the audio thread" : "") + ", " + describe (jumped) + " after " + std::to_string (jumpAt) + " samples";
}
} // namespace

TEST_P (EffectSweeps, AStateSavedAfterAnyChangesPlaysWhatTheInstancePlayed)
{
    // Settings changed every way they can be while playing (all at once, a
    // few at a time, the tempo moved, switches flipped back and forth), then
    // the state saved: an instance given that state plays what the instance
    // that saved it plays, both prepared again at another rate (so that
    // neither carries a tail) under the same tempo. Settings that convert
    // each other (a sync switch, the tempo) must save what they play. Every
    // third round starts from a new instance, nothing configured or set, so
    // that what an instance plays before anything is changed is saved as
    // well (a new DizoVaz shapes with a ramp its default curves do not
    // make). Every other round the state goes into an instance that was
    // configured, set otherwise and played, as a state pasted over a used
    // one: nothing of that may stay.
    if (! isEffectRow())
        return;

    constexpr int rounds = 16;
    juce::Random random (7117);

    for (int round = 0; round < rounds; ++round)
    {
        const auto fromNew = round % 3 == 0, intoUsed = round % 2 == 1;
        TempoHead head;
        head.bpm = tempos[random.nextInt ((int) std::size (tempos))];
        auto used = BuiltinTestSupport::create (GetParam().name);
        used->setPlayHead (&head);

        if (GetParam().configure && ! fromNew)
            GetParam().configure (*used);

        const auto start = fromNew ? Settings{} : randomSettings (*used, random);
        HarnessTable::apply (*used, start);
        BuiltinTestSupport::prepare (*used, 44100.0, 512);
        std::string changes = fromNew ? "from a new instance" : "from " + describe (start);

        for (int k = fromNew ? random.nextInt (4) : 2 + random.nextInt (6); --k >= 0;)
            changes += changeAtRandom (*used, head, start, random, [round] (double seconds)
                                       { return noise (44100.0, seconds, round, 0.5f); });

        juce::MemoryBlock state;
        used->getStateInformation (state);

        auto restored = BuiltinTestSupport::create (GetParam().name);
        restored->setPlayHead (&head);

        if (intoUsed)
        {
            if (GetParam().configure)
                GetParam().configure (*restored);

            HarnessTable::apply (*restored, randomSettings (*restored, random));
            BuiltinTestSupport::prepare (*restored, 44100.0, 512);
            auto played = noise (44100.0, 0.1, round, 0.5f);
            render (*restored, played, 512);
            changes += "\n  restored into a used instance";
        }

        restored->setStateInformation (state.getData(), (int) state.getSize());

        BuiltinTestSupport::prepare (*used, 48000.0, 512);
        BuiltinTestSupport::prepare (*restored, 48000.0, 512);

        const auto& programme = tones (48000.0, 0.4);
        auto fromUsed = programme, fromRestored = programme;
        render (*used, fromUsed, 512);
        render (*restored, fromRestored, 512);

        const auto what = std::string (GetParam().name) + ", round " + std::to_string (round) + " at " + juce::String (head.bpm).toStdString() + " BPM, " + changes;
        ASSERT_TRUE (TestAudio::allFinite (fromUsed) && TestAudio::allFinite (fromRestored)) << what;

        auto difference = fromRestored;

        for (int ch = 0; ch < 2; ++ch)
            difference.addFrom (ch, 0, fromUsed, ch, 0, fromUsed.getNumSamples(), -1.0f);

        EXPECT_LE (peakOf (difference), juce::jmax (1.0e-4f, peakOf (fromUsed) * 1.0e-3f))
            << what << ": the restored state plays " << decibels (peakOf (difference) / juce::jmax (1.0e-9f, peakOf (fromUsed))) << " dB off what its instance plays";
    }
}

TEST_P (EffectSweeps, AStateSavedWhileItsChangesGlidePlaysInANewInstanceWhatTheInstancePlaysOnceTheyHaveSettled)
{
    // A new instance, prepared and not prepared again, changed every way a
    // host changes it while it plays silence (so that nothing rings from
    // before; some settings moved every 64 samples, by the host or from the
    // audio thread), saved right after its last change, a block later or
    // while what the changes started still glides. A new instance given that
    // state plays what the saving instance plays on from there, once its
    // glides have settled (2 s of silence), within -60 dB of its peak. A
    // setting the effect rewrites but does not report (a switch converting
    // other settings), or a change that waits behind a glide and is lost,
    // plays otherwise. Where what an effect plays depends on how long it has
    // played (a free-running LFO: the same state plays otherwise after other
    // silence), both are prepared again before they are compared, which
    // restarts the modulation and leaves the settings as they stand.
    if (! isEffectRow())
        return;

    constexpr double rate = 48000.0, settle = 2.0;
    constexpr int rounds = 20;
    juce::Random random (2203);
    const auto silence = [] (double seconds)
    {
        juce::AudioBuffer<float> buffer (2, (int) (seconds * rate));
        buffer.clear();
        return buffer;
    };
    // Silence for the glides to settle, then the programme.
    const auto settledProgramme = [&silence] (double before)
    {
        const auto& programme = tones (rate, 0.4);
        auto buffer = silence (before + programme.getNumSamples() / rate);

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, buffer.getNumSamples() - programme.getNumSamples(), programme, ch, 0, programme.getNumSamples());

        return buffer;
    };
    const auto programmeOf = [] (const juce::AudioBuffer<float>& played)
    {
        const auto length = tones (rate, 0.4).getNumSamples();
        juce::AudioBuffer<float> part (2, length);

        for (int ch = 0; ch < 2; ++ch)
            part.copyFrom (ch, 0, played, ch, played.getNumSamples() - length, length);

        return part;
    };
    const auto offBy = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        auto difference = a;

        for (int ch = 0; ch < 2; ++ch)
            difference.addFrom (ch, 0, b, ch, 0, b.getNumSamples(), -1.0f);

        return peakOf (difference);
    };
    const auto bound = [] (const juce::AudioBuffer<float>& reference)
    { return juce::jmax (1.0e-4f, peakOf (reference) * 1.0e-3f); };

    for (int round = 0; round < rounds; ++round)
    {
        TempoHead head;
        head.bpm = tempos[random.nextInt ((int) std::size (tempos))];
        auto used = BuiltinTestSupport::create (GetParam().name);
        used->setPlayHead (&head);
        BuiltinTestSupport::prepare (*used, rate, 512);
        std::string changes = "from a new instance";

        for (int k = 1 + random.nextInt (4); --k >= 0;)
        {
            // Some flipped settings come back before what they started
            // (a glide, a 30 ms cross-fade) ends.
            const auto flippedFor = 0.001 + 0.05 * random.nextDouble();
            changes += random.nextInt (3) == 0 ? automateAtRandom (*used, random, silence) : changeAtRandom (*used, head, {}, random, silence, flippedFor);
        }

        const int waits[] = {0, 512, random.nextInt ((int) (0.3 * rate))};
        const auto wait = waits[round % 3];
        auto waited = silence (wait / rate);
        render (*used, waited, 1 + random.nextInt (512));
        changes += "\n  saved " + std::to_string (wait) + " samples later";

        juce::MemoryBlock state;
        used->getStateInformation (state);

        const auto given = [&]
        {
            auto made = BuiltinTestSupport::create (GetParam().name);
            made->setPlayHead (&head);
            made->setStateInformation (state.getData(), (int) state.getSize());
            BuiltinTestSupport::prepare (*made, rate, 512);
            return made;
        };

        auto made = given();
        auto fromUsed = settledProgramme (settle), fromMade = fromUsed, fromLater = settledProgramme (settle + 0.37);
        render (*used, fromUsed, 512);
        render (*made, fromMade, 512);
        render (*given(), fromLater, 512);

        auto what = std::string (GetParam().name) + ", round " + std::to_string (round) + " at " + juce::String (head.bpm).toStdString() + " BPM, " + changes;
        ASSERT_TRUE (TestAudio::allFinite (fromUsed) && TestAudio::allFinite (fromMade)) << what;
        auto playedOn = programmeOf (fromUsed), playedNew = programmeOf (fromMade);

        // Any difference at all (-120 dB) tells of a modulation that runs:
        // a slow LFO moves little in the extra silence but may stand
        // anywhere after the saving instance's history of rates.
        if (offBy (playedNew, programmeOf (fromLater)) > peakOf (playedNew) * 1.0e-6f)
        {
            BuiltinTestSupport::prepare (*used, rate, 512);
            BuiltinTestSupport::prepare (*made, rate, 512);
            playedOn = playedNew = tones (rate, 0.4);
            render (*used, playedOn, 512);
            render (*made, playedNew, 512);
            what += "\n  (both prepared again: its modulation runs free)";
        }

        EXPECT_LE (offBy (playedOn, playedNew), bound (playedNew))
            << what << ": the new instance plays " << decibels (offBy (playedOn, playedNew) / juce::jmax (1.0e-9f, peakOf (playedNew))) << " dB off what the saving instance plays on";
    }
}

//==============================================================================
namespace
{
// Jumps of one or all parameters in one block, as the reproducers
// and at random: no jump may go more than 24 dB over the louder output of
// the settings it starts and ends at, at any block size.
struct Jump
{
    const char* name;
    const char* effect;
    Settings from, to;
};

// clang-format off
const Jump knownJumps[] = {
    { "RurUviv's second EQ band from a cut at 10 Hz to a boost at 16.6 kHz", "RurUviv",
      { { "eqRange2Hz", 10 }, { "eqLevel2", -20 }, { "dryWetMix", 100 } }, { { "eqRange2Hz", 16600 }, { "eqLevel2", 14 }, { "dryWetMix", 100 } } },
    { "Zozedarada from a 20 kHz high-pass to a 20 Hz low-pass", "Zozedarada",
      { { "highPassFreq", 20000 }, { "highPassStages", 4 }, { "lowPassFreq", 20000 }, { "lowPassStages", 4 } },
      { { "highPassFreq", 20 }, { "highPassStages", 4 }, { "lowPassFreq", 20 }, { "lowPassStages", 4 } } },
    { "Zozedarada from a 20 Hz low-pass to a 20 kHz high-pass", "Zozedarada",
      { { "highPassFreq", 20 }, { "highPassStages", 4 }, { "lowPassFreq", 20 }, { "lowPassStages", 4 } },
      { { "highPassFreq", 20000 }, { "highPassStages", 4 }, { "lowPassFreq", 20000 }, { "lowPassStages", 4 } } },
    { "ZavoroDuz low-pass at 20 Hz, Q 0.1 to 16 kHz, Q 20", "ZavoroDuz",
      { { "filterType", 1 }, { "filterStages", 3 }, { "filterFreq", 20 }, { "filterQ", 0.1f } },
      { { "filterType", 1 }, { "filterStages", 3 }, { "filterFreq", 16000 }, { "filterQ", 20 } } },
    { "VoraVA peaks and shelves from 20 Hz to 15 kHz at Q 20", "VoraVA",
      { { "lowShelfFreq", 20 }, { "lowShelfQ", 20 }, { "lowShelfGain", -12 }, { "lowPeakFreq", 20 }, { "lowPeakQ", 20 }, { "lowPeakGain", -12 }, { "highPeakFreq", 20 }, { "highPeakQ", 0.7f }, { "highPeakGain", 12 }, { "highShelfFreq", 15000 }, { "highShelfQ", 0.7f }, { "highShelfGain", -12 } },
      { { "lowShelfFreq", 15000 }, { "lowShelfQ", 0.7f }, { "lowShelfGain", 12 }, { "lowPeakFreq", 15000 }, { "lowPeakQ", 0.7f }, { "lowPeakGain", 12 }, { "highPeakFreq", 15000 }, { "highPeakQ", 20 }, { "highPeakGain", -12 }, { "highShelfFreq", 20 }, { "highShelfQ", 20 }, { "highShelfGain", 12 } } },
};
// clang-format on

constexpr int jumpBlockSizes[] = {1, 16, 511, 4096};
constexpr double jumpRate = 48000.0;
constexpr double jumpSeconds = 0.45;

// The programmes the jumps are heard with, at 0.5: noise, a low and a
// near-Nyquist sine, clicks.
const juce::AudioBuffer<float>& jumpInput (int kind)
{
    static const auto inputs = []
    {
        std::vector<juce::AudioBuffer<float>> made;
        made.push_back (noise (jumpRate, jumpSeconds, 17));

        for (auto hz : {40.0, 0.45 * jumpRate})
        {
            juce::AudioBuffer<float> sine (2, (int) (jumpSeconds * jumpRate));

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < sine.getNumSamples(); ++i)
                    sine.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / jumpRate + ch));

            made.push_back (sine);
        }

        juce::AudioBuffer<float> clicks (2, (int) (jumpSeconds * jumpRate));
        clicks.clear();

        for (int i = 0; i < clicks.getNumSamples(); i += 2400)
            for (int ch = 0; ch < 2; ++ch)
                clicks.setSample (ch, i + ch * 7, 0.5f);

        made.push_back (clicks);
        return made;
    }();

    return inputs[(size_t) kind % inputs.size()];
}

const char* const jumpInputNames[] = {"noise", "a 40 Hz sine", "a 21.6 kHz sine", "clicks"};

// What a run plays: its peak, and its level over its last sixth, 75 ms and
// more after the last change of a jump or a sequence.
struct Played
{
    float peak;
    double level;
};

Played played (const juce::AudioBuffer<float>& output)
{
    const auto from = output.getNumSamples() * 5 / 6;
    return {peakOf (output), rmsOf (output, from, output.getNumSamples() - from)};
}

// What a held run of input plays at settings, each as it is set (its own
// mix): its level, and its peak taking in what a hold switch keeps.
Played held (const HarnessCase& row, const Settings& settings, const juce::AudioBuffer<float>& input)
{
    auto result = played (run (row.name, settings, jumpRate, 512, input));

    if (! row.capturing.empty())
        result.peak = juce::jmax (result.peak, peakOf (run (row.name, with (settings, row.capturing), jumpRate, 512, input)));

    return result;
}

// What the rule measures changes against: the louder of the input and every
// setting held, and the quieter of the settings held. A change may be heard
// up to 24 dB over the loudest, and must not leave the sound drained below
// the quietest: a glide that empties what an effect holds, or a setting
// heard through the wet share of another, fails one or the other. Random
// changes cross-fade between uncorrelated sounds and start filters afresh,
// so they are held to a gross drain of noise; the known sequences of the
// drains found, to 3 dB. Settings held 20 dB and more below the input let
// too little through to keep a level.
struct Bounds
{
    float loudest;
    double quietest;
    double inputLevel;
};

constexpr double allowedOverDb = 24.0;
constexpr double allowedUnderDb = 3.0, allowedUnderAtRandomDb = 10.0;

Bounds boundsOf (const HarnessCase& row, const std::vector<Settings>& settings, const juce::AudioBuffer<float>& input, float loudestAtLeast)
{
    Bounds bounds{loudestAtLeast, std::numeric_limits<double>::infinity(), rmsOf (input, 0, input.getNumSamples())};

    for (const auto& s : settings)
    {
        const auto heldRun = held (row, s, input);
        bounds.loudest = juce::jmax (bounds.loudest, heldRun.peak);
        bounds.quietest = juce::jmin (bounds.quietest, heldRun.level);
    }

    return bounds;
}

// Fails unless what changing played keeps within bounds, its level within
// allowedUnder dB of the quietest; what names the run.
void expectWithin (const Played& changing, const Bounds& bounds, double allowedUnder, const std::string& what)
{
    EXPECT_LE (decibels (changing.peak / bounds.loudest), allowedOverDb)
        << what << ": " << decibels (changing.peak) << " dBFS against " << decibels (bounds.loudest) << " dBFS held or in";

    if (bounds.quietest > bounds.inputLevel * 0.1)
        EXPECT_GE (decibels (changing.level / bounds.quietest), -allowedUnder)
            << what << ": " << decibels (changing.level) << " dBFS at the end against " << decibels (bounds.quietest) << " dBFS the quietest held";
}

// A change of what row names as emptying the effect (by design) starts the
// sound again from silence: no level to keep after it.
double allowedUnderAfter (const HarnessCase& row, const std::vector<Settings>& passed)
{
    for (const auto* id : row.emptiedBy)
    {
        // The value each setting gives the parameter (the last one named).
        std::set<float> values;

        for (const auto& settings : passed)
        {
            const auto found = std::find_if (settings.rbegin(), settings.rend(), [id] (const auto& setting)
                                             { return juce::String (setting.first) == id; });
            values.insert (found != settings.rend() ? found->second : -1.0f);
        }

        if (values.size() > 1)
            return std::numeric_limits<double>::infinity();
    }

    return allowedUnderAtRandomDb;
}

// The input through settings from, jumping to to (every parameter in one
// block) a third of the way in and back two thirds in.
Played jumping (const char* effect, const Settings& from, const Settings& to, const juce::AudioBuffer<float>& input, int blockSize)
{
    const auto third = input.getNumSamples() / 3;
    auto jumps = 0;

    return played (run (effect, from, jumpRate, blockSize, input, [&] (juce::AudioPluginInstance& plugin, int start)
                        {
                            if (jumps < 2 && start >= third * (jumps + 1))
                                HarnessTable::apply (plugin, jumps++ == 0 ? to : from); }));
}

// The bounds of the two settings, the loudest never less than 60 dB below
// the input (a jump between two settings that both let nearly nothing
// through may be heard a little).
Bounds jumpBounds (const HarnessCase& row, const Settings& from, const Settings& to, const juce::AudioBuffer<float>& input)
{
    return boundsOf (row, {from, to}, input, peakOf (input) * 1.0e-3f);
}
} // namespace

TEST (EffectJumps, TheKnownJumpsStayWithin24DbOfTheHeldSettingsAndNoQuieterAtEveryBlockSize)
{
    for (const auto& jump : knownJumps)
    {
        const auto row = std::find_if (HarnessTable::harnessCases().begin(), HarnessTable::harnessCases().end(), [&] (const HarnessCase& c)
                                       { return juce::String (c.name) == jump.effect; });
        ASSERT_NE (row, HarnessTable::harnessCases().end());

        for (int kind = 0; kind < 4; ++kind)
        {
            const auto& input = jumpInput (kind);
            const auto bounds = jumpBounds (*row, jump.from, jump.to, input);

            const auto allowedUnder = kind == 0 ? allowedUnderAfter (*row, {jump.from, jump.to}) : std::numeric_limits<double>::infinity();

            for (auto blockSize : jumpBlockSizes)
                expectWithin (jumping (jump.effect, jump.from, jump.to, input, blockSize), bounds, allowedUnder, std::string (jump.name) + ", " + jumpInputNames[kind] + ", blocks of " + std::to_string (blockSize));
        }
    }
}

TEST_P (EffectSweeps, RandomJumpsOfEveryParameterStayWithin24DbOfTheHeldSettingsAndNoQuieterAtEveryBlockSize)
{
    if (! isEffectRow())
        return;

    constexpr int rounds = 40;
    const auto& row = GetParam();
    auto probe = BuiltinTestSupport::create (row.name);
    juce::Random random (2024);

    for (int round = 0; round < rounds; ++round)
    {
        const auto& input = jumpInput (round);
        const auto from = randomSettings (*probe, random), to = randomSettings (*probe, random);
        const auto bounds = jumpBounds (row, from, to, input);

        const auto allowedUnder = round % 4 == 0 ? allowedUnderAfter (row, {from, to}) : std::numeric_limits<double>::infinity();

        for (auto blockSize : jumpBlockSizes)
            expectWithin (jumping (row.name, from, to, input, blockSize), bounds, allowedUnder, std::string (row.name) + ", round " + std::to_string (round) + ", " + jumpInputNames[round % 4] + ", blocks of " + std::to_string (blockSize) + ", jumping between\n  " + describe (from) + "\n  " + describe (to));
    }
}

//==============================================================================
namespace
{
// A run of changes: from settings, then each change's settings from the
// first block that starts at or after its time. Changes closer together
// than a glide or a cross-fade arrive while the earlier one still runs.
struct Sequence
{
    Settings start;
    std::vector<std::pair<double, Settings>> changes; // (milliseconds, settings)
};

Played sequencePlayed (const char* effect, const Sequence& sequence, const juce::AudioBuffer<float>& input, int blockSize)
{
    size_t next = 0;

    return played (run (effect, sequence.start, jumpRate, blockSize, input, [&] (juce::AudioPluginInstance& plugin, int start)
                        {
                            while (next < sequence.changes.size() && start >= (int) (sequence.changes[next].first * 0.001 * jumpRate))
                                HarnessTable::apply (plugin, sequence.changes[next++].second); }));
}

// Each setting the sequence passes (every change made so far), once.
std::vector<Settings> passedSettings (const Sequence& sequence)
{
    std::vector<Settings> passed{sequence.start};
    std::set<std::string> seen{describe (sequence.start)};
    auto now = sequence.start;

    for (const auto& change : sequence.changes)
    {
        // Each parameter once, at its newest value.
        for (const auto& [id, value] : change.second)
        {
            const auto same = std::find_if (now.begin(), now.end(), [id = id] (const auto& setting)
                                            { return juce::String (setting.first) == id; });

            if (same != now.end())
                same->second = value;
            else
                now.emplace_back (id, value);
        }

        if (seen.insert (describe (now)).second)
            passed.push_back (now);
    }

    return passed;
}

// The bounds of the input and of each setting the sequence passes, held:
// what the rule measures a sequence against.
Bounds sequenceBounds (const HarnessCase& row, const Sequence& sequence, const juce::AudioBuffer<float>& input)
{
    return boundsOf (row, passedSettings (sequence), input, peakOf (input));
}

// Settings with count of their parameters (at random) from other.
Settings mixedIn (const Settings& settings, const Settings& other, int count, juce::Random& random)
{
    auto mixed = settings;

    for (int k = 0; k < count && ! other.empty(); ++k)
    {
        const auto& [id, value] = other[(size_t) random.nextInt ((int) other.size())];

        for (auto& [ownId, ownValue] : mixed)
            if (juce::String (ownId) == id)
                ownValue = value;
    }

    return mixed;
}

// The kinds of sequence the sweep makes: a jump and back while the first
// one still fades or glides, a third setting arriving then, a jump back and
// forth four times at that pace, and the same with a few parameters only.
Sequence randomSequence (int kind, juce::AudioPluginInstance& probe, juce::Random& random)
{
    const auto a = randomSettings (probe, random), b = randomSettings (probe, random), c = randomSettings (probe, random);
    const auto first = 150.0, soon = 1.0 + random.nextDouble() * 39.0;

    switch (kind % 4)
    {
        case 0:
            return {a, {{first, b}, {first + soon, a}}};
        case 1:
            return {a, {{first, b}, {first + soon, c}}};
        case 2:
            return {a, {{first, b}, {first + soon, a}, {first + 2 * soon, b}, {first + 3 * soon, a}}};
        default:
        {
            const auto count = 1 + random.nextInt (3);
            const auto some = mixedIn (a, b, count, random);
            return {a, {{first, some}, {first + soon, a}, {first + 2 * soon, mixedIn (a, c, count, random)}}};
        }
    }
}

constexpr int sequenceBlockSizes[] = {1, 7, 64, 512, 1031, 4096};

// Sequences found louder or quieter than the rule allows, each with the
// programme it was heard with: a jump programme, or seconds of noise or of
// a sine at sineHz.
struct KnownSequence
{
    const char* name;
    const char* effect;
    Sequence sequence;
    int programme;
    double seconds = 0.0, sineHz = 0.0;
};

juce::AudioBuffer<float> knownInput (const KnownSequence& known)
{
    if (known.seconds <= 0.0)
        return jumpInput (known.programme);

    if (known.sineHz <= 0.0)
        return noise (jumpRate, known.seconds, 29);

    juce::AudioBuffer<float> sine (2, (int) (known.seconds * jumpRate));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * known.sineHz * i / jumpRate));

    return sine;
}

// From start, settings id alternating between first and second every
// everyMs milliseconds from fromMs until untilMs, first to begin with.
Sequence toggling (const Settings& start, const char* id, float first, float second, double fromMs, double everyMs, double untilMs)
{
    Sequence sequence{start, {}};

    for (int k = 0; fromMs + k * everyMs < untilMs; ++k)
        sequence.changes.push_back ({fromMs + k * everyMs, {{id, k % 2 == 0 ? first : second}}});

    return sequence;
}

// clang-format off
const KnownSequence knownSequences[] = {
    { "DizoVaz: gain up from -24 to +24 dB as the mix goes from 100 to 0 in the same block", "DizoVaz",
      { { { "distDrive", 24 }, { "distGain", -24 }, { "dryWetMix", 100 } },
        { { 150.0, { { "distGain", 24 }, { "dryWetMix", 0 } } } } }, 0 },
    { "DizoVaz: gain up from -24 to +24 dB while the mix glides from 100 to 0", "DizoVaz",
      { { { "distDrive", 24 }, { "distGain", -24 }, { "dryWetMix", 100 } },
        { { 100.0, { { "dryWetMix", 0 } } }, { 150.0, { { "distGain", 24 } } } } }, 0 },
    { "DizoVaz: drive up from -24 to +24 dB while the mix glides from 100 to 0", "DizoVaz",
      { { { "distDrive", -24 }, { "distGain", 24 }, { "dryWetMix", 100 } },
        { { 100.0, { { "dryWetMix", 0 } } }, { 150.0, { { "distDrive", 24 } } } } }, 0 },
    { "RiriRedu: its tank diffusion toggled between 0.75 and 0 every 512 samples through noise", "RiriRedu",
      toggling ({ { "diffusion", 0.75f }, { "dryWetMix", 100 } }, "diffusion", 0.0f, 0.75f, 150.0, 512.0 / 48.0, 2500.0), 0, 2.5 },
    { "DizoVaz: a filter jump and back while its cross-fade runs, the shaper turned down in between", "DizoVaz",
      { { { "distDrive", 24 }, { "distGain", 24 }, { "postFilterType", 1 }, { "postFilterStages", 3 }, { "postFilterFreq", 20 }, { "postFilterQ", 0.707f }, { "dryWetMix", 100 } },
        { { 150.0, { { "distDrive", -24 }, { "distGain", -24 }, { "postFilterType", 0 } } },
          { 160.0, { { "distDrive", 24 }, { "distGain", 24 }, { "postFilterType", 1 } } } } }, 2 },
    { "DizoVaz: a third setting while a cross-fade runs", "DizoVaz",
      { { { "preFilterType", 4 }, { "preFilterStages", 0 }, { "preFilterFreq", 20000 }, { "preFilterQ", 3.66006f }, { "distDrive", -13 }, { "morph", 0.795211f }, { "distGain", -21.4f },
          { "postFilterType", 4 }, { "postFilterStages", 0 }, { "postFilterFreq", 4022.06f }, { "postFilterQ", 6.56651f }, { "dryWetMix", 100 } },
        { { 150.0, { { "preFilterType", 2 }, { "preFilterStages", 0 }, { "preFilterFreq", 3896.4f }, { "preFilterQ", 1.85343f }, { "distDrive", -24 }, { "morph", 0 }, { "distGain", -21.5f },
                     { "postFilterType", 0 }, { "postFilterStages", 2 }, { "postFilterFreq", 1006.93f }, { "postFilterQ", 11.5348f } } },
          { 167.6, { { "preFilterType", 3 }, { "preFilterStages", 3 }, { "preFilterFreq", 20000 }, { "preFilterQ", 12 }, { "distDrive", 24 }, { "morph", 0.385628f }, { "distGain", 23.3f },
                     { "postFilterType", 0 }, { "postFilterStages", 2 }, { "postFilterFreq", 20000 }, { "postFilterQ", 8.70996f } } } } }, 2 },
    // 169 Hz: half a turn in the first input diffuser's 142 steps, where an
    // allpass of coefficient g holds 1 / (1 - g) of what it passes.
    { "RiriRedu: its input diffusers at 0.99 through two seconds of a sine where they hold most, then at 0", "RiriRedu",
      { { { "inputDiffusion1", 0.99f }, { "inputDiffusion2", 0.99f }, { "dryWetMix", 100 } },
        { { 2000.0, { { "inputDiffusion1", 0 }, { "inputDiffusion2", 0 } } } } }, 0, 2.5, 169.014 },
};
// clang-format on
} // namespace

TEST (EffectSequences, TheKnownSequencesStayWithin24DbOfTheHeldSettingsAndNoQuieterAtEveryBlockSize)
{
    for (const auto& known : knownSequences)
    {
        const auto row = std::find_if (HarnessTable::harnessCases().begin(), HarnessTable::harnessCases().end(), [&] (const HarnessCase& c)
                                       { return juce::String (c.name) == known.effect; });
        ASSERT_NE (row, HarnessTable::harnessCases().end());

        const auto input = knownInput (known);
        const auto bounds = sequenceBounds (*row, known.sequence, input);

        for (auto blockSize : sequenceBlockSizes)
            expectWithin (sequencePlayed (known.effect, known.sequence, input, blockSize), bounds, allowedUnderDb, std::string (known.name) + ", blocks of " + std::to_string (blockSize));
    }
}

TEST_P (EffectSweeps, ChangesThatComeBackOrArriveWhileAnotherRunsStayWithin24DbOfTheHeldSettingsAndNoQuieter)
{
    // Every kind of sequence at every block size with every programme, the
    // rule measured against the input and every setting the sequence holds.
    if (! isEffectRow())
        return;

    constexpr int rounds = 48;
    const auto& row = GetParam();
    auto probe = BuiltinTestSupport::create (row.name);
    juce::Random random (1031);

    for (int round = 0; round < rounds; ++round)
    {
        const auto blockSize = sequenceBlockSizes[round % std::size (sequenceBlockSizes)];
        const auto kind = round / (int) std::size (sequenceBlockSizes);
        const auto programme = (kind + kind / 4) % 4;
        const auto& input = jumpInput (programme);
        const auto sequence = randomSequence (kind, *probe, random);
        auto text = describe (sequence.start);

        for (const auto& [ms, settings] : sequence.changes)
            text += "\n  at " + std::to_string (ms) + " ms: " + describe (settings);

        const auto allowedUnder = programme == 0 ? allowedUnderAfter (row, passedSettings (sequence)) : std::numeric_limits<double>::infinity();
        expectWithin (sequencePlayed (row.name, sequence, input, blockSize), sequenceBounds (row, sequence, input), allowedUnder, std::string (row.name) + ", round " + std::to_string (round) + ", " + jumpInputNames[programme] + ", blocks of " + std::to_string (blockSize) + ", from\n  " + text);
    }
}

//==============================================================================
namespace
{
constexpr double tailRate = 48000.0;
constexpr int tailBlock = 512;

// The time after held input stops until the output falls for good 60 dB
// below what was playing (the louder of the input and the output over the
// input's last playingSeconds), in windows of 10 ms; infinity when it has
// not fallen within seconds.
double ringingAfter (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& held, double seconds, double playingSeconds = 1.0)
{
    const auto heldLength = held.getNumSamples();
    juce::AudioBuffer<float> buffer (2, heldLength + (int) (seconds * tailRate));
    buffer.clear();

    for (int ch = 0; ch < 2; ++ch)
        buffer.copyFrom (ch, 0, held, ch, 0, heldLength);

    const auto last = (int) (tailRate * playingSeconds);
    const auto inputLevel = rmsOf (buffer, heldLength - last, last);
    render (plugin, buffer, tailBlock);

    if (! TestAudio::allFinite (buffer))
        return std::numeric_limits<double>::infinity();

    const auto playing = juce::jmax (inputLevel, rmsOf (buffer, heldLength - last, last));
    const auto window = (int) (tailRate * 0.01);
    auto lastLoud = heldLength;

    for (int at = heldLength; at + window <= buffer.getNumSamples(); at += window)
        if (rmsOf (buffer, at, window) > playing * 1.0e-3)
            lastLoud = at + window;

    if (lastLoud + window * 2 > buffer.getNumSamples())
        return std::numeric_limits<double>::infinity();

    return (lastLoud - heldLength) / tailRate;
}

// What happens once a second of noise stops, measured against its last
// quarter second.
double ringingAfterNoise (juce::AudioPluginInstance& plugin, double seconds)
{
    auto held = noise (tailRate, 1.0 + seconds, 5);
    held.setSize (2, (int) tailRate, true);
    return ringingAfter (plugin, held, seconds, 0.25);
}

void checkTail (const char* effect, const Settings& settings)
{
    auto probe = prepared (effect, settings, tailRate, tailBlock);
    const auto reported = probe->getTailLengthSeconds();
    const auto what = std::string (effect) + ", " + describe (settings) + ": reported " + std::to_string (reported) + " s";

    if (std::isinf (reported))
    {
        // Rings for ever: eight seconds on it has not fallen 60 dB.
        EXPECT_TRUE (std::isinf (ringingAfterNoise (*probe, 8.0))) << what << ", but it falls 60 dB";
        return;
    }

    ASSERT_TRUE (std::isfinite (reported) && reported >= 0.0) << what;
    const auto measured = ringingAfterNoise (*probe, reported * 1.5 + 1.0);

    EXPECT_LE (measured, reported + 0.02) << what << ", measured " << measured << " s";
    // Not absurd: where noise leaves next to nothing ringing, a tail that
    // covers a tone at its resonance may still be reported.
    EXPECT_LE (reported, measured > 0.05 ? measured * 8.0 + 1.0 : 3.0) << what << ", measured " << measured << " s";
}
} // namespace

TEST_P (EffectSweeps, TheReportedTailCoversTheRingingAfterASecondOfNoise)
{
    // At the defaults, the ringing settings, those that let nothing ring
    // out and some at random: the tail reported covers the ringing that
    // sustained input leaves (it charges the slow modes an impulse barely
    // touches), is endless only where the output never falls 60 dB, and is
    // none where nothing rings out.
    if (! isEffectRow())
        return;

    for (const auto& settings : settingsRows (73))
        checkTail (GetParam().name, settings);

    for (const auto& settings : GetParam().silentTail)
        EXPECT_EQ (prepared (GetParam().name, settings, tailRate, tailBlock)->getTailLengthSeconds(), 0.0) << GetParam().name << ", " << describe (settings);
}

//==============================================================================
namespace
{
juce::AudioBuffer<float> heldSine (double hz, double seconds)
{
    juce::AudioBuffer<float> sine (2, (int) (seconds * tailRate));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / tailRate + ch));

    return sine;
}

// Settings that ring longest and least, the longest with their modulation
// running: each with the frequency where they ring most, and the period of
// their slowest modulation (0: none), so the input can stop at every phase
// of it.
struct RingingCase
{
    const char* effect;
    Settings settings;
    double ringsMostHz;
    double periodSeconds;
};

// clang-format off
const RingingCase fixedRingingCases[] = {
    { "VazarEDOR", { { "numStages", 10 }, { "feedback", 99 }, { "resonance", 10 } }, 800.0, 4.0 },
    { "VazarEDOR", { { "numStages", 10 }, { "feedback", -99 }, { "resonance", 10 }, { "lfoRate", 2 }, { "depth", 100 }, { "frequency", 50 } }, 100.0, 0.5 },
    { "VazarEDOR", { { "numStages", 10 }, { "feedback", 99 }, { "resonance", 10 }, { "depth", 100 }, { "lfoRate", 10 }, { "mix", 100 } }, 1500.0, 0.1 },
    { "VazarEDOR", { { "numStages", 10 }, { "feedback", 99 }, { "resonance", 10 }, { "depth", 100 }, { "lfoRate", 0.05f }, { "mix", 100 } }, 800.0, 20.0 },
    { "ZeVove", { { "decay", 1 }, { "roomSize", 1 } }, 55.0, 0.0 },
    { "ZeVove", { { "damping", 0 }, { "density", 0.86f }, { "bandwidth", 0 }, { "decay", 0.82f }, { "predelay", 0 }, { "roomSize", 0.84f }, { "dryWetMix", 1 } }, 55.0, 0.0 },
    { "ZeVove", { { "density", 0.96f }, { "decay", 1 }, { "roomSize", 1 }, { "damping", 0 }, { "dryWetMix", 1 } }, 110.0, 0.0 },
    { "ZeVove", { { "density", 0.96f }, { "decay", 1 }, { "roomSize", 1 }, { "damping", 0 }, { "earlyLateMix", 0 }, { "dryWetMix", 1 } }, 110.0, 0.0 },
    { "RiriRedu", { { "decay", 1 }, { "dryWetMix", 100 } }, 55.0, 65536.0 / 48000.0 },
    { "Vidir Avuvuv", { { "feedback", 99.5f }, { "modDepth", 100 }, { "modFreq", 10 }, { "dryWetMix", 100 } }, 1000.0, 0.1 },
    { "ZeradaZid", { { "feedback", 99.5f }, { "modDepth", 100 }, { "modFreq", 10 }, { "dryWetMix", 100 } }, 1000.0, 0.1 },
    { "ViravIze", { { "feedback", 99 }, { "notchWidth", 10 } }, 1000.0, 2.0 },
    { "ViravIze", { { "feedback", 99 }, { "notchWidth", 10 }, { "minN1Hz", 1000 }, { "maxN1Hz", 200 } }, 1000.0, 0.0 },
    { "ViravIze", { { "feedback", 99 }, { "notchWidth", 10 }, { "minN1Hz", 300 }, { "maxN1Hz", 300 }, { "notchHz", 1.1f } }, 300.0, 0.0 },
    { "ViravIze", { { "feedback", 99 }, { "notchWidth", 10 }, { "minN1Hz", 5000 }, { "maxN1Hz", 200 }, { "notchHz", 4 } }, 16000.0, 0.0 },
    { "ViravIze", { { "notchHz", 4 }, { "notchWidth", 10 }, { "minN1Hz", 20 }, { "maxN1Hz", 10000 }, { "feedback", 99 } }, 5000.0, 2.0 },
    // Swept faster than the notches' bands ring, where they crowd at one end
    // of the sweep, fold at half the rate or part: at other speeds, widths,
    // feedbacks and ranges, and with the wet share inverted.
    { "ViravIze", { { "feedback", 99 }, { "notchWidth", 10 }, { "notchHz", 1.1f }, { "lfoBPM", 360 } }, 150.0, 60.0 / 360.0 },
    { "ViravIze", { { "feedback", 99 }, { "notchWidth", 10 }, { "notchHz", 1.1f }, { "lfoBPM", 120 } }, 150.0, 0.5 },
    { "ViravIze", { { "feedback", 95 }, { "notchWidth", 10 }, { "notchHz", 1.1f }, { "lfoBPM", 360 } }, 150.0, 60.0 / 360.0 },
    { "ViravIze", { { "feedback", 99 }, { "notchWidth", 30 }, { "notchHz", 1.1f }, { "lfoBPM", 360 } }, 150.0, 60.0 / 360.0 },
    { "ViravIze", { { "feedback", 99 }, { "notchWidth", 10 }, { "notchHz", 2.5f }, { "lfoBPM", 360 } }, 1000.0, 60.0 / 360.0 },
    { "ViravIze", { { "feedback", 99 }, { "notchWidth", 10 }, { "notchHz", 2.5f }, { "lfoBPM", 30 } }, 1000.0, 2.0 },
    { "ViravIze", { { "feedback", 99 }, { "notchWidth", 10 }, { "notchHz", 4 }, { "lfoBPM", 360 } }, 1000.0, 60.0 / 360.0 },
    { "ViravIze", { { "feedback", 99 }, { "notchWidth", 10 }, { "notchHz", 1.1f }, { "lfoBPM", 360 }, { "minN1Hz", 20 }, { "maxN1Hz", 10000 }, { "invertMode", 1 } }, 1000.0, 60.0 / 360.0 },
    { "ViravIze", { { "feedback", 99 }, { "notchWidth", 10 }, { "notchHz", 2 }, { "lfoBPM", 60 }, { "minN1Hz", 1000 }, { "maxN1Hz", 2000 } }, 2000.0, 1.0 },
    // Swept slowly with wide notches crowding near DC at the sweep's low end,
    // where it lingers as the input stops.
    { "ViravIze", { { "feedback", 95 }, { "notchWidth", 200 }, { "notchHz", 1.9f }, { "lfoBPM", 30 }, { "minN1Hz", 50 }, { "maxN1Hz", 200 } }, 142.0, 2.0 },
    { "Dudir Adiru", { { "bpmSync", 0 }, { "delayTimeL", 0.1f }, { "delayTimeR", 0.1f }, { "fbLeft", 90 }, { "fbRight", 90 }, { "chorusMode", 1 }, { "chorusFeedback", 99.5f }, { "driftAmount", 100 } }, 440.0, 1.0 },
    { "DudiRevo", { { "roomSize", 1 }, { "damping", 1 }, { "width", 0 }, { "wetLevel", 1 }, { "dryLevel", 0 } }, 55.0, 0.0 },
    { "RurUviv", { { "lowRelease", 10 }, { "midRelease", 10 }, { "preDelay", 200 } }, 40.0, 0.0 },
    { "RurUviv", { { "lowRelease", 10 }, { "midRelease", 10 }, { "dampingHz", 20000 }, { "dryWetMix", 100 } }, 40.0, 0.0 },
    { "RurUviv", { { "lowRelease", 10 }, { "midRelease", 0.1f }, { "crossoverHz", 1000 }, { "eqRange1Hz", 100 }, { "eqLevel1", 20 } }, 100.0, 0.0 },
};

// VazarEDOR's loop at its most resonant, held still and swept slowly and
// fast, at either sign of feedback, each at every stage count: one stage
// holds a single slow mode in the band its pole makes, ten crowd the band
// with them.
const RingingCase phaserRingingRows[] = {
    { "VazarEDOR", { { "feedback", 99 }, { "resonance", 10 }, { "depth", 100 }, { "lfoRate", 1 } }, 800.0, 1.0 },
    { "VazarEDOR", { { "feedback", 99 }, { "resonance", 10 }, { "depth", 0 } }, 370.0, 0.0 },
    { "VazarEDOR", { { "feedback", 99 }, { "resonance", 10 }, { "depth", 0 }, { "lfoRate", 10 } }, 800.0, 0.0 },
    { "VazarEDOR", { { "feedback", -99 }, { "resonance", 10 }, { "depth", 100 }, { "lfoRate", 10 }, { "frequency", 50 }, { "mix", 100 } }, 100.0, 0.1 },
    { "VazarEDOR", { { "feedback", 99 }, { "resonance", 10 }, { "depth", 100 }, { "lfoRate", 0.05f }, { "frequency", 5000 }, { "mix", 100 } }, 5000.0, 20.0 },
};
// clang-format on

std::vector<RingingCase> ringingCases()
{
    std::vector<RingingCase> cases (std::begin (fixedRingingCases), std::end (fixedRingingCases));

    for (int stages = 1; stages <= VazarEdorAllpassChain::maxStages; ++stages)
        for (const auto& row : phaserRingingRows)
            cases.push_back ({row.effect, with (row.settings, {{"numStages", (float) stages}}), row.ringsMostHz, row.periodSeconds});

    return cases;
}

void PrintTo (const RingingCase& ringing, std::ostream* os)
{
    *os << ringing.effect << ", " << describe (ringing.settings);
}

class EffectTails : public testing::TestWithParam<RingingCase>
{
};
} // namespace

TEST_P (EffectTails, TheReportedTailCoversTheRingingWhereverTheModulationStopsAndIsAtMostEightTimesItAndASecond)
{
    // Ten seconds and more of noise or of a sine where the settings ring
    // most charge the slowest modes a modulation passes through; the input
    // stops at four phases of the slowest modulation (or after 10 and 11 s
    // where nothing modulates). The ringing is measured against the louder
    // of input and output; the tail covers the longest, and a host that
    // renders it renders no more than eight times that and a second.
    const auto& ringing = GetParam();
    const auto reported = prepared (ringing.effect, ringing.settings, tailRate, tailBlock)->getTailLengthSeconds();
    const auto what = std::string (ringing.effect) + ", " + describe (ringing.settings) + ": reported " + std::to_string (reported) + " s";
    ASSERT_GE (reported, 0.0) << what;

    std::vector<double> lengths;

    for (int k = 0; k < (ringing.periodSeconds > 0.0 ? 4 : 2); ++k)
        lengths.push_back (10.0 + (ringing.periodSeconds > 0.0 ? k * ringing.periodSeconds / 4.0 : k));

    auto longest = 0.0;
    std::string longestAfter;

    for (auto seconds : lengths)
    {
        const std::pair<std::string, juce::AudioBuffer<float>> inputs[] = {
            {std::to_string (seconds) + " s of noise", noise (tailRate, seconds, 41)},
            {std::to_string (seconds) + " s of a sine where it rings most", heldSine (ringing.ringsMostHz, seconds)},
        };

        for (const auto& [name, held] : inputs)
        {
            auto plugin = prepared (ringing.effect, ringing.settings, tailRate, tailBlock);

            if (std::isinf (reported))
            {
                // Rings for ever: eight seconds on it has not fallen 60 dB.
                EXPECT_TRUE (std::isinf (ringingAfter (*plugin, held, 8.0))) << what << ", but it falls 60 dB after " << name;
                continue;
            }

            const auto measured = ringingAfter (*plugin, held, reported * 1.5 + 1.0);
            EXPECT_LE (measured, reported + 0.02) << what << ", measured " << measured << " s after " << name;

            if (measured > longest)
            {
                longest = measured;
                longestAfter = name;
            }
        }
    }

    if (std::isfinite (reported))
        EXPECT_LE (reported, longest * 8.0 + 1.0) << what << ", rings " << longest << " s at most, after " << longestAfter;
}

INSTANTIATE_TEST_SUITE_P (Ringing, EffectTails, testing::ValuesIn (ringingCases()));

//==============================================================================
namespace
{
constexpr int changeBlock = 512;
constexpr int playedBlocks = 47; // about half a second
// The longest a run goes on after the input or the change: a tail longer
// than two thirds of it is checked by the pace it falls at over the run.
constexpr double longestAfter = 80.0;

// What an instance plays after a change made just before the input's last
// block or a moment into its tail, against a new instance at the settings
// the change leaves.
struct AfterChange
{
    double reported;    // the tail reported right after the change (the longer of before and after its block)
    double ringing;     // from the input's end or the change, whichever is later, until it falls 60 dB for good; infinity when it has not
    double endLevel;    // over the last 100 ms rendered
    double newEndLevel; // the new instance's, over the same 100 ms
    double newReported; // the new instance's tail
    double playing;     // the louder of input and output over the input's last quarter second
    double projected;   // where the run stops short of its end: when the pace it falls at over its last five sixths takes it 60 dB down (infinity where it does not fall)
};

// When output, falling at the pace it falls at from start on (a line fitted
// to its level in decibels, in windows of 2 s: a loop's rounds last up to
// 1.5 s), reaches 60 dB below playing, in seconds from origin; infinity
// where it does not fall.
double projectedRinging (const juce::AudioBuffer<float>& output, int origin, int start, double playing)
{
    const auto window = (int) (2.0 * tailRate);
    std::vector<std::pair<double, double>> points;

    for (int at = start; at + window <= output.getNumSamples(); at += window)
        points.emplace_back ((at + window / 2 - origin) / tailRate, decibels (juce::jmax (1.0e-30, rmsOf (output, at, window))));

    if (points.size() < 3)
        return std::numeric_limits<double>::infinity();

    auto meanT = 0.0, meanL = 0.0;

    for (const auto& [t, l] : points)
    {
        meanT += t / (double) points.size();
        meanL += l / (double) points.size();
    }

    auto covariance = 0.0, variance = 0.0;

    for (const auto& [t, l] : points)
    {
        covariance += (t - meanT) * (l - meanL);
        variance += (t - meanT) * (t - meanT);
    }

    const auto slope = covariance / variance; // dB per second

    if (! (slope < 0.0))
        return std::numeric_limits<double>::infinity();

    return meanT + (decibels (playing) - 60.0 - meanL) / slope;
}

AfterChange changedWhilePlaying (const char* effect, const Settings& start, const Settings& change, bool inTail)
{
    const auto inputLength = playedBlocks * changeBlock;
    const auto changeAt = inTail ? inputLength + 9 * changeBlock : inputLength - changeBlock;
    const auto origin = juce::jmax (inputLength, changeAt);
    auto plugin = prepared (effect, start, tailRate, changeBlock);
    auto input = noise (tailRate, inputLength / tailRate, 19);

    // Played up to the change and through its block, the tail asked for
    // on either side of the block.
    juce::AudioBuffer<float> first (2, changeAt + changeBlock);
    first.clear();

    for (int ch = 0; ch < 2; ++ch)
        first.copyFrom (ch, 0, input, ch, 0, inputLength);

    auto reported = 0.0;
    render (*plugin, first, changeBlock, [&] (juce::AudioPluginInstance& p, int at)
            {
                if (at == changeAt)
                {
                    HarnessTable::apply (p, change);
                    reported = p.getTailLengthSeconds();
                } });
    reported = juce::jmax (reported, plugin->getTailLengthSeconds());

    const auto after = std::isfinite (reported) ? juce::jmin (longestAfter, reported * 1.5 + 1.5) : 3.0;
    const auto total = origin + (int) (after * tailRate);
    juce::AudioBuffer<float> output (2, total);
    output.clear();

    for (int ch = 0; ch < 2; ++ch)
        output.copyFrom (ch, 0, first, ch, 0, first.getNumSamples());

    juce::AudioBuffer<float> rest (output.getArrayOfWritePointers(), 2, first.getNumSamples(), total - first.getNumSamples());
    render (*plugin, rest, changeBlock);

    // The new instance plays the same input, its settings standing from the
    // start (only where the run goes on past the tail: its end is what it
    // is wanted for).
    auto newInstance = prepared (effect, with (start, change), tailRate, changeBlock);
    const auto newReported = newInstance->getTailLengthSeconds();
    const auto pastTheTail = ! std::isfinite (reported) || reported * 1.5 + 1.5 <= longestAfter;
    juce::AudioBuffer<float> newOutput (2, pastTheTail ? total : 1);
    newOutput.clear();

    if (pastTheTail)
    {
        for (int ch = 0; ch < 2; ++ch)
            newOutput.copyFrom (ch, 0, input, ch, 0, inputLength);

        render (*newInstance, newOutput, changeBlock);
    }

    const auto last = (int) (tailRate * 0.25);
    const auto playing = juce::jmax (rmsOf (input, inputLength - last, last), rmsOf (output, inputLength - last, last));
    const auto window = (int) (tailRate * 0.01);
    auto lastLoud = origin;

    for (int at = origin; at + window <= total; at += window)
        if (rmsOf (output, at, window) > playing * 1.0e-3)
            lastLoud = at + window;

    const auto ringing = TestAudio::allFinite (output) && lastLoud + window * 2 <= total ? (lastLoud - origin) / tailRate : std::numeric_limits<double>::infinity();
    const auto endWindow = (int) (tailRate * 0.1);
    const auto projected = std::isfinite (reported) && reported * 1.5 + 1.5 > longestAfter && ! std::isfinite (ringing)
                               ? projectedRinging (output, origin, origin + (total - origin) / 6, playing)
                               : ringing;
    const auto newEndLevel = pastTheTail ? rmsOf (newOutput, total - endWindow, endWindow) : 0.0;
    return {reported, ringing, rmsOf (output, total - endWindow, endWindow), newEndLevel, newReported, playing, projected};
}

// A change still gliding rings as the settings it passes through, for up
// to the glide's length, before it rings as the new ones.
constexpr double glideAllowance = 0.25;

// Fails unless what a change left behind fades as a new instance's does:
// the tail reported right after it (unless endless) covers the ringing that follows, is at
// most eight times it and a second (or what a new instance reports, and
// a glide), and
// at the end, one and a half times the tail and 1.5 s on, the output is no
// louder than a new instance's (within 20 dB), or -120 dBFS, or 90 dB
// below what played (what was 60 dB down at the tail goes on falling at
// the settings' pace; a level left standing does not).
void expectNothingLeftStanding (const char* effect, const Settings& start, const Settings& change, bool inTail)
{
    const auto outcome = changedWhilePlaying (effect, start, change, inTail);
    const auto what = std::string (effect) + " from " + describe (start) + ", " + describe (change) + (inTail ? " in the tail" : " in the input's last block")
                      + ": reported " + std::to_string (outcome.reported) + " s, rings " + std::to_string (outcome.ringing) + " s";

    // An endless tail says it rings for ever (a loop that loses nothing
    // keeps what it holds).
    if (! std::isfinite (outcome.reported))
        return;

    // Both only where the run goes on past the tail; beyond, the pace it
    // falls at takes it 60 dB down within the tail (a tenth more for the
    // fit), and a level left standing does not fall.
    if (outcome.reported * 1.5 + 1.5 > longestAfter)
        EXPECT_LE (outcome.projected, outcome.reported * 1.1) << what << ", falling at its pace over the run it is 60 dB down after " << outcome.projected << " s";
    else
    {
        EXPECT_LE (decibels (outcome.endLevel), juce::jmax (decibels (outcome.newEndLevel) + 20.0, -120.0, decibels (outcome.playing) - 90.0))
            << what << ", ends at " << decibels (outcome.endLevel) << " dBFS, a new instance at " << decibels (outcome.newEndLevel) << " dBFS, "
            << decibels (outcome.playing) << " dBFS played";
        EXPECT_LE (outcome.ringing, outcome.reported + 0.02) << what;
    }

    EXPECT_LE (outcome.reported, juce::jmax (juce::jmin (outcome.ringing, outcome.projected) * 8.0 + 1.0, outcome.newReported + glideAllowance)) << what << ", a new instance reports " << outcome.newReported << " s";
}

// The settings found leaving a level behind.
struct StandingCase
{
    const char* effect;
    Settings start;
    Settings change;
};

// clang-format off
const StandingCase standingCases[] = {
    { "RiriRedu", { { "dryWetMix", 100 } }, { { "preFilter", 0 } } },
    { "RiriRedu", { { "dryWetMix", 100 } }, { { "damping", 0 } } },
    { "RiriRedu", { { "dryWetMix", 100 }, { "decay", 0.95f } }, { { "preFilter", 0 } } },
    { "RurUviv", { { "midRelease", 0.5f } }, { { "midRelease", 0.1f } } },
    { "RurUviv", { { "midRelease", 1 } }, { { "midRelease", 0.1f } } },
    { "RurUviv", { { "midRelease", 5.2f } }, { { "midRelease", 0.1f } } },
    { "RurUviv", { { "dryWetMix", 100 } }, { { "dryWetMix", 0 } } },
    { "Dudir Adiru", { { "dryWetMix", 100 } }, { { "dryWetMix", 0 } } },
    { "VazarEDOR", { { "mix", 100 } }, { { "mix", 0 } } },
    { "Vidir Avuvuv", { { "feedback", 99.5f }, { "modDepth", 100 }, { "dryWetMix", 100 } }, { { "modDepth", 0 } } },
    { "Vidir Avuvuv", { { "feedback", 99.5f }, { "modDepth", 100 }, { "dryWetMix", 100 } }, { { "modFreq", 0.1f } } },
    { "Vidir Avuvuv", { { "feedback", 99.5f }, { "modDepth", 0 }, { "dryWetMix", 100 } }, { { "modDepth", 100 } } },
    { "ZeradaZid", { { "feedback", 99.5f }, { "modDepth", 100 }, { "dryWetMix", 100 } }, { { "modDepth", 0 } } },
    { "ZeradaZid", { { "feedback", 99.5f }, { "modDepth", 0 }, { "dryWetMix", 100 } }, { { "modDepth", 100 } } },
    { "Vidir Avuvuv", { { "feedback", 99.5f }, { "modDepth", 100 }, { "dryWetMix", 100 } }, { { "modDepth", 0 } } },
    { "Vidir Avuvuv", { { "feedback", 99.5f }, { "modDepth", 100 }, { "dryWetMix", 100 } }, { { "modFreq", 0.1f } } },
    { "Vidir Avuvuv", { { "feedback", 99.5f }, { "modDepth", 0 }, { "dryWetMix", 100 } }, { { "modDepth", 100 } } },
    { "ZeradaZid", { { "feedback", 99.5f }, { "modDepth", 100 }, { "dryWetMix", 100 } }, { { "modDepth", 0 } } },
    { "ZeradaZid", { { "feedback", 99.5f }, { "modDepth", 0 }, { "dryWetMix", 100 } }, { { "modDepth", 100 } } },
    { "ZeVove", { { "damping", 0 }, { "density", 0.96f }, { "bandwidth", 0.04f }, { "decay", 0 }, { "predelay", 0 }, { "roomSize", 0 }, { "dryWetMix", 0.25f }, { "earlyLateMix", 1 } }, { { "dryWetMix", 0.25f } } },
};
// clang-format on
} // namespace

TEST (EffectChanges, TheKnownChangesLeaveNoLevelANewInstanceWouldNotHaveAndTheTailCoversWhatRings)
{
    for (const auto& c : standingCases)
        for (auto inTail : {false, true})
            expectNothingLeftStanding (c.effect, c.start, c.change, inTail);
}

TEST (EffectChanges, RiriReduWithAnySettingMovedBackAndForthInItsTailFadesAsTheLouderOfTheTwoHeld)
{
    // Every parameter of the plate moved between where it stands and
    // either end of its range, every 64, 512 or 4096 samples from 0.1 s
    // into the tail, at the default decay and at 0.95: 6 s on, the plate
    // is no louder than the louder of the two settings held (within
    // 3 dB), or -120 dBFS. A coefficient that swings between a near hold
    // and a pass faster than the tank goes round, or an allpass whose
    // line is rescaled more than its new coefficient holds, pumps the
    // tank instead.
    constexpr double rate = 48000.0, seconds = 7.0;
    auto probe = BuiltinTestSupport::create ("RiriRedu");
    auto input = noise (rate, seconds, 3);
    input.clear (0, (int) rate, input.getNumSamples() - (int) rate);
    input.clear (1, (int) rate, input.getNumSamples() - (int) rate);
    const auto endLevel = [&] (const juce::AudioBuffer<float>& output)
    { return decibels (rmsOf (output, output.getNumSamples() - (int) (0.1 * rate), (int) (0.1 * rate))); };

    for (const auto& start : {Settings{{"dryWetMix", 100}}, Settings{{"dryWetMix", 100}, {"decay", 0.95f}}})
        for (auto* parameter : probe->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                for (auto end : {0.0f, 1.0f})
                {
                    // Settings keep their names as pointers.
                    static std::set<std::string> ids;
                    const auto* id = ids.insert (ranged->paramID.toStdString()).first->c_str();
                    const auto found = std::find_if (start.begin(), start.end(), [id] (const auto& s)
                                                     { return juce::String (s.first) == id; });
                    const auto from = found != start.end() ? found->second : ranged->convertFrom0to1 (ranged->getDefaultValue());
                    const auto to = ranged->convertFrom0to1 (end);

                    if (from == to)
                        continue;

                    const auto heldFrom = endLevel (run ("RiriRedu", with (start, {{id, from}}), rate, 64, input));
                    const auto heldTo = endLevel (run ("RiriRedu", with (start, {{id, to}}), rate, 64, input));

                    for (int every : {64, 512, 4096})
                    {
                        auto moves = 0;
                        const auto moved = endLevel (run ("RiriRedu", with (start, {{id, from}}), rate, 64, input, [&] (juce::AudioPluginInstance& plugin, int at)
                                                          {
                                                              if (at >= (int) (1.1 * rate) && at % every == 0)
                                                                  HarnessTable::apply (plugin, {{id, moves++ % 2 == 0 ? to : from}}); }));

                        EXPECT_LE (moved, juce::jmax (juce::jmax (heldFrom, heldTo) + 3.0, -120.0))
                            << "RiriRedu from " << describe (start) << ", " << id << " between " << from << " and " << to << " every " << every
                            << " samples: " << moved << " dBFS, held " << heldFrom << " and " << heldTo << " dBFS";
                    }
                }
}

TEST_P (EffectSweeps, AnySettingMovedBackAndForthInItsTailFadesAsTheLouderOfTheTwoHeld)
{
    // Every parameter moved between where it stands (at the defaults and
    // at the settings that ring longest) and either end of its range, every
    // 64 or 512 samples from 0.1 s into the tail of half a second of noise:
    // 3.5 s on, the effect is no louder than the louder of the two settings
    // held (within 6 dB: a sweep moved back and forth rings a little
    // otherwise), or -120 dBFS. A filter in a loop whose coefficient swings
    // between a pass and a near hold faster than the loop goes round pumps
    // the loop, so that it stops decaying. A switch that keeps what the
    // effect last took in is left out.
    if (! isEffectRow())
        return;

    constexpr double rate = 48000.0, seconds = 4.0;
    const auto& row = GetParam();
    auto probe = BuiltinTestSupport::create (row.name);
    auto input = noise (rate, seconds, 3);
    input.clear (0, (int) (0.5 * rate), input.getNumSamples() - (int) (0.5 * rate));
    input.clear (1, (int) (0.5 * rate), input.getNumSamples() - (int) (0.5 * rate));
    const auto endLevel = [&] (const juce::AudioBuffer<float>& output)
    { return decibels (rmsOf (output, output.getNumSamples() - (int) (0.1 * rate), (int) (0.1 * rate))); };
    std::vector<Settings> starts{Settings{}};

    if (! row.ringing.empty())
        starts.push_back (row.ringing.front());

    for (const auto& start : starts)
        for (auto* parameter : probe->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                for (auto end : {0.0f, 1.0f})
                {
                    // Settings keep their names as pointers.
                    static std::set<std::string> ids;
                    const auto* id = ids.insert (ranged->paramID.toStdString()).first->c_str();

                    if (std::any_of (row.capturing.begin(), row.capturing.end(), [id] (const auto& s)
                                     { return juce::String (s.first) == id; }))
                        continue;

                    const auto found = std::find_if (start.begin(), start.end(), [id] (const auto& s)
                                                     { return juce::String (s.first) == id; });
                    const auto from = found != start.end() ? found->second : ranged->convertFrom0to1 (ranged->getDefaultValue());
                    const auto to = ranged->convertFrom0to1 (end);

                    if (from == to)
                        continue;

                    const auto heldFrom = endLevel (run (row.name, with (start, {{id, from}}), rate, 64, input));
                    const auto heldTo = endLevel (run (row.name, with (start, {{id, to}}), rate, 64, input));

                    for (int every : {64, 512})
                    {
                        auto moves = 0;
                        const auto moved = endLevel (run (row.name, with (start, {{id, from}}), rate, 64, input, [&] (juce::AudioPluginInstance& plugin, int at)
                                                          {
                                                              if (at >= (int) (0.6 * rate) && at % every == 0)
                                                                  HarnessTable::apply (plugin, {{id, moves++ % 2 == 0 ? to : from}}); }));

                        EXPECT_LE (moved, juce::jmax (juce::jmax (heldFrom, heldTo) + 6.0, -120.0))
                            << row.name << " from " << describe (start) << ", " << id << " between " << from << " and " << to << " every " << every
                            << " samples: " << moved << " dBFS, held " << heldFrom << " and " << heldTo << " dBFS";
                    }
                }
}

TEST_P (EffectSweeps, EveryParameterChangedAsTheInputEndsOrInItsTailLeavesNoLevelANewInstanceWouldNotHave)
{
    // Each parameter to either end of its range, from the defaults, from
    // settings at random and from those that ring longest, in the input's last block and a tenth of a
    // second into its tail; but a switch that keeps what the effect last
    // took in (a freeze), which holds a level by design.
    if (! isEffectRow())
        return;

    const auto& capturing = GetParam().capturing;

    auto probe = BuiltinTestSupport::create (GetParam().name);
    juce::Random random (125);
    std::vector<Settings> starts{Settings{}, randomSettings (*probe, random)};

    if (! GetParam().ringing.empty())
        starts.push_back (GetParam().ringing.front());

    for (const auto& start : starts)
        for (auto* parameter : probe->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                for (auto position : {0.0f, 1.0f})
                {
                    const auto id = ranged->paramID.toStdString();

                    if (std::any_of (capturing.begin(), capturing.end(), [&id] (const auto& s)
                                     { return id == s.first; }))
                        continue;

                    const auto found = std::find_if (start.begin(), start.end(), [&id] (const auto& s)
                                                     { return id == s.first; });
                    const auto* name = found != start.end() ? found->first : nullptr;

                    if (name == nullptr)
                    {
                        static std::set<std::string> ids;
                        name = ids.insert (id).first->c_str();
                    }

                    for (auto inTail : {false, true})
                        expectNothingLeftStanding (GetParam().name, start, {{name, ranged->convertFrom0to1 (position)}}, inTail);
                }
}

//==============================================================================
TEST_P (EffectSweeps, NoSubnormalSampleComesOut)
{
    // Input in the subnormal range, tiny input and silence after noise,
    // at the defaults and the ringing settings.
    if (! isEffectRow())
        return;

    std::vector<Settings> rows{Settings{}};
    rows.insert (rows.end(), GetParam().ringing.begin(), GetParam().ringing.end());

    for (const auto& settings : rows)
        for (auto level : {1.0e-30f, 0.5f})
        {
            auto plugin = prepared (GetParam().name, settings, 48000.0, 512);
            auto buffer = noise (48000.0, 0.5, 13, level);
            buffer.clear (0, 24000 - 2400, 2400);
            buffer.clear (1, 24000 - 2400, 2400);
            juce::AudioBuffer<float> silence (2, 48000);
            silence.clear();
            render (*plugin, buffer, 512);
            render (*plugin, silence, 512);

            auto subnormals = 0;

            for (auto* b : {&buffer, &silence})
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < b->getNumSamples(); ++i)
                        subnormals += std::fpclassify (b->getSample (ch, i)) == FP_SUBNORMAL ? 1 : 0;

            EXPECT_EQ (subnormals, 0) << GetParam().name << ", " << describe (settings) << ", input at " << level;
        }
}

INSTANTIATE_TEST_SUITE_P (Builtins, EffectSweeps, testing::ValuesIn (HarnessTable::harnessCases()), BuiltinTestSupport::caseName<HarnessCase>);
