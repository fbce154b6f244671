#pragma once

#include "core/PatchLimits.h"

#include <juce_core/juce_core.h>

#include <memory>

// The one reader for XML that comes from outside the program: patch files,
// hosts' states, graph files, presets, subset files, plug-in lists, pasted
// text. It parses with expat (a small, well-fuzzed parser) rather than the
// framework's own, which loops forever or reads past its buffer on some
// malformed input, and builds the framework's XmlElement tree from what expat
// reports.
//
// The text must be UTF-8 (a byte-order mark is allowed; UTF-16 with a
// byte-order mark is converted first); whatever the XML declaration claims,
// invalid UTF-8 is refused. Entity declarations are refused, so a small file
// cannot expand into a huge tree. Whitespace-only text between elements is
// dropped, as the framework's parser drops it.
//
// Every refusal fills error (when given) with a sentence that begins with
// what (e.g. "the patch file /x/y.plexa") and names the limit or the fault.
namespace OutsideXml
{
// What one text may hold; PatchLimits.h gives the reasons for the defaults.
struct Limits
{
    size_t maxBytes = PatchLimits::patchBytes();
    int maxDepth = PatchLimits::maxXmlDepth;
    int maxAttributes = PatchLimits::maxXmlAttributesPerElement;
    int maxElements = PatchLimits::maxXmlElements; // text elements count too
    int maxAttributesInAll = PatchLimits::maxXmlAttributes;
    int maxNames = PatchLimits::maxXmlNames; // different element and attribute names
};

// overLimit, when given, tells a refusal over one of the limits from text
// that is not XML.
std::unique_ptr<juce::XmlElement> parse (const void* data, size_t numBytes, const juce::String& what, juce::String* error = nullptr, const Limits& limits = {}, bool* overLimit = nullptr);

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, const juce::String& what, juce::String* error = nullptr, const Limits& limits = {}, bool* overLimit = nullptr);

// Reads a whole file (refused unread when larger than the limit). what is
// "the file <path>".
std::unique_ptr<juce::XmlElement> read (const juce::File& file, juce::String* error = nullptr, const Limits& limits = {}, bool* overLimit = nullptr);

// The sentence for a refusal over the size limit.
juce::String tooLargeText (const juce::String& what, size_t maxBytes = PatchLimits::patchBytes());

// For writers, so that nothing is saved that will not be read again: the
// refusal this reader would give a tree written as numBytes bytes (the first
// limit it passes, in the same words), or empty when it would read it.
juce::String findLimitPassed (const juce::XmlElement& tree, size_t numBytes, const juce::String& what, const Limits& limits = {});
} // namespace OutsideXml
