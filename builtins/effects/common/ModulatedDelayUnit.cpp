/*
 * Runs every sample through a short delay whose length a table oscillator keeps moving, then
 * blends the result with the dry input. prepare sets the range for the mode, and with it the
 * buffer sizes. For each sample, step turns the oscillator's values into two delay times,
 * setDelayMs turns those into read positions behind writeIndex, and process reads there before it
 * stores the input plus limited feedback. Until prepare has given the oscillator and both lines
 * their storage, rendering hands the input through.
 */
#include "builtins/effects/common/ModulatedDelayUnit.h"

#include "builtins/effects/common/FeedbackBound.h"

#include "core/FunctionTables.h"

#include <algorithm>
#include <cmath>

void FractionalDelayLine::prepare (double newSampleRate, double newMaxDelayMs)
{
    sampleRate = newSampleRate;
    maxDelayMs = newMaxDelayMs;
    // Truncates: 24 ms at 44100 Hz is 1058.4 samples, so 1058 are kept. A size of 0 leaves buffer
    // null, and process then returns its input.
    size = juce::jmax (0, (int) (sampleRate * maxDelayMs / 1000.0));

    buffer.reset();

    if (size > 0)
    {
        buffer = std::make_unique<float[]> ((size_t) size);
        std::fill (buffer.get(), buffer.get() + size, 0.0f);
    }

    writeIndex = 0;
    feedback = 0.0f;
    lastOutput = 0.0f;
    // One sample behind writeIndex, wrapped round to the end, until setDelayMs chooses another
    // place.
    readPosition = (float) juce::jmax (0, size - 1);
}

float FractionalDelayLine::setDelayMs (double ms) noexcept
{
    // NaN is limited to 0 as well: it must never reach the read position.
    const auto limitedMs = ms > 0.0 ? juce::jmin (maxDelayMs, ms) : 0.0;
    auto samples = (float) (limitedMs * sampleRate / 1000.0);
    // The longest delay can exceed the truncated size by a fraction (1058.4 against 1058).
    // Limiting it keeps the position below no less than -size, so the wrap takes one turn at most.
    samples = juce::jlimit (0.0f, (float) size, samples);

    if (size <= 0)
        return samples;

    // writeIndex is the slot process fills next, so a delay of 1 reads the newest sample. With
    // writeIndex 10 and 2.5 samples the position is 7.5, halfway between slots 7 and 8.
    auto position = (float) writeIndex - samples;

    while (position < 0.0f)
        position += (float) size;

    // A tiny negative position plus size can round to size itself in float; this brings it back to
    // 0.
    while (position >= (float) size)
        position -= (float) size;

    readPosition = position;
    return samples;
}

// Audio thread: no allocation, no locks.
float FractionalDelayLine::process (float input) noexcept
{
    if (buffer == nullptr)
        return input;

    const auto r = readPosition;
    const auto i = juce::jmin ((int) r, size - 1);
    auto j = i + 1;

    if (j >= size)
        j -= size;

    const auto frac = r - (float) i;

    // Moves along with writeIndex, so the delay stays constant if setDelayMs is not called between
    // samples.
    readPosition = r + 1.0f;

    if (readPosition >= (float) size)
        readPosition -= (float) size;

    const auto y = (1.0f - frac) * buffer[(size_t) i] + frac * buffer[(size_t) j];
    // At 99.5 % feedback the line is a comb whose peaks pass 200 times
    // their input: what it feeds back is bounded like every loop here.
    buffer[(size_t) writeIndex] = input + FeedbackBound::limit (y * feedback);

    if (++writeIndex >= size)
        writeIndex = 0;

    lastOutput = y;
    return y;
}

void FractionalDelayLine::clear() noexcept
{
    if (buffer != nullptr)
        std::fill (buffer.get(), buffer.get() + size, 0.0f);

    lastOutput = 0.0f;
}

void FractionalDelayLine::release()
{
    buffer.reset();
    size = 0;
    writeIndex = 0;
    readPosition = 0.0f;
}

//==============================================================================
ModulatedDelayUnit::ModulatedDelayUnit (int unitMode)
    : mode (unitMode)
    , core (std::make_unique<Core>())
{
    // Gives setModFrequency a nonzero rate to divide by before prepare has run.
    core->lfo.sampleRate = 44100.0;
    core->lfo.phase = 0.0;
    core->lfo.phaseIncrement = 0.0001;
}

ModulatedDelayUnit::~ModulatedDelayUnit()
{
    release();
}

void ModulatedDelayUnit::prepare (double sampleRate)
{
    minDelayMs = 4.0f;
    maxDelayMs = 24.0f;

    auto& lfo = core->lfo;
    lfo.init (sampleRate, lfoFrequency);

    if (mode == flanger)
    {
        minDelayMs = 0.01f;
        maxDelayMs = 10.0f;
        fillTriangle (lfo, 1.0f, 0.0f);
    }
    else
    {
        fillSine (lfo, 1.0f, 0.0f);
    }

    // Chorus gets 10 around 14 ms, flanger 4.995 around 5.005 ms. The lines are sized from
    // maxDelayMs, so the mode's range must be settled before the loop below.
    halfRangeMs = (maxDelayMs - minDelayMs) * 0.5f;
    centreDelayMs = (minDelayMs + maxDelayMs) * 0.5f;

    for (auto* line : {&core->left, &core->right})
    {
        line->prepare (sampleRate, maxDelayMs);
        line->setDelayMs (minDelayMs);
    }
}

void ModulatedDelayUnit::setModFrequency (float hz) noexcept
{
    // In cycles per sample. The phase is kept, so the sweep changes speed without a jump;
    // lfoFrequency, which prepare passes to init, is not updated.
    core->lfo.phaseIncrement = (double) hz / core->lfo.sampleRate;
}

bool ModulatedDelayUnit::isPrepared() const noexcept
{
    return core->lfo.getSize() > 0 && core->left.isPrepared() && core->right.isPrepared();
}

// Audio thread: no allocation, no locks.
void ModulatedDelayUnit::step() noexcept
{
    auto& lfo = core->lfo;
    const auto phase = (float) lfo.phase;
    const auto vL = lfo.interpolateCyclic (phase);
    // The phase passed here can exceed 1, so this relies on the lookup being cyclic.
    const auto vR = lfo.interpolateCyclic (phase + 0.25f);

    lfo.phase += lfo.phaseIncrement;

    // By floor rather than by repeated steps, so that an absurd increment
    // cannot keep the audio thread busy.
    if (lfo.phase >= 1.0)
        lfo.phase -= std::floor (lfo.phase);

    // Written as a negation so that NaN fails it too. An infinite phase has become NaN by the
    // subtraction above, and a negative one also restarts at 0.
    if (! (lfo.phase >= 0.0 && lfo.phase < 1.0))
        lfo.phase = 0.0;

    const auto e = halfRangeMs * depth;

    if (mode == flanger)
    {
        // Depth moves only the top of the flanger's sweep: at 0.2, e is 0.999 and the delay runs
        // from 0.01 to 2.008 ms. The chorus narrows around its centre instead, to 12 to 16 ms.
        leftDelayMs = minDelayMs + (vL + 1.0f) * e;
        rightDelayMs = minDelayMs + (vR + 1.0f) * e;
    }
    else
    {
        leftDelayMs = centreDelayMs + e * vL;
        rightDelayMs = centreDelayMs + e * vR;
    }

    core->left.setDelayMs (leftDelayMs);
    core->right.setDelayMs (rightDelayMs);

    // After about 459 steps 1 % of the distance to the target is left, roughly 10 ms at 44100 Hz
    // with one step per sample.
    mixCurrent = mixCurrent * 0.99f + mixTarget * 0.01f;
}

void ModulatedDelayUnit::renderBlock (int numChannels, int numSamples, const float* const* inputs, float* const* outputs) noexcept
{
    if (numSamples <= 0 || numChannels <= 0)
        return;

    // Unprepared (or released): the oscillator has no table to read.
    if (! isPrepared())
    {
        for (int ch = 0; ch < juce::jmin (2, numChannels); ++ch)
            if (outputs[ch] != inputs[ch])
                std::copy (inputs[ch], inputs[ch] + numSamples, outputs[ch]);

        return;
    }

    for (int n = 0; n < numSamples; ++n)
    {
        step();

        const auto wet = mixCurrent;
        const auto dry = 1.0f - mixCurrent;

        // Copied before the output is written, since both may be the same array.
        const auto xL = inputs[0][n];
        outputs[0][n] = core->left.process (xL) * wet + xL * dry;

        if (numChannels > 1)
        {
            const auto xR = inputs[1][n];
            outputs[1][n] = core->right.process (xR) * wet + xR * dry;
        }
    }
}

float ModulatedDelayUnit::renderSample (int channel, float input) noexcept
{
    if (! isPrepared())
        return input;

    step();
    // The line not chosen gets a new read position from step but neither reads nor stores, so its
    // contents wait unchanged.
    const auto y = (channel == 0 ? core->left : core->right).process (input);
    return y * mixCurrent + input * (1.0f - mixCurrent);
}

void ModulatedDelayUnit::clear() noexcept
{
    core->left.clear();
    core->right.clear();
}

void ModulatedDelayUnit::release()
{
    core->left.release();
    core->right.release();
    core->lfo.deinit();
}
