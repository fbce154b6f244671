/*
 * Turns the bytes of a sample map into a list of regions, without touching the file system. The
 * parse function walks the data piece by piece and treats each piece as a default path, a group, a
 * region or nothing. The key state and the default path live outside that loop, so later regions
 * inherit them, while velocity, tuning and loop values start afresh for each region. Opcodes are
 * found by plain text search, so the search texts and the order of the reads decide which value
 * wins. Sample points pass through as written; SampleSet::addSample later turns fractions into
 * frames and limits them.
 */
#include "builtins/instruments/sampler/SampleMapParser.h"

#include "core/OutsideNumbers.h"
#include "core/PatchLimits.h"
#include "platform/OutsideNames.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace SampleMapParser
{
namespace
{
// Compares plain characters, so the outcome depends neither on the locale nor on whether char is
// signed.
bool isSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Gives text.size() when only white space is left, which is still a valid start for substr and
// yields an empty value.
size_t skipSpaces (const std::string& text, size_t position) noexcept
{
    while (position < text.size() && isSpace (text[position]))
        ++position;

    return position;
}

// Cuts at a carriage return too, so a map with CRLF line ends leaves no stray character at the end
// of a path.
std::string cutAtLineEnd (std::string text)
{
    auto end = text.find_first_of ("\r\n");

    if (end != std::string::npos)
        text.resize (end);

    return text;
}

std::string withForwardSlashes (std::string text)
{
    for (auto& c : text)
        if (c == '\\')
            c = '/';

    return text;
}

// Where the value of an opcode found at position (its text being length
// long) begins: after the first "=" that follows the text; npos when there is
// none.
size_t findValue (const std::string& rest, size_t position, size_t length) noexcept
{
    // When the "=" is the last character, the result equals rest.size(); readInteger and
    // readNumber give 0 for that.
    auto equals = rest.find ('=', position + length);
    return equals == std::string::npos ? std::string::npos : equals + 1;
}

// The key values that carry over from line to line. These defaults hold for regions that come
// before any group line.
struct KeyState
{
    int lokey = 0;
    int hikey = 127;
    int keyCenter = 64;
};

// Applies the key opcodes that group and region lines share.
void applyKeyOpcodes (const std::string& rest, KeyState& keys)
{
    // Leaves target alone when the opcode or its "=" is missing, which is how an inherited key
    // value survives. The return value tells whether target was set.
    auto readIntOpcode = [&rest] (const char* text, int& target)
    {
        const std::string opcode (text);
        auto found = rest.find (opcode);

        if (found == std::string::npos)
            return false;

        auto value = findValue (rest, found, opcode.size());

        if (value != std::string::npos)
            target = readInteger (rest, value);

        return value != std::string::npos;
    };

    readIntOpcode ("lokey", keys.lokey);
    readIntOpcode ("hikey", keys.hikey);

    // The leading space keeps this search from matching inside "lokey", "hikey" or
    // "pitch_keycenter". The order matters as well: " key=60 pitch_keycenter=48" first sets range
    // and centre to 60, then moves the centre alone to 48.
    int key = 0;

    if (readIntOpcode (" key", key))
        keys.lokey = keys.hikey = keys.keyCenter = key;

    readIntOpcode ("pitch_keycenter", keys.keyCenter);
}
} // namespace

int readInteger (const std::string& text, size_t position)
{
    if (position >= text.size())
        return 0;

    // Limited while still 64 bits wide, so 3000000000 becomes 2147483647 instead of wrapping in
    // the cast.
    const auto value = OutsideNumbers::parseLeadingInteger (text.c_str() + position).value_or (0);
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), value);
}

float readNumber (const std::string& text, size_t position)
{
    if (position >= text.size())
        return 0.0f;

    // Limited as a double first: 1e30 fits into a float, so a huge number cannot turn into
    // infinity in the cast.
    return (float) juce::jlimit (-1.0e30, 1.0e30, OutsideNumbers::parseLeadingReal (text.c_str() + position).value_or (0.0));
}

// Needs no terminating zero, as data is read only below numBytes. Each round takes at least one
// byte, a lone line feed included, so the loop ends.
Result parse (const char* data, size_t numBytes)
{
    constexpr size_t maxPieceBytes = 999;

    Result result;
    KeyState keys;
    std::string defaultPath;
    int lineNumber = 1;
    size_t position = 0;

    while (position < numBytes)
    {
        // One piece: up to and including a line feed, at most 999 bytes.
        size_t length = 0;

        while (length < maxPieceBytes && position + length < numBytes && data[position + length] != '\n')
            ++length;

        // False for a piece cut off by the size limit. The line number then stays put, so both
        // pieces of a 1500-byte line carry the same number; a feed right after 999 bytes becomes a
        // piece of its own.
        const auto endsLine = position + length < numBytes && data[position + length] == '\n' && length < maxPieceBytes;

        if (endsLine)
            ++length;

        std::string line (data + position, length);
        position += length;
        const auto pieceLine = lineNumber;

        if (endsLine)
            ++lineNumber;

        // Indented headers count too, because the header tests below compare at position 0. A
        // blank line loses its feed here as well and ends up empty.
        auto start = skipSpaces (line, 0);
        line.erase (0, start);

        auto lastFeed = line.rfind ('\n');

        if (lastFeed != std::string::npos)
            line.resize (lastFeed);

        // Searched for anywhere in the piece, so it may follow a header: "<control>
        // default_path=Samples\Piano\" gives "Samples/Piano". One closing slash is dropped because
        // the loader puts its own between path and name.
        const std::string defaultPathText ("default_path=");
        auto defaultPathAt = line.find (defaultPathText);

        if (defaultPathAt != std::string::npos)
        {
            auto value = cutAtLineEnd (withForwardSlashes (line.substr (skipSpaces (line, defaultPathAt + defaultPathText.size()))));

            if (! value.empty() && value.back() == '/')
                value.pop_back();

            defaultPath = value;
            continue;
        }

        const std::string groupHeader ("<group>"), regionHeader ("<region>");

        if (line.compare (0, groupHeader.size(), groupHeader) == 0)
        {
            keys = KeyState();
            keys.keyCenter = 60;
            applyKeyOpcodes (line.substr (groupHeader.size()), keys);
            continue;
        }

        if (line.compare (0, regionHeader.size(), regionHeader) != 0)
            continue;

        // Tested before the region is added, so the line reported is that of the first region left
        // out. Those already collected stay in the result.
        if ((int) result.regions.size() >= PatchLimits::maxSampleMapRegions)
        {
            result.errors.add ("More than " + juce::String (PatchLimits::maxSampleMapRegions) + " regions; the regions from line "
                               + juce::String (pieceLine) + " on were not loaded");
            break;
        }

        const auto rest = line.substr (regionHeader.size());
        applyKeyOpcodes (rest, keys);

        int lovel = 0, hivel = 127, tune = 0;
        float offset = 0.0f, end = 0.0f, loopStart = 0.0f, loopEnd = 1.0f;
        bool looping = false;
        std::string sampleName;

        auto find = [&rest] (const char* text)
        { return rest.find (text); };
        auto valueOf = [&rest] (size_t found, const char* text)
        { return findValue (rest, found, std::string (text).size()); };

        auto readIntOpcode = [&] (const char* text, int& target)
        {
            auto found = find (text);

            if (found != std::string::npos)
                if (auto value = valueOf (found, text); value != std::string::npos)
                    target = readInteger (rest, value);
        };

        auto readNumberOpcode = [&] (const char* text, float& target)
        {
            auto found = find (text);

            if (found != std::string::npos)
                if (auto value = valueOf (found, text); value != std::string::npos)
                    target = readNumber (rest, value);
        };

        readIntOpcode ("lovel", lovel);
        readIntOpcode ("hivel", hivel);
        readNumberOpcode ("offset", offset);
        // The leading space keeps "loop_end" from being taken for "end".
        readNumberOpcode (" end", end);

        // A loop end of 0 without a loop is the sign by which the loader lets the file's own loop
        // take over.
        if (find ("trigger=attack") != std::string::npos)
            loopEnd = 0.0f;

        if (auto found = find ("loop_mode"); found != std::string::npos)
            looping = rest.find ("one_shot", found) == std::string::npos;

        // Read after "loop_mode", so a loop start turns looping on even for "one_shot". A
        // "loop_end" has the last word: "loop_start=100 loop_end=0" does not loop.
        if (auto found = find ("loop_start"); found != std::string::npos)
        {
            looping = true;

            if (auto value = valueOf (found, "loop_start"); value != std::string::npos)
                loopStart = readNumber (rest, value);
        }

        if (auto found = find ("loop_end"); found != std::string::npos)
        {
            if (auto value = valueOf (found, "loop_end"); value != std::string::npos)
            {
                loopEnd = readNumber (rest, value);
                looping = loopEnd != 0.0f;
            }
        }

        readIntOpcode ("tune", tune);

        if (auto found = find ("sample="); found != std::string::npos)
            sampleName = cutAtLineEnd (withForwardSlashes (rest.substr (skipSpaces (rest, found + 7))));

        Region region;
        region.lineNumber = pieceLine;
        region.sampleName = OutsideNames::textFromBytes (sampleName.data(), sampleName.size()).trim();
        region.defaultPath = OutsideNames::textFromBytes (defaultPath.data(), defaultPath.size());

        auto& d = region.descriptor;
        d.noteNumber = keys.keyCenter;
        // Tuning is in hundredths of a semitone and is subtracted: centre 69 with tune=100 gives
        // the frequency of note 68, about 415.3 Hz.
        d.noteFrequency = noteToFrequency ((float) keys.keyCenter - (float) tune / 100.0f);
        d.minNote = keys.lokey;
        d.maxNote = keys.hikey;
        d.minVelocity = lovel;
        d.maxVelocity = hivel;
        d.isLooping = looping;
        d.loopStart = loopStart;
        d.loopEnd = loopEnd;
        d.start = offset;
        d.end = end;

        result.regions.push_back (std::move (region));
    }

    return result;
}
} // namespace SampleMapParser
