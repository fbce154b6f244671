// Our XML text writer against the framework's: the same bytes for every
// tree the framework writes and every format the program uses, and a tree
// the framework crashes on (an element after text in the same element, with
// children or long attributes, on one line) written and read back whole.
#include "common/TestFolders.h"
#include "core/OutsideXml.h"
#include "core/XmlWriter.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using Format = juce::XmlElement::TextFormat;

// A tree of random shape, names (one not ASCII, whose characters and bytes
// differ in number), attributes long and short with every kind of
// character, and text between elements.
std::unique_ptr<juce::XmlElement> randomTree (std::mt19937& random)
{
    const juce::StringArray tags{"Root", "e", "Layer", juce::String::fromUTF8 ("\xc3\x9c"
                                                                               "ber"),
                                 "KNOWNPLUGINS"};
    const juce::StringArray values{"", "plain", "a&b<c>d\"e'f", "line\nfeed\rreturn\ttab", juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9"), "a value long enough to pass the wrap length of sixty bytes on its own", "12.5"};
    auto pick = [&random] (const juce::StringArray& from)
    { return from[(int) (random() % (unsigned) from.size())]; };

    auto root = std::make_unique<juce::XmlElement> ("Root");
    std::vector<juce::XmlElement*> elements{root.get()};

    for (int i = 0; i < 1 + (int) (random() % 25); ++i)
    {
        auto* parent = elements[random() % elements.size()];

        if (random() % 5 == 0)
        {
            // A reader takes a carriage return in text as a line feed.
            parent->addTextElement (pick (values).removeCharacters ("\r") + "t");
            continue;
        }

        auto* child = parent->createNewChildElement (pick (tags));

        for (int a = (int) (random() % 5); --a >= 0;)
            child->setAttribute ("attribute" + juce::String (a), pick (values));

        elements.push_back (child);
    }

    return root;
}
} // namespace

TEST (XmlWriter, WritesTheFrameworksBytesForEveryTreeItWrites)
{
    struct Case
    {
        const char* what;
        Format format;
    };

    auto custom = [] (auto change)
    {
        Format f;
        change (f);
        return f;
    };

    const Case cases[] = {
        {"the default (files)", Format()},
        {"one line with the header (binary states)", Format().singleLine()},
        {"one line without the header (settings values)", Format().singleLine().withoutHeader()},
        {"no header", Format().withoutHeader()},
        {"wrapped at 0", custom ([] (Format& f)
                                 { f.lineWrapLength = 0; })},
        {"wrapped before every attribute", custom ([] (Format& f)
                                                   { f.lineWrapLength = -1; })},
        {"new lines of one character", custom ([] (Format& f)
                                               { f.newLineChars = "\n"; })},
        {"a DTD and an encoding", custom ([] (Format& f)
                                          { f.dtd = "<!DOCTYPE x>"; f.customEncoding = "ISO-8859-1"; })},
        {"a header of its own", custom ([] (Format& f)
                                        { f.customHeader = "<?xml version=\"1.0\"?>"; })},
        {"a DTD on one line", custom ([] (Format& f)
                                      { f.dtd = "<!DOCTYPE x>"; f.newLineChars = nullptr; })},
    };

    std::mt19937 random (104);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        int written = 0;

        for (int round = 0; round < 300; ++round)
        {
            const auto tree = randomTree (random);

            // On one line the framework's writer crashes on some of these.
            if (c.format.newLineChars == nullptr && XmlWriter::hasElementAfterText (*tree))
                continue;

            ASSERT_EQ (XmlWriter::toText (*tree, c.format), tree->toString (c.format)) << "round " << round;

            juce::MemoryOutputStream ours, theirs;
            XmlWriter::write (*tree, ours, c.format);
            tree->writeTo (theirs, c.format);
            ASSERT_EQ (ours.getMemoryBlock(), theirs.getMemoryBlock());
            ++written;
        }

        EXPECT_GT (written, 100);
    }

    // A file as the framework writes it.
    TemporaryFolder folder;
    const auto tree = randomTree (random);
    ASSERT_TRUE (XmlWriter::writeToFile (*tree, folder / "ours.xml"));
    ASSERT_TRUE (tree->writeTo (folder / "theirs.xml"));
    EXPECT_EQ ((folder / "ours.xml").loadFileAsString(), (folder / "theirs.xml").loadFileAsString());
}

// The trees the framework's single-line writer passes a null newline to
// (an element after text, with children or with attributes beyond the wrap
// length): written on the line, and read back as the same tree.
TEST (XmlWriter, AnElementAfterTextStaysOnTheLineAndReadsBack)
{
    std::mt19937 random (7);
    int mixed = 0;

    for (int round = 0; round < 400; ++round)
    {
        SCOPED_TRACE (round);
        const auto tree = randomTree (random);

        if (! XmlWriter::hasElementAfterText (*tree))
            continue;

        ++mixed;

        for (const auto& format : {Format().singleLine(), Format().singleLine().withoutHeader()})
        {
            // Read back, it is written as the same text (texts side by side
            // are read as one).
            const auto text = XmlWriter::toText (*tree, format);
            const auto read = OutsideXml::parse (text, "the text");
            ASSERT_NE (read, nullptr) << text;
            EXPECT_EQ (XmlWriter::toText (*read, format), text);

            // No line ends but those of the text itself.
            EXPECT_FALSE (text.replace ("line\nfeedreturn", "").containsAnyOf ("\r\n")) << text;
        }
    }

    EXPECT_GT (mixed, 50);

    // The smallest of them: the framework's writer crashes on it.
    const auto smallest = juce::parseXML ("<L>t<P a=\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" b=\"1\"/></L>");
    ASSERT_NE (smallest, nullptr);
    EXPECT_EQ (XmlWriter::toSingleLine (*smallest), "<L>t<P a=\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" b=\"1\"/></L>");
}
