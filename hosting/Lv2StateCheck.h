// The check of an LV2 state before the framework's LV2 host reads it. That
// host reads the state's Turtle text with the LV2 libraries it carries, which
// trust what they read: a state without a preset subject, a vector without
// its element type or nesting without end crashes them, and a port value of
// the wrong size is read past its end. So a state is read first by the
// Turtle reader of the program (the framework's own reader, within limits,
// hosting/TurtleReader.h), and handed on only when it has the shape that host
// writes, written anew from the statements checked, never as it came:
//  - one subject, a preset ("a pset:Preset"), for the plug-in it is given to
//    (its "lv2:appliesTo"), with at most a label beside its ports and state;
//  - each port a symbol and a number ("pset:value") of an integer or
//    floating-point type, the only ones the host turns into a port value;
//  - a state of properties whose values are literals, IRIs, or the atoms
//    the atom libraries write (tuples, vectors of numbers, sequences,
//    objects, and chunks of bytes), each in the form those libraries read
//    back; a chunk of one of the atom types whose size is fixed is refused,
//    since its bytes need not have that size.
#pragma once

#include "hosting/TurtleReader.h"

#include <optional>
#include <string>
#include <string_view>

namespace Lv2StateCheck
{
// The limits the state's text is read within.
constexpr std::size_t maxBytes = 2000000;
constexpr int maxDepth = 16;
constexpr std::size_t maxTerms = 200000;
// Its IRIs and literals together, each prefixed name expanded: eight times
// the text's own limit, what a text within it that names long IRIs by short
// prefixes may fairly need.
constexpr std::size_t maxExpandedBytes = 8 * maxBytes;

// The text to give the framework's LV2 host for the plug-in named (any
// plug-in when the URI is empty): the statements read from the text, checked
// and written anew (Turtle::write). Nothing, with error set to a sentence
// saying why, when it is refused. The text must already be known to be UTF-8
// without a zero byte.
std::optional<std::string> makeSafe (std::string_view text, const std::string& pluginUri, std::string& error);

// Whether every state and port value held anywhere in a bundle's Turtle
// file (a preset's, a plug-in's default state), which the framework's host
// reads as it reads a state's, passes the same checks of its values; false,
// with error set to a sentence saying why, when one does not.
bool checkStatesWithin (const Turtle::Document& document, std::string& error);
} // namespace Lv2StateCheck
