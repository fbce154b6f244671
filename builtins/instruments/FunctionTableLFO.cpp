/*
 * Produces a low-frequency control signal, one value per call, by stepping a phase through a table
 * that holds one cycle. setWaveform redraws the table through updateTable, and setFrequency sets
 * the step from the sample rate given to init. Sample-and-hold and random read a saw from the
 * table and use its wrap as the clock for new random values.
 */
#include "builtins/instruments/FunctionTableLFO.h"

#include "core/FunctionTables.h"

#include <cmath>

double TableOscillator::init (double newSampleRate, double frequency)
{
    resize (tableSize);
    sampleRate = newSampleRate;
    phase = 0.0;
    // The phase counts cycles, from 0 up to but not including 1: 2 Hz at 48 kHz steps by about
    // 0.0000417 per sample.
    phaseIncrement = frequency / newSampleRate;
    return phaseIncrement;
}

//==============================================================================
FunctionTableLFO::FunctionTableLFO (const PiecewiseCurve* customCurve)
    : curve (customCurve)
{
    allocate (tableSize);
    fillSine (*this, 1.0f, 0.0f);
    phaseIncrement = 0.0001;
}

void FunctionTableLFO::setWaveform (Waveform newWaveform, Variation newVariation)
{
    // Since the same pair returns early, a changed custom curve shows only after updateTable
    // itself is called.
    if (newWaveform == waveform && newVariation == variation)
        return;

    waveform = newWaveform;
    variation = newVariation;
    updateTable();
}

void FunctionTableLFO::updateTable()
{
    // Half the amplitude raised by a half turns -1..1 into 0..1.
    auto amplitude = isUnipolar() ? 0.5f : 1.0f;
    auto offset = isUnipolar() ? 0.5f : 0.0f;

    if (waveform == sawDown)
        amplitude = -amplitude;

    auto n = getSize();

    switch (waveform)
    {
        case sine:
            fillSine (*this, amplitude, offset);
            return;

        case triangle:
            fillTriangle (*this, amplitude, offset);
            return;

        case square:
            for (int i = 0; i < n; ++i)
                set (i, ((float) i / (float) n < 0.5f ? amplitude : -amplitude) + offset);
            return;

        case custom:
            if (curve != nullptr)
            {
                if (isUnipolar())
                    curve->fillTable (*this, 1.0f, 0.0f);
                else
                    curve->fillTable (*this, 2.0f, -1.0f);
                return;
            }
            // Without a curve, custom falls back to the saw below.
            break;

        case sawUp:
        case sawDown:
        case sampleAndHold:
        case random:
        default:
            break;
    }

    // The saw; for sample-and-hold and random only a clock whose wrap starts
    // a new value.
    fillSawtooth (*this, amplitude, offset);
}

double FunctionTableLFO::setFrequency (double frequency, double factor)
{
    phaseIncrement = frequency / sampleRate;
    // Coefficient of a one-pole low-pass whose half-power point lies at factor * 2 *
    // phaseIncrement radians per sample. x lies in 0..2, so the result stays between 0 and about
    // 0.83; frequency 0 gives 0, which freezes the random output.
    auto x = 1.0 - std::cos (factor * 2.0 * phaseIncrement);
    smoothing = std::sqrt (x * x + 2.0 * x) - x;
    return smoothing;
}

float FunctionTableLFO::getNextValue() noexcept
{
    auto n = getSize();

    // The phase is not advanced here, so later calls keep returning the last table entry.
    if (oneShot && (float) (phase + phaseIncrement) > (float) (n - 1) / (float) n)
        return get (n - 1);

    auto value = interpolateCyclic ((float) phase);

    // Wrapped by floor, not by repeated subtraction: a huge increment must
    // not keep the audio thread busy, and a negative one must stay in range.
    phase += phaseIncrement;
    // Negated so that NaN, which fails every comparison, enters the branch and is reset to 0.
    // Otherwise 3.4 becomes 0.4 and -0.25 becomes 0.75.
    if (! (phase >= 0.0 && phase < 1.0))
    {
        phase = std::isfinite (phase) ? phase - std::floor (phase) : 0.0;

        if (phase >= 1.0) // a tiny negative phase rounds up to 1
            phase = 0.0;
    }

    float output = value;

    if (waveform == sampleAndHold || waveform == random)
    {
        // The saw rises within a cycle, so a fall marks its wrap.
        if (lastTableValue > value)
        {
            auto r = (float) randomGenerator.nextInt (32768) / 32767.0f;
            heldValue = isUnipolar() ? r : (r - 0.5f) * 2.0f;
        }

        lastTableValue = value;
        output = heldValue;

        // Moves part of the way to the held value on each call: with smoothing 0.1, a step from 0
        // to 1 gives 0.1, then 0.19.
        if (waveform == random)
            output = (float) ((1.0 - smoothing) * lastOutput + output * smoothing);
    }

    lastOutput = output;
    return output;
}
