#include "core/TimedMidiQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

// The audio thread's queue under load: one thread pushes messages of every
// length (system exclusive up to 300 bytes) in blocks, one block a
// millisecond (a busy MIDI stream at a short audio buffer), while another
// takes them every millisecond or so, as the monitor's timer does. Every
// message arrives whole and in order; nothing is dropped. The producer keeps
// within a quarter of the ring of what the taker has had (the ring wraps many
// times over), so a taker the machine holds back for a while makes the run
// slower, never a drop: what a full ring does is the next test's.
TEST (TimedMidiQueue, HandsEverythingOverBetweenTwoThreads)
{
    TimedMidiQueue queue;
    constexpr int numMessages = 40000;
    constexpr int maxAhead = 2000; // about 70 KB of these messages, a quarter of the ring
    std::atomic<bool> producerDone{false};
    std::atomic<int> received{0};

    auto messageBytes = [] (int index, std::vector<juce::uint8>& bytes)
    {
        const auto length = index % 7 == 0 ? 2 + index % 299 : 1 + index % 3;
        bytes.resize ((size_t) length);

        for (int b = 0; b < length; ++b)
            bytes[(size_t) b] = (juce::uint8) ((index * 31 + b * 7) & 0xff);
    };

    std::thread producer ([&]
                          {
                              std::vector<juce::uint8> bytes;
                              bytes.reserve (400);

                              for (int i = 0; i < numMessages; ++i)
                              {
                                  while (i - received.load() >= maxAhead)
                                      std::this_thread::sleep_for (std::chrono::milliseconds (1));

                                  messageBytes (i, bytes);
                                  queue.push ((double) i, bytes.data(), (int) bytes.size());

                                  // A block's worth, then the next callback.
                                  if (i % 50 == 49)
                                      std::this_thread::sleep_for (std::chrono::milliseconds (1));
                              }

                              producerDone = true; });

    bool allIntact = true;
    std::vector<juce::uint8> expected;

    auto check = [&] (double time, const juce::uint8* data, int numBytes)
    {
        const auto index = received.load();
        messageBytes (index, expected);
        allIntact = allIntact && time == (double) index && numBytes == (int) expected.size() && std::memcmp (data, expected.data(), expected.size()) == 0;
        ++received;
    };

    while (! producerDone.load())
    {
        queue.popAll (check);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    producer.join();
    queue.popAll (check);

    EXPECT_EQ (queue.getNumDropped(), 0);
    EXPECT_EQ (received.load(), numMessages);
    EXPECT_TRUE (allIntact);
}

// Full, it drops what finds no room (and says how many), and what it hands
// over is still whole and in order.
TEST (TimedMidiQueue, DropsWhatFindsNoRoomAndKeepsTheRestInOrder)
{
    TimedMidiQueue queue (256);
    EXPECT_EQ (queue.getCapacity(), 256u);

    const juce::uint8 note[] = {0x90, 60, 100};
    int pushed = 0;

    for (int i = 0; i < 40; ++i)
        pushed += queue.push ((double) i, note, 3) ? 1 : 0;

    EXPECT_LT (pushed, 40);
    EXPECT_EQ (queue.getNumDropped(), 40 - pushed);

    std::vector<double> times;
    queue.popAll ([&] (double time, const juce::uint8* data, int numBytes)
                  {
                      EXPECT_EQ (numBytes, 3);
                      EXPECT_EQ (data[1], 60);
                      times.push_back (time); });

    ASSERT_EQ ((int) times.size(), pushed);

    for (int i = 0; i < pushed; ++i)
        EXPECT_EQ (times[(size_t) i], (double) i);

    // Room again, also for a message longer than the rest of the ring.
    std::vector<juce::uint8> sysex (200, 0x11);
    sysex.front() = 0xf0;
    sysex.back() = 0xf7;
    EXPECT_TRUE (queue.push (1.0, sysex.data(), (int) sysex.size()));
    EXPECT_FALSE (queue.push (2.0, sysex.data(), (int) sysex.size()));
    EXPECT_FALSE (queue.push (3.0, note, 0));
    EXPECT_EQ (queue.popAll ([&] (double, const juce::uint8* data, int numBytes)
                             { EXPECT_EQ (std::vector<juce::uint8> (data, data + numBytes), sysex); }),
               1);
}

// A consumer that takes only what it has room for leaves the rest, whole and
// in order, for its next call; clear forgets what waits.
TEST (TimedMidiQueue, WhatTheConsumerLeavesWaitsForItsNextCall)
{
    TimedMidiQueue queue (1024);

    for (int i = 0; i < 10; ++i)
    {
        const juce::uint8 note[] = {0x90, (juce::uint8) i, 100};
        ASSERT_TRUE (queue.push ((double) i, note, 3));
    }

    std::vector<int> taken;
    auto takeUpTo = [&] (int limit)
    {
        return queue.popWhile ([&] (double time, const juce::uint8* data, int)
                               {
                                   if ((int) taken.size() >= limit)
                                       return false;
                                   EXPECT_EQ ((int) time, (int) data[1]);
                                   taken.push_back (data[1]);
                                   return true; });
    };

    EXPECT_EQ (takeUpTo (4), 4);
    EXPECT_FALSE (queue.isEmpty());
    EXPECT_EQ (takeUpTo (7), 3);
    EXPECT_EQ (taken, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));

    queue.clear();
    EXPECT_TRUE (queue.isEmpty());
    EXPECT_EQ (takeUpTo (100), 0);
    EXPECT_EQ (queue.getNumDropped(), 0);
}
