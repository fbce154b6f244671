#include "engine/render/DeviceMidiQueue.h"

#include <cmath>

bool DeviceMidiQueue::push (const juce::uint8* data, int numBytes, double timeStampSeconds)
{
    if (data == nullptr || numBytes > maxMessageBytes)
    {
        refusedTooLong.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    // The queue has one producer at a time; the audio thread never waits
    // here.
    const std::lock_guard<std::mutex> guard (pushLock);
    return queue.push (timeStampSeconds, data, numBytes);
}

// The taking thread: no allocation (the block's room is reserved and never
// exceeded), no lock, no waiting for a pusher.
void DeviceMidiQueue::takeInto (juce::MidiBuffer& block, int numSamples, double sampleRate, double nowSeconds) noexcept
{
    if (numSamples <= 0)
        return;

    auto roomLeft = blockRoomBytes;
    auto lastPosition = 0;

    queue.popWhile ([&] (double stamp, const juce::uint8* data, int numBytes)
                    {
                        if (numBytes + bufferOverheadBytes > roomLeft)
                            return false;

                        roomLeft -= numBytes + bufferOverheadBytes;
                        auto position = 0;

                        if (std::isfinite (stamp) && stamp > 0.0 && std::isfinite (nowSeconds) && sampleRate > 0.0)
                        {
                            // Computed in doubles and clamped before it becomes
                            // a sample position, so a stamp from long ago (or a
                            // clock that wrapped) lands at an end of the block
                            // instead of overflowing.
                            const auto fromStart = (double) numSamples - (nowSeconds - stamp) * sampleRate;
                            position = fromStart <= 0.0 ? 0 : (fromStart >= (double) (numSamples - 1) ? numSamples - 1 : (int) fromStart);
                        }

                        lastPosition = juce::jmax (lastPosition, position);
                        block.addEvent (data, numBytes, lastPosition);
                        return true; });
}
