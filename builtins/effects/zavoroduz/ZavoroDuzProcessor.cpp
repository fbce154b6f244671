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
    updateFilters (true);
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
    updateFilters (true);
    outputGain = gainFactor (gainRamp.getCurrentValue());
}

void ZavoroDuzProcessor::reset()
{
    for (auto* side : {&leftSections, &rightSections})
        for (auto& filter : *side)
            filter.reset();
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

double ZavoroDuzProcessor::getTailLengthSeconds() const
{
    const auto& p = parameters;
    const auto type = (int) p.filterType.load (std::memory_order_relaxed);

    if (type == ZavoroDuzParameters::off)
        return 0.0;

    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const auto sections = juce::jlimit (1, maxSections, p.filterStages.load (std::memory_order_relaxed) + 1);
    // The response is run rather than read off the poles (which bound it):
    // a peak or shelf section's resonance rings far below its direct sound.
    const auto coefficients = makeCoefficients (type, sections, frequencyRamp.getTarget(), qRamp.getTarget(), gainRamp.getTarget(), rate);
    const std::pair<juce::IIRCoefficients, int> cascade[] = { { coefficients, sections } };
    return TailLength::ofCascade (cascade, rate, TailLength::ofSections (coefficients, sections, rate) * 2.0 + 1.0);
}

void ZavoroDuzProcessor::updateFilters (bool force) noexcept
{
    const auto type = (int) parameters.filterType.load (std::memory_order_relaxed);
    const auto sections = juce::jlimit (1, maxSections, parameters.filterStages.load (std::memory_order_relaxed) + 1);

    // Switched on, the filter starts at its settings.
    if (appliedType == ZavoroDuzParameters::off && type != ZavoroDuzParameters::off)
    {
        frequencyRamp.pull();
        qRamp.pull();
        frequencyRamp.snap();
        qRamp.snap();
    }

    const auto moving = (int) frequencyRamp.pull() | (int) qRamp.pull() | (int) gainRamp.pull();

    if (! (moving || force || type != appliedType || sections != appliedSections))
        return;

    appliedType = type;
    appliedSections = sections;

    const auto f = frequencyRamp.next();
    const auto q = juce::jmax (0.01f, qRamp.next());
    const auto gainDecibels = gainRamp.next();

    if (type == ZavoroDuzParameters::off)
        return;

    // Low- and high-pass sections each lift their cutoff by about Q; the
    // cascade keeps one section's resonance, the others are turned down by
    // 1/Q before they filter.
    sectionGain = (type == ZavoroDuzParameters::lowPass || type == ZavoroDuzParameters::highPass) && q > 1.0f ? 1.0f / q : 1.0f;

    const auto coefficients = makeCoefficients (type, sections, f, q, gainDecibels, sampleRate);
    sectionCoefficients = coefficients;

    for (int s = 0; s < maxSections; ++s)
    {
        leftSections[(size_t) s].setCoefficients (coefficients);
        rightSections[(size_t) s].setCoefficients (coefficients);
    }
}

void ZavoroDuzProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    const juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    auto force = snap.takeRequest();

    if (force)
    {
        frequencyRamp.snap();
        qRamp.snap();
        gainRamp.snap();
        outputGain = gainFactor (gainRamp.getCurrentValue());
    }

    const auto total = buffer.getNumSamples();

    for (int start = 0; start < total; start += FilterRamps::chunkSize)
    {
        const auto n = juce::jmin (FilterRamps::chunkSize, total - start);
        const auto gainFrom = sectionGain;
        updateFilters (force);
        force = false;

        // The type and count the coefficients were made for, even if the
        // parameters moved on since. Switched off, the sections hold
        // nothing, so the filter comes back from silence rather than ringing
        // with the settings it had before.
        if (appliedType == ZavoroDuzParameters::off)
        {
            reset();
        }
        else
        {
            for (int s = 0; s < appliedSections; ++s)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    auto* samples = buffer.getWritePointer (ch, start);

                    if (s > 0)
                        FilterRamps::applyGainGlide (samples, n, gainFrom, sectionGain);

                    (ch == 0 ? leftSections : rightSections)[(size_t) s].processSamples (samples, n);
                }
            }

            // A section left out starts again from silence, not from what it
            // held for other coefficients when it was last used.
            for (int s = appliedSections; s < maxSections; ++s)
            {
                leftSections[(size_t) s].reset();
                rightSections[(size_t) s].reset();
            }
        }

        // The output level, whatever the type, gliding with the gain the
        // peak and shelf sections have.
        const auto outputFrom = outputGain;
        outputGain = gainFactor (gainRamp.getCurrentValue());

        for (int ch = 0; ch < 2; ++ch)
            FilterRamps::applyGainGlide (buffer.getWritePointer (ch, start), n, outputFrom, outputGain);
    }
}
