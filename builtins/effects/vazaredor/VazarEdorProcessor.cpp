#include "builtins/effects/vazaredor/VazarEdorProcessor.h"

#include "builtins/effects/common/FeedbackBound.h"
#include "builtins/effects/common/TailLength.h"
#include "core/PatchXml.h"
#include "core/XmlWriter.h"

#include <cmath>

void VazarEdorAllpassChain::coefficientsFor (float frequency, float resonance, float& a, float& b) noexcept
{
    const auto c = juce::jlimit (0.001f, 0.982f, frequency);
    const auto d = juce::jmax (1.0050546f - 0.7760079f * c, 0.6167521f * c + 0.41953653f);
    const auto D = 2.0f * d * resonance;
    const auto q = c * c;
    const auto g = (c - q) / D + 0.25f;
    a = ((q - c) / D + 0.25f) / g;
    b = c < 0.5f ? (2.0f * q - 0.5f) / g : (2.0f * (2.0f * c - q) - 1.5f) / g;
}

void VazarEdorAllpassChain::updateCoefficients() noexcept
{
    coefficientsFor (frequency, resonance, a, b);

    // Both lie inside (-1, 1) for every frequency and resonance; the limits
    // keep the rotations real whatever rounding does.
    k2 = juce::jlimit (-0.99999f, 0.99999f, a);
    k1 = juce::jlimit (-0.99999f, 0.99999f, b / (1.0f + k2));
    c2 = std::sqrt (1.0f - k2 * k2);
    c1 = std::sqrt (1.0f - k1 * k1);
}

void VazarEdorAllpassChain::clear() noexcept
{
    stageState = {};
    lastOutput = 0.0f;
    updateCounter = -1;
}

void VazarEdorAllpassChain::process (float& sample) noexcept
{
    if (++updateCounter % updateInterval == 0)
    {
        updateCounter = 0;
        updateCoefficients();
    }

    const auto x = sample;
    // Bounded like every feedback loop here: a sweep that moves the
    // coefficients while the loop rings could otherwise pump it up.
    auto v = x + FeedbackBound::limit (feedback * lastOutput);
    const auto count = juce::jlimit (0, maxStages, stages);

    for (int k = 0; k < count; ++k)
    {
        auto& s = stageState[(size_t) k];
        const auto f1 = c2 * v - k2 * s.s1;
        const auto g2 = k2 * v + c2 * s.s1;
        const auto f0 = c1 * f1 - k1 * s.s0;
        const auto g1 = k1 * f1 + c1 * s.s0;
        s.s0 = f0;
        s.s1 = g1;
        lastOutput = g2;
        v = g2;
    }

    sample = dry * x + wet * lastOutput;
}

//==============================================================================
VazarEdorParameters::VazarEdorParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* processorListener)
    : EffectParameterRecord (t, processorListener)
{
    useTable (parameterTable());
}

const EffectParameterTable& VazarEdorParameters::parameterTable()
{
    static const EffectParameterTable table{
        PLEXA_PARAMETER_ROWS (PLEXA_VAZAREDOR_PARAMETERS)};
    return table;
}

//==============================================================================
VazarEdorProcessor::VazarEdorProcessor (const juce::PluginDescription& description)
    : BuiltinEffectProcessor (description, VazarEdorParameters::parameterTable(), "Parameters")
    , parameters (parameterTree, this)
{
    // Its change announcements serve its editor only.
    audioThreadEvents.setWatch ([this]
                                { return getActiveEditor() != nullptr; });
    lfoSkew = parameters.lfoShape.load();
    prepareGlides (44100.0);
    applyToChains();
}

VazarEdorProcessor::~VazarEdorProcessor() = default;

double VazarEdorProcessor::getTailLengthSeconds() const
{
    // Held still (no rate or no depth) the sweep rests at its low end, and
    // the loop rings as its slowest mode there lets it
    // (TailLength::AllpassLoop): the roots of the loop itself, so one stage,
    // whose band holds a single mode, rings as briefly as it does, and many,
    // which crowd the band with slow modes, as long. Moving, the sweep
    // carries the ringing of its slow bands along with it, so a band loses
    // at the pace of the slowest round at each position in turn
    // (TailLength::ofCarriedSweep), and may have stopped in the slowest of
    // them as the input stopped; no longer than its slowest position held
    // still, a pace the single mode of few stages keeps well under the
    // band's. Heard through the wet share, lifted by the loop's resonance.
    const auto& p = parameters;
    const auto rate = (double) storedSampleRate.load (std::memory_order_relaxed);
    const auto stages = juce::jlimit (1, VazarEdorAllpassChain::maxStages, p.numStages.load (std::memory_order_relaxed));
    const auto resonance = p.resonance.load (std::memory_order_relaxed);
    const auto feedback = (double) p.feedback.load (std::memory_order_relaxed);
    // The sweep's extent as it plays: the whole range in a new instance at
    // the default depth.
    const auto depth = (double) depthFactor.load (std::memory_order_relaxed);
    const auto skew = (double) p.lfoShape.load (std::memory_order_relaxed);
    const auto base = (double) p.frequency.load (std::memory_order_relaxed);
    const auto lfoRate = (double) p.lfoRate.load (std::memory_order_relaxed);
    const auto moving = lfoRate > 0.0 && depth > 0.0;

    // The stages' coefficients and pole where the sweep stands at lfo
    // (0 .. 1 of its range).
    struct Pole
    {
        float a, b;
        double radius, angle, cosine, sine;
    };

    const auto poleAt = [&] (double lfo)
    {
        const auto frequency = (float) ((base + 32.0 * std::pow (2.0, lfo * depth * 9.42849)) / rate);
        Pole pole;
        VazarEdorAllpassChain::coefficientsFor (frequency, resonance, pole.a, pole.b);
        pole.radius = TailLength::poleRadius (pole.b, pole.a);
        pole.angle = std::acos (juce::jlimit (-1.0, 1.0, -pole.b / (2.0 * juce::jmax (1.0e-9, pole.radius))));
        pole.cosine = std::cos (pole.angle);
        pole.sine = std::sin (pole.angle);
        return pole;
    };

    // A round of the loop at omega with the stages' pole at pole.
    const auto roundAt = [stages] (const Pole& pole, double omega)
    { return stages * TailLength::allpassDelay (pole.radius, pole.cosine, pole.sine, std::cos (omega), std::sin (omega)) + 1.0; };

    TailLength::AllpassLoop loop;
    const auto heldStill = [&] (const Pole& pole)
    {
        // Without feedback the loop's modes are the stages' own, repeated.
        if (std::abs (feedback) < 1.0e-6)
            return TailLength::ofSections (pole.radius, stages, rate);

        const auto samples = loop.tailSamples (pole.a, pole.b, stages, feedback);

        if (samples >= 0.0)
            return samples / rate;

        // Roots not found: each frequency losing at the pace of its round.
        return TailLength::ofSections (pole.radius, stages, rate)
               + TailLength::ofDispersiveLoop (
                   feedback, pole.radius, &pole.angle, 1, [&] (double omega)
                   { return roundAt (pole, omega); },
                   rate);
    };

    // The wet share glides to the mix: a mix just moved to dry still lets
    // the loop out while it fades.
    const auto lift = 1.0 / juce::jmax (1.0e-3, 1.0 - std::abs (feedback));
    // While the base frequency, the resonance or the feedback glide, the
    // loop rings as at the settings the glide passes through, for up to the
    // glide's length, before it rings as at the new ones.
    const auto gliding = offsetNow.load (std::memory_order_relaxed) != baseFrequency (rate) || resonanceNow.load (std::memory_order_relaxed) != resonance
                         || feedbackNow.load (std::memory_order_relaxed) != (float) feedback;
    const auto heard = [&] (double tail)
    {
        return TailLength::whileGliding (tail, wetNow.load (std::memory_order_relaxed) * lift, p.mix.load (std::memory_order_relaxed) * lift, glideSeconds)
               + (gliding ? glideSeconds : 0.0);
    };

    if (! moving)
        return heard (heldStill (poleAt (0.0)));

    // The positions at equal steps of the LFO's phase, so each weighs as
    // long as the sweep dwells there: a few where it may stop, many for the
    // pace it carries a band at.
    constexpr int stops = 8, paces = 64;
    Pole stopPoles[stops];
    double rounds[paces];
    auto ringing = 0.0;

    for (int k = 0; k < stops; ++k)
    {
        stopPoles[k] = poleAt (std::pow ((k + 0.5) / stops, skew));
        ringing = juce::jmax (ringing, TailLength::ofSections (stopPoles[k].radius, stages, rate));
    }

    for (int k = 0; k < paces; ++k)
    {
        const auto pole = poleAt (std::pow ((k + 0.5) / paces, skew));
        rounds[k] = roundAt (pole, pole.angle);
    }

    // With the sweep's low end a whole cycle apart from its top, four cycles
    // cover what a band it rests in as the input stops keeps
    // (TailLength::ofSweep).
    const auto carried = ringing + TailLength::ofCarriedSweep (feedback, rounds, paces, rate);
    const auto tail = TailLength::ofSweep (carried, 1.0 / lfoRate, 4.0, stops, [&] (int k)
                                           { return heldStill (stopPoles[k]); });
    // Nor longer than the slowest position the sweep passes held still, in
    // equal steps of its range (of the logarithm of its frequency) from end
    // to end; asked only until one rings longer than that.
    constexpr int reach = 24;
    auto slowest = 0.0;

    for (int k = 0; k < reach && slowest < tail; ++k)
        slowest = juce::jmax (slowest, heldStill (poleAt (k / (reach - 1.0))));

    return heard (juce::jmin (tail, slowest));
}

void VazarEdorProcessor::followDepth() noexcept
{
    // A new instance sweeps its whole range at the default depth, as though
    // the depth were 100 %, until its depth first changes.
    depthFactor = depthChanged.load() ? std::pow (parameters.depth.load(), 0.5f) : 1.0f;
}

void VazarEdorProcessor::updateLfoIncrement() noexcept
{
    const auto rate = (double) parameters.lfoRate.load();
    lfoIncrement = rate == 0.0 ? 0.0 : (2.0 * rate) / ((double) storedSampleRate.load() / lfoInterval);
}

void VazarEdorProcessor::prepareToPlay (double sampleRate, int)
{
    storedSampleRate = (float) sampleRate;
    updateLfoIncrement();
    prepareGlides (sampleRate);
    reset();
}

float VazarEdorProcessor::baseFrequency (double sampleRate) const noexcept
{
    return sampleRate > 0.0 ? parameters.frequency.load (std::memory_order_relaxed) / (float) sampleRate : 0.0f;
}

void VazarEdorProcessor::prepareGlides (double sampleRate) noexcept
{
    // Playback starts on the settings, without a glide from old ones.
    const auto& p = parameters;
    const std::pair<juce::LinearSmoothedValue<float>*, float> glides[] = {
        {&offsetGlide, baseFrequency (sampleRate)},
        {&resonanceGlide, p.resonance.load()},
        {&feedbackGlide, p.feedback.load()},
        {&wetGlide, p.mix.load()},
    };

    for (auto& [glide, value] : glides)
    {
        glide->reset (sampleRate / lfoInterval, glideSeconds);
        glide->setCurrentAndTargetValue (value);
    }

    storeGlidePositions();
}

void VazarEdorProcessor::storeGlidePositions() noexcept
{
    offsetNow.store (offsetGlide.getCurrentValue(), std::memory_order_relaxed);
    resonanceNow.store (resonanceGlide.getCurrentValue(), std::memory_order_relaxed);
    feedbackNow.store (feedbackGlide.getCurrentValue(), std::memory_order_relaxed);
    wetNow.store (wetGlide.getCurrentValue(), std::memory_order_relaxed);
}

void VazarEdorProcessor::reset()
{
    sweep = 0.0f;
    lfoCounter = -1;
    lfoPhase = 0.0;
    leftChain.clear();
    rightChain.clear();
}

void VazarEdorProcessor::parameterChanged (const juce::String& id, float value)
{
    using P = VazarEdorParameters;

    if (id == P::lfoRateId)
        updateLfoIncrement();
    else if (id == P::lfoShapeId)
        lfoSkew = parameters.lfoShape.load();
    else if (id == P::depthId)
    {
        // A write of the default to a depth that never left it changes
        // nothing; once it has left, the factor is the depth's root at every
        // depth, so a knob or automation crossing the default glides on.
        if (value != P::defaultDepth)
            depthChanged = true;

        followDepth();
    }

    if (! loading.load())
    {
        modified = true;
        changeNotice.raise();
    }
}

// Audio thread from here to the state functions.
void VazarEdorProcessor::applyToChains() noexcept
{
    const auto& p = parameters;
    const auto stages = juce::jlimit (0, VazarEdorAllpassChain::maxStages, p.numStages.load (std::memory_order_relaxed));

    for (auto* chain : {&leftChain, &rightChain})
    {
        chain->stages = stages;
        chain->resonance = resonanceGlide.getCurrentValue();
        chain->feedback = feedbackGlide.getCurrentValue();
        chain->wet = wetGlide.getCurrentValue();
        chain->dry = 1.0f - chain->wet;

        for (auto k = (size_t) stages; k < chain->stageState.size(); ++k)
            chain->stageState[k] = {};
    }
}

void VazarEdorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    // A decaying loop would otherwise pass through subnormal numbers, slow
    // here and for every plug-in after this one.
    const juce::ScopedNoDenormals noDenormals;
    if (buffer.getNumChannels() < 2)
        return;

    const auto& p = parameters;
    offsetGlide.setTargetValue (baseFrequency (storedSampleRate.load (std::memory_order_relaxed)));
    resonanceGlide.setTargetValue (p.resonance.load (std::memory_order_relaxed));
    feedbackGlide.setTargetValue (p.feedback.load (std::memory_order_relaxed));
    wetGlide.setTargetValue (p.mix.load (std::memory_order_relaxed));
    applyToChains();

    const auto increment = lfoIncrement.load (std::memory_order_relaxed);
    const auto skew = lfoSkew.load (std::memory_order_relaxed);
    const auto depth = depthFactor.load (std::memory_order_relaxed);
    const auto storedRate = storedSampleRate.load (std::memory_order_relaxed);

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        if (++lfoCounter % lfoInterval == 0)
        {
            lfoCounter = 0;

            if (increment == 0.0)
            {
                if (lfoPhase != 0.0)
                    lfoPhase = std::abs (lfoPhase) > 0.01 ? lfoPhase * 0.999 : 0.0;
            }
            else
            {
                lfoPhase += increment;
                if (lfoPhase > 1.0)
                    lfoPhase -= 2.0;
            }

            const auto lfo = std::pow (std::abs ((float) lfoPhase), skew) * depth;
            sweep = std::pow (2.0f, lfo * 9.42849f) * 32.0f / storedRate;

            if (offsetGlide.isSmoothing() || resonanceGlide.isSmoothing() || feedbackGlide.isSmoothing() || wetGlide.isSmoothing())
            {
                offsetGlide.getNextValue();
                resonanceGlide.getNextValue();
                feedbackGlide.getNextValue();
                wetGlide.getNextValue();
                applyToChains();
            }
        }

        leftChain.frequency = rightChain.frequency = sweep + offsetGlide.getCurrentValue();
        leftChain.process (left[i]);
        rightChain.process (right[i]);
    }

    storeGlidePositions();
}

//==============================================================================
void VazarEdorProcessor::setPresetName (const juce::String& name)
{
    const juce::ScopedLock lock (presetLock);
    presetName = name;
}

juce::String VazarEdorProcessor::getPresetName() const
{
    const juce::ScopedLock lock (presetLock);
    return presetName;
}

juce::String VazarEdorProcessor::getPresetLabel() const
{
    const auto name = getPresetName();
    return modified.load() ? "*" + name : name;
}

std::unique_ptr<juce::XmlElement> VazarEdorProcessor::createStateXml()
{
    auto element = std::make_unique<juce::XmlElement> ("VazarEDOR");
    element->setAttribute ("presetName", getPresetLabel());

    // So the state plays the sweep its instance plays at the default depth;
    // a new instance's state stays as it always was.
    if (depthChanged.load())
        element->setAttribute (depthChangedAttribute, 1);

    if (auto tree = copyParameterState (parameterTree).createXml())
        element->addChildElement (tree.release());

    return element;
}

void VazarEdorProcessor::loadStateXml (const juce::XmlElement& element)
{
    setPresetName (element.getStringAttribute ("presetName", "NO NAME"));

    for (auto* child : element.getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("Parameters"))
            continue;

        loading = true;
        replaceParameterState (*child);
        // As the saving instance had it; a state without the mark as a new
        // instance reads it, whose depth changes unless it is the default.
        depthChanged = element.getBoolAttribute (depthChangedAttribute)
                       || parameterTree.getRawParameterValue (VazarEdorParameters::depthId)->load() != VazarEdorParameters::defaultDepth;
        followDepth();
        loading = false;
        modified = false;
        changeNotice.raise();
        break;
    }
}

void VazarEdorProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    writeBinaryXml (*createStateXml(), destData);
}

void VazarEdorProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // The patch reader keeps to the patch limits where the framework's
    // would recurse once per nesting level of a damaged state.
    if (auto xml = parseBinaryPatchXml (data, (size_t) sizeInBytes))
        loadStateXml (*xml);
}

bool VazarEdorProcessor::savePresetFile (const juce::File& file)
{
    auto element = createStateXml();
    const auto name = file.getFileNameWithoutExtension();
    element->setAttribute ("presetName", name);

    // Written beside the target and moved over it once complete.
    if (! XmlWriter::writeToFile (*element, file))
        return false;

    setPresetName (name);
    modified = false;
    return true;
}

bool VazarEdorProcessor::loadPresetFile (const juce::File& file)
{
    auto xml = readPatchXml (file);

    if (xml == nullptr)
        return false;

    loadStateXml (*xml);
    setPresetName (file.getFileNameWithoutExtension());
    modified = false;
    return true;
}
