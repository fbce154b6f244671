#include "engine/patch/MidiControllerMapping.h"

#include "core/PatchLimits.h"
#include "engine/patch/TextNumbers.h"

namespace
{
// Controller and note numbers: anything outside 0..127 (also a number too
// large for an int) is refused.
std::optional<size_t> readMidiNumber (const juce::String& word)
{
    const auto n = TextNumbers::readLeadingInteger (word);

    if (n < 0 || n > 127)
        return std::nullopt;

    return (size_t) n;
}

// Scales and note values. The file's number goes on unclamped as a
// parameter value, or as the number a command takes ("load" a row,
// "variation"); past +-2^24 a float no longer tells neighbouring whole
// numbers apart, so nothing useful lies beyond, and a typo such as 1e30
// must not reach a command as an absurd number.
float readValue (const juce::String& word)
{
    constexpr float largestValue = 16777216.0f;
    return juce::jlimit (-largestValue, largestValue, TextNumbers::readNumber (word));
}
} // namespace

MidiControllerMapping MidiControllerMapping::parse (const juce::String& text)
{
    MidiControllerMapping mapping;

    juce::StringArray lines;
    lines.addLines (text);

    for (const auto& line : lines)
        mapping.parseLine (line);

    return mapping;
}

MidiControllerMapping MidiControllerMapping::readFile (const juce::File& file)
{
    if ((size_t) file.getSize() > PatchLimits::maxTextFileBytes)
    {
        juce::Logger::writeToLog ("MIDI controller file " + file.getFullPathName() + " is larger than "
                                  + juce::String ((int) (PatchLimits::maxTextFileBytes / (1024 * 1024))) + " MB and was not read");
        return {};
    }

    return parse (file.loadFileAsString());
}

void MidiControllerMapping::parseLine (const juce::String& line)
{
    // Only a "#" in the first column starts a comment.
    if (line.isEmpty() || line[0] == '#')
        return;

    juce::StringArray words;
    words.addTokens (line, " \t\r\n", "\"");
    words.removeEmptyStrings();

    const auto& keyword = words[0];

    if (keyword == "convChannel")
    {
        // A missing, zero or negative channel means channel 1.
        convChannel = juce::jlimit (1, 16, TextNumbers::readLeadingInteger (words[1]));
        return;
    }

    if (keyword == "cc" && words.size() >= 3)
    {
        if (auto n = readMidiNumber (words[1]))
        {
            ccTargets[*n] = words[2];
            ccScale[*n] = words.size() > 3 ? readValue (words[3]) : 1.0f;
        }

        return;
    }

    if (keyword == "no" && words.size() >= 2)
    {
        if (auto n = readMidiNumber (words[1]))
        {
            noteTargets[*n] = words[2];
            noteValues[*n] = words.size() > 3 ? readValue (words[3]) : 1.0f;
        }

        return;
    }

    if (deviceName.isEmpty())
        deviceName = line.trim();
}

bool MidiControllerMapping::appliesTo (const juce::String& sourceName) const
{
    return deviceName == allControllers || sourceName.startsWith (deviceName);
}
