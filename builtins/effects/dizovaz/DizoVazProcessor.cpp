#include "builtins/effects/dizovaz/DizoVazProcessor.h"

#include "builtins/effects/common/ShapingTables.h"
#include "builtins/effects/common/TailLength.h"
#include "core/PatchXml.h"

#include <cmath>

using Parameters = DizoVazParameters;

Parameters::DizoVazParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* processorListener)
    : EffectParameterRecord (t, processorListener)
{
    useTable (parameterTable());
}

const EffectParameterTable& Parameters::parameterTable()
{
    // Hosts see the IDs as the names; the filters before and after the
    // shaper have the same rows.
    const juce::NormalisableRange<float> frequency{20.0f, 20000.0f, 0.0f, 0.3f}, q{0.1f, 12.0f, 0.0f, 1.0f};

    static const EffectParameterTable table{
        PLEXA_PARAMETER_ROWS (PLEXA_DIZOVAZ_PARAMETERS)};
    return table;
}

//==============================================================================
void DistortionShaper::processSample (float& sample) const noexcept
{
    processSample (sample, drive.load (std::memory_order_relaxed), morph.load (std::memory_order_relaxed), gain.load (std::memory_order_relaxed));
}

void DistortionShaper::processSample (float& sample, float driveNow, float m, float gainNow) const noexcept
{
    const auto a = driveNow * sample;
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

    sample = ((1.0f - m) * first + m * second) * gainNow;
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
    // Its change announcements serve its editor only.
    audioThreadEvents.setWatch ([this]
                                { return getActiveEditor() != nullptr; });
    shaper.resetCurves();

    // At 44100 Hz until prepareToPlay.
    recomputeFilters (pre);
    recomputeFilters (post);
    prepareRamps (storedSampleRate.load());
    crossfade.prepare (storedSampleRate.load());
    stepFilters (true, mix.load());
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

    // Playback starts on the settings from silence, without a glide from
    // the old ones.
    recomputeFilters (pre);
    recomputeFilters (post);
    prepareRamps (newSampleRate);
    crossfade.prepare (newSampleRate);
    crossfadeWatch.settle();
    reset();
    chunks.restart();
    stepFilters (true, mix.load());
}

void DizoVazProcessor::prepareRamps (double rate) noexcept
{
    for (auto& ramps : sideRamps)
    {
        ramps.frequency.prepare (FilterRamps::stepsFor (rate));
        ramps.q.prepare (FilterRamps::stepsFor (rate));
    }
}

void DizoVazProcessor::standAtTargets (Lane& lane, Side side) noexcept
{
    auto& ramps = sideRamps[(size_t) side];
    ramps.frequency.snap();
    ramps.q.snap();

    auto& filterSide = lane.sides[(size_t) side];
    const auto q = ramps.q.getCurrentValue();
    filterSide.type = (side == pre ? parameters.preFilterType : parameters.postFilterType).load (std::memory_order_relaxed);
    filterSide.stages = juce::jlimit (0, numStages - 1, (side == pre ? parameters.preFilterStages : parameters.postFilterStages).load (std::memory_order_relaxed)) + 1;
    filterSide.coefficients = filterSide.chunkFrom = TptFilter::make (storedSampleRate.load (std::memory_order_relaxed), ramps.frequency.getCurrentValue(), q);
    filterSide.sectionGain = filterSide.sectionGainFrom = sectionCompensation ((DizoVazParameters::FilterType) filterSide.type, q);
}

double DizoVazProcessor::getTailLengthSeconds() const
{
    // Each side in use rings at its settings, one after the other, heard
    // through the wet share, the shaper's drive and gain (its curves rise
    // no steeper than twice the identity) and each side's largest gain (a
    // resonant low- or high-pass section peaks at about Q, and the cascade
    // is turned down by Q for each section after the first).
    const auto& p = parameters;
    const auto rate = storedSampleRate.load (std::memory_order_relaxed);
    auto tail = 0.0;
    auto heard = (double) p.drive.load (std::memory_order_relaxed) * p.gain.load (std::memory_order_relaxed) * 2.0;

    for (auto side : {pre, post})
    {
        const auto type = (side == pre ? p.preFilterType : p.postFilterType).load (std::memory_order_relaxed);

        if (type == DizoVazParameters::OFF)
            continue;

        const auto& ramps = sideRamps[(size_t) side];
        const auto q = (double) ramps.q.getTarget();
        const auto [a1, a2] = TptFilter::denominator (TptFilter::make (rate, ramps.frequency.getTarget(), q));
        const auto stages = juce::jlimit (0, numStages - 1, (side == pre ? p.preFilterStages : p.postFilterStages).load (std::memory_order_relaxed)) + 1;
        tail += TailLength::ofSections (TailLength::poleRadius (a1, a2), stages, rate);
        const auto sectionPeak = type == DizoVazParameters::LP || type == DizoVazParameters::HP ? juce::jmax (1.0, q) : 1.0;
        heard *= std::pow (sectionPeak, stages) * (side == pre ? preCompensation : postCompensation).load (std::memory_order_relaxed);
    }

    // Heard through the mix, which glides (5 % of the way per 512 samples
    // reaches 60 dB in 134.7 times that); and a copy at the settings before
    // a jump fades out after the new ones stand.
    const auto mixGlideSeconds = 134.7 * 512.0 / juce::jmax (1.0, (double) rate);
    const auto mixed = TailLength::whileGliding (tail, heard * mix.load (std::memory_order_relaxed), heard * p.dryWetMix.load (std::memory_order_relaxed), mixGlideSeconds);
    return juce::jmax (mixed, crossfadeWatch.remainingSeconds());
}

void DizoVazProcessor::reset()
{
    for (auto& lane : lanes)
        lane.reset();

    crossfade.stop();
}

void DizoVazProcessor::Lane::reset() noexcept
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
    crossfadeWatch.changed();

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

//==============================================================================
// Audio thread from here on: no allocation, no locks, no messages.

void DizoVazProcessor::stepFilters (bool restart, float mixTarget) noexcept
{
    const auto& p = parameters;
    const DizoVazParameters::FilterType types[] = {p.preFilterType.load (std::memory_order_relaxed), p.postFilterType.load (std::memory_order_relaxed)};
    const int stages[] = {juce::jlimit (0, numStages - 1, p.preFilterStages.load (std::memory_order_relaxed)) + 1,
                          juce::jlimit (0, numStages - 1, p.postFilterStages.load (std::memory_order_relaxed)) + 1};
    auto& lane = lanes[(size_t) active];
    auto jumps = false;

    for (auto side : {pre, post})
    {
        auto& ramps = sideRamps[(size_t) side];
        ramps.frequency.pull();
        ramps.q.pull();
        const auto& filterSide = lane.sides[(size_t) side];

        // A side switched on or off, a new stage count, or a frequency or Q
        // too far to glide to.
        jumps = jumps || types[side] != filterSide.type
                || (types[side] != DizoVazParameters::OFF
                    && (stages[side] != filterSide.stages || FilterRamps::isJump (ramps.frequency.getCurrentValue(), ramps.frequency.getTarget(), ramps.q.getCurrentValue(), ramps.q.getTarget())));
    }

    // What the wet path plays moves (the shaper's settings, a filter's
    // glide) while the mix glides: heard through the mix it leaves, that is
    // a jump too. Within 60 dB of where it heads, the mix has arrived.
    const auto mixNow = mix.load (std::memory_order_relaxed);
    auto wetMoves = lane.drive != shaper.drive.load (std::memory_order_relaxed) || lane.morph != shaper.morph.load (std::memory_order_relaxed)
                    || lane.gain != shaper.gain.load (std::memory_order_relaxed);

    for (auto side : {pre, post})
        wetMoves = wetMoves || (types[side] != DizoVazParameters::OFF && (sideRamps[(size_t) side].frequency.isMoving() || sideRamps[(size_t) side].q.isMoving()));

    jumps = jumps || (wetMoves && std::abs (mixNow - mixTarget) > 1.0e-3f);

    if (restart || (jumps && ! crossfade.isFading()))
    {
        if (! restart)
        {
            lane.heardMix = mixNow;
            mix.store (mixTarget, std::memory_order_relaxed);
            active = 1 - active;
            crossfade.start();
        }

        auto& incoming = lanes[(size_t) active];
        incoming.reset();

        for (auto side : {pre, post})
            standAtTargets (incoming, side);

        followShaper (incoming);
        return;
    }

    // A jump that comes during a fade waits for its end; until then both
    // lanes keep every setting they play, the shaper's included: the filters
    // of one setting with the drive and gain of another can be far louder
    // than either (a resonant or open filter before a shaper turned up).
    if (jumps)
        return;

    followShaper (lane);

    for (auto side : {pre, post})
    {
        auto& ramps = sideRamps[(size_t) side];
        auto& filterSide = lane.sides[(size_t) side];
        filterSide.chunkFrom = filterSide.coefficients;
        filterSide.sectionGainFrom = filterSide.sectionGain;

        if (types[side] == DizoVazParameters::OFF)
            continue;

        const auto q = ramps.q.next();
        filterSide.coefficients = TptFilter::make (storedSampleRate.load (std::memory_order_relaxed), ramps.frequency.next(), q);
        filterSide.sectionGain = sectionCompensation (types[side], q);
    }
}

void DizoVazProcessor::followShaper (Lane& lane) noexcept
{
    lane.drive = shaper.drive.load (std::memory_order_relaxed);
    lane.morph = shaper.morph.load (std::memory_order_relaxed);
    lane.gain = shaper.gain.load (std::memory_order_relaxed);
}

void DizoVazProcessor::runFilters (Lane& lane, Side side, float* const* channels, int numSamples, float from, float to) noexcept
{
    const auto& filterSide = lane.sides[(size_t) side];
    const auto type = filterSide.type;
    const auto lastStage = filterSide.stages - 1;
    const auto response = type == DizoVazParameters::HP   ? TptFilter::highPass
                          : type == DizoVazParameters::BP ? TptFilter::bandPass
                          : type == DizoVazParameters::BR ? TptFilter::notch
                                                          : TptFilter::lowPass;

    // Where the chunk's glide stands at the piece's ends.
    const auto at = [&filterSide] (float position) -> TptFilter::Coefficients
    {
        return {filterSide.chunkFrom.g + (filterSide.coefficients.g - filterSide.chunkFrom.g) * position,
                filterSide.chunkFrom.k + (filterSide.coefficients.k - filterSide.chunkFrom.k) * position};
    };
    const auto gainAt = [&filterSide] (float position)
    { return filterSide.sectionGainFrom + (filterSide.sectionGain - filterSide.sectionGainFrom) * position; };
    const auto coefficientsFrom = at (from), coefficientsTo = at (to);

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& sections = lane.filters[(size_t) side * 2 + (size_t) ch];

        for (int stage = 0; stage <= lastStage; ++stage)
        {
            if (stage > 0)
                FilterRamps::applyGainGlide (channels[ch], numSamples, gainAt (from), gainAt (to));

            sections[(size_t) stage].process (channels[ch], numSamples, response, coefficientsFrom, coefficientsTo);
        }
    }
}

void DizoVazProcessor::processLane (Lane& lane, float* const* channels, int numSamples, float from, float to) noexcept
{
    if (lane.sides[pre].type > DizoVazParameters::OFF)
        runFilters (lane, pre, channels, numSamples, from, to);

    for (int i = 0; i < numSamples; ++i)
    {
        shaper.processSample (channels[0][i], lane.drive, lane.morph, lane.gain);
        shaper.processSample (channels[1][i], lane.drive, lane.morph, lane.gain);
    }

    if (lane.sides[post].type > DizoVazParameters::OFF)
        runFilters (lane, post, channels, numSamples, from, to);
}

void DizoVazProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    crossfadeWatch.blockStarts();

    // The mix glides a step per chunk, 5 % of the way per 512 samples.
    constexpr float mixGlide = 0.998398f; // 0.95^(16 / 512)
    const auto mixTarget = parameters.dryWetMix.load (std::memory_order_relaxed);
    const auto total = buffer.getNumSamples();

    for (int start = 0; start < total;)
    {
        // A piece never passes the chunk's end nor the dry copy's length,
        // so the copy never reallocates here.
        const auto n = chunks.piece (juce::jmin (total - start, dryBuffer.getNumSamples()));

        if (chunks.atChunkStart())
        {
            stepFilters (false, mixTarget);
            mixBefore = mix.load (std::memory_order_relaxed);
            mix.store (mixBefore * mixGlide + mixTarget * (1.0f - mixGlide), std::memory_order_relaxed);
        }

        const auto from = chunks.progress();
        chunks.advance (n);
        const auto to = chunks.atChunkStart() ? 1.0f : chunks.progress();

        for (int ch = 0; ch < 2; ++ch)
            dryBuffer.copyFrom (ch, 0, buffer, ch, start, n);

        float* channels[] = {buffer.getWritePointer (0, start), buffer.getWritePointer (1, start)};

        if (crossfade.isFading())
        {
            // The outgoing lane on a copy of the piece; it keeps its
            // settings to the end of the fade.
            float copies[2][FilterRamps::chunkSize];
            float* outgoing[] = {copies[0], copies[1]};
            auto& old = lanes[(size_t) (1 - active)];

            for (int ch = 0; ch < 2; ++ch)
                std::copy (channels[ch], channels[ch] + n, copies[ch]);

            for (auto& side : old.sides)
            {
                side.chunkFrom = side.coefficients;
                side.sectionGainFrom = side.sectionGain;
            }

            processLane (old, outgoing, n, from, to);
            processLane (lanes[(size_t) active], channels, n, from, to);
            mixWithDry (channels, n, from, to);

            // The outgoing lane at the wet share it was heard at.
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto* dry = dryBuffer.getReadPointer (ch);

                for (int i = 0; i < n; ++i)
                    copies[ch][i] = copies[ch][i] * old.heardMix + dry[i] * (1.0f - old.heardMix);

                crossfade.blend (channels[ch], copies[ch], n);
            }

            crossfade.advance (n);
        }
        else
        {
            processLane (lanes[(size_t) active], channels, n, from, to);
            mixWithDry (channels, n, from, to);
        }

        start += n;
    }

    crossfadeWatch.blockEnds (crossfade.isFading());
}

void DizoVazProcessor::mixWithDry (float* const* channels, int numSamples, float from, float to) noexcept
{
    const auto mixNow = mix.load (std::memory_order_relaxed);
    const auto wetFrom = mixBefore + (mixNow - mixBefore) * from, wetStep = (mixNow - mixBefore) * (to - from) / (float) numSamples;

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* samples = channels[ch];
        const auto* dry = dryBuffer.getReadPointer (ch);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto wet = wetFrom + wetStep * (float) (i + 1);
            samples[i] = samples[i] * wet + dry[i] * (1.0f - wet);
        }
    }
}

void DizoVazProcessor::renderCurve (int index)
{
    getCurve (index).renderToTable (index == 0 ? shaper.table0 : shaper.table1);
}

namespace
{
bool sameEntries (const FunctionTable& a, const FunctionTable& b) noexcept
{
    if (a.getSize() != b.getSize())
        return false;

    for (int i = 0; i < a.getSize(); ++i)
        if (a.get (i) != b.get (i))
            return false;

    return true;
}
} // namespace

std::unique_ptr<juce::XmlElement> DizoVazProcessor::curveInUseXml (int index, const juce::String& tag)
{
    // A new instance shapes with the ramp its tables start with until a
    // curve is rendered into them, and its default curves do not make that
    // ramp (the exponential one is near it, not on it): saved as they
    // stand, they would play otherwise once restored. Until then the state
    // names the hard clip at full scale, whose table is that ramp exactly.
    const auto& curve = getCurve (index);
    const auto& table = index == 0 ? shaper.table0 : shaper.table1;
    FunctionTable ramp, rendered;
    fillRamp (ramp, DistortionShaper::tableSize);
    fillRamp (rendered, DistortionShaper::tableSize);
    curve.renderToTable (rendered);

    if (sameEntries (table, ramp) && ! sameEntries (rendered, ramp))
    {
        DistortionCurve clipAtFullScale;
        clipAtFullScale.setType (DistortionCurve::hardClip);
        return clipAtFullScale.toXml (tag);
    }

    return curve.toXml (tag);
}

void DizoVazProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root (getStateType().toString());
    root.addChildElement (curveInUseXml (0, "Curve0").release());
    root.addChildElement (curveInUseXml (1, "Curve1").release());

    if (auto tree = copyParameterState (parameterTree).createXml())
        root.addChildElement (tree.release());

    writeBinaryXml (root, destData);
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
