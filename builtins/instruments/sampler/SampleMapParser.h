#pragma once

#include "builtins/instruments/sampler/SampleSet.h"

#include <string>
#include <vector>

// The sampler's sample-map files: a small, line-oriented subset of SFZ.
//
// A header and all its opcodes stand on one line. A line holding
// "default_path=" sets the folder of the samples named after it; a line
// beginning with "<group>" resets the key range to 0..127 and the key centre
// to 60 and applies its key opcodes; a line beginning with "<region>" makes
// one sample. Every other line (comments, other headers, opcodes on lines of
// their own, includes) is ignored. Opcodes are found by searching the rest of
// the line for their text, and "sample=" takes the rest of the line, so it
// must come last. Key values carry over from region to region up to the next
// group line. Lines are read in pieces of at most 999 bytes.
namespace SampleMapParser
{
struct Region
{
    int lineNumber = 0;

    // Key and velocity ranges, root key and frequency, loop and start
    // points; no file and no data yet.
    SampleDescriptor descriptor;

    // As written, backslashes turned into "/", trimmed.
    juce::String sampleName;

    // The default path in force for the region ("" for the map's folder).
    juce::String defaultPath;
};

struct Result
{
    std::vector<Region> regions;

    // Problems of the map itself (too many regions), each with its line.
    juce::StringArray errors;
};

Result parse (const char* data, size_t numBytes);

// The leading decimal integer / number of text as the map reads values:
// leading white space, a sign, digits (and for numbers a fraction and an
// exponent); reading stops at the first character that does not fit, and no
// digits give 0. Values beyond the int range, or beyond +-1e30, are limited
// to it.
int readInteger (const std::string& text, size_t position);
float readNumber (const std::string& text, size_t position);
} // namespace SampleMapParser
