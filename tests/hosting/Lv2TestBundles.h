#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// LV2 bundles written by the tests that would bring down whatever lists them
// carelessly, each beside the good ones of a test: dynamic-manifest
// libraries that crash and hang when run, manifests that never end (a pipe,
// a link to /dev/zero), or that are too long, too deep, declare too many
// plug-ins, name a prefix that grows into gigabytes or thousands of
// prefixes.
namespace Lv2TestBundles
{
struct Hostile
{
    const char* what;
    // Whether the listing refuses the bundle (the scanner then blacklists
    // it); a dynamic manifest is never run, so its bundle lists as the
    // plug-ins its manifest itself declares (none).
    bool refused;
    // Writes the bundle; false when it cannot.
    bool (*write) (const juce::File& bundle);
};

const std::vector<Hostile>& hostileBundles();

// Adds to the bundle a dynamic manifest whose library, when run, only
// leaves its mark; false when it cannot.
bool addMarkingDynamicManifest (const juce::File& bundle);

// Where a dynamic-manifest library that ran leaves its mark; the variable
// naming it is set for the test's lifetime by whoever uses the bundles.
juce::File dynamicManifestMark (const juce::File& folder);
constexpr const char* markVariable = "PLEXA_TEST_DYN_MANIFEST_RAN";
} // namespace Lv2TestBundles
