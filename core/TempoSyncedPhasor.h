#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The phase of a low-frequency cycle whose length is a musical division (8
// bars down to a quarter beat) at the host's tempo and time signature, locked
// to the song position while the host plays. The owner adds the increment to
// phase once per sample and wraps it.
struct TempoSyncedPhasor
{
    // Cycles per beat of the time signature by divisionIndex, n being the
    // beats in a bar: 0.125/n, 0.25/n, 0.5/n, 1/n, 2/n (8, 4, 2, 1 and half a
    // bar), 1, 2 and 4.
    static constexpr int numDivisions = 8;

    int divisionIndex = 3;
    bool syncToHost = true;
    double sampleInterval = 1.0 / 44100.0; // seconds per sample
    double phase = 0.0;                    // cycles

    // Cycles per sample at the play head's tempo. While the host plays or
    // records and syncToHost is set, first moves phase to where the song
    // position puts it (the fractional part, negative before the song's
    // start). A play head without a position, or none at all, counts as 120
    // bpm in 4/4, stopped. Audio thread: no allocation, no locks.
    double getPhaseIncrement (juce::AudioPlayHead* playHead) noexcept;

    // The cycles per beat of a division for a bar of numerator beats (an index
    // outside 0..7 is limited to it; a numerator below 1 counts as 1).
    static double getCyclesPerBeat (int divisionIndex, int numerator) noexcept;
};
