// The CC Mapper through the MIDI-effect harness: which events each list of
// items makes of controllers and channel pressure (fan-out, swallowing,
// disabled repeats, channels, curves), that everything else passes, and its
// state.
#include "MidiEffectHarness.h"

#include "builtins/midi/CCMapper.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Msg = juce::MidiMessage;

// Plain values for one mapper item, copied into a real one by addItems. Besides controllers 0 to
// 127, the number 128 stands for channel pressure and 129 for none: as an input it matches
// nothing, as an output it swallows the event.
struct Item
{
    int in, out;
    bool enabled = true;
    // One bit per channel, with bit 0 for channel 1: 0x0002 takes channel 2 alone, and the default
    // takes all sixteen.
    int channels = 0xffff;
    // Segments of its response curve; empty keeps the rising line.
    std::vector<CurveSegment> curve = {};
};

using Timed = MidiEffectHarness::Event;

// One row of the table test: the items to install, the events sent in and the exact events that
// must come out, with what as the text shown on a mismatch.
struct MapCase
{
    const char* what;
    std::vector<Item> items;
    std::vector<Timed> input;
    std::vector<Timed> expected;
};

// Falls from 1 at 0 to 0 at 127: value v becomes int ((1 - v / 127) 127 + 0.5).
const std::vector<CurveSegment> falling = {{0.0f, 1.0f, 1.0f, 0.0f, 0.0f}};

// Appends to whatever the mapper already holds, keeping the order given. That order matters,
// because fan-out follows it.
void addItems (CCMapper& mapper, const std::vector<Item>& items)
{
    for (auto& i : items)
    {
        auto* item = mapper.addItem();
        item->inputCc = i.in;
        item->outputCc = i.out;
        item->enabled = i.enabled;
        item->channels = i.channels;

        if (! i.curve.empty())
        {
            // The segments go in first, since renderTable works the item's table out from them.
            item->curve.setSegments (i.curve);
            item->renderTable();
        }
    }
}

} // namespace

// A fresh harness per case keeps items and time from leaking between cases, so the rows can be
// reordered freely.
TEST (CCMapper, ItemsMapControllersAndPressureAsListed)
{
    const auto cc = [] (int channel, int number, int value)
    { return Msg::controllerEvent (channel, number, value); };
    const auto pressure = [] (int channel, int value)
    { return Msg::channelPressureChange (channel, value); };

    // With the falling curve, 100 becomes int (27.5) = 27 and 127 becomes int (0.5) = 0. A
    // disabled match adds a copy of the result before it, so one enabled and one disabled item on
    // controller 1 give controller 7 twice; with no result before it, the event passes once.
    const MapCase cases[] = {
        {"an empty list passes", {}, {{5, cc (1, 1, 90)}}, {{5, cc (1, 1, 90)}}},
        {"a new item matches nothing", {{129, 129}}, {{5, cc (1, 1, 90)}}, {{5, cc (1, 1, 90)}}},
        {"a channel no item takes passes", {{1, 7, true, 0x0001}}, {{5, cc (2, 1, 90)}}, {{5, cc (2, 1, 90)}}},
        {"the channel bit is taken", {{1, 7, true, 0x0002}}, {{5, cc (2, 1, 90)}}, {{5, cc (2, 7, 90)}}},
        {"fan-out in list order, both curved", {{1, 7, true, 0xffff, falling}, {1, 11, true, 0xffff, falling}}, {{9, cc (3, 1, 100)}}, {{9, cc (3, 7, 27)}, {9, cc (3, 11, 27)}}},
        {"no output swallows", {{1, 129}}, {{9, cc (1, 1, 100)}, {10, cc (1, 2, 5)}}, {{10, cc (1, 2, 5)}}},
        {"a disabled match alone passes once", {{1, 7, false}}, {{9, cc (1, 1, 100)}}, {{9, cc (1, 1, 100)}}},
        {"a disabled match repeats the enabled one before it", {{1, 7}, {1, 11, false}}, {{9, cc (1, 1, 100)}}, {{9, cc (1, 7, 100)}, {9, cc (1, 7, 100)}}},
        {"pressure to a controller", {{128, 1}}, {{4, pressure (3, 64)}}, {{4, cc (3, 1, 64)}}},
        {"a controller to pressure", {{74, 128, true, 0xffff, falling}}, {{4, cc (16, 74, 127)}}, {{4, pressure (16, 0)}}},
        {"controller 0 and the top value", {{0, 127}}, {{0, cc (1, 0, 127)}}, {{0, cc (1, 127, 127)}}},
        {"notes, bend, poly pressure and program changes pass",
         {{1, 7}},
         {{1, Msg::noteOn (1, 60, (juce::uint8) 100)}, {2, Msg::pitchWheel (1, 9000)}, {3, Msg::aftertouchChange (1, 60, 30)}, {4, Msg::programChange (1, 5)}, {5, Msg::noteOff (1, 60)}},
         {{1, Msg::noteOn (1, 60, (juce::uint8) 100)}, {2, Msg::pitchWheel (1, 9000)}, {3, Msg::aftertouchChange (1, 60, 30)}, {4, Msg::programChange (1, 5)}, {5, Msg::noteOff (1, 60)}}},
    };

    for (auto& c : cases)
    {
        MidiEffectHarness harness ("CC Mapper");
        addItems (harness.as<CCMapper>(), c.items);
        harness.prepare (48000.0, 64);

        for (auto& e : c.input)
            harness.addInput (e.time, e.message);

        MidiEffectHarness::expectEvents (harness.run (128), c.expected, c.what);
    }
}

// The items are added, removed and changed after prepare, so this covers edits to a mapper that is
// already running.
TEST (CCMapper, RemovedItemsStopActingAtTheNextBlock)
{
    MidiEffectHarness harness ("CC Mapper");
    auto& mapper = harness.as<CCMapper>();
    harness.prepare (48000.0, 64);

    auto* first = mapper.addItem();
    first->inputCc = 1;
    first->outputCc = 7;
    auto* second = mapper.addItem();
    second->inputCc = 1;
    second->outputCc = 11;

    harness.addInput (0, Msg::controllerEvent (1, 1, 50));
    MidiEffectHarness::expectEvents (harness.run (64), {{0, Msg::controllerEvent (1, 7, 50)}, {0, Msg::controllerEvent (1, 11, 50)}}, "both");

    mapper.removeItem (first);
    mapper.removeItem (first); // not in the list any more: ignored
    EXPECT_EQ (mapper.getNumItems(), 1);
    // Times count on from run to run: the first run covered 0 to 63, so 64 is the first sample of
    // the second and 128 of the third.
    harness.addInput (64, Msg::controllerEvent (1, 1, 50));
    MidiEffectHarness::expectEvents (harness.run (64), {{64, Msg::controllerEvent (1, 11, 50)}}, "the second");

    // A row control's write reaches the next block.
    second->outputCc = 129;
    harness.addInput (128, Msg::controllerEvent (1, 1, 50));
    MidiEffectHarness::expectEvents (harness.run (64), {}, "swallowed");
}

// Saves three different items and reads them into another instance, then looks at the stored XML
// itself, and last feeds in a hand-written state and bytes that are no state.
TEST (CCMapper, StateKeepsItemsInOrderAndReadsOldOrDamagedItems)
{
    MidiEffectHarness original ("CC Mapper");
    auto& mapper = original.as<CCMapper>();
    // 0x0005 takes channels 1 and 3, and 0x8000 channel 16. The third item's two curve segments
    // meet at 0.5, 0.9.
    addItems (mapper, {{1, 7, true, 0x0005}, {128, 129, false, 0xffff}, {74, 11, true, 0x8000, {{0.0f, 0.5f, 0.2f, 0.9f, 1.5f}, {0.5f, 1.0f, 0.9f, 0.1f, -2.0f}}}});

    juce::MemoryBlock state;
    mapper.getStateInformation (state);

    MidiEffectHarness restoredHarness ("CC Mapper");
    auto& restored = restoredHarness.as<CCMapper>();
    restored.addItem(); // replaced by the state's
    restored.setStateInformation (state.getData(), (int) state.getSize());

    // An assertion, because the loop below reads items 0 to 2 by index.
    ASSERT_EQ (restored.getNumItems(), 3);

    for (int i = 0; i < 3; ++i)
    {
        auto& a = *mapper.getItem (i);
        auto& b = *restored.getItem (i);
        EXPECT_EQ (a.enabled.load(), b.enabled.load()) << i;
        EXPECT_EQ (a.channels.load(), b.channels.load()) << i;
        EXPECT_EQ (a.inputCc.load(), b.inputCc.load()) << i;
        EXPECT_EQ (a.outputCc.load(), b.outputCc.load()) << i;

        // Comparing the rendered tables covers the curve as it acts on values. The tolerance
        // allows for rounding on the way through the state.
        for (int entry = 0; entry < CCMapperItem::tableSize; ++entry)
            ASSERT_NEAR (a.table.get (entry), b.table.get (entry), 1.0e-5f) << i << ", entry " << entry;
    }

    // The attribute forms as stored.
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("CCMate"));
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("enabled"), "0");
    // The channel mask is stored as a decimal number, so 0x0005 is written as "5".
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("channels"), "5");
    EXPECT_EQ (xml->getChildElement (2)->getChildByName ("curve")->getNumChildElements(), 2);

    // Written by hand: another root, an item without channels (never
    // matches), one without a curve (the rising line), "yes" for enabled,
    // numbers with trailing text, and a child that is not an item.
    const char* text = R"(<Whatever>
        <ccItem enabled="yes" inputCc="1" outputCc="7"/>
        <ccItem enabled=" True" channels="65535junk" inputCc=" +2" outputCc="8"/>
        <other/>
    </Whatever>)";
    juce::MemoryBlock handWritten;
    // Wraps the XML in JUCE's binary form, the same one getXmlFromBinary unpacked above.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), handWritten);
    restored.setStateInformation (handWritten.getData(), (int) handWritten.getSize());

    ASSERT_EQ (restored.getNumItems(), 2);
    // A missing mask reads as 0 and not as all channels, which is why controller 1 comes out
    // unchanged below.
    EXPECT_EQ (restored.getItem (0)->channels.load(), 0);
    EXPECT_TRUE (restored.getItem (1)->enabled.load());
    // Number parsing stops at the first character that does not belong: "65535junk" is 0xffff, and
    // " +2" is 2.
    EXPECT_EQ (restored.getItem (1)->channels.load(), 0xffff);
    EXPECT_EQ (restored.getItem (1)->inputCc.load(), 2);
    EXPECT_NEAR (restored.getItem (1)->table.get (127), 1.0f, 1.0e-5f);
    EXPECT_FLOAT_EQ (restored.getItem (1)->table.get (0), 0.0f);

    restoredHarness.prepare (48000.0, 64);
    restoredHarness.addInput (0, Msg::controllerEvent (1, 1, 40));
    restoredHarness.addInput (1, Msg::controllerEvent (1, 2, 40));
    MidiEffectHarness::expectEvents (restoredHarness.run (64), {{0, Msg::controllerEvent (1, 1, 40)}, {1, Msg::controllerEvent (1, 8, 40)}}, "hand-written");

    // Not a state at all: the list is left empty.
    const char garbage[] = "not a state";
    restored.setStateInformation (garbage, (int) sizeof (garbage));
    // Unlike CC Sender, which keeps its channel when handed unreadable data, the mapper drops the
    // items it had.
    EXPECT_EQ (restored.getNumItems(), 0);
}
