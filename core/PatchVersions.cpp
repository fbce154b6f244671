#include "core/PatchVersions.h"

#include <algorithm>

namespace PatchVersions
{
namespace
{
constexpr const char* versionAttribute = "formatVersion";

bool parse (const juce::String& version, juce::int64& major, juce::int64& minor)
{
    const auto dot = version.indexOfChar ('.');

    if (dot <= 0 || dot > 9 || version.length() - dot - 1 > 9)
        return false;

    const auto left = version.substring (0, dot);
    const auto right = version.substring (dot + 1);

    // One spelling per version: "0.03" or "00.3" would compare equal to
    // "0.3" and be written back as they came.
    auto isNumber = [] (const juce::String& part)
    { return part.isNotEmpty() && part.containsOnly ("0123456789") && (part.length() == 1 || ! part.startsWithChar ('0')); };

    if (! isNumber (left) || ! isNumber (right))
        return false;

    major = left.getLargeIntValue();
    minor = right.getLargeIntValue();
    return true;
}

// The words earlier versions of this program used for every version it
// could not read; users and their support notes know them.
juce::String refusal (const juce::String& version)
{
    return "preset Format version is '" + version + "', '" + current + "' expected";
}
} // namespace

const std::vector<Step>& getSteps()
{
    static const std::vector<Step> steps;
    return steps;
}

bool compare (const juce::String& a, const juce::String& b, int& order)
{
    juce::int64 aMajor = 0, aMinor = 0, bMajor = 0, bMinor = 0;

    if (! parse (a, aMajor, aMinor) || ! parse (b, bMajor, bMinor))
        return false;

    if (aMajor != bMajor)
        order = aMajor < bMajor ? -1 : 1;
    else
        order = aMinor == bMinor ? 0 : (aMinor < bMinor ? -1 : 1);

    return true;
}

juce::String migrate (juce::XmlElement& patch, const std::vector<Step>& steps)
{
    // Each step leads to a newer version, so the chain is at most as long
    // as the table; a table that loops ends here too.
    for (size_t taken = 0; taken <= steps.size(); ++taken)
    {
        const auto version = patch.getStringAttribute (versionAttribute);
        auto order = 0;

        if (! compare (version, current, order))
            return refusal (version) + (version.isEmpty() ? juce::String() : " (not a version number)");

        if (order == 0)
            return {};

        if (order > 0)
            return refusal (version) + " (saved by a newer version of Plexa)";

        const auto step = std::find_if (steps.begin(), steps.end(), [&] (const Step& s)
                                        { return s.from == version; });
        auto stepOrder = 0;

        if (step == steps.end() || ! compare (step->to, version, stepOrder) || stepOrder <= 0)
            return refusal (version);

        if (const auto failure = step->migrate (patch); failure.isNotEmpty())
            return refusal (version) + " (" + failure + ")";

        patch.setAttribute (versionAttribute, step->to);
    }

    return refusal (patch.getStringAttribute (versionAttribute));
}
} // namespace PatchVersions
