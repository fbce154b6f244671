#include "core/OutsideNumbers.h"

#include "core/CLocaleNumbers.h"

#include <cmath>
#include <string>

namespace
{
// More digits than a double can tell apart only decide the rounding of the
// last one; they are counted in the exponent but not handed on, so a text of
// a million digits costs no more than reading them once.
constexpr size_t maxSignificantDigits = 40;

// Exponents beyond these make every double infinite or 0 already.
constexpr juce::int64 maxExponent = 100000;

bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

const char* skipSpace (const char* p) noexcept
{
    while (isSpace (*p))
        ++p;

    return p;
}

// An optional sign and decimal digits at p; the position after them, or null
// when there are no digits. Saturates at the furthest 64-bit value.
const char* scanInteger (const char* p, juce::int64& value) noexcept
{
    auto negative = false;

    if (*p == '+' || *p == '-')
        negative = *p++ == '-';

    if (! isDigit (*p))
        return nullptr;

    const auto limit = negative ? (juce::uint64) std::numeric_limits<juce::int64>::max() + 1 : (juce::uint64) std::numeric_limits<juce::int64>::max();
    juce::uint64 magnitude = 0;

    for (; isDigit (*p); ++p)
    {
        const auto digit = (juce::uint64) (*p - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }

    if (negative)
        value = magnitude == limit ? std::numeric_limits<juce::int64>::min() : -(juce::int64) magnitude;
    else
        value = (juce::int64) magnitude;

    return p;
}

// An optional sign, digits with an optional fraction (at least one digit in
// all), and an optional exponent at p; the position after them, or null when
// there is no such number. The value is converted by the C library in the
// "C" locale from a text made here of nothing but its digits and exponent.
const char* scanReal (const char* p, double& value)
{
    auto negative = false;

    if (*p == '+' || *p == '-')
        negative = *p++ == '-';

    std::string digits;
    juce::int64 exponent = 0;
    auto anyDigit = false;

    for (; isDigit (*p); ++p)
    {
        anyDigit = true;

        if (digits.empty() && *p == '0')
            continue;

        if (digits.size() < maxSignificantDigits)
            digits += *p;
        else
            ++exponent;
    }

    if (*p == '.')
    {
        for (++p; isDigit (*p); ++p)
        {
            anyDigit = true;

            if (digits.empty() && *p == '0')
            {
                --exponent;
            }
            else if (digits.size() < maxSignificantDigits)
            {
                digits += *p;
                --exponent;
            }
        }
    }

    if (! anyDigit)
        return nullptr;

    // An "e" without digits after it is not part of the number, as for the
    // C library.
    if (*p == 'e' || *p == 'E')
    {
        auto q = p + 1;
        auto negativeExponent = false;

        if (*q == '+' || *q == '-')
            negativeExponent = *q++ == '-';

        if (isDigit (*q))
        {
            juce::int64 written = 0;

            for (; isDigit (*q); ++q)
                written = juce::jmin (maxExponent * 10, written * 10 + (*q - '0'));

            exponent += negativeExponent ? -written : written;
            p = q;
        }
    }

    if (digits.empty())
    {
        value = negative ? -0.0 : 0.0;
        return p;
    }

    exponent = juce::jlimit (-maxExponent, maxExponent, exponent);
    const auto text = (negative ? "-" : "") + digits + "e" + std::to_string (exponent);
    value = CLocaleNumbers::readDouble (text.c_str(), nullptr);

    if (! std::isfinite (value))
        value = negative ? std::numeric_limits<double>::lowest() : std::numeric_limits<double>::max();

    return p;
}

const char* start (const char* text) noexcept
{
    return text != nullptr ? text : "";
}

bool isAtEnd (const char* p) noexcept
{
    return *skipSpace (p) == 0;
}
} // namespace

namespace OutsideNumbers
{
std::optional<juce::int64> parseInteger (const char* text) noexcept
{
    juce::int64 value = 0;
    const auto* end = scanInteger (skipSpace (start (text)), value);
    return end != nullptr && isAtEnd (end) ? std::optional<juce::int64> (value) : std::nullopt;
}

std::optional<double> parseReal (const char* text) noexcept
{
    try
    {
        double value = 0;
        const auto* end = scanReal (skipSpace (start (text)), value);
        return end != nullptr && isAtEnd (end) ? std::optional<double> (value) : std::nullopt;
    }
    catch (...) // out of memory for the digits
    {
        return std::nullopt;
    }
}

std::optional<juce::int64> parseLeadingInteger (const char* text) noexcept
{
    juce::int64 value = 0;
    return scanInteger (skipSpace (start (text)), value) != nullptr ? std::optional<juce::int64> (value) : std::nullopt;
}

std::optional<double> parseLeadingReal (const char* text) noexcept
{
    try
    {
        double value = 0;
        return scanReal (skipSpace (start (text)), value) != nullptr ? std::optional<double> (value) : std::nullopt;
    }
    catch (...)
    {
        return std::nullopt;
    }
}

std::optional<juce::int64> parseInteger (const juce::String& text) noexcept { return parseInteger (text.toRawUTF8()); }
std::optional<double> parseReal (const juce::String& text) noexcept { return parseReal (text.toRawUTF8()); }
std::optional<juce::int64> parseLeadingInteger (const juce::String& text) noexcept { return parseLeadingInteger (text.toRawUTF8()); }
std::optional<double> parseLeadingReal (const juce::String& text) noexcept { return parseLeadingReal (text.toRawUTF8()); }

namespace
{
// A number read (or none) into a type's range, or the fallback.
template <typename Type, typename Number>
Type within (const std::optional<Number>& value, Type fallback, Type minimum, Type maximum) noexcept
{
    return value.has_value() ? (Type) juce::jlimit ((Number) minimum, (Number) maximum, *value) : fallback;
}
} // namespace

int toInt (const juce::String& text, int fallback, int minimum, int maximum) noexcept
{
    return within (parseInteger (text), fallback, minimum, maximum);
}

float toFloat (const juce::String& text, float fallback, float minimum, float maximum) noexcept
{
    return within (parseReal (text), fallback, minimum, maximum);
}

double toDouble (const juce::String& text, double fallback, double minimum, double maximum) noexcept
{
    return within (parseReal (text), fallback, minimum, maximum);
}

int toLeadingInt (const juce::String& text, int fallback, int minimum, int maximum) noexcept
{
    return within (parseLeadingInteger (text), fallback, minimum, maximum);
}

float toLeadingFloat (const juce::String& text, float fallback, float minimum, float maximum) noexcept
{
    return within (parseLeadingReal (text), fallback, minimum, maximum);
}

int intAttribute (const juce::XmlElement& element, juce::StringRef name, int fallback, int minimum, int maximum)
{
    return element.hasAttribute (name) ? toLeadingInt (element.getStringAttribute (name), fallback, minimum, maximum) : fallback;
}

float floatAttribute (const juce::XmlElement& element, juce::StringRef name, float fallback, float minimum, float maximum)
{
    return element.hasAttribute (name) ? toLeadingFloat (element.getStringAttribute (name), fallback, minimum, maximum) : fallback;
}

double doubleAttribute (const juce::XmlElement& element, juce::StringRef name, double fallback, double minimum, double maximum)
{
    return element.hasAttribute (name) ? within (parseLeadingReal (element.getStringAttribute (name)), fallback, minimum, maximum) : fallback;
}
} // namespace OutsideNumbers
