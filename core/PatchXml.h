#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reads the XML of a patch file (".plexa", ".plxl").
//
// Patch files hold the framework's binary XML: the form that
// juce::AudioProcessor::copyXmlToBinary writes (a little-endian magic number,
// the text's length, then the XML as UTF-8). Plain XML text is accepted too,
// for patches written by hand or by other tools.
//
// Returns null for a file that is neither: missing, unreadable, empty, or not
// XML.
std::unique_ptr<juce::XmlElement> readPatchXml (const juce::File& file);
