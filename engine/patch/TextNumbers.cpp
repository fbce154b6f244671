#include "engine/patch/TextNumbers.h"

#include <cmath>

namespace TextNumbers
{
int readLeadingInteger (juce::StringRef text, int limit) noexcept
{
    auto p = text.text;

    while (p.isWhitespace())
        ++p;

    auto negative = false;

    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    juce::int64 value = 0;

    for (; p.isDigit(); ++p)
        value = juce::jmin ((juce::int64) limit, value * 10 + (*p - '0'));

    return (int) (negative ? -value : value);
}

float readNumber (const juce::String& text) noexcept
{
    const auto value = text.getFloatValue();
    return std::isfinite (value) ? value : 0.0f;
}

bool isAllDigits (const juce::String& text) noexcept
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}
} // namespace TextNumbers
