// Names and texts from outside: composed form, and bytes that are not UTF-8.
#include "platform/OutsideNames.h"

#include <gtest/gtest.h>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

TEST (OutsideNames, NamesComeInComposedForm)
{
    struct Case
    {
        const char* text;
        const char* composed;
    };

    const Case cases[] = {
        {"Piano.wav", "Piano.wav"},
        {u8"Cafe\u0301", u8"Caf\u00e9"}, // a Mac's form
        {u8"Caf\u00e9", u8"Caf\u00e9"},  // composed already
        {u8"A\u030a", u8"\u00c5"},
        {u8"\u212b", u8"\u00c5"},               // a sign that is a letter
        {u8"a\u0323\u0302", u8"\u1ead"},        // two marks
        {u8"a\u0302\u0323", u8"\u1ead"},        // the same in the other order
        {u8"\u1e0b\u0323", u8"\u1e0d\u0307"},   // a letter taken apart to take a mark
        {u8"q\u0307\u0323", u8"q\u0323\u0307"}, // no letter for them: marks reordered
        {u8"a\u0301\u0301", u8"\u00e1\u0301"},  // the second mark is blocked by the first
        {u8"\u0301e", u8"\u0301e"},             // a mark with nothing before it
        {u8"\u00c5\u0301", u8"\u01fa"},
        {u8"\u0344", u8"\u0308\u0301"},       // never composed
        {u8"\u0958", u8"\u0915\u093c"},       // left out of composition
        {u8"\u1100\u1161\u11a8", u8"\uac01"}, // Hangul by arithmetic
        {u8"\uac00\u11a8", u8"\uac01"},
        {u8"Fl\u00fbte/Cafe\u0301 Strings", u8"Fl\u00fbte/Caf\u00e9 Strings"},
        {"", ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (OutsideNames::toComposedForm (utf8 (c.text)), utf8 (c.composed));
        EXPECT_EQ (OutsideNames::toComposedForm (utf8 (c.composed)), utf8 (c.composed)) << "composing twice changes nothing";
    }
}

TEST (OutsideNames, TextFromBytesIsUtf8OrLatin1AndComposed)
{
    struct Case
    {
        std::string bytes;
        const char* text;
    };

    const Case cases[] = {
        {"Cafe\xcc\x81.wav", u8"Caf\u00e9.wav"},
        {"Caf\xe9.wav", u8"Caf\u00e9.wav"}, // an old file's Latin-1
        {"\xcc", u8"\u00cc"},               // a lead byte alone
        {std::string ("ab\0cd", 5), "ab"},  // a zero ends the text
        {"", ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto text = OutsideNames::textFromBytes (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (text, utf8 (c.text));
        EXPECT_TRUE (OutsideNames::isValid (text));
    }
}

TEST (OutsideNames, StringsMadeOfInvalidBytesAreNotValid)
{
    // Strings the framework makes of outside bytes as they are (its ZIP
    // reader's entry names): its own byte count decodes them and stops at
    // the first stray continuation byte, so they must be checked on their
    // bytes.
    const std::string cases[] = {
        "\x80\x80y\xafK",
        "Libraries/\xff\xfe/x",
        "abc\xc3",
        "\xc0\xaf..",
        "\xed\xa0\x80", // a surrogate
    };

    for (const auto& bytes : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (bytes.data(), (int) bytes.size()));
        const auto name = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
        EXPECT_FALSE (OutsideNames::isValid (name));
        EXPECT_EQ (std::string (OutsideNames::toComposedForm (name).toRawUTF8()), bytes) << "left as it is";
    }
}
