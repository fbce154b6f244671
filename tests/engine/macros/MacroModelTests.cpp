// The macro records on their own: links and their tables, the XML of macros
// and links, the mapping modes, the knob's host parameter and the path
// rewriting that link maintenance is made of.
#include "engine/macros/MacroParameter.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Flattens a list to its paths in list order, so one comparison covers the count, the order and
// the text of the links.
juce::StringArray pathsOf (const MacroLinkList& links)
{
    juce::StringArray paths;

    for (auto& link : links)
        paths.add (link->getParamPath());

    return paths;
}

// The links get no target layer; the tests that use this look only at paths and at which links are
// in the list.
void addLinks (MacroLinkList& links, std::initializer_list<const char*> paths)
{
    for (auto* path : paths)
        links.add (std::make_unique<MacroLink> (nullptr, path));
}

// Names come back in the order the element stores them, so comparing the result also catches an
// extra or a reordered attribute.
juce::StringArray attributeNames (const juce::XmlElement& element)
{
    juce::StringArray names;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.add (element.getAttributeName (i));

    return names;
}
} // namespace

//==============================================================================
TEST (MacroLinks, TablesAreReadAsTheKnobPositionSays)
{
    MacroLink smooth (nullptr, "inst/1/mixLevel");
    MacroLink stepped (nullptr, "inst/1/mixLevel");
    stepped.stepped.store (true);

    EXPECT_EQ (smooth.table.getSize(), 256);

    // A new link maps a knob position to itself. 256 entries make 255 steps, so entry i holds i /
    // 255 and the two ends are exactly 0 and 1.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (smooth.table.get (i), (float) i / 255.0f) << i;

    struct Case
    {
        float x;
        float smoothValue;
        float steppedValue;
    };

    // Positions outside 0..1 give the nearest end of the table and NaN gives the first entry. A
    // stepped link answers with a table entry: 0.5 * 255 = 127.5 is expected to land on entry 128,
    // and 0.25 * 255 = 63.75 on entry 64.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},
        {1.0f, 1.0f, 1.0f},
        {7.0f, 1.0f, 1.0f},
        {-0.5f, 0.0f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f},
        {0.5f, 0.5f, 128.0f / 255.0f},
        {0.25f, 0.25f, 64.0f / 255.0f},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        // The smooth value lies between two entries and may carry a rounding error, hence the
        // tolerance. The stepped one is a table entry and has to match exactly.
        EXPECT_NEAR (smooth.evaluate (c.x), c.smoothValue, 1.0e-6f);
        EXPECT_EQ (stepped.evaluate (c.x), c.steppedValue);
    }

    // An edit of the curve re-renders the table.
    smooth.curve.setSegments ({{0.0f, 1.0f, 1.0f, 0.0f, 0.0f}});
    // The segment runs over x from 0 to 1 while y falls from 1 to 0, so x = 0.25 gives 0.75.
    // Nothing is called between setSegments and evaluate, so setting the segments has to be enough
    // to change the table.
    EXPECT_NEAR (smooth.evaluate (0.25f), 0.75f, 1.0e-5f);
    EXPECT_EQ (smooth.evaluate (1.0f), 0.0f);
}

TEST (MacroLinks, XmlKeepsPathFlagsAndCurveAndUpgradesOldMidiLayerPaths)
{
    MacroLink link (nullptr, "inst/2/plugin/'Cut/off'");
    link.enabled.store (false);
    link.stepped.store (true);
    link.held.store (true);
    // Two segments that meet at x = 0.5, y = 0.9. The shape is far from the identity, so the table
    // comparison further down can't pass with a table that was never restored.
    link.curve.setSegments ({{0.0f, 0.5f, 0.2f, 0.9f, 0.3f}, {0.5f, 1.0f, 0.9f, 0.4f, 0.0f}});

    auto xml = link.createXml ("link");
    // The list is exact, so it also shows that held, although set to true above, adds no
    // attribute.
    EXPECT_EQ (attributeNames (*xml), juce::StringArray ({"paramPath", "enabled", "stepped"}));
    EXPECT_EQ (xml->getStringAttribute ("enabled"), "0");
    EXPECT_EQ (xml->getStringAttribute ("stepped"), "1");
    ASSERT_NE (xml->getChildByName ("curve"), nullptr);
    EXPECT_EQ (xml->getChildByName ("curve")->getNumChildElements(), 2);

    // Only the address of this int matters, as a recognisable pointer that isn't null. There is no
    // LayerProcessor behind it, so nothing that runs here may dereference it.
    int layerStandIn = 0;
    MacroLink restored (reinterpret_cast<LayerProcessor*> (&layerStandIn), "x");
    // Set beforehand so that the check below sees restoreFromXml clear the flag rather than find
    // it at its default.
    restored.held.store (true);
    restored.restoreFromXml (*xml);

    EXPECT_EQ (restored.getParamPath(), "inst/2/plugin/'Cut/off'");
    EXPECT_FALSE (restored.enabled.load());
    EXPECT_TRUE (restored.stepped.load());
    EXPECT_FALSE (restored.held.load()) << "held is never stored";
    EXPECT_EQ (restored.targetLayer, reinterpret_cast<LayerProcessor*> (&layerStandIn)) << "the target layer is left as it was";

    // Restoring has to render the table as well as store the segments. The match is exact, so the
    // curve's numbers must survive being written as text and read back.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (restored.table.get (i), link.table.get (i)) << i;

    // A copy is made through the XML and has no target layer.
    MacroLink copy (restored);
    EXPECT_EQ (copy.getParamPath(), restored.getParamPath());
    EXPECT_EQ (copy.targetLayer, nullptr);
    EXPECT_EQ (copy.evaluate (0.7f), restored.evaluate (0.7f));

    // Stored path and the path expected after reading. Counting words from 0, "effect" becomes
    // "midiEffect" only as word 2 of a path that starts with "midi". In "midi/effect" it is word 1
    // and stays, "inst" paths stay, and a path already in the new form isn't changed again.
    const std::pair<const char*, const char*> upgrades[] = {
        {"midi/2/effect/1/_bypass", "midi/2/midiEffect/1/_bypass"},
        {"midi/1/effect/2/#3", "midi/1/midiEffect/2/#3"},
        {"inst/2/effect/1/_bypass", "inst/2/effect/1/_bypass"},
        {"midi/2/midiEffect/1/_bypass", "midi/2/midiEffect/1/_bypass"},
        {"midi/2/effect", "midi/2/midiEffect"},
        {"midi/effect", "midi/effect"},
    };

    for (auto& [stored, expected] : upgrades)
    {
        juce::XmlElement element ("link");
        element.setAttribute ("paramPath", stored);
        MacroLink l (nullptr, {});
        l.restoreFromXml (element);
        EXPECT_EQ (l.getParamPath(), expected) << stored;

        // Without a curve child: the identity stays; without flags: enabled,
        // not stepped.
        EXPECT_EQ (l.evaluate (0.4f), 0.4f);
        EXPECT_TRUE (l.enabled.load());
        EXPECT_FALSE (l.stepped.load());
    }
}

//==============================================================================
TEST (MacroParameters, XmlWritesTheDefinitionAndReadsWhatTheCallerAsks)
{
    MacroParameter fresh;
    fresh.paramID = "macro3";
    fresh.name = "Macro3";

    // The controller is asked for here, so its absence from the list comes from the value -1 and
    // not from the flag.
    auto xml = fresh.createXml ("MacroParameter", true);
    EXPECT_EQ (attributeNames (*xml), juce::StringArray ({"id", "name", "unit", "value", "minValue", "maxValue", "valueStep", "defaultValue"}))
        << "a controller of -1 is never written";
    EXPECT_EQ (xml->getNumChildElements(), 0);

    MacroParameter macro;
    macro.paramID = "macro2";
    macro.name = "Cutoff";
    macro.unit = "Hz";
    macro.value.store (0.75f);
    macro.minValue = 0.1f;
    macro.maxValue = 0.9f;
    macro.valueStep = 0.05f;
    macro.defaultValue = 0.2f;
    macro.midiCCnumber = 74;
    // The second path is in the old form. It is expected back as "midi/1/midiEffect/1/_bypass"
    // once the XML is read.
    addLinks (macro.links, {"inst/1/mixLevel", "midi/1/effect/1/_bypass"});

    EXPECT_FALSE (macro.createXml ("MacroParameter", false)->hasAttribute ("midiCCnumber"));
    xml = macro.createXml ("MacroParameter", true);
    EXPECT_EQ (xml->getIntAttribute ("midiCCnumber"), 74);
    EXPECT_EQ (xml->getNumChildElements(), 2);

    // The three flags are passed to restoreFromXml in this order; value, id and cc are what the
    // target must hold afterwards.
    struct Case
    {
        const char* what;
        bool readValue, readId, readCc;
        float value;
        const char* id;
        int cc;
    };

    // Where a flag is false, the expected entry is what the target held before the call: 0.5,
    // "mine" or 9.
    const Case cases[] = {
        {"everything", true, true, true, 0.75f, "macro2", 74},
        {"not the value", false, true, true, 0.5f, "macro2", 74},
        {"not the id", true, false, true, 0.75f, "mine", 74},
        {"not the controller", true, true, false, 0.75f, "macro2", 9},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MacroParameter target;
        target.paramID = "mine";
        target.value.store (0.5f);
        target.midiCCnumber = 9;
        // This link must be gone afterwards: reading replaces the list instead of adding to it.
        addLinks (target.links, {"old/link"});

        target.restoreFromXml (*xml, c.readValue, c.readId, c.readCc);

        EXPECT_EQ (target.paramID, c.id);
        EXPECT_EQ (target.value.load(), c.value);
        EXPECT_EQ (target.midiCCnumber, c.cc);
        // From here on the expectations are the same in every case: name, unit, range, step,
        // default and links are read whatever the flags say.
        EXPECT_EQ (target.name, "Cutoff");
        EXPECT_EQ (target.unit, "Hz");
        EXPECT_FLOAT_EQ (target.minValue, 0.1f);
        EXPECT_FLOAT_EQ (target.maxValue, 0.9f);
        EXPECT_FLOAT_EQ (target.valueStep, 0.05f);
        EXPECT_FLOAT_EQ (target.defaultValue, 0.2f);
        EXPECT_EQ (pathsOf (target.links), juce::StringArray ({"inst/1/mixLevel", "midi/1/midiEffect/1/_bypass"}));
    }
}

TEST (MacroParameters, MissingAndBrokenAttributesNeverDivideByZero)
{
    // Lacks a name and a maxValue, has a step that isn't a number, a controller above MIDI's
    // highest number 127, a child with a foreign tag and a link without a path.
    auto element = juce::parseXML (R"(<MacroParameter id="macro1" value="0.4" minValue="0.2" valueStep="nan" midiCCnumber="300">
                                        <other paramPath="inst/1/mixLevel"/>
                                        <link/>
                                      </MacroParameter>)");
    ASSERT_NE (element, nullptr);

    MacroParameter macro;
    macro.restoreFromXml (*element, true, true, true);

    EXPECT_EQ (macro.maxValue, 0.0f) << "no maxValue: the range is 0.2..0";
    EXPECT_EQ (macro.valueStep, 0.0f);
    EXPECT_EQ (macro.name, "");
    EXPECT_EQ (macro.midiCCnumber, -1) << "no such controller";
    // An ASSERT, because the next line indexes the list and must not run on an empty one.
    ASSERT_EQ (macro.links.size(), 1) << "only \"link\" children are links";
    EXPECT_EQ (macro.links[0]->getParamPath(), "");

    // The plain formula would give (0.4 - 0.2) / (0 - 0.2) = -1, which is no normalised value; 0
    // is expected instead.
    EXPECT_EQ (macro.getNormalisedValue(), 0.0f) << "0.4 lies outside 0.2..0";
    // The limits work although they are the wrong way round: 0.5 goes to the larger one, 0.2, and
    // -1 to the smaller one, 0.
    EXPECT_EQ (macro.limitToRange (0.5f), 0.2f);
    EXPECT_EQ (macro.limitToRange (-1.0f), 0.0f);

    // The value is still 0.4, so dividing by the width of this range would be 0.1 / 0. The result
    // has to be 0, and limiting can only give 0.3.
    macro.minValue = macro.maxValue = 0.3f;
    EXPECT_EQ (macro.getNormalisedValue(), 0.0f);
    EXPECT_EQ (macro.limitToRange (0.9f), 0.3f);
}

TEST (MacroParameters, TheHostParameterAnswersWithItsCurrentName)
{
    MacroHostParameter parameter ("macro7", "Macro7", {0.0f, 1.0f, 0.0f, 1.0f}, 0.0f, "%");

    EXPECT_EQ (parameter.getName (100), "Macro7");
    parameter.setName ("Filter Cutoff");
    EXPECT_EQ (parameter.getName (100), "Filter Cutoff");
    // The argument is the longest text the caller accepts, so six characters leave "Filter".
    EXPECT_EQ (parameter.getName (6), "Filter");
    EXPECT_EQ (parameter.getParameterID(), "macro7");
    EXPECT_EQ (parameter.getLabel(), "%");

    // Calls through the base class reach the overrides by virtual dispatch, without needing the
    // concrete type.
    const juce::AudioProcessorParameter& asHostSeesIt = parameter;
    EXPECT_EQ (asHostSeesIt.getText (0.25f, 100), "0.25");
    EXPECT_EQ (asHostSeesIt.getText (0.125f, 3), "0.1");
    EXPECT_EQ (asHostSeesIt.getText (0.125f, 0), "0.125") << "no limit";
    EXPECT_FLOAT_EQ (asHostSeesIt.getValueForText ("0.6"), 0.6f);

    // A macro bound to its host parameter keeps the id that ties them.
    MacroParameter macro;
    macro.paramID = "macro7";
    // A plain pointer to a local. The parameter is declared before the macro and is therefore
    // destroyed after it.
    macro.hostParameter = &parameter;
    juce::XmlElement element ("MacroParameter");
    element.setAttribute ("id", "macro99");
    // The id is asked for and the element has one, yet the binding wins over the flag.
    macro.restoreFromXml (element, true, true, false);
    EXPECT_EQ (macro.paramID, "macro7");
}

//==============================================================================
TEST (MacroLinkMappingModes, SpanTheLinkAndPlaceTheKnobWhereItGivesTheCurrentValue)
{
    // current is the value handed to apply; start and end are the first and last table entries it
    // must leave in the link, and knob is the position it must return.
    struct Case
    {
        int id;
        const char* name;
        float current;
        float start, end, knob;
    };

    // The knob is (current - start) / (end - start). Mode 2 gives (0.25 - 0) / (1 - 0) = 0.25 and
    // mode 4 gives (0.25 - 1) / (0.25 - 1) = 1. Where start and end meet or nearly meet, the
    // division is no use and the knob goes to 0.
    const Case cases[] = {
        {1, "Min->Cur", 0.25f, 0.0f, 0.25f, 1.0f},
        {2, "Min->Max", 0.25f, 0.0f, 1.0f, 0.25f},
        {3, "Cur->Min", 0.25f, 0.25f, 0.0f, 0.0f},
        {4, "Max->Cur", 0.25f, 1.0f, 0.25f, 1.0f},
        {5, "Cur->Cur", 0.3f, 0.3f, 0.3f, 0.0f},
        {1, "Min->Cur", 0.005f, 0.0f, 0.005f, 0.0f}, // start and end (nearly) meet
        {4, "Max->Cur", 0.6f, 1.0f, 0.6f, 1.0f},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* mode = MacroLinkMappingMode::find (c.id);
        ASSERT_NE (mode, nullptr);
        EXPECT_STREQ (mode->name, c.name);

        MacroLink link (nullptr, "inst/1/mixLevel");
        // apply changes the link and also returns the knob position, so it has to run before the
        // table is looked at.
        EXPECT_FLOAT_EQ (mode->apply (link, c.current), c.knob);
        EXPECT_FLOAT_EQ (link.table.get (0), c.start);
        EXPECT_FLOAT_EQ (link.table.get (255), c.end);
        // At the returned knob the link must give back the current value, so that mapping doesn't
        // make the target jump. The 0.005 case is the exception: its knob is 0, where the table
        // holds the start value 0.
        EXPECT_NEAR (link.evaluate (c.knob), c.current == 0.005f ? 0.0f : c.current, 1.0e-5f);
    }

    // The valid ids are 1 to 5; their neighbours on both sides give null.
    EXPECT_EQ (MacroLinkMappingMode::find (0), nullptr);
    EXPECT_EQ (MacroLinkMappingMode::find (6), nullptr);
}

//==============================================================================
TEST (MacroLinkPaths, WordsAreReplacedWithoutTouchingTheRest)
{
    // Words are counted from 0. The slash inside the quoted name comes through unchanged, a path
    // without the asked word is returned as it was, and the empty word between two slashes counts
    // as a word.
    EXPECT_EQ (replacePathWord ("inst/2/plugin/'A/B'", 1, "7"), "inst/7/plugin/'A/B'");
    EXPECT_EQ (replacePathWord ("inst/2/effect/3/_bypass", 3, "12"), "inst/2/effect/12/_bypass");
    EXPECT_EQ (replacePathWord ("master", 1, "2"), "master");
    EXPECT_EQ (replacePathWord ("a//c", 1, "b"), "a/b/c");
    EXPECT_EQ (getPathWord ("inst/2/plugin", 2), "plugin");
    EXPECT_EQ (getPathWord ("inst/2", 2), "");
}

TEST (MacroLinkPaths, RemovalAndMovesRenumberOnlyTheLinksOfTheirChain)
{
    // Chosen to look alike. "inst/20" begins with the text "inst/2" and "effect/12" with
    // "effect/1", so matching by characters instead of whole words would hit the wrong links. The
    // midiEffect path belongs to another chain of the same layer.
    const char* const paths[] = {
        "inst/2/effect/1/_bypass",
        "inst/2/effect/2/_bypass",
        "inst/2/effect/3/_bypass",
        "inst/2/effect/4/Gain",
        "inst/2/effect/12/_bypass",
        "inst/2/midiEffect/1/_bypass",
        "inst/3/effect/1/_bypass",
        "inst/20/effect/1/_bypass",
    };

    struct Case
    {
        const char* what;
        std::function<void (MacroLinkList&)> edit;
        juce::StringArray expected;
    };

    // Moves take positions counted from 0, while the paths count from 1. Moving 0 to 2 turns
    // insert 1 into 3, 2 into 1 and 3 into 2; inserts 4 and 12 lie outside the move and stay. The
    // links keep their places in the list, only their text changes.
    const Case cases[] = {
        {"move 0 to 2", [] (MacroLinkList& l)
         { renumberLinksForMove (l, "inst/2/effect/", 0, 2); },
         {"inst/2/effect/3/_bypass", "inst/2/effect/1/_bypass", "inst/2/effect/2/_bypass", "inst/2/effect/4/Gain", "inst/2/effect/12/_bypass", "inst/2/midiEffect/1/_bypass", "inst/3/effect/1/_bypass", "inst/20/effect/1/_bypass"}},
        {"move 3 to 1", [] (MacroLinkList& l)
         { renumberLinksForMove (l, "inst/2/effect/", 3, 1); },
         {"inst/2/effect/1/_bypass", "inst/2/effect/3/_bypass", "inst/2/effect/4/_bypass", "inst/2/effect/2/Gain", "inst/2/effect/12/_bypass", "inst/2/midiEffect/1/_bypass", "inst/3/effect/1/_bypass", "inst/20/effect/1/_bypass"}},
        {"move onto itself", [] (MacroLinkList& l)
         { renumberLinksForMove (l, "inst/2/effect/", 1, 1); },
         {paths[0], paths[1], paths[2], paths[3], paths[4], paths[5], paths[6], paths[7]}},
        {"remove insert 2", [] (MacroLinkList& l)
         {
             // The order matters. Renumbering first would turn insert 3 into 2, and the removal
             // would then delete its link too. The number passed here counts from 1 as the paths
             // do, and all higher inserts drop by one, so 12 becomes 11.
             removeLinksWithPrefix (l, "inst/2/effect/2");
             renumberLinksAfterRemoval (l, "inst/2/effect/", 2);
         },
         {"inst/2/effect/1/_bypass", "inst/2/effect/2/_bypass", "inst/2/effect/3/Gain", "inst/2/effect/11/_bypass", "inst/2/midiEffect/1/_bypass", "inst/3/effect/1/_bypass", "inst/20/effect/1/_bypass"}},
        {"remove insert 1 of another layer", [] (MacroLinkList& l)
         {
             // Layer 3 has no higher insert to renumber; the call must leave the same numbers in
             // layers 2 and 20 alone.
             removeLinksWithPrefix (l, "inst/3/effect/1");
             renumberLinksAfterRemoval (l, "inst/3/effect/", 1);
         },
         {paths[0], paths[1], paths[2], paths[3], paths[4], paths[5], paths[7]}},
        {"remove a layer", [] (MacroLinkList& l)
         { removeLinksWithPrefix (l, "inst/2"); },
         {"inst/3/effect/1/_bypass", "inst/20/effect/1/_bypass"}},
        {"remove the MIDI inserts of a layer", [] (MacroLinkList& l)
         { removeLinksWithPrefix (l, "inst/2/midiEffect/"); },
         {paths[0], paths[1], paths[2], paths[3], paths[4], paths[6], paths[7]}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case edits a list of its own, so no case depends on the one before it.
        MacroLinkList links;

        for (auto* path : paths)
            links.add (std::make_unique<MacroLink> (nullptr, path));

        c.edit (links);
        EXPECT_EQ (pathsOf (links), c.expected);
    }
}

TEST (MacroLinkPaths, AnEvaluationKeepsTheListItTook)
{
    MacroLinkList links;
    addLinks (links, {"a", "b"});

    // Taken before the edits, as an evaluation would hold it while the list is changed.
    auto taken = links.getSnapshot();
    links.remove (0);
    // A path already in the list isn't added twice, and the return value says so.
    EXPECT_FALSE (links.addIfMissing (nullptr, "b"));
    links.addIfMissing (nullptr, "c");

    ASSERT_EQ (taken->size(), 2u);
    EXPECT_EQ ((*taken)[0]->getParamPath(), "a") << "the removed link lives on while the evaluation uses it";
    EXPECT_EQ (pathsOf (links), juce::StringArray ({"b", "c"}));
    // One link went and one came, so the new snapshot has the same size as the old one; that is
    // why the paths are compared as well.
    EXPECT_EQ (links.getSnapshot()->size(), 2u);
}
