// The one reader of numbers from outside: which texts are numbers (decimal
// only, leading zeros as the number they are, no hexadecimal, no "inf", no
// locale), what a number beyond its type's range becomes, and that a float
// written as the framework writes attributes reads back as itself.
#include "core/OutsideNumbers.h"

#include "common/CommaLocale.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <random>
#include <string>

namespace
{
constexpr auto int64Max = std::numeric_limits<juce::int64>::max();
constexpr auto int64Min = std::numeric_limits<juce::int64>::min();
constexpr auto doubleMax = std::numeric_limits<double>::max();
} // namespace

TEST (OutsideNumbers, IntegersAreDecimalWithLeadingZerosAndSaturateBeyond64Bits)
{
    struct Row
    {
        std::string text;
        std::optional<juce::int64> whole;   // parseInteger
        std::optional<juce::int64> leading; // parseLeadingInteger
    };

    const Row rows[] = {
        {"3", 3, 3},
        {"  -42 ", -42, -42},
        {"+7", 7, 7},
        // 31 characters: once read as 1e18 and kept at a key's maximum.
        {"0000000000000000000000000000003", 3, 3},
        {"-00000000000000000000000000000000000012", -12, -12},
        {"9223372036854775807", int64Max, int64Max},
        {"9223372036854775808", int64Max, int64Max},
        {"99999999999999999999", int64Max, int64Max},
        {"-9223372036854775808", int64Min, int64Min},
        {"-99999999999999999999999999999999999999", int64Min, int64Min},
        {"0x7fffffff", std::nullopt, 0},
        {"12abc", std::nullopt, 12},
        {"1.5", std::nullopt, 1},
        {"1e3", std::nullopt, 1},
        {"", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"\xef\xbc\x93", std::nullopt, std::nullopt}, // a full-width digit
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        EXPECT_EQ (OutsideNumbers::parseInteger (row.text.c_str()), row.whole);
        EXPECT_EQ (OutsideNumbers::parseLeadingInteger (row.text.c_str()), row.leading);
        EXPECT_EQ (OutsideNumbers::parseInteger (juce::String::fromUTF8 (row.text.c_str())), row.whole);
    }

    EXPECT_EQ (OutsideNumbers::parseInteger (nullptr), std::nullopt);

    // Within an int's range, as the attributes are read.
    EXPECT_EQ (OutsideNumbers::toInt ("0000000000000000000000000000003", -1, 0, 127), 3);
    EXPECT_EQ (OutsideNumbers::toInt ("99999999999999999999", -1, 0, 127), 127);
    EXPECT_EQ (OutsideNumbers::toInt ("-99999999999999999999", -1), std::numeric_limits<int>::min());
    EXPECT_EQ (OutsideNumbers::toInt ("0x10", -1, 0, 127), -1);
    EXPECT_EQ (OutsideNumbers::toLeadingInt ("99999999999999999999 and more", 0), std::numeric_limits<int>::max());
}

TEST (OutsideNumbers, RealsAreDecimalWithoutHexInfinityOrLocale)
{
    struct Row
    {
        std::string text;
        std::optional<double> whole;
        std::optional<double> leading;
    };

    const Row rows[] = {
        {"0.5", 0.5, 0.5},
        {" -12.25\t", -12.25, -12.25},
        {".5", 0.5, 0.5},
        {"5.", 5.0, 5.0},
        {"1e-07", 1.0e-7, 1.0e-7},
        {"1E+20", 1.0e20, 1.0e20},
        {"000000000000000000000000000000000000000000000000001.5", 1.5, 1.5},
        {"0.000000000000000000000000000000000000000000000000001", 1.0e-51, 1.0e-51},
        {"1e308", 1.0e308, 1.0e308},
        {"1e400", doubleMax, doubleMax},
        {"-1e400", -doubleMax, -doubleMax},
        {"1e-400", 0.0, 0.0},
        {"1e00000000000000000000003", 1000.0, 1000.0},
        {"1234567890123456789012345678901234567890", 1234567890123456789012345678901234567890.0, 1234567890123456789012345678901234567890.0},
        // "0x7fffffff" once read as 2147483647, a level of +12 dB.
        {"0x7fffffff", std::nullopt, 0.0},
        {"0x1p3", std::nullopt, 0.0},
        {"inf", std::nullopt, std::nullopt},
        {"-infinity", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"0,5", std::nullopt, 0.0},
        {"1e", std::nullopt, 1.0},
        {"1e+", std::nullopt, 1.0},
        {".", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt},
    };

    inCAndCommaLocales ([&]
                        {
                            for (const auto& row : rows)
                            {
                                SCOPED_TRACE (row.text);
                                EXPECT_EQ (OutsideNumbers::parseReal (row.text.c_str()), row.whole);
                                EXPECT_EQ (OutsideNumbers::parseLeadingReal (row.text.c_str()), row.leading);
                            } });
}

// A real that a float will hold stays finite however large it is written:
// 1e308 or a 40-digit integer once became infinity, was written back as "inf"
// and read as 0 on the next load.
TEST (OutsideNumbers, NumbersNarrowedToFloatStayFiniteAndWithinTheirRange)
{
    EXPECT_EQ (OutsideNumbers::toFloat ("1e308", 0.0f), FLT_MAX);
    EXPECT_EQ (OutsideNumbers::toFloat ("-1e308", 0.0f), -FLT_MAX);
    EXPECT_EQ (OutsideNumbers::toFloat ("1234567890123456789012345678901234567890", 0.0f), FLT_MAX);
    EXPECT_EQ (OutsideNumbers::toFloat ("1e-60", 1.0f), 0.0f);
    EXPECT_EQ (OutsideNumbers::toFloat ("inf", 0.25f), 0.25f);
    EXPECT_EQ (OutsideNumbers::toFloat ("0x7fffffff", 1.0f, 0.0f, 4.0f), 1.0f);
    EXPECT_EQ (OutsideNumbers::toFloat ("7", 1.0f, 0.0f, 4.0f), 4.0f);
    EXPECT_EQ (OutsideNumbers::toDouble ("1e400", 0.0, -1.0, 1.0), 1.0);

    juce::XmlElement element ("e");
    element.setAttribute ("big", "1e308");
    element.setAttribute ("word", "many");
    EXPECT_EQ (OutsideNumbers::floatAttribute (element, "big", 0.0f), FLT_MAX);
    EXPECT_EQ (OutsideNumbers::floatAttribute (element, "word", 0.5f), 0.5f);
    EXPECT_EQ (OutsideNumbers::floatAttribute (element, "missing", 0.75f), 0.75f);
    // Attributes are read as the number their text starts with, as the
    // framework's attribute calls read them (hand-written states rely on it).
    EXPECT_EQ (OutsideNumbers::intAttribute (element, "big", -1, 0, 127), 1);
    element.setAttribute ("hand", " 50x");
    element.setAttribute ("hex", "0x7fffffff");
    EXPECT_EQ (OutsideNumbers::intAttribute (element, "hand", -1), 50);
    EXPECT_EQ (OutsideNumbers::floatAttribute (element, "hex", 1.0f, 0.0f, 4.0f), 0.0f);
    EXPECT_EQ (OutsideNumbers::intAttribute (element, "word", -1), -1);
}

// Written as the framework writes a double attribute and read again, every
// float is itself, so a state written, read and written again is the same
// text: random floats of every magnitude, the ends of the range and the
// smallest ones, in the "C" locale and under a comma locale.
TEST (OutsideNumbers, AFloatWrittenAsAnAttributeReadsBackAsItself)
{
    std::vector<float> values{0.0f, -0.0f, 1.0f, -1.0f, 0.1f, FLT_MAX, -FLT_MAX, FLT_MIN, -FLT_MIN, std::numeric_limits<float>::denorm_min(), 1.0e-7f, 3.0e38f};
    std::mt19937 random (7);
    std::uniform_int_distribution<juce::uint32> bits;

    while (values.size() < 20000)
    {
        const auto word = bits (random);
        float value;
        std::memcpy (&value, &word, sizeof (value));

        if (std::isfinite (value))
            values.push_back (value);
    }

    inCAndCommaLocales ([&]
                        {
                            for (auto value : values)
                            {
                                juce::XmlElement element ("e");
                                element.setAttribute ("v", (double) value);
                                const auto read = OutsideNumbers::floatAttribute (element, "v", 12345.0f);
                                ASSERT_EQ (read, value) << element.getStringAttribute ("v");

                                juce::XmlElement again ("e");
                                again.setAttribute ("v", (double) read);
                                ASSERT_EQ (again.getStringAttribute ("v"), element.getStringAttribute ("v"));
                            } });
}

// Digits cost what reading them once costs: a megabyte of them is read like
// a short number (and is one beyond every range).
TEST (OutsideNumbers, AMegabyteOfDigitsIsOneLargeNumber)
{
    const std::string digits (1 << 20, '9');
    EXPECT_EQ (OutsideNumbers::parseInteger (digits.c_str()), int64Max);
    EXPECT_EQ (OutsideNumbers::parseReal (digits.c_str()), doubleMax);
    EXPECT_EQ (OutsideNumbers::parseReal (("0." + digits).c_str()), 1.0);
    EXPECT_EQ (OutsideNumbers::parseReal ((std::string (1 << 20, '0') + "2.5").c_str()), 2.5);
}
