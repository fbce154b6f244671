#pragma once

#include "core/TimedMidiQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <mutex>

// MIDI from the threads around the standalone program's audio thread (MIDI
// devices, OSC, the message thread) on its way into the device's next
// block. Any number of threads push; they queue behind a lock of their own,
// which the audio thread never takes: it takes whole messages from a timed
// queue without locking, allocating or waiting.
//
// Nothing queued is dropped for being late: however long the audio thread
// stays away, its next block takes every waiting message, in the order they
// were pushed. A block stands for the last numSamples of time up to the
// moment it takes them. A message stamped with a time (seconds on the
// millisecond counter, as the framework's MIDI inputs stamp them) lands where
// that time falls in the block: an older one at its start, a newer one at its
// end. One without a time (a stamp of 0 or less, or not a number) lands at
// the block's start. A message never lands before one pushed ahead of it.
//
// A block takes at most blockRoomBytes of its MIDI buffer; what does not fit
// waits for the next block. A push that finds the queue full, and a message
// too long for any block, is refused and counted.
class DeviceMidiQueue
{
public:
    // The room the taker keeps in its block's MIDI buffer (it reserves it
    // with ensureSize), and what a message takes there beyond its bytes: the
    // buffer's position and size fields.
    static constexpr int blockRoomBytes = 4096;
    static constexpr int bufferOverheadBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16));
    static constexpr int maxMessageBytes = blockRoomBytes - bufferOverheadBytes;

    // Room for about 1600 short messages, some 6 blocks' worth.
    static constexpr std::size_t capacityBytes = 1 << 15;

    DeviceMidiQueue() = default;

    // Any thread but the taker's. False (and counted) when the queue is full
    // or the message is longer than maxMessageBytes; the bytes are not
    // checked otherwise.
    bool push (const juce::uint8* data, int numBytes, double timeStampSeconds);
    bool push (const juce::MidiMessage& message) { return push (message.getRawData(), message.getRawDataSize(), message.getTimeStamp()); }

    // The taking thread (the audio thread): adds what is waiting to block,
    // which holds nothing else and has blockRoomBytes reserved, as described
    // above. No allocation, no lock.
    void takeInto (juce::MidiBuffer& block, int numSamples, double sampleRate, double nowSeconds) noexcept;

    // The taking thread, or any thread while none takes: forgets what is
    // waiting.
    void clear() noexcept { queue.clear(); }

    bool isEmpty() const noexcept { return queue.isEmpty(); }

    // Messages refused since construction.
    long getNumRefused() const noexcept { return queue.getNumDropped() + refusedTooLong.load (std::memory_order_relaxed); }

private:
    TimedMidiQueue queue{capacityBytes};
    std::mutex pushLock;
    std::atomic<long> refusedTooLong{0};

    JUCE_DECLARE_NON_COPYABLE (DeviceMidiQueue)
};
