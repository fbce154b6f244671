/*
 * Works in beats of the time signature, while the host gives tempo and position in quarter notes,
 * so both are scaled by the same factor before the division's rate applies.
 */
#include "core/TempoSyncedPhasor.h"

#include <cmath>

double TempoSyncedPhasor::getCyclesPerBeat (int index, int numerator) noexcept
{
    const double n = juce::jmax (1, numerator);
    const double cyclesPerBeat[numDivisions] = {0.125 / n, 0.25 / n, 0.5 / n, 1.0 / n, 2.0 / n, 1.0, 2.0, 4.0};
    return cyclesPerBeat[juce::jlimit (0, numDivisions - 1, index)];
}

double TempoSyncedPhasor::getPhaseIncrement (juce::AudioPlayHead* playHead) noexcept
{
    double bpm = 120.0;
    int numerator = 4, denominator = 4;
    double ppqPosition = 0.0;
    bool rolling = false;

    if (playHead != nullptr)
    {
        if (auto position = playHead->getPosition())
        {
            if (auto b = position->getBpm())
                bpm = *b;

            if (auto signature = position->getTimeSignature())
            {
                numerator = signature->numerator;
                denominator = signature->denominator;
            }

            if (auto ppq = position->getPpqPosition())
                ppqPosition = *ppq;

            rolling = position->getIsPlaying() || position->getIsRecording();
        }
    }

    const auto f = getCyclesPerBeat (divisionIndex, numerator);
    // Signature beats per quarter note. In 6/8 this is 2, so with division 3 (f = 1/6) position 4
    // gives 4 * 2 / 6 = 1.333, phase 0.333.
    const auto q = denominator * 0.25;

    // While stopped the phase is left alone and moves only by the owner's increments.
    if (syncToHost && rolling)
        phase = std::fmod (ppqPosition * q * f, 1.0);

    return bpm * (1.0 / 60.0) * q * sampleInterval * f;
}
