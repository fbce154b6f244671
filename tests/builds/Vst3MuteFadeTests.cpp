// Plexa.vst3 muting while a host plays: an INIT (here from a macro knob the
// host automates, linked to the "init" command) takes the playing sound down
// to silence over one block instead of cutting it.
#include "Vst3TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace PlexaVst3;

TEST (Vst3Mute, AnInitFadesThePlayingNoteOutOverABlock)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);

    // Macro 1 drives the "init" command.
    auto patch = readPatchState (*instance);
    ASSERT_NE (patch, nullptr);
    EXPECT_TRUE (addKnobLink (*patch, 0, "init"));
    writePatchState (*instance, *patch);

    instance->setNonRealtime (false);
    instance->prepareToPlay (sampleRate, blockSize);

    // The blocks run until the first silent one after the knob moved; the
    // count is a guard only (20 s at the real-time pace), for an INIT that
    // never comes.
    constexpr int maxBlocks = 2000;
    juce::AudioBuffer<float> recording (1, maxBlocks * blockSize);
    recording.clear();
    std::atomic<int> rendered{0};
    std::atomic<bool> moved{false};

    // The host's audio thread, at about the real-time pace.
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;

                           for (int b = 0; b < maxBlocks; ++b)
                           {
                               midi.clear();

                               if (b == 0)
                                   midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);

                               buffer.clear();
                               instance->processBlock (buffer, midi);
                               recording.copyFrom (0, b * blockSize, buffer, 0, 0, blockSize);
                               rendered.store (b + 1);

                               if (moved.load() && recording.getMagnitude (0, b * blockSize, blockSize) < 1.0e-6f)
                                   break;

                               juce::Thread::sleep ((int) (1000.0 * blockSize / sampleRate));
                           } });

    const auto waitFor = [&] (int n)
    {
        while (rendered.load() < n)
            juce::Thread::sleep (1);
    };

    // The note sounds, then the host moves the knob.
    waitFor (40);
    const auto peak = recording.getMagnitude (0, 20 * blockSize, 20 * blockSize);
    ASSERT_GT (peak, 0.05f);

    auto* knob = instance->getParameters()[0];
    ASSERT_NE (knob, nullptr);
    knob->setValueNotifyingHost (1.0f);
    moved.store (true);
    audio.join();

    // Silence follows (the INIT's patch holds no note)...
    auto firstSilent = -1;

    for (int b = 40; b < rendered.load() && firstSilent < 0; ++b)
        if (recording.getMagnitude (0, b * blockSize, blockSize) < 1.0e-6f)
            firstSilent = b;

    ASSERT_GT (firstSilent, 40) << "the INIT never silenced the note";

    // ...and never by a jump: no step between samples is larger than the
    // steepest step of the 440 Hz sine at its peak.
    const auto* samples = recording.getReadPointer (0);
    const auto sineStep = peak * juce::MathConstants<float>::twoPi * 440.0f / (float) sampleRate;

    for (int i = 1; i < firstSilent * blockSize; ++i)
        ASSERT_LT (std::abs (samples[i] - samples[i - 1]), sineStep * 1.1f) << "sample " << i << " of block " << i / blockSize;

    // The block before the silence carried the fade: it starts near the
    // note's level and ends near silence.
    const auto fade = firstSilent - 1;
    EXPECT_GT (recording.getMagnitude (0, fade * blockSize, blockSize / 8), 0.5f * peak);
    EXPECT_LT (recording.getMagnitude (0, fade * blockSize + blockSize - blockSize / 8, blockSize / 8), 0.15f * peak);
}
