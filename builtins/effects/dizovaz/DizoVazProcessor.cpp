#include "builtins/effects/dizovaz/DizoVazProcessor.h"

#include "builtins/effects/common/ShapingTables.h"
#include "builtins/effects/common/TailLength.h"

#include <cmath>

using Parameters = DizoVazParameters;

Parameters::DizoVazParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* processorListener)
    : EffectParameterRecord (t, processorListener)
{
    startAtDefaults (parameterTable());
    listenProcessor ({preFilterTypeId, preFilterStagesId, preFilterFreqId, preFilterQId, driveId, morphId, gainId, postFilterTypeId, postFilterStagesId, postFilterFreqId, postFilterQId, mixId});
    listen<EnumListener<FilterType>> (preFilterTypeId, &preFilterType);
    listen<IntegerListener> (preFilterStagesId, &preFilterStages, 0, 1);
    listen<FloatListener> (preFilterFreqId, &preFilterFreq, 1.0f);
    listen<FloatListener> (preFilterQId, &preFilterQ, 1.0f);
    listen<FloatDecibelListener> (driveId, &drive, -100.0f);
    listen<FloatListener> (morphId, &morph, 1.0f);
    listen<FloatDecibelListener> (gainId, &gain, -100.0f);
    listen<EnumListener<FilterType>> (postFilterTypeId, &postFilterType);
    listen<IntegerListener> (postFilterStagesId, &postFilterStages, 0, 1);
    listen<FloatListener> (postFilterFreqId, &postFilterFreq, 1.0f);
    listen<FloatListener> (postFilterQId, &postFilterQ, 1.0f);
    listen<FloatListener> (mixId, &dryWetMix, 0.01f);
}

const EffectParameterTable& Parameters::parameterTable()
{
    // Hosts see the IDs as the names; the filters before and after the
    // shaper have the same rows.
    static const EffectParameterTable table = []
    {
        EffectParameterTable rows;
        auto addFilterSide = [&rows] (const char* type, const char* stages, const char* freq, const char* q)
        {
            rows.push_back (wholeParameter (type, nullptr, 0, 4, 0));
            rows.push_back (wholeParameter (stages, nullptr, 0, 3, 0));
            rows.push_back (decimalParameter (freq, nullptr, {20.0f, 20000.0f, 0.0f, 0.3f}, 1000.0f, "Hz"));
            rows.push_back (decimalParameter (q, nullptr, {0.1f, 12.0f, 0.0f, 1.0f}, 0.707f));
        };

        addFilterSide (preFilterTypeId, preFilterStagesId, preFilterFreqId, preFilterQId);
        rows.push_back (decimalParameter (driveId, nullptr, {-24.0f, 24.0f, 0.1f, 1.0f}, 0.0f, "dB"));
        rows.push_back (decimalParameter (morphId, nullptr, {0.0f, 1.0f, 0.0f, 1.0f}, 0.0f));
        rows.push_back (decimalParameter (gainId, nullptr, {-24.0f, 24.0f, 0.1f, 1.0f}, 0.0f, "dB"));
        addFilterSide (postFilterTypeId, postFilterStagesId, postFilterFreqId, postFilterQId);
        rows.push_back (decimalParameter (mixId, nullptr, {0.0f, 100.0f, 0.5f, 1.0f}, 100.0f, "%"));
        return rows;
    }();
    return table;
}

//==============================================================================
void DistortionShaper::processSample (float& sample) const noexcept
{
    const auto a = drive.load (std::memory_order_relaxed) * sample;
    const auto m = morph.load (std::memory_order_relaxed);
    float first, second;

    if (a >= 0.0f)
    {
        first = table0.interpolateBounded (a);
        second = table1.interpolateBounded (a);
    }
    else
    {
        first = -table0.interpolateBounded (-a);
        second = -table1.interpolateBounded (-a);
    }

    sample = ((1.0f - m) * first + m * second) * gain.load (std::memory_order_relaxed);
}

float DistortionShaper::blendedValue (float x) const noexcept
{
    const auto m = morph.load (std::memory_order_relaxed);
    return (1.0f - m) * table0.interpolateBounded (x) + m * table1.interpolateBounded (x);
}

void DistortionShaper::resetCurves()
{
    fillRamp (table0, tableSize);
    fillRamp (table1, tableSize);
    morph.store (0.0f);
}

//==============================================================================
namespace
{
// The gain before each section after the first: a resonant cascade of n
// sections is turned down by Q^-(n - 1) as a whole. The band-reject type
// and Q up to 1 have no resonance to compensate.
float sectionCompensation (DizoVazParameters::FilterType type, float q) noexcept
{
    return type < DizoVazParameters::BR && q > 1.0f ? 1.0f / q : 1.0f;
}
} // namespace

DizoVazProcessor::DizoVazProcessor (const juce::PluginDescription& description)
    : BuiltinEffectProcessor (description, DizoVazParameters::parameterTable())
    , parameters (parameterTree, this)
    , dryBuffer (2, 512)
{
    shaper.resetCurves();

    // At 44100 Hz until prepareToPlay.
    recomputeFilters (pre);
    recomputeFilters (post);
    prepareRamps (storedSampleRate.load());
}

DizoVazProcessor::~DizoVazProcessor() = default;

void DizoVazProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    storedSampleRate.store (newSampleRate);
    dryBuffer.setSize (2, juce::jmax (1, maximumBlockSize));

    // The glide smooths changes while playing; playback starts at the set
    // mix, as a restored instance does, rather than half dry.
    mix.store (parameters.dryWetMix.load());
    mixBefore = mix.load();

    // Playback starts on the settings, without a glide from the old ones.
    recomputeFilters (pre);
    recomputeFilters (post);
    prepareRamps (newSampleRate);
    reset();
    chunks.restart();
}

void DizoVazProcessor::prepareRamps (double rate) noexcept
{
    for (auto side : { pre, post })
    {
        auto& ramps = sideRamps[(size_t) side];
        ramps.frequency.prepare (FilterRamps::stepsFor (rate));
        ramps.q.prepare (FilterRamps::stepsFor (rate));
        standAtTargets (side);
    }
}

void DizoVazProcessor::standAtTargets (Side side) noexcept
{
    auto& ramps = sideRamps[(size_t) side];
    ramps.frequency.snap();
    ramps.q.snap();

    const auto q = ramps.q.getCurrentValue();
    ramps.coefficients = ramps.chunkFrom = TptFilter::make (storedSampleRate.load (std::memory_order_relaxed), ramps.frequency.getCurrentValue(), q);
    ramps.sectionGain = ramps.sectionGainFrom = sectionCompensation ((side == pre ? parameters.preFilterType : parameters.postFilterType).load (std::memory_order_relaxed), q);
}

void DizoVazProcessor::stepSide (Side side) noexcept
{
    auto& ramps = sideRamps[(size_t) side];
    ramps.frequency.pull();
    ramps.q.pull();
    const auto q = ramps.q.next();
    ramps.chunkFrom = ramps.coefficients;
    ramps.sectionGainFrom = ramps.sectionGain;
    ramps.coefficients = TptFilter::make (storedSampleRate.load (std::memory_order_relaxed), ramps.frequency.next(), q);
    ramps.sectionGain = sectionCompensation ((side == pre ? parameters.preFilterType : parameters.postFilterType).load (std::memory_order_relaxed), q);
}

double DizoVazProcessor::getTailLengthSeconds() const
{
    // Each side in use rings at its settings, one after the other.
    const auto& p = parameters;
    const auto rate = storedSampleRate.load (std::memory_order_relaxed);
    auto tail = 0.0;

    for (auto side : { pre, post })
    {
        if ((side == pre ? p.preFilterType : p.postFilterType).load (std::memory_order_relaxed) == DizoVazParameters::OFF)
            continue;

        const auto& ramps = sideRamps[(size_t) side];
        const auto [a1, a2] = TptFilter::denominator (TptFilter::make (rate, ramps.frequency.getTarget(), ramps.q.getTarget()));
        const auto stages = juce::jlimit (0, numStages - 1, (side == pre ? p.preFilterStages : p.postFilterStages).load (std::memory_order_relaxed)) + 1;
        tail += TailLength::ofSections (TailLength::poleRadius (a1, a2), stages, rate);
    }

    return tail;
}

void DizoVazProcessor::reset()
{
    for (auto& side : filters)
        for (auto& filter : side)
            filter.reset();
}

void DizoVazProcessor::recomputeFilters (Side side)
{
    const auto& p = parameters;
    const auto type = (side == pre ? p.preFilterType : p.postFilterType).load();
    const auto stages = (side == pre ? p.preFilterStages : p.postFilterStages).load();
    const auto q = (side == pre ? p.preFilterQ : p.postFilterQ).load();

    auto& compensation = side == pre ? preCompensation : postCompensation;
    compensation.store (sectionCompensation (type, q) < 1.0f ? std::pow (q, (float) -stages) : 1.0f);

    auto& ramps = sideRamps[(size_t) side];
    ramps.frequency.setTarget ((side == pre ? p.preFilterFreq : p.postFilterFreq).load());
    ramps.q.setTarget (q);
}

void DizoVazProcessor::parameterChanged (const juce::String& id, float)
{
    if (id.startsWith ("morph"))
    {
        shaper.morph.store (parameters.morph.load());
        changeNotice.raise();
    }
    else if (id.startsWith ("dist"))
    {
        shaper.drive.store (parameters.drive.load());
        shaper.gain.store (parameters.gain.load());
        changeNotice.raise();
    }
    else if (id.startsWith ("pre"))
    {
        recomputeFilters (pre);
        if (id == DizoVazParameters::preFilterTypeId)
            changeNotice.raise();
    }
    else if (id.startsWith ("post"))
    {
        recomputeFilters (post);
        if (id == DizoVazParameters::postFilterTypeId)
            changeNotice.raise();
    }
}

void DizoVazProcessor::runFilters (Side side, int start, int numSamples, float from, float to, juce::AudioBuffer<float>& buffer) noexcept
{
    const auto& p = parameters;
    const auto type = (side == pre ? p.preFilterType : p.postFilterType).load (std::memory_order_relaxed);
    const auto lastStage = juce::jlimit (0, numStages - 1, (side == pre ? p.preFilterStages : p.postFilterStages).load (std::memory_order_relaxed));
    const auto response = type == DizoVazParameters::HP   ? TptFilter::highPass
                          : type == DizoVazParameters::BP ? TptFilter::bandPass
                          : type == DizoVazParameters::BR ? TptFilter::notch
                                                             : TptFilter::lowPass;
    const auto& ramps = sideRamps[(size_t) side];

    // A section left out stops; it starts again from silence, not from
    // what it held when it was last used.
    for (int stage = lastStage + 1; stage < numStages; ++stage)
        for (int ch = 0; ch < 2; ++ch)
            filters[(size_t) side * 2 + (size_t) ch][(size_t) stage].reset();

    // Where the chunk's glide stands at the piece's ends.
    const auto at = [&ramps] (float position) -> TptFilter::Coefficients
    {
        return { ramps.chunkFrom.g + (ramps.coefficients.g - ramps.chunkFrom.g) * position,
                 ramps.chunkFrom.k + (ramps.coefficients.k - ramps.chunkFrom.k) * position };
    };
    const auto gainAt = [&ramps] (float position) { return ramps.sectionGainFrom + (ramps.sectionGain - ramps.sectionGainFrom) * position; };
    const auto coefficientsFrom = at (from), coefficientsTo = at (to);

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch, start);
        auto& sections = filters[(size_t) side * 2 + (size_t) ch];

        for (int stage = 0; stage <= lastStage; ++stage)
        {
            if (stage > 0)
                FilterRamps::applyGainGlide (samples, numSamples, gainAt (from), gainAt (to));

            sections[(size_t) stage].process (samples, numSamples, response, coefficientsFrom, coefficientsTo);
        }
    }
}

void DizoVazProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    const auto& p = parameters;
    const auto preType = p.preFilterType.load (std::memory_order_relaxed);
    const auto postType = p.postFilterType.load (std::memory_order_relaxed);

    // A side switched off holds nothing, and a side switched on starts at
    // its settings: neither rings with, nor glides from, the settings it
    // had when it was last on.
    for (auto side : { pre, post })
    {
        const auto off = (side == pre ? preType : postType) == DizoVazParameters::OFF;
        auto& ramps = sideRamps[(size_t) side];

        if (off)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (auto& filter : filters[(size_t) side * 2 + (size_t) ch])
                    filter.reset();
        }
        else if (ramps.off)
        {
            standAtTargets (side);
        }

        ramps.off = off;
    }

    // The mix glides a step per chunk, 5 % of the way per 512 samples.
    constexpr float mixGlide = 0.998398f; // 0.95^(16 / 512)
    const auto mixTarget = p.dryWetMix.load (std::memory_order_relaxed);
    const auto total = buffer.getNumSamples();

    for (int start = 0; start < total;)
    {
        // A piece never passes the chunk's end nor the dry copy's length,
        // so the copy never reallocates here.
        const auto n = chunks.piece (juce::jmin (total - start, dryBuffer.getNumSamples()));

        if (chunks.atChunkStart())
        {
            if (preType > DizoVazParameters::OFF)
                stepSide (pre);

            if (postType > DizoVazParameters::OFF)
                stepSide (post);

            mixBefore = mix.load (std::memory_order_relaxed);
            mix.store (mixBefore * mixGlide + mixTarget * (1.0f - mixGlide), std::memory_order_relaxed);
        }

        const auto from = chunks.progress();
        chunks.advance (n);
        const auto to = chunks.atChunkStart() ? 1.0f : chunks.progress();

        for (int ch = 0; ch < 2; ++ch)
            dryBuffer.copyFrom (ch, 0, buffer, ch, start, n);

        if (preType > DizoVazParameters::OFF)
            runFilters (pre, start, n, from, to, buffer);

        auto* left = buffer.getWritePointer (0, start);
        auto* right = buffer.getWritePointer (1, start);

        for (int i = 0; i < n; ++i)
        {
            shaper.processSample (left[i]);
            shaper.processSample (right[i]);
        }

        if (postType > DizoVazParameters::OFF)
            runFilters (post, start, n, from, to, buffer);

        const auto mixNow = mix.load (std::memory_order_relaxed);
        const auto wetFrom = mixBefore + (mixNow - mixBefore) * from, wetStep = (mixNow - mixBefore) * (to - from) / (float) n;

        for (int ch = 0; ch < 2; ++ch)
        {
            auto* samples = buffer.getWritePointer (ch, start);
            const auto* dry = dryBuffer.getReadPointer (ch);

            for (int i = 0; i < n; ++i)
            {
                const auto wet = wetFrom + wetStep * (float) (i + 1);
                samples[i] = samples[i] * wet + dry[i] * (1.0f - wet);
            }
        }

        start += n;
    }
}

void DizoVazProcessor::renderCurve (int index)
{
    getCurve (index).renderToTable (index == 0 ? shaper.table0 : shaper.table1);
}

void DizoVazProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root (getStateType().toString());
    root.addChildElement (curve0.toXml ("Curve0").release());
    root.addChildElement (curve1.toXml ("Curve1").release());

    if (auto tree = parameterTree.copyState().createXml())
        root.addChildElement (tree.release());

    copyXmlToBinary (root, destData);
}

void DizoVazProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = readOwnState (data, sizeInBytes))
    {
        const juce::String curveTags[] = {"Curve0", "Curve1"};

        for (int index = 0; index < 2; ++index)
        {
            for (auto* child : xml->getChildIterator())
            {
                if (! child->getTagName().equalsIgnoreCase (curveTags[index]))
                    continue;

                auto* pec = child->getChildByName ("pec");
                if (pec == nullptr || pec->getNumChildElements() <= maxCurveSegments)
                {
                    getCurve (index).fromXml (*child);
                    renderCurve (index);
                }

                break;
            }
        }

        const auto type = getStateType().toString();
        const juce::XmlElement* tree = nullptr;

        for (auto* child : xml->getChildIterator())
            if (child->getTagName().equalsIgnoreCase (type))
            {
                tree = child;
                break;
            }

        if (tree != nullptr)
        {
            replaceParameterState (*tree);
        }
        else
        {
            // The root is the parameter tree itself; the curves are not
            // parameters.
            juce::XmlElement parametersOnly (*xml);
            parametersOnly.deleteAllChildElementsWithTagName ("Curve0");
            parametersOnly.deleteAllChildElementsWithTagName ("Curve1");
            replaceParameterState (parametersOnly);
        }
    }

    mix.store (parameters.dryWetMix.load());
}
