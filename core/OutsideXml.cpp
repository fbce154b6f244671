#include "core/OutsideXml.h"

#include "platform/PlatformPaths.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
juce::String sizeText (size_t bytes)
{
    if (bytes < 1024 * 1024)
        return juce::String ((juce::int64) bytes) + " bytes";

    return juce::String ((juce::int64) (bytes / (1024 * 1024))) + " MB";
}

// What a text passes when it is refused over one of the limits: the reader
// and the check for writers use the same words.
juce::String tooManyElements (int limit) { return "holds more than " + juce::String (limit) + " XML elements"; }
juce::String tooManyNames (int limit) { return "uses more than " + juce::String (limit) + " different element and attribute names"; }
juce::String tooDeep (int limit) { return "nests XML elements more than " + juce::String (limit) + " levels deep"; }
juce::String tooManyAttributesOnOne (int limit) { return "has an XML element of more than " + juce::String (limit) + " attributes"; }
juce::String tooManyAttributes (int limit) { return "holds more than " + juce::String (limit) + " XML attributes"; }

// Expat hands over valid UTF-8 only: copied as it is, in one piece (the
// framework's conversion from UTF-8 goes character by character, which a
// plug-in state of megabytes in one attribute pays for).
juce::String stringOf (const char* utf8, size_t numBytes)
{
    return juce::String (juce::CharPointer_UTF8 (utf8), juce::CharPointer_UTF8 (utf8 + numBytes));
}

bool isXmlSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Builds the element tree from expat's callbacks, in time and memory
// proportional to the text:
// - Children wait on one stack and are handed to their element when it
//   closes, front to back by prepending: the framework's append walks the
//   whole child list, which would make a wide element quadratic to build.
// - Each different element and attribute name is made once per text and
//   shared by every element that uses it. A new name is a pooled string of
//   the framework, whose every addition moves the whole pool: the names a
//   text may bring are limited, and a refused text's names are let go at
//   once.
// - The counts of elements and attributes are limited, so no text within
//   the size limit builds a tree of gigabytes.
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

    ~TreeBuilder()
    {
        // Whatever was left open, when the text was refused or broken.
        for (auto* child : children)
            delete child;
    }

    std::unique_ptr<juce::XmlElement> takeRoot() { return std::move (root); }

    bool addedNames() const noexcept { return ! names.empty(); }

    juce::String refusal;
    bool refusedOverALimit = false;

private:
    struct Open
    {
        std::unique_ptr<juce::XmlElement> element;
        size_t firstChild; // its children's start on the children stack
    };

    static TreeBuilder& self (void* userData) { return *static_cast<TreeBuilder*> (userData); }

    void refuse (const juce::String& text)
    {
        if (refusal.isEmpty())
            refusal = what + " " + text + " and was not read";

        XML_StopParser (parser, XML_FALSE);
    }

    void refuseOverLimit (const juce::String& text)
    {
        if (refusal.isEmpty())
            refusedOverALimit = true;

        refuse (text);
    }

    bool countElement()
    {
        if (++numElements <= limits.maxElements)
            return true;

        refuseOverLimit (tooManyElements (limits.maxElements));
        return false;
    }

    void addChild (juce::XmlElement* child)
    {
        if (open.empty())
            root.reset (child);
        else
            children.push_back (child);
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

        if (hasContent && ! open.empty() && countElement())
            addChild (juce::XmlElement::createTextElement (stringOf (text.data(), text.size())));

        text.clear();
    }

    // The name's one identifier for this text, or null when it would be one
    // name too many. The name is looked up through one reused buffer, so a
    // known name costs no allocation.
    const juce::Identifier* nameOf (const char* name)
    {
        key.assign (name);

        if (auto known = names.find (key); known != names.end())
            return &known->second;

        if ((int) names.size() >= limits.maxNames)
        {
            refuseOverLimit (tooManyNames (limits.maxNames));
            return nullptr;
        }

        return &names.emplace (key, juce::Identifier (juce::String::fromUTF8 (name))).first->second;
    }

    static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto& builder = self (userData);
        const auto& limits = builder.limits;

        // Expat may report a little more after it was stopped.
        if (builder.refusal.isNotEmpty())
            return;

        builder.flushText();

        if ((int) builder.open.size() >= limits.maxDepth)
        {
            builder.refuseOverLimit (tooDeep (limits.maxDepth));
            return;
        }

        if (! builder.countElement())
            return;

        auto* tagName = builder.nameOf (name);

        if (tagName == nullptr)
            return;

        auto element = std::make_unique<juce::XmlElement> (*tagName);
        int count = 0;

        for (auto** a = attributes; a[0] != nullptr; a += 2)
        {
            if (++count > limits.maxAttributes)
                return builder.refuseOverLimit (tooManyAttributesOnOne (limits.maxAttributes));

            if (++builder.numAttributes > limits.maxAttributesInAll)
                return builder.refuseOverLimit (tooManyAttributes (limits.maxAttributesInAll));

            auto* attributeName = builder.nameOf (a[0]);

            if (attributeName == nullptr)
                return;

            // Expat has refused duplicate names already.
            element->setAttribute (*attributeName, stringOf (a[1], std::strlen (a[1])));
        }

        builder.open.push_back ({std::move (element), builder.children.size()});
    }

    static void XMLCALL endElement (void* userData, const XML_Char*)
    {
        auto& builder = self (userData);

        if (builder.refusal.isNotEmpty())
            return;

        builder.flushText();

        if (builder.open.empty())
            return;

        auto closed = std::move (builder.open.back());
        builder.open.pop_back();

        auto& children = builder.children;

        while (children.size() > closed.firstChild)
        {
            closed.element->prependChildElement (children.back());
            children.pop_back();
        }

        builder.addChild (closed.element.release());
    }

    static void XMLCALL characters (void* userData, const XML_Char* s, int length)
    {
        auto& builder = self (userData);

        if (! builder.open.empty() && builder.refusal.isEmpty())
            builder.text.append (s, (size_t) length);
    }

    static void XMLCALL startCdata (void* userData) { self (userData).flushText(); }

    static void XMLCALL endCdata (void* userData) { self (userData).flushText (true); }

    static void XMLCALL entityDeclaration (void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        self (userData).refuse ("declares XML entities");
    }

    XML_Parser parser;
    juce::String what;
    OutsideXml::Limits limits;
    std::vector<Open> open;
    std::vector<juce::XmlElement*> children; // owned until handed to their element
    std::unique_ptr<juce::XmlElement> root;
    std::string text, key;
    std::unordered_map<std::string, juce::Identifier> names;
    int numElements = 0, numAttributes = 0;
};

struct ParserDeleter
{
    void operator() (XML_Parser p) const { XML_ParserFree (p); }
};

std::unique_ptr<juce::XmlElement> parseUtf8 (const char* bytes, size_t numBytes, const juce::String& what, juce::String* error, const OutsideXml::Limits& limits, bool* overLimit)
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

    // Names of texts read before and let go since are dropped from the
    // framework's pool first (it drops them itself only every half minute):
    // each new name this text brings moves every name in the pool, so a
    // pool grown by earlier texts would make this one cost what they did.
    juce::StringPool::getGlobalPool().garbageCollect();

    std::unique_ptr<juce::XmlElement> root;
    juce::String refusal;
    auto namesToLetGo = false;

    {
        TreeBuilder builder (parser.get(), what, limits);

        // XML_Parse takes an int length; the size limits keep real texts to
        // one piece, so expat never parses a token again across pieces.
        constexpr size_t piece = (size_t) 1 << 30;
        auto status = XML_STATUS_OK;

        for (size_t offset = 0; offset < numBytes && status == XML_STATUS_OK; offset += piece)
        {
            const auto length = std::min (piece, numBytes - offset);
            status = XML_Parse (parser.get(), bytes + offset, (int) length, offset + length == numBytes ? XML_TRUE : XML_FALSE);
        }

        if (builder.refusal.isNotEmpty())
            refusal = builder.refusal;
        else if (status != XML_STATUS_OK)
            refusal = what + " is not well-formed XML (line " + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser.get()))
                      + ", column " + juce::String ((juce::int64) XML_GetCurrentColumnNumber (parser.get())) + ": "
                      + XML_ErrorString (XML_GetErrorCode (parser.get())) + ") and was not read";
        else
            root = builder.takeRoot();

        namesToLetGo = refusal.isNotEmpty() && builder.addedNames();

        if (overLimit != nullptr)
            *overLimit = builder.refusedOverALimit;
    }

    // The names of a refused text are held by nothing now: the framework's
    // pool lets them go at once rather than at its next round.
    if (namesToLetGo)
        juce::StringPool::getGlobalPool().garbageCollect();

    if (refusal.isNotEmpty())
        return fail (refusal);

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

juce::String findLimitPassed (const juce::XmlElement& tree, size_t numBytes, const juce::String& what, const Limits& limits)
{
    if (numBytes > limits.maxBytes)
        return what + " would be larger than the limit of " + sizeText (limits.maxBytes);

    // The tree as the reader would build it again, in document order and
    // with its checks in the reader's order, so the first limit passed is
    // the one the reader would name.
    std::vector<std::pair<const juce::XmlElement*, int>> open{{&tree, 0}};
    std::unordered_set<std::string> names;
    int numElements = 0, numAttributes = 0;

    auto passed = [&what] (const juce::String& text)
    { return what + " " + text; };
    auto isNewNameTooMany = [&] (const juce::String& name)
    { return names.insert (name.toStdString()).second && (int) names.size() > limits.maxNames; };

    while (! open.empty())
    {
        const auto [element, depth] = open.back();
        open.pop_back();

        if (element->isTextElement())
        {
            if (element->getText().containsNonWhitespaceChars() && ++numElements > limits.maxElements)
                return passed (tooManyElements (limits.maxElements));

            continue;
        }

        if (depth >= limits.maxDepth)
            return passed (tooDeep (limits.maxDepth));

        if (++numElements > limits.maxElements)
            return passed (tooManyElements (limits.maxElements));

        if (isNewNameTooMany (element->getTagName()))
            return passed (tooManyNames (limits.maxNames));

        for (int i = 0; i < element->getNumAttributes(); ++i)
        {
            if (i + 1 > limits.maxAttributes)
                return passed (tooManyAttributesOnOne (limits.maxAttributes));

            if (++numAttributes > limits.maxAttributesInAll)
                return passed (tooManyAttributes (limits.maxAttributesInAll));

            if (isNewNameTooMany (element->getAttributeName (i)))
                return passed (tooManyNames (limits.maxNames));
        }

        const auto firstChild = open.size();

        for (auto* child = element->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            open.push_back ({child, depth + 1});

        std::reverse (open.begin() + (std::ptrdiff_t) firstChild, open.end());
    }

    return {};
}

std::unique_ptr<juce::XmlElement> parse (const void* data, size_t numBytes, const juce::String& what, juce::String* error, const Limits& limits, bool* overLimit)
{
    if (overLimit != nullptr)
        *overLimit = numBytes > limits.maxBytes;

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
        return parseUtf8 (text.toRawUTF8(), std::strlen (text.toRawUTF8()), what, error, limits, overLimit);
    }

    return parseUtf8 (bytes, numBytes, what, error, limits, overLimit);
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, const juce::String& what, juce::String* error, const Limits& limits, bool* overLimit)
{
    // Its own bytes: the framework's byte count decodes them, which goes
    // wrong on invalid UTF-8.
    return parse (text.toRawUTF8(), std::strlen (text.toRawUTF8()), what, error, limits, overLimit);
}

std::unique_ptr<juce::XmlElement> read (const juce::File& file, juce::String* error, const Limits& limits, bool* overLimit)
{
    const auto what = "the file " + file.getFullPathName();

    if (overLimit != nullptr)
        *overLimit = false;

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
    {
        if (overLimit != nullptr)
            *overLimit = true;

        return fail (tooLargeText (what, limits.maxBytes));
    }

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return fail (what + " could not be read");

    return parse (data.getData(), data.getSize(), what, error, limits, overLimit);
}
} // namespace OutsideXml
