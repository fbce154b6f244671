/*
 * Plays a stereo delay: each side has its own ring-buffer line with a write and a read position,
 * and the distance between the two is the delay. A repeat passes a shared-setting filter and an
 * optional chorus on its way to the output and, depending on the modes, back into the line, while
 * the distortion acts on the input going in. Parameter changes mostly leave fields and atomic
 * flags behind, which startBlock picks up at the head of the next block, so the positions and
 * filters are touched by the audio side. prepareToPlay sizes the lines and resets the positions
 * before playback; processBlock leaves the buffer alone while line and length disagree.
 */
#include "builtins/effects/dudiradiru/DudirAdiruProcessor.h"

#include "builtins/effects/common/FeedbackBound.h"
#include "builtins/effects/common/FilterRamps.h"
#include "builtins/effects/common/ShapingTables.h"
#include "builtins/effects/common/TailLength.h"
#include "core/FunctionTables.h"
#include "platform/RealtimeThreads.h"

#include <cmath>
#include <type_traits>

using Parameters = DudirAdiruParameters;

Parameters::DudirAdiruParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* processorListener)
    : EffectParameterRecord (t, processorListener)
{
    useTable (parameterTable());
}

// Static because the processor's constructor hands the table to its base class before the
// parameters member exists. The function-local table is built once, on the first call.
const EffectParameterTable& Parameters::parameterTable()
{
    // Hosts see the IDs as the names.
    static const EffectParameterTable table{
        PLEXA_PARAMETER_ROWS (PLEXA_DUDIRADIRU_PARAMETERS)};
    return table;
}

const juce::StringArray& Parameters::getSyncModeNames()
{
    static const juce::StringArray names{"No Sync", "BPM Sync"};
    return names;
}

const juce::StringArray& Parameters::getFilterTypeNames()
{
    // In the order of the shapes array in feedbackFilterCoefficients, which is indexed by type
    // number, so the two lists have to change together.
    static const juce::StringArray names{"Low Pass", "High Pass", "Band Pass", "Notch", "Low Shelf", "High Shelf", "Peak"};
    return names;
}

const juce::StringArray& Parameters::getFeedbackModeNames()
{
    static const juce::StringArray names{"Analog", "Digital"};
    return names;
}

const juce::StringArray& Parameters::getDistortionTypeNames()
{
    // The five curves after OFF stand in the order of DelayDistortion's curve codes 0 to 4;
    // applyDistortionType gets the code by taking 1 from the type.
    static const juce::StringArray names{"OFF", "Exponential", "Power Curve", "Hard Clip", "Soft Clip", "Quantize"};
    return names;
}

const juce::StringArray& Parameters::getChorusModeNames()
{
    static const juce::StringArray names{"OFF", "Single", "Multi"};
    return names;
}

//==============================================================================
DelayDistortion::DelayDistortion()
{
    // The ramp comes first; setCurveParameter then draws the curve of the initial curveCode at
    // strength 0 over it and sets the parameter field to match.
    fillRamp (table, tableSize);
    setCurveParameter (0.0f);
}

// Redraws the table in place for the curve that curveCode names at this moment, so a caller
// changing the curve has to store curveCode first. p is the strength; each case maps it to its
// curve's own quantity, given below for p from 0 to 1.
void DelayDistortion::setCurveParameter (float p) noexcept
{
    float value = 1.0f;

    switch (curveCode.load())
    {
        case 0:
            // Runs from 0.01 to 15.01; the offset keeps the value above zero at strength 0.
            value = p * 15.0f + 0.01f;
            fillExponentialCurve (table, 0.0f, value, 0.0f, 1.0f);
            break;
        case 1:
            // Runs from 1 to 3.5 and goes in as its reciprocal, so full strength asks for a power
            // of about 0.286 and strength 0 for a power of 1.
            value = p * 2.5f + 1.0f;
            fillPowerCurve (table, 1.0f / value);
            break;
        case 2:
            // Falls from 1 to 0.1 as the strength rises, so the value handed to the clip does not
            // reach zero.
            value = 1.0f - p * 0.9f;
            fillHardClip (table, value);
            break;
        case 3:
            value = p;
            fillSoftClip (table, p);
            break;
        case 4:
            // Falls from 255 to 1. The tenth root packs most of the change close to zero: a
            // strength of 0.001 has a root of about 0.501 and already gives 127 after the cast.
            // The cast truncates for the table, while the field below keeps the fraction.
            value = 255.0f - std::pow (p, 0.1f) * 254.0f;
            fillQuantize (table, (int) value);
            break;
        default:
            // A code outside 0 to 4 gets the straight line, with value left at 1.
            fillLinear (table, 1.0f);
            break;
    }

    // Keeps the mapped value the curve was drawn with, not the strength p.
    parameter.store (value);
}

// The table is read for the magnitude only and the sign is put back afterwards, which makes the
// curve odd-symmetric: a driven input of -0.5 gives minus the entry for 0.5, times the gain. Drive
// works ahead of the table and so moves along the curve; gain only scales the result.
float DelayDistortion::processSample (float x) const noexcept
{
    const auto y = x * drive.load (std::memory_order_relaxed);
    const auto g = gain.load (std::memory_order_relaxed);
    return y < 0.0f ? -table.interpolateBounded (-y) * g : table.interpolateBounded (y) * g;
}

//==============================================================================
const std::array<int, DudirAdiruProcessor::numNotes> DudirAdiruProcessor::noteLengths{4, 6, 8, 9, 12, 16, 18, 24, 32, 36, 48, 64, 72, 96, 128, 144, 192, 256, 288, 384};

namespace
{
// Rounds a knob position of 0 to 1 to the nearest of the 20 notes. 19 is numNotes - 1 and has to
// follow the size of noteLengths. A knob at 0.5 gives 9.5 + 0.5 = 10, the length 48, which is half
// a beat because lengths count 96 to the beat. The limits keep the index valid for values outside
// the range.
int noteIndex (double knobValue) noexcept
{
    return juce::jlimit (0, DudirAdiruProcessor::numNotes - 1, (int) (knobValue * 19.0 + 0.5));
}

// A smoother's ramp of a tenth of a second at one step per 16 frames.
int filterRampFor (double rate) noexcept
{
    // At 44100 Hz this is 275.6, cut to 275 steps. The count fits only while updateFeedbackFilter
    // advances the smoothers once per 16 frames.
    return (int) std::floor (rate * 0.0625 * 0.1);
}

void retarget (juce::LinearSmoothedValue<float>& smoother, float target) noexcept
{
    // Runs every block from setSmoothedTargets, so an unchanged setting leaves a ramp under way as
    // it is.
    if (target != smoother.getTargetValue())
        smoother.setTargetValue (target);
}
} // namespace

DudirAdiruProcessor::DudirAdiruProcessor (const juce::PluginDescription& description)
    : BuiltinEffectProcessor (description, DudirAdiruParameters::parameterTable(), "DudirAdiru")
    , parameters (parameterTree, this)
{
    // Its change announcements serve its editor only.
    audioThreadEvents.setWatch ([this]
                                { return getActiveEditor() != nullptr; });
    lines.setSize (2, bufferLength);
    lines.clear();

    filterRampSteps = filterRampFor (sampleRate);
    for (auto* smoother : {&frequencySmoother, &qSmoother, &gainSmoother})
        smoother->reset (filterRampSteps);
    // With no ramp steps the two mix gains take new targets at once; prepareToPlay gives them
    // their 0.2 s ramp.
    dryGain.reset (0);
    wetGain.reset (0);

    // Starting values: the switchSync round trip at the end of the constructor reads syncedValues
    // first and then sets the note lengths of both sides again.
    noteLengthsNow[0] = 48;
    noteLengthsNow[1] = 144;
    syncedValues[0] = (double) DudirAdiruParameters::defaultDelayTimeL;
    syncedValues[1] = (double) DudirAdiruParameters::defaultDelayTimeR;

    jumpSmoothers();
    setSmoothedTargets();
    dryGain.setCurrentAndTargetValue (dryGain.getTargetValue());
    wetGain.setCurrentAndTargetValue (wetGain.getTargetValue());

    // The default knob positions, read as free times and back: the fields
    // become the eighth and the dotted eighth at 120 BPM (250 and 375 ms
    // once the editor switches to free); the parameters keep their
    // defaults, which pick the same notes.
    switchSync (false, false);
    switchSync (true, false);
}

DudirAdiruProcessor::~DudirAdiruProcessor() = default;

// Finds the note closest to a time and returns its knob position, which noteIndex turns back into
// the same index. With a beat of 0.5 s, 0.25 s matches length 48 exactly, index 10, and returns
// 10/19, about 0.526. The lengths ascend and the comparison is strict, so a time halfway between
// two notes takes the shorter one.
double DudirAdiruProcessor::nearestNoteValue (double seconds, double beat) noexcept
{
    auto best = 10000.0;
    auto index = 0;

    for (int k = 0; k < numNotes; ++k)
    {
        const auto d = std::abs (seconds - beat * noteLengths[(size_t) k] / 96.0);

        if (d < best)
        {
            best = d;
            index = k;
        }
    }

    return index / 19.0;
}

// The opposite direction: a knob position becomes a time as a fraction of maximumSeconds, the unit
// the free delay times use. A note longer than the maximum comes out as 1, so converting back then
// finds the note nearest to the maximum.
double DudirAdiruProcessor::syncedFraction (double knobValue, double beat, double maximumSeconds) noexcept
{
    const auto t = juce::jlimit (0.0, maximumSeconds, noteLengths[(size_t) noteIndex (knobValue)] * beat / 96.0);
    return t / maximumSeconds;
}

// Converts both delay times into the other mode's unit so that the switch keeps the delays as
// close as the notes allow. Going to free, the fractions go into the fields; going to synced, the
// result goes into syncedValues and noteLengthsNow and the fields keep their free times. With
// moveParameters the visible parameters follow; the constructor leaves them alone.
void DudirAdiruProcessor::switchSync (bool toBpmSync, bool moveParameters)
{
    // The tempo last stored by updateDelayTimes, which runs in synced mode only.
    const auto beat = 60.0 / lastTempo.load();
    std::atomic<float>* fields[] = {&parameters.delayTimeL, &parameters.delayTimeR};
    float converted[2];

    for (size_t side = 0; side < 2; ++side)
    {
        if (toBpmSync)
        {
            // The field holds a fraction of the longest delay, so the product is in seconds.
            const auto value = nearestNoteValue (fields[side]->load() * maximumDelay, beat);
            syncedValues[side] = value;
            noteLengthsNow[side] = noteLengths[(size_t) noteIndex (value)];
            converted[side] = (float) value;
        }
        else
        {
            converted[side] = (float) syncedFraction (syncedValues[side].load(), beat, maximumDelay);
            fields[side]->store (converted[side]);
        }
    }

    // Records which unit the values are now in. parameterChanged compares against it, so a
    // repeated notification of the same mode does not convert a second time. The recompute flag
    // follows the values, so a block that sees it finds them in place.
    appliedSyncMode = toBpmSync ? DudirAdiruParameters::bpmSync : DudirAdiruParameters::noSync;
    (toBpmSync ? recomputeSynced : recomputeFree) = true;

    if (! moveParameters)
        return;

    // The parameters' own listeners then hand each value on as a change of
    // that delay time in the new mode, which plays what was just converted.
    // The switch may come on a real-time thread (automation, a macro):
    // there the parameters are set without the framework's notifications,
    // which lock.
    const char* ids[] = {DudirAdiruParameters::delayTimeLId, DudirAdiruParameters::delayTimeRId};

    for (size_t side = 0; side < 2; ++side)
    {
        // The converted values are in the parameter's own range, while both ways of setting it
        // take the normalised 0 to 1.
        auto* parameter = parameterTree.getParameter (ids[side]);

        if (RealtimeThreads::isMessageThread())
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (converted[side]));
        else
            setParameterFromAudioThread (parameter->getParameterIndex(), parameter->convertTo0to1 (converted[side]));
    }
}

// Takes the restored delay times as they stand in the restored mode; unlike switchSync, nothing is
// converted, because the saved numbers already belong to that mode.
void DudirAdiruProcessor::stateRestored()
{
    // What the state holds is what played when it was saved; the fields
    // take the parameters' values even where a parameter kept its value
    // (its listener then says nothing).
    const char* ids[] = {DudirAdiruParameters::delayTimeLId, DudirAdiruParameters::delayTimeRId};
    std::atomic<float>* fields[] = {&parameters.delayTimeL, &parameters.delayTimeR};
    const auto synced = parameters.syncMode.load() == DudirAdiruParameters::bpmSync;

    for (size_t side = 0; side < 2; ++side)
    {
        const auto value = parameterTree.getRawParameterValue (ids[side])->load();
        fields[side]->store (value);

        if (synced)
        {
            syncedValues[side] = (double) value;
            noteLengthsNow[side] = noteLengths[(size_t) noteIndex (value)];
        }
    }

    // Brought in line with the values just taken, so that the next change of mode converts from
    // the right unit.
    appliedSyncMode = synced ? DudirAdiruParameters::bpmSync : DudirAdiruParameters::noSync;
    (synced ? recomputeSynced : recomputeFree) = true;
    changeNotice.raise();
}

// In synced mode the value is a knob position and becomes a note length here. In free mode it is
// not used: the flag makes the next block call setFreeReadPositions, which reads the delay time
// fields itself.
void DudirAdiruProcessor::setDelayTime (int side, float value)
{
    if (parameters.syncMode.load() == DudirAdiruParameters::bpmSync)
    {
        noteLengthsNow[(size_t) side] = noteLengths[(size_t) noteIndex (value)];
        syncedValues[(size_t) side] = (double) value;
        recomputeSynced = true;
    }
    else
    {
        recomputeFree = true;
    }
}

// curveCode has to be stored before setCurveParameter, which picks its curve by it. OFF leaves the
// shaper as it was, since processBlock bypasses it then. A drive setting of 0 leaves the input
// level alone and 0.5 multiplies it by 3.
void DudirAdiruProcessor::applyDistortionType()
{
    const auto type = parameters.distType.load();

    if (type != DudirAdiruParameters::distortionOff)
    {
        distortion.curveCode = (int) type - 1;
        distortion.drive = parameters.distDrive.load() * 4.0f + 1.0f;
        distortion.gain = parameters.distGain.load();
        distortion.setCurveParameter (parameters.distStrength.load());
    }
}

// Handles the parameters that need a derived value, a one-time recompute or a notice to the
// editor. Others, such as feedback, filter frequency and mix, have no branch because the audio
// thread reads their fields afresh each block.
void DudirAdiruProcessor::parameterChanged (const juce::String& id, float value)
{
    using P = DudirAdiruParameters;

    if (id == P::syncModeId)
    {
        const auto toBpmSync = value > 0.5f;

        // A state restore brings the delay times that played with its mode.
        if (restoring.load())
            appliedSyncMode = toBpmSync ? P::bpmSync : P::noSync;
        else if (toBpmSync != (appliedSyncMode.load() == P::bpmSync))
            switchSync (toBpmSync, true);

        changeNotice.raise();
    }
    else if (id == P::delayTimeLId || id == P::delayTimeRId)
    {
        setDelayTime (id == P::delayTimeLId ? 0 : 1, value);
        changeNotice.raise();
    }
    else if (id == P::driftAmountId)
    {
        // Drift enters only the synced read positions. In free mode the request stays pending
        // until a synced block takes it.
        recomputeSynced = true;
    }
    else if (id == P::filterTypeId)
    {
        // The type is not smoothed, and with all smoothers at rest updateFeedbackFilter would
        // return early and keep the old type's coefficients; the flag forces one recompute.
        forceFilterUpdate = true;
    }
    else if (id == P::distTypeId)
    {
        applyDistortionType();
        changeNotice.raise();
    }
    else if (id == P::distDriveId)
    {
        // The same mapping as in applyDistortionType; both have to change together.
        distortion.drive = parameters.distDrive.load() * 4.0f + 1.0f;
    }
    else if (id == P::distGainId)
    {
        distortion.gain = parameters.distGain.load();
    }
    else if (id == P::distStrengthId)
    {
        distortion.setCurveParameter (parameters.distStrength.load());
        changeNotice.raise();
    }
    else if (id == P::chorusModeId)
    {
        changeNotice.raise();
    }
}

void DudirAdiruProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // While this is set, parameterChanged adopts the restored sync mode without converting the
    // delay times, which would otherwise be changed a second time.
    restoring = true;
    BuiltinEffectProcessor::setStateInformation (data, sizeInBytes);
    restoring = false;
    // The next block puts the filter at the restored settings at once instead of gliding there.
    // The dry and wet gains still ramp.
    jumpFilterSmoothers = true;
}

// The rate is stored first because the ramp lengths, filter coefficients, line length and read
// positions below derive from it. The block size is not needed: processBlock works in chunks of up
// to 16 frames and no buffer here depends on it.
void DudirAdiruProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;

    filterRampSteps = filterRampFor (sampleRate);
    for (auto* smoother : {&frequencySmoother, &qSmoother, &gainSmoother})
        smoother->reset (filterRampSteps);
    // These two gains advance per sample, unlike the filter smoothers: 0.2 s is 9600 steps at 48
    // kHz.
    mixRampSteps = (int) std::floor (sampleRate * 0.2);
    dryGain.reset (mixRampSteps);
    wetGain.reset (mixRampSteps);

    // Targets first, then the jumps: the two gains below are set to whatever targets this call
    // computes, so playback starts at the set mix without a ramp.
    setSmoothedTargets();
    jumpSmoothers();
    dryGain.setCurrentAndTargetValue (dryGain.getTargetValue());
    wetGain.setCurrentAndTargetValue (wetGain.getTargetValue());
    wetNow.store (wetGain.getCurrentValue(), std::memory_order_relaxed);

    chorusLeft.prepare (sampleRate);
    chorusRight.prepare (sampleRate);
    // Has to come before the loop below, which copies the mixTarget it sets.
    applyChorusSettings();

    // The chorus plays at its mix from the start, as the repeats do.
    for (auto* unit : {&chorusLeft, &chorusRight})
        unit->mixCurrent = unit->mixTarget;

    // At least one sample, because the read positions are taken modulo this length.
    bufferLength = juce::jmax (1, (int) (sampleRate * maximumDelay));
    // The existing memory may be reused and the old contents are not kept, hence the clear that
    // follows.
    lines.setSize (2, bufferLength, false, false, true);
    lines.clear();

    // Played from the start of empty lines with silent filters, as a new
    // instance is.
    positions = {};
    filterStates = {};

    // Synced delays wait for the first block, where updateDelayTimes can ask the play head for the
    // tempo. Free delays depend only on the rate and the fields and are set now, from the zeroed
    // write positions.
    if (parameters.syncMode.load() == DudirAdiruParameters::bpmSync)
        recomputeSynced = true;
    else
        setFreeReadPositions();

    recomputeFree = false;
    clearLines = false;
}

void DudirAdiruProcessor::releaseResources()
{
    chorusLeft.release();
    chorusRight.release();
}

void DudirAdiruProcessor::reset()
{
    // Only a request: startBlock does the clearing, so the lines do not change under a running
    // block. The positions stay, and with them the delay times.
    clearLines = true;
}

// Estimates how long the repeats ring from the gain of one trip round the loop and the delay per
// trip, taking the slower side. The gain has to be built from the same routing as processBlock; a
// change to what is fed back there belongs here too.
double DudirAdiruProcessor::getTailLengthSeconds() const
{
    using P = DudirAdiruParameters;
    const auto& p = parameters;
    // The larger of the two drift factors, used for both sides, so the estimate does not fall
    // short for the side that drift shortens.
    const auto drift = 1.0 + std::abs ((double) p.driftAmount.load (std::memory_order_relaxed));
    const auto tempo = lastTempo.load (std::memory_order_relaxed);
    const auto beat = 60.0 / (tempo > 0.0 ? tempo : 120.0);
    const auto synced = p.syncMode.load (std::memory_order_relaxed) == P::bpmSync;
    const auto rate = sampleRate;
    const std::atomic<float>* times[] = {&p.delayTimeL, &p.delayTimeR};
    const std::atomic<float>* feedbacks[] = {&p.fbLeft, &p.fbRight};

    // What one round of the loop gains at most: the filter's gain ahead of
    // it, the filter itself where it is in the loop, and the chorus comb
    // where Multi puts it there. A loop that gains does not die out: it
    // saturates (FeedbackBound) and rings for ever.
    const auto type = p.filterType.load (std::memory_order_relaxed);
    const auto filter = feedbackFilterCoefficients (type, p.filterFreq.load (std::memory_order_relaxed), p.filterQ.load (std::memory_order_relaxed), p.filterGain.load (std::memory_order_relaxed), rate);
    const auto filterPeak = TailLength::peakGain (filter, rate);
    const auto preGain = type <= P::notch ? (double) p.filterGain.load (std::memory_order_relaxed) : 1.0;
    const auto chorusMode = p.chorusMode.load (std::memory_order_relaxed);
    const auto chorusFeedback = (double) p.chorusFeedback.load (std::memory_order_relaxed);
    const auto chorusMix = (double) p.chorusWetMix.load (std::memory_order_relaxed);
    // The peak gain of the chorus: the wet share through a comb that gains 1 / (1 - feedback),
    // plus the direct share. Feedback 0.5 at mix 0.5 gives 0.5 / 0.5 + 0.5 = 1.5. The floor keeps
    // a feedback of 1 from dividing by zero.
    const auto comb = chorusMix / juce::jmax (1.0e-9, 1.0 - chorusFeedback) + (1.0 - chorusMix);

    auto roundGain = preGain;

    // Multi feeds back the chorus output, which has already been through the filter, so the filter
    // counts there in either feedback mode. Otherwise it is in the loop only when the mode is
    // analog.
    if (chorusMode == P::multi)
        roundGain *= filterPeak * comb;
    else if (p.fbMode.load (std::memory_order_relaxed) == P::analog)
        roundGain *= filterPeak;

    // After the last round the filter and the chorus on the repeats still
    // ring.
    const auto after = TailLength::ofSections (filter, 1, rate)
                       + (chorusMode == P::chorusOff ? 0.0 : TailLength::ofLoop (0.024, chorusFeedback));
    auto tail = 0.0;

    // A gain ahead of the filter just raised lifts the repeats above what
    // played while it was lower: they fall that much further.
    const auto sixtyDbAbove = 60.0 + 20.0 * std::log10 (juce::jmax (1.0, preGain));

    // Each side repeats at its own delay with its own feedback (a free time
    // is a fraction of the longest delay).
    for (int side = 0; side < 2; ++side)
    {
        // In seconds either way: note lengths are 96ths of a beat, free times are fractions of
        // maximumDelay.
        const auto delay = synced ? noteLengthsNow[(size_t) side].load (std::memory_order_relaxed) * beat / 96.0 * drift
                                  : times[side]->load (std::memory_order_relaxed) * maximumDelay * drift;
        tail = juce::jmax (tail, TailLength::ofLoop (juce::jlimit (0.001, maximumDelay, delay), feedbacks[side]->load (std::memory_order_relaxed) * roundGain, after, sixtyDbAbove));
    }

    // The repeats are heard through the wet gain of the dry/wet law; at dry
    // nothing rings on, once the gain's ramp has got there.
    const auto m = p.dryWetMix.load (std::memory_order_relaxed);
    // The wet half of the law in setSmoothedTargets, repeated here; the two have to stay the same.
    const auto wet = m <= 0.5f ? 2.0f * m : 1.0f + 0.4f * (2.0f * m - 1.0f);
    const auto lift = juce::jmax (1.0, comb);
    return TailLength::whileGliding (tail, wetNow.load (std::memory_order_relaxed) * lift, wet * lift, mixRampSteps / juce::jmax (1.0, rate));
}

// Used for both the sound and the tail estimate, so the two agree on the filter. Inputs are
// limited before the design: the type to the seven shapes, so the index is valid, Q to at least
// 0.01, the gain to at least a millionth, and the frequency to 0.49 of the rate. At 32 kHz a
// setting of 20 kHz becomes 15680 Hz.
juce::IIRCoefficients DudirAdiruProcessor::feedbackFilterCoefficients (int type, float frequency, float q, float gain, double rate) noexcept
{
    using Shape = FilterRamps::BiquadShape;
    static constexpr Shape shapes[] = {Shape::lowPass, Shape::highPass, Shape::bandPass, Shape::notch, Shape::lowShelf, Shape::highShelf, Shape::peak};

    // The bilinear formulas turn unstable at half the rate, which the
    // 20 kHz range passes below 40 kHz.
    return FilterRamps::makeBiquad (shapes[juce::jlimit (0, 6, type)], rate, juce::jmin ((double) frequency, rate * 0.49), juce::jmax (0.01f, q), juce::jmax (1.0e-6f, gain));
}

// The distance from read to write round the ring. With length 100, write 10 and read 90 it is (10
// - 90 + 100) % 100 = 20. Equal positions mean a full buffer, not zero: processBlock reads a slot
// before writing it, so what it finds there is one whole lap old.
int DudirAdiruProcessor::getDelaySamples (int side) const noexcept
{
    const auto write = positions[side == 0 ? leftWrite : rightWrite];
    const auto read = positions[side == 0 ? leftRead : rightRead];
    const auto d = (write - read + bufferLength) % bufferLength;
    return d == 0 ? bufferLength : d;
}

//==============================================================================
// Audio thread from here on: no allocation, no locks, no messages.

void DudirAdiruProcessor::setFreeReadPositions() noexcept
{
    const std::atomic<float>* fields[] = {&parameters.delayTimeL, &parameters.delayTimeR};

    for (int side = 0; side < 2; ++side)
    {
        auto t = (double) fields[side]->load (std::memory_order_relaxed);

        // A zero distance would play as the longest delay, as the read comes before the write, so
        // zero becomes a thousandth of the maximum.
        if (t == 0.0)
            t = 0.001;

        // Positions are stored as write, read, write, read. Only the read position moves, so the
        // line keeps its contents and the delay changes at once. With write 100, a delay of 300
        // samples and length 1000, read becomes 800. The double modulo keeps the index in range
        // even for a negative intermediate value.
        const auto write = positions[(size_t) (side * 2)];
        const auto read = (long long) (write - t * maximumDelay * sampleRate + bufferLength);
        positions[(size_t) (side * 2 + 1)] = (int) (((read % bufferLength) + bufferLength) % bufferLength);
    }
}

void DudirAdiruProcessor::updateDelayTimes() noexcept
{
    // Plays at 120 BPM when there is no play head, no position or no usable tempo.
    auto tempo = 120.0;

    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm())
                if (*bpm > 0.0 && std::isfinite (*bpm))
                    tempo = *bpm;

    // Taken before the tempo test, so that a request is used up even when the tempo has changed as
    // well and does not cause a second recompute.
    const auto requested = recomputeSynced.exchange (false);

    if (tempo == lastTempo.load (std::memory_order_relaxed) && ! requested)
        return;

    const auto beat = 60.0 / tempo;
    const auto drift = (double) parameters.driftAmount.load (std::memory_order_relaxed);
    // Drift pulls the sides apart: with 0.1 at 120 BPM, an eighth on the left shrinks from 250 to
    // 225 ms and a dotted eighth on the right grows from 375 to 412.5 ms.
    const double times[] = {(1.0 - drift) * (noteLengthsNow[0].load (std::memory_order_relaxed) * beat / 96.0),
                            (noteLengthsNow[1].load (std::memory_order_relaxed) * beat / 96.0) * (1.0 + drift)};

    for (int side = 0; side < 2; ++side)
    {
        const auto d = juce::jlimit (0.0, maximumDelay, times[side]);
        const auto write = positions[(size_t) (side * 2)];
        const auto read = (long long) (write - d * sampleRate + bufferLength);
        positions[(size_t) (side * 2 + 1)] = (int) (((read % bufferLength) + bufferLength) % bufferLength);
    }

    // Read by switchSync and the tail estimate, and the reason later blocks at this tempo leave
    // the positions alone.
    lastTempo.store (tempo, std::memory_order_relaxed);
}

void DudirAdiruProcessor::setSmoothedTargets() noexcept
{
    retarget (frequencySmoother, parameters.filterFreq.load (std::memory_order_relaxed));
    retarget (qSmoother, parameters.filterQ.load (std::memory_order_relaxed));
    retarget (gainSmoother, parameters.filterGain.load (std::memory_order_relaxed));

    // The side that dominates is lifted to 1.4 at the ends.
    const auto m = parameters.dryWetMix.load (std::memory_order_relaxed);
    // At mix 0 dry is 1.4 and wet 0, at 0.5 both are 1, at 1 dry is 0 and wet 1.4. The two
    // branches of each gain meet at 0.5, so the sweep has no step.
    const auto dry = m <= 0.5f ? 1.0f + 0.4f * (1.0f - 2.0f * m) : 2.0f - 2.0f * m;
    const auto wet = m <= 0.5f ? 2.0f * m : 1.0f + 0.4f * (2.0f * m - 1.0f);
    retarget (dryGain, dry);
    retarget (wetGain, wet);
}

// Puts the three filter smoothers at their settings without a ramp. The update has to be forced,
// because smoothers at rest would make it return early with the old coefficients.
void DudirAdiruProcessor::jumpSmoothers() noexcept
{
    frequencySmoother.setCurrentAndTargetValue (parameters.filterFreq.load (std::memory_order_relaxed));
    qSmoother.setCurrentAndTargetValue (parameters.filterQ.load (std::memory_order_relaxed));
    gainSmoother.setCurrentAndTargetValue (parameters.filterGain.load (std::memory_order_relaxed));
    updateFeedbackFilter (true);
}

void DudirAdiruProcessor::updateFeedbackFilter (bool force) noexcept
{
    // Each call moves the ramps one step, so the glide's length depends on calling this once per
    // chunk. With everything at rest the coefficients are still valid and the trigonometry is
    // skipped.
    if (! force && ! frequencySmoother.isSmoothing() && ! qSmoother.isSmoothing() && ! gainSmoother.isSmoothing())
        return;

    const auto f = frequencySmoother.getNextValue();
    const auto q = qSmoother.getNextValue();
    currentCoefficients = feedbackFilterCoefficients (parameters.filterType.load (std::memory_order_relaxed), f, q, gainSmoother.getNextValue(), sampleRate);

    // The order is b0, b1, b2, a1, a2, already divided by a0, which is how processBlock unpacks
    // them.
    for (size_t i = 0; i < filterCoefficients.size(); ++i)
        filterCoefficients[i] = currentCoefficients.coefficients[i];
}

void DudirAdiruProcessor::applyChorusSettings() noexcept
{
    const auto& p = parameters;

    // Both units get identical settings. Each renders a single channel, the left one channel 0 and
    // the right one channel 1, yet both of its feedback values are set.
    for (auto* unit : {&chorusLeft, &chorusRight})
    {
        unit->setModFrequency (p.chorusModFreq.load (std::memory_order_relaxed));
        unit->depth = p.chorusModDepth.load (std::memory_order_relaxed);
        unit->setLeftFeedback (p.chorusFeedback.load (std::memory_order_relaxed));
        unit->setRightFeedback (p.chorusFeedback.load (std::memory_order_relaxed));
        unit->mixTarget = p.chorusWetMix.load (std::memory_order_relaxed);
    }
}

// Carries out what other threads asked for since the last block, each flag taken with an exchange
// so that it acts once. Clearing comes first, so that nothing of the old sound is read in this
// block.
void DudirAdiruProcessor::startBlock() noexcept
{
    if (clearLines.exchange (false))
    {
        lines.clear();
        filterStates = {};
        chorusLeft.clear();
        chorusRight.clear();
    }

    applyChorusSettings();
    setSmoothedTargets();

    // The jump already ends in a forced update. If both flags are up, the second stays for the
    // next block, which recomputes the filter once more.
    if (jumpFilterSmoothers.exchange (false))
        jumpSmoothers();
    else if (forceFilterUpdate.exchange (false))
        updateFeedbackFilter (true);

    // Only the active mode's recompute is done; a request for the other mode waits until that mode
    // plays.
    if (parameters.syncMode.load (std::memory_order_relaxed) == DudirAdiruParameters::bpmSync)
        updateDelayTimes();
    else if (recomputeFree.exchange (false))
        setFreeReadPositions();
}

void DudirAdiruProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    juce::ScopedNoDenormals noDenormals;

    // The positions below wrap at bufferLength, so a line of another size would be read past its
    // end or in part. The buffer is then left as it came.
    if (buffer.getNumChannels() < 2 || lines.getNumSamples() != bufferLength)
        return;

    startBlock();

    const auto& p = parameters;
    const auto analog = p.fbMode.load (std::memory_order_relaxed) == DudirAdiruParameters::analog;
    const auto type = p.filterType.load (std::memory_order_relaxed);
    const auto gainBeforeFilter = type <= DudirAdiruParameters::notch;
    const auto chorusMode = p.chorusMode.load (std::memory_order_relaxed);
    const auto distorted = p.distType.load (std::memory_order_relaxed) != DudirAdiruParameters::distortionOff;
    const auto feedbackL = p.fbLeft.load (std::memory_order_relaxed);
    const auto feedbackR = p.fbRight.load (std::memory_order_relaxed);

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    auto* lineL = lines.getWritePointer (0);
    auto* lineR = lines.getWritePointer (1);
    const auto total = buffer.getNumSamples();

    const auto length = bufferLength;
    auto writeL = positions[leftWrite], readL = positions[leftRead];
    auto writeR = positions[rightWrite], readR = positions[rightRead];

    for (int start = 0; start < total; start += 16)
    {
        // The filter stands still within a chunk and moves one step between chunks. Chunks count
        // from the start of the block and the last may be short: 100 frames make six of 16 and one
        // of 4.
        updateFeedbackFilter (false);
        const auto end = juce::jmin (total, start + 16);
        // The shelves and the peak carry the gain in their coefficients.
        const auto preGain = gainBeforeFilter ? p.filterGain.load (std::memory_order_relaxed) : 1.0f;
        // With both gains at rest their targets are read once per chunk instead of advancing two
        // smoothers per sample.
        const auto mixSteady = ! dryGain.isSmoothing() && ! wetGain.isSmoothing();
        // Plain variables, not structured bindings: the lambdas below capture
        // them, which clang refuses before C++20.
        const auto b0 = (double) filterCoefficients[0], b1 = (double) filterCoefficients[1], b2 = (double) filterCoefficients[2];
        const auto a1 = (double) filterCoefficients[3], a2 = (double) filterCoefficients[4];
        auto v1L = filterStates[0].v1, v2L = filterStates[0].v2;
        auto v1R = filterStates[1].v1, v2R = filterStates[1].v2;

        // A transposed direct form II biquad whose two state values belong to one channel. Outputs
        // within 1e-8 of zero are set to zero before they enter the state, so a fading tail ends
        // instead of lingering at tiny values.
        const auto filter = [&] (float in, double& v1, double& v2) noexcept
        {
            auto out = b0 * in + v1;
            out = std::abs (out) <= 1.0e-8 ? 0.0 : out;
            v1 = b1 * in - a1 * out + v2;
            v2 = b2 * in - a2 * out;
            return (float) out;
        };
        const auto steadyDry = dryGain.getTargetValue(), steadyWet = wetGain.getTargetValue();

        // The loop comes in one form per combination of chorus and shaper
        // being in use, so the common plain delay runs without their tests.
        const auto frames = [&] (auto chorusOn, auto shaperOn) noexcept
        {
            for (int i = start; i < end; ++i)
            {
                const auto xL = left[i], xR = right[i];
                // Read before this frame's write below, which is why equal positions mean a whole
                // lap of delay. The gain ahead of the filter also applies to the digital path.
                const auto dL = lineL[readL] * preGain;
                const auto dR = lineR[readR] * preGain;

                const auto fL = filter (dL, v1L, v2L);
                const auto fR = filter (dR, v1R, v2R);

                auto cL = fL, cR = fR;
                // Analog feeds back the filtered repeat, which loses more on each round; digital
                // feeds back the unfiltered one, so its filter colours only what is heard.
                auto bL = analog ? fL : dL;
                auto bR = analog ? fR : dR;

                if constexpr (decltype (chorusOn)::value)
                {
                    cL = chorusLeft.renderSample (0, fL);
                    cR = chorusRight.renderSample (1, fR);

                    if (chorusMode == DudirAdiruParameters::multi)
                    {
                        // Multi replaces either choice with the chorus output, so each round is
                        // filtered and chorused again.
                        bL = cL;
                        bR = cR;
                    }
                }

                // What the repeats play is bounded like what they feed back: a
                // loop that runs away through a resonant or boosting filter,
                // or a chorus comb at 99.5 %, saturates there instead of
                // growing at the output.
                cL = FeedbackBound::limit (cL);
                cR = FeedbackBound::limit (cR);

                auto inL = xL, inR = xR;

                if constexpr (decltype (shaperOn)::value)
                {
                    // Only the new input is shaped. Repeats are not distorted again on each round,
                    // and the dry signal mixed in below stays clean.
                    inL = distortion.processSample (xL);
                    inR = distortion.processSample (xR);
                }

                // The limit covers the fed-back part alone; the input is added outside it at its
                // full level.
                lineL[writeL] = inL + FeedbackBound::limit (bL * feedbackL);
                lineR[writeR] = inR + FeedbackBound::limit (bR * feedbackR);

                const auto dry = mixSteady ? steadyDry : dryGain.getNextValue();
                const auto wet = mixSteady ? steadyWet : wetGain.getNextValue();
                left[i] = wet * cL + dry * xL;
                right[i] = wet * cR + dry * xR;

                // Write and read advance together, so the delay set by startBlock holds for the
                // whole block.
                writeL = writeL + 1 == length ? 0 : writeL + 1;
                readL = readL + 1 == length ? 0 : readL + 1;
                writeR = writeR + 1 == length ? 0 : writeR + 1;
                readR = readR + 1 == length ? 0 : readR + 1;
            }
        };

        using On = std::true_type;
        using Off = std::false_type;
        const auto chorused = chorusMode != DudirAdiruParameters::chorusOff;

        if (chorused)
            distorted ? frames (On(), On()) : frames (On(), Off());
        else
            distorted ? frames (Off(), On()) : frames (Off(), Off());

        // Kept in locals during the chunk and stored here, since the next chunk loads them again.
        filterStates[0] = {v1L, v2L};
        filterStates[1] = {v1R, v2R};
    }

    // The same write, read, write, read order that setFreeReadPositions and updateDelayTimes index
    // by side * 2.
    positions = {writeL, readL, writeR, readR};
    // Lets getTailLengthSeconds see where the wet ramp stands without touching the smoother.
    wetNow.store (wetGain.getCurrentValue(), std::memory_order_relaxed);
}
