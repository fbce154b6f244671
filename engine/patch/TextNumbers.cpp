/*
 * Reads numbers from the text files users write, leaving parsing and clamping to OutsideNumbers;
 * only the all-digits test, false for empty text, is made here.
 */
#include "engine/patch/TextNumbers.h"

#include "core/OutsideNumbers.h"

namespace TextNumbers
{
int readLeadingInteger (const juce::String& text, int limit) noexcept
{
    return OutsideNumbers::toLeadingInt (text, 0, -limit, limit);
}

float readNumber (const juce::String& text) noexcept
{
    return OutsideNumbers::toLeadingFloat (text, 0.0f);
}

bool isAllDigits (const juce::String& text) noexcept
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}
} // namespace TextNumbers
