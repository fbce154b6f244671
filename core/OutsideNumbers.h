#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <optional>

// The one reader of numbers written in text that comes from outside: patch
// and preset files, hosts' and plug-ins' states, graph files, pasted text and
// the text files users write. Every such number is read here once, into the
// range of the type it fills, so that what is read is what the next save
// writes and the save after it reads again:
// - Decimal only: an optional sign, digits with an optional fraction, an
//   optional exponent. No hexadecimal ("0x7fffffff" is no number), no "inf"
//   or "nan", and a decimal point whatever locale the process has set.
// - Leading zeros are read as the number they are: "0000000000000000000003"
//   is 3, however many there are.
// - A number beyond its type's range is kept at the end of the range (a real
//   narrowed to float stays finite); text that is no number gives the
//   caller's fallback.
// Each text is read in time proportional to its length.
//
// Pure functions; any thread. Not for the audio thread (they may allocate).
namespace OutsideNumbers
{
// Texts are UTF-8 ending with a zero byte (a null pointer reads as empty), or
// the framework's strings.

// The whole text (white space around it aside) as a decimal integer; none
// when it is anything else. Beyond 64 bits it reads as the furthest value
// of its sign.
std::optional<juce::int64> parseInteger (const char* text) noexcept;
std::optional<juce::int64> parseInteger (const juce::String& text) noexcept;

// The whole text (white space around it aside) as a decimal real; none when
// it is anything else. Beyond the range of double it reads as the largest
// double of its sign; too small to tell from 0, as 0.
std::optional<double> parseReal (const char* text) noexcept;
std::optional<double> parseReal (const juce::String& text) noexcept;

// The number at the start of text (after white space), as C's atoi and atof
// read it: "12abc" is 12; none when text does not start with one.
std::optional<juce::int64> parseLeadingInteger (const char* text) noexcept;
std::optional<juce::int64> parseLeadingInteger (const juce::String& text) noexcept;
std::optional<double> parseLeadingReal (const char* text) noexcept;
std::optional<double> parseLeadingReal (const juce::String& text) noexcept;

// A whole text into a type's range: the number kept within minimum and
// maximum (which must lie within the type's finite range), or fallback
// when the text is no number of its form.
int toInt (const juce::String& text, int fallback, int minimum = std::numeric_limits<int>::min(), int maximum = std::numeric_limits<int>::max()) noexcept;
float toFloat (const juce::String& text, float fallback, float minimum = std::numeric_limits<float>::lowest(), float maximum = std::numeric_limits<float>::max()) noexcept;
double toDouble (const juce::String& text, double fallback, double minimum = std::numeric_limits<double>::lowest(), double maximum = std::numeric_limits<double>::max()) noexcept;

// The number at the start of a text, as parseLeadingInteger and
// parseLeadingReal read it, into a type's range in the same way.
int toLeadingInt (const juce::String& text, int fallback, int minimum = std::numeric_limits<int>::min(), int maximum = std::numeric_limits<int>::max()) noexcept;
float toLeadingFloat (const juce::String& text, float fallback, float minimum = std::numeric_limits<float>::lowest(), float maximum = std::numeric_limits<float>::max()) noexcept;

// An attribute of an element, read as the framework's getIntAttribute and
// getDoubleAttribute read it (the number its text starts with, as states and
// presets written by hand rely on: " 50x" is 50), but by this reader: into
// the range, fallback when the attribute is missing or starts with no
// number.
int intAttribute (const juce::XmlElement& element, juce::StringRef name, int fallback, int minimum = std::numeric_limits<int>::min(), int maximum = std::numeric_limits<int>::max());
float floatAttribute (const juce::XmlElement& element, juce::StringRef name, float fallback, float minimum = std::numeric_limits<float>::lowest(), float maximum = std::numeric_limits<float>::max());
double doubleAttribute (const juce::XmlElement& element, juce::StringRef name, double fallback, double minimum = std::numeric_limits<double>::lowest(), double maximum = std::numeric_limits<double>::max());
} // namespace OutsideNumbers
