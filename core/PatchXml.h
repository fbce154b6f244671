#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Readers of patch content from files and hosts, shared by the engine, the
// ComboBox graph, the preset database and the plug-in renamer. Each keeps to
// the limits of PatchLimits.h, and each says why it refused when it gets an
// error text to fill.

// Reads the XML of a patch file (".plexa", ".plxl").
//
// Patch files hold the framework's binary XML: the form that
// juce::AudioProcessor::copyXmlToBinary writes (a little-endian magic number,
// the text's length, then the XML as UTF-8). Plain XML text is accepted too,
// for patches written by hand or by other tools.
//
// Returns null for a file that is neither: missing, unreadable, empty, not
// XML, of a binary length below 1, larger than the patch limit or nested
// deeper than the XML limit. The last three set error to what was wrong; the
// others leave it alone (the callers have their own words for an unreadable
// patch).
std::unique_ptr<juce::XmlElement> readPatchXml (const juce::File& file, juce::String* error = nullptr);

// Parses a state in the framework's binary XML form (what
// juce::AudioProcessor::getXmlFromBinary reads), keeping to the same limits
// as readPatchXml. Null, with error set for a refusal over a limit, a stored
// length below 1 or text that is not XML, when it cannot be read; what names
// the state there.
std::unique_ptr<juce::XmlElement> parseBinaryPatchXml (const void* data, size_t sizeInBytes, juce::String* error = nullptr, const juce::String& what = "the patch");

// True when no element of the XML text nests deeper than maxDepth. Comments,
// CDATA sections and processing instructions are skipped as the framework's
// parser skips them; text that is not XML passes (the parser refuses it).
bool isXmlNestingWithin (const char* utf8, size_t numBytes, int maxDepth);

// Decodes a plug-in state stored with juce::MemoryBlock::toBase64Encoding
// ("<byte count>.<characters>"). The byte count must be plain decimal, within
// the patch limit and no more than the characters after the "." can hold, so
// a damaged count never allocates more than the text itself could fill.
// White space around and between the characters is skipped; an empty text
// gives an empty state. On failure state is emptied, error
// says what was wrong and the result is false.
bool decodeStateText (const juce::String& text, juce::MemoryBlock& state, juce::String& error);

// Writes xml in the framework's binary XML form, the same bytes as
// juce::AudioProcessor::copyXmlToBinary writes, in one pass with plain
// characters copied in runs (the framework writes one call per character).
// An element after text inside the same element (which the framework's
// writer crashes on) is written on the same line as the text.
void writeBinaryXml (const juce::XmlElement& xml, juce::MemoryBlock& destData);

// A plug-in state as the text decodeStateText reads: the same text as
// juce::MemoryBlock::toBase64Encoding writes, in one pass over the bytes.
juce::String encodeStateText (const void* data, size_t numBytes);
juce::String encodeStateText (const juce::MemoryBlock& state);
