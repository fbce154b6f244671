#include "common/TestFolders.h"
#include "common/TestPatches.h"
#include "core/PatchXml.h"

#include <gtest/gtest.h>

namespace
{
const char* patchText = "<PlexaPreset formatVersion=\"0.3\"><Layer name=\"\xc3\x9c"
                        "n"
                        "\xc3\xaf"
                        "code\"/></PlexaPreset>";

juce::File writeBytes (const TemporaryFolder& folder, const juce::String& name, const juce::MemoryBlock& bytes)
{
    auto file = folder / name;
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

juce::MemoryBlock binaryHeader (juce::uint32 magic, juce::uint32 length)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt ((int) length);
    return out.getMemoryBlock();
}
} // namespace

TEST (PatchXml, ReadsBinaryAndTextPatches)
{
    TemporaryFolder folder;
    auto xml = juce::parseXML (juce::String::fromUTF8 (patchText));

    auto binary = folder / "Binary.plexa";
    ASSERT_TRUE (writeBinaryXml (*xml, binary));

    auto text = folder / "Text.plxl";
    ASSERT_TRUE (xml->writeTo (text));

    juce::MemoryBlock withBom ("\xef\xbb\xbf", 3);
    withBom.append (patchText, strlen (patchText));
    auto bom = writeBytes (folder, "Bom.plexa", withBom);

    for (auto& file : {binary, text, bom})
    {
        auto root = readPatchXml (file);
        ASSERT_NE (root, nullptr) << file.getFileName();
        EXPECT_EQ (root->getTagName(), "PlexaPreset");
        ASSERT_NE (root->getChildByName ("Layer"), nullptr);
        EXPECT_EQ (root->getChildByName ("Layer")->getStringAttribute ("name"), juce::CharPointer_UTF8 ("\xc3\x9c"
                                                                                                        "n"
                                                                                                        "\xc3\xaf"
                                                                                                        "code"));
    }
}

TEST (PatchXml, GivesNothingForFilesThatAreNeither)
{
    TemporaryFolder folder;
    auto xml = juce::parseXML (juce::String::fromUTF8 (patchText));

    juce::MemoryBlock binary;
    writeBinaryXml (*xml, folder / "whole.plexa");
    (folder / "whole.plexa").loadFileAsData (binary);

    juce::MemoryBlock truncated (binary.getData(), binary.getSize() / 2);
    auto zeroLength = binaryHeader (0x21324356, 0);
    zeroLength.append (patchText, strlen (patchText));

    juce::MemoryBlock garbage;
    for (int i = 0; i < 256; ++i)
        garbage.append (&i, 1);

    struct Case
    {
        const char* what;
        juce::File file;
    };

    const Case cases[] = {
        {"missing file", folder / "Missing.plexa"},
        {"empty file", writeBytes (folder, "Empty.plexa", {})},
        {"binary header only", writeBytes (folder, "Header.plexa", binaryHeader (0x21324356, 40))},
        {"binary with zero length", writeBytes (folder, "Zero.plexa", zeroLength)},
        {"binary cut in half", writeBytes (folder, "Half.plexa", truncated)},
        {"random bytes", writeBytes (folder, "Garbage.plexa", garbage)},
        {"plain text", folder.write ("Text.plexa", "just some words")},
        {"a folder", (folder / "Folder.plexa")},
    };
    (folder / "Folder.plexa").createDirectory();

    for (auto& c : cases)
        EXPECT_EQ (readPatchXml (c.file), nullptr) << c.what;
}
