#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// The one writer of XML text. It writes the same bytes as the framework's
// XmlElement::toString, writeTo and createDocument for every format, so
// files keep the form they always had, but it takes any tree: the
// framework's writer passes a null newline to the stream (and crashes) when,
// on a single line, an element follows text inside the same element and has
// children or attributes longer than the wrap length. A tree read from
// outside may hold exactly that (text, then an element, inside a settings
// value, a plug-in list entry or a built-in's state), so no tree goes to
// the framework's writer; here such an element stays on the line.
//
// Any thread; not for the audio thread (it allocates).
namespace XmlWriter
{
// Where the text goes: appended to in pieces.
struct Sink
{
    virtual ~Sink() = default;
    virtual void append (const char* data, size_t numBytes) = 0;
};

// The document as toString (format) gives it.
juce::String toText (const juce::XmlElement& xml, const juce::XmlElement::TextFormat& format = {});

// The element alone on one line, without a header: the form of XML held in
// a settings value, on the clipboard and inside a state text.
juce::String toSingleLine (const juce::XmlElement& xml);

// Appends the document to sink, as writeTo (stream, format) writes it.
void write (const juce::XmlElement& xml, Sink& sink, const juce::XmlElement::TextFormat& format = {});
void write (const juce::XmlElement& xml, juce::OutputStream& stream, const juce::XmlElement::TextFormat& format = {});

// True when an element somewhere below follows text inside the same
// element: the trees the framework's single-line writer may crash on.
bool hasElementAfterText (const juce::XmlElement& xml);

// Writes the document into a temporary file beside file, forces it to the
// disk and renames it over file, as the framework's writeTo (file) does:
// the file is either as it was or whole. False when any step fails.
bool writeToFile (const juce::XmlElement& xml, const juce::File& file, const juce::XmlElement::TextFormat& format = {});
} // namespace XmlWriter
