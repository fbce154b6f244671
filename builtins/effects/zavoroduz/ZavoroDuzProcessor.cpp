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
    startAtDefaults (parameterTable());
    listenProcessor ({typeId, stagesId, freqId, qId, gainId});
    listen<EnumListener<FilterType>> (typeId, &filterType);
    listen<IntegerListener> (stagesId, &filterStages, 0, 1);
    listen<FloatListener> (freqId, &filterFreq, 1.0f);
    listen<FloatListener> (qId, &filterQ, 1.0f);
    listen<FloatDecibelListener> (gainId, &filterGain, -100.0f);
}

const EffectParameterTable& ZavoroDuzParameters::parameterTable()
{
    static const EffectParameterTable table{
        wholeParameter (typeId, nullptr, 0, 7, 0),
        wholeParameter (stagesId, nullptr, 0, 3, 0),
        decimalParameter (freqId, nullptr, {20.0f, 20000.0f, 0.0f, 0.3f}, 1000.0f, "Hz"),
        decimalParameter (qId, nullptr, {0.1f, 20.0f, 0.0f, 0.3f}, 0.707f),
        decimalParameter (gainId, nullptr, {-12.0f, 12.0f, 0.1f, 1.0f}, 0.0f, "dB")};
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

    if (id == ZavoroDuzParameters::freqId)
        frequencyRamp.setTarget (value);
    else if (id == ZavoroDuzParameters::qId)
        qRamp.setTarget (value);
    else if (id == ZavoroDuzParameters::gainId)
        gainRamp.setTarget (value);
}

juce::IIRCoefficients ZavoroDuzProcessor::makeCoefficients (int type, int sections, float frequency, float q, float gainDecibels, double rate) noexcept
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
    static constexpr Shape shapes[] = { Shape::lowPass, Shape::lowPass, Shape::highPass, Shape::bandPass, Shape::notch, Shape::peak, Shape::lowShelf, Shape::highShelf };
    return FilterRamps::makeBiquad (shapes[juce::jlimit (0, 7, type)], rate, f, q, sectionGain);
}

float ZavoroDuzProcessor::sectionGainFor (int type, float q) noexcept
{
    // Low- and high-pass sections each lift their cutoff by about Q; the
    // cascade keeps one section's resonance, the others are turned down by
    // 1/Q before they filter.
    return (type == ZavoroDuzParameters::lowPass || type == ZavoroDuzParameters::highPass) && q > 1.0f ? 1.0f / q : 1.0f;
}

double ZavoroDuzProcessor::getTailLengthSeconds() const
{
    const auto& p = parameters;
    const auto type = (int) p.filterType.load (std::memory_order_relaxed);

    if (type == ZavoroDuzParameters::off)
        return 0.0;

    // The cascade rings at its poles, as loud at most as its largest gain
    // (with the turn-down before each section after the first and the
    // output gain) lets it.
    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const auto sections = juce::jlimit (1, maxSections, p.filterStages.load (std::memory_order_relaxed) + 1);
    const auto q = juce::jmax (0.01f, qRamp.getTarget());
    const auto gainDecibels = gainRamp.getTarget();
    const auto coefficients = makeCoefficients (type, sections, frequencyRamp.getTarget(), q, gainDecibels, rate);
    const auto sectionPeak = TailLength::peakGain (coefficients, rate);
    const auto heard = std::pow (sectionPeak, sections) * std::pow ((double) sectionGainFor (type, q), sections - 1) * gainFactor (gainDecibels);
    return TailLength::heardFor (TailLength::ofSections (coefficients, sections, rate), heard);
}

//==============================================================================
// Audio thread from here on: no allocation, no locks, no messages.

void ZavoroDuzProcessor::Lane::reset() noexcept
{
    for (auto& channel : sections)
        for (auto& section : channel)
            section.reset();
}

void ZavoroDuzProcessor::Lane::set (int newType, int newCount, const juce::IIRCoefficients& c, float newSectionGain, float newOutputGain) noexcept
{
    type = newType;
    count = newCount;
    coefficients = c;
    sectionGain = sectionGainBefore = newSectionGain;
    outputGain = outputGainBefore = newOutputGain;

    for (auto& channel : sections)
        for (auto& section : channel)
            section.setCoefficients (c);
}

void ZavoroDuzProcessor::Lane::process (float* const* channels, int numSamples, float from, float to) noexcept
{
    const auto between = [] (float a, float b, float position) { return a + (b - a) * position; };

    // Switched off, the sections hold nothing, so the filter comes back from
    // silence rather than ringing with the settings it had before.
    if (type == ZavoroDuzParameters::off)
    {
        reset();
    }
    else
    {
        const auto gainFrom = between (sectionGainBefore, sectionGain, from), gainTo = between (sectionGainBefore, sectionGain, to);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int s = 0; s < count; ++s)
            {
                if (s > 0)
                    FilterRamps::applyGainGlide (channels[ch], numSamples, gainFrom, gainTo);

                sections[(size_t) ch][(size_t) s].processSamples (channels[ch], numSamples);
            }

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
    lane.sectionGainBefore = lane.sectionGain;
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

        lanes[(size_t) active].set (type, sections, coefficients, sectionGainFor (type, q), gainFactor (gainDecibels));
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

    lane.sectionGain = sectionGainFor (type, q);
    lane.coefficients = makeCoefficients (type, sections, f, q, gainDecibels, sampleRate);

    for (auto& channel : lane.sections)
        for (auto& section : channel)
            section.setCoefficients (lane.coefficients);
}

void ZavoroDuzProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    const juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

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
        float* channels[] = { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };

        if (crossfade.isFading())
        {
            // The outgoing sections on a copy of the piece.
            float copies[2][FilterRamps::chunkSize];
            float* outgoing[] = { copies[0], copies[1] };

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
}
