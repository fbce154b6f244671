// Turtle text from outside (LV2 states, bundle manifests), read once, within
// limits, by the very reader the framework's LV2 libraries read Turtle with
// (the serd they carry, compiled into the program): whatever the text holds,
// the statements given back are those the framework would read from it, so
// a check of them cannot be passed by text that two readers read otherwise.
// What is handed on to the framework is then written anew from those
// statements (write below), never the outside bytes.
//
// The limits hold what reading may cost: the text's size; how deep blank
// nodes and collections nest (the reader recurses into each, and every level
// is refused before it is entered, so no text can exhaust the stack); how
// many terms it holds; and how long its IRIs and literals grow once each
// prefixed name is expanded (a short name for a long prefix would otherwise
// ask for gigabytes). Prefixes are looked up by hash, so the cost of reading
// grows with the text alone, whatever its shape.
//
// The statements are given back as a tree: the blank nodes and collections
// written inline are inline, so nothing refers back to what holds it.
// Labelled blank nodes ("_:x") are kept as names only. Any error the reader
// reports refuses the whole text: the framework's reader would keep what it
// read before it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Turtle
{
struct Limits
{
    std::size_t maxBytes;
    int maxDepth;                 // blank nodes and collections inside one another
    std::size_t maxTerms;         // every subject, predicate and object
    std::size_t maxExpandedBytes; // every IRI and literal as read, prefixes expanded
};

struct Term
{
    enum class Kind
    {
        iri,          // text: the IRI, prefixed names expanded, resolved against the base
        literal,      // text, datatype (numbers and booleans get theirs), language
        blankNode,    // index into Document::blankNodes
        collection,   // index into Document::collections ("()" is an empty one)
        labelledBlank // text: the label as the reader keeps it
    };

    Kind kind = Kind::iri;
    std::string text;
    std::string datatype;
    std::string language;
    int index = -1;
};

struct Property
{
    std::string predicate;
    Term object;
};

struct BlankNode
{
    std::vector<Property> properties;
};

// A subject with every property the text gives it, in the text's order.
struct Statement
{
    Term subject;
    std::vector<Property> properties;
};

struct Document
{
    std::vector<Statement> statements;
    std::vector<BlankNode> blankNodes;
    std::vector<std::vector<Term>> collections;
};

using Prefixes = std::vector<std::pair<std::string, std::string>>;

// The text read into a document, with the prefixes given known before the
// text's own and relative IRIs resolved against the base given (none when
// empty, as the framework reads states); nothing, with error set, when the
// reader finds an error in it or it breaks a limit. A byte-order mark at its
// start is read as that reader reads it.
std::optional<Document> read (std::string_view text, const Limits& limits, const Prefixes& knownPrefixes, std::string& error, const std::string& base = {});

// The document as Turtle text of one form: full IRIs in "<>", no "@base" or
// "@prefix", literals quoted with every character that needs it escaped,
// blank nodes and collections inline. Read again, it gives the same
// statements.
std::string write (const Document& document);

namespace Names
{
constexpr const char* rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char* rdfs = "http://www.w3.org/2000/01/rdf-schema#";
constexpr const char* xsd = "http://www.w3.org/2001/XMLSchema#";
} // namespace Names
} // namespace Turtle
