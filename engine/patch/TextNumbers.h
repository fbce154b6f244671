#pragma once

#include <juce_core/juce_core.h>

// Numbers in the text files users write (MIDI controller files, MIDI bank
// files): read as C's atoi and atof read them, so "12abc" is 12 and a word
// that is no number is 0, but never overflowing and never non-finite.
namespace TextNumbers
{
// An optional sign and the decimal digits at the start of text (after white
// space); 0 when there are none. Saturates at +-limit, so a line holding
// "99999999999" reads as out of range rather than as whatever an overflow
// makes of it.
int readLeadingInteger (juce::StringRef text, int limit = 1000000000) noexcept;

// A decimal number (juce::String::getFloatValue); 0 for a word that is no
// number and for values that are not finite.
float readNumber (const juce::String& text) noexcept;

// True when text is one or more decimal digits and nothing else.
bool isAllDigits (const juce::String& text) noexcept;
} // namespace TextNumbers
