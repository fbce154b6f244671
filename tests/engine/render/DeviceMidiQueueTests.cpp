#include "engine/render/DeviceMidiQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// "position:hex bytes" of every event, in order.
std::vector<std::string> describe (const juce::MidiBuffer& midi)
{
    std::vector<std::string> result;

    for (const auto event : midi)
        result.push_back (std::to_string (event.samplePosition) + ":" + juce::String::toHexString (event.data, event.numBytes).toStdString());

    return result;
}

juce::MidiBuffer take (DeviceMidiQueue& queue, double now, int numSamples = block)
{
    juce::MidiBuffer midi;
    midi.ensureSize (DeviceMidiQueue::blockRoomBytes);
    queue.takeInto (midi, numSamples, rate, now);
    return midi;
}

bool pushNote (DeviceMidiQueue& queue, int note, double stamp)
{
    const juce::uint8 bytes[] = {0x90, (juce::uint8) note, 100};
    return queue.push (bytes, 3, stamp);
}
} // namespace

// Where a message lands in the block that takes it, whatever its stamp says
// and however long the taker stayed away: the block is the last 256 samples
// before "now"; nothing is dropped and nothing overflows.
TEST (DeviceMidiQueue, EveryStampLandsInTheNextBlockWithoutOverflow)
{
    const auto sample = 1.0 / rate;
    // A machine up for 13 hours: the framework's collector turned an OSC
    // stamp of 1 ms into a sample position beyond an int there.
    const auto longUptime = 13.0 * 3600.0;

    struct Case
    {
        const char* what;
        double now, stamp;
        int expected;
    };

    const Case cases[] = {
        {"stamped now: the block's end", 100.0, 100.0, block - 1},
        {"half a block ago", 100.0, 100.0 - 128.5 * sample, 127},
        {"one block ago: its start", 100.0, 100.0 - block * sample, 0},
        {"a second ago (the taker came late)", 100.0, 99.0, 0},
        {"an hour ago", 100.0 + 3600.0, 100.0, 0},
        {"OSC's 1 ms after 13 hours", longUptime, 0.001, 0},
        {"the device clock wrapped: far ahead", 100.0, 100.0 + 4294967.296, block - 1},
        {"no time", 100.0, 0.0, 0},
        {"a negative time", longUptime, -5.0, 0},
        {"not a number", 100.0, std::numeric_limits<double>::quiet_NaN(), 0},
        {"infinite", 100.0, std::numeric_limits<double>::infinity(), 0},
        {"a huge stamp", 100.0, 1.0e300, block - 1},
    };

    for (const auto& c : cases)
    {
        DeviceMidiQueue queue;
        ASSERT_TRUE (pushNote (queue, 60, c.stamp)) << c.what;
        const auto midi = take (queue, c.now);
        EXPECT_EQ (describe (midi), (std::vector<std::string>{std::to_string (c.expected) + ":90 3c 64"})) << c.what;
        EXPECT_TRUE (queue.isEmpty()) << c.what;
    }
}

// Messages keep the order they were pushed in, across stamps that disagree
// with it (two devices, OSC without a time), and a block keeps its room:
// what does not fit waits for the next block, whole and in order.
TEST (DeviceMidiQueue, OrderIsKeptAndWhatDoesNotFitWaitsForTheNextBlock)
{
    DeviceMidiQueue queue;
    const auto now = 50.0;
    const auto sample = 1.0 / rate;

    ASSERT_TRUE (pushNote (queue, 1, now - 10.5 * sample));  // lands at 245
    ASSERT_TRUE (pushNote (queue, 2, 0.0));                  // untimed: not before it
    ASSERT_TRUE (pushNote (queue, 3, now - 200.5 * sample)); // older stamp: not before it
    ASSERT_TRUE (pushNote (queue, 4, now));                  // the end

    EXPECT_EQ (describe (take (queue, now)), (std::vector<std::string>{"245:90 01 64", "245:90 02 64", "245:90 03 64", "255:90 04 64"}));

    // More than a block's room, and a system-exclusive message among them.
    const auto perBlock = DeviceMidiQueue::blockRoomBytes / (3 + DeviceMidiQueue::bufferOverheadBytes);
    const auto total = perBlock * 2 + 10;
    std::vector<juce::uint8> sysex{0xf0};
    sysex.resize (1000, 0x11);
    sysex.push_back (0xf7);

    for (int i = 0; i < total; ++i)
    {
        ASSERT_TRUE (pushNote (queue, i % 128, 0.0));

        if (i == perBlock / 2)
            ASSERT_TRUE (queue.push (sysex.data(), (int) sysex.size(), 0.0));
    }

    std::vector<int> notes;
    int blocks = 0, sysexSeenAfter = -1;

    while (! queue.isEmpty() && blocks < 10)
    {
        const auto midi = take (queue, now);
        ++blocks;
        auto bytes = 0;

        for (const auto event : midi)
        {
            bytes += event.numBytes + DeviceMidiQueue::bufferOverheadBytes;

            if (event.data[0] == 0xf0)
            {
                EXPECT_EQ (event.numBytes, (int) sysex.size());
                sysexSeenAfter = (int) notes.size();
            }
            else
            {
                notes.push_back (event.data[1]);
            }
        }

        EXPECT_LE (bytes, DeviceMidiQueue::blockRoomBytes) << "block " << blocks;
    }

    EXPECT_EQ (blocks, 3);
    ASSERT_EQ ((int) notes.size(), total);

    for (int i = 0; i < total; ++i)
        ASSERT_EQ (notes[(size_t) i], i % 128) << i;

    EXPECT_EQ (sysexSeenAfter, perBlock / 2 + 1);
    EXPECT_EQ (queue.getNumRefused(), 0);
}

TEST (DeviceMidiQueue, AFullQueueAndMessagesNoBlockCouldHoldAreRefusedAndCounted)
{
    DeviceMidiQueue queue;
    std::vector<juce::uint8> tooLong (DeviceMidiQueue::maxMessageBytes + 1, 0x01);
    tooLong.front() = 0xf0;
    tooLong.back() = 0xf7;

    EXPECT_FALSE (queue.push (tooLong.data(), (int) tooLong.size(), 0.0));
    EXPECT_FALSE (queue.push (nullptr, 3, 0.0));
    EXPECT_TRUE (queue.isEmpty());
    EXPECT_EQ (queue.getNumRefused(), 2);

    // The longest message a block holds passes, alone in its block.
    std::vector<juce::uint8> longest (DeviceMidiQueue::maxMessageBytes, 0x02);
    longest.front() = 0xf0;
    longest.back() = 0xf7;
    ASSERT_TRUE (queue.push (longest.data(), (int) longest.size(), 0.0));
    ASSERT_TRUE (pushNote (queue, 5, 0.0));
    EXPECT_EQ (take (queue, 1.0).getNumEvents(), 1);
    EXPECT_EQ (describe (take (queue, 1.0)), (std::vector<std::string>{"0:90 05 64"}));

    auto accepted = 0;

    while (pushNote (queue, accepted % 128, 0.0))
        ++accepted;

    EXPECT_GT (accepted, 1000);
    EXPECT_EQ (queue.getNumRefused(), 3);

    // Once taken, there is room again; clear forgets what waits.
    take (queue, 1.0);
    EXPECT_TRUE (pushNote (queue, 1, 0.0));
    queue.clear();
    EXPECT_TRUE (queue.isEmpty());
    EXPECT_TRUE (take (queue, 1.0).isEmpty());
}

// Pushers on several threads while the taker takes: every message arrives
// once, each thread's in its own order, and positions never go backwards.
TEST (DeviceMidiQueue, ManyPushersLoseAndDuplicateNothing)
{
    DeviceMidiQueue queue;
    constexpr int numPushers = 4, perPusher = 5000;
    std::vector<std::thread> pushers;

    for (int p = 0; p < numPushers; ++p)
        pushers.emplace_back ([&queue, p]
                              {
            for (int i = 0; i < perPusher; ++i)
            {
                const juce::uint8 bytes[] = { (juce::uint8) (0x90 | p), (juce::uint8) (i & 0x7f), (juce::uint8) ((i >> 7) & 0x7f) };

                while (! queue.push (bytes, 3, juce::Time::getMillisecondCounterHiRes() * 0.001))
                    std::this_thread::yield();
            } });

    std::vector<int> next (numPushers, 0);
    int received = 0;
    juce::MidiBuffer midi;
    midi.ensureSize (DeviceMidiQueue::blockRoomBytes);

    while (received < numPushers * perPusher)
    {
        midi.clear();
        queue.takeInto (midi, block, rate, juce::Time::getMillisecondCounterHiRes() * 0.001);
        auto lastPosition = 0;

        for (const auto event : midi)
        {
            ASSERT_GE (event.samplePosition, lastPosition);
            lastPosition = event.samplePosition;
            const auto p = event.data[0] & 0x0f;
            const auto sequence = event.data[1] | (event.data[2] << 7);
            ASSERT_EQ (sequence, next[(size_t) p]) << "pusher " << p;
            ++next[(size_t) p];
            ++received;
        }

        if (midi.isEmpty())
            std::this_thread::yield();
    }

    for (auto& t : pushers)
        t.join();

    EXPECT_TRUE (queue.isEmpty());
}
