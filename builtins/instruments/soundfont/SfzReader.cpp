/*
 * Turns SFZ text into regions on a sound in one forward pass over the bytes. The cursor p and its
 * limit end are shared by the reading methods, and each pass of the loop in read moves p past a
 * blank, a header or an opcode. Headers choose where the following opcodes go: the group, the
 * region or, under <control>, neither. A region starts as a copy of the group, is filled in by the
 * opcode table, and joins the sound only when the next known header or the end of reading closes
 * it. Problems are gathered on the sound, and only an unterminated header stops the pass early.
 */
#include "builtins/instruments/soundfont/SfzReader.h"

#include "core/OutsideNumbers.h"
#include "core/PatchLimits.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace sfont
{
namespace
{
bool isSpace (char c) noexcept { return c == ' ' || c == '\t'; }
bool isLineEnd (char c) noexcept { return c == '\r' || c == '\n'; }
// Only white space ends a name or a value, so a '/' or '<' inside one belongs to it and starts no
// comment or header.
bool endsValue (char c) noexcept { return isSpace (c) || isLineEnd (c); }

// The number a value starts with (after white space): the one reader of
// numbers from outside, on the value's own bytes. No digits give 0.
juce::int64 readInt64 (const StringSlice& value)
{
    // A slice has no terminator and the file's text goes on after it, so the bytes are copied to
    // give the parser a string that stops where the value does.
    const std::string text (value.start, (size_t) value.length());
    return OutsideNumbers::parseLeadingInteger (text.c_str()).value_or (0);
}

// Numbers beyond int's range stop at its limits instead of wrapping: 9999999999 gives 2147483647.
int readInt (const StringSlice& value)
{
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(),
                               readInt64 (value));
}

// Kept within float's finite range, so nothing downstream has to guard
// against infinities or NaN.
float readFloat (const StringSlice& value)
{
    return OutsideNumbers::toLeadingFloat (value.toString(), 0.0f);
}

// The region and group opcodes in the order a name is tried against them:
// a name stands for the first one it begins, so the order is part of the
// format. A setter returns false for a value it does not take.
struct RegionOpcode
{
    const char* name;
    // The lambdas in the table capture nothing, which is what lets them convert to this plain
    // function pointer.
    bool (*set) (Region&, const StringSlice&);
};

// Shortened names depend on this order: "tr" sets trigger, not transpose, "loop" sets loop_mode
// and "pitch" sets pitch_keycenter. An entry added above another takes over the beginnings the two
// names share.
const RegionOpcode regionOpcodes[] = {
    {"lokey", [] (Region& r, const StringSlice& v)
     { r.lokey = SfzReader::keyValue (v); return true; }},
    {"hikey", [] (Region& r, const StringSlice& v)
     { r.hikey = SfzReader::keyValue (v); return true; }},
    {"key", [] (Region& r, const StringSlice& v)
     { r.lokey = r.hikey = r.pitch_keycenter = SfzReader::keyValue (v); return true; }},
    {"lovel", [] (Region& r, const StringSlice& v)
     { r.lovel = readInt (v); return true; }},
    {"hivel", [] (Region& r, const StringSlice& v)
     { r.hivel = readInt (v); return true; }},
    {"trigger", [] (Region& r, const StringSlice& v)
     {
         const auto text = v.toString();
         // The comparison is exact, and other text falls back to attack and still counts as taken,
         // so it gives no warning, unlike an unknown loop_mode.
         r.trigger = text == "release" ? Region::release : text == "first" ? Region::first
                                                       : text == "legato"  ? Region::legato
                                                                           : Region::attack;
         return true;
     }},
    {"group", [] (Region& r, const StringSlice& v)
     { r.group = (int) readInt64 (v); return true; }},
    {"off_by", [] (Region& r, const StringSlice& v)
     { r.off_by = readInt64 (v); return true; }},
    {"offset", [] (Region& r, const StringSlice& v)
     { r.offset = readInt64 (v); return true; }},
    {"end", [] (Region& r, const StringSlice& v)
     {
         const auto number = readInt64 (v);

         // A negative number is recorded only as the flag; r.end keeps the value it had, perhaps
         // one copied from the group.
         if (number < 0)
             r.end_negative = true;
         else
             r.end = number;

         return true;
     }},
    {"loop_mode", [] (Region& r, const StringSlice& v)
     {
         const auto text = v.toString();

         if (text == "no_loop")
             r.loop_mode = Region::no_loop;
         else if (text == "one_shot")
             r.loop_mode = Region::one_shot;
         else if (text == "loop_continuous")
             r.loop_mode = Region::loop_continuous;
         else
             return false;

         return true;
     }},
    {"loop_start", [] (Region& r, const StringSlice& v)
     { r.loop_start = readInt64 (v); return true; }},
    {"loop_end", [] (Region& r, const StringSlice& v)
     { r.loop_end = readInt64 (v); return true; }},
    {"transpose", [] (Region& r, const StringSlice& v)
     { r.transpose = readInt (v); return true; }},
    {"tune", [] (Region& r, const StringSlice& v)
     { r.tune = readInt (v); return true; }},
    {"pitch_keycenter", [] (Region& r, const StringSlice& v)
     { r.pitch_keycenter = SfzReader::keyValue (v); return true; }},
    {"pitch_keytrack", [] (Region& r, const StringSlice& v)
     { r.pitch_keytrack = readInt (v); return true; }},
    {"bend_up", [] (Region& r, const StringSlice& v)
     { r.bend_up = readInt (v); return true; }},
    {"bend_down", [] (Region& r, const StringSlice& v)
     { r.bend_down = readInt (v); return true; }},
    {"volume", [] (Region& r, const StringSlice& v)
     { r.volume = readFloat (v); return true; }},
    {"pan", [] (Region& r, const StringSlice& v)
     { r.pan = readFloat (v); return true; }},
    {"amp_veltrack", [] (Region& r, const StringSlice& v)
     { r.amp_veltrack = readFloat (v); return true; }},
    {"ampeg_delay", [] (Region& r, const StringSlice& v)
     { r.ampeg.delay = readFloat (v); return true; }},
    {"ampeg_start", [] (Region& r, const StringSlice& v)
     { r.ampeg.start = readFloat (v); return true; }},
    {"ampeg_attack", [] (Region& r, const StringSlice& v)
     { r.ampeg.attack = readFloat (v); return true; }},
    {"ampeg_hold", [] (Region& r, const StringSlice& v)
     { r.ampeg.hold = readFloat (v); return true; }},
    {"ampeg_decay", [] (Region& r, const StringSlice& v)
     { r.ampeg.decay = readFloat (v); return true; }},
    {"ampeg_sustain", [] (Region& r, const StringSlice& v)
     { r.ampeg.sustain = readFloat (v); return true; }},
    {"ampeg_release", [] (Region& r, const StringSlice& v)
     { r.ampeg.release = readFloat (v); return true; }},
    // The velocity's share of the envelope has no start.
    {"ampeg_vel2delay", [] (Region& r, const StringSlice& v)
     { r.ampeg_vel2.delay = readFloat (v); return true; }},
    {"ampeg_vel2attack", [] (Region& r, const StringSlice& v)
     { r.ampeg_vel2.attack = readFloat (v); return true; }},
    {"ampeg_vel2hold", [] (Region& r, const StringSlice& v)
     { r.ampeg_vel2.hold = readFloat (v); return true; }},
    {"ampeg_vel2decay", [] (Region& r, const StringSlice& v)
     { r.ampeg_vel2.decay = readFloat (v); return true; }},
    {"ampeg_vel2sustain", [] (Region& r, const StringSlice& v)
     { r.ampeg_vel2.sustain = readFloat (v); return true; }},
    {"ampeg_vel2release", [] (Region& r, const StringSlice& v)
     { r.ampeg_vel2.release = readFloat (v); return true; }},
};
} // namespace

// The length test comes first because it keeps memcmp inside the keyword. It also means a name
// longer than the keyword never matches: "key" and "ke" match "key", "keys" does not.
bool StringSlice::matches (const char* keyword) const noexcept
{
    const auto keywordLength = (int) std::strlen (keyword);
    return length() <= keywordLength && std::memcmp (start, keyword, (size_t) length()) == 0;
}

// A leading digit means a plain number; anything else is read as a letter, an optional 'b' or '#',
// and an octave. A first character outside A to G adds nothing to the note, and a missing octave
// counts as 0.
int SfzReader::keyValue (const StringSlice& value)
{
    if (value.length() > 0 && *value.start >= '0' && *value.start <= '9')
        return readInt (value);

    // A and B stand above G because the octave number changes at C. With the 9 added at the end,
    // c4 is 4 * 12 + 3 + 9 = 60 and a4 is 4 * 12 + 12 + 9 = 69.
    static constexpr int noteValues[] = {12, 14, 3, 5, 7, 8, 10}; // A to G
    int note = 0;

    if (value.length() > 0)
    {
        // The cast through unsigned char keeps bytes above 127 from turning into negative
        // character codes.
        const auto letter = (char) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) *value.start);

        if (letter >= 'a' && letter <= 'g')
            note = noteValues[letter - 'a'];
    }

    // Steps over the letter, or stays put for an empty value, so the pointer never passes the
    // slice's end.
    auto octaveStart = value.start + juce::jmin (1, value.length());

    // Only the second character can be an accidental, which is how "bb2" reads as B flat: 14 - 1 +
    // 24 + 9 = 46.
    if (octaveStart < value.end && (*octaveStart == 'b' || *octaveStart == '#'))
        note += *octaveStart++ == 'b' ? -1 : 1;

    const auto octave = readInt ({octaveStart, value.end});
    // The octave may be anything an int holds, so the sum is made in 64 bits and limited before it
    // is narrowed.
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(),
                               (juce::int64) octave * 12 + note + 9);
}

// The line number is right for the item being read because only skipBlank passes line ends; names,
// values and headers all stop at them.
void SfzReader::error (const juce::String& message)
{
    sound.addError (message + " (line " + juce::String (line) + ").");
}

void SfzReader::readFile (const juce::File& file)
{
    juce::MemoryBlock contents;

    // The size is checked before loading, so an oversized file is never brought into memory. Both
    // failures are reported without a line number, as no text has been read yet.
    if (file.getSize() > (juce::int64) PatchLimits::maxSampleMapBytes || ! file.loadFileAsData (contents))
    {
        sound.addError ("Couldn't read \"" + file.getFullPathName() + "\"");
        return;
    }

    read (static_cast<const char*> (contents.getData()), (int) contents.getSize());
}

// The text is not copied: p and the slices point into it, so it must stay in place until this
// returns.
void SfzReader::read (const char* text, int numBytes)
{
    p = text;
    end = text + numBytes;
    group.clear();
    region.clear();
    building = nullptr;
    controlMode = false;
    defaultPath.clear();
    tooManyRegions = false;

    while (p < end)
    {
        if (skipBlank())
            continue;

        if (*p == '<')
        {
            if (! readHeader())
                break;

            continue;
        }

        readOpcode();
    }

    // No header follows the last region, so it is closed here. This also keeps the region in
    // progress when an unterminated header broke the loop.
    if (building == &region)
        finishRegion();
}

// Reads *p straight away, so the caller must have checked that p is before end.
bool SfzReader::skipBlank()
{
    const auto c = *p;

    if (isSpace (c))
    {
        ++p;
        return true;
    }

    if (isLineEnd (c))
    {
        // A CR LF pair counts as one line end; a CR or LF alone counts as one too.
        if (c == '\r' && p + 1 < end && p[1] == '\n')
            ++p;

        ++p;
        ++line;
        return true;
    }

    // A comment runs to the line's end.
    if (c == '/')
    {
        // Stops on the line end without passing it, so the next call counts the line.
        while (p < end && ! isLineEnd (*p))
            ++p;

        return true;
    }

    return false;
}

bool SfzReader::readHeader()
{
    const auto* nameStart = ++p;

    while (p < end && *p != '>' && ! isLineEnd (*p))
        ++p;

    if (p == end || *p != '>')
    {
        error ("Unterminated tag");
        return false;
    }

    // The slice ends before the '>', while p moves past it.
    const StringSlice tag (nameStart, p++);

    if (tag.matches ("region"))
    {
        // The open region must be stored before the copy below overwrites it.
        if (building == &region)
            finishRegion();

        // Everything the group has set so far is copied, its sample included; opcodes in the
        // region then override it.
        region = group;
        building = &region;
        controlMode = false;
    }
    else if (tag.matches ("group"))
    {
        if (building == &region)
            finishRegion();

        group.clear();
        building = &group;
        controlMode = false;
    }
    else if (tag.matches ("control"))
    {
        if (building == &region)
            finishRegion();

        // Clearing the group means that regions after a <control> header inherit nothing from a
        // group before it.
        group.clear();
        building = nullptr;
        controlMode = true;
    }
    else
    {
        // An unknown tag leaves building and controlMode alone, so the opcodes after it go where
        // the earlier ones went.
        error ("Illegal tag");
    }

    return true;
}

void SfzReader::readOpcode()
{
    const auto* nameStart = p;

    while (p < end && *p != '=' && ! endsValue (*p))
        ++p;

    const StringSlice name (nameStart, p);

    // A '=' as the very last byte is malformed, but one followed by a line end is accepted with an
    // empty value.
    if (p == end || *p != '=' || p + 1 == end)
    {
        error ("Malformed parameter");

        // Passes a space, a TAB or a final '=', but leaves a line end for skipBlank to count.
        if (p < end && ! isLineEnd (*p))
            ++p;

        return;
    }

    ++p;

    if (controlMode)
    {
        if (name.matches ("default_path"))
        {
            defaultPath = readPath();
        }
        else
        {
            skipValue();
            sound.addUnsupportedOpcode (name.toString() + " (in <control>)");
        }

        return;
    }

    // Tested ahead of the table because its value is a path, which may hold spaces. Beginnings
    // such as "s" therefore mean sample.
    if (name.matches ("sample"))
    {
        // The path is read before the checks so that p is past it even when an error follows.
        const auto path = readPath();

        if (path.isEmpty())
            error ("Empty sample path");
        else if (building == nullptr)
            error ("Adding sample outside a group or region");
        else
            building->sample = sound.addSample (path, defaultPath);

        return;
    }

    // The value starts right after the '='. In "lovel= 64" it is empty and sets 0, and the 64 is
    // then read as a malformed opcode.
    const auto* valueStart = p;
    skipValue();
    const StringSlice value (valueStart, p);

    if (building == nullptr)
    {
        error ("Setting a parameter outside a region or group");
        return;
    }

    applyOpcode (*building, name, value);
}

void SfzReader::applyOpcode (Region& target, const StringSlice& name, const StringSlice& value)
{
    for (const auto& opcode : regionOpcodes)
    {
        if (name.matches (opcode.name))
        {
            if (! opcode.set (target, value))
                sound.addUnsupportedOpcode (name.toString() + "=" + value.toString());

            return;
        }
    }

    if (name.matches ("default_path"))
        error ("\"default_path\" outside of <control> tag");
    else
        sound.addUnsupportedOpcode (name.toString());
}

void SfzReader::skipValue() noexcept
{
    while (p < end && ! endsValue (*p))
        ++p;
}

juce::String SfzReader::readPath()
{
    // Spaces may be part of a path, so it ends at a TAB or line end, or,
    // when the scan runs into the next opcode's "=", at the last space
    // before that opcode's name.
    const auto* start = p;
    const char* possibleEnd = nullptr;

    while (p < end)
    {
        const auto c = *p;

        if (c == ' ')
        {
            // Marks the first space of a run, so none of the run ends up in the path when the next
            // opcode's name follows it.
            possibleEnd = p;

            while (p < end && *p == ' ')
                ++p;

            continue;
        }

        if (c == '\t' || isLineEnd (c))
            break;

        if (c == '=')
        {
            if (possibleEnd == nullptr)
            {
                // A file name holding "=": no path; the rest of the value is
                // passed over.
                skipValue();
                return {};
            }

            // Goes back so that the main loop reads the opcode's name again. "sample=Grand
            // Piano.wav key=60" first runs to the second '=', then returns to the space before
            // "key" and gives "Grand Piano.wav".
            p = possibleEnd;
            break;
        }

        ++p;
    }

    return OutsideNames::textFromBytes (start, (size_t) (p - start));
}

void SfzReader::finishRegion()
{
    if (sound.getNumRegions() >= PatchLimits::maxSampleMapRegions)
    {
        // The exchange sets the flag and returns its old value, so the error appears once per read
        // however many regions are dropped. Reading goes on after it.
        if (! std::exchange (tooManyRegions, true))
            error ("More than " + juce::String (PatchLimits::maxSampleMapRegions) + " regions");

        return;
    }

    // The sound gets a copy of its own, since region is reused for the next header.
    sound.addRegion (new Region (region));
}
} // namespace sfont
