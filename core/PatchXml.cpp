#include "core/PatchXml.h"

#include "core/OutsideNumbers.h"
#include "core/OutsideXml.h"
#include "core/PatchLimits.h"
#include "core/XmlWriter.h"
#include "platform/PlatformPaths.h"

#include <cstring>
#include <string>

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

// The framework's form of a memory block as text (MemoryBlock::toBase64Encoding):
// six bits a character from this alphabet, the lowest bits of the block
// first. Written and read here in one pass over the bytes: the framework
// sets and gets each character's bits one at a time, and counts the bits in
// an int, which a state at the size limit would overflow.
const char base64Characters[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// The value of each character from '+' on, as the framework's reader takes
// it: characters below '+' or after 'z' are skipped, the others in that span
// that are not in the alphabet read as 0.
constexpr juce::uint8 firstBase64Character = '+';
const juce::uint8 base64Values[] = {
    63,
    0,
    0,
    0,
    0,
    53,
    54,
    55,
    56,
    57,
    58,
    59,
    60,
    61,
    62,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    1,
    2,
    3,
    4,
    5,
    6,
    7,
    8,
    9,
    10,
    11,
    12,
    13,
    14,
    15,
    16,
    17,
    18,
    19,
    20,
    21,
    22,
    23,
    24,
    25,
    26,
    0,
    0,
    0,
    0,
    0,
    0,
    27,
    28,
    29,
    30,
    31,
    32,
    33,
    34,
    35,
    36,
    37,
    38,
    39,
    40,
    41,
    42,
    43,
    44,
    45,
    46,
    47,
    48,
    49,
    50,
    51,
    52};

// The numBytes the characters hold into state, as the framework decodes
// them (the characters have been counted: they hold at least that many).
void decodeCharacters (juce::CharPointer_UTF8 p, size_t numBytes, juce::MemoryBlock& state)
{
    state.setSize (numBytes, true);
    auto* out = static_cast<juce::uint8*> (state.getData());
    juce::uint32 bits = 0;
    int numBits = 0;
    size_t written = 0;

    while (written < numBytes)
    {
        const auto c = (juce::uint32) p.getAndAdvance();

        if (c == 0)
            break;

        if (c < firstBase64Character || c - firstBase64Character >= sizeof (base64Values))
            continue;

        bits |= (juce::uint32) base64Values[c - firstBase64Character] << numBits;
        numBits += 6;

        if (numBits >= 8)
        {
            out[written++] = (juce::uint8) bits;
            bits >>= 8;
            numBits -= 8;
        }
    }

    // The last bits of a block that does not fill its last character.
    if (written < numBytes && numBits > 0)
        out[written] = (juce::uint8) bits;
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

    if ((size_t) file.getSize() > PatchLimits::patchBytes())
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

    if (sizeInBytes > PatchLimits::patchBytes() + binaryXmlHeaderSize)
    {
        setError (error, OutsideXml::tooLargeText (what));
        return nullptr;
    }

    auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
        return nullptr;

    // The stored length is a signed count, as the framework reads it: none
    // or fewer is refused by its cause (the framework refuses it too, so a
    // state it would not read is not taken here either). A length beyond the
    // block may come from a damaged state: never read past what it holds.
    const auto storedLength = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
    const auto available = sizeInBytes - binaryXmlHeaderSize;

    if (storedLength <= 0)
    {
        setError (error, what + " gives its text a length of " + juce::String (storedLength) + ", which is no length");
        return nullptr;
    }

    auto length = juce::jmin ((size_t) storedLength, available);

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

    // Digits and nothing else (a sign is no size); leading zeros are read as
    // the number they are, and a number too long for 64 bits as over the limit.
    if (dot <= 0 || ! count.containsOnly ("0123456789"))
    {
        // Without a "." the whole text stands where the size belongs.
        error = "the saved state has no valid size (\"" + (dot < 0 ? text : count).substring (0, 12) + "\")";
        return false;
    }

    const auto numBytes = (juce::uint64) OutsideNumbers::parseInteger (count).value_or (0);

    if (numBytes > PatchLimits::patchBytes())
    {
        error = "the saved state's size of " + juce::String (numBytes) + " bytes is over the limit of " + megabytes (PatchLimits::patchBytes());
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
        error = "the saved state claims " + juce::String (numBytes) + " bytes but holds only " + juce::String ((juce::int64) (numCharacters * 6 / 8));
        return false;
    }

    decodeCharacters (text.getCharPointer() + dot + 1, (size_t) numBytes, state);
    return true;
}

namespace
{
// Appends to a block whose size grows as needed (by half again each time),
// cut to what was written at the end.
class BlockWriter : public XmlWriter::Sink
{
public:
    BlockWriter (juce::MemoryBlock& block, size_t expectedSize)
        : dest (block)
    {
        dest.setSize (expectedSize);
    }

    ~BlockWriter() override { dest.setSize (used); }

    void append (const char* data, size_t numBytes) override
    {
        if (used + numBytes > dest.getSize())
            dest.setSize (juce::jmax (used + numBytes, dest.getSize() + dest.getSize() / 2));

        std::memcpy (static_cast<char*> (dest.getData()) + used, data, numBytes);
        used += numBytes;
    }

    char* at (size_t position) { return static_cast<char*> (dest.getData()) + position; }
    size_t size() const noexcept { return used; }

private:
    juce::MemoryBlock& dest;
    size_t used = 0;
};

// The bytes of the tree's names and texts, with room for the marks around
// them: what the text takes when nothing in it is escaped, so a tree of large
// states is written without growing the block.
size_t expectedSize (const juce::XmlElement& element)
{
    if (element.isTextElement())
        return element.getText().getNumBytesAsUTF8();

    auto size = 2 * element.getTagName().getNumBytesAsUTF8() + 5;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        size += element.getAttributeName (i).getNumBytesAsUTF8() + element.getAttributeValue (i).getNumBytesAsUTF8() + 4;

    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        size += expectedSize (*child);

    return size;
}
} // namespace

void writeBinaryXml (const juce::XmlElement& xml, juce::MemoryBlock& destData)
{
    static constexpr size_t declarationSize = sizeof ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> ");
    BlockWriter out (destData, binaryXmlHeaderSize + declarationSize + expectedSize (xml) + 1);
    out.append ("\0\0\0\0\0\0\0\0", binaryXmlHeaderSize);
    XmlWriter::write (xml, out, juce::XmlElement::TextFormat().singleLine());
    out.append ("", 1);

    const auto length = (juce::uint32) (out.size() - binaryXmlHeaderSize - 1);
    const juce::uint32 header[] = {juce::ByteOrder::swapIfBigEndian (binaryXmlMagic), juce::ByteOrder::swapIfBigEndian (length)};
    std::memcpy (out.at (0), header, sizeof (header));
}

juce::String encodeStateText (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    const auto numCharacters = (numBytes * 8 + 5) / 6;
    const auto count = std::to_string (numBytes) + ".";

    // Written into the string's own storage, as the framework's encoder
    // writes it: a state of megabytes is not copied again.
    juce::String text;
    text.preallocateBytes (count.size() + numCharacters + 1);
    auto* out = const_cast<char*> (text.toRawUTF8());
    std::memcpy (out, count.data(), count.size());
    out += count.size();

    // Three bytes are four characters, the lowest bits first.
    size_t i = 0, c = 0;

    for (; i + 3 <= numBytes; i += 3, c += 4)
    {
        const auto word = (juce::uint32) bytes[i] | ((juce::uint32) bytes[i + 1] << 8) | ((juce::uint32) bytes[i + 2] << 16);
        out[c] = base64Characters[word & 63];
        out[c + 1] = base64Characters[(word >> 6) & 63];
        out[c + 2] = base64Characters[(word >> 12) & 63];
        out[c + 3] = base64Characters[(word >> 18) & 63];
    }

    // The last byte or two, the missing bits taken as zeros.
    juce::uint32 word = 0;

    for (size_t k = i; k < numBytes; ++k)
        word |= (juce::uint32) bytes[k] << (8 * (k - i));

    for (; c < numCharacters; ++c, word >>= 6)
        out[c] = base64Characters[word & 63];

    out[numCharacters] = 0;
    return text;
}

juce::String encodeStateText (const juce::MemoryBlock& state)
{
    return encodeStateText (state.getData(), state.getSize());
}
