#pragma once

#include <juce_core/juce_core.h>

// Musical note lengths with their display names, in 96ths of a quarter note
// (a quarter is 96, a whole note 384). Read by the GUI's delay-time and
// synced-rate knobs, the sampler's tempo-synced LFO and the tempo-synced
// effects. The order of every table is part of its meaning: readers index
// them.
struct BeatDivision
{
    int lengthIn96ths;
    juce::String name;
};

// "1/64 T" (4) .. "1/1" (384): straight, dotted and triplet lengths mixed, by
// increasing length.
extern const BeatDivision allBeatDivisions[20];

// "1/64" (6) .. "8/1" (3072).
extern const BeatDivision straightBeatDivisions[11];

// "1/64 D" (9) .. "1/1 D" (576).
extern const BeatDivision dottedBeatDivisions[7];

// "1/64 T" (4) .. "1/1 T" (256).
extern const BeatDivision tripletBeatDivisions[7];

// One table as its readers walk it.
struct BeatDivisionSet
{
    int numEntries;
    const BeatDivision* entries;

    int size() const noexcept { return numEntries; }
    const BeatDivision& operator[] (int index) const noexcept { return entries[index]; }
    const BeatDivision* begin() const noexcept { return entries; }
    const BeatDivision* end() const noexcept { return entries + numEntries; }
};

// The tables of the sync modes 1 "Notes" (straight), 2 "Dotted", 3 "Triplet"
// and 4 "All", in that order (row m - 1 for sync mode m). Sync mode 0 is a
// free rate in hertz and uses none.
extern const BeatDivisionSet beatDivisionSets[4];

// The row of sync mode 1..4; null for any other mode.
const BeatDivisionSet* getBeatDivisionSet (int syncMode) noexcept;

// The entry a 0..1 rate value picks: trunc ((count - 1) (1 - rate) + 0.5), so
// rate 1 is the shortest length and 0 the longest. Values outside 0..1 (and
// NaN, read as 0) pick the nearest end.
int getBeatDivisionIndex (const BeatDivisionSet& set, double rate) noexcept;
