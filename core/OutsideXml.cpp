#include "core/OutsideXml.h"

#include "platform/PlatformPaths.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
juce::String sizeText (size_t bytes)
{
    if (bytes < 1024 * 1024)
        return juce::String ((juce::int64) bytes) + " bytes";

    return juce::String ((juce::int64) (bytes / (1024 * 1024))) + " MB";
}

bool isXmlSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Builds the element tree from expat's callbacks. Children are kept per open
// element and handed over when it closes, front to back by prepending: the
// framework's append walks the whole child list, which would make a wide
// element quadratic to build.
class TreeBuilder
{
public:
    TreeBuilder (XML_Parser p, const juce::String& whatIsRead, const OutsideXml::Limits& l)
        : parser (p)
        , what (whatIsRead)
        , limits (l)
    {
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, startElement, endElement);
        XML_SetCharacterDataHandler (parser, characters);
        XML_SetCdataSectionHandler (parser, startCdata, endCdata);
        XML_SetEntityDeclHandler (parser, entityDeclaration);
    }

    std::unique_ptr<juce::XmlElement> takeRoot() { return std::move (root); }

    juce::String refusal;

private:
    struct Open
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    static TreeBuilder& self (void* userData) { return *static_cast<TreeBuilder*> (userData); }

    void refuse (const juce::String& text)
    {
        if (refusal.isEmpty())
            refusal = text;

        XML_StopParser (parser, XML_FALSE);
    }

    // A CDATA section is a text element of its own, kept even when blank, as
    // the framework's parser keeps it.
    void flushText (bool keepBlank = false)
    {
        if (text.empty() && ! keepBlank)
            return;

        auto hasContent = keepBlank;

        for (auto c : text)
            if (! isXmlSpace (c))
                hasContent = true;

        if (hasContent && ! open.empty())
            open.back().children.push_back (std::unique_ptr<juce::XmlElement> (
                juce::XmlElement::createTextElement (juce::String::fromUTF8 (text.data(), (int) text.size()))));

        text.clear();
    }

    static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto& builder = self (userData);
        builder.flushText();

        if ((int) builder.open.size() >= builder.limits.maxDepth)
        {
            builder.refuse (builder.what + " nests XML elements more than " + juce::String (builder.limits.maxDepth)
                            + " levels deep and was not read");
            return;
        }

        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
        int count = 0;

        for (auto** a = attributes; a[0] != nullptr; a += 2)
        {
            if (++count > builder.limits.maxAttributes)
            {
                builder.refuse (builder.what + " has an XML element of more than "
                                + juce::String (builder.limits.maxAttributes) + " attributes and was not read");
                return;
            }

            // Expat has refused duplicate names already.
            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), juce::String::fromUTF8 (a[1]));
        }

        builder.open.push_back ({std::move (element), {}});
    }

    static void XMLCALL endElement (void* userData, const XML_Char*)
    {
        auto& builder = self (userData);
        builder.flushText();

        if (builder.open.empty())
            return;

        auto closed = std::move (builder.open.back());
        builder.open.pop_back();

        for (auto child = closed.children.rbegin(); child != closed.children.rend(); ++child)
            closed.element->prependChildElement (child->release());

        if (builder.open.empty())
            builder.root = std::move (closed.element);
        else
            builder.open.back().children.push_back (std::move (closed.element));
    }

    static void XMLCALL characters (void* userData, const XML_Char* s, int length)
    {
        auto& builder = self (userData);

        if (! builder.open.empty())
            builder.text.append (s, (size_t) length);
    }

    static void XMLCALL startCdata (void* userData) { self (userData).flushText(); }

    static void XMLCALL endCdata (void* userData) { self (userData).flushText (true); }

    static void XMLCALL entityDeclaration (void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        auto& builder = self (userData);
        builder.refuse (builder.what + " declares XML entities, which are not read");
    }

    XML_Parser parser;
    juce::String what;
    OutsideXml::Limits limits;
    std::vector<Open> open;
    std::unique_ptr<juce::XmlElement> root;
    std::string text;
};

struct ParserDeleter
{
    void operator() (XML_Parser p) const { XML_ParserFree (p); }
};

std::unique_ptr<juce::XmlElement> parseUtf8 (const char* bytes, size_t numBytes, const juce::String& what, juce::String* error, const OutsideXml::Limits& limits)
{
    auto fail = [error] (const juce::String& text) -> std::unique_ptr<juce::XmlElement>
    {
        if (error != nullptr)
            *error = text;

        return nullptr;
    };

    // A declaration after leading white space is an error for expat; hand
    // written files often start with a blank line.
    while (numBytes > 0 && isXmlSpace (*bytes))
    {
        ++bytes;
        --numBytes;
    }

    if (numBytes == 0)
        return fail (what + " holds no XML");

    // Whatever the declaration says: the framework's strings are UTF-8, and
    // invalid UTF-8 must never reach them.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));

    if (parser == nullptr)
        return fail (what + " could not be read (out of memory)");

    TreeBuilder builder (parser.get(), what, limits);

    // XML_Parse takes an int length: feed large texts in pieces.
    constexpr size_t piece = (size_t) 1 << 24;
    auto status = XML_STATUS_OK;

    for (size_t offset = 0; offset < numBytes && status == XML_STATUS_OK; offset += piece)
    {
        const auto length = std::min (piece, numBytes - offset);
        status = XML_Parse (parser.get(), bytes + offset, (int) length, offset + length == numBytes ? XML_TRUE : XML_FALSE);
    }

    if (builder.refusal.isNotEmpty())
        return fail (builder.refusal);

    if (status != XML_STATUS_OK)
        return fail (what + " is not well-formed XML (line " + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser.get()))
                     + ", column " + juce::String ((juce::int64) XML_GetCurrentColumnNumber (parser.get())) + ": "
                     + XML_ErrorString (XML_GetErrorCode (parser.get())) + ") and was not read");

    auto root = builder.takeRoot();

    if (root == nullptr)
        return fail (what + " holds no XML element");

    return root;
}
} // namespace

namespace OutsideXml
{
juce::String tooLargeText (const juce::String& what, size_t maxBytes)
{
    return what + " is larger than the limit of " + sizeText (maxBytes) + " and was not read";
}

std::unique_ptr<juce::XmlElement> parse (const void* data, size_t numBytes, const juce::String& what, juce::String* error, const Limits& limits)
{
    if (numBytes > limits.maxBytes)
    {
        if (error != nullptr)
            *error = tooLargeText (what, limits.maxBytes);

        return nullptr;
    }

    auto* bytes = static_cast<const char*> (data);

    if (bytes == nullptr)
        numBytes = 0;

    // UTF-16 with a byte-order mark, as the framework's text reader accepts.
    const auto* u = reinterpret_cast<const unsigned char*> (bytes);

    if (numBytes >= 2 && ((u[0] == 0xff && u[1] == 0xfe) || (u[0] == 0xfe && u[1] == 0xff)))
    {
        const auto text = juce::String::createStringFromData (bytes, (int) numBytes);
        return parseUtf8 (text.toRawUTF8(), std::strlen (text.toRawUTF8()), what, error, limits);
    }

    return parseUtf8 (bytes, numBytes, what, error, limits);
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, const juce::String& what, juce::String* error, const Limits& limits)
{
    // Its own bytes: the framework's byte count decodes them, which goes
    // wrong on invalid UTF-8.
    return parse (text.toRawUTF8(), std::strlen (text.toRawUTF8()), what, error, limits);
}

std::unique_ptr<juce::XmlElement> read (const juce::File& file, juce::String* error, const Limits& limits)
{
    const auto what = "the file " + file.getFullPathName();

    auto fail = [error] (const juce::String& text) -> std::unique_ptr<juce::XmlElement>
    {
        if (error != nullptr)
            *error = text;

        return nullptr;
    };

    if (! file.existsAsFile())
        return fail (what + " does not exist");

    if (! PlatformPaths::isRegularFile (file))
        return fail (what + " is not a regular file");

    if ((juce::uint64) file.getSize() > limits.maxBytes)
        return fail (tooLargeText (what, limits.maxBytes));

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return fail (what + " could not be read");

    return parse (data.getData(), data.getSize(), what, error, limits);
}
} // namespace OutsideXml
