#include "core/PatchXml.h"

namespace
{
// The first four bytes of the framework's binary XML ("VC2!").
constexpr juce::uint32 binaryXmlMagic = 0x21324356;
constexpr size_t binaryXmlHeaderSize = 8;
} // namespace

std::unique_ptr<juce::XmlElement> readPatchXml (const juce::File& file)
{
    juce::MemoryBlock data;

    if (! file.existsAsFile() || ! file.loadFileAsData (data) || data.isEmpty())
        return nullptr;

    auto* bytes = static_cast<const char*> (data.getData());

    if (data.getSize() >= 4 && juce::ByteOrder::littleEndianInt (bytes) == binaryXmlMagic)
    {
        if (data.getSize() <= binaryXmlHeaderSize)
            return nullptr;

        // The stored length may be wrong in a damaged file: never read past
        // what the file holds.
        auto storedLength = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
        auto available = data.getSize() - binaryXmlHeaderSize;

        if (storedLength == 0)
            return nullptr;

        auto text = juce::String::fromUTF8 (bytes + binaryXmlHeaderSize, (int) juce::jmin (storedLength, available));
        return juce::parseXML (text);
    }

    // Text XML, with or without a byte-order mark.
    return juce::parseXML (juce::String::createStringFromData (bytes, (int) data.getSize()));
}
