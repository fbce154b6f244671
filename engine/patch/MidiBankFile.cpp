#include "engine/patch/MidiBankFile.h"

#include "engine/patch/TextNumbers.h"
#include "platform/OutsideNames.h"

namespace MidiBankFile
{
juce::String getFileName (int bankMsb, int bankLsb)
{
    return juce::String (bankMsb + 1) + "_" + juce::String (bankLsb + 1) + ".txt";
}

namespace
{
bool isBlank (juce::juce_wchar c) noexcept
{
    return c == ' ' || c == '\t';
}

// One walk along the text: a string's length and its n-th character are each
// a walk of their own, which per character made a long line cost the square
// of its length.
int indexOfFirstBlank (const juce::String& line)
{
    int index = 0;

    for (auto p = line.getCharPointer(); ! p.isEmpty(); ++index)
        if (isBlank (p.getAndAdvance()))
            return index;

    return -1;
}

// The line's bytes as UTF-8 when they are valid UTF-8, otherwise as Latin-1
// (an old file's accents): the framework's string calls run past the end of
// invalid UTF-8, such as a lead byte that ends a line.
juce::String readLine (juce::InputStream& input)
{
    const auto raw = input.readNextLine();
    const auto* bytes = raw.toRawUTF8();
    return OutsideNames::textFromBytes (bytes, std::strlen (bytes));
}

using Outcome = Entry::Outcome;

Entry makeEntry (Outcome outcome, const juce::String& text)
{
    Entry entry;
    entry.outcome = outcome;
    entry.text = text;
    return entry;
}

Entry readMatchingLine (const juce::String& line, int blank)
{
    // The trailing comment goes first: a "/" inside it ("# bright/dark")
    // is no library separator. It takes two blanks before its "#"; after
    // one blank the "#" belongs to the name.
    auto rest = blank < 0 ? juce::String() : line.substring (blank).upToFirstOccurrenceOf ("  #", false, false).trim();
    juce::String library;

    if (rest.containsChar ('/'))
    {
        library = rest.upToFirstOccurrenceOf ("/", false, false).trimEnd();
        rest = rest.fromFirstOccurrenceOf ("/", false, false).trimStart();
    }

    if (rest.isEmpty())
        return makeEntry (Outcome::emptyPatch, rest);

    Entry entry;
    entry.outcome = Outcome::found;
    entry.library = library;
    entry.patch = rest[0] == '"' || rest[0] == '\'' ? rest.unquoted() : rest;
    return entry;
}
} // namespace

Entry findProgram (juce::InputStream& input, int program)
{
    while (! input.isExhausted())
    {
        const auto line = readLine (input).trim();

        if (line.isEmpty() || line[0] == '#')
            continue;

        const auto blank = indexOfFirstBlank (line);
        const auto number = TextNumbers::readLeadingInteger (blank < 0 ? line : line.substring (0, blank));

        if (number < 1 || number > 128)
            return makeEntry (Outcome::badNumber, line);

        if (number == program + 1)
            return readMatchingLine (line, blank);
    }

    return {};
}
} // namespace MidiBankFile
