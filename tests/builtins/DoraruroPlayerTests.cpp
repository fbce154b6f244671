// The Doraruro Player through the MIDI-effect harness: chords at the key's
// sample, strummed notes in later blocks, releases, the monophonic input,
// what it drops; then chord-preset files (both forms, bad ones, odd note
// lists) and its state.
#include "MidiEffectHarness.h"

#include "builtins/midi/DoraruroPlayer.h"
#include "common/TestFolders.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

namespace
{
using Msg = juce::MidiMessage;

using Timed = MidiEffectHarness::Event;

// A "doraruro" tree: key -> notes text, in the player's own form.
std::unique_ptr<juce::XmlElement> presetXml (const std::vector<std::pair<int, juce::String>>& chords, double strumMs, const char* mappingTag = "KeyboardMapping", const char* entryTag = "mapping")
{
    auto root = std::make_unique<juce::XmlElement> ("doraruro");
    auto* mapping = root->createNewChildElement (mappingTag);
    mapping->setAttribute ("name", "Test Chords");

    if (strumMs >= 0.0)
        mapping->setAttribute ("strumOffsetMs", strumMs);

    for (auto& [key, notes] : chords)
    {
        auto* entry = mapping->createNewChildElement (entryTag);
        entry->setAttribute ("note", key);
        auto* chord = entry->createNewChildElement ("chord");
        chord->setAttribute ("name", "Chord " + juce::String (key));
        chord->setAttribute ("notes", notes);
    }

    return root;
}

Msg on (int note, int velocity = 100, int channel = 1)
{
    return Msg::noteOn (channel, note, (juce::uint8) velocity);
}

Msg off (int note, int channel = 1)
{
    return Msg::noteOff (channel, note, (juce::uint8) 0);
}
} // namespace

TEST (DoraruroPlayer, KeysPlayTheirChordsAsTheirTimingSays)
{
    struct Case
    {
        const char* what;
        double strumMs;
        std::vector<Timed> input;
        std::vector<Timed> expected;
    };

    // At 48 kHz a strum of 10 ms is 480 samples.
    const Case cases[] = {
        {"chord on and off at the key's samples", 0.0, {{10, on (60)}, {300, off (60)}}, {{10, on (60)}, {10, on (64)}, {10, on (67)}, {300, off (60)}, {300, off (64)}, {300, off (67)}}},
        {"strummed over later blocks", 10.0, {{100, on (60)}, {2000, off (60)}}, {{100, on (60)}, {580, on (64)}, {1060, on (67)}, {2000, off (60)}, {2000, off (64)}, {2000, off (67)}}},
        // A release ends what its chord sounded: no note-off for a note the
        // strum had not started yet.
        {"released before the strum ends", 10.0, {{100, on (60)}, {800, off (60)}}, {{100, on (60)}, {580, on (64)}, {800, off (60)}, {800, off (64)}}},
        // The release comes in the block that would send 580: the block's
        // events are handled before its due notes.
        {"released in the block of a due note", 10.0, {{100, on (60)}, {700, off (60)}}, {{100, on (60)}, {700, off (60)}}},
        {"pressed and released within one block", 0.0, {{10, on (60)}, {20, off (60)}}, {}},
        {"a new key first releases the held one",
         0.0,
         {{10, on (60)}, {300, on (62, 90)}},
         {{10, on (60)}, {10, on (64)}, {10, on (67)}, {300, off (60)}, {300, off (64)}, {300, off (67)}, {300, on (62, 90)}, {300, on (65, 90)}, {300, on (69, 90)}}},
        {"the held key is released on its own channel",
         0.0,
         {{10, on (60, 100, 3)}, {300, on (62, 90, 5)}},
         {{10, on (60, 100, 3)}, {10, on (64, 100, 3)}, {10, on (67, 100, 3)}, {300, off (60, 3)}, {300, off (64, 3)}, {300, off (67, 3)}, {300, on (62, 90, 5)}, {300, on (65, 90, 5)}, {300, on (69, 90, 5)}}},
        {"unmapped notes and everything else are dropped",
         0.0,
         {{10, on (61)}, {20, Msg::controllerEvent (1, 1, 64)}, {30, Msg::pitchWheel (1, 100)}, {40, off (61)}, {50, Msg::programChange (1, 3)}},
         {}},
        {"wild chord notes keep their low seven bits", 0.0, {{10, on (64)}}, {{10, on (0)}, {10, on (125)}, {10, on (44)}}},
    };

    for (auto& c : cases)
    {
        MidiEffectHarness harness ("Doraruro Player");
        auto& player = harness.as<DoraruroPlayer>();
        player.readPresetXml (*presetXml ({{60, "60;64;67"}, {62, "62;65;69"}, {64, "128;-3;300"}}, c.strumMs));
        harness.prepare (48000.0, 256);

        for (auto& e : c.input)
            harness.addInput (e.time, e.message);

        MidiEffectHarness::expectEvents (harness.run (2560), c.expected, c.what);
    }
}

TEST (DoraruroPlayer, PresetFilesInBothFormsAndBadOnes)
{
    TemporaryFolder folder;
    ScriptedUiServices ui;
    juce::SharedResourcePointer<UserSettings> settings;
    DoraruroPlayer player (DoraruroPlayer::getDescription());
    player.setServices (*settings, ui);

    // The chord program's form: "preset" and "input", no strum; a later
    // entry for a key replaces the earlier; empty pieces are note 0; a
    // mapping without a chord has no notes.
    const auto file = folder.write ("Chords.rpc", R"(<?xml version="1.0"?>
<doraruro>
  <preset name="From The Program">
    <input note="48"><chord name="Cm" notes="48;51;55"/></input>
    <input note=" 50x"><chord name="Odd" notes="60;;64;"/></input>
    <input note="48"><chord name="C" notes="48;52;55"/></input>
    <input note="52"/>
    <something note="53"><chord name="skipped" notes="1"/></something>
  </preset>
</doraruro>)");

    player.setStrumOffsetMs (30.0);
    ASSERT_TRUE (player.loadPresetFile (file));
    EXPECT_TRUE (ui.shown.empty());
    EXPECT_EQ (player.getPresetName(), "From The Program");
    EXPECT_EQ (player.getStrumSamples(), 0u);

    auto& map = player.getKeyMap();
    ASSERT_EQ (map.size(), 3u);
    EXPECT_EQ (map.at (48).name, "C");
    EXPECT_EQ (map.at (48).notes, (std::vector<int>{48, 52, 55}));
    EXPECT_EQ (map.at (50).notes, (std::vector<int>{60, 0, 64, 0}));
    EXPECT_TRUE (map.at (52).notes.empty());

    // Not XML, or another program's XML: an alert, and nothing changes.
    struct Bad
    {
        const char* text;
        const char* message;
    };

    for (auto bad : {Bad{"{ not xml }", "Not a valid XML file"}, Bad{"<other/>", "Not a valid Doraruro file"}})
    {
        ui.shown.clear();
        EXPECT_FALSE (player.loadPresetFile (folder.write ("Bad.rpc", bad.text)));
        ASSERT_EQ (ui.shown.size(), 1u);
        EXPECT_EQ (ui.shown[0].title, "Errors loading Doraruro RPC file");
        EXPECT_EQ (ui.shown[0].text, bad.message);
        EXPECT_EQ (player.getPresetName(), "From The Program");
        EXPECT_EQ (player.getKeyMap().size(), 3u);
    }

    // A root without a mapping element empties the map and keeps the name.
    player.readPresetXml (juce::XmlElement ("doraruro"));
    EXPECT_TRUE (player.getKeyMap().empty());
    EXPECT_EQ (player.getPresetName(), "From The Program");

    // Strums from files are kept to what can be played.
    player.readPresetXml (*presetXml ({}, -20.0));
    EXPECT_EQ (player.getStrumSamples(), 0u);
    player.readPresetXml (*presetXml ({}, 1.0e300));
    EXPECT_DOUBLE_EQ (player.getStrumOffsetMs(), DoraruroPlayer::maxStrumMs);
}

TEST (DoraruroPlayer, StateKeepsMapNameAndStrum)
{
    DoraruroPlayer player (DoraruroPlayer::getDescription());
    player.readPresetXml (*presetXml ({{62, "62;65;69"}, {60, "60;64;67"}, {-5, ""}}, 25.0));

    // 25 ms at 44.1 kHz is 1103 samples, written back with six digits.
    EXPECT_EQ (player.getStrumSamples(), 1103u);

    juce::MemoryBlock state;
    player.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("doraruro"));
    auto* mapping = xml->getChildByName ("KeyboardMapping");
    ASSERT_NE (mapping, nullptr);
    EXPECT_EQ (mapping->getStringAttribute ("strumOffsetMs"), "25.0113");
    EXPECT_EQ (mapping->getStringAttribute ("name"), "Test Chords");
    ASSERT_EQ (mapping->getNumChildElements(), 3);
    EXPECT_EQ (mapping->getChildElement (0)->getIntAttribute ("note"), -5);
    EXPECT_EQ (mapping->getChildElement (1)->getIntAttribute ("note"), 60);
    EXPECT_EQ (mapping->getChildElement (1)->getChildByName ("chord")->getStringAttribute ("notes"), "60;64;67");
    EXPECT_EQ (mapping->getChildElement (0)->getChildByName ("chord")->getStringAttribute ("notes"), "");

    DoraruroPlayer restored (DoraruroPlayer::getDescription());
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.getPresetName(), "Test Chords");
    EXPECT_EQ (restored.getStrumSamples(), 1103u);
    ASSERT_EQ (restored.getKeyMap().size(), 3u);
    EXPECT_EQ (restored.getKeyMap().at (62).notes, (std::vector<int>{62, 65, 69}));

    // Preparing keeps the strum's length in milliseconds.
    restored.setRateAndBufferSizeDetails (48000.0, 256);
    restored.prepareToPlay (48000.0, 256);
    EXPECT_EQ (restored.getStrumSamples(), 1201u);

    // Data that is not a state empties the map and keeps the name.
    const char garbage[] = "garbage";
    restored.setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_TRUE (restored.getKeyMap().empty());
    EXPECT_EQ (restored.getPresetName(), "Test Chords");
}
