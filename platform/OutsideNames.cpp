#include "platform/OutsideNames.h"

#include "platform/NfcTables.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Hangul syllables compose and decompose by arithmetic rather than tables.
constexpr juce::uint32 hangulFirst = 0xac00, leadFirst = 0x1100, vowelFirst = 0x1161, trailFirst = 0x11a7;
constexpr juce::uint32 numLeads = 19, numVowels = 21, numTrails = 28;
constexpr juce::uint32 numPerLead = numVowels * numTrails, numHangul = numLeads * numPerLead;

// Below the first combining mark nothing decomposes in a way composition
// would not undo, so such text is composed already.
constexpr juce::uint32 firstCombiningMark = 0x300;

int combiningClassOf (juce::uint32 c) noexcept
{
    if (c < firstCombiningMark)
        return 0;

    const auto& table = NfcTables::combiningClasses;
    const auto* end = std::end (table);
    const auto* range = std::upper_bound (std::begin (table), end, c, [] (juce::uint32 value, const NfcTables::ClassRange& r)
                                          { return value < r.first; });

    if (range == std::begin (table))
        return 0;

    --range;
    return c <= range->last ? range->combiningClass : 0;
}

void decompose (juce::uint32 c, std::vector<juce::uint32>& out)
{
    if (c >= hangulFirst && c < hangulFirst + numHangul)
    {
        const auto index = c - hangulFirst;
        out.push_back (leadFirst + index / numPerLead);
        out.push_back (vowelFirst + (index % numPerLead) / numTrails);

        if (index % numTrails != 0)
            out.push_back (trailFirst + index % numTrails);

        return;
    }

    const auto& table = NfcTables::decompositions;
    const auto* found = std::lower_bound (std::begin (table), std::end (table), c, [] (const NfcTables::Pair& p, juce::uint32 value)
                                          { return p.key < value; });

    if (found == std::end (table) || found->key != c)
    {
        out.push_back (c);
        return;
    }

    decompose (found->first, out);

    if (found->second != 0)
        decompose (found->second, out);
}

// The code point first and second compose into, or 0.
juce::uint32 compose (juce::uint32 first, juce::uint32 second) noexcept
{
    if (first >= leadFirst && first < leadFirst + numLeads && second >= vowelFirst && second < vowelFirst + numVowels)
        return hangulFirst + ((first - leadFirst) * numVowels + (second - vowelFirst)) * numTrails;

    if (first >= hangulFirst && first < hangulFirst + numHangul && (first - hangulFirst) % numTrails == 0
        && second > trailFirst && second < trailFirst + numTrails)
        return first + (second - trailFirst);

    const auto& table = NfcTables::compositions;
    const auto* found = std::lower_bound (std::begin (table), std::end (table), std::make_pair (first, second), [] (const NfcTables::Composition& entry, const std::pair<juce::uint32, juce::uint32>& key)
                                          { return std::make_pair (entry.first, entry.second) < key; });

    return found != std::end (table) && found->first == first && found->second == second ? found->composed : 0;
}
} // namespace

bool OutsideNames::isValidUtf8 (const char* bytes, size_t numBytes) noexcept
{
    const auto* s = reinterpret_cast<const unsigned char*> (bytes);
    size_t i = 0;

    while (i < numBytes)
    {
        const auto c = s[i];

        if (c < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        juce::uint32 value = 0;

        if (c >= 0xc2 && c <= 0xdf)
        {
            extra = 1;
            value = c & 0x1fu;
        }
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            value = c & 0x0fu;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            value = c & 0x07u;
        }
        else
        {
            return false;
        }

        if (numBytes - i <= (size_t) extra)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto next = s[i + (size_t) k];

            if ((next & 0xc0) != 0x80)
                return false;

            value = (value << 6) | (next & 0x3fu);
        }

        const juce::uint32 smallest[] = {0, 0x80, 0x800, 0x10000};

        if (value < smallest[extra] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;

        i += (size_t) extra + 1;
    }

    return true;
}

juce::String OutsideNames::textFromBytes (const char* bytes, size_t numBytes)
{
    if (bytes == nullptr)
        return {};

    if (const auto* zero = static_cast<const char*> (std::memchr (bytes, 0, numBytes)))
        numBytes = (size_t) (zero - bytes);

    if (numBytes == 0)
        return {};

    if (isValidUtf8 (bytes, numBytes))
        return toComposedForm (juce::String::fromUTF8 (bytes, (int) numBytes));

    // Made in one go: the framework's string appends one character in time
    // linear in the string's length.
    std::vector<juce::CharPointer_UTF32::CharType> latin1 (numBytes + 1, 0);

    for (size_t i = 0; i < numBytes; ++i)
        latin1[i] = (unsigned char) bytes[i];

    return toComposedForm (juce::String (juce::CharPointer_UTF32 (latin1.data())));
}

bool OutsideNames::isValid (const juce::String& name)
{
    // The string's own bytes: the framework's byte count decodes them, and
    // stops early or runs past the end on invalid UTF-8.
    const auto* bytes = name.toRawUTF8();
    const auto numBytes = std::strlen (bytes);

    for (size_t i = 0; i < numBytes; ++i)
        if ((unsigned char) bytes[i] < 0x20 || bytes[i] == 0x7f)
            return false;

    return isValidUtf8 (bytes, numBytes);
}

juce::String OutsideNames::toComposedForm (const juce::String& text)
{
    // The string's own bytes: the framework's byte count decodes them, and
    // stops early or runs past the end on invalid UTF-8.
    const auto* bytes = text.toRawUTF8();
    const auto numBytes = std::strlen (bytes);

    // Only code points from U+0300 on (two bytes of UTF-8 from 0xcc on) can
    // change.
    auto mayChange = false;

    for (size_t i = 0; i < numBytes && ! mayChange; ++i)
        mayChange = (unsigned char) bytes[i] >= 0xcc;

    if (! mayChange || ! isValidUtf8 (bytes, numBytes))
        return text;

    std::vector<juce::uint32> points;
    points.reserve (numBytes);

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        decompose ((juce::uint32) p.getAndAdvance(), points);

    // Combining marks in canonical order: each run of them sorted by class,
    // keeping the order of marks of one class.
    for (size_t i = 0; i < points.size();)
    {
        if (combiningClassOf (points[i]) == 0)
        {
            ++i;
            continue;
        }

        auto end = i;

        while (end < points.size() && combiningClassOf (points[end]) != 0)
            ++end;

        std::stable_sort (points.begin() + (std::ptrdiff_t) i, points.begin() + (std::ptrdiff_t) end, [] (juce::uint32 a, juce::uint32 b)
                          { return combiningClassOf (a) < combiningClassOf (b); });
        i = end;
    }

    // Each mark joins the starter before it unless a mark of the same or a
    // higher class stands between them.
    size_t starter = 0;
    auto lastClass = combiningClassOf (points[0]) == 0 ? 0 : 256;
    size_t written = 1;

    for (size_t i = 1; i < points.size(); ++i)
    {
        const auto c = points[i];
        const auto cClass = combiningClassOf (c);
        const auto composed = compose (points[starter], c);

        if (composed != 0 && (lastClass < cClass || lastClass == 0))
        {
            points[starter] = composed;
            continue;
        }

        if (cClass == 0)
            starter = written;

        lastClass = cClass;
        points[written++] = c;
    }

    points.resize (written);
    points.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (points.data())));
}
