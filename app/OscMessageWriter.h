#pragma once

#include <cstdarg>

// Encodes one OSC 1.0 message into a caller's buffer: the address, the type
// tags after a ",", then each argument in network byte order, every part
// padded with zeros to a multiple of 4 bytes. The whole buffer is zeroed
// first.
//
// Arguments by type tag: "i" a 32-bit int; "f" a double (floats are promoted
// when passed through "..."), written as a 32-bit float; "d" a double; "h"
// and "t" a 64-bit int (long long); "s" a NUL-terminated string; "b" a 32-bit
// length n, then a pointer to n bytes; "m" a pointer to 4 bytes, written in
// their own order; "T", "F", "N" and "I" take nothing.
//
// Result: the number of bytes of the message, or
//   -1  no address, or the address does not fit,
//   -2  no type tags, or they do not fit,
//   -3  an argument does not fit,
//   -4  a type tag outside the list above.
// Nothing is ever written past length bytes, and the result never exceeds
// length.
namespace OscMessageWriter
{
constexpr int addressTooLong = -1;
constexpr int typeTagsTooLong = -2;
constexpr int bufferTooSmall = -3;
constexpr int unknownTypeTag = -4;
} // namespace OscMessageWriter

int writeOscMessageV (char* buffer, int length, const char* address, const char* typeTags, va_list args);
int writeOscMessage (char* buffer, int length, const char* address, const char* typeTags, ...);
