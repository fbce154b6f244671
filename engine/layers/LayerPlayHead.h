#pragma once

#include "core/Reachable.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The play head the layers' plug-ins read: the transport's, reached through
// this one until the stack that made it lets go. Every layer holds it with
// the stack, so a plug-in whose thread was left stuck in it when its
// processor went still reads a live object when it returns: by then it has
// no position, and moving the transport does nothing. Any thread, lock-free.
class LayerPlayHead : public juce::AudioPlayHead
{
public:
    explicit LayerPlayHead (juce::AudioPlayHead& transportPlayHead) noexcept
        : transport (&transportPlayHead)
    {
    }

    juce::Optional<PositionInfo> getPosition() const override;
    bool canControlTransport() override;
    void transportPlay (bool shouldStartPlaying) override;
    void transportRecord (bool shouldStartRecording) override;
    void transportRewind() override;

    // Before the transport's play head goes: from here on nothing reaches it
    // (waits for a read in progress on another thread).
    void letGo() noexcept { transport.letGo(); }

private:
    Reachable<juce::AudioPlayHead> transport;
};
