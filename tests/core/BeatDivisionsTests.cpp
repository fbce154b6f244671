#include "core/BeatDivisions.h"
#include "core/TempoSyncedPhasor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The length a name such as "3/1", "1/8 D" or "1/4 T" says, in 96ths of a
// quarter note: a whole note is 384, a dotted length half as long again, a
// triplet two thirds.
int lengthNamed (const juce::String& name)
{
    const auto fraction = name.upToFirstOccurrenceOf (" ", false, false);
    auto length = 384 * fraction.upToFirstOccurrenceOf ("/", false, false).getIntValue() / fraction.fromFirstOccurrenceOf ("/", false, false).getIntValue();

    if (name.endsWith (" D"))
        return length * 3 / 2;

    if (name.endsWith (" T"))
        return length * 2 / 3;

    return length;
}
} // namespace

TEST (BeatDivisions, TablesInTheirOrder)
{
    // Each table holds its kind of length from 1/64 up, by increasing length,
    // each named for its length; those up to a whole note are also in the
    // mixed table ("All", sync mode 4), which thus holds all of them.
    struct Row
    {
        int syncMode, count, first, last;
        const char* lastName;
    };

    for (auto row : {Row{1, 11, 6, 3072, "8/1"}, Row{2, 7, 9, 576, "1/1 D"}, Row{3, 7, 4, 256, "1/1 T"}, Row{4, 20, 4, 384, "1/1"}})
    {
        const auto* set = getBeatDivisionSet (row.syncMode);
        ASSERT_NE (set, nullptr);
        EXPECT_EQ (set->size(), row.count);
        EXPECT_EQ ((*set)[0].lengthIn96ths, row.first);
        EXPECT_EQ ((*set)[row.count - 1].lengthIn96ths, row.last);
        EXPECT_EQ ((*set)[row.count - 1].name, row.lastName);

        for (int i = 1; i < set->size(); ++i)
            EXPECT_GT ((*set)[i].lengthIn96ths, (*set)[i - 1].lengthIn96ths) << (*set)[i].name;

        for (auto& division : *set)
        {
            EXPECT_EQ (division.lengthIn96ths, lengthNamed (division.name)) << division.name;

            if (division.lengthIn96ths <= 384)
                EXPECT_TRUE (std::any_of (std::begin (allBeatDivisions), std::end (allBeatDivisions), [&] (auto& d)
                                          { return d.lengthIn96ths == division.lengthIn96ths && d.name == division.name; }))
                    << division.name;
        }
    }

    EXPECT_EQ (getBeatDivisionSet (0), nullptr) << "a free rate";
    EXPECT_EQ (getBeatDivisionSet (5), nullptr);
}

TEST (BeatDivisions, ARateValuePicksAnEntryShortestAtOne)
{
    const auto& all = *getBeatDivisionSet (4);
    EXPECT_EQ (all[getBeatDivisionIndex (all, 1.0)].name, "1/64 T");
    EXPECT_EQ (all[getBeatDivisionIndex (all, 0.0)].name, "1/1");
    EXPECT_EQ (getBeatDivisionIndex (all, 0.5), 10);

    const auto& notes = *getBeatDivisionSet (1);
    EXPECT_EQ (notes[getBeatDivisionIndex (notes, 0.6)].name, "1/4") << "index trunc (0.4 * 10 + 0.5)";
    EXPECT_EQ (getBeatDivisionIndex (notes, 7.0), 0);
    EXPECT_EQ (getBeatDivisionIndex (notes, -1.0), 10);
    EXPECT_EQ (getBeatDivisionIndex (notes, std::nan ("")), 10);
}

namespace
{
struct PlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};
} // namespace

TEST (TempoSyncedPhasor, IncrementsAndTheHostLock)
{
    struct Case
    {
        const char* name;
        double bpm;
        int numerator, denominator, division;
        double secondsPerCycle;
    };

    const Case cases[] = {
        {"one cycle per beat at 120 bpm", 120.0, 4, 4, 5, 0.5},
        {"one bar of 6/8 at 120 quarter notes", 120.0, 6, 8, 3, 1.5},
        {"eight bars of 4/4 at 60 bpm", 60.0, 4, 4, 0, 32.0},
        {"a quarter beat at 90 bpm", 90.0, 3, 4, 7, 60.0 / 90.0 / 4.0},
    };

    for (auto& c : cases)
    {
        PlayHead host;
        host.position.setBpm (c.bpm);
        host.position.setTimeSignature (juce::AudioPlayHead::TimeSignature{c.numerator, c.denominator});

        TempoSyncedPhasor phasor;
        phasor.divisionIndex = c.division;
        phasor.sampleInterval = 1.0 / 48000.0;
        EXPECT_NEAR (1.0 / (phasor.getPhaseIncrement (&host) * 48000.0), c.secondsPerCycle, 1.0e-9) << c.name;
    }

    // 120 bpm, 4/4, one cycle per beat at 48 kHz: 1/24000 per sample. A
    // playing host puts the phase where its position says; a stopped one
    // leaves it.
    PlayHead host;
    host.position.setBpm (120.0);
    host.position.setPpqPosition (10.25);
    TempoSyncedPhasor phasor;
    phasor.divisionIndex = 5;
    phasor.sampleInterval = 1.0 / 48000.0;
    phasor.phase = 0.9;
    EXPECT_DOUBLE_EQ (phasor.getPhaseIncrement (&host), 1.0 / 24000.0);
    EXPECT_EQ (phasor.phase, 0.9);

    host.position.setIsPlaying (true);
    phasor.getPhaseIncrement (&host);
    EXPECT_DOUBLE_EQ (phasor.phase, 0.25);

    phasor.syncToHost = false;
    phasor.phase = 0.6;
    phasor.getPhaseIncrement (&host);
    EXPECT_EQ (phasor.phase, 0.6);

    // Without a play head: 120 bpm in 4/4, stopped.
    EXPECT_DOUBLE_EQ (phasor.getPhaseIncrement (nullptr), 1.0 / 24000.0);
}
