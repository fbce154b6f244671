// The check of an LV2 state before the framework's LV2 host reads it. That
// host reads the state's Turtle text with the LV2 libraries it carries, which
// trust what they read: a state without a preset subject, a vector without
// its element type or nesting without end crashes them, and a port value of
// the wrong size is read past its end. So a state is read first by the
// program's own Turtle reader, within limits, and handed on only when it has
// the shape that host writes:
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

#include <string>
#include <string_view>

namespace Lv2StateCheck
{
// The limits the state's text is read within.
constexpr std::size_t maxBytes = 2000000;
constexpr int maxDepth = 16;
constexpr std::size_t maxTerms = 200000;

// True when the text may go to the framework's LV2 host for the plug-in
// named (any plug-in when the URI is empty); otherwise false with error set
// to a sentence saying why. The text must already be known to be UTF-8
// without a zero byte.
bool isSafe (std::string_view text, const std::string& pluginUri, std::string& error);
} // namespace Lv2StateCheck
