#include "common/StalledPipe.h"
#include "common/TestFolders.h"
#include "core/OutsideXml.h"
#include "core/PatchXml.h"

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<juce::XmlElement> parseBytes (const std::string& bytes, juce::String* error = nullptr, const OutsideXml::Limits& limits = {})
{
    return OutsideXml::parse (bytes.data(), bytes.size(), "the test text", error, limits);
}

std::string nested (int levels, const std::string& inside = {})
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<a x=\"1\">";
    text += inside;
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return text;
}
} // namespace

TEST (OutsideXml, HostileTextIsRefusedWithTheReason)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* reason; // a part of the message
    };

    const Case cases[] = {
        {"text after a processing instruction inside an element", "<?"
                                                                  "?><P n=\"\"><?"
                                                                  "?>o",
         "not well-formed"},
        {"a processing instruction of invalid UTF-8", "<P><?a \xff\xfe\xfd?></P>", "not well-formed"},
        {"an attribute cut inside a UTF-8 sequence", "<P n=\"\xc3\"/>", "not well-formed"},
        {"a name of invalid UTF-8", "<P\xc0\xaf/>", "not well-formed"},
        {"an overlong slash in text", "<P>a\xc0\xaf/</P>", "not well-formed"},
        {"a lone continuation byte", "\x80", "not well-formed"},
        {"a zero character", "<P>&#0;</P>", "not well-formed"},
        {"a declaration that claims Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><P n=\"\xe9\"/>", "not well-formed"},
        {"entities that expand", "<!DOCTYPE P [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><P>&b;</P>", "declares XML entities"},
        {"an outside entity", "<!DOCTYPE P [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><P>&x;</P>", "declares XML entities"},
        {"an undefined entity", "<P>&nothing;</P>", "not well-formed"},
        {"a mismatched end tag", "<a><b></a></b>", "not well-formed"},
        {"an unclosed element", "<a><b>", "not well-formed"},
        {"two document elements", "<a/><b/>", "not well-formed"},
        {"an attribute twice", "<a x=\"1\" x=\"2\"/>", "not well-formed"},
        {"nothing", "", "holds no XML"},
        {"white space only", " \n\t ", "holds no XML"},
        {"plain words", "just some words", "not well-formed"},
        {"one level too deep", nested (257), "more than 256 levels deep"},
        {"unclosed within the depth", "<PlexaPreset>" + nested (100).substr (0, 900), "not well-formed"},
        {"a million open tags", []
         { std::string s; for (int i = 0; i < 1000000; ++i) s += "<a>"; return s; }(),
         "more than 256 levels deep"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String error;
        EXPECT_EQ (parseBytes (c.bytes, &error), nullptr);
        EXPECT_TRUE (error.startsWith ("the test text ")) << error;
        EXPECT_TRUE (error.contains (c.reason)) << error;
    }
}

TEST (OutsideXml, LimitsAreTheCallersOrThePatchLimits)
{
    juce::String error;
    EXPECT_NE (parseBytes (nested (256)), nullptr) << "the patch limit's own depth reads";

    OutsideXml::Limits small;
    small.maxDepth = 10;
    small.maxBytes = 400;
    small.maxAttributes = 3;

    struct Case
    {
        const char* what;
        std::string bytes;
        const char* reason; // empty: read
    };

    const Case cases[] = {
        {"at the depth limit", nested (10), ""},
        {"one level more", nested (11), "more than 10 levels deep"},
        {"siblings do not add up", "<r>" + nested (5) + nested (9) + "</r>", ""},
        {"empty elements are a level", nested (9, "<b/><c />"), ""},
        {"empty elements over the limit", nested (10, "<b/>"), "more than 10 levels deep"},
        {"tags in comments do not count", nested (9, "<!-- <a><a><a> -->"), ""},
        {"nor in CDATA", nested (9, "<![CDATA[<a><a><a>]]>"), ""},
        {"nor in quoted attribute values", "<a v=\"&lt;b>&lt;b>\" w='&lt;c>'>" + nested (9) + "</a>", ""},
        {"stray end tags make no room", "</a></a></a>" + nested (11), "not well-formed"},
        {"attributes at the limit", "<a x=\"1\" y=\"2\" z=\"3\"/>", ""},
        {"attributes over the limit", "<a x=\"1\" y=\"2\" z=\"3\" w=\"4\"/>", "more than 3 attributes"},
        {"over the size", "<a>" + std::string (400, ' ') + "</a>", "larger than the limit of 400 bytes"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        error.clear();
        auto xml = parseBytes (c.bytes, &error, small);
        EXPECT_EQ (xml != nullptr, *c.reason == 0) << error;
        EXPECT_TRUE (error.contains (c.reason)) << error;
    }
}

TEST (OutsideXml, BuildsTheTreeTheFrameworkBuilds)
{
    const std::string good =
        "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- a comment -->\n"
        "<!DOCTYPE PlexaPreset>\n"
        "<PlexaPreset formatVersion=\"0.3\" name=\"\xc3\x9c"
        "n\xc3\xaf"
        "code &amp; &lt;more&gt; &#x263A;\">\n"
        "  <?tool something?>\n"
        "  <Layer name='single quoted' empty=\"\" line=\"a&#10;b\"/>\n"
        "  <Text>words &amp; <![CDATA[<raw> & stuff]]> after</Text>\n"
        "  <Mixed>before<Inner/>after</Mixed>\n"
        "  <ns:tag xmlns:ns=\"urn:x\" ns:attr=\"1\"/>\n"
        "</PlexaPreset>\n";

    juce::String error;
    auto ours = parseBytes (good, &error);
    ASSERT_NE (ours, nullptr) << error;

    auto theirs = juce::parseXML (juce::String::fromUTF8 (good.data() + 3, (int) good.size() - 3));
    ASSERT_NE (theirs, nullptr);

    EXPECT_TRUE (ours->isEquivalentTo (theirs.get(), false)) << ours->toString() << "\n"
                                                             << theirs->toString();
    EXPECT_EQ (ours->toString(), theirs->toString());
    EXPECT_EQ (ours->getChildByName ("Text")->getAllSubText(), "words & <raw> & stuff after");

    // The same document from UTF-16 with a byte-order mark, and from a string.
    const auto asString = juce::String::fromUTF8 (good.data() + 3, (int) good.size() - 3);
    juce::MemoryOutputStream utf16;
    utf16.writeText (asString, true, true, nullptr);
    auto fromUtf16 = OutsideXml::parse (utf16.getData(), utf16.getDataSize(), "the test text", &error);
    ASSERT_NE (fromUtf16, nullptr) << error;
    EXPECT_EQ (fromUtf16->toString(), theirs->toString());

    auto fromString = OutsideXml::parse (asString, "the test text", &error);
    ASSERT_NE (fromString, nullptr) << error;
    EXPECT_EQ (fromString->toString(), theirs->toString());
}

TEST (OutsideXml, WideElementsKeepTheirOrder)
{
    // The framework appends a child by walking its list; a wide element must
    // still be built in one pass.
    std::string wide = "<list>";
    for (int i = 0; i < 200000; ++i)
        wide += "<item i=\"" + std::to_string (i) + "\"/>";
    wide += "</list>";

    auto xml = parseBytes (wide);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 200000);
    EXPECT_EQ (xml->getFirstChildElement()->getIntAttribute ("i"), 0);
    EXPECT_EQ (xml->getChildElement (199999)->getIntAttribute ("i"), 199999);
}

TEST (OutsideXml, FilesAreReadWithinTheirLimitAndNamed)
{
    TemporaryFolder folder;

    juce::String error;
    auto good = folder.write ("Good.xml", "\n\n<a><b/></a>");
    auto xml = OutsideXml::read (good, &error);
    ASSERT_NE (xml, nullptr) << error;
    EXPECT_EQ (xml->getNumChildElements(), 1);

    auto bad = folder.write ("Bad.xml", "<a><b></a>");
    EXPECT_EQ (OutsideXml::read (bad, &error), nullptr);
    EXPECT_TRUE (error.startsWith ("the file " + bad.getFullPathName() + " is not well-formed XML (line 1, column")) << error;

    EXPECT_EQ (OutsideXml::read (good, &error, {4}), nullptr);
    EXPECT_TRUE (error.contains (good.getFullPathName() + " is larger than the limit")) << error;

    EXPECT_EQ (OutsideXml::read (folder / "Missing.xml", &error), nullptr);
    EXPECT_TRUE (error.contains ("does not exist")) << error;

    // A pipe named like a file would block its reader for ever: it is
    // refused unopened (as the patch reader refuses it).
    const StalledPipe pipe (folder / "Pipe.xml");
    ASSERT_TRUE (pipe.exists());
    juce::String pipeError;
    auto patchRead = false;
    EXPECT_TRUE (pipe.returnsInTime ([&]
                                     {
                                         OutsideXml::read (pipe.getFile(), &pipeError);
                                         patchRead = readPatchXml (pipe.getFile()) != nullptr;
                                     }))
        << "a reader waited for the pipe";
    EXPECT_EQ (pipeError, "the file " + pipe.getFile().getFullPathName() + " is not a regular file");
    EXPECT_FALSE (patchRead);
}
