#pragma once

#include <juce_core/juce_core.h>

// A patch's layers may hold embedded engines, whose states are whole patches
// with layers of their own, and so on. Each embedded engine starts its own
// render threads and every layer its plug-ins, so a hostile state nesting
// patches deeply, or many layers each with a nested patch, would build
// threads and plug-ins without end. The tree is measured from the XML alone,
// before any of it is built, and refused when it goes over the limits.
namespace EmbeddedPatches
{
// Levels of embedded patches below the outermost one. Real patches nest one
// or two.
constexpr int maxNestingDepth = 8;

// Message thread (any thread that loads patches): how many patch loads are
// running on this thread, one inside the other. An embedded engine's state
// is loaded while its owner's patch loads, so this is the level of the patch
// being loaded now (0 for the outermost).
int getLoadNesting() noexcept;

// Holds one level of loading for its lifetime.
struct ScopedLoadLevel
{
    ScopedLoadLevel() noexcept;
    ~ScopedLoadLevel();

    JUCE_DECLARE_NON_COPYABLE (ScopedLoadLevel)
};

// Walks the patch element and every embedded patch below it (the states of
// embedded engines in instrument slots and inserts, decoded and parsed), in
// linear time in their sizes. Empty when the tree keeps to the limits,
// otherwise why it does not:
// - an embedded patch deeper than maxDepth levels below this one;
// - layers over layerLimit squared in all (as if every layer of a full
//   patch held a full engine), when any of them belong to embedded patches
//   (each engine keeps the loader's own limit, which loads the first layers).
// Walking stops at the first limit passed, so no more is decoded than that.
juce::String findRefusal (const juce::XmlElement& patch, int layerLimit, int maxDepth);
} // namespace EmbeddedPatches
