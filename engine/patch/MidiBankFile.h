#pragma once

#include <juce_core/juce_core.h>

// A MIDI bank file of the data folder's "MIDI Bank Files": one file per bank
// select, named <msb + 1>_<lsb + 1>.txt, listing the patch of each program.
//
// Every line is trimmed; empty lines and lines beginning with "#" are skipped.
// Any other line is
//   <program 1..128> [<library> /] <patch>[  # comment]
// where a trailing comment needs two blanks before its "#", and a patch in
// quotes loses them. A patch of digits only is a preset-database ROWID.
namespace MidiBankFile
{
// "3_1.txt" for bank select MSB 2, LSB 0.
juce::String getFileName (int bankMsb, int bankLsb);

struct Entry
{
    enum class Outcome
    {
        found,
        badNumber,  // a line's number is outside 1..128; text is the line
        emptyPatch, // the program's line names no patch; text is what follows the number
        noMatch     // no line for the program
    };

    Outcome outcome = Outcome::noMatch;
    juce::String library, patch, text;
};

// Scans the lines up to the first one for program (0..127, so the line's
// number is program + 1). A line with a bad number ends the scan, even when
// a later line would match.
Entry findProgram (juce::InputStream& input, int program);
} // namespace MidiBankFile
