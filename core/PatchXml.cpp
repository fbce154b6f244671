#include "core/PatchXml.h"

#include "core/OutsideXml.h"
#include "platform/PlatformPaths.h"
#include "core/PatchLimits.h"

#include <cstring>

namespace
{
// The first four bytes of the framework's binary XML ("VC2!").
constexpr juce::uint32 binaryXmlMagic = 0x21324356;
constexpr size_t binaryXmlHeaderSize = 8;

juce::String megabytes (size_t bytes)
{
    return juce::String ((juce::int64) (bytes / (1024 * 1024))) + " MB";
}

void setError (juce::String* error, const juce::String& text)
{
    if (error != nullptr)
        *error = text;
}

// Advances past the first occurrence of terminator; to the end when there
// is none.
size_t skipPast (const char* text, size_t numBytes, size_t position, const char* terminator)
{
    const auto length = std::strlen (terminator);

    for (; position + length <= numBytes; ++position)
        if (std::memcmp (text + position, terminator, length) == 0)
            return position + length;

    return numBytes;
}

bool startsWithAt (const char* text, size_t numBytes, size_t position, const char* prefix)
{
    const auto length = std::strlen (prefix);
    return position + length <= numBytes && std::memcmp (text + position, prefix, length) == 0;
}
} // namespace

bool isXmlNestingWithin (const char* text, size_t numBytes, int maxDepth)
{
    int depth = 0;
    size_t i = 0;

    while (i < numBytes)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }

        if (startsWithAt (text, numBytes, i, "<!--"))
        {
            i = skipPast (text, numBytes, i + 4, "-->");
        }
        else if (startsWithAt (text, numBytes, i, "<![CDATA["))
        {
            i = skipPast (text, numBytes, i + 9, "]]>");
        }
        else if (startsWithAt (text, numBytes, i, "<?"))
        {
            i = skipPast (text, numBytes, i + 2, "?>");
        }
        else if (startsWithAt (text, numBytes, i, "<!") || startsWithAt (text, numBytes, i, "</"))
        {
            // Never below zero: stray end tags must not make room for more
            // levels than the parser would allow.
            if (text[i + 1] == '/' && depth > 0)
                --depth;

            i = skipPast (text, numBytes, i + 2, ">");
        }
        else
        {
            // A start tag: up to its ">", quoted attribute values included.
            char quote = 0;
            auto selfClosing = false;

            for (++i; i < numBytes; ++i)
            {
                const auto c = text[i];

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    selfClosing = text[i - 1] == '/';
                    ++i;
                    break;
                }
            }

            if (! selfClosing && ++depth > maxDepth)
                return false;
        }
    }

    return true;
}

std::unique_ptr<juce::XmlElement> readPatchXml (const juce::File& file, juce::String* error)
{
    if (! PlatformPaths::isRegularFile (file))
        return nullptr;

    if ((size_t) file.getSize() > PatchLimits::maxPatchBytes)
    {
        setError (error, OutsideXml::tooLargeText ("the patch file " + file.getFullPathName()));
        return nullptr;
    }

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data) || data.isEmpty())
        return nullptr;

    auto* bytes = static_cast<const char*> (data.getData());

    if (data.getSize() >= 4 && juce::ByteOrder::littleEndianInt (bytes) == binaryXmlMagic)
        return parseBinaryPatchXml (data.getData(), data.getSize(), error);

    // Text XML, with or without a byte-order mark.
    return OutsideXml::parse (bytes, data.getSize(), "the patch", error);
}

std::unique_ptr<juce::XmlElement> parseBinaryPatchXml (const void* data, size_t sizeInBytes, juce::String* error, const juce::String& what)
{
    if (data == nullptr || sizeInBytes <= binaryXmlHeaderSize)
        return nullptr;

    if (sizeInBytes > PatchLimits::maxPatchBytes + binaryXmlHeaderSize)
    {
        setError (error, OutsideXml::tooLargeText (what));
        return nullptr;
    }

    auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
        return nullptr;

    // The stored length may be wrong in a damaged state: never read past
    // what the block holds.
    const auto storedLength = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    const auto available = sizeInBytes - binaryXmlHeaderSize;

    if (storedLength == 0)
        return nullptr;

    auto length = juce::jmin (storedLength, available);

    // The writer ends the text with a zero byte; the text stops there.
    if (auto* end = static_cast<const char*> (std::memchr (bytes + binaryXmlHeaderSize, 0, length)))
        length = (size_t) (end - (bytes + binaryXmlHeaderSize));

    return OutsideXml::parse (bytes + binaryXmlHeaderSize, length, what, error);
}

bool decodeStateText (const juce::String& storedText, juce::MemoryBlock& state, juce::String& error)
{
    state.reset();

    // A text element may be indented or wrapped; the decoder skips white
    // space between the characters anyway.
    const auto text = storedText.trim();

    if (text.isEmpty())
        return true;

    const auto dot = text.indexOfChar ('.');
    const auto count = text.substring (0, dot);

    // Ten digits hold every size the limit allows; more (or anything but
    // digits, a sign included) is not a size the writer makes.
    if (dot <= 0 || count.length() > 10 || ! count.containsOnly ("0123456789"))
    {
        error = "the saved state has no valid size (\"" + count.substring (0, 12) + "\")";
        return false;
    }

    const auto numBytes = (juce::uint64) count.getLargeIntValue();

    if (numBytes > PatchLimits::maxPatchBytes)
    {
        error = "the saved state's size of " + count + " bytes is over the limit of " + megabytes (PatchLimits::maxPatchBytes);
        return false;
    }

    // Each character of the framework's alphabet range carries 6 bits; the
    // decoder skips everything else.
    juce::uint64 numCharacters = 0;

    for (auto p = text.getCharPointer() + dot + 1; ! p.isEmpty(); ++p)
        if (auto c = *p; c >= '+' && c <= 'z')
            ++numCharacters;

    if (numBytes * 8 > numCharacters * 6)
    {
        error = "the saved state claims " + count + " bytes but holds only " + juce::String ((juce::int64) (numCharacters * 6 / 8));
        return false;
    }

    if (! state.fromBase64Encoding (text))
    {
        state.reset();
        error = "the saved state could not be decoded";
        return false;
    }

    return true;
}
