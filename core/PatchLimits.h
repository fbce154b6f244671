#pragma once

#include <atomic>
#include <cstddef>

// Limits on what the program reads from patch files, plug-in states and the
// other files it is handed. Real content stays far below every one of them;
// they are there so that a damaged or hostile file is refused with a message
// instead of taking all memory, the whole stack or minutes of the message
// thread. Each refusal names the limit it hit.
namespace PatchLimits
{
// A patch file, layer preset or whole patch state (the host's state, a
// ComboBox graph, an embedded instance). The largest hosted plug-in states
// seen are tens of megabytes; every state in a patch is part of its file.
constexpr size_t maxPatchBytes = (size_t) 256 * 1024 * 1024;

// The size limit in force, which readers and writers both keep to:
// maxPatchBytes, unless a test lowers it (ScopedPatchBytes) to show what
// happens at the limit without hundreds of megabytes.
inline std::atomic<size_t> patchBytesInForce{maxPatchBytes};

inline size_t patchBytes() noexcept { return patchBytesInForce.load (std::memory_order_relaxed); }

class ScopedPatchBytes
{
public:
    explicit ScopedPatchBytes (size_t limit) noexcept
        : previous (patchBytesInForce.exchange (limit))
    {
    }
    ~ScopedPatchBytes() { patchBytesInForce.store (previous); }

    ScopedPatchBytes (const ScopedPatchBytes&) = delete;
    ScopedPatchBytes& operator= (const ScopedPatchBytes&) = delete;

private:
    size_t previous;
};

// Inserts one layer may hold, in each of its two insert lists. Real lanes
// hold a handful; each insert is a plug-in instance, so a hostile patch of
// thousands would take minutes and all memory to load.
constexpr int maxInsertsPerLane = 256;

// Nesting of XML elements. A patch nests a handful of levels (patch, layer,
// insert list, insert, description); the framework's parser recurses once
// per level, so an absurd depth would overflow the stack.
constexpr int maxXmlDepth = 256;

// What one file of outside XML may make (the checked reader, OutsideXml).
// Each element and attribute of the tree costs tens of bytes, so these keep
// a file within the size limit from making gigabytes of tree; a real patch
// holds a few thousand of each, a plug-in list a few per plug-in.
constexpr int maxXmlElements = 1 << 20;
constexpr int maxXmlAttributes = 1 << 21;

// Attributes of one element. The framework's element looks each new
// attribute up among those it has, so building one costs the square of its
// count; real elements hold a few dozen.
constexpr int maxXmlAttributesPerElement = 1024;

// Different element and attribute names in one file. Each becomes one of
// the framework's pooled strings, kept in one process-wide sorted list in
// which every new name moves all those after it; real files use a few
// hundred names.
constexpr int maxXmlNames = 1024;

// Nodes and connections of one ComboBox graph. A graph a person builds holds
// dozens of nodes.
constexpr int maxGraphNodes = 1024;
constexpr int maxGraphConnections = 16384;

// The small text files the program reads line by line (MIDI bank files,
// MIDI controller files, key-zone files).
constexpr size_t maxTextFileBytes = (size_t) 4 * 1024 * 1024;

// The sampler's sample-map files (a few hundred lines for a large set) and
// their regions.
constexpr size_t maxSampleMapBytes = (size_t) 16 * 1024 * 1024;
constexpr int maxSampleMapRegions = 65536;

// One decoded sample, per channel: about 46 minutes at 48 kHz.
constexpr long long maxSampleFrames = (long long) 1 << 27;

// The decoded samples of one sample set together (a file named by several
// regions counts once).
constexpr long long maxSampleSetBytes = (long long) 8 * 1024 * 1024 * 1024;

// A compressed sample file (FLAC, Ogg, WavPack) is believed to hold at most
// this many samples per byte of the file, whatever its header claims; real
// recordings hold a few, long stretches of silence a few dozen.
constexpr int maxDecodedSamplesPerFileByte = 256;
} // namespace PatchLimits
