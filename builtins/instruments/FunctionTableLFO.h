#pragma once

#include "core/Curves.h"

#include <juce_core/juce_core.h>

// A table run as an oscillator: its sample rate, phase (0..1) and phase
// increment (cycles per step). The owner reads it through the table's
// lookups and advances the phase itself.
class TableOscillator : public FunctionTable
{
public:
    static constexpr int tableSize = 256;

    TableOscillator() = default;

    // Gives the table 256 entries (a 256-entry table keeps its contents; any
    // other is replaced and undefined until the next fill), stores the sample
    // rate, sets the phase to 0 and returns the increment frequency /
    // sampleRate.
    double init (double newSampleRate, double frequency);

    double sampleRate = 44100.0;
    double phase = 0.0;
    double phaseIncrement = 0.0;
};

// The low-frequency oscillator of the sampler and of the processor's XY
// controllers: eight waveforms, bipolar (-1..1) or unipolar (0..1), an
// optional one-shot mode, sample-and-hold and smoothed random values, and a
// custom waveform drawn as a curve.
//
// Its random values come from its own generator (seeded from the clock, or by
// setRandomSeed in tests), so LFOs on different threads never share state.
class FunctionTableLFO : public TableOscillator
{
public:
    enum Waveform
    {
        sine = 0,
        triangle = 1,
        square = 2,
        sawUp = 3,
        sawDown = 4,
        sampleAndHold = 5,
        random = 6,
        custom = 7
    };

    // Any value but bipolar means unipolar.
    enum Variation
    {
        bipolar = 0,
        unipolar = 1
    };

    // One sine cycle (amplitude 1) in 256 entries, increment 0.0001,
    // waveform sine, bipolar, not one-shot, smoothing 0.01.
    explicit FunctionTableLFO (const PiecewiseCurve* customCurve = nullptr);

    // Stores both and regenerates the table when either differs.
    void setWaveform (Waveform newWaveform, Variation newVariation);

    // Regenerates the table from the waveform, the variation and (for the
    // custom waveform) the curve. Keeps the table's size, so it does not
    // allocate once the LFO exists.
    void updateTable();

    // Sets the increment to frequency / sampleRate and returns the random
    // smoothing sqrt (x^2 + 2x) - x, x = 1 - cos (factor * 2 * increment),
    // which it also stores.
    double setFrequency (double frequency, double factor = 1.0);

    // The next output value; advances the phase. Called once per sample or
    // per control step. Audio thread: no allocation, no locks.
    float getNextValue() noexcept;

    void setRandomSeed (juce::int64 seed) noexcept { randomGenerator.setSeed (seed); }

    Waveform waveform = sine;
    Variation variation = bipolar;
    bool oneShot = false;
    const PiecewiseCurve* curve = nullptr;
    double smoothing = 0.01;
    float lastTableValue = 0.0f;
    float heldValue = 0.0f;
    float lastOutput = 0.0f;

private:
    juce::Random randomGenerator;

    bool isUnipolar() const noexcept { return variation != bipolar; }
};
