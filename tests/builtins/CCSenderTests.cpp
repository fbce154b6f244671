// CC Sender through the MIDI-effect harness: the message each parameter
// change queues, de-duplication, order and sample positions behind the
// block's own events, the channel, and parameters changed from another
// thread while blocks run.
#include "MidiEffectHarness.h"

#include "builtins/midi/CCSender.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Msg = juce::MidiMessage;

// Takes the normalised value from 0 to 1, so 1.0 stands for 127. The index is the controller
// number up to 127, then 128 for channel pressure and 129 for program change.
void set (CCSender& sender, int index, float value)
{
    sender.getParameters()[index]->setValueNotifyingHost (value);
}

// Turns events into text such as "0: Program change 3 Channel 9", so that a mismatch prints both
// lists in readable form.
std::vector<juce::String> descriptions (const std::vector<MidiEffectHarness::Event>& events)
{
    std::vector<juce::String> list;

    for (auto& e : events)
        list.push_back (juce::String (e.time) + ": " + e.message.getDescription());

    return list;
}
} // namespace

// One sender serves all the cases, and it remembers what it sent last. The order of the rows
// therefore matters: the second expects nothing because the first has already sent 64 on
// controller 7.
TEST (CCSender, ParametersAreNamedAndQueueOneMessagePerChange)
{
    MidiEffectHarness harness ("CC Sender");
    auto& sender = harness.as<CCSender>();
    harness.prepare (48000.0, 256);

    auto& parameters = sender.getParameters();
    // 128 controllers, then channel pressure and program change.
    ASSERT_EQ (parameters.size(), 130);
    EXPECT_EQ (parameters[0]->getName (100), "CC#0");
    EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[127])->paramID, "CC#127");
    EXPECT_EQ (parameters[128]->getName (100), "Aftertouch");
    EXPECT_EQ (parameters[129]->getName (100), "Program Change");
    // -1 means that nothing has been sent yet, which differs from a sent 0.
    EXPECT_EQ (sender.getLastSentValue (7), -1);

    struct Step
    {
        int index;
        float value;
    };

    struct Case
    {
        const char* what;
        int channel;
        std::vector<Step> steps;
        std::vector<juce::String> expected;
    };

    // Values are scaled by 127 and rounded: 0.5 gives 63.5 and so 64, and 0.25 gives 31.75 and so
    // 32. The number before the colon is a position relative to the start of that case's run.
    const Case cases[] = {
        {"half is 64", 1, {{7, 0.5f}}, {"0: Controller Volume (coarse): 64 Channel 1"}},
        {"the same value twice queues once", 1, {{7, 0.5f}, {7, 0.5f}}, {}},
        {"there and back queues both", 1, {{7, 0.0f}, {7, 0.5f}, {7, 0.0f}}, {"0: Controller Volume (coarse): 0 Channel 1", "0: Controller Volume (coarse): 64 Channel 1", "0: Controller Volume (coarse): 0 Channel 1"}},
        {"pressure and program change, in order, on channel 9", 9, {{128, 1.0f}, {129, 3.0f / 127.0f}, {0, 1.0f}}, {"0: Channel pressure 127 Channel 9", "0: Program change 3 Channel 9", "0: Controller Bank Select: 127 Channel 9"}},
        {"a channel beyond 16 is kept to 16", 40, {{1, 0.25f}}, {"0: Controller Modulation Wheel (coarse): 32 Channel 16"}},
    };

    for (auto& c : cases)
    {
        sender.midiChannel = c.channel;

        for (auto& step : c.steps)
            set (sender, step.index, step.value);

        auto events = harness.run (256);
        std::vector<juce::String> expected;

        // The harness clock already stands at the end of the run, so 256 is taken off to find its
        // start. In the third case the clock reads 768, and "0: ..." becomes "512: ...".
        for (auto& e : c.expected)
            expected.push_back (juce::String (harness.getTime() - 256 + e.upToFirstOccurrenceOf (":", false, false).getIntValue()) + e.fromFirstOccurrenceOf (":", true, false));

        EXPECT_EQ (descriptions (events), expected) << c.what;
    }

    // Two-byte messages for pressure and program change.
    set (sender, 128, 0.0f);
    // Both zeros count as changes, because the cases above left pressure at 127 and the program at
    // 3.
    set (sender, 129, 0.0f);
    auto events = harness.run (256);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].message.getRawDataSize(), 2);
    EXPECT_EQ (events[1].message.getRawDataSize(), 2);
}

// Runs one sender through ordinary, bypassed and overfull blocks in turn. The later expectations
// build on the values sent earlier.
TEST (CCSender, QueuedMessagesFollowTheBlocksOwnEventsAndWaitOutBypass)
{
    MidiEffectHarness harness ("CC Sender");
    auto& sender = harness.as<CCSender>();
    harness.prepare (48000.0, 256);

    set (sender, 10, 1.0f);
    set (sender, 11, 1.0f);
    harness.addInput (10, Msg::noteOn (1, 60, (juce::uint8) 100));
    harness.addInput (200, Msg::controllerEvent (2, 74, 3));
    auto events = harness.run (256);

    ASSERT_EQ (events.size(), 4u);
    EXPECT_TRUE (events[0].message.isNoteOn());
    EXPECT_TRUE (events[1].message.isControllerOfType (74));
    // Queued messages take the position of the block's last own event, here 200, so they come out
    // behind it although they were queued first.
    EXPECT_EQ (events[2].time, 200);
    EXPECT_TRUE (events[2].message.isControllerOfType (10));
    EXPECT_EQ (events[3].time, 200);
    EXPECT_TRUE (events[3].message.isControllerOfType (11));

    // Bypassed blocks leave the queue alone; incoming MIDI passes.
    set (sender, 12, 1.0f);
    // The second run covers 256 to 511, so this note falls inside the bypassed block.
    harness.addInput (300, Msg::noteOff (1, 60));
    events = harness.run (256, true);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_TRUE (events[0].message.isNoteOff());

    events = harness.run (256);
    ASSERT_EQ (events.size(), 1u);
    // With no events of its own in the block, the waiting message goes out at its first sample,
    // which is 512 for the third run.
    EXPECT_EQ (events[0].time, 512);
    EXPECT_TRUE (events[0].message.isControllerOfType (12));

    // A larger burst than one block sends goes out over the next blocks,
    // in order and complete.
    for (int round = 0; round < 3; ++round)
        for (int index = 0; index < 128; ++index)
            set (sender, index, (float) ((round + index) % 2));

    std::vector<juce::MidiMessage> burst;

    for (int block = 0; block < 4; ++block)
        for (auto& e : harness.run (256))
            burst.push_back (e.message);

    // Makes sure the burst really needed more than one block; otherwise the spreading would go
    // untested.
    ASSERT_GT (burst.size(), (size_t) CCSender::maxMessagesPerBlock);
    std::array<int, 128> last;
    last.fill (-1);
    // Controllers 10, 11 and 12 were sent at 127 above, and the copy of the sender's memory has to
    // start from there.
    last[10] = last[11] = last[12] = 127;

    size_t i = 0;
    for (int round = 0; round < 3; ++round)
        for (int index = 0; index < 128; ++index)
        {
            const auto value = ((round + index) % 2) * 127;

            // A repeated value queues nothing. This happens once, for controller 11 in the first
            // round, so 383 of the 384 changes are expected.
            if (last[(size_t) index] == value)
                continue;

            last[(size_t) index] = value;
            // Stops before reading past the end if messages were lost.
            ASSERT_LT (i, burst.size());
            EXPECT_TRUE (burst[i].isControllerOfType (index)) << i;
            EXPECT_EQ (burst[i].getControllerValue(), value) << i;
            ++i;
        }

    // Catches surplus messages, which the loop alone would not notice.
    EXPECT_EQ (i, burst.size());
}

// The wrap from 127 back to 0 is a change too, so de-duplication drops nothing and all 40 times
// 128 = 5120 messages must arrive.
TEST (CCSender, ChangesFromAnotherThreadArriveInOrderWhileBlocksRun)
{
    MidiEffectHarness harness ("CC Sender");
    auto& sender = harness.as<CCSender>();
    harness.prepare (48000.0, 64);

    // The controller's value climbs 0..127 again and again on one thread
    // while blocks run on this one: every step comes out, in order.
    constexpr int rounds = 40;
    std::atomic<bool> done{false};
    std::thread automation ([&]
                            {
                                for (int round = 0; round < rounds; ++round)
                                    for (int v = 0; v < 128; ++v)
                                    {
                                        set (sender, 21, (float) v / 127.0f);

                                        // Giving way every 16 steps lets the blocks interleave
                                        // with the changes.
                                        if (v % 16 == 0)
                                            std::this_thread::yield();
                                    }

                                done = true; });

    std::vector<int> values;

    while (! done.load())
        for (auto& e : harness.run (64))
            values.push_back (e.message.getControllerValue());

    automation.join();

    // Changes made just before done was set may still be queued, so more blocks run after the join
    // to drain them.
    for (int block = 0; block < 200; ++block)
        for (auto& e : harness.run (64))
            values.push_back (e.message.getControllerValue());

    ASSERT_EQ (values.size(), (size_t) rounds * 128);

    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ (values[i], (int) (i % 128)) << i;
}

TEST (CCSender, StateHoldsTheChannelOnly)
{
    CCSender sender (CCSender::getDescription());
    sender.midiChannel = 11;
    // Gives the saved instance a last sent value, so that -1 in the restored one shows it was left
    // out of the state.
    set (sender, 5, 1.0f);

    juce::MemoryBlock state;
    sender.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("CCSender"));
    EXPECT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getIntAttribute ("midiChannel"), 11);

    CCSender restored (CCSender::getDescription());
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.midiChannel.load(), 11);
    EXPECT_EQ (restored.getLastSentValue (5), -1);

    // Any root; without the attribute, channel 1; not XML changes nothing.
    juce::MemoryBlock other;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("Other"), other);
    restored.setStateInformation (other.getData(), (int) other.getSize());
    EXPECT_EQ (restored.midiChannel.load(), 1);
    // 4 differs from the fallback of 1, so a reset by the unreadable data would show.
    restored.midiChannel = 4;
    const char garbage[] = "garbage";
    restored.setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_EQ (restored.midiChannel.load(), 4);
}
