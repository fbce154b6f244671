/*
 * Decides whether LV2 state text may be handed on, and gives back text written anew from what was
 * read. makeSafe parses the text within limits into a Turtle::Document, has Shape::check compare
 * it with the few forms allowed, and writes the document out again; checkStatesWithin applies the
 * same value checks to a document the caller has already parsed. Both work through a Shape, which
 * refers to the document and to the caller's error string, so the first refusal leaves its reason
 * there and returns false up the whole call chain. Literals are judged by datatype first and then
 * by their text.
 */
#include "hosting/Lv2StateCheck.h"

#include "hosting/TurtleReader.h"

#include <cstdlib>

namespace Lv2StateCheck
{
namespace
{
using Turtle::Term;

const std::string rdfNs = Turtle::Names::rdf;
const std::string rdfsNs = Turtle::Names::rdfs;
const std::string xsdNs = Turtle::Names::xsd;
const std::string atomNs = "http://lv2plug.in/ns/ext/atom#";
const std::string lv2Ns = "http://lv2plug.in/ns/lv2core#";
const std::string psetNs = "http://lv2plug.in/ns/ext/presets#";
const std::string stateNs = "http://lv2plug.in/ns/ext/state#";
const std::string midiEvent = "http://lv2plug.in/ns/ext/midi#MidiEvent";

// The prefixes the framework's state reader knows before the text's own.
const Turtle::Prefixes& knownPrefixes()
{
    // Built once, at the first call, and shared by every later one.
    static const Turtle::Prefixes prefixes{{"atom", atomNs}, {"lv2", lv2Ns}, {"pset", psetNs}, {"rdf", rdfNs}, {"rdfs", rdfsNs}, {"state", stateNs}, {"xsd", xsdNs}};
    return prefixes;
}

// An optional sign and then at least one digit, nothing else: "-12" passes, while "", "+" and
// "1.0" do not.
bool isInteger (const std::string& text)
{
    std::size_t i = (! text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;

    // Catches both the empty text (0 == 0) and a lone sign (1 == 1), which the loop below would
    // let through without seeing a digit.
    if (i == text.size())
        return false;

    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;

    return true;
}

// The whole text must be one number as strtod reads it: for "1.5x" it stops after three of the
// four characters, so the ends differ. A zero character inside the text also stops it short.
bool isNumber (const std::string& text)
{
    // For an empty text strtod leaves end at the start, which is also the text's end, so without
    // this test it would count as a number.
    if (text.empty())
        return false;

    char* end = nullptr;
    std::strtod (text.c_str(), &end);
    return end == text.c_str() + text.size();
}

// White space may stand anywhere and is not counted; after the first "=" nothing but more "=" or
// white space may follow. "QUI=" gives 3 + 1 = 4 and passes, "QQ=" gives 2 + 1 = 3 and fails. An
// empty text passes, as a chunk of no bytes.
bool isBase64 (const std::string& text)
{
    std::size_t padding = 0, characters = 0;

    for (auto c : text)
    {
        if (c == '=')
            ++padding;
        else if (padding > 0)
            return false;
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
            ++characters;
        else if (c != '\n' && c != '\r' && c != ' ' && c != '\t')
            return false;
    }

    return padding <= 2 && (characters + padding) % 4 == 0;
}

// Two digits make a byte, so "903C7F" passes as three bytes and "903" fails on its odd length. An
// empty text passes.
bool isHex (const std::string& text)
{
    if (text.size() % 2 != 0)
        return false;

    for (auto c : text)
        if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;

    return true;
}

// The atom a literal becomes, by its datatype, as the atom libraries read it.
enum class Scalar
{
    text,    // a string or a literal of another datatype
    integer, // Int, Long
    real,    // Float, Double
    boolean,
    chunk,
    path,
    midi
};

// Outside the XSD namespace only two datatypes are told apart, by their whole IRI; everything
// else, a literal without a datatype included, is text. An XSD type not named below, such as
// string, is text too.
Scalar scalarOf (const Term& literal)
{
    const auto& type = literal.datatype;

    if (type.empty() || type.compare (0, xsdNs.size(), xsdNs) != 0)
        return type == atomNs + "Path" ? Scalar::path : type == midiEvent ? Scalar::midi
                                                                          : Scalar::text;

    // What follows the namespace: "decimal" for xsd:decimal, which is then a real.
    const auto name = type.substr (xsdNs.size());

    if (name == "int" || name == "integer" || name == "long")
        return Scalar::integer;

    if (name == "float" || name == "decimal" || name == "double")
        return Scalar::real;

    if (name == "boolean")
        return Scalar::boolean;

    if (name == "base64Binary")
        return Scalar::chunk;

    return Scalar::text;
}

// The atom types whose body has a fixed size, and what a vector of them
// holds.
bool isFixedSizeAtom (const std::string& type)
{
    // The whole IRI is compared, so a type of the same name in another namespace does not count.
    for (auto* name : {"Int", "Long", "Float", "Double", "Bool", "URID"})
        if (type == atomNs + name)
            return true;

    return false;
}

// Made for a single check: it keeps references only, so the document and the error string must
// outlive it. Refusals are written to the error string and nothing is written on success.
class Shape
{
public:
    Shape (const Turtle::Document& d, std::string& e)
        : document (d)
        , error (e)
    {
    }

    // Accepts exactly one subject that is one preset for one plug-in; any property not handled
    // here is refused. Label and state may be missing, and ports may be any number. With an empty
    // pluginUri the preset may name any plug-in.
    bool check (const std::string& pluginUri)
    {
        if (document.statements.size() != 1)
            return refuse (document.statements.empty() ? "it holds no preset" : "it holds more than one subject");

        const auto& statement = document.statements.front();

        if (statement.subject.kind != Term::Kind::iri)
            return refuse ("its subject is no IRI");

        // Each counter is raised inside the condition that tests it, so a second occurrence makes
        // it 2 and is refused on the spot. A missing one is found only after the loop.
        auto types = 0, appliesTo = 0, labels = 0, states = 0;

        for (const auto& property : statement.properties)
        {
            const auto& p = property.predicate;
            const auto& o = property.object;

            if (p == rdfNs + "type")
            {
                if (o.kind != Term::Kind::iri || o.text != psetNs + "Preset" || ++types > 1)
                    return refuse ("its subject is not one preset");
            }
            else if (p == lv2Ns + "appliesTo")
            {
                if (o.kind != Term::Kind::iri || ++appliesTo > 1)
                    return refuse ("it does not name one plug-in");

                if (! pluginUri.empty() && o.text != pluginUri)
                    return refuse ("it was saved by another plug-in (" + o.text + ")");
            }
            else if (p == rdfsNs + "label")
            {
                if (o.kind != Term::Kind::literal || scalarOf (o) != Scalar::text || ++labels > 1)
                    return refuse ("its label is not one text");
            }
            else if (p == lv2Ns + "port")
            {
                if (! checkPort (o))
                    return false;
            }
            else if (p == stateNs + "state")
            {
                // The kind is tested before node() is called, as node() takes the term's index on
                // trust. The properties inside may have any predicate; only their values are
                // checked.
                if (o.kind != Term::Kind::blankNode || ++states > 1)
                    return refuse ("its plug-in state is not one set of properties");

                for (const auto& value : node (o).properties)
                    if (! checkValue (value.object))
                        return false;
            }
            else
            {
                return refuse ("its preset has an unknown property " + p);
            }
        }

        // Duplicates have been refused already, so a count other than 1 here means 0.
        if (types != 1 || appliesTo != 1)
            return refuse (types != 1 ? "it holds no preset" : "it does not name its plug-in");

        return true;
    }

    // Every state and every port value a bundle's file holds, wherever it
    // holds one (a preset's, a plug-in's default state): the framework's
    // host reads them as it reads a state's.
    bool checkStatesWithin()
    {
        // Blank nodes are kept in one flat list, so going through it after the statements finds a
        // state at any nesting without following the references.
        for (const auto& statement : document.statements)
            if (! checkStatesAmong (statement.properties))
                return false;

        for (const auto& blank : document.blankNodes)
            if (! checkStatesAmong (blank.properties))
                return false;

        return true;
    }

private:
    const Turtle::Document& document;
    std::string& error;

    // Unlike check(), this lets every property pass but states and port values, since a bundle's
    // file describes much else. A port value of "0.5" typed xsd:decimal passes; the same text
    // without a datatype is text and is refused.
    bool checkStatesAmong (const std::vector<Turtle::Property>& properties)
    {
        for (const auto& property : properties)
        {
            const auto& o = property.object;

            if (property.predicate == stateNs + "state")
            {
                if (o.kind != Term::Kind::blankNode)
                    return refuse ("a plug-in state is not a set of properties");

                for (const auto& value : node (o).properties)
                    if (! checkValue (value.object))
                        return false;
            }
            else if (property.predicate == psetNs + "value" && ! (o.kind == Term::Kind::literal && isNumberOfItsType (o)))
            {
                return refuse ("a port's value is not a number");
            }
        }

        return true;
    }

    // Returns false so that a caller can set the reason and leave in one statement. Callers return
    // at once, so a later reason does not replace the first.
    bool refuse (const std::string& why)
    {
        error = why;
        return false;
    }

    // Neither accessor checks the index: the caller must have seen that the term is a blankNode
    // for node(), or a collection for items().
    const Turtle::BlankNode& node (const Term& t) const { return document.blankNodes[(std::size_t) t.index]; }
    const std::vector<Term>& items (const Term& t) const { return document.collections[(std::size_t) t.index]; }

    // The framework's host turns Float, Double, Int and Long into a port's
    // value, each read with its own size; anything else it reads as 0.
    bool checkPort (const Term& port)
    {
        if (port.kind != Term::Kind::blankNode)
            return refuse ("a port is not a symbol and a value");

        // Two symbols or two values pass the loop and are refused by the counts after it.
        auto symbols = 0, values = 0;

        for (const auto& property : node (port).properties)
        {
            const auto& o = property.object;

            // The symbol must be a plain literal: even xsd:string, which scalarOf takes as text,
            // is refused here by the empty datatype asked for. A term failing this test falls to
            // the value test and then to the refusal.
            if (property.predicate == lv2Ns + "symbol" && o.kind == Term::Kind::literal && scalarOf (o) == Scalar::text && o.datatype.empty() && ! o.text.empty())
                ++symbols;
            else if (property.predicate == psetNs + "value" && o.kind == Term::Kind::literal && isNumberOfItsType (o))
                ++values;
            else
                return refuse ("a port's value is not a number");
        }

        if (symbols != 1 || values != 1)
            return refuse ("a port is not a symbol and a value");

        return true;
    }

    // False for whatever is neither integer nor real, so a boolean is no port value. "12.5" passes
    // as xsd:float but not as xsd:int.
    static bool isNumberOfItsType (const Term& literal)
    {
        switch (scalarOf (literal))
        {
            case Scalar::integer:
                return isInteger (literal.text);
            case Scalar::real:
                return isNumber (literal.text);
            default:
                return false;
        }
    }

    bool checkLiteral (const Term& literal)
    {
        // Only kinds whose text must have a certain form are examined; a boolean, a path or a text
        // is accepted whatever it says.
        switch (scalarOf (literal))
        {
            case Scalar::integer:
            case Scalar::real:
                if (! isNumberOfItsType (literal))
                    return refuse ("a state value is not the number its type says");
                return true;
            case Scalar::chunk:
                if (! isBase64 (literal.text))
                    return refuse ("a state value is not the base-64 its type says");
                return true;
            case Scalar::midi:
                if (! isHex (literal.text))
                    return refuse ("a MIDI event in the state is not hexadecimal bytes");
                return true;
            case Scalar::boolean:
            case Scalar::path:
            case Scalar::text:
                return true;
        }

        return true;
    }

    // Calls itself through checkAtom for nested atoms, so the recursion goes as deep as the
    // document nests.
    bool checkValue (const Term& value)
    {
        switch (value.kind)
        {
            case Term::Kind::literal:
                return checkLiteral (value);
            case Term::Kind::iri:
                // In Turtle an empty list is the IRI rdf:nil, so it arrives here as an IRI and not
                // as a collection.
                if (value.text == rdfNs + "nil")
                    return refuse ("a state value is the empty list");
                return true;
            case Term::Kind::blankNode:
                return checkAtom (node (value));
            // Tuples, vectors and sequences have their list taken by checkAtom through items(); a
            // collection that reaches this point stands on its own, as does one placed directly in
            // a tuple.
            case Term::Kind::collection:
                return refuse ("a state value is a list outside a tuple");
            case Term::Kind::labelledBlank:
                return refuse ("a state value refers to a named blank node");
        }

        return false;
    }

    // A blank node is an atom in one of the forms the atom libraries write:
    // tuple, vector, sequence, chunk of bytes, or object.
    bool checkAtom (const Turtle::BlankNode& atom)
    {
        // These point into the atom's own properties, which lets the object case below recognise
        // the type by its address.
        const Term* type = nullptr;
        const Term* value = nullptr;
        const Term* childType = nullptr;

        for (const auto& property : atom.properties)
        {
            const auto& p = property.predicate;
            // Picks which of the three pointers this property fills; null for any other predicate,
            // which is left for the checks below.
            const auto** slot = p == rdfNs + "type" ? &type : p == rdfNs + "value"    ? &value
                                                          : p == atomNs + "childType" ? &childType
                                                                                      : nullptr;

            if (slot != nullptr)
            {
                if (*slot != nullptr)
                    return refuse ("an atom in the state has two of " + p);

                *slot = &property.object;
            }
        }

        if (type != nullptr && type->kind != Term::Kind::iri)
            return refuse ("an atom's type in the state is no IRI");

        const auto typeName = type != nullptr ? type->text : std::string();
        // Duplicates are refused above, so the number of properties is enough to exclude
        // strangers: a tuple has exactly 2, and a vector 3 with its childType.
        const auto onlyTypeValue = [&] (std::size_t extra)
        { return atom.properties.size() == 2 + extra && value != nullptr && type != nullptr; };

        if (typeName == atomNs + "Tuple" || typeName == atomNs + "Vector" || typeName == atomNs + "Sequence")
        {
            const auto isVector = typeName == atomNs + "Vector";

            if (! onlyTypeValue (isVector ? 1 : 0) || (isVector && childType == nullptr) || value->kind != Term::Kind::collection)
                return refuse ("a " + typeName.substr (atomNs.size()) + " in the state is not a type and a list");

            if (isVector)
                return checkVector (*childType, items (*value));

            // A tuple's items are any values, nested atoms included; a sequence's must be events.
            // An empty list passes.
            for (const auto& item : items (*value))
                if (! (typeName == atomNs + "Tuple" ? checkValue (item) : checkEvent (item)))
                    return false;

            return true;
        }

        // Reached only for types other than the three lists. A base-64 value typed atom:Int is
        // refused, one typed atom:Chunk or with a type outside the atom namespace goes on to have
        // its text checked.
        if (value != nullptr && value->kind == Term::Kind::literal && value->datatype == xsdNs + "base64Binary")
        {
            // A chunk of bytes of the type named: the plug-in reads as many
            // bytes as the type has, whatever the chunk holds.
            if (! onlyTypeValue (0) || (typeName.compare (0, atomNs.size(), atomNs) == 0 && typeName != atomNs + "Chunk"))
                return refuse ("a chunk of bytes in the state has a type of its own size");

            return checkLiteral (*value);
        }

        // Vectors have returned by now, and an element type belongs to nothing else.
        if (childType != nullptr)
            return refuse ("an object in the state has an element type");

        // What remains is an object, with or without a type. Its type was checked as an IRI above
        // and is skipped by address; each other property, an rdf:value too, must be a value in its
        // own right.
        for (const auto& property : atom.properties)
            if (&property.object != type && ! checkValue (property.object))
                return false;

        return true;
    }

    // An empty list passes once the element type is accepted.
    bool checkVector (const Term& childType, const std::vector<Term>& elements)
    {
        if (childType.kind != Term::Kind::iri || ! isFixedSizeAtom (childType.text))
            return refuse ("a vector in the state has no element type of a fixed size");

        const auto child = childType.text.substr (atomNs.size());

        for (const auto& element : elements)
        {
            // Each element is read as the atom its own form gives; it must
            // be the vector's type, or the vector's bytes are not its count
            // of elements.
            auto fits = false;

            if (element.kind == Term::Kind::iri)
                fits = child == "URID" && element.text != rdfNs + "nil" && element.text.compare (0, 7, "file://") != 0;
            else if (element.kind == Term::Kind::literal)
            {
                const auto& type = element.datatype;
                // Stricter than scalarOf, which puts sizes together: xsd:integer fits Int but not
                // Long, and xsd:decimal fits Float but not Double. So "5" typed xsd:integer in a
                // vector of Long is refused.
                fits = (child == "Int" && (type == xsdNs + "int" || type == xsdNs + "integer") && isInteger (element.text))
                       || (child == "Long" && type == xsdNs + "long" && isInteger (element.text))
                       || (child == "Float" && (type == xsdNs + "float" || type == xsdNs + "decimal") && isNumber (element.text))
                       || (child == "Double" && type == xsdNs + "double" && isNumber (element.text))
                       || (child == "Bool" && type == xsdNs + "boolean");
            }

            if (! fits)
                return refuse ("a vector's element in the state is not of the vector's type");
        }

        return true;
    }

    // Exactly one time and one value. Frame and beat time share a slot, so an event with both is
    // refused like one with two of the same, and so is any other property.
    bool checkEvent (const Term& event)
    {
        if (event.kind != Term::Kind::blankNode)
            return refuse ("an event in the state is not a time and a value");

        const Term* time = nullptr;
        const Term* value = nullptr;

        for (const auto& property : node (event).properties)
        {
            const auto& p = property.predicate;
            const auto** slot = (p == atomNs + "frameTime" || p == atomNs + "beatTime") ? &time : p == rdfNs + "value" ? &value
                                                                                                                       : nullptr;

            if (slot == nullptr || *slot != nullptr)
                return refuse ("an event in the state is not a time and a value");

            *slot = &property.object;
        }

        // The time is judged by its text alone, not by its datatype; the value may be any atom,
        // nested ones included.
        if (time == nullptr || value == nullptr || time->kind != Term::Kind::literal || ! isNumber (time->text))
            return refuse ("an event in the state is not a time and a value");

        return checkValue (*value);
    }
};
} // namespace

// For a document parsed by the caller, whose limits then apply; error is written only on a
// refusal.
bool checkStatesWithin (const Turtle::Document& document, std::string& error)
{
    return Shape (document, error).checkStatesWithin();
}

// Nothing is returned, with error set, when the text cannot be read or its shape is refused. An
// empty pluginUri leaves out the comparison with the plug-in named in the text.
std::optional<std::string> makeSafe (std::string_view text, const std::string& pluginUri, std::string& error)
{
    std::string readError;
    // The limits apply while reading, before the checks recurse through the result.
    const auto document = Turtle::read (text, {maxBytes, maxDepth, maxTerms, maxExpandedBytes}, knownPrefixes(), readError);

    if (! document.has_value())
    {
        error = "the LV2 state is no Turtle text the program reads: " + readError;
        return std::nullopt;
    }

    if (! Shape (*document, error).check (pluginUri))
    {
        // check() has left its bare reason in the same string; it is read here before being
        // replaced by the full sentence.
        error = "the LV2 state is not one the program hands on: " + error;
        return std::nullopt;
    }

    // Written from the checked document, so the caller's own text is never what is handed on.
    return Turtle::write (*document);
}
} // namespace Lv2StateCheck
