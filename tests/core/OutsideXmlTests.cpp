#include "common/Sanitizers.h"
#include "common/StalledPipe.h"
#include "common/TestFolders.h"
#include "common/ThreadTimes.h"
#include "core/OutsideXml.h"
#include "core/PatchXml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <malloc.h>

#include <fstream>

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

// Elements that each carry one attribute, filling about bytes. Their
// attribute names cycle through numberOfNames different names (the two
// element names come on top), which no earlier call made: the framework keeps
// every name it has seen for a while, and finds a known one much faster than
// it adds a new one.
std::string namedAttributes (size_t bytes, int numberOfNames)
{
    static int calls = 0;
    const auto prefix = " n" + std::to_string (++calls) + "_";
    std::string text = "<r>";

    for (int i = 0; text.size() < bytes; ++i)
        text += "<e" + prefix + std::to_string (i % numberOfNames) + "=\"\"/>";

    return text + "</r>";
}

// The quickest read of a text of these names against the quickest read of a
// text of the same size and shape with one name, in this thread's processor
// time. The reads take turns, so both meet the same load of the rest of the
// machine. Each text is made anew: each read finds the names of the reads
// before it let go, as a reader does in a program that has read other files.
double againstOneName (size_t bytes, int numberOfNames)
{
    const auto secondsToRead = [] (const std::string& text)
    {
        const auto start = ThreadTimes::seconds();
        parseBytes (text);
        return ThreadTimes::seconds() - start;
    };

    auto named = 1.0e9, oneName = 1.0e9;

    for (int run = 0; run < 5; ++run)
    {
        named = std::min (named, secondsToRead (namedAttributes (bytes, numberOfNames)));
        oneName = std::min (oneName, secondsToRead (namedAttributes (bytes, 1)));
    }

    return named / oneName;
}

// The process's resident memory, and its peak since the last reset, in
// bytes (Linux keeps both per process in /proc).
long long residentField (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return std::stoll (line.substr (std::string (field).size())) * 1024;

    return -1;
}

bool resetResidentPeak()
{
    std::ofstream clear ("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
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

    // Counts over the whole text.
    OutsideXml::Limits counts;
    counts.maxElements = 4;
    counts.maxAttributesInAll = 5;
    counts.maxNames = 7;

    struct Case
    {
        const char* what;
        std::string bytes;
        const char* reason; // empty: read
        const OutsideXml::Limits* limits;
    };

    const Case cases[] = {
        {"at the depth limit", nested (10), "", &small},
        {"one level more", nested (11), "more than 10 levels deep", &small},
        {"siblings do not add up", "<r>" + nested (5) + nested (9) + "</r>", "", &small},
        {"empty elements are a level", nested (9, "<b/><c />"), "", &small},
        {"empty elements over the limit", nested (10, "<b/>"), "more than 10 levels deep", &small},
        {"tags in comments do not count", nested (9, "<!-- <a><a><a> -->"), "", &small},
        {"nor in CDATA", nested (9, "<![CDATA[<a><a><a>]]>"), "", &small},
        {"nor in quoted attribute values", "<a v=\"&lt;b>&lt;b>\" w='&lt;c>'>" + nested (9) + "</a>", "", &small},
        {"stray end tags make no room", "</a></a></a>" + nested (11), "not well-formed", &small},
        {"attributes at the limit", "<a x=\"1\" y=\"2\" z=\"3\"/>", "", &small},
        {"attributes over the limit", "<a x=\"1\" y=\"2\" z=\"3\" w=\"4\"/>", "more than 3 attributes", &small},
        {"over the size", "<a>" + std::string (400, ' ') + "</a>", "larger than the limit of 400 bytes", &small},
        {"elements at the limit", "<a><b/><c>text</c></a>", "", &counts},
        {"elements over the limit (a text counts)", "<a><b/><c>text</c><d/></a>", "more than 4 XML elements", &counts},
        {"attributes in all at the limit", "<a x=\"1\"><b x=\"1\" y=\"2\"/><c z=\"3\" w=\"4\"/></a>", "", &counts},
        {"attributes in all over the limit", "<a x=\"1\"><b x=\"1\" y=\"2\"/><c z=\"3\" w=\"4\" y=\"5\"/></a>", "more than 5 XML attributes", &counts},
        {"names at the limit, used again", "<a x=\"\" y=\"\"><b z=\"\" w=\"\"/><b x=\"\"/><c/></a>", "", &counts},
        {"one name too many (element names count too)", "<a x=\"\" y=\"\"><b z=\"\" w=\"\"/><c v=\"\"/></a>", "more than 7 different element and attribute names", &counts},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        error.clear();
        auto xml = parseBytes (c.bytes, &error, *c.limits);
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
                                         patchRead = readPatchXml (pipe.getFile()) != nullptr; }))
        << "a reader waited for the pipe";
    EXPECT_EQ (pipeError, "the file " + pipe.getFile().getFullPathName() + " is not a regular file");
    EXPECT_FALSE (patchRead);
}

// Each different element or attribute name becomes one of the framework's
// pooled strings, which once cost the square of their number (2.5 s at 1 MB,
// 68 s at 4 MB). Text of names all different is refused at the limit of
// names; text that uses the limit's worth of names over and over is read
// whole. Either way its time per byte stays what it was at 1 MB, measured
// against text of the same shape and size with one name: that text meets
// the same caches and the same load, so the comparison holds on a busy
// machine too, where the memory a larger tree needs costs more per byte.
TEST (OutsideXml, TextOfManyNamesTakesTimeInProportionToItsSize)
{
    constexpr size_t megabyte = 1024 * 1024;

    struct Case
    {
        const char* what;
        int numberOfNames;
        const char* reason; // empty: read
    };

    const Case cases[] = {
        {"every name different", 1 << 30, "different element and attribute names"},
        {"the limit's names, again and again", PatchLimits::maxXmlNames - 2, ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        for (int i = 0; i < 3; ++i)
        {
            juce::String error;
            const auto xml = parseBytes (namedAttributes (megabyte << i, c.numberOfNames), &error);
            EXPECT_EQ (xml != nullptr, *c.reason == 0) << error;
            EXPECT_TRUE (error.contains (c.reason)) << error;
        }

        // Quadratic growth doubles the ratio at each step, in every try; a
        // try that a burst of load met unevenly is taken again, and the best
        // of three counts.
        auto best2 = 1.0e9, best4 = 1.0e9;
        double perOneName[3]{};

        for (int attempt = 0; attempt < 3 && (best2 >= 1.5 || best4 >= 1.5); ++attempt)
        {
            for (int i = 0; i < 3; ++i)
                perOneName[i] = againstOneName (megabyte << i, c.numberOfNames);

            best2 = std::min (best2, perOneName[1] / perOneName[0]);
            best4 = std::min (best4, perOneName[2] / perOneName[0]);
        }

        EXPECT_LT (best2, 1.5) << perOneName[0] << ", " << perOneName[1];
        EXPECT_LT (best4, 1.5) << perOneName[0] << ", " << perOneName[2];
    }
}

// What the reader needs besides the tree it hands back stays within 8 bytes
// per byte of text, whatever the text's shape. A text beyond the limits of
// elements or attributes is refused before its tree grows past them: 64 MB
// of empty elements once made a tree of a gigabyte (the size limit allowed
// four).
TEST (OutsideXml, MemoryBeyondTheTreeStaysWithinEightBytesPerByteOfText)
{
    if (! resetResidentPeak() || residentField ("VmHWM:") < 0)
        GTEST_SKIP() << "this system does not let a process reset its peak of resident memory";

    constexpr size_t small = 2 * 1024 * 1024, large = 64 * 1024 * 1024;

    const auto repeat = [] (size_t size, const std::string& head, const std::string& piece, const std::string& tail)
    {
        std::string text = head;
        while (text.size() + piece.size() + tail.size() < size)
            text += piece;
        return text + tail;
    };

    struct Case
    {
        const char* what;
        std::string text;
        const char* reason; // empty: read
    };

    const Case cases[] = {
        {"empty elements", repeat (small, "<r>", "<a/>", "</r>"), ""},
        {"elements of a few attributes", repeat (small, "<r>", "<a x=\"1\" y=\"\" z=\"22\"/>", "</r>"), ""},
        {"text between elements", repeat (small, "<r>", "x<a/>", "</r>"), ""},
        {"one long text", repeat (small, "<r>", "abcdefgh", "</r>"), ""},
        {"one long attribute value", repeat (small, "<r v=\"", "abcdefgh", "\"/>"), ""},
        {"names from the whole limit", namedAttributes (small, PatchLimits::maxXmlNames - 2), ""},
        {"nesting to the depth limit, again and again", repeat (small, "<r>", nested (PatchLimits::maxXmlDepth - 1), "</r>"), ""},
        {"every name different", namedAttributes (small, 1 << 30), "different element and attribute names"},
        {"empty elements far beyond their limit", repeat (large, "<r>", "<a/>", "</r>"), "XML elements"},
        {"attributes far beyond their limit", repeat (large, "<r>", "<a x=\"1\" y=\"\" z=\"22\"/>", "</r>"), "XML attributes"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        malloc_trim (0);
        ASSERT_TRUE (resetResidentPeak());

        juce::String error;
        auto xml = parseBytes (c.text, &error);
        const auto peak = residentField ("VmHWM:");
        malloc_trim (0);
        const auto withTree = residentField ("VmRSS:");

        EXPECT_EQ (xml != nullptr, *c.reason == 0) << error;
        EXPECT_TRUE (error.contains (c.reason)) << error;

        if (! builtWithSanitizer)
            EXPECT_LE (peak - withTree, (long long) (8 * c.text.size())) << (peak - withTree) / (double) c.text.size() << " bytes per byte";
    }
}

// Writers ask before they save whether the reader would take what they
// write back (nothing is saved that will not load): the check on a tree
// names the limit the reader names for its text, in the same words, or
// nothing when the reader takes it. Trees made to pass each limit, and
// random ones of every shape around them.
TEST (OutsideXml, AWriterIsToldWhatTheReaderWouldRefuse)
{
    OutsideXml::Limits limits;
    limits.maxDepth = 6;
    limits.maxElements = 40;
    limits.maxAttributes = 5;
    limits.maxAttributesInAll = 30;
    limits.maxNames = 12;

    auto compare = [&] (const juce::XmlElement& tree)
    {
        const auto text = tree.toString (juce::XmlElement::TextFormat().withoutHeader());
        juce::String error;
        auto read = OutsideXml::parse (text, "the tree", &error, limits);
        const auto passed = OutsideXml::findLimitPassed (tree, (size_t) text.getNumBytesAsUTF8(), "the tree", limits);

        if (read != nullptr)
            EXPECT_EQ (passed, juce::String()) << text;
        else
            EXPECT_EQ (passed + " and was not read", error) << text;
    };

    std::mt19937 random (99);
    auto pick = [&random] (int n)
    { return (int) (random() % (unsigned) n); };

    for (int round = 0; round < 400; ++round)
    {
        SCOPED_TRACE (round);
        juce::XmlElement root ("r");
        std::vector<juce::XmlElement*> elements{&root};
        const auto size = 1 + pick (60);

        for (int i = 0; i < size; ++i)
        {
            auto* parent = elements[(size_t) pick ((int) elements.size())];

            if (pick (5) == 0)
            {
                // Never two texts side by side: the reader reads them as one.
                if (auto* last = parent->getChildElement (parent->getNumChildElements() - 1); last == nullptr || ! last->isTextElement())
                    parent->addTextElement ("t" + juce::String (i));
                continue;
            }

            auto* child = parent->createNewChildElement ("e" + juce::String (pick (8)));

            for (int a = pick (7); --a >= 0;)
                child->setAttribute ("a" + juce::String (pick (10)), a);

            elements.push_back (child);
        }

        compare (root);
    }

    // The size limit, before anything else.
    juce::XmlElement small ("r");
    EXPECT_EQ (OutsideXml::findLimitPassed (small, 600 * 1024 * 1024, "the patch"), "the patch would be larger than the limit of 256 MB");
}
