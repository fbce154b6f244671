#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// Opening the framework's properties files (the settings, the known-plug-in
// list, the outside reverb's settings) without the framework's own XML
// parser ever reading what someone else wrote: that parser loops forever or
// reads past its buffer on some text (OutsideXml), and the properties file
// runs it on the whole file when it loads and again on every value that
// looks like XML (getXmlValue, and each save).
//
// A file exactly as the framework writes it, whose values are no XML text,
// is opened by the framework (it reads its own writing). Any other file is
// read by the checked reader and its values handed to the properties file,
// which is opened while the file is moved out of its way for that moment;
// a value that is XML text becomes the framework's own text for the same
// XML. What the checked reader refuses (the whole file, or a value that
// looks like XML but is not) is left out and said in refusal, which names
// the file. A file that exists is never changed here: the next save writes
// it in the framework's form.
//
// Each takes the options' inter-process lock, if any, for the whole read.
namespace PropertiesFiles
{
std::unique_ptr<juce::PropertiesFile> open (const juce::File& file, const juce::PropertiesFile::Options& options, juce::String* refusal = nullptr);

// Reads the file again into properties, dropping what it held.
void reload (juce::PropertiesFile& properties, const juce::PropertiesFile::Options& options, juce::String* refusal = nullptr);

// A value holding XML, through the checked reader.
std::unique_ptr<juce::XmlElement> getXmlValue (const juce::PropertiesFile& properties, juce::StringRef key, juce::String* error = nullptr);
} // namespace PropertiesFiles
