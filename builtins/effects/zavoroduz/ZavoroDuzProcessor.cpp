#include "builtins/effects/zavoroduz/ZavoroDuzProcessor.h"

#include "builtins/effects/common/TailLength.h"

#include <cmath>

namespace
{
float gainFactor (float decibels) noexcept
{
    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}
} // namespace

ZavoroDuzParameters::ZavoroDuzParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* processorListener)
    : EffectParameterRecord (t, processorListener)
{
    useTable (parameterTable());
}

const EffectParameterTable& ZavoroDuzParameters::parameterTable()
{
    static const EffectParameterTable table{
        PLEXA_PARAMETER_ROWS (PLEXA_ZAVORODUZ_PARAMETERS)};
    return table;
}

const juce::StringArray& ZavoroDuzParameters::getTypeNames()
{
    static const juce::StringArray names{"OFF", "Low Pass", "High Pass", "Band Pass", "Notch", "EQ: Peak", "EQ: LoShelf", "EQ: HiShelf"};
    return names;
}

//==============================================================================
ZavoroDuzProcessor::ZavoroDuzProcessor (const juce::PluginDescription& description)
    : BuiltinEffectProcessor (description, ZavoroDuzParameters::parameterTable())
    , parameters (parameterTree, this)
{
    // The resonant cascades' table is made here, never on the audio thread.
    resonantQ (1.0f, 2);

    const auto steps = FilterRamps::stepsFor (sampleRate);
    frequencyRamp.prepare (steps);
    qRamp.prepare (steps);
    gainRamp.prepare (steps);
    crossfade.prepare (sampleRate);
    updateFilters (Step::restart);
}

ZavoroDuzProcessor::~ZavoroDuzProcessor() = default;

float ZavoroDuzProcessor::shelfQ (float q) noexcept
{
    return q > 0.707f ? (q - 0.707f) * 0.0538f + 0.707f : (q - 0.1f) * 0.588f + 0.35f;
}

void ZavoroDuzProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    const auto steps = FilterRamps::stepsFor (sampleRate);
    frequencyRamp.prepare (steps);
    qRamp.prepare (steps);
    gainRamp.prepare (steps);
    crossfade.prepare (sampleRate);
    crossfadeWatch.settle();

    // Played from silence at the settings, as a new instance is.
    reset();
    chunks.restart();
    updateFilters (Step::restart);
}

void ZavoroDuzProcessor::reset()
{
    for (auto& lane : lanes)
        lane.reset();

    crossfade.stop();
}

void ZavoroDuzProcessor::parameterChanged (const juce::String& id, float value)
{
    // A new type or section count is seen by the audio thread before its next
    // chunk.
    if (! std::isfinite (value))
        return;

    crossfadeWatch.changed();

    if (id == ZavoroDuzParameters::filterFreqId)
        frequencyRamp.setTarget (value);
    else if (id == ZavoroDuzParameters::filterQId)
        qRamp.setTarget (value);
    else if (id == ZavoroDuzParameters::filterGainId)
        gainRamp.setTarget (value);
}

namespace
{
constexpr double flatQ = 0.70710678118654752;

// The largest gain of an analogue low-pass section at Q resonance times
// others Butterworth sections (1 / sqrt (1 + w^4) each), over the
// frequency w relative to the cutoff: the peak of the digital cascade too,
// which maps every section's frequencies alike.
double cascadePeak (double resonance, int others)
{
    const auto gainAt = [&] (double w)
    {
        const auto w2 = w * w;
        const auto section = 1.0 / ((1.0 - w2) * (1.0 - w2) + w2 / (resonance * resonance));
        return std::sqrt (section * std::pow (1.0 + w2 * w2, -(double) others));
    };

    auto peak = 1.0, at = 0.0;

    for (int i = 0; i <= 400; ++i)
    {
        const auto w = 0.05 * std::pow (40.0, i / 400.0);

        if (gainAt (w) > peak)
        {
            peak = gainAt (w);
            at = w;
        }
    }

    // Refined between the grid's neighbours.
    for (auto step = at * 0.01; step > at * 1.0e-7 && at > 0.0; step *= 0.5)
        for (auto w : {at - step, at + step})
            if (gainAt (w) > peak)
            {
                peak = gainAt (w);
                at = w;
            }

    return peak;
}

// resonantQ's table: for 2, 3 and 4 sections, the first section's Q at Qs
// spaced evenly in log from 1/sqrt 2 to 20.
struct ResonanceTable
{
    static constexpr int points = 128;
    static constexpr double highestQ = 20.0;
    float values[3][points];

    ResonanceTable()
    {
        for (int sections = 2; sections <= 4; ++sections)
            for (int i = 0; i < points; ++i)
            {
                const auto q = qAt (i);
                // One section's peak at q.
                const auto target = q / std::sqrt (1.0 - 1.0 / (4.0 * q * q));
                auto low = q, high = q * std::pow (2.0, 0.5 * (sections - 1)) * 2.0;

                for (int k = 0; k < 60; ++k)
                {
                    const auto middle = std::sqrt (low * high);
                    (cascadePeak (middle, sections - 1) < target ? low : high) = middle;
                }

                values[sections - 2][i] = (float) (i == 0 ? flatQ : std::sqrt (low * high));
            }
    }

    static double qAt (int i) { return flatQ * std::pow (highestQ / flatQ, i / (points - 1.0)); }
};

// Made once, before any audio thread asks (the constructor reads it).
const ResonanceTable& resonanceTable()
{
    static const ResonanceTable table;
    return table;
}
} // namespace

float ZavoroDuzProcessor::resonantQ (float q, int sections) noexcept
{
    if (sections < 2 || ! (q > (float) flatQ))
        return q;

    const auto& table = resonanceTable();
    const auto& row = table.values[juce::jlimit (2, 4, sections) - 2];
    const auto position = std::log (juce::jmin ((double) q, ResonanceTable::highestQ) / flatQ) / std::log (ResonanceTable::highestQ / flatQ) * (ResonanceTable::points - 1);
    const auto i = juce::jlimit (0, ResonanceTable::points - 2, (int) position);
    const auto t = (float) (position - i);
    // Between two points, in equal ratios.
    return row[i] * std::pow (row[i + 1] / row[i], t) * (q > (float) ResonanceTable::highestQ ? q / (float) ResonanceTable::highestQ : 1.0f);
}

ZavoroDuzProcessor::Cascade ZavoroDuzProcessor::makeCoefficients (int type, int sections, float frequency, float q, float gainDecibels, double rate) noexcept
{
    const auto f = FilterRamps::limitFrequency (frequency, rate);
    const auto gain = gainFactor (gainDecibels);
    q = juce::jmax (0.01f, q);

    // The peak and shelf sections share the gain so the cascade has all of
    // it.
    const auto sectionGain = type >= ZavoroDuzParameters::peak && gain > 0.0f ? std::exp (std::log (gain) / (float) sections) : gain;

    if (type >= ZavoroDuzParameters::lowShelf)
        q = shelfQ (q);

    using Shape = FilterRamps::BiquadShape;
    static constexpr Shape shapes[] = {Shape::lowPass, Shape::lowPass, Shape::highPass, Shape::bandPass, Shape::notch, Shape::peak, Shape::lowShelf, Shape::highShelf};
    const auto shape = shapes[juce::jlimit (0, 7, type)];

    if ((type == ZavoroDuzParameters::lowPass || type == ZavoroDuzParameters::highPass) && sections > 1 && q > (float) flatQ)
        return {FilterRamps::makeBiquad (shape, rate, f, resonantQ (q, sections), sectionGain), FilterRamps::makeBiquad (shape, rate, f, flatQ, sectionGain)};

    const auto c = FilterRamps::makeBiquad (shape, rate, f, q, sectionGain);
    return {c, c};
}

double ZavoroDuzProcessor::getTailLengthSeconds() const
{
    const auto& p = parameters;
    const auto type = (int) p.filterType.load (std::memory_order_relaxed);

    // A copy at the settings before a jump fades out after the new ones
    // stand.
    const auto fading = crossfadeWatch.remainingSeconds();

    if (type == ZavoroDuzParameters::off)
        return fading;

    // The cascade rings at its slowest poles (the first section's), as loud
    // at most as its sections' largest gains and the output gain let it.
    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const auto sections = juce::jlimit (1, maxSections, p.filterStages.load (std::memory_order_relaxed) + 1);
    const auto q = juce::jmax (0.01f, qRamp.getTarget());
    const auto gainDecibels = gainRamp.getTarget();
    const auto cascade = makeCoefficients (type, sections, frequencyRamp.getTarget(), q, gainDecibels, rate);
    const auto heard = TailLength::peakGain (cascade.first, rate) * std::pow (TailLength::peakGain (cascade.others, rate), sections - 1) * gainFactor (gainDecibels);
    return juce::jmax (fading, TailLength::heardFor (TailLength::ofSections (cascade.first, sections, rate), heard));
}

//==============================================================================
// Audio thread from here on: no allocation, no locks, no messages.

void ZavoroDuzProcessor::Lane::reset() noexcept
{
    for (auto& channel : sections)
        for (auto& section : channel)
            section.reset();
}

void ZavoroDuzProcessor::Lane::set (int newType, int newCount, const Cascade& cascade, float newOutputGain) noexcept
{
    type = newType;
    count = newCount;
    outputGain = outputGainBefore = newOutputGain;
    setCoefficients (cascade);
}

void ZavoroDuzProcessor::Lane::setCoefficients (const Cascade& cascade) noexcept
{
    coefficients = cascade.first;

    for (auto& channel : sections)
        for (size_t s = 0; s < channel.size(); ++s)
            channel[s].setCoefficients (s == 0 ? cascade.first : cascade.others);
}

void ZavoroDuzProcessor::Lane::process (float* const* channels, int numSamples, float from, float to) noexcept
{
    const auto between = [] (float a, float b, float position)
    { return a + (b - a) * position; };

    // Switched off, the sections hold nothing, so the filter comes back from
    // silence rather than ringing with the settings it had before.
    if (type == ZavoroDuzParameters::off)
    {
        reset();
    }
    else
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int s = 0; s < count; ++s)
                sections[(size_t) ch][(size_t) s].processSamples (channels[ch], numSamples);

            // A section left out starts again from silence, not from what it
            // held for other coefficients when it was last used.
            for (int s = count; s < maxSections; ++s)
                sections[(size_t) ch][(size_t) s].reset();
        }
    }

    // The output level, whatever the type, gliding with the gain the peak
    // and shelf sections have.
    for (int ch = 0; ch < 2; ++ch)
        FilterRamps::applyGainGlide (channels[ch], numSamples, between (outputGainBefore, outputGain, from), between (outputGainBefore, outputGain, to));
}

void ZavoroDuzProcessor::updateFilters (Step step) noexcept
{
    using P = ZavoroDuzParameters;
    const auto type = (int) parameters.filterType.load (std::memory_order_relaxed);
    const auto sections = juce::jlimit (1, maxSections, parameters.filterStages.load (std::memory_order_relaxed) + 1);
    auto& lane = lanes[(size_t) active];

    const auto moving = (int) frequencyRamp.pull() | (int) qRamp.pull() | (int) gainRamp.pull();
    lane.outputGainBefore = lane.outputGain;

    const auto jumps = lane.type >= 0
                       && (type != lane.type
                           || (type != P::off && (sections != lane.count || FilterRamps::isJump (frequencyRamp.getCurrentValue(), frequencyRamp.getTarget(), qRamp.getCurrentValue(), qRamp.getTarget()))));

    // A jump that comes during a fade waits for its end; until then the
    // incoming sections stay where they are.
    if (jumps && crossfade.isFading() && step != Step::restart)
        return;

    if (step != Step::glide || lane.type < 0 || jumps)
    {
        // At the settings at once: from the start, after a restored state,
        // or in the incoming sections of a jump.
        frequencyRamp.snap();
        qRamp.snap();
        gainRamp.snap();
        const auto q = juce::jmax (0.01f, qRamp.getCurrentValue());
        const auto gainDecibels = gainRamp.getCurrentValue();
        const auto coefficients = makeCoefficients (type, sections, frequencyRamp.getCurrentValue(), q, gainDecibels, sampleRate);

        if (jumps && step != Step::restart)
        {
            active = 1 - active;
            crossfade.start();
            lanes[(size_t) active].reset();
        }

        lanes[(size_t) active].set (type, sections, coefficients, gainFactor (gainDecibels));
        return;
    }

    if (! moving)
        return;

    const auto f = frequencyRamp.next();
    const auto q = juce::jmax (0.01f, qRamp.next());
    const auto gainDecibels = gainRamp.next();
    lane.outputGain = gainFactor (gainDecibels);

    if (type == P::off)
        return;

    lane.setCoefficients (makeCoefficients (type, sections, f, q, gainDecibels, sampleRate));
}

void ZavoroDuzProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    const juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    crossfadeWatch.blockStarts();

    auto jumpToSettings = snap.takeRequest();
    const auto total = buffer.getNumSamples();

    for (int start = 0; start < total;)
    {
        // The ramps step at each chunk's start; the gains glide across the
        // chunk, a block of it at a time.
        if (chunks.atChunkStart() || jumpToSettings)
        {
            updateFilters (jumpToSettings ? Step::snap : Step::glide);
            jumpToSettings = false;
        }

        const auto n = chunks.piece (total - start);
        const auto from = chunks.progress();
        chunks.advance (n);
        const auto to = chunks.atChunkStart() ? 1.0f : chunks.progress();
        float* channels[] = {buffer.getWritePointer (0, start), buffer.getWritePointer (1, start)};

        if (crossfade.isFading())
        {
            // The outgoing sections on a copy of the piece.
            float copies[2][FilterRamps::chunkSize];
            float* outgoing[] = {copies[0], copies[1]};

            for (int ch = 0; ch < 2; ++ch)
                std::copy (channels[ch], channels[ch] + n, copies[ch]);

            lanes[(size_t) (1 - active)].process (outgoing, n, from, to);
            lanes[(size_t) active].process (channels, n, from, to);

            for (int ch = 0; ch < 2; ++ch)
                crossfade.blend (channels[ch], copies[ch], n);

            crossfade.advance (n);

            if (! crossfade.isFading())
                lanes[(size_t) (1 - active)].reset();
        }
        else
        {
            lanes[(size_t) active].process (channels, n, from, to);
        }

        start += n;
    }

    crossfadeWatch.blockEnds (crossfade.isFading());
}
