#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// The patch element's format versions ("formatVersion" of "PlexaPreset",
// "major.minor"). An element of an older version is brought to the current
// one by a chain of steps, each from one version to the next; an element of
// a newer version, of a version no step leads from, or of no readable
// version is refused with the reason.
//
// Pure functions on an element; any thread.
namespace PatchVersions
{
// The version this program writes.
constexpr const char* current = "0.3";

struct Step
{
    juce::String from, to;
    // Rewrites an element of version from into version to; an empty result
    // is success, otherwise the reason the element cannot be read.
    std::function<juce::String (juce::XmlElement&)> migrate;
};

// The steps of this program, oldest first. Empty: 0.3 is the first format
// this program reads, and the versions before it never reached users.
const std::vector<Step>& getSteps();

// Brings the element to the current version through the steps, setting
// "formatVersion" after each one; empty when the element is now current,
// otherwise the refusal (the element may then be half migrated).
juce::String migrate (juce::XmlElement& patch, const std::vector<Step>& steps = getSteps());

// -1, 0 or 1 as version a is older than, the same as or newer than b; false
// when either is not of the form "major.minor".
bool compare (const juce::String& a, const juce::String& b, int& order);
} // namespace PatchVersions
