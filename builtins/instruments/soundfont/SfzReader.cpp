#include "builtins/instruments/soundfont/SfzReader.h"

#include "core/PatchLimits.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace sfont
{
namespace
{
bool isSpace (char c) noexcept { return c == ' ' || c == '\t'; }
bool isLineEnd (char c) noexcept { return c == '\r' || c == '\n'; }
bool endsValue (char c) noexcept { return isSpace (c) || isLineEnd (c); }

// A leading decimal integer: white space, a sign, digits; no digits give 0.
// Values beyond the 64-bit range are held at its ends.
juce::int64 readInt64 (const StringSlice& value) noexcept
{
    auto p = value.start;

    while (p < value.end && (isSpace (*p) || isLineEnd (*p)))
        ++p;

    auto negative = false;

    if (p < value.end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';

    juce::uint64 magnitude = 0;
    constexpr auto limit = (juce::uint64) std::numeric_limits<juce::int64>::max();

    for (; p < value.end && *p >= '0' && *p <= '9'; ++p)
        magnitude = juce::jmin (limit + 1, magnitude * 10 + (juce::uint64) (*p - '0'));

    if (negative)
        return magnitude > limit ? std::numeric_limits<juce::int64>::min() : -(juce::int64) magnitude;

    return (juce::int64) juce::jmin (limit, magnitude);
}

int readInt (const StringSlice& value) noexcept
{
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(),
                               readInt64 (value));
}

// Values that are no finite number read as 0, so nothing downstream has to
// guard against NaN.
float readFloat (const StringSlice& value)
{
    const auto number = value.toString().getFloatValue();
    return std::isfinite (number) ? number : 0.0f;
}

float* envelopeField (EnvelopeSettings& settings, const char* name) noexcept
{
    if (std::strcmp (name, "delay") == 0)
        return &settings.delay;
    if (std::strcmp (name, "start") == 0)
        return &settings.start;
    if (std::strcmp (name, "attack") == 0)
        return &settings.attack;
    if (std::strcmp (name, "hold") == 0)
        return &settings.hold;
    if (std::strcmp (name, "decay") == 0)
        return &settings.decay;
    if (std::strcmp (name, "sustain") == 0)
        return &settings.sustain;
    return &settings.release;
}
} // namespace

bool StringSlice::matches (const char* keyword) const noexcept
{
    const auto keywordLength = (int) std::strlen (keyword);
    return length() <= keywordLength && std::memcmp (start, keyword, (size_t) length()) == 0;
}

int SfzReader::keyValue (const StringSlice& value)
{
    if (value.length() > 0 && *value.start >= '0' && *value.start <= '9')
        return readInt (value);

    static constexpr int noteValues[] = {12, 14, 3, 5, 7, 8, 10}; // A to G
    int note = 0;

    if (value.length() > 0)
    {
        const auto letter = (char) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) *value.start);

        if (letter >= 'a' && letter <= 'g')
            note = noteValues[letter - 'a'];
    }

    auto octaveStart = value.start + juce::jmin (1, value.length());

    if (octaveStart < value.end && (*octaveStart == 'b' || *octaveStart == '#'))
        note += *octaveStart++ == 'b' ? -1 : 1;

    const auto octave = readInt ({octaveStart, value.end});
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(),
                               (juce::int64) octave * 12 + note + 9);
}

void SfzReader::error (const juce::String& message)
{
    sound.addError (message + " (line " + juce::String (line) + ").");
}

void SfzReader::readFile (const juce::File& file)
{
    juce::MemoryBlock contents;

    if (file.getSize() > (juce::int64) PatchLimits::maxSampleMapBytes || ! file.loadFileAsData (contents))
    {
        sound.addError ("Couldn't read \"" + file.getFullPathName() + "\"");
        return;
    }

    read (static_cast<const char*> (contents.getData()), (int) contents.getSize());
}

void SfzReader::read (const char* text, int numBytes)
{
    const auto* p = text;
    const auto* const end = text + numBytes;

    Region group, region;
    Region* building = nullptr;
    auto controlMode = false;
    juce::String defaultPath;
    auto tooManyRegions = false;

    const auto finishRegion = [&]
    {
        if (sound.getNumRegions() >= PatchLimits::maxSampleMapRegions)
        {
            if (! std::exchange (tooManyRegions, true))
                error ("More than " + juce::String (PatchLimits::maxSampleMapRegions) + " regions");

            return;
        }

        sound.addRegion (new Region (region));
    };

    // Reads a path value starting at p: spaces may be part of it, so it ends
    // at a TAB or line end, or, when the scan runs into the next opcode's
    // "=", at the last space before that opcode's name.
    const auto readPath = [&]() -> juce::String
    {
        const auto* start = p;
        const char* possibleEnd = nullptr;

        while (p < end)
        {
            const auto c = *p;

            if (c == ' ')
            {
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
                    // A file name holding "=": no path; the rest of the
                    // value is passed over.
                    while (p < end && ! endsValue (*p))
                        ++p;

                    return {};
                }

                p = possibleEnd;
                break;
            }

            ++p;
        }

        return OutsideNames::textFromBytes (start, (size_t) (p - start));
    };

    while (p < end)
    {
        const auto c = *p;

        if (isSpace (c))
        {
            ++p;
            continue;
        }

        if (isLineEnd (c))
        {
            if (c == '\r' && p + 1 < end && p[1] == '\n')
                ++p;

            ++p;
            ++line;
            continue;
        }

        if (c == '/')
        {
            while (p < end && ! isLineEnd (*p))
                ++p;

            continue;
        }

        if (c == '<')
        {
            const auto* nameStart = ++p;

            while (p < end && *p != '>' && ! isLineEnd (*p))
                ++p;

            if (p == end || *p != '>')
            {
                error ("Unterminated tag");
                break;
            }

            const StringSlice tag (nameStart, p++);

            if (tag.matches ("region"))
            {
                if (building == &region)
                    finishRegion();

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

                group.clear();
                building = nullptr;
                controlMode = true;
            }
            else
            {
                error ("Illegal tag");
            }

            continue;
        }

        // An opcode.
        const auto* nameStart = p;

        while (p < end && *p != '=' && ! endsValue (*p))
            ++p;

        const StringSlice name (nameStart, p);

        if (p == end || *p != '=' || p + 1 == end)
        {
            error ("Malformed parameter");

            if (p < end && ! isLineEnd (*p))
                ++p;

            continue;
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
                while (p < end && ! endsValue (*p))
                    ++p;

                sound.addUnsupportedOpcode (name.toString() + " (in <control>)");
            }

            continue;
        }

        if (name.matches ("sample"))
        {
            const auto path = readPath();

            if (path.isEmpty())
                error ("Empty sample path");
            else if (building == nullptr)
                error ("Adding sample outside a group or region");
            else
                building->sample = sound.addSample (path, defaultPath);

            continue;
        }

        const auto* valueStart = p;

        while (p < end && ! endsValue (*p))
            ++p;

        const StringSlice value (valueStart, p);

        if (building == nullptr)
        {
            error ("Setting a parameter outside a region or group");
            continue;
        }

        auto& r = *building;

        if (name.matches ("lokey"))
            r.lokey = keyValue (value);
        else if (name.matches ("hikey"))
            r.hikey = keyValue (value);
        else if (name.matches ("key"))
            r.lokey = r.hikey = r.pitch_keycenter = keyValue (value);
        else if (name.matches ("lovel"))
            r.lovel = readInt (value);
        else if (name.matches ("hivel"))
            r.hivel = readInt (value);
        else if (name.matches ("trigger"))
        {
            const auto text = value.toString();
            r.trigger = text == "release" ? Region::release : text == "first" ? Region::first
                                                          : text == "legato"  ? Region::legato
                                                                              : Region::attack;
        }
        else if (name.matches ("group"))
            r.group = (int) readInt64 (value);
        else if (name.matches ("off_by"))
            r.off_by = readInt64 (value);
        else if (name.matches ("offset"))
            r.offset = readInt64 (value);
        else if (name.matches ("end"))
        {
            const auto number = readInt64 (value);

            if (number < 0)
                r.end_negative = true;
            else
                r.end = number;
        }
        else if (name.matches ("loop_mode"))
        {
            const auto text = value.toString();

            if (text == "no_loop")
                r.loop_mode = Region::no_loop;
            else if (text == "one_shot")
                r.loop_mode = Region::one_shot;
            else if (text == "loop_continuous")
                r.loop_mode = Region::loop_continuous;
            else
                sound.addUnsupportedOpcode (name.toString() + "=" + text);
        }
        else if (name.matches ("loop_start"))
            r.loop_start = readInt64 (value);
        else if (name.matches ("loop_end"))
            r.loop_end = readInt64 (value);
        else if (name.matches ("transpose"))
            r.transpose = readInt (value);
        else if (name.matches ("tune"))
            r.tune = readInt (value);
        else if (name.matches ("pitch_keycenter"))
            r.pitch_keycenter = keyValue (value);
        else if (name.matches ("pitch_keytrack"))
            r.pitch_keytrack = readInt (value);
        else if (name.matches ("bend_up"))
            r.bend_up = readInt (value);
        else if (name.matches ("bend_down"))
            r.bend_down = readInt (value);
        else if (name.matches ("volume"))
            r.volume = readFloat (value);
        else if (name.matches ("pan"))
            r.pan = readFloat (value);
        else if (name.matches ("amp_veltrack"))
            r.amp_veltrack = readFloat (value);
        else
        {
            static constexpr const char* envelopeNames[] = {"delay", "start", "attack", "hold", "decay", "sustain", "release"};
            auto applied = false;

            for (auto* field : envelopeNames)
            {
                if (name.matches (("ampeg_" + std::string (field)).c_str()))
                {
                    *envelopeField (r.ampeg, field) = readFloat (value);
                    applied = true;
                    break;
                }
            }

            if (! applied)
            {
                for (auto* field : envelopeNames)
                {
                    if (std::strcmp (field, "start") != 0 && name.matches (("ampeg_vel2" + std::string (field)).c_str()))
                    {
                        *envelopeField (r.ampeg_vel2, field) = readFloat (value);
                        applied = true;
                        break;
                    }
                }
            }

            if (applied)
                continue;

            if (name.matches ("default_path"))
                error ("\"default_path\" outside of <control> tag");
            else
                sound.addUnsupportedOpcode (name.toString());
        }
    }

    if (building == &region)
        finishRegion();
}
} // namespace sfont
