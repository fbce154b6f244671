#pragma once

#include "core/NetworkParams.h"

#include <juce_core/juce_core.h>

// The standalone program's command line: arguments of the form key=value.
//
//   oscIP=<address>   the OSC server's address; connects OSC at start
//   oscPort=<n>       the OSC port (1025..65534); connects OSC at start
//   dspIP=<address>   the DSP link's address
//   dspPort=<n>       the DSP link's port (1025..65534)
//   dspNoLag=<n>      read, and without effect
//
// Keys are case-sensitive. Anything else (no "=", several "=", an unknown
// key, a port out of range) is ignored without a message; a key given twice
// takes its last accepted value.
namespace CommandLine
{
constexpr int minPort = 1025;
constexpr int maxPort = 65534;

// The arguments of the running program after its path, as the platform
// split them (quoted arguments keep their blanks and lose their quotes).
juce::StringArray getProgramArguments();

// Splits an argument at every "=" that is not inside a pair of double
// quotes; the quotes stay part of their token. Empty tokens are kept.
juce::StringArray splitAtEquals (const juce::String& argument);

// Reads a decimal integer the way C's atoi does: leading blanks skipped, an
// optional sign, digits up to the first other character; 0 when the text
// does not begin with a number. Values beyond the int range are clamped
// (they are out of every accepted range anyway).
int readInteger (const juce::String& text);

// Applies every accepted argument to params, in order.
void applyArguments (const juce::StringArray& arguments, NetworkParams& params);
} // namespace CommandLine
