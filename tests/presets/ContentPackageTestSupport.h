#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// Writes a ZIP archive with the given entries (name, text), in order, with
// the framework's ZIP writer; entry names are stored exactly as given.
juce::File writeZip (const juce::File& file, const std::vector<std::pair<juce::String, juce::String>>& entries);
