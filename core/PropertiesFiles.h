#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// Opening and saving the framework's properties files (the settings, the
// known-plug-in list, the outside reverb's settings) without the framework's
// own XML parser ever reading what someone else wrote, nor its XML writer
// writing it: that parser loops forever or reads past its buffer on some text
// (OutsideXml), and the properties file runs it on the whole file when it
// loads and again on every value that looks like XML (getXmlValue, and each
// save); that writer crashes on some trees (XmlWriter), and the properties
// file runs it on every value it reads as XML and on every save.
//
// A file exactly as the framework writes it, whose values are no XML text
// and hold no element after text (the tree the framework's single-line
// writer crashes on), is opened by the framework (it reads its own writing).
// Any other file is
// read by the checked reader and its values handed to the properties file,
// which is opened while the file is moved out of its way for that moment;
// a value that is XML text becomes the framework's own text for the same
// XML. What the checked reader refuses (the whole file, or a value that
// looks like XML but is not) is left out and said in refusal, which names
// the file. A file that exists is never changed here: the next save writes
// it in the framework's form.
//
// The files open makes are saved by this file's writer, never by the
// framework's: on their own after a change (as the options' delay says) and
// when they go, and through save and saveIfNeeded below, which take the place
// of the framework's save calls (those must not be called on them).
//
// Each takes the options' inter-process lock, if any, for the whole read or
// write.
namespace PropertiesFiles
{
std::unique_ptr<juce::PropertiesFile> open (const juce::File& file, const juce::PropertiesFile::Options& options, juce::String* refusal = nullptr);

// Writes the file as the framework's save would (the same bytes), each value
// that is XML text as an element read by the checked reader, the others as
// text. False when the options forbid saving, the lock or the write fails.
bool save (juce::PropertiesFile& properties);
bool saveIfNeeded (juce::PropertiesFile& properties);

// Reads the file again into properties, dropping what it held.
void reload (juce::PropertiesFile& properties, const juce::PropertiesFile::Options& options, juce::String* refusal = nullptr);

// A value holding XML, through the checked reader.
std::unique_ptr<juce::XmlElement> getXmlValue (const juce::PropertiesFile& properties, juce::StringRef key, juce::String* error = nullptr);

// Stores xml as a value (on one line, by our writer); null stores an empty
// value, as the framework's setValue does.
void setXmlValue (juce::PropertiesFile& properties, juce::StringRef key, const juce::XmlElement* xml);
} // namespace PropertiesFiles
