// VERORid's saved state: the element "VERORid" with its file reference, the
// parameter tree in the layout's order, the velocity curve and the
// Phrasewell table; its round trip; the older layout that kept every setting
// as an attribute; and states no program wrote.
#include "MidiFileFixtures.h"

#include "builtins/midi/VeroRid.h"
#include "common/TestFolders.h"

#include <gtest/gtest.h>

namespace
{
// Takes the state through getStateInformation and back out of JUCE's binary wrapper, so the tests
// look at the XML a host would get. The result is null when the block does not hold wrapped XML,
// and the caller owns the tree.
std::unique_ptr<juce::XmlElement> stateOf (VeroRid& player)
{
    juce::MemoryBlock data;
    player.getStateInformation (data);
    return juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
}

// Wraps hand-built XML in the same binary form a host hands back, so the whole of
// setStateInformation runs and not just its XML part.
void restore (VeroRid& player, const juce::XmlElement& xml)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (xml, data);
    player.setStateInformation (data.getData(), (int) data.getSize());
}

// A parameter reports its value as 0 to 1, so it is converted back to its own units before a test
// compares it. The id must exist, as the pointer is not checked.
float valueOf (VeroRid& player, const char* id)
{
    auto* parameter = player.valueTreeState.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

// Takes the value in the parameter's own units, such as 48 for a key, and scales it to the 0 to 1
// that setValueNotifyingHost expects.
void setParameter (VeroRid& player, const char* id, float value)
{
    auto* parameter = player.valueTreeState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

TEST (VeroRidState, ANewPlayerSavesItsDefaults)
{
    VeroRid player (VeroRid::getDescription());
    auto xml = stateOf (player);
    ASSERT_NE (xml, nullptr);

    EXPECT_EQ (xml->getTagName(), "VERORid");
    // The attributes are read by index, so their order in the element is tested as well as their
    // names.
    EXPECT_EQ (xml->getAttributeName (0), "libraryName");
    EXPECT_EQ (xml->getAttributeName (1), "midiFilePath");
    // The fallback "x" tells a missing attribute from an empty one: the path must be written even
    // when no file is open.
    EXPECT_EQ (xml->getStringAttribute ("midiFilePath", "x"), "");

    auto* params = xml->getChildElement (0);
    ASSERT_NE (params, nullptr);
    ASSERT_EQ (params->getTagName(), "params");
    const auto& table = VeroRidParameters::parameterTable();
    ASSERT_EQ (params->getNumChildElements(), (int) table.size());

    // One default per row of the parameter table, in the table's order and in saved units. A
    // parameter added or moved there needs the same change here: 60 at index 1 is keyNote, 2 at
    // index 12 is keyTranspose and 127 at index 15 is maxOutputNote.
    const float defaults[] = {0, 60, 0, 0, 1, 1, 1, 100, 0, 0, 0, 0, 2, 0, 0, 127, 0, 100, 0, 0, 0, 0, 0, 0, 0};

    // Stops the test before the loop can read past the end of the list above.
    ASSERT_EQ (table.size(), std::size (defaults));

    for (int i = 0; i < (int) table.size(); ++i)
    {
        auto* param = params->getChildElement (i);
        EXPECT_EQ (param->getStringAttribute ("id"), table[(size_t) i].id);
        EXPECT_EQ (param->getDoubleAttribute ("value"), defaults[i]) << table[(size_t) i].id;
    }

    auto* curve = xml->getChildElement (1);
    ASSERT_EQ (curve->getTagName(), "velCurve");
    ASSERT_EQ (curve->getNumChildElements(), 1);
    EXPECT_EQ (curve->getChildElement (0)->getDoubleAttribute ("fxMax"), 1.0);
    EXPECT_EQ (curve->getChildElement (0)->getDoubleAttribute ("fyMax"), 1.0);
    EXPECT_EQ (curve->getChildElement (0)->getDoubleAttribute ("fyMin"), 0.0);

    auto* phrasewell = xml->getChildElement (2);
    ASSERT_EQ (phrasewell->getTagName(), "Phrasewell");
    EXPECT_EQ (phrasewell->getStringAttribute ("mode"), "0");
    EXPECT_EQ (phrasewell->getStringAttribute ("enabled"), "0");
    EXPECT_EQ (phrasewell->getStringAttribute ("keyCount"), "12");
    // Mode, enabled and keyCount, plus one track attribute for each of the 12 keys, numbered
    // track0 to track11.
    EXPECT_EQ (phrasewell->getNumAttributes(), 3 + 12);
    EXPECT_EQ (phrasewell->getStringAttribute ("track11"), "0");
}

// The working copy of a new player starts at the table's defaults in its
// own units, before any parameter has moved (the table alone states them).
TEST (VeroRidState, ANewPlayersWorkingCopyHoldsTheTablesDefaults)
{
    VeroRid player (VeroRid::getDescription());
    const auto& p = player.parameters;

    EXPECT_EQ (p.keyNote.load(), 60);
    EXPECT_EQ (p.loopMode.load(), (int) VeroRidParameters::loopPerKey);
    EXPECT_EQ (p.ratioNumerator.load(), 1);
    EXPECT_EQ (p.ratioDenominator.load(), 1);
    // The saved speedMultiplier is a percentage while the working copy holds a factor, so the
    // default 100 appears here as 1.0.
    EXPECT_EQ (p.speed.load(), 1.0f);
    EXPECT_EQ (p.velocityScale.load(), 1.0f);
    EXPECT_EQ (p.keyTranspose.load(), (int) VeroRidParameters::polyTpose);
    EXPECT_EQ (p.minOutputNote.load(), 0);
    EXPECT_EQ (p.maxOutputNote.load(), 127);
    EXPECT_FALSE (p.passNotes.load());
}

// Sets values away from their defaults in each part of the state, since a setting left at its
// default would look restored even if it had been dropped.
TEST (VeroRidState, ARestoredPlayerIsTheSavedOne)
{
    TemporaryFolder folder;
    // Two tracks are needed for trackNumber 1 to name a real one, and they let the restored player
    // show through its track count that it loaded the file again from the saved path.
    auto file = MidiFileFixtures::writeFile (folder / "Two.mid", {MidiFileFixtures::notes ({{0, 60, 100}}), MidiFileFixtures::notes ({{0, 48, 3000}})}, 480);

    VeroRid original (VeroRid::getDescription());
    original.openFile (file.getFullPathName());
    setParameter (original, "trackNumber", 1.0f);
    setParameter (original, "keyNote", 48.0f);
    setParameter (original, "loopMode", 3.0f);
    setParameter (original, "speedMultiplier", 75.0f);
    setParameter (original, "msecOffset", -12.3f);
    setParameter (original, "velocityOffset", -12.5f);
    setParameter (original, "passPB", 1.0f);
    setParameter (original, "nextTrack", 1.0f); // saved held
    // Two segments that meet at x 0.5 and y 0.9, so the restored curve has more than the single
    // segment of a new player.
    original.velocityCurve.setSegments ({{0.0f, 0.5f, 0.2f, 0.9f, 0.3f}, {0.5f, 1.0f, 0.9f, 1.0f, -0.2f}});
    original.phrasewellEnabled = true;
    original.phrasewellTracks[3] = 1;
    // Index 11 is the last key of the default zone of 12.
    original.phrasewellTracks[11] = 1;

    juce::MemoryBlock state;
    original.getStateInformation (state);

    VeroRid restored (VeroRid::getDescription());
    restored.setStateInformation (state.getData(), (int) state.getSize());

    juce::MemoryBlock again;
    restored.getStateInformation (again);
    EXPECT_EQ (again.toString(), state.toString());

    EXPECT_EQ (restored.getFullPath(), file.getFullPathName());
    EXPECT_EQ (restored.numTracks.load(), 2);
    EXPECT_EQ (restored.currentTrackIndex.load(), original.currentTrackIndex.load()) << "a held button is not pressed again";
    EXPECT_TRUE (restored.phrasewellEnabled.load());
    EXPECT_EQ (restored.phrasewellTracks[3].load(), 1);
    EXPECT_FLOAT_EQ (restored.velocityTable.get (32), original.velocityTable.get (32));
    // The saved 75 percent with a ratio left at 1 to 1 gives the factor 0.75.
    EXPECT_FLOAT_EQ (restored.parameters.speed.load(), 0.75f);
    EXPECT_EQ (restored.parameters.keyNote.load(), 48);
    EXPECT_TRUE (restored.takeStateLoadedFlag());
}

// The state names a key note but has no Phrasewell element, so the empty zone asserted below
// follows from the key note alone.
TEST (VeroRidState, AHighKeyNoteLeavesNoPhrasewellZone)
{
    juce::XmlElement xml ("VERORid");
    auto* params = xml.createNewChildElement ("params");
    auto* key = params->createNewChildElement ("PARAM");
    key->setAttribute ("id", "keyNote");
    key->setAttribute ("value", 120);

    VeroRid player (VeroRid::getDescription());
    // Switched on first, because a new player has it off and the check below would then pass
    // without the restore doing anything.
    player.phrasewellEnabled = true;
    restore (player, xml);

    EXPECT_EQ (player.phrasewellKeyCount.load(), 0);
    EXPECT_FALSE (player.phrasewellEnabled.load());
    EXPECT_EQ (valueOf (player, "keyNote"), 120.0f);
    EXPECT_EQ (valueOf (player, "keyTranspose"), 2.0f) << "parameters it does not name keep their values";
}

TEST (VeroRidState, TheOlderLayoutIsConverted)
{
    // One set of older attributes and the values expected after conversion, in the current units.
    // Settings a case does not mention are expected at 0 for loopMode, 1 to 1 for the ratio and
    // 100 for the speed.
    struct Case
    {
        const char* attributes;
        int loopMode, numerator, denominator;
        float speedMultiplier;
    };

    // The old looping switch and midiMode merge into one loopMode: off gives 0, on gives 1 with
    // midiMode 1 and 2 with midiMode 0. A speedIndex picks a ratio, 1 for 1/2 and 2 for 2/1, and
    // the multiplier beside it is ignored. With an explicit numerator and denominator the
    // multiplier counts, as a factor turned into percent: 1.5 becomes 150.
    const Case cases[] = {
        {"looping=\"0\"", 0, 1, 1, 100.0f},
        {"looping=\"1\" midiMode=\"1\"", 1, 1, 1, 100.0f},
        {"looping=\"1\" midiMode=\"0\"", 2, 1, 1, 100.0f},
        {"speedIndex=\"1\"", 0, 1, 2, 100.0f},
        {"speedIndex=\"2\" speedMultiplier=\"3\"", 0, 2, 1, 100.0f},
        {"speedNumerator=\"3\" speedDenominator=\"2\" speedMultiplier=\"1.5\"", 0, 3, 2, 150.0f},
    };

    for (auto& c : cases)
    {
        // These attributes are shared by all cases, and some change name on the way: homeNote
        // becomes keyNote, passMW becomes passCC and minOutNote becomes minOutputNote. No upper
        // note is given, so maxOutputNote is expected at 127.
        auto xml = juce::parseXML ("<VERORid homeNote=\"50\" passMW=\"1\" keyTranspose=\"1\" minOutNote=\"20\" " + juce::String (c.attributes) + "/>");
        VeroRid player (VeroRid::getDescription());
        // Moved off its default of 0 before the restore, so the check below can tell a value left
        // alone from one reset.
        setParameter (player, "msecOffset", 33.0f);
        restore (player, *xml);

        SCOPED_TRACE (c.attributes);
        EXPECT_EQ (valueOf (player, "loopMode"), (float) c.loopMode);
        EXPECT_EQ (valueOf (player, "ratioNumerator"), (float) c.numerator);
        EXPECT_EQ (valueOf (player, "ratioDenominator"), (float) c.denominator);
        EXPECT_FLOAT_EQ (valueOf (player, "speedMultiplier"), c.speedMultiplier);
        EXPECT_EQ (valueOf (player, "keyNote"), 50.0f);
        EXPECT_EQ (valueOf (player, "passCC"), 1.0f);
        EXPECT_EQ (valueOf (player, "keyTranspose"), 1.0f);
        EXPECT_EQ (valueOf (player, "minOutputNote"), 20.0f);
        EXPECT_EQ (valueOf (player, "maxOutputNote"), 127.0f);
        EXPECT_EQ (valueOf (player, "barCount"), 0.0f) << "a loop bar count of 0 is limited to the range";
        EXPECT_NEAR (valueOf (player, "msecOffset"), 33.0f, 0.05f) << "not part of the older layout";

        // Saved again, it is the current layout, in the layout's order.
        auto saved = stateOf (player);
        // The index counts from 0 and is the row of msecOffset in the parameter table, so a
        // parameter inserted before it shifts this number too.
        EXPECT_EQ (saved->getChildByName ("params")->getChildElement (19)->getStringAttribute ("id"), "msecOffset");
    }
}

TEST (VeroRidState, ValuesReadAndWriteAsPlainNumbers)
{
    VeroRid player (VeroRid::getDescription());
    auto* speed = player.valueTreeState.getParameter ("speedMultiplier");
    auto* offset = player.valueTreeState.getParameter ("velocityOffset");
    auto* key = player.valueTreeState.getParameter ("keyNote");

    // getText takes the 0 to 1 value, hence the conversion first. The unit is not part of the
    // text; it comes separately from getLabel.
    EXPECT_EQ (speed->getText (speed->convertTo0to1 (100.0f), 100), "100");
    EXPECT_EQ (offset->getText (offset->convertTo0to1 (-12.5f), 100), "-12.5");
    EXPECT_EQ (key->getText (key->convertTo0to1 (64.0f), 100), "64");
    // Text after the number is passed over, so "75 %" reads as 75. In the next line "-3x" reads as
    // -3 and is then limited to 0.
    EXPECT_FLOAT_EQ (speed->convertFrom0to1 (speed->getValueForText ("75 %")), 75.0f);
    EXPECT_FLOAT_EQ (key->convertFrom0to1 (key->getValueForText ("-3x")), 0.0f) << "limited to the range";
    EXPECT_EQ (speed->getLabel(), "%");
}

TEST (VeroRidState, StatesNoProgramWroteChangeNothingOrStayInRange)
{
    VeroRid player (VeroRid::getDescription());
    setParameter (player, "keyNote", 64.0f);

    juce::MemoryBlock before;
    player.getStateInformation (before);

    // Not a state at all.
    player.setStateInformation ("garbage", 7);
    // An empty state may come with a null pointer, so the size has to be looked at before the
    // data.
    player.setStateInformation (nullptr, 0);

    juce::MemoryBlock after;
    player.getStateInformation (after);
    EXPECT_EQ (after.toString(), before.toString());

    // Numbers that are no numbers, and a Phrasewell zone larger than the
    // table it indexes.
    auto xml = juce::parseXML (R"(<VERORid>
        <params>
          <PARAM id="trackNumber" value="nan"/>
          <PARAM id="keyNote" value="1e300"/>
          <PARAM id="speedMultiplier" value="-inf"/>
          <PARAM id="unknown" value="3"/>
        </params>
        <Phrasewell mode="0" enabled="1" keyCount="100000" track0="2" track127="5"/>
      </VERORid>)");
    restore (player, *xml);

    // Numbers out of range and values that are not finite end differently: 1e300 is limited to the
    // top of the range, 127, while minus infinity gives 100, the default, and not the bottom of
    // the range.
    EXPECT_EQ (valueOf (player, "trackNumber"), 0.0f);
    EXPECT_EQ (valueOf (player, "keyNote"), 127.0f);
    EXPECT_EQ (valueOf (player, "speedMultiplier"), 100.0f);
    // The count of 100000 is cut to 128, one entry for each MIDI note. Index 127 is then the last
    // valid one, and its track must still be read.
    EXPECT_EQ (player.phrasewellKeyCount.load(), 128);
    EXPECT_EQ (player.phrasewellTracks[127].load(), 5);
    // The working copy is checked apart from the parameter. Comparisons with NaN are false, so a
    // plain range limit can let one through.
    EXPECT_TRUE (std::isfinite (player.parameters.trackNumber.load()));
}
