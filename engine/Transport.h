#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The processor's own musical clock: tempo, time signature, play state and
// position, handed to every plug-in of every layer as their play head, and
// synchronised from the host's play head in the plug-in builds.
//
// This is the part of the transport the audio block needs. Trigger modes,
// loops, the "bpmData" element, and the standalone program's device and
// MIDI-input callbacks are not built yet.
class Transport
{
public:
    static constexpr int followHostNever = 0, followHostWhenRunning = 1, followHostAlways = 2;

    struct PlayHead : public juce::AudioPlayHead
    {
        PlayHead();

        // Plug-ins read it while their layer renders; the audio thread changes
        // it only before the layers of a block start or after they finished.
        juce::Optional<PositionInfo> getPosition() const override;

        void transportPlay (bool shouldStartPlaying) override;
        void transportRewind() override;

        // Seconds per sample from the rate; recalculates the derived values.
        void setSampleRate (double sampleRate);
        // Seconds and quarter notes from the sample position.
        void recalculate() noexcept;

        PositionInfo position;
        double secondsPerSample = 1.0 / 44100.0;
    };

    Transport();

    // Clamped: a tempo that is not a positive finite number keeps the old
    // one; a zero or negative numerator or denominator keeps the old one.
    void setTempo (double bpm) noexcept;
    void setTimeSignature (int numerator, int denominator) noexcept;
    void setPlaying (bool shouldPlay) noexcept;
    bool isPlaying() const noexcept { return playHead.position.getIsPlaying(); }
    double getTempo() const noexcept;

    // Audio thread (these two neither allocate nor lock): takes tempo and
    // time signature from the host when they differ, and the whole position
    // when copyPosition.
    void syncFromHost (const juce::AudioPlayHead::PositionInfo& host, bool copyPosition) noexcept;

    // Audio thread, after a block: moves a playing clock on by numSamples.
    void advanceClock (int numSamples) noexcept;

    std::atomic<int> followHost { followHostNever };
    PlayHead playHead;
};
