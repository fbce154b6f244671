#include "hosting/TurtleReader.h"

#include <cstdint>

namespace Turtle
{
namespace
{
bool isNameStart (unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

bool isNameChar (unsigned char c)
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit (char c)
{
    return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void appendUtf8 (std::string& out, std::uint32_t code)
{
    if (code < 0x80)
    {
        out += (char) code;
    }
    else if (code < 0x800)
    {
        out += (char) (0xc0 | (code >> 6));
        out += (char) (0x80 | (code & 0x3f));
    }
    else if (code < 0x10000)
    {
        out += (char) (0xe0 | (code >> 12));
        out += (char) (0x80 | ((code >> 6) & 0x3f));
        out += (char) (0x80 | (code & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (code >> 18));
        out += (char) (0x80 | ((code >> 12) & 0x3f));
        out += (char) (0x80 | ((code >> 6) & 0x3f));
        out += (char) (0x80 | (code & 0x3f));
    }
}

class Reader
{
public:
    Reader (std::string_view textIn, const Limits& limitsIn, const Prefixes& known, Document& documentIn, std::string& errorIn)
        : text (textIn)
        , limits (limitsIn)
        , prefixes (known)
        , document (documentIn)
        , error (errorIn)
    {
    }

    bool readDocument()
    {
        if (text.size() > limits.maxBytes)
            return fail ("the text is longer than " + std::to_string (limits.maxBytes) + " bytes");

        for (;;)
        {
            skipSpace();

            if (atEnd())
                return true;

            if (! (peek() == '@' ? readAtDirective() : startsWithKeyword ("PREFIX") || startsWithKeyword ("BASE") ? readSparqlDirective()
                                                                                                                  : readStatement()))
                return false;
        }
    }

private:
    std::string_view text;
    std::size_t pos = 0;
    const Limits& limits;
    Prefixes prefixes;
    Document& document;
    std::string& error;
    std::size_t terms = 0;
    int depth = 0;

    bool fail (const std::string& message)
    {
        if (error.empty())
            error = message + " (at byte " + std::to_string (pos) + ")";

        return false;
    }

    bool atEnd() const { return pos >= text.size(); }
    char peek (std::size_t ahead = 0) const { return pos + ahead < text.size() ? text[pos + ahead] : '\0'; }

    void skipSpace()
    {
        while (! atEnd())
        {
            const auto c = text[pos];

            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            {
                ++pos;
            }
            else if (c == '#')
            {
                while (! atEnd() && text[pos] != '\n' && text[pos] != '\r')
                    ++pos;
            }
            else
            {
                break;
            }
        }
    }

    bool expect (char c)
    {
        skipSpace();

        if (peek() != c)
            return fail (std::string ("'") + c + "' expected");

        ++pos;
        return true;
    }

    bool countTerm()
    {
        if (++terms > limits.maxTerms)
            return fail ("more than " + std::to_string (limits.maxTerms) + " terms");

        return true;
    }

    // A keyword (case ignored, as SPARQL's are) followed by white space.
    bool startsWithKeyword (std::string_view keyword) const
    {
        for (std::size_t i = 0; i < keyword.size(); ++i)
            if ((peek (i) | 0x20) != (keyword[i] | 0x20))
                return false;

        const auto after = peek (keyword.size());
        return after == ' ' || after == '\t' || after == '\r' || after == '\n';
    }

    // A word that stands alone ("a", "true"): not the start of a name.
    bool startsWithWord (std::string_view word) const
    {
        if (text.substr (pos, word.size()) != word)
            return false;

        const auto after = (unsigned char) peek (word.size());
        return ! isNameChar (after) && after != ':';
    }

    //==========================================================================
    bool readAtDirective()
    {
        ++pos;

        if (text.substr (pos, 6) == "prefix")
        {
            pos += 6;
            return readPrefixDeclaration() && expect ('.');
        }

        if (text.substr (pos, 4) == "base")
        {
            pos += 4;
            std::string base;
            return readIriRef (base) && expect ('.');
        }

        return fail ("unknown directive");
    }

    bool readSparqlDirective()
    {
        if ((peek() | 0x20) == 'p')
        {
            pos += 6;
            return readPrefixDeclaration();
        }

        pos += 4;
        std::string base;
        return readIriRef (base);
    }

    bool readPrefixDeclaration()
    {
        skipSpace();
        std::string name;

        if (! readPrefixName (name) || peek() != ':')
            return fail ("prefix name expected");

        ++pos;
        std::string iri;

        if (! readIriRef (iri))
            return false;

        for (auto& [known, expansion] : prefixes)
        {
            if (known == name)
            {
                expansion = iri;
                return true;
            }
        }

        prefixes.emplace_back (name, iri);
        return true;
    }

    bool readPrefixName (std::string& name)
    {
        const auto start = pos;

        if (! atEnd() && isNameStart ((unsigned char) peek()))
            while (! atEnd() && isNameChar ((unsigned char) peek()))
                ++pos;

        if (pos > start && text[pos - 1] == '.')
            return fail ("a prefix name ends with '.'");

        name.assign (text.substr (start, pos - start));
        return true;
    }

    bool readIriRef (std::string& iri)
    {
        skipSpace();

        if (peek() != '<')
            return fail ("IRI expected");

        ++pos;
        const auto start = pos;

        for (;; ++pos)
        {
            if (atEnd())
                return fail ("unterminated IRI");

            const auto c = (unsigned char) text[pos];

            if (c == '>')
                break;

            // Escapes and characters no IRI holds are refused rather than
            // read differently from the framework's reader.
            if (c <= 0x20 || c == '<' || c == '"' || c == '{' || c == '}' || c == '|' || c == '^' || c == '`' || c == '\\')
                return fail ("a character no IRI may hold");
        }

        iri.assign (text.substr (start, pos - start));
        ++pos;
        return true;
    }

    bool readPrefixedName (std::string& iri)
    {
        std::string name;

        if (! readPrefixName (name))
            return false;

        if (peek() != ':')
            return fail ("name expected");

        ++pos;
        const auto start = pos;

        while (! atEnd() && (isNameChar ((unsigned char) peek()) || peek() == ':'))
            ++pos;

        // A final dot ends the statement, not the name.
        while (pos > start && text[pos - 1] == '.')
            --pos;

        for (const auto& [known, expansion] : prefixes)
        {
            if (known == name)
            {
                iri = expansion;
                iri.append (text.substr (start, pos - start));
                return true;
            }
        }

        return fail ("unknown prefix \"" + name + "\"");
    }

    bool readIri (std::string& iri)
    {
        skipSpace();
        return peek() == '<' ? readIriRef (iri) : readPrefixedName (iri);
    }

    //==========================================================================
    bool readStatement()
    {
        Statement statement;

        if (! readSubject (statement.subject))
            return false;

        skipSpace();

        // "[ p o ] ." needs no more properties.
        if (! (statement.subject.kind == Term::Kind::blankNode && peek() == '.'))
            if (! readPredicateObjectList (statement.properties))
                return false;

        document.statements.push_back (std::move (statement));
        return expect ('.');
    }

    bool readSubject (Term& subject)
    {
        skipSpace();

        switch (peek())
        {
            case '[':
                return readBlankNode (subject);
            case '(':
                return readCollection (subject);
            case '_':
                return readLabelledBlank (subject);
            default:
                subject.kind = Term::Kind::iri;
                return countTerm() && readIri (subject.text);
        }
    }

    bool readPredicateObjectList (std::vector<Property>& properties)
    {
        for (;;)
        {
            Property first;

            if (! readVerb (first.predicate))
                return false;

            for (;;)
            {
                Property property;
                property.predicate = first.predicate;

                if (! readObject (property.object))
                    return false;

                properties.push_back (std::move (property));
                skipSpace();

                if (peek() != ',')
                    break;

                ++pos;
            }

            if (peek() != ';')
                return true;

            while (peek() == ';')
            {
                ++pos;
                skipSpace();
            }

            // A list may end with ';'.
            if (peek() == '.' || peek() == ']' || atEnd())
                return true;
        }
    }

    bool readVerb (std::string& predicate)
    {
        skipSpace();

        if (! countTerm())
            return false;

        if (startsWithWord ("a"))
        {
            ++pos;
            predicate = std::string (Names::rdf) + "type";
            return true;
        }

        return readIri (predicate);
    }

    bool readObject (Term& object)
    {
        skipSpace();

        if (! countTerm())
            return false;

        const auto c = peek();

        if (c == '[')
            return readBlankNode (object);

        if (c == '(')
            return readCollection (object);

        if (c == '_')
            return readLabelledBlank (object);

        if (c == '"' || c == '\'')
            return readStringLiteral (object);

        if (isDigit (c) || c == '+' || c == '-' || c == '.')
            return readNumber (object);

        if (startsWithWord ("true") || startsWithWord ("false"))
        {
            object.kind = Term::Kind::literal;
            object.text = peek() == 't' ? "true" : "false";
            object.datatype = std::string (Names::xsd) + "boolean";
            pos += object.text.size();
            return true;
        }

        object.kind = Term::Kind::iri;
        return readIri (object.text);
    }

    bool enter()
    {
        if (++depth > limits.maxDepth)
            return fail ("nested deeper than " + std::to_string (limits.maxDepth) + " levels");

        ++pos;
        return true;
    }

    bool readBlankNode (Term& term)
    {
        if (! enter())
            return false;

        term.kind = Term::Kind::blankNode;
        term.index = (int) document.blankNodes.size();
        document.blankNodes.emplace_back();

        std::vector<Property> properties;
        skipSpace();

        if (peek() != ']' && ! readPredicateObjectList (properties))
            return false;

        document.blankNodes[(std::size_t) term.index].properties = std::move (properties);
        --depth;
        return expect (']');
    }

    bool readCollection (Term& term)
    {
        if (! enter())
            return false;

        term.kind = Term::Kind::collection;
        term.index = (int) document.collections.size();
        document.collections.emplace_back();

        std::vector<Term> items;

        for (;;)
        {
            skipSpace();

            if (atEnd())
                return fail ("unterminated collection");

            if (peek() == ')')
                break;

            items.emplace_back();

            if (! readObject (items.back()))
                return false;
        }

        ++pos;
        document.collections[(std::size_t) term.index] = std::move (items);
        --depth;
        return true;
    }

    bool readLabelledBlank (Term& term)
    {
        if (peek (1) != ':')
            return fail ("blank node label expected");

        pos += 2;
        const auto start = pos;

        while (! atEnd() && isNameChar ((unsigned char) peek()))
            ++pos;

        while (pos > start && text[pos - 1] == '.')
            --pos;

        if (pos == start)
            return fail ("blank node label expected");

        term.kind = Term::Kind::labelledBlank;
        term.text.assign (text.substr (start, pos - start));
        return true;
    }

    bool readNumber (Term& term)
    {
        const auto start = pos;

        if (peek() == '+' || peek() == '-')
            ++pos;

        auto digits = 0;

        while (isDigit (peek()))
            ++pos, ++digits;

        auto isDecimal = false;

        if (peek() == '.' && isDigit (peek (1)))
        {
            isDecimal = true;
            ++pos;

            while (isDigit (peek()))
                ++pos, ++digits;
        }

        if (digits == 0)
            return fail ("number expected");

        auto isDouble = false;

        if (peek() == 'e' || peek() == 'E')
        {
            isDouble = true;
            ++pos;

            if (peek() == '+' || peek() == '-')
                ++pos;

            if (! isDigit (peek()))
                return fail ("exponent expected");

            while (isDigit (peek()))
                ++pos;
        }

        term.kind = Term::Kind::literal;
        term.text.assign (text.substr (start, pos - start));
        term.datatype = std::string (Names::xsd) + (isDouble ? "double" : isDecimal ? "decimal"
                                                                                    : "integer");
        return true;
    }

    bool readStringLiteral (Term& term)
    {
        const auto quote = peek();
        const auto isLong = peek (1) == quote && peek (2) == quote;
        pos += isLong ? 3 : 1;

        term.kind = Term::Kind::literal;
        auto& value = term.text;

        for (;;)
        {
            if (atEnd())
                return fail ("unterminated string");

            const auto c = text[pos];

            if (c == quote)
            {
                if (! isLong)
                {
                    ++pos;
                    break;
                }

                if (peek (1) == quote && peek (2) == quote)
                {
                    // """a"""" ends after the string's own last quote.
                    while (peek (3) == quote)
                        value += text[pos++];

                    pos += 3;
                    break;
                }
            }

            if (! isLong && (c == '\n' || c == '\r'))
                return fail ("a line end inside a short string");

            if (c == '\\')
            {
                if (! readEscape (value))
                    return false;

                continue;
            }

            value += c;
            ++pos;
        }

        if (peek() == '@')
        {
            ++pos;
            const auto start = pos;

            while ((peek() | 0x20) >= 'a' && (peek() | 0x20) <= 'z')
                ++pos;

            while (peek() == '-' && (isDigit (peek (1)) || ((peek (1) | 0x20) >= 'a' && (peek (1) | 0x20) <= 'z')))
            {
                ++pos;

                while (isDigit (peek()) || ((peek() | 0x20) >= 'a' && (peek() | 0x20) <= 'z'))
                    ++pos;
            }

            if (pos == start)
                return fail ("language tag expected");

            term.language.assign (text.substr (start, pos - start));
        }
        else if (peek() == '^' && peek (1) == '^')
        {
            pos += 2;

            if (! readIri (term.datatype))
                return false;
        }

        return true;
    }

    bool readEscape (std::string& value)
    {
        const auto kind = peek (1);
        pos += 2;

        switch (kind)
        {
            case 't':
                value += '\t';
                return true;
            case 'b':
                value += '\b';
                return true;
            case 'n':
                value += '\n';
                return true;
            case 'r':
                value += '\r';
                return true;
            case 'f':
                value += '\f';
                return true;
            case '"':
                value += '"';
                return true;
            case '\'':
                value += '\'';
                return true;
            case '\\':
                value += '\\';
                return true;
            case 'u':
            case 'U':
            {
                const auto count = kind == 'u' ? 4u : 8u;
                std::uint32_t code = 0;

                for (std::size_t i = 0; i < count; ++i)
                {
                    const auto h = peek (i);

                    if (! isHexDigit (h))
                        return fail ("bad \\u escape");

                    code = code * 16 + (std::uint32_t) (isDigit (h) ? h - '0' : (h | 0x20) - 'a' + 10);
                }

                // No zero, no surrogate halves, nothing beyond Unicode: the
                // value stays the UTF-8 text every reader takes it for.
                if (code == 0 || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
                    return fail ("an escape of no character");

                pos += count;
                appendUtf8 (value, code);
                return true;
            }
            default:
                return fail ("unknown escape");
        }
    }
};
} // namespace

std::optional<Document> read (std::string_view text, const Limits& limits, const Prefixes& knownPrefixes, std::string& error)
{
    error.clear();
    Document document;
    Reader reader (text, limits, knownPrefixes, document, error);

    if (! reader.readDocument())
        return std::nullopt;

    return document;
}
} // namespace Turtle
