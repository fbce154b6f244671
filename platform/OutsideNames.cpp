#include "platform/OutsideNames.h"

#include <cstring>

bool OutsideNames::isValidUtf8 (const char* bytes, size_t numBytes) noexcept
{
    const auto* s = reinterpret_cast<const unsigned char*> (bytes);
    size_t i = 0;

    while (i < numBytes)
    {
        const auto c = s[i];

        if (c < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        juce::uint32 value = 0;

        if (c >= 0xc2 && c <= 0xdf)
        {
            extra = 1;
            value = c & 0x1fu;
        }
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            value = c & 0x0fu;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            value = c & 0x07u;
        }
        else
        {
            return false;
        }

        if (numBytes - i <= (size_t) extra)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto next = s[i + (size_t) k];

            if ((next & 0xc0) != 0x80)
                return false;

            value = (value << 6) | (next & 0x3fu);
        }

        const juce::uint32 smallest[] = {0, 0x80, 0x800, 0x10000};

        if (value < smallest[extra] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;

        i += (size_t) extra + 1;
    }

    return true;
}

juce::String OutsideNames::textFromBytes (const char* bytes, size_t numBytes)
{
    if (bytes == nullptr)
        return {};

    if (const auto* zero = static_cast<const char*> (std::memchr (bytes, 0, numBytes)))
        numBytes = (size_t) (zero - bytes);

    if (numBytes == 0)
        return {};

    if (isValidUtf8 (bytes, numBytes))
        return juce::String::fromUTF8 (bytes, (int) numBytes);

    juce::String text;
    text.preallocateBytes (numBytes * 2);

    for (size_t i = 0; i < numBytes; ++i)
        text += (juce::juce_wchar) (unsigned char) bytes[i];

    return text;
}

bool OutsideNames::isValid (const juce::String& name)
{
    const auto* bytes = name.toRawUTF8();
    const auto numBytes = name.getNumBytesAsUTF8();

    for (size_t i = 0; i < numBytes; ++i)
        if ((unsigned char) bytes[i] < 0x20 || bytes[i] == 0x7f)
            return false;

    return isValidUtf8 (bytes, numBytes);
}
