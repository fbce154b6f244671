#include "common/TestFolders.h"
#include "common/TestPatches.h"
#include "core/PatchLimits.h"
#include "core/PatchXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <random>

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

    // A stored length of none, or fewer (the framework reads it as a signed
    // count and refuses both), is refused by its cause.
    for (const auto length : {0u, 0x80000000u, 0xffffffffu})
    {
        auto data = binaryHeader (0x21324356, length);
        data.append (patchText, strlen (patchText));
        juce::String error;
        EXPECT_EQ (parseBinaryPatchXml (data.getData(), data.getSize(), &error, "the state"), nullptr) << length;
        EXPECT_EQ (error, "the state gives its text a length of " + juce::String ((juce::int32) length) + ", which is no length");
        EXPECT_EQ (juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize()), nullptr) << "the framework refuses it too";
    }
}

//==============================================================================
// Hostile input for the readers every patch goes through.

TEST (PatchXml, StateTextsAreDecodedOnlyWhenTheirSizeFitsTheirText)
{
    juce::MemoryBlock original;
    for (int i = 0; i < 1000; ++i)
        original.append ("state", 5);

    const auto good = original.toBase64Encoding();

    struct Case
    {
        juce::String text;
        bool decodes;
        const char* error; // a part of the reason
    };

    const Case cases[] = {
        {good, true, ""},
        {"  " + good.substring (0, 40) + "\n  " + good.substring (40) + "\n", true, ""}, // indented and wrapped
        {"", true, ""},
        {"0.", true, ""},
        {"-1.A", false, "no valid size"},
        {"+5.AAAA", false, "no valid size"},
        {"1000000000.AAAA", false, "over the limit"},
        {"99999999999.A", false, "size of 99999999999 bytes is over the limit"},
        {"999999999999999999999999999999.A", false, "size of 9223372036854775807 bytes is over the limit"},
        {"0000000000000000000000000000003.AAAA", true, ""}, // leading zeros are the number they are
        {"12.AB", false, "holds only 1"},
        {"1e3.AAAA", false, "no valid size (\"1e3\")"},
        {".AAAA", false, "no valid size (\"\")"},
        // Without a ".", the text that stands where the size belongs (it
        // once quoted nothing).
        {"AAAA", false, "no valid size (\"AAAA\")"},
        {"1e308", false, "no valid size (\"1e308\")"},
        {"12345678901234567890", false, "no valid size (\"123456789012\")"},
        {"3.AAAA", true, ""},
        {"3.A A\nA\tA", true, ""}, // white space inside the characters is skipped
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text.substring (0, 60).quoted().toStdString());
        juce::MemoryBlock state ("previous", 8);
        juce::String error;

        EXPECT_EQ (decodeStateText (c.text, state, error), c.decodes);
        EXPECT_TRUE (error.contains (c.error)) << error;

        if (! c.decodes)
            EXPECT_EQ (state.getSize(), 0u);
    }

    juce::MemoryBlock decoded;
    juce::String error;
    ASSERT_TRUE (decodeStateText (good, decoded, error));
    EXPECT_EQ (decoded, original);
}

TEST (PatchXml, NestingIsMeasuredAsTheParserSeesIt)
{
    auto nested = [] (int levels, const juce::String& inside = {})
    {
        juce::String text;
        for (int i = 0; i < levels; ++i)
            text << "<a x=\"1\">";
        text << inside;
        for (int i = 0; i < levels; ++i)
            text << "</a>";
        return text;
    };

    struct Case
    {
        const char* what;
        juce::String text;
        bool within;
    };

    const Case cases[] = {
        {"at the limit", nested (10), true},
        {"one level more", nested (11), false},
        {"siblings do not add up", nested (5) + nested (5) + nested (10), true},
        {"empty elements are no level", nested (10, "<b/><c />"), true},
        {"tags in comments do not count", nested (9, "<!-- <a><a><a> -->"), true},
        {"nor in CDATA", nested (9, "<![CDATA[<a><a><a>]]>"), true},
        {"nor in processing instructions", "<?xml version=\"1.0\"?>" + nested (10), true},
        {"nor in quoted attribute values", "<a v=\"<b><b>\" w='<c>'>" + nested (9) + "</a>", true},
        {"stray end tags make no room", "</a></a></a></a>" + nested (11), false},
        {"unclosed tags count", "<a><a><a><a><a><a><a><a><a><a><a>", false},
        {"not XML at all", "just text > < />", true},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (isXmlNestingWithin (c.text.toRawUTF8(), c.text.getNumBytesAsUTF8(), 10), c.within);
    }
}

TEST (PatchXml, DeepOrHugePatchesAreRefusedWithTheReason)
{
    TemporaryFolder folder;

    auto deepText = "<PlexaPreset>" + juce::String::repeatedString ("<a>", 100000);

    juce::String error;
    auto deepFile = folder.write ("Deep.plexa", deepText);
    EXPECT_EQ (readPatchXml (deepFile, &error), nullptr);
    EXPECT_TRUE (error.contains ("more than 256 levels deep")) << error;

    // The same in the binary form of a state.
    juce::MemoryOutputStream binary;
    binary.writeInt (0x21324356);
    binary.writeInt ((int) deepText.getNumBytesAsUTF8() + 1);
    binary << deepText;
    binary.writeByte (0);
    error.clear();
    EXPECT_EQ (parseBinaryPatchXml (binary.getData(), binary.getDataSize(), &error), nullptr);
    EXPECT_TRUE (error.contains ("more than 256 levels deep")) << error;

    // A patch at the limit's depth reads.
    auto fineText = "<PlexaPreset>" + juce::String::repeatedString ("<a>", 200) + juce::String::repeatedString ("</a>", 200) + "</PlexaPreset>";
    EXPECT_NE (readPatchXml (folder.write ("Fine.plexa", fineText)), nullptr);

    // A file over the size limit is not read at all (sparse: no disk used).
    auto huge = folder / "Huge.plexa";
    {
        juce::FileOutputStream out (huge);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition ((juce::int64) PatchLimits::maxPatchBytes + 1));
        out.writeByte ('<');
    }

    error.clear();
    EXPECT_EQ (readPatchXml (huge, &error), nullptr);
    EXPECT_TRUE (error.contains ("larger than the limit")) << error;
}

// States are written and read as text in one pass over their bytes (the
// framework's own calls set and get six bits at a time), in the framework's
// form to the letter: every length and every byte, and texts with other
// characters between the ones that count, decode as the framework decodes
// them.
TEST (PatchXml, StateTextIsTheFrameworksFormBothWays)
{
    std::mt19937 random (5);

    for (size_t size = 0; size < 700; size += 1 + size / 8)
    {
        SCOPED_TRACE (size);
        juce::MemoryBlock state (size);

        for (size_t i = 0; i < size; ++i)
            static_cast<juce::uint8*> (state.getData())[i] = (juce::uint8) random();

        const auto text = encodeStateText (state);
        ASSERT_EQ (text, state.toBase64Encoding());

        juce::MemoryBlock decoded;
        juce::String error;
        ASSERT_TRUE (decodeStateText (text, decoded, error)) << error;
        ASSERT_EQ (decoded, state);

        // Characters the framework skips (below '+' or after 'z') and ones
        // it reads as 0 (between the alphabet's runs), spread through.
        auto noisy = text.upToFirstOccurrenceOf (".", true, false);

        for (auto c : text.fromFirstOccurrenceOf (".", false, false))
        {
            noisy += c;

            if (random() % 5 == 0)
                noisy += juce::String::charToString ((juce::juce_wchar) "~ !\n,/:@[`"[random() % 10]);
        }

        juce::MemoryBlock framework;
        framework.fromBase64Encoding (noisy);
        ASSERT_TRUE (decodeStateText (noisy, decoded, error) || framework.getSize() != size) << error;

        if (decoded.getSize() == size)
            ASSERT_EQ (decoded, framework) << noisy;
    }
}

// The binary form is written in one pass, the same bytes as the framework's
// copyXmlToBinary for trees of every shape, names and text of every
// character (references, non-ASCII, new lines in attributes and in text);
// and a tree the framework's writer crashes on (an element after text in the
// same element, as a file from outside may hold) is written and reads back.
TEST (PatchXml, TheBinaryFormIsTheFrameworksAndNeverCrashes)
{
    struct Binary : juce::AudioProcessor
    {
        using juce::AudioProcessor::copyXmlToBinary;
        using juce::AudioProcessor::getXmlFromBinary;
    };

    std::mt19937 random (11);
    const juce::StringArray texts{"", "plain", "a&b<c>d\"e'f", "line\nfeed\rreturn\ttab", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9", "`^", "123.AbC+.", "  spaced  "};

    for (int round = 0; round < 300; ++round)
    {
        SCOPED_TRACE (round);
        juce::XmlElement root ("Root");
        std::vector<juce::XmlElement*> elements{&root};

        for (int i = 0; i < 1 + (int) (random() % 30); ++i)
        {
            auto* parent = elements[random() % elements.size()];
            auto* child = parent->createNewChildElement ("e" + juce::String ((int) (random() % 4)));

            for (int a = (int) (random() % 4); --a >= 0;)
                child->setAttribute ("a" + juce::String (a), texts[(int) (random() % (unsigned) texts.size())]);

            if (random() % 4 == 0)
                child->addTextElement (texts[(int) (random() % (unsigned) texts.size())] + "x");
            else
                elements.push_back (child);
        }

        juce::MemoryBlock ours, theirs;
        writeBinaryXml (root, ours);
        Binary::copyXmlToBinary (root, theirs);
        ASSERT_EQ (ours, theirs);
    }

    juce::XmlElement mixed ("PlexaPreset");
    mixed.addTextElement ("text");
    mixed.createNewChildElement ("Layer")->createNewChildElement ("Instrument");
    juce::MemoryBlock written;
    writeBinaryXml (mixed, written);
    const auto read = parseBinaryPatchXml (written.getData(), written.getSize());
    ASSERT_NE (read, nullptr);
    EXPECT_TRUE (read->isEquivalentTo (&mixed, false));
}
