#pragma once

#include <juce_core/juce_core.h>

// Numbers in the text files users write (MIDI controller files, MIDI bank
// files): the number a word starts with, as C's atoi and atof read it, so
// "12abc" is 12 and a word that is no number is 0; read by the one reader of
// numbers from outside (OutsideNumbers), so never overflowing, never
// hexadecimal and never non-finite.
namespace TextNumbers
{
// An optional sign and the decimal digits at the start of text (after white
// space); 0 when there are none. Saturates at +-limit, so a line holding
// "99999999999" reads as out of range rather than as whatever an overflow
// makes of it.
int readLeadingInteger (const juce::String& text, int limit = 1000000000) noexcept;

// The decimal number at the start of text; 0 for a word that is no number,
// and kept within the range of float.
float readNumber (const juce::String& text) noexcept;

// True when text is one or more decimal digits and nothing else.
bool isAllDigits (const juce::String& text) noexcept;
} // namespace TextNumbers
