/*
 * Builds an OSC message from front to back in the caller's buffer, with i as the offset of the
 * next free byte. The address and tag string come first, then one pass over the tags takes the
 * matching variadic arguments in order. Each part is checked against length before it is copied,
 * and i moves on by the padded size, so it stands on a multiple of 4 before each argument. Padding
 * is never written: it is what remains of the zeros set at the start. An error can leave earlier
 * parts in the buffer, so only the result tells whether the message is complete.
 */
#include "OscMessageWriter.h"

#include <cstdint>
#include <cstring>

namespace
{
// Where the zero padding of a part that ends at end stops: OSC strings carry
// at least one NUL, so a part whose text ends on a multiple of 4 takes four
// more bytes.
constexpr long long paddedEnd (long long end) noexcept
{
    // A text ending at 5 gives 8, and one ending at 8 gives 12.
    return (end + 4) & ~3LL;
}

constexpr long long paddedSize (long long size) noexcept
{
    // For blobs, which carry no NUL: 5 gives 8, but 4 stays 4.
    return (size + 3) & ~3LL;
}

void putBigEndian (char* destination, std::uint64_t value, int numBytes) noexcept
{
    // Fills from the last byte backwards, lowest bits first, so the result does not depend on the
    // machine's byte order.
    for (int i = numBytes; --i >= 0;)
    {
        destination[i] = (char) (value & 0xff);
        value >>= 8;
    }
}
} // namespace

// args is used up by the call: the caller must still end it with va_end and must not read further
// arguments from it.
int writeOscMessageV (char* buffer, int length, const char* address, const char* typeTags, va_list args)
{
    if (buffer == nullptr || length <= 0)
        return OscMessageWriter::addressTooLong;

    std::memset (buffer, 0, (size_t) length);

    if (address == nullptr)
        return OscMessageWriter::addressTooLong;

    const auto addressLength = (long long) std::strlen (address);

    if (addressLength >= length)
        return OscMessageWriter::addressTooLong;

    // The address's padding may leave no room for the "," of the tags.
    if (paddedEnd (addressLength) >= length)
        return OscMessageWriter::typeTagsTooLong;

    std::memcpy (buffer, address, (size_t) addressLength);
    auto i = paddedEnd (addressLength);
    buffer[i++] = ',';

    if (typeTags == nullptr)
        return OscMessageWriter::typeTagsTooLong;

    const auto tagCount = (long long) std::strlen (typeTags);

    if (i + tagCount >= length || paddedEnd (i + tagCount) > length)
        return OscMessageWriter::typeTagsTooLong;

    std::memcpy (buffer + i, typeTags, (size_t) tagCount);
    // The "," counts towards the padding. With the address "/abc" and the tags "if", the comma
    // stands at 8, the tags at 9 and 10, and the first argument starts at 12.
    i = paddedEnd (i + tagCount);

    for (const char* tag = typeTags; *tag != 0; ++tag)
    {
        // Numbers are written after the switch, big-endian.
        std::uint64_t number = 0;
        int numberSize = 0;

        switch (*tag)
        {
            case 'i':
                number = (std::uint32_t) va_arg (args, int);
                numberSize = 4;
                break;

            case 'f':
            {
                const auto value = (float) va_arg (args, double);
                // Copies the bit pattern instead of converting the value: 1.0 is sent as 3f 80 00
                // 00.
                std::uint32_t bits;
                std::memcpy (&bits, &value, sizeof (bits));
                number = bits;
                numberSize = 4;
                break;
            }

            case 'd':
            {
                const auto value = va_arg (args, double);
                std::memcpy (&number, &value, sizeof (number));
                numberSize = 8;
                break;
            }

            case 'h':
            case 't':
                // The caller has to pass a real 64-bit value; a plain int literal would be read
                // with the wrong type, which is undefined.
                number = (std::uint64_t) va_arg (args, long long);
                numberSize = 8;
                break;

            case 's':
            {
                // A null string is sent as an empty one, which takes four zero bytes.
                const auto* text = va_arg (args, const char*);
                if (text == nullptr)
                    text = "";
                const auto textLength = (long long) std::strlen (text);
                if (i + textLength >= length || paddedEnd (i + textLength) > length)
                    return OscMessageWriter::bufferTooSmall;
                std::memcpy (buffer + i, text, (size_t) textLength);
                i = paddedEnd (i + textLength);
                break;
            }

            case 'b':
            {
                const auto size = va_arg (args, int);
                const auto* bytes = va_arg (args, const void*);
                // The sums are 64-bit, so a huge size cannot wrap round and pass the test. Five
                // bytes need 4 + 8 = 12; an empty blob needs just its length word and may have a
                // null pointer.
                if (size < 0 || (size > 0 && bytes == nullptr) || i + 4 + paddedSize (size) > length)
                    return OscMessageWriter::bufferTooSmall;
                putBigEndian (buffer + i, (std::uint32_t) size, 4);
                if (size > 0)
                    std::memcpy (buffer + i + 4, bytes, (size_t) size);
                i += 4 + paddedSize (size);
                break;
            }

            case 'm':
            {
                const auto* bytes = va_arg (args, const void*);
                if (bytes == nullptr || i + 4 > length)
                    return OscMessageWriter::bufferTooSmall;
                std::memcpy (buffer + i, bytes, 4);
                i += 4;
                break;
            }

            // The tag is the whole value, so no argument is taken and i stays put.
            case 'T':
            case 'F':
            case 'N':
            case 'I':
                break;

            // The type of the argument behind an unknown tag is not known, so it cannot be stepped
            // over to reach the next ones.
            default:
                return OscMessageWriter::unknownTypeTag;
        }

        if (numberSize > 0)
        {
            if (i + numberSize > length)
                return OscMessageWriter::bufferTooSmall;

            putBigEndian (buffer + i, number, numberSize);
            i += numberSize;
        }
    }

    // Fits an int, since each step kept i within length.
    return (int) i;
}

int writeOscMessage (char* buffer, int length, const char* address, const char* typeTags, ...)
{
    va_list args;
    va_start (args, typeTags);
    const auto result = writeOscMessageV (buffer, length, address, typeTags, args);
    va_end (args);
    return result;
}
