#include "common/TestFolders.h"
#include "presets/ScrubRules.h"

#include <gtest/gtest.h>

namespace
{
const char* standardRules = R"(<Rules>
  <Fixed word="EDM"/>
  <Fixed word="DJ"/>
  <Rewrite word="Synthpad" as="Synth Pad"/>
  <Rewrite word="synthpad" as="never used"/>
  <Field name="tags" fixed="1" rewrite="1"/>
  <Field name="author" fixed="0" rewrite="0"/>
  <Field name="category" fixed="yes" rewrite="true"/>
</Rules>)";

// Tags written in any case, as users write them.
const char* mixedCaseTags = R"(<Rules>
  <FIXED word="EDM"/>
  <rewrite word="Synthpad" as="Synth Pad"/>
  <field name="tags" fixed="1" rewrite="1"/>
</Rules>)";
} // namespace

TEST (ScrubRules, ScrubsValuesByTheRulesOfTheirField)
{
    struct Case
    {
        const char* rules; // null: no "scrub.xml"
        const char* field;
        const char* value;
        const char* expected;
    };

    const Case cases[] = {
        // Without the file values pass unchanged, not even re-joined.
        {nullptr, "tags", "a; b", "a; b"},
        {nullptr, "tags", "edm;synthpad", "edm;synthpad"},
        // A field without a "Field" element: split and re-joined with ",",
        // the blank after the separator stays.
        {standardRules, "genre", "a; b", "a, b"},
        {standardRules, "genre", "edm;synthpad, dark bass", "edm,synthpad, dark bass"},
        {standardRules, "tags", "edm;synthpad, dark bass", "EDM,Synth Pad, Dark Bass"},
        {standardRules, "category", "edm;synthpad, dark bass", "EDM,Synth Pad, Dark Bass"},
        // Empty items remain.
        {standardRules, "genre", "a,,b;", "a,,b,"},
        {standardRules, "genre", "", ""},
        // A quoted item holding a separator stays one item, quotes included.
        {standardRules, "tags", "\"rock, roll\";pop", "\"rock, roll\",Pop"},
        {standardRules, "genre", "\"a;b\",c", "\"a;b\",c"},
        // With fixed off every word is re-cased, listed or not.
        {standardRules, "author", "DJ shadow", "Dj Shadow"},
        // With fixed on, every spelling of a fixed word becomes its fixed form.
        {standardRules, "tags", "dj,Dj,DJ", "DJ,DJ,DJ"},
        // A rewrite is matched against the re-cased word only.
        {standardRules, "author", "synthpad", "Synthpad"},
        // The letters after a leading digit or quote are lowered.
        {standardRules, "tags", "8Bit", "8bit"},
        {standardRules, "tags", "\"LOUD\"", "\"loud\""},
        // Two blanks stay two blanks; a tab becomes a blank.
        {standardRules, "tags", "dark  bass\tline", "Dark  Bass Line"},
        // Child tags in any case are accepted.
        {mixedCaseTags, "tags", "edm;synthpad", "EDM,Synth Pad"},
        // A root "rules" makes the file unusable: items are still re-joined.
        {"<rules><Field name=\"tags\" fixed=\"1\"/></rules>", "tags", "a; dj", "a, dj"},
        {"not xml at all", "tags", "a; dj", "a, dj"},
    };

    for (auto& c : cases)
    {
        TemporaryFolder folder;
        auto file = folder / "scrub.xml";

        if (c.rules != nullptr)
            file.replaceWithText (c.rules);

        ScrubRules rules (file);
        EXPECT_EQ (rules.scrubField (juce::CharPointer_UTF8 (c.value), c.field), juce::String (juce::CharPointer_UTF8 (c.expected)))
            << "rules " << (c.rules != nullptr ? c.rules : "(none)") << ", field " << c.field << ", value " << c.value;
    }
}

TEST (ScrubRules, LoadingOnlyAddsAndTheFirstEntryWins)
{
    TemporaryFolder folder;
    auto file = folder.write ("scrub.xml", R"(<Rules>
  <Rewrite word="Pad" as="Pads"/>
  <Rewrite word="Pad" as="Pad Sound"/>
  <Field name="tags" rewrite="1"/>
</Rules>)");

    ScrubRules rules (file);
    EXPECT_EQ (rules.scrubField ("pad", "tags"), "Pads");

    // Edited while running: the removed rewrite stays, the changed field
    // entry keeps its first value, the new rewrite waits for the next load.
    file.replaceWithText (R"(<Rules>
  <Rewrite word="Lead" as="Leads"/>
  <Field name="tags" rewrite="0"/>
</Rules>)");

    EXPECT_EQ (rules.scrubField ("lead", "tags"), "Lead");

    rules.markNotLoaded();
    EXPECT_EQ (rules.scrubField ("lead", "tags"), "Leads");
    EXPECT_EQ (rules.scrubField ("pad", "tags"), "Pads");
}

TEST (ScrubRules, AFileThatDoesNotParseIsTriedAgainAtTheNextValue)
{
    TemporaryFolder folder;
    auto file = folder.write ("scrub.xml", "<Rules><Field name=\"tags\" ");

    ScrubRules rules (file);
    EXPECT_EQ (rules.scrubField ("soft; warm", "tags"), "soft, warm");
    EXPECT_FALSE (rules.isLoaded());

    file.replaceWithText ("<Rules><Field name=\"tags\" fixed=\"1\"/></Rules>");
    EXPECT_EQ (rules.scrubField ("soft; warm", "tags"), "Soft, Warm");
    EXPECT_TRUE (rules.isLoaded());

    // A file that disappears disables the rules at the next load.
    file.deleteFile();
    rules.markNotLoaded();
    EXPECT_EQ (rules.scrubField ("soft; warm", "tags"), "soft; warm");
    EXPECT_TRUE (rules.isDisabled());
}
