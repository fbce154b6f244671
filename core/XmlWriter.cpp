/*
 * Turns an XML tree into UTF-8 text and hands it on piece by piece to a sink, a stream, a string
 * or a file. The public functions funnel into one short-lived Writer, which puts down header, DTD
 * and root element in that order and recurses through the children. A null newline in the format
 * selects the single-line form and switches off indentation and wrapping. The running byte count
 * that Writer keeps decides where a long attribute list breaks.
 */
#include "core/XmlWriter.h"

#include <cstring>
#include <string>

namespace
{
using Format = juce::XmlElement::TextFormat;

// The characters the framework's writer writes as they are; every other one
// it writes as a reference ("&amp;", "&#233;").
bool isWrittenAsItIs (juce::uint32 c) noexcept
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;

    switch (c)
    {
        case ' ':
        case '.':
        case ',':
        case ';':
        case ':':
        case '-':
        case '(':
        case ')':
        case '_':
        case '+':
        case '=':
        case '?':
        case '!':
        case '$':
        case '#':
        case '@':
        case '[':
        case ']':
        case '/':
        case '|':
        case '*':
        case '%':
        case '~':
        case '{':
        case '}':
        case '\'':
        case '\\':
            return true;
        default:
            return false;
    }
}

// Counts what goes through it, for the attribute line lengths the
// framework's wrapping measures in bytes.
class Writer
{
public:
    Writer (XmlWriter::Sink& s, const Format& f)
        : sink (s)
        , format (f)
    {
    }

    void append (const char* data, size_t numBytes)
    {
        sink.append (data, numBytes);
        written += numBytes;
    }

    void append (const char* text) { append (text, std::strlen (text)); }
    void append (char c) { append (&c, 1); }
    void append (const juce::String& text) { append (text.toRawUTF8(), text.getNumBytesAsUTF8()); }

    // The last piece is whatever remains, so count ends at exactly 0 and, being unsigned, can't
    // wrap round. The subtraction of 1 leaves out the literal's terminating null.
    void spaces (size_t count)
    {
        static constexpr char blanks[] = "                                ";

        for (; count > 0; count -= juce::jmin (count, sizeof (blanks) - 1))
            append (blanks, juce::jmin (count, sizeof (blanks) - 1));
    }

    // Call only when the format has a newline: append measures its argument with strlen, which
    // must not get a null pointer.
    void newLine() { append (format.newLineChars); }
    bool isSingleLine() const noexcept { return format.newLineChars == nullptr; }

    void escaped (const juce::String& text, bool isAttribute)
    {
        const auto* p = text.toRawUTF8();

        for (;;)
        {
            // Runs of plain characters go over as one piece.
            const auto* run = p;

            // A byte of 0x80 or above belongs to a longer UTF-8 sequence, so it ends the run and
            // is decoded below. The casts matter where char is signed, as such bytes would be
            // negative there.
            while (*p != 0 && (juce::uint8) *p < 0x80 && isWrittenAsItIs ((juce::uint8) *p))
                ++p;

            append (run, (size_t) (p - run));

            if (*p == 0)
                return;

            // Decodes one whole character, however many bytes it takes, and moves p past it: the
            // three bytes of the euro sign give 8364, written as "&#8364;".
            juce::CharPointer_UTF8 character (p);
            const auto c = (juce::uint32) character.getAndAdvance();
            p = character.getAddress();

            switch (c)
            {
                case '&':
                    append ("&amp;");
                    break;
                case '"':
                    append ("&quot;");
                    break;
                case '>':
                    append ("&gt;");
                    break;
                case '<':
                    append ("&lt;");
                    break;
                // A parser turns a raw line break inside an attribute value into a space, so there
                // it goes out as "&#10;" or "&#13;". Element text may hold it raw.
                case '\n':
                case '\r':
                    if (! isAttribute)
                    {
                        append ((char) c);
                        break;
                    }
                    [[fallthrough]];
                default:
                    append (("&#" + std::to_string (c) + ";").c_str());
                    break;
            }
        }
    }

    // The framework's layout: indentation below 0 is one line; an element
    // after text is written from column 0, its children indented from there.
    // On one line nothing is ever indented or wrapped (the framework would
    // write its null newline there), which is what it writes wherever it
    // does not crash.
    void element (const juce::XmlElement& xml, int indentation)
    {
        // Needed at every level, not just the root: a child that follows text is passed 0, which
        // would otherwise turn line breaks back on.
        if (isSingleLine())
            indentation = -1;

        if (indentation >= 0)
            spaces ((size_t) indentation);

        if (xml.isTextElement())
        {
            escaped (xml.getText(), false);
            return;
        }

        const auto& tag = xml.getTagName();
        append ('<');
        append (tag);

        // With indentation 2 and the tag "ITEM" this is 7; the blank put before each attribute
        // then brings a wrapped name to column 8, right under the first one.
        const auto attributeIndentation = (size_t) (indentation + tag.length() + 1);
        size_t lineLength = 0;

        for (int i = 0; i < xml.getNumAttributes(); ++i)
        {
            // Tested before an attribute is added, so a line may run past the limit by its last
            // one. With a limit of 60 and attributes of 40, 30 and 10 bytes, the second still fits
            // the test (40) and the third starts a new line (70).
            if (indentation >= 0 && (juce::int64) lineLength > format.lineWrapLength)
            {
                newLine();
                spaces (attributeIndentation);
                lineLength = 0;
            }

            // Measured from the output because escaping lengthens a value: one "&" counts as five
            // bytes.
            const auto start = written;
            append (' ');
            append (xml.getAttributeName (i));
            append ("=\"");
            escaped (xml.getAttributeValue (i), true);
            append ('"');
            lineLength += written - start;
        }

        auto* child = xml.getFirstChildElement();

        if (child == nullptr)
        {
            append ("/>");
            return;
        }

        append ('>');
        auto lastWasText = false;

        for (; child != nullptr; child = child->getNextElement())
        {
            // Text is written here without any indentation, since added blanks would become part
            // of the content.
            if (child->isTextElement())
            {
                escaped (child->getText(), false);
                lastWasText = true;
                continue;
            }

            if (indentation >= 0 && ! lastWasText)
                newLine();

            element (*child, lastWasText ? 0 : (indentation >= 0 ? indentation + 2 : indentation));
            lastWasText = false;
        }

        // After text the closing tag follows directly, as in "<A>text</A>"; a line break there
        // would be read back as more text.
        if (indentation >= 0 && ! lastWasText)
        {
            newLine();
            spaces ((size_t) indentation);
        }

        append ("</");
        append (tag);
        append ('>');
    }

    // The header, the DTD, the element and the last newline, as writeTo
    // (stream, format) has them.
    void document (const juce::XmlElement& xml)
    {
        // Two newlines leave an empty line after the header, one just ends the DTD's line.
        const auto separate = [this] (int newLines)
        {
            if (isSingleLine())
                append (' ');
            else
                for (int i = 0; i < newLines; ++i)
                    newLine();
        };

        // A custom header takes precedence, and the default one is then left out even if the
        // format asks for it.
        if (format.customHeader.isNotEmpty())
        {
            append (format.customHeader);
            separate (2);
        }
        else if (format.addDefaultHeader)
        {
            append ("<?xml version=\"1.0\" encoding=\"");
            append (format.customEncoding.isNotEmpty() ? format.customEncoding : juce::String ("UTF-8"));
            append ("\"?>");
            separate (2);
        }

        if (format.dtd.isNotEmpty())
        {
            append (format.dtd);
            separate (1);
        }

        element (xml, isSingleLine() ? -1 : 0);

        if (! isSingleLine())
            newLine();
    }

private:
    // Both are references, so the sink and the format must outlive the Writer.
    XmlWriter::Sink& sink;
    const Format& format;
    size_t written = 0;
};

struct StreamSink : XmlWriter::Sink
{
    explicit StreamSink (juce::OutputStream& s)
        : stream (s)
    {
    }
    void append (const char* data, size_t numBytes) override { stream.write (data, numBytes); }
    juce::OutputStream& stream;
};
} // namespace

namespace XmlWriter
{
void write (const juce::XmlElement& xml, Sink& sink, const juce::XmlElement::TextFormat& format)
{
    Writer (sink, format).document (xml);
}

void write (const juce::XmlElement& xml, juce::OutputStream& stream, const juce::XmlElement::TextFormat& format)
{
    StreamSink sink (stream);
    write (xml, sink, format);
}

juce::String toText (const juce::XmlElement& xml, const juce::XmlElement::TextFormat& format)
{
    juce::MemoryOutputStream out (2048);
    write (xml, out, format);
    return out.toUTF8();
}

juce::String toSingleLine (const juce::XmlElement& xml)
{
    return toText (xml, juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

bool hasElementAfterText (const juce::XmlElement& xml)
{
    // Kept per element, not handed down: "<A>x<B/></A>" gives true, "<A><B/>x</A>" false. It needs
    // no reset, as the first element found after text ends the search.
    auto afterText = false;

    for (auto* child = xml.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (child->isTextElement())
            afterText = true;
        else if (afterText || hasElementAfterText (*child))
            return true;
    }

    return false;
}

bool writeToFile (const juce::XmlElement& xml, const juce::File& file, const juce::XmlElement::TextFormat& format)
{
    // Its destructor deletes the temporary file, so the early returns leave nothing behind and the
    // target untouched.
    juce::TemporaryFile temporary (file);

    {
        // The inner scope closes the stream before the rename, which Windows may refuse while the
        // file is open.
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return false;

        write (xml, out, format);
        out.flush(); // forces the data to the disk before the rename

        // Asked only after the flush, because buffered bytes may reach the disk just then and a
        // full disk would show up no sooner.
        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace XmlWriter
