// A reader of Turtle text from outside (LV2 states, bundle manifests) that
// holds it within limits before anything else reads it: its size, how deep
// blank nodes and collections nest, and how many terms it holds. It reads
// the part of Turtle that LV2 writers use and refuses the rest, and gives
// the statements back as a tree: blank nodes and collections are written
// inline, so nothing refers back to what holds it. Labelled blank nodes
// ("_:b0") are kept as names only.
//
// Its own recursion is bounded by the depth limit, so no text, however
// nested, can exhaust the stack.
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
    int maxDepth;         // blank nodes and collections inside one another
    std::size_t maxTerms; // every subject, predicate and object
};

struct Term
{
    enum class Kind
    {
        iri,          // text: the IRI, prefixed names expanded
        literal,      // text, datatype (numbers and booleans get theirs), language
        blankNode,    // index into Document::blankNodes
        collection,   // index into Document::collections
        labelledBlank // text: the label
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

// A subject with the properties one statement gives it ("s p o ; p o .").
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
// text's own; nothing, with error set, when the text is not in the part of
// Turtle read here or breaks a limit.
std::optional<Document> read (std::string_view text, const Limits& limits, const Prefixes& knownPrefixes, std::string& error);

namespace Names
{
constexpr const char* rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char* rdfs = "http://www.w3.org/2000/01/rdf-schema#";
constexpr const char* xsd = "http://www.w3.org/2001/XMLSchema#";
} // namespace Names
} // namespace Turtle
