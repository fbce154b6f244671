// The OSC message writer against byte fixtures. The fixtures of messages
// that liblo's oscsend can make are its own encodings ("oscsend - ...").
#include "app/OscMessageWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Encodes into a buffer of `length` bytes followed by guard bytes, checks
// that the guard is untouched and returns the result with the bytes written.
template <typename... Args>
std::pair<int, Bytes> encode (int length, const char* address, const char* tags, Args... args)
{
    constexpr int guard = 16;
    std::vector<char> buffer ((size_t) (length + guard), (char) 0x5a);
    const auto result = writeOscMessage (buffer.data(), length, address, tags, args...);

    for (int i = length; i < length + guard; ++i)
        EXPECT_EQ ((std::uint8_t) buffer[(size_t) i], 0x5a) << "written past the buffer at " << i;

    Bytes bytes;
    if (result > 0)
        bytes.assign (buffer.begin(), buffer.begin() + result);

    return {result, bytes};
}
} // namespace

TEST (OscMessageWriter, PresetLoadedIsTwentyFourBytes)
{
    const Bytes expected{'/', 'p', 'r', 'e', 's', 'e', 't', 'L', 'o', 'a', 'd', 'e', 'd', 0, 0, 0, ',', 'i', 0, 0, 0, 0, 0, 0};

    const auto [result, bytes] = encode (1000, "/presetLoaded", "i", 0);
    EXPECT_EQ (result, 24);
    EXPECT_EQ (bytes, expected);
}

TEST (OscMessageWriter, NumbersStringsAndPaddingMatchLiblo)
{
    // oscsend - /a/b ifsdh 1 2.5 hello 3.25 -7
    const Bytes expected{'/', 'a', '/', 'b', 0, 0, 0, 0, ',', 'i', 'f', 's', 'd', 'h', 0, 0, 0x00, 0x00, 0x00, 0x01, 0x40, 0x20, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0x40, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf9};

    const auto [result, bytes] = encode (1000, "/a/b", "ifsdh", 1, 2.5, "hello", 3.25, (long long) -7);
    EXPECT_EQ (result, 48);
    EXPECT_EQ (bytes, expected);
}

TEST (OscMessageWriter, MidiBytesKeepTheirOrder)
{
    // oscsend - /midi m 00903C64
    const Bytes expected{'/', 'm', 'i', 'd', 'i', 0, 0, 0, ',', 'm', 0, 0, 0x00, 0x90, 0x3c, 0x64};
    const std::uint8_t midi[] = {0x00, 0x90, 0x3c, 0x64};

    const auto [result, bytes] = encode (1000, "/midi", "m", midi);
    EXPECT_EQ (result, 16);
    EXPECT_EQ (bytes, expected);
}

TEST (OscMessageWriter, BlobsTimeTagsAndArgumentlessTags)
{
    const std::uint8_t blob[] = {1, 2, 3};
    const Bytes expected{'/', 'x', 0, 0, ',', 'b', 't', 'T', 'F', 'N', 'I', 0, 0, 0, 0, 3, 1, 2, 3, 0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

    const auto [result, bytes] = encode (1000, "/x", "btTFNI", 3, blob, (long long) 0x0102030405060708LL);
    EXPECT_EQ (result, 28);
    EXPECT_EQ (bytes, expected);
}

TEST (OscMessageWriter, StringsEndingOnAWordBoundaryTakeFourNuls)
{
    const Bytes expected{'/', 's', 0, 0, ',', 's', 0, 0, 'a', 'b', 'c', 'd', 0, 0, 0, 0};

    const auto [result, bytes] = encode (1000, "/s", "s", "abcd");
    EXPECT_EQ (result, 16);
    EXPECT_EQ (bytes, expected);
}

TEST (OscMessageWriter, ErrorsAndBufferLimits)
{
    struct Case
    {
        const char* what;
        int length;
        const char* address;
        const char* tags;
        int expected;
    };

    // Every case passes one int argument where a tag takes one; the tags are
    // chosen so that no other argument is read.
    const Case cases[] = {
        {"no address", 100, nullptr, "i", OscMessageWriter::addressTooLong},
        {"address as long as the buffer", 13, "/presetLoaded", "i", OscMessageWriter::addressTooLong},
        {"no room for the type tags' comma", 16, "/presetLoaded", "i", OscMessageWriter::typeTagsTooLong},
        {"type tags as long as the rest", 18, "/presetLoaded", "i", OscMessageWriter::typeTagsTooLong},
        {"no type tags", 100, "/a", nullptr, OscMessageWriter::typeTagsTooLong},
        {"no room for the int", 20, "/presetLoaded", "i", OscMessageWriter::bufferTooSmall},
        {"exactly enough room", 24, "/presetLoaded", "i", 24},
        {"a type tag outside the table", 100, "/a", "x", OscMessageWriter::unknownTypeTag},
        {"no arguments", 100, "/a", "", 8},
    };

    for (const auto& c : cases)
    {
        const auto [result, bytes] = encode (c.length, c.address, c.tags, 0);
        EXPECT_EQ (result, c.expected) << c.what;
    }
}

TEST (OscMessageWriter, ArgumentsThatDoNotFitFail)
{
    // A string whose padding would run past the end of the buffer.
    EXPECT_EQ (encode (14, "/s", "s", "abcde").first, OscMessageWriter::bufferTooSmall);
    EXPECT_EQ (encode (16, "/s", "s", "abcde").first, 16);

    // A blob of 5 bytes takes 4 + 8.
    const std::uint8_t blob[] = {1, 2, 3, 4, 5};
    EXPECT_EQ (encode (19, "/b", "b", 5, blob).first, OscMessageWriter::bufferTooSmall);
    EXPECT_EQ (encode (20, "/b", "b", 5, blob).first, 20);

    EXPECT_EQ (encode (15, "/d", "d", 1.0).first, OscMessageWriter::bufferTooSmall);
    EXPECT_EQ (encode (16, "/d", "d", 1.0).first, 16);
}
