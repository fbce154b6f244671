#pragma once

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

// Nesting of XML elements. A patch nests a handful of levels (patch, layer,
// insert list, insert, description); the framework's parser recurses once
// per level, so an absurd depth would overflow the stack.
constexpr int maxXmlDepth = 256;

// Nodes and connections of one ComboBox graph. A graph a person builds holds
// dozens of nodes.
constexpr int maxGraphNodes = 1024;
constexpr int maxGraphConnections = 16384;

// The small text files the program reads line by line (MIDI bank files,
// MIDI controller files, key-zone files).
constexpr size_t maxTextFileBytes = (size_t) 4 * 1024 * 1024;
} // namespace PatchLimits
