/*
 * Filters a stereo signal through four bands in series: low shelf, two peaks, high shelf.
 * Parameter changes only set the targets of twelve ramps, three per band in the order frequency,
 * Q, gain. The audio thread pulls those targets, steps the ramps at chunk boundaries and
 * recomputes the coefficients of the bands that move, the same for both channels. Shelf Q is
 * capped by a table computed once, which keeps the resonance near the corner within bounds. The
 * tail length is worked out from the same coefficient function, at the ramps' targets.
 */
#include "builtins/effects/vorava/VoraVAProcessor.h"

#include "builtins/effects/common/TailLength.h"

#include <cmath>
#include <complex>

namespace
{
// Decibels to a linear factor: 6 dB gives about 1.995, and -100 dB or less gives exactly 0.
float gainFactor (float decibels) noexcept
{
    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}
} // namespace

VoraVAParameters::VoraVAParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* processorListener)
    : EffectParameterRecord (t, processorListener)
{
    useTable (parameterTable());
}

const EffectParameterTable& VoraVAParameters::parameterTable()
{
    // Hosts see the IDs as the names.
    const juce::NormalisableRange<float> frequency{20.0f, 15000.0f, 0.0f, 0.3f}, q{0.7f, 20.0f, 0.1f, 1.0f}, gain{-12.0f, 12.0f, 0.1f, 1.0f};

    static const EffectParameterTable table{
        PLEXA_PARAMETER_ROWS (PLEXA_VORAVA_PARAMETERS)};
    return table;
}

//==============================================================================
namespace
{
using Scale = ParameterRamp::Scale;
} // namespace

VoraVAProcessor::VoraVAProcessor (const juce::PluginDescription& description)
    : BuiltinEffectProcessor (description, VoraVAParameters::parameterTable())
    , parameters (parameterTree, this)
    , ramps{ParameterRamp (20.0f, Scale::ratio), ParameterRamp (0.7f, Scale::ratio), ParameterRamp (0.0f), ParameterRamp (1000.0f, Scale::ratio), ParameterRamp (0.7f, Scale::ratio), ParameterRamp (0.0f), ParameterRamp (5000.0f, Scale::ratio), ParameterRamp (0.7f, Scale::ratio), ParameterRamp (0.0f), ParameterRamp (10000.0f, Scale::ratio), ParameterRamp (0.7f, Scale::ratio), ParameterRamp (0.0f)}
{
    // Ramp i belongs to parameter ID i here and in parameterChanged, so the table and the ramps
    // must agree in number and order.
    jassert (VoraVAParameters::parameterTable().size() == ramps.size());

    // The shelves' table is made here, not on the audio thread.
    shelfQLimit (0.0f);

    for (size_t i = 0; i < ramps.size(); ++i)
    {
        auto* parameter = parameterTree.getParameter (VoraVAParameters::id ((int) i));
        // The tree holds values from 0 to 1, while the ramps work in the parameter's own units.
        ramps[i].setTarget (parameter->convertFrom0to1 (parameter->getValue()));
        ramps[i].prepare (0);
    }

    // Forced, since ramps that already stand at their targets would otherwise leave the filters
    // without coefficients.
    updateFilters (true);
}

// Returns the highest Q at which a shelf of this gain stays within a factor of 1.4125 (about 3 dB)
// outside the span between unity and its gain. Gains between the table's entries are interpolated,
// and those beyond 12 dB either way use the end entries.
float VoraVAProcessor::shelfQLimit (float gainDecibels) noexcept
{
    // The overshoot depends on the gain and Q alone (the corner's frequency
    // only shifts it), so it is found once on a shelf at 1 kHz at 48 kHz,
    // every half decibel from -12 to +12, by bisection on Q.
    constexpr int steps = 48;
    static const auto limits = []
    {
        std::array<float, steps + 1> table{};

        for (int k = 0; k <= steps; ++k)
        {
            const auto gain = std::pow (10.0f, (-12.0f + 0.5f * (float) k) * 0.05f);
            // At +12 dB the gain is 3.981, so the magnitude may run from 0.708 to 5.623.
            const auto ceiling = juce::jmax (1.0, (double) gain) * 1.4125, floor = juce::jmin (1.0, (double) gain) / 1.4125;
            const auto overshoots = [&] (double q)
            {
                const auto c = juce::IIRCoefficients::makeLowShelf (48000.0, 1000.0, q, gain);
                // JUCE stores these divided by a0, in the order b0, b1, b2, a1, a2, which is why
                // the denominator below starts with 1.
                const auto* b = c.coefficients;

                for (int i = 0; i <= 160; ++i)
                {
                    // 161 points spaced evenly in pitch from 100 Hz to 10 kHz; i = 80 falls on the
                    // 1 kHz corner.
                    const auto z1 = std::polar (1.0, -juce::MathConstants<double>::twoPi * 100.0 * std::pow (100.0, i / 160.0) / 48000.0);
                    const auto z2 = z1 * z1;
                    const auto m = std::abs (((double) b[0] + (double) b[1] * z1 + (double) b[2] * z2) / (1.0 + (double) b[3] * z1 + (double) b[4] * z2));

                    if (m > ceiling || m < floor)
                        return true;
                }

                return false;
            };

            // The bisection halves the interval by ratio: the first probe is sqrt(0.7 * 20), about
            // 3.74. high is always a Q that overshoots, and low is either the starting 0.7 or a Q
            // that passed, so low is the one to keep.
            auto low = 0.7, high = 20.0;

            if (! overshoots (high))
                low = high;
            else
                for (int i = 0; i < 20; ++i)
                    (overshoots (std::sqrt (low * high)) ? high : low) = std::sqrt (low * high);

            table[(size_t) k] = (float) low;
        }

        return table;
    }();

    // For example, +3.25 dB gives position 30.5, halfway between entries 30 and 31. At +12 dB the
    // index is held at 47 with a fraction of 1, so index + 1 never passes the last entry.
    const auto position = juce::jlimit (0.0f, (float) steps, (gainDecibels + 12.0f) * 2.0f);
    const auto index = juce::jmin (steps - 1, (int) position);
    const auto fraction = position - (float) index;
    return limits[(size_t) index] + (limits[(size_t) index + 1] - limits[(size_t) index]) * fraction;
}

VoraVAProcessor::~VoraVAProcessor() = default;

void VoraVAProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;

    // The ramps get their step count before the forced update, which has to recompute every band
    // because coefficients depend on the sample rate even when no setting moved.
    for (auto& ramp : ramps)
        ramp.prepare (FilterRamps::stepsFor (sampleRate));

    updateFilters (true);

    // Played from silence, as a new instance is.
    reset();
    chunks.restart();
}

// Clears the filters only; the ramps keep their positions and targets. prepareToPlay calls this
// after the coefficients are set.
void VoraVAProcessor::reset()
{
    for (auto& channel : bandFilters)
        for (auto& filter : channel)
            filter.reset();
}

void VoraVAProcessor::parameterChanged (const juce::String& id, float value)
{
    for (size_t i = 0; i < ramps.size(); ++i)
    {
        if (id == VoraVAParameters::id ((int) i))
        {
            // A value that is not finite is dropped and the ramp keeps its earlier target, so it
            // cannot reach the recursive filters.
            if (std::isfinite (value))
                ramps[i].setTarget (value);

            return;
        }
    }
}

// Turns one band's settings into coefficients, for both the audio path and the tail length, so the
// two agree on every limit applied here.
juce::IIRCoefficients VoraVAProcessor::bandCoefficients (int band, float frequency, float q, float gainDecibels, double rate) noexcept
{
    const auto f = FilterRamps::limitFrequency (frequency, rate);
    const auto gain = gainFactor (gainDecibels);
    q = juce::jmax (0.01f, q);

    // The table was measured on a low shelf and serves the high shelf too; peaks keep the Q they
    // are given.
    if (band == lowShelf || band == highShelf)
        q = juce::jmin (q, shelfQLimit (gainDecibels));

    using Shape = FilterRamps::BiquadShape;
    return FilterRamps::makeBiquad (band == lowShelf ? Shape::lowShelf : band == highShelf ? Shape::highShelf
                                                                                           : Shape::peak,
                                    rate,
                                    f,
                                    q,
                                    gain);
}

double VoraVAProcessor::getTailLengthSeconds() const
{
    // The bands in series, each ringing at its poles; a band at 0 dB passes
    // everything untouched.
    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    auto tail = 0.0;

    for (int band = 0; band < numBands; ++band)
    {
        // Targets are used instead of the ramps' current positions, so the answer describes the
        // settings being moved to.
        const auto gain = ramps[(size_t) band * 3 + 2].getTarget();

        if (gain != 0.0f)
            tail += TailLength::ofSections (bandCoefficients (band, ramps[(size_t) band * 3].getTarget(), ramps[(size_t) band * 3 + 1].getTarget(), gain, rate), 1, rate);
    }

    return tail;
}

// Advances each moving band by one ramp step and returns whether any ramp still has further to go.
// Bands at rest keep their coefficients unless force is set.
bool VoraVAProcessor::updateFilters (bool force) noexcept
{
    bool stillMoving = false;

    for (size_t band = 0; band < (size_t) numBands; ++band)
    {
        auto& frequencyRamp = ramps[band * 3];
        auto& qRamp = ramps[band * 3 + 1];
        auto& gainRamp = ramps[band * 3 + 2];

        // All three pulled, so none misses a new target.
        const auto moving = (int) frequencyRamp.pull() | (int) qRamp.pull() | (int) gainRamp.pull();

        if (! (moving || force))
            continue;

        // Each next() takes one step, so it is called exactly once per ramp and update; a second
        // call would speed up the glide.
        const auto f = frequencyRamp.next();
        const auto q = qRamp.next();
        const auto coefficients = bandCoefficients ((int) band, f, q, gainRamp.next(), sampleRate);

        for (auto& channel : bandFilters)
            channel[band].setCoefficients (coefficients);

        ++coefficientUpdates[band];
        stillMoving = stillMoving || frequencyRamp.isMoving() || qRamp.isMoving() || gainRamp.isMoving();
    }

    return stillMoving;
}

bool VoraVAProcessor::pullTargets() noexcept
{
    auto moving = false;

    for (auto& ramp : ramps)
        moving = ramp.pull() || moving;

    return moving;
}

void VoraVAProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    const juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    // After a snap request the ramps jump to their targets and the first pass below rewrites all
    // bands, so the block starts at the new settings without a glide.
    auto force = snap.takeRequest();

    if (force)
        for (auto& ramp : ramps)
            ramp.snap();

    const auto total = buffer.getNumSamples();
    // Targets are looked for here at each block start; one that arrives while everything is at
    // rest waits for the next block.
    auto moving = pullTargets();

    for (int start = 0; start < total;)
    {
        // The ramps step at the chunks' starts; once every ramp has arrived
        // the rest of the block is one piece.
        if (force || (moving && chunks.atChunkStart()))
            moving = updateFilters (force);

        // Taken after the update, so when the last ramp arrives, the rest of the block runs in one
        // piece at the final coefficients. A block that starts in mid-chunk first finishes that
        // chunk with the coefficients it has.
        const auto n = moving ? chunks.piece (total - start) : total - start;
        force = false;
        // Still stretches are counted too, so the chunk grid carries on across blocks.
        chunks.advance (n);

        for (size_t ch = 0; ch < 2; ++ch)
        {
            // The four sections in registers for the run.
            auto [lowShelfFilter, lowPeakFilter, highPeakFilter, highShelfFilter] = bandFilters[ch];
            auto* samples = buffer.getWritePointer ((int) ch, start);

            for (int i = 0; i < n; ++i)
                samples[i] = highShelfFilter.process (highPeakFilter.process (lowPeakFilter.process (lowShelfFilter.process (samples[i]))));

            // The sections above are copies, so their state has to be written back, in band order,
            // or the next piece would continue from stale filter memory.
            bandFilters[ch] = {lowShelfFilter, lowPeakFilter, highPeakFilter, highShelfFilter};
        }

        start += n;
    }
}
