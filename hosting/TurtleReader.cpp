/*
 * Reads Turtle text into a tree of statements and writes such a tree back as text. A read first
 * checks the text's length, zero bytes and nesting, then lets Serd parse it; its callbacks fill
 * one Reading with numbered nodes and with triples that refer to them, and count terms and
 * expanded bytes against the limits. Once the whole text has been accepted, TreeBuilder groups the
 * triples by subject and folds the reader's own blank nodes into inline nodes and collections. A
 * nested part lies in the Document's blankNodes or collections, where its Term finds it by index.
 */
#include "hosting/TurtleReader.h"

#include <serd/serd.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>

namespace Turtle
{
namespace
{
const std::string rdfFirst = std::string (Names::rdf) + "first";
const std::string rdfRest = std::string (Names::rdf) + "rest";
const std::string rdfNil = std::string (Names::rdf) + "nil";

// How deep the reader will recurse: the blank nodes ("[") and collections
// ("(") open at once, outside comments, strings and IRIs. The reader enters
// each one as it meets it, before anything in it reaches us, so this is
// counted before it reads. Where this count and the reader could see a byte
// otherwise (a quote or "<" where the grammar has none), the reader stops
// there with an error, so it never goes deeper than counted.
std::size_t deepestNesting (std::string_view text)
{
    std::size_t depth = 0, deepest = 0;
    const auto size = text.size();

    for (std::size_t i = 0; i < size; ++i)
    {
        const auto c = text[i];

        if (c == '#')
        {
            while (i < size && text[i] != '\n' && text[i] != '\r')
                ++i;
        }
        else if (c == '<')
        {
            // An escaped character is stepped over, so an escaped ">" does not end the IRI early
            // and expose brackets behind it to the count.
            while (++i < size && text[i] != '>')
                if (text[i] == '\\')
                    ++i;
        }
        else if (c == '"' || c == '\'')
        {
            const auto isLong = i + 2 < size && text[i + 1] == c && text[i + 2] == c;

            if (! isLong && i + 1 < size && text[i + 1] == c)
            {
                ++i; // the empty string
                continue;
            }

            i += isLong ? 3 : 1;

            for (; i < size; ++i)
            {
                if (text[i] == '\\')
                    ++i;
                else if (text[i] == c && (! isLong || (i + 2 < size && text[i + 1] == c && text[i + 2] == c)))
                    break;
            }

            // The loop stops at the first of three closing quotes; two more steps reach the last,
            // and the outer loop moves past it. A lone quote inside, as in """a"b""", does not end
            // the string.
            if (isLong)
                i += 2;
        }
        else if (c == '[' || c == '(')
        {
            deepest = std::max (deepest, ++depth);
        }
        else if ((c == ']' || c == ')') && depth > 0)
        {
            // A closing bracket without an open one is ignored, because the unsigned depth would
            // wrap round below zero.
            --depth;
        }
        else if (c == '\\')
        {
            ++i; // an escaped character of a prefixed name
        }
    }

    return deepest;
}

bool isIriCharacter (unsigned char c)
{
    static const auto allowed = []
    {
        std::array<bool, 256> table{};

        // Starts at 0x21, so zero, the control characters below it and the space stay refused.
        // Bytes from 0x80 up are accepted, which lets UTF-8 text through.
        for (int i = 0x21; i < 256; ++i)
            table[(std::size_t) i] = std::strchr ("<>\"{}|^`\\", i) == nullptr;

        return table;
    }();

    return allowed[c];
}

// A node as the framework's store keeps it.
struct Node
{
    Term::Kind kind = Term::Kind::iri; // iri, literal or labelledBlank
    std::string text, language;
    int datatype = -1; // a literal's: the number of its IRI's node

    // A blank node the reader named itself ("b1", "b2"...: a label of the
    // text's own of that form is renamed by it), made for "[...]" or "(...)".
    bool isAnonymous() const
    {
        // At least one digit must follow the "b": "b12" counts as the reader's own, "b" and "b1x"
        // do not.
        if (kind != Term::Kind::labelledBlank || text.size() < 2 || text[0] != 'b')
            return false;

        for (std::size_t i = 1; i < text.size(); ++i)
            if (text[i] < '0' || text[i] > '9')
                return false;

        return true;
    }
};

// A statement by the numbers of its nodes (Reading::nodes): each node is kept
// once, however often the text names it.
struct Triple
{
    int subject, predicate, object;
};

// What the callbacks gather from one text. An object serves a single read: env is made there and
// freed by the destructor, and neither the counters nor the nodes are reset.
class Reading
{
public:
    Reading (const Limits& limitsIn, const Prefixes& known, std::string& errorIn)
        : limits (limitsIn)
        , error (errorIn)
    {
        for (const auto& [name, iri] : known)
            prefixes[name] = iri;
    }

    ~Reading()
    {
        serd_env_free (env);
    }

    bool read (std::string_view text, const std::string& base)
    {
        if (text.size() > limits.maxBytes)
            return fail ("the text is longer than " + std::to_string (limits.maxBytes) + " bytes");

        // The parser gets a C string and would stop at a zero byte, dropping the rest without a
        // word.
        if (std::memchr (text.data(), 0, text.size()) != nullptr)
            return fail ("the text holds a zero byte");

        if (deepestNesting (text) > (std::size_t) limits.maxDepth)
            return fail ("blank nodes or collections are nested deeper than " + std::to_string (limits.maxDepth) + " levels");

        const auto baseNode = serd_node_from_substring (SERD_URI, (const uint8_t*) base.data(), base.size());
        env = serd_env_new (base.empty() ? nullptr : &baseNode);

        // A string_view need not end in a zero, which the parser requires; this copy must live
        // until the reading below is done.
        const std::string terminated (text);
        auto* reader = serd_reader_new (SERD_TURTLE, this, nullptr, onBase, onPrefix, onStatement, nullptr);
        serd_reader_set_error_sink (reader, onError, this);
        const auto status = serd_reader_read_string (reader, (const uint8_t*) terminated.c_str());
        serd_reader_free (reader);

        // The message recorded by a callback comes before the status: it is more exact, and
        // onError returns success after recording one.
        if (! error.empty())
            return false;

        if (status != SERD_SUCCESS)
            return fail ("the text cannot be read");

        return true;
    }

    // Never moved once kept, however many there are.
    std::deque<Node> nodes;
    std::vector<Triple> triples;
    // Both stay -1 until their IRI is first numbered; TreeBuilder then compares against a number
    // that no node has.
    int rdfFirstNode = -1, rdfRestNode = -1;

private:
    const Limits& limits;
    std::string& error;
    SerdEnv* env = nullptr;
    // Name without colon to full IRI. Expansion goes through this map alone; env serves for the
    // base.
    std::unordered_map<std::string, std::string> prefixes;
    std::size_t terms = 0, expandedBytes = 0;
    std::unordered_map<std::string, int> nodeNumbers;
    // The node's number, the node kept when it is new.
    int numberOf (Node&& node)
    {
        // A literal is never a subject, nor looked for: it is kept as it
        // comes, without a key of its (perhaps long) text.
        if (node.kind == Term::Kind::literal)
        {
            // Two equal literals therefore get two numbers, so literals cannot be compared by
            // number as IRIs can.
            nodes.push_back (std::move (node));
            return (int) nodes.size() - 1;
        }

        std::string key;
        key.reserve (node.text.size() + 1);
        // The kind goes in front as a digit, so an IRI and a blank node label with the same text
        // stay two nodes.
        key.append (1, char ('0' + (int) node.kind)).append (node.text);
        const auto [found, added] = nodeNumbers.try_emplace (std::move (key), (int) nodes.size());

        if (added)
        {
            if (node.kind == Term::Kind::iri && node.text == rdfFirst)
                rdfFirstNode = found->second;
            else if (node.kind == Term::Kind::iri && node.text == rdfRest)
                rdfRestNode = found->second;

            nodes.push_back (std::move (node));
        }

        return found->second;
    }

    bool fail (const std::string& message)
    {
        // The first message stays, since later ones may merely follow from it. The result is false
        // so that a caller can return it directly.
        if (error.empty())
            error = message;

        return false;
    }

    bool grow (std::size_t bytes)
    {
        // The sum runs over the whole text, because short names can stand for long IRIs: 1000 uses
        // of a prefix of 200 bytes add 200000 bytes before their suffixes.
        expandedBytes += bytes;

        if (expandedBytes > limits.maxExpandedBytes)
            return fail ("its IRIs and literals, prefixes expanded, are longer than " + std::to_string (limits.maxExpandedBytes) + " bytes");

        return true;
    }

    // An IRI as the framework's store makes it of a node: as it is when it
    // has a scheme, else resolved against the base; a prefixed name
    // expanded.
    bool iriOf (const SerdNode& node, std::string& iri)
    {
        if (node.type == SERD_CURIE)
        {
            const auto* text = (const char*) node.buf;
            // The first colon splits the name, so a suffix may hold more of them. For "ex:gain"
            // the name is "ex" and the suffix has 7 - 2 - 1 = 4 bytes; for ":gain" the name is
            // empty.
            const auto* colon = (const char*) std::memchr (text, ':', node.n_bytes);

            if (colon == nullptr)
                return fail ("a prefixed name without a colon");

            const std::string name (text, (std::size_t) (colon - text));
            const auto prefix = prefixes.find (name);

            if (prefix == prefixes.end())
                return fail ("unknown prefix \"" + name + "\"");

            const auto suffix = node.n_bytes - name.size() - 1;

            if (! grow (prefix->second.size() + suffix))
                return false;

            iri.reserve (prefix->second.size() + suffix);
            iri.assign (prefix->second).append (colon + 1, suffix);
        }
        else if (node.type == SERD_URI)
        {
            if (serd_uri_string_has_scheme (node.buf))
            {
                if (! grow (node.n_bytes))
                    return false;

                iri.assign ((const char*) node.buf, node.n_bytes);
            }
            else
            {
                SerdURI baseUri, resolved;
                serd_env_get_base_uri (env, &baseUri);
                auto absolute = serd_node_new_uri_from_node (&node, &baseUri, &resolved);
                const auto fits = grow (absolute.n_bytes);

                if (fits)
                    iri.assign ((const char*) absolute.buf, absolute.n_bytes);

                // The resolved node is ours to free, so the return for a text over the limit waits
                // until after this.
                serd_node_free (&absolute);

                if (! fits)
                    return false;
            }
        }
        else
        {
            return fail ("an IRI expected");
        }

        // Checked after expansion, so characters written as escapes and those from a known prefix
        // are caught too. writeIri relies on this, as it escapes nothing.
        for (auto c : iri)
            if (! isIriCharacter ((unsigned char) c))
                return fail (c == 0 ? "an escape of no character" : "a character no IRI may hold");

        return true;
    }

    bool nodeOf (const SerdNode& node, const SerdNode* datatype, const SerdNode* language, Node& out)
    {
        switch (node.type)
        {
            case SERD_URI:
            case SERD_CURIE:
                out.kind = Term::Kind::iri;
                return iriOf (node, out.text);
            case SERD_BLANK:
                out.kind = Term::Kind::labelledBlank;
                out.text.assign ((const char*) node.buf, node.n_bytes);
                return true;
            case SERD_LITERAL:
                out.kind = Term::Kind::literal;

                if (! grow (node.n_bytes))
                    return false;

                out.text.assign ((const char*) node.buf, node.n_bytes);

                // The raw text was checked for zero bytes before parsing, so one found here came
                // from an escape.
                if (std::memchr (out.text.data(), 0, out.text.size()) != nullptr)
                    return fail ("an escape of no character");

                if (datatype != nullptr && datatype->type != SERD_NOTHING)
                {
                    // The datatype becomes a node of its own, shared by the literals of that type,
                    // even if no triple refers to it.
                    Node type;

                    if (! iriOf (*datatype, type.text))
                        return false;

                    out.datatype = numberOf (std::move (type));
                }

                if (language != nullptr && language->type != SERD_NOTHING)
                    out.language.assign ((const char*) language->buf, language->n_bytes);

                return true;
            case SERD_NOTHING:
                break;
        }

        return fail ("a statement without a term");
    }

    // From here on relative IRIs resolve against the new base; nodes already kept were resolved
    // against the old one and do not change.
    static SerdStatus onBase (void* handle, const SerdNode* uri)
    {
        auto& self = *static_cast<Reading*> (handle);
        return serd_env_set_base_uri (self.env, uri);
    }

    // A prefix's IRI is resolved against the base when it is set, as the
    // framework's reader keeps it; a later one of the same name replaces it.
    static SerdStatus onPrefix (void* handle, const SerdNode* name, const SerdNode* uri)
    {
        auto& self = *static_cast<Reading*> (handle);
        std::string iri;

        if (uri->type != SERD_URI || ! self.iriOf (*uri, iri))
            return self.fail ("a prefix that is no IRI"), SERD_ERR_BAD_ARG;

        self.prefixes[std::string ((const char*) name->buf, name->n_bytes)] = std::move (iri);
        return SERD_SUCCESS;
    }

    static SerdStatus onStatement (void* handle, SerdStatementFlags, const SerdNode*, const SerdNode* subject, const SerdNode* predicate, const SerdNode* object, const SerdNode* datatype, const SerdNode* language)
    {
        auto& self = *static_cast<Reading*> (handle);

        // Since onError reports success to the parser, statements could still arrive after an
        // error; refusing them here keeps more nodes from piling up.
        if (! self.error.empty())
            return SERD_ERR_BAD_ARG;

        Node s, p, o;

        // A predicate that is no IRI fails without a message of its own; read then gives the
        // general one.
        if (! self.nodeOf (*subject, nullptr, nullptr, s) || ! self.nodeOf (*predicate, nullptr, nullptr, p) || p.kind != Term::Kind::iri
            || ! self.nodeOf (*object, datatype, language, o))
            return SERD_ERR_BAD_ARG;

        // Both values are taken before the next line moves s and p away. The braces there evaluate
        // from left to right, so subject, predicate and object are numbered in that order.
        const auto anonymousSubject = s.isAnonymous();
        const auto predicateBytes = p.text.size();
        const Triple triple{self.numberOf (std::move (s)), self.numberOf (std::move (p)), self.numberOf (std::move (o))};

        // Terms as they are written: a subject once for all it is given, a
        // predicate once for all its objects, a collection's element once.
        const auto sameSubject = ! self.triples.empty() && self.triples.back().subject == triple.subject;
        const auto inCollection = anonymousSubject && (triple.predicate == self.rdfFirstNode || triple.predicate == self.rdfRestNode);

        // The reader's own links of a collection are no text of it.
        if (inCollection)
            self.expandedBytes -= predicateBytes;

        // For "a b c , d ; e f ." the three statements count 3, 1 and 2, which makes the 6 terms
        // as written. In a collection the link to an element counts 1 and the link to the rest 0,
        // so "( x y )" adds 2.
        self.terms += inCollection ? (triple.predicate == self.rdfFirstNode ? 1 : 0)
                                   : (sameSubject ? 0 : 1) + (sameSubject && self.triples.back().predicate == triple.predicate ? 0 : 1) + 1;

        if (self.terms > self.limits.maxTerms)
            return self.fail ("more than " + std::to_string (self.limits.maxTerms) + " terms"), SERD_ERR_BAD_ARG;

        self.triples.push_back (triple);
        return SERD_SUCCESS;
    }

    static SerdStatus onError (void* handle, const SerdError* e)
    {
        auto& self = *static_cast<Reading*> (handle);
        char message[512];
        va_list args;
        va_copy (args, *e->args);
        std::vsnprintf (message, sizeof (message), e->fmt, args);
        va_end (args);

        std::string text (message);

        while (! text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();

        self.fail (text + " (line " + std::to_string (e->line) + ", column " + std::to_string (e->col) + ")");
        return SERD_SUCCESS;
    }
};

// The triples as a tree: every blank node the reader made for "[...]" is
// inline where it was written, every chain of them that is a list is a
// collection, and every other subject is a statement of its own, in the
// order the text first gives it.
class TreeBuilder
{
public:
    // A number of -1 becomes the largest std::size_t here, which equals no node's number, so a
    // text without collections has no list nodes.
    TreeBuilder (const Reading& r, Document& d)
        : nodes (r.nodes)
        , triples (r.triples)
        , document (d)
        , first ((std::size_t) r.rdfFirstNode)
        , rest ((std::size_t) r.rdfRestNode)
    {
    }

    // Groups the triples by subject with a counting sort. Subjects 0, 2, 0 among three nodes are
    // counted as start = 0, 2, 0, 1, summed to 0, 2, 2, 3, and give byStart = 0, 2, 1: node 0 owns
    // places 0 and 1, node 1 none, node 2 place 2.
    void build()
    {
        // Each subject's statements, in the text's order, by the subject's
        // number: start[n] .. start[n + 1] in byStart.
        start.assign (nodes.size() + 1, 0);
        inline_.assign (nodes.size(), false);
        std::vector<std::size_t> subjects;

        for (const auto& t : triples)
        {
            if (start[(std::size_t) t.subject + 1]++ == 0)
                subjects.push_back ((std::size_t) t.subject);

            // An anonymous node used as an object is written at that place, so it gets no
            // statement of its own below.
            if (nodes[(std::size_t) t.object].isAnonymous())
                inline_[(std::size_t) t.object] = true;
        }

        for (std::size_t n = 0; n < nodes.size(); ++n)
            start[n + 1] += start[n];

        byStart.resize (triples.size());
        // A copy serves as the write positions; start must keep the beginnings for propertiesFor
        // and isListNode.
        auto next = start;

        for (std::size_t i = 0; i < triples.size(); ++i)
            byStart[next[(std::size_t) triples[i].subject]++] = i;

        for (auto subject : subjects)
        {
            if (inline_[subject])
                continue;

            // A blank node written as a subject ("[ ... ] ." or "( ... ) ...")
            // is written back as "[]" with its properties beside it.
            Statement statement;

            if (nodes[subject].isAnonymous())
            {
                statement.subject.kind = Term::Kind::blankNode;
                statement.subject.index = (int) document.blankNodes.size();
                // The entry stays empty, as the properties go into the statement. It is added
                // before propertiesFor runs, which may append nodes of its own and would otherwise
                // take this index.
                document.blankNodes.emplace_back();
            }
            else
            {
                statement.subject = termOf (subject);
            }

            statement.properties = propertiesFor (subject);
            document.statements.push_back (std::move (statement));
        }
    }

private:
    const std::deque<Node>& nodes;
    const std::vector<Triple>& triples;
    Document& document;
    const std::size_t first, rest;
    std::vector<std::size_t> start, byStart;
    std::vector<bool> inline_;

    std::vector<Property> propertiesFor (std::size_t subject)
    {
        std::vector<Property> properties;
        properties.reserve (start[subject + 1] - start[subject]);

        for (auto i = start[subject]; i < start[subject + 1]; ++i)
        {
            const auto& t = triples[byStart[i]];
            properties.push_back ({nodes[(std::size_t) t.predicate].text, termOf ((std::size_t) t.object)});
        }

        return properties;
    }

    // A list node: its element and the node after it, and nothing else.
    bool isListNode (std::size_t node, std::size_t& element, std::size_t& next) const
    {
        // Exactly the two links, element first: a node with a third property, or with the links
        // the other way round, stays a plain blank node and keeps its properties as they are.
        if (! nodes[node].isAnonymous() || start[node + 1] - start[node] != 2)
            return false;

        const auto& a = triples[byStart[start[node]]];
        const auto& b = triples[byStart[start[node] + 1]];

        if ((std::size_t) a.predicate != first || (std::size_t) b.predicate != rest)
            return false;

        // Set only on success. The node is passed by value, so the loops can hand in next as both
        // the input and the output.
        element = (std::size_t) a.object;
        next = (std::size_t) b.object;
        return true;
    }

    bool isNil (std::size_t node) const { return nodes[node].kind == Term::Kind::iri && nodes[node].text == rdfNil; }

    // A chain counts as a list only if it ends in rdf:nil; nil alone is the empty list.
    bool isList (std::size_t head) const
    {
        std::size_t element = 0, next = head;

        for (;;)
        {
            if (isNil (next))
                return true;

            if (! isListNode (next, element, next))
                return false;
        }
    }

    Term termOf (std::size_t number)
    {
        const auto& node = nodes[number];
        Term term;
        term.kind = node.kind;

        // An rdf:nil named in the text as a subject or object becomes an empty collection and is
        // written back as "( )".
        if (isNil (number) || (node.isAnonymous() && isList (number)))
        {
            term.kind = Term::Kind::collection;
            std::vector<Term> items;
            std::size_t element = 0, next = number;

            std::size_t length = 0;

            while (isListNode (next, element, next))
                ++length;

            items.reserve (length);
            next = number;

            while (isListNode (next, element, next))
                items.push_back (termOf (element));

            // Taken after the items, because nested collections have added themselves by now. For
            // "( ( a ) b )" the inner one is 0 and the outer 1.
            term.index = (int) document.collections.size();
            document.collections.push_back (std::move (items));
        }
        else if (node.isAnonymous())
        {
            term.kind = Term::Kind::blankNode;
            auto properties = propertiesFor (number);
            term.index = (int) document.blankNodes.size();
            document.blankNodes.push_back ({std::move (properties)});
        }
        else
        {
            term.text = node.text;
            term.language = node.language;

            if (node.datatype >= 0)
                term.datatype = nodes[(std::size_t) node.datatype].text;
        }

        return term;
    }
};

void writeIri (std::string& out, const std::string& iri)
{
    out += '<';
    out += iri;
    out += '>';
}

void writeLiteral (std::string& out, const Term& literal)
{
    out += '"';

    for (auto c : literal.text)
    {
        // Unsigned, or the bytes of UTF-8 text could compare as below 0x20 and be escaped one by
        // one.
        const auto byte = (unsigned char) c;

        if (c == '"' || c == '\\')
            out.append ({'\\', c});
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (byte < 0x20 || byte == 0x7f)
        {
            char escape[8];
            std::snprintf (escape, sizeof (escape), "\\u%04X", byte);
            out += escape;
        }
        else
            out += c;
    }

    out += '"';

    if (! literal.language.empty())
        out.append ("@").append (literal.language);
    else if (! literal.datatype.empty())
        writeIri (out.append ("^^"), literal.datatype);
}

void writeTerm (std::string& out, const Document& document, const Term& term);

void writeProperties (std::string& out, const Document& document, const std::vector<Property>& properties, const char* separator)
{
    for (std::size_t i = 0; i < properties.size(); ++i)
    {
        if (i > 0)
            out += separator;

        // IRIs go out in full, so the text needs no prefix declarations.
        writeIri (out, properties[i].predicate);
        out += ' ';
        writeTerm (out, document, properties[i].object);
    }
}

void writeTerm (std::string& out, const Document& document, const Term& term)
{
    switch (term.kind)
    {
        case Term::Kind::iri:
            writeIri (out, term.text);
            break;
        case Term::Kind::literal:
            writeLiteral (out, term);
            break;
        case Term::Kind::labelledBlank:
            out.append ("_:").append (term.text);
            break;
        case Term::Kind::blankNode:
        {
            const auto& properties = document.blankNodes[(std::size_t) term.index].properties;

            if (properties.empty())
            {
                out += "[]";
                break;
            }

            out += "[ ";
            writeProperties (out, document, properties, " ; ");
            out += " ]";
            break;
        }
        case Term::Kind::collection:
            out += '(';

            for (const auto& item : document.collections[(std::size_t) term.index])
            {
                out += ' ';
                writeTerm (out, document, item);
            }

            out += " )";
            break;
    }
}
} // namespace

std::optional<Document> read (std::string_view text, const Limits& limits, const Prefixes& knownPrefixes, std::string& error, const std::string& base)
{
    // Must come first: Reading takes any text in error as a failure and keeps the first message,
    // so a leftover one would reject good input.
    error.clear();
    Reading reading (limits, knownPrefixes, error);

    if (! reading.read (text, base))
        return std::nullopt;

    Document document;
    TreeBuilder (reading, document).build();
    return document;
}

std::string write (const Document& document)
{
    std::string out;

    for (const auto& statement : document.statements)
    {
        writeTerm (out, document, statement.subject);
        // One property stays on the subject's line; several start on a line of their own, each
        // indented by a tab.
        out += statement.properties.size() > 1 ? "\n\t" : " ";
        writeProperties (out, document, statement.properties, " ;\n\t");
        out += " .\n";
    }

    return out;
}
} // namespace Turtle
