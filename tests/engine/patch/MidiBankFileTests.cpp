// The grammar of MIDI bank files: which line a program finds and what it
// names.
#include "common/ThreadTimes.h"
#include "engine/patch/MidiBankFile.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using Outcome = MidiBankFile::Entry::Outcome;

const char* describe (Outcome outcome)
{
    switch (outcome)
    {
        case Outcome::found:
            return "found";
        case Outcome::badNumber:
            return "badNumber";
        case Outcome::emptyPatch:
            return "emptyPatch";
        case Outcome::noMatch:
            return "noMatch";
    }

    return "?";
}

MidiBankFile::Entry scan (const char* text, int program)
{
    juce::MemoryInputStream input (text, strlen (text), false);
    return MidiBankFile::findProgram (input, program);
}
} // namespace

TEST (MidiBankFile, FileNamesCountBanksFromOne)
{
    EXPECT_EQ (MidiBankFile::getFileName (0, 0), "1_1.txt");
    EXPECT_EQ (MidiBankFile::getFileName (0, 2), "1_3.txt");
    EXPECT_EQ (MidiBankFile::getFileName (127, 127), "128_128.txt");
}

TEST (MidiBankFile, LinesFindTheProgramsPatch)
{
    struct Case
    {
        const char* file;
        int program;
        Outcome outcome;
        const char* library;
        const char* patch;
        const char* text;
    };

    const Case cases[] = {
        // Program 5 is the line that starts with 6.
        {"1 First\n6 Sixth\n", 5, Outcome::found, "", "Sixth", ""},
        {"1 First\n6 Sixth\n", 0, Outcome::found, "", "First", ""},
        // Comments, empty lines and surrounding blanks are skipped.
        {"# my bank\n\n   \n   # indented comment\n  6 Sixth  \n", 5, Outcome::found, "", "Sixth", ""},
        {"6\tTabbed Name\n", 5, Outcome::found, "", "Tabbed Name", ""},
        // Library before the first slash; both sides trimmed.
        {"7 Strings / Warm Pad  # the soft one\n", 6, Outcome::found, "Strings", "Warm Pad", ""},
        {"7 Strings/Warm/Pad\n", 6, Outcome::found, "Strings", "Warm/Pad", ""},
        // A comment needs two blanks before "#"; after one it is the name's.
        {"7 Warm Pad # 2\n", 6, Outcome::found, "", "Warm Pad # 2", ""},
        {"7 Warm Pad\t#2\n", 6, Outcome::found, "", "Warm Pad\t#2", ""},
        {"7 Warm Pad   # comment\n", 6, Outcome::found, "", "Warm Pad", ""},
        // The comment goes before the library is looked for: its "/" is
        // no separator.
        {"7 Warm Pad  # bright/dark\n", 6, Outcome::found, "", "Warm Pad", ""},
        {"7 Strings/Warm Pad  # bright/dark\n", 6, Outcome::found, "Strings", "Warm Pad", ""},
        {"7 Warm Pad # bright/dark\n", 6, Outcome::found, "Warm Pad # bright", "dark", ""},
        {"7  # only a comment/note\n", 6, Outcome::emptyPatch, "", "", ""},
        {"7 Strings /  # no patch\n", 6, Outcome::emptyPatch, "", "", ""},
        // Quotes come off.
        {"3 \"Quoted  Name\"\n", 2, Outcome::found, "", "Quoted  Name", ""},
        {"3 Lib / 'Single'\n", 2, Outcome::found, "Lib", "Single", ""},
        // Digits stay as they are (the caller takes them as a ROWID).
        {"3 1234\n", 2, Outcome::found, "", "1234", ""},
        {"3 Lib/Pad.plexa\n", 2, Outcome::found, "Lib", "Pad.plexa", ""},
        // The first matching line wins.
        {"3 One\n3 Two\n", 2, Outcome::found, "", "One", ""},
        // Numbers outside 1..128 end the scan, even before a matching line;
        // huge numbers do not wrap around into the range.
        {"0 Zero\n6 Sixth\n", 5, Outcome::badNumber, "", "", "0 Zero"},
        {"129 Too Far\n", 5, Outcome::badNumber, "", "", "129 Too Far"},
        {"-6 Negative\n", 5, Outcome::badNumber, "", "", "-6 Negative"},
        {"4294967302 Wraps\n", 5, Outcome::badNumber, "", "", "4294967302 Wraps"},
        {"Warm Pad\n", 5, Outcome::badNumber, "", "", "Warm Pad"},
        {"128 Last\n", 127, Outcome::found, "", "Last", ""},
        // A number alone, or a library without a patch: no patch.
        {"6\n", 5, Outcome::emptyPatch, "", "", ""},
        {"6 Strings /  \n", 5, Outcome::emptyPatch, "", "", ""},
        // No line for the program.
        {"1 First\n2 Second\n", 5, Outcome::noMatch, "", "", ""},
        {"", 0, Outcome::noMatch, "", "", ""},
        // Lines end with CR LF as well.
        {"1 First\r\n6 Sixth\r\n", 5, Outcome::found, "", "Sixth", ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.file).replace ("\n", "\\n") + " / program " + juce::String (c.program));
        const auto entry = scan (c.file, c.program);

        EXPECT_STREQ (describe (entry.outcome), describe (c.outcome));
        EXPECT_EQ (entry.library, juce::String (c.library));
        EXPECT_EQ (entry.patch, juce::String (c.patch));
        EXPECT_EQ (entry.text, juce::String (c.text));
    }
}

// Bytes that are not UTF-8 read as Latin-1: an old file's accents come
// through, and no framework string call runs past the end of a line that
// ends in the lead byte of a character it does not finish.
TEST (MidiBankFile, LinesThatAreNotUtf8ReadAsLatin1)
{
    EXPECT_EQ (scan ("6 Caf\xe9\n", 5).patch, juce::String::fromUTF8 ("Caf\xc3\xa9"));
    EXPECT_EQ (scan ("6 Strings / Caf\xc3\xa9\n", 5).patch, juce::String::fromUTF8 ("Caf\xc3\xa9"));

    const auto entry = scan ("6\xff\xff\xff Lib\xe6\n", 5);
    EXPECT_STREQ (describe (entry.outcome), "found");
    EXPECT_EQ (entry.patch, juce::String::fromUTF8 ("Lib\xc3\xa6"));
}

// A line is read in one walk whatever its length: a number followed by a
// long word without a blank once cost the square of the line's length (93 KB
// took over two seconds). A line eight times as long takes about eight times
// as long (64, were it the square); the limit lies between them with room on
// both sides. Both lines fit a core's cache, so that the longer walk is not
// also the one that waits for memory when other processes fill the cache,
// and the best ratio of three tries counts, so that one try slowed by the
// machine cannot fail it.
TEST (MidiBankFile, ALongLineTakesTimeInProportionToItsLength)
{
    const auto secondsFor = [] (size_t length)
    {
        const auto text = "6" + std::string (length, 'a') + "\n";

        return ThreadTimes::quickest (5, [&]
                                      {
            juce::MemoryInputStream input (text.data(), text.size(), false);
            EXPECT_EQ (MidiBankFile::findProgram (input, 5).outcome, Outcome::emptyPatch); });
    };

    auto best = std::numeric_limits<double>::max();
    juce::String tries;

    for (int i = 0; i < 3 && best >= 24.0; ++i)
    {
        const auto small = secondsFor (16 * 1024), large = secondsFor (128 * 1024);
        best = juce::jmin (best, large / small);
        tries << small << " s, " << large << " s; ";
    }

    EXPECT_LT (best, 24.0) << tries;
}
