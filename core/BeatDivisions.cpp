/*
 * Holds the note-length tables and turns a sync mode and a 0..1 rate into an entry:
 * getBeatDivisionSet picks the table and getBeatDivisionIndex the position in it. The position
 * depends on the number of rows and their order, so adding or moving a row changes what a given
 * rate selects.
 */
#include "core/BeatDivisions.h"

#include <cmath>

const BeatDivision allBeatDivisions[20] = {
    {4, "1/64 T"},
    {6, "1/64"},
    {8, "1/32 T"},
    {9, "1/64 D"},
    {12, "1/32"},
    {16, "1/16 T"},
    {18, "1/32 D"},
    {24, "1/16"},
    {32, "1/8 T"},
    {36, "1/16 D"},
    {48, "1/8"},
    {64, "1/4 T"},
    {72, "1/8 D"},
    {96, "1/4"},
    {128, "1/2 T"},
    {144, "1/4 D"},
    {192, "1/2"},
    {256, "1/1 T"},
    {288, "1/2 D"},
    {384, "1/1"},
};

const BeatDivision straightBeatDivisions[11] = {
    {6, "1/64"},
    {12, "1/32"},
    {24, "1/16"},
    {48, "1/8"},
    {96, "1/4"},
    {192, "1/2"},
    {384, "1/1"},
    {768, "2/1"},
    {1152, "3/1"},
    {1536, "4/1"},
    {3072, "8/1"},
};

// One and a half times the straight length: 96 gives 144.
const BeatDivision dottedBeatDivisions[7] = {
    {9, "1/64 D"},
    {18, "1/32 D"},
    {36, "1/16 D"},
    {72, "1/8 D"},
    {144, "1/4 D"},
    {288, "1/2 D"},
    {576, "1/1 D"},
};

// Two thirds of the straight length: 96 gives 64.
const BeatDivision tripletBeatDivisions[7] = {
    {4, "1/64 T"},
    {8, "1/32 T"},
    {16, "1/16 T"},
    {32, "1/8 T"},
    {64, "1/4 T"},
    {128, "1/2 T"},
    {256, "1/1 T"},
};

// Pointers and counts only, so this table is ready before any code runs,
// whatever the order in which the other files' statics are made.
const BeatDivisionSet beatDivisionSets[4] = {
    {(int) std::size (straightBeatDivisions), straightBeatDivisions},
    {(int) std::size (dottedBeatDivisions), dottedBeatDivisions},
    {(int) std::size (tripletBeatDivisions), tripletBeatDivisions},
    {(int) std::size (allBeatDivisions), allBeatDivisions},
};

const BeatDivisionSet* getBeatDivisionSet (int syncMode) noexcept
{
    return syncMode >= 1 && syncMode <= 4 ? &beatDivisionSets[syncMode - 1] : nullptr;
}

int getBeatDivisionIndex (const BeatDivisionSet& set, double rate) noexcept
{
    if (! (rate >= 0.0)) // NaN as well
        rate = 0.0;

    // Limited before the cast below, as converting a double too large for an int is undefined.
    rate = juce::jmin (rate, 1.0);
    // In the straight table of 11 entries, rate 0.5 gives trunc (10 * 0.5 + 0.5) = 5, which is
    // "1/2".
    return juce::jlimit (0, set.size() - 1, (int) ((set.size() - 1) * (1.0 - rate) + 0.5));
}
