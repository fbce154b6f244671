// What the state check hands to the framework's hosting: the same parts the
// state carried, in the form the framework writes itself, or the state as it
// was for the program's own plug-ins.
#include "common/TestPatches.h"
#include "hosting/PluginStateCheck.h"

#include <gtest/gtest.h>

namespace
{
// The generator is seeded by the caller, so the same size and seed give the same bytes on every
// run and a failing comparison can be repeated.
juce::MemoryBlock bytesOf (int size, int seed)
{
    // The block is sized first and its contents are not cleared; the loop below has to write each
    // byte before the block is used. A size of 0 skips the loop and gives an empty block.
    juce::MemoryBlock block ((size_t) size);
    juce::Random random (seed);

    // nextInt (256) yields 0 to 255, so zero bytes and bytes above 127 can occur too, which a
    // plain text could not carry and which the encoding therefore has to bring through.
    for (int i = 0; i < size; ++i)
        static_cast<juce::uint8*> (block.getData())[i] = (juce::uint8) random.nextInt (256);

    return block;
}

// A base-64 text wrapped over lines, as an editor or another writer leaves it.
juce::String wrapped (const juce::MemoryBlock& block)
{
    // This is the framework's own encoding, not the standard one: the byte count in decimal, a
    // dot, then one character for 6 bits. 77 bytes become "77." and 103 characters, 106 in all.
    // Decoding needs the count and the dot, so a standard base-64 text would not do here.
    const auto text = block.toBase64Encoding();
    juce::String lines;

    // Each line takes up to 60 characters, and substring stops at the end of the text, so the last
    // line may be shorter: 106 characters give lines of 60 and 46. The first break falls before
    // the byte count, so white space comes before the number as well as between the data
    // characters.
    for (int i = 0; i < text.length(); i += 60)
        lines << "\n    " << text.substring (i, i + 60);

    // The closing line break and indent put white space before the end tag too, so the part's text
    // has it at both ends.
    return lines + "\n  ";
}
} // namespace

// The test goes full circle: known bytes are encoded into hand-written XML, passed through
// makeSafe, read back with the framework's own reader and decoded, then compared with the bytes it
// began with.
TEST (PluginStateCheck, AVst3StateIsHandedOnAsItsOwnPartsInTheFrameworksForm)
{
    // The two parts differ in size and seed, so parts that were swapped or cut short would not
    // compare equal. Wrapped, the 3000 bytes are 4005 characters on 67 lines.
    const auto component = bytesOf (3000, 1);
    const auto controller = bytesOf (77, 2);

    struct Case
    {
        const char* what;
        juce::String text;
        // These say what the result must hold, not what the input holds: the case with a blank
        // IEditController has the element in its text but false here, because the part is dropped.
        bool hasComponent, hasController;
    };

    // The first case has a declaration, a comment, an attribute and a foreign element around the
    // two parts. The last one has a root of another name, and its part must still come out under
    // the usual root.
    const Case cases[] = {
        {"both parts, wrapped, among other things",
         "<?xml version=\"1.0\"?>\n<!-- written by hand -->\n<VST3PluginState extra=\"1\">\n  <Other>kept out</Other>\n  <IComponent>" + wrapped (component)
             + "</IComponent>\n  <IEditController>" + wrapped (controller) + "</IEditController>\n</VST3PluginState>",
         true,
         true},
        {"the component alone", "<VST3PluginState><IComponent>" + component.toBase64Encoding() + "</IComponent></VST3PluginState>", true, false},
        {"an empty controller part, which the framework leaves alone",
         "<VST3PluginState><IComponent>" + component.toBase64Encoding() + "</IComponent><IEditController>  </IEditController></VST3PluginState>",
         true,
         false},
        {"another root, as the framework reads it", "<Anything><IEditController>" + controller.toBase64Encoding() + "</IEditController></Anything>", false, true},
    };

    // Cases are independent: each has its own error text and result, and the trace names the case
    // when a check fails.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String error;
        const auto safe = PluginStateCheck::makeSafe ("VST3", binaryXmlOfText (c.text.toStdString()), error);
        // This has to be an assertion that leaves the test, since the lines below dereference the
        // optional. A refusal leaves it empty and puts the reason in error.
        ASSERT_TRUE (safe.has_value()) << error;

        // The result is expected in the framework's binary form of XML, with its header before the
        // text. Plain XML text would give a null pointer here, which the next line catches before
        // the element is used.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (safe->getData(), (int) safe->getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "VST3PluginState");
        // The count is what shows that foreign children are gone: the first case goes in with
        // three elements and must come out with 2, the component alone with 1.
        EXPECT_EQ (xml->getNumChildElements(), (c.hasComponent ? 1 : 0) + (c.hasController ? 1 : 0));

        // The tuples hold pointers to the two blocks, so the 3000 bytes are not copied for each
        // case, and one loop body serves both parts.
        for (auto [part, expected, present] : {std::tuple{"IComponent", &component, c.hasComponent}, std::tuple{"IEditController", &controller, c.hasController}})
        {
            juce::MemoryBlock decoded;
            EXPECT_EQ (xml->getChildByName (part) != nullptr, present) << part;
            // A missing child gives the empty default text, which has no dot and so fails to
            // decode. The same flag therefore answers both whether the element exists and whether
            // it decodes.
            EXPECT_EQ (decoded.fromBase64Encoding (xml->getChildElementAllSubText (part, {})), present) << part;

            if (present)
                EXPECT_EQ (decoded, *expected) << part;
        }
    }

    // The program's own plug-ins read their states with the checked readers;
    // an empty state is nothing to check.
    juce::String error;
    const juce::MemoryBlock anything ("<?"
                                      "?><P n=\"\"><?"
                                      "?>o",
                                      15);
    // For this format name the very same bytes must come back, though they are not the binary XML
    // that the VST3 cases above hand in.
    EXPECT_EQ (PluginStateCheck::makeSafe ("Built-In", anything, error), std::optional<juce::MemoryBlock> (anything));
    // An empty state gives an optional that holds an empty block, not an empty optional, which
    // would mean a refusal. Callers can tell the two apart only by has_value.
    EXPECT_EQ (PluginStateCheck::makeSafe ("VST3", {}, error), std::optional<juce::MemoryBlock> (juce::MemoryBlock()));
    EXPECT_EQ (PluginStateCheck::makeSafe ("VST", {}, error), std::optional<juce::MemoryBlock> (juce::MemoryBlock()));
}

namespace
{
// A state as the framework's LV2 host writes one, for the test gain, with
// the property values its atom libraries write.
juce::String gainState (const juce::String& ports, const juce::String& properties)
{
    // The pieces must fit together as Turtle: ports end in a semicolon, properties do not, and the
    // full stop is added here. With no properties the last semicolon stands before the full stop,
    // which Turtle allows. As the text ends with a finished statement, a case can append another
    // one directly.
    return "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
           "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
           "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n"
           "<urn:plexa:test:gain/savedState>\n\ta pset:Preset ;\n\tlv2:appliesTo <urn:plexa:test:gain> ;\n"
           + ports + properties + " .\n";
}

juce::String port (const juce::String& symbol, const juce::String& value)
{
    // The symbol is quoted here but the value goes in as it is, so the caller writes whole Turtle
    // terms: 0.5 is a decimal, "2"^^xsd:int needs its own quotes and type, and a bracketed node
    // works as well.
    return "\tlv2:port [\n\t\tlv2:symbol \"" + symbol + "\" ;\n\t\tpset:value " + value + "\n\t] ;\n";
}

juce::String stateOf (const juce::String& properties)
{
    // Several properties have to be joined with semicolons by the caller, the last one without.
    // Nothing follows the closing bracket because gainState adds the full stop.
    return "\tstate:state [\n" + properties + "\n\t]";
}

juce::String nested (int levels)
{
    // nested (2) gives [ <urn:x> [ <urn:x> 1 ] ]. stateOf puts one more bracket around this, so
    // the case of 17 levels has 18 open brackets at its innermost value.
    return juce::String::repeatedString ("[ <urn:x> ", levels) + "1" + juce::String::repeatedString (" ]", levels);
}

juce::MemoryBlock bytesOf (const juce::String& text)
{
    // The size leaves out the terminating zero. Including it would turn each state into the one
    // with a zero byte at the end, which is refused as no text.
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}
} // namespace

// A table of states comes first, each either rewritten or refused with a given reason; then states
// that are not text at all, then the empty state and a call that names no plug-in. Some short
// cases use lv2: or state: without declaring them, and one of those must be accepted, so the check
// has to know these prefixes itself, while nope: is refused.
TEST (PluginStateCheck, AnLv2StateReachesTheFrameworkOnlyInTheShapeItsHostWrites)
{
    // The three values are a decimal, a typed integer and a double, so the cases built on these
    // ports also need the three ways of writing a number to be accepted.
    const auto ports = port ("gain", "0.5") + port ("reported_latency", "\"2\"^^xsd:int") + port ("other", "1.0e0");
    // One copy, 1,000,000 bytes, stays under the limit of 2,000,000 bytes that the refusal names;
    // three copies make 3,000,000 and go over it.
    const auto longText = juce::String::repeatedString ("abcdefghij", 100000); // a megabyte

    struct Case
    {
        const char* what;
        juce::String text;
        const char* refusal; // nullptr: handed on, written anew
    };

    // The prefix that grows shows why there are two limits. Its text is little over 100,000 bytes,
    // far below 2,000,000, but the name is used 201 times and each use expands to 100,006 bytes,
    // about 20.1 million in all and over the 16,000,000 allowed. The cases with a base reach the
    // atom types by <#Vector> and <#Double>, so a check that compared names before resolving them
    // would miss them.
    const Case cases[] = {
        // What the host and its atom libraries write.
        {"ports alone", gainState (ports, "\trdfs:label \"Mine\""), nullptr},
        {"every kind of state value",
         gainState (ports, stateOf ("\t\t<urn:k#string> \"caf\xc3\xa9\" ;\n"
                                    "\t\t<urn:k#language> \"hello\"@en-GB ;\n"
                                    "\t\t<urn:k#int> \"7\"^^xsd:int ;\n"
                                    "\t\t<urn:k#long> \"-7\"^^xsd:long ;\n"
                                    "\t\t<urn:k#float> \"0.25\"^^xsd:float ;\n"
                                    "\t\t<urn:k#double> 1.5e3 ;\n"
                                    "\t\t<urn:k#bool> true ;\n"
                                    "\t\t<urn:k#urid> <urn:some:thing> ;\n"
                                    "\t\t<urn:k#path> <file:///tmp/sample.wav> ;\n"
                                    "\t\t<urn:k#chunk> \"AAEC/w==\"^^xsd:base64Binary ;\n"
                                    "\t\t<urn:k#long-text> \"\"\"a\nlong \"quoted\" text\"\"\" ;\n"
                                    "\t\t<urn:k#literal> \"x\"^^<urn:some:type> ;\n"
                                    "\t\t<urn:k#own-type> [ a <urn:some:type> ; rdf:value \"AAE=\"^^xsd:base64Binary ] ;\n"
                                    "\t\t<urn:k#chunk-node> [ a atom:Chunk ; rdf:value \"AAE=\"^^xsd:base64Binary ] ;\n"
                                    "\t\t<urn:k#tuple> [ a atom:Tuple ; rdf:value ( 1 \"two\" [ a atom:Vector ; atom:childType atom:Int ; rdf:value ( \"1\"^^xsd:int 2 ) ] ) ] ;\n"
                                    "\t\t<urn:k#vector> [ a atom:Vector ; atom:childType atom:Float ; rdf:value ( \"1\"^^xsd:float 0.5 ) ] ;\n"
                                    "\t\t<urn:k#object> [ a <urn:some:class> ; <urn:k#a> 1 ; <urn:k#b> [ <urn:k#c> \"d\" ] ] ;\n"
                                    "\t\t<urn:k#sequence> [ a atom:Sequence ; rdf:value ( [ atom:frameTime 0 ; rdf:value \"903C40\"^^<http://lv2plug.in/ns/ext/midi#MidiEvent> ] ) ]")),
         nullptr},
        {"a megabyte of text in a value", gainState (ports, stateOf ("<urn:k#text> \"" + longText + "\"")), nullptr},
        {"comments and prefixes of its own", "# saved\nPREFIX p: <http://lv2plug.in/ns/ext/presets#>\n<urn:s> a p:Preset ; lv2:appliesTo <urn:plexa:test:gain> .", nullptr},

        // What brought the framework's readers down, or past the data.
        {"a subject that is no preset", "<urn:a> <urn:b> <urn:c> .", "its preset has an unknown property urn:b"},
        {"nothing but a prefix", "@prefix a: <urn:a#> .", "it holds no preset"},
        {"a vector without its element type", gainState (ports, stateOf ("<urn:k> [ a atom:Vector ; rdf:value ( 1 ) ]")), "a Vector in the state is not a type and a list"},
        {"a vector with another property in place of its element type", gainState (ports, stateOf ("<urn:k> [ a atom:Vector ; rdf:value ( 1 ) ; <urn:x> 1 ]")), "a Vector in the state is not a type and a list"},
        {"a vector of elements of another size", gainState (ports, stateOf ("<urn:k> [ a atom:Vector ; atom:childType atom:Float ; rdf:value ( 1.0e0 ) ]")), "not of the vector's type"},
        {"a vector of strings", gainState (ports, stateOf ("<urn:k> [ a atom:Vector ; atom:childType atom:String ; rdf:value ( \"a\" ) ]")), "no element type of a fixed size"},
        {"50,000 nested levels", gainState (ports, stateOf ("<urn:k> " + nested (50000))), "nested deeper than 16 levels"},
        {"17 nested levels", gainState (ports, stateOf ("<urn:k> " + nested (17))), "nested deeper than 16 levels"},
        {"a state of 3 MB", gainState (ports, stateOf ("<urn:k#text> \"" + juce::String::repeatedString (longText, 3) + "\"")), "longer than 2000000 bytes"},
        {"a port value as a 1-byte double", gainState (port ("gain", "[ a atom:Double ; rdf:value \"AQ==\"^^xsd:base64Binary ]"), ""), "a port's value is not a number"},
        {"a state value as a 1-byte int", gainState (ports, stateOf ("<urn:k> [ a atom:Int ; rdf:value \"AQ==\"^^xsd:base64Binary ]")), "has a type of its own size"},
        {"a port value of no number", gainState (port ("gain", "\"loud\"^^xsd:float"), ""), "a port's value is not a number"},
        {"a port value that is a boolean", gainState (port ("gain", "true"), ""), "a port's value is not a number"},
        {"a port without its value", gainState ("\tlv2:port [ lv2:symbol \"gain\" ] ;\n", ""), "a port is not a symbol and a value"},
        {"a truncated state", gainState (ports, stateOf ("<urn:k> \"text\"")).upToFirstOccurrenceOf ("\"te", true, false), "end of file in short string"},
        {"a state for another plug-in", gainState (ports, "").replace ("lv2:appliesTo <urn:plexa:test:gain>", "lv2:appliesTo <urn:plexa:test:other>"), "it was saved by another plug-in (urn:plexa:test:other)"},
        {"two subjects", gainState (ports, "") + "<urn:b> a pset:Preset ; lv2:appliesTo <urn:plexa:test:gain> .", "it holds more than one subject"},
        {"a preset without its plug-in", "<urn:s> a pset:Preset .", "it does not name its plug-in"},
        {"a named blank node", gainState (ports, stateOf ("<urn:k> _:b0")) + "_:b0 <urn:k> _:b0 .", "it holds more than one subject"},
        {"a named blank node alone", gainState (ports, stateOf ("<urn:k> _:b0")), "refers to a named blank node"},
        {"a list outside a tuple", gainState (ports, stateOf ("<urn:k> ( 1 2 )")), "a list outside a tuple"},
        {"the empty list", gainState (ports, stateOf ("<urn:k> ()")), "a list outside a tuple"},
        {"rdf:nil", gainState (ports, stateOf ("<urn:k> rdf:nil")), "a list outside a tuple"},
        {"a chunk that is no base-64", gainState (ports, stateOf ("<urn:k> \"@@\"^^xsd:base64Binary")), "not the base-64 its type says"},
        {"a MIDI event of odd length", gainState (ports, stateOf ("<urn:k> \"903\"^^<http://lv2plug.in/ns/ext/midi#MidiEvent>")), "not hexadecimal bytes"},
        {"an unknown prefix", "<urn:s> a nope:Preset .", "unknown prefix \"nope\""},
        {"an escape of a zero", gainState (ports, stateOf ("<urn:k> \"a\\u0000b\"")), "an escape of no character"},
        {"an IRI with an escape of a space", gainState (ports, stateOf ("<urn:k> <urn:\\u0020>")), "invalid escaped IRI character U+0020"},

        // What the framework's reader reads otherwise than a reader of our
        // own did: each passed that reader and crashed the framework.
        {"a name character the reader refuses", juce::String::fromUTF8 ("<urn:s> state:state [ <urn:a> <urn:c> ; lv2:a\xc3\x97 1 ] ; a pset:Preset ; lv2:appliesTo <urn:plexa:test:gain> ."), "invalid character U+00D7 in name"},
        {"a local name starting with a hyphen", gainState (ports, stateOf ("<urn:k> lv2:-x")), "the LV2 state is no Turtle text"},
        {"a long literal with a quote too many", gainState (ports, stateOf ("<urn:k> \"\"\"x\"\"\"\"")), "the LV2 state is no Turtle text"},
        {"a vector cut after its type", gainState (ports, stateOf ("<urn:k> [ a atom:Vector ; atom:childType")), "the LV2 state is no Turtle text"},
        {"a vector's type relative to a base", "@base <http://lv2plug.in/ns/ext/atom> .\n" + gainState (ports, stateOf ("<urn:k> [ a <#Vector> ; rdf:value ( 1 ) ]")), "a Vector in the state is not a type and a list"},
        {"a 1-byte double relative to a base", "@base <http://lv2plug.in/ns/ext/atom> .\n" + gainState (ports, stateOf ("<urn:k> [ a <#Double> ; rdf:value \"AQ==\"^^xsd:base64Binary ]")), "has a type of its own size"},
        {"a prefix that grows past the limit", "@prefix p: <urn:" + juce::String::repeatedString ("x", 100000) + "#> .\n" + gainState (ports, stateOf (juce::String::repeatedString ("<urn:k> p:a ;\n", 200) + "<urn:k> p:a")), "prefixes expanded, are longer than 16000000 bytes"},
        {"a byte-order mark before it", juce::String::fromUTF8 ("\xef\xbb\xbf") + gainState (ports, ""), nullptr},
        {"a byte-order mark cut short", juce::String::fromUTF8 ("\xef\xbb") + gainState (ports, ""), "the LV2 state is not text"},
        {"an IRI with an escape", gainState (ports, stateOf ("<urn:k> <urn:\\u0041>")), nullptr},
        {"the same subject in two statements", "<urn:s> a pset:Preset .\n<urn:s> lv2:appliesTo <urn:plexa:test:gain> .", nullptr},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new string for each case, so a reason left by one refusal cannot satisfy the check of
        // the next.
        juce::String error;
        const auto state = bytesOf (c.text);
        // The last argument names the plug-in that the state must apply to; the case with
        // urn:plexa:test:other is refused for this alone.
        const auto safe = PluginStateCheck::makeSafe ("LV2", state, error, "urn:plexa:test:gain");

        if (c.refusal == nullptr)
        {
            // What the framework gets is written anew, of full IRIs alone,
            // and checks out as it is.
            ASSERT_TRUE (safe.has_value()) << error;
            const auto handed = safe->toString();
            // These are plain searches through the whole text, literals included, so an accepted
            // case must not have such a word inside one of its values.
            EXPECT_FALSE (handed.contains ("@prefix") || handed.contains ("@base") || handed.contains ("PREFIX")) << handed;
            // Comparing with the first result asks for more than acceptance: a second pass must
            // give back the same bytes, so the written form has to be stable in order, spacing and
            // escapes.
            EXPECT_EQ (PluginStateCheck::makeSafe ("LV2", *safe, error, "urn:plexa:test:gain"), safe) << error;
        }
        else
        {
            EXPECT_FALSE (safe.has_value());
            // The table holds only a part of each message, so the wording around it can change
            // without touching the cases.
            EXPECT_TRUE (error.contains (c.refusal)) << error;
        }
    }

    // Text first: the framework's host reads up to the first zero byte.
    const auto text = bytesOf (gainState (ports, ""));

    // Each lambda runs at once on its own copy of the text, so the original stays whole for the
    // last check of the test. The third literal is split because c and d are hexadecimal digits
    // and would be read as part of the \xfe escape; it is 6 bytes long, and 0xff and 0xfe occur
    // nowhere in UTF-8.
    for (const auto& [what, state] : {std::pair{"a zero byte inside", [&]
                                                { auto m = text; m[10] = 0; return m; }()},
                                      std::pair{"a zero byte at the end", [&]
                                                { auto m = text; m.append ("\0", 1); return m; }()},
                                      std::pair{"no UTF-8", juce::MemoryBlock ("ab\xff\xfe"
                                                                               "cd",
                                                                               6)}})
    {
        SCOPED_TRACE (what);
        juce::String error;
        EXPECT_FALSE (PluginStateCheck::makeSafe ("LV2", state, error).has_value());
        // The message is compared as a whole here, unlike in the table, so a refusal by a later
        // step, such as a syntax error, does not pass for this one.
        EXPECT_EQ (error, "the LV2 state is not text");
    }

    // Nothing is nothing to check; any plug-in's state when none is named.
    juce::String error;
    EXPECT_EQ (PluginStateCheck::makeSafe ("LV2", {}, error), std::optional<juce::MemoryBlock> (juce::MemoryBlock()));
    // This text names the test gain as its plug-in, but the call passes no name to compare it
    // with, so it is accepted whatever it applies to.
    EXPECT_TRUE (PluginStateCheck::makeSafe ("LV2", text, error).has_value()) << error;
}

// The framework's host reads what the check read, not the bytes that came:
// the statements written anew, every IRI in full (a base and prefixes
// applied as the framework's reader applies them), every literal escaped.
TEST (PluginStateCheck, AnLv2StateReachesTheFrameworkWrittenAnewFromTheStatementsChecked)
{
    // The prefix p is declared twice: first as <#>, which the base makes the atom namespace, then
    // as the presets one. The later declaration has to win, or p:Preset would become an atom type.
    // <#Chunk> resolves against the base to the full atom#Chunk. The other prefixes are used
    // without being declared.
    const juce::String state = juce::String::fromUTF8 ("\xef\xbb\xbf"
                                                       "@base <http://lv2plug.in/ns/ext/atom> .\n"
                                                       "@prefix p: <#> .\n"
                                                       "@prefix p: <http://lv2plug.in/ns/ext/presets#> .\n"
                                                       "<urn:s> a p:Preset ; lv2:appliesTo <urn:plexa:test:gain> ;\n"
                                                       "  rdfs:label '''two\n\"lines\"\\\\''' ;\n"
                                                       "  state:state [ <urn:k> [ a <#Chunk> ; rdf:value \"AAE=\"^^xsd:base64Binary ] ;\n"
                                                       "    <urn:t> [ a atom:Tuple ; rdf:value ( 1 \"caf\xc3\xa9\"@fr [] ) ] ] .");
    juce::String error;
    const auto safe = PluginStateCheck::makeSafe ("LV2", {state.toRawUTF8(), state.getNumBytesAsUTF8()}, error, "urn:plexa:test:gain");
    ASSERT_TRUE (safe.has_value()) << error;
    // The whole text is compared, so any change to the writer's tabs, spaces or line breaks shows
    // up here. The byte-order mark is gone, a is the full type IRI, the bare 1 is a typed integer,
    // and the long label is a short string with its line break, quotes and backslash escaped. The
    // accented letter, the language tag and the empty node stay as they were.
    EXPECT_EQ (safe->toString(),
               juce::String::fromUTF8 ("<urn:s>\n"
                                       "\t<http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug.in/ns/ext/presets#Preset> ;\n"
                                       "\t<http://lv2plug.in/ns/lv2core#appliesTo> <urn:plexa:test:gain> ;\n"
                                       "\t<http://www.w3.org/2000/01/rdf-schema#label> \"two\\n\\\"lines\\\"\\\\\" ;\n"
                                       "\t<http://lv2plug.in/ns/ext/state#state> [ <urn:k> [ <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug.in/ns/ext/atom#Chunk> ; "
                                       "<http://www.w3.org/1999/02/22-rdf-syntax-ns#value> \"AAE=\"^^<http://www.w3.org/2001/XMLSchema#base64Binary> ] ; "
                                       "<urn:t> [ <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug.in/ns/ext/atom#Tuple> ; "
                                       "<http://www.w3.org/1999/02/22-rdf-syntax-ns#value> ( \"1\"^^<http://www.w3.org/2001/XMLSchema#integer> \"caf\xc3\xa9\"@fr [] ) ] ] .\n"));
}
