// Layer levels, pan, sends, meters and the mixing of a layer into a bus.
#include "engine/layers/LayerProcessor.h"

#include "core/FunctionTables.h"
#include "engine/EngineRoot.h"
#include "engine/render/MidiInputStage.h"

#include <cmath>

namespace
{
// Left and right gains of pan p for a total gain G of 1 (the laws are linear
// in G). Audio thread: table lookups only.
inline bool unitPanGains (int law, float p, float& left, float& right) noexcept
{
    // Pan runs from 0 (left) to 1 (right). At centre, p = 0.5, the linear law gives 0.5 to each
    // side, sine/cosine about 0.707 (an eighth of a cycle into the table), and square root the
    // geometric mean of those two, about 0.595. The right side reads the sine a quarter cycle
    // behind the left, which makes the left a cosine.
    switch (law)
    {
        case PanLaw::linear:
            left = 1.0f - p;
            right = p;
            return true;

        case PanLaw::sineCosine:
            left = sharedSineTable.interpolateCyclic (p * 0.25f + 0.25f);
            right = sharedSineTable.interpolateCyclic (p * 0.25f);
            return true;

        case PanLaw::squareRoot:
            left = sharedSqrtTable.interpolateBounded (sharedSineTable.interpolateCyclic (p * 0.25f + 0.25f) * (1.0f - p));
            right = sharedSqrtTable.interpolateBounded (sharedSineTable.interpolateCyclic (p * 0.25f) * p);
            return true;

        // An unknown law silences both sides, so left and right hold defined values even for
        // callers that ignore the result.
        default:
            left = right = 0.0f;
            return false;
    }
}
} // namespace

// The factor 2 makes the centre of the linear law unity: 0.5 * 2 * gain is gain on both sides,
// while a hard pan gives its side 2 * gain, about 6 dB more. The same factor is written out in
// mixPart's per-sample paths, so a change here has to be made there too.
float computePanGains (int law, float pan, float gain, float& left, float& right) noexcept
{
    unitPanGains (law, pan, left, right);
    left *= 2.0f * gain;
    right *= 2.0f * gain;
    return right;
}

float layerDecibelsToGain (float dB) noexcept
{
    // The bottom of the range is true silence: -40 dB and below give 0, not 0.01. Above it 0 dB
    // gives 1 and -6 dB about 0.501. A NaN fails the comparison and gives 0 as well.
    return dB > -40.0f ? std::pow (10.0f, dB * 0.05f) : 0.0f;
}

// Keeps an exact gain only while the parameter lies strictly inside its range, so the parameter
// has to be set from that gain before this is called. At the bottom end the result is 0, at the
// top end the gain of the parameter's maximum, and a gain that is not finite becomes 0.
float layerGainWithinRange (const MyParameter& level, float gain) noexcept
{
    const auto normalised = level.getValue();

    if (! std::isfinite (gain) || normalised <= 0.0f)
        return 0.0f;

    if (normalised >= 1.0f)
        return layerDecibelsToGain (level.getMaxValue());

    return gain;
}

//==============================================================================
// Value callbacks (message thread): they only store targets; the audio
// thread takes them at the start of its next block.

void LayerProcessor::attachLevelCallbacks()
{
    mixLevel.setValueCallback ([this] (int, float dB)
                               {
                                   services.input.resetExpressionGain();
                                   levelTarget.store (layerDecibelsToGain (dB), std::memory_order_relaxed); });

    // Percent from -100 to 100 becomes the 0 to 1 position that the pan laws read: -100 gives 0, 0
    // gives 0.5 and 50 gives 0.75.
    panPos.setValueCallback ([this] (int, float percent)
                             { panTarget.store ((percent + 100.0f) / 200.0f, std::memory_order_relaxed); });

    for (auto* send : sendParameters)
    {
        // The slot is the index passed with each call, not one captured here, so a send that
        // changes its place needs no new callback.
        send->setValueCallback ([this] (int index, float dB)
                                {
                                    if (juce::isPositiveAndBelow (index, numSends))
                                        sendTargets[(size_t) index].store (layerDecibelsToGain (dB), std::memory_order_relaxed); });
    }
}

//==============================================================================
// Mixing. Audio thread: no allocation, no locks. While nothing ramps a bus
// gets two scaled block adds; the per-sample path runs only during a ramp.

void LayerProcessor::beginMixBlock (int numSamples) noexcept
{
    // The settings of the block's first sample.
    auto next = 0;

    // The cursor next runs through the settings once, over all the loops of this method, so they
    // must be ordered by part. Those for part 0 are applied before the targets are loaded below,
    // so that any target they change counts from the first sample.
    for (; next < numMixSettings && mixSettings[(size_t) next].part <= 0; ++next)
        mixSettings[(size_t) next].target.setValue (mixSettings[(size_t) next].value);

    // The acquire pairs with the release in applyPendingMixGain: a block that sees the flag also
    // sees the gain stored before it.
    if (levelSnapPending.exchange (false, std::memory_order_acquire))
        levelRamp.setCurrentAndTargetValue (levelTarget.load (std::memory_order_relaxed));
    else
        levelRamp.setTargetValue (levelTarget.load (std::memory_order_relaxed));

    if (rampsSnapPending.exchange (false, std::memory_order_acquire))
    {
        // A layer reset for a new patch starts at its new values.
        levelRamp.setCurrentAndTargetValue (levelTarget.load (std::memory_order_relaxed));
        panRamp.setCurrentAndTargetValue (panTarget.load (std::memory_order_relaxed));

        for (size_t i = 0; i < (size_t) numSends; ++i)
            sendRamps[i].setCurrentAndTargetValue (sendTargets[i].load (std::memory_order_relaxed));
    }

    // Setting a ramp to the target it already has leaves it running undisturbed, so this can be
    // repeated every block without stretching a ramp. After a snap it changes nothing unless a
    // newer target arrived in between.
    panRamp.setTargetValue (panTarget.load (std::memory_order_relaxed));

    for (size_t i = 0; i < (size_t) numSends; ++i)
        sendRamps[i].setTargetValue (sendTargets[i].load (std::memory_order_relaxed));

    // The ramps are copied before they advance. Mixing reads these copies, so the output and every
    // send that takes this layer follow the same curve, while the ramps themselves move on just
    // once per block.
    blockLevel = levelRamp;
    blockPan = panRamp;
    blockSends = sendRamps;

    // Published for the meters, as they stand at the block's first sample.
    currentLevelGain.store (levelRamp.getCurrentValue(), std::memory_order_relaxed);
    currentPan.store (panRamp.getCurrentValue(), std::memory_order_relaxed);

    // Each later part's settings turn the ramps where it starts, as a block
    // of its own would take them.
    numLaterMixParts = 0;
    auto start = 0;

    // Part n begins at blockCuts[n - 1], and the cuts must ascend, since the first one at or past
    // the block's end stops the loop. With 512 samples and cuts at 100 and 300, the ramps skip
    // 100, are copied for part 1, skip 200, are copied for part 2, and skip the last 212 after the
    // loop.
    for (int part = 1; part <= numBlockCuts && blockCuts[(size_t) part - 1] < numSamples; ++part)
    {
        const auto cut = blockCuts[(size_t) part - 1];
        fixRamps (start, cut);
        start = cut;

        for (; next < numMixSettings && mixSettings[(size_t) next].part <= part; ++next)
            mixSettings[(size_t) next].target.setValue (mixSettings[(size_t) next].value);

        levelRamp.setTargetValue (levelTarget.load (std::memory_order_relaxed));
        panRamp.setTargetValue (panTarget.load (std::memory_order_relaxed));

        for (size_t i = 0; i < (size_t) numSends; ++i)
            sendRamps[i].setTargetValue (sendTargets[i].load (std::memory_order_relaxed));

        // The copy is taken after the new targets are set and before the next skip, so it
        // describes the ramps exactly as they are at the cut.
        auto& later = laterMixParts[(size_t) numLaterMixParts++];
        later.start = cut;
        later.level = levelRamp;
        later.pan = panRamp;
        later.sends = sendRamps;
    }

    // Settings of parts past the block's end still land, at its end.
    for (; next < numMixSettings; ++next)
        mixSettings[(size_t) next].target.setValue (mixSettings[(size_t) next].value);

    // Targets changed by the leftover settings are not given to the ramps here; the next block
    // loads them at its start. The last skip brings the ramps to the end of this block.
    numMixSettings = 0;
    fixRamps (start, numSamples);
}

// Advances the live ramps over samples that are mixed from the saved copies. An empty stretch
// moves nothing, and a ramp shorter than the stretch ends on its target.
void LayerProcessor::fixRamps (int start, int end) noexcept
{
    levelRamp.skip (end - start);
    panRamp.skip (end - start);

    for (auto& ramp : sendRamps)
        ramp.skip (end - start);
}

// A negative sendIndex means the layer's direct output, with no send gain. An index from 0 up is
// used unchecked, so callers must keep it below numSends.
void LayerProcessor::mixInto (juce::AudioBuffer<float>& bus, int numSamples, int sendIndex) noexcept
{
    if (numSamples <= 0 || bus.getNumChannels() < 2 || buffer.getNumChannels() < 2)
        return;

    // The length may come out shorter than the one beginMixBlock cut up, so each part is clipped
    // again. With 256 samples and parts at 100 and 300, the first runs from 0 to 100, the second
    // from 100 to 256, and the third is left out.
    numSamples = juce::jmin (numSamples, bus.getNumSamples(), buffer.getNumSamples());
    const auto firstEnd = numLaterMixParts > 0 ? juce::jmin (numSamples, laterMixParts[0].start) : numSamples;
    mixPart (bus, 0, firstEnd, blockLevel, blockPan, sendIndex >= 0 ? &blockSends[(size_t) sendIndex] : nullptr);

    for (int i = 0; i < numLaterMixParts; ++i)
    {
        const auto& part = laterMixParts[(size_t) i];
        const auto end = juce::jmin (numSamples, i + 1 < numLaterMixParts ? laterMixParts[(size_t) i + 1].start : numSamples);

        if (part.start < end)
            mixPart (bus, part.start, end - part.start, part.level, part.pan, sendIndex >= 0 ? &part.sends[(size_t) sendIndex] : nullptr);
    }
}

// The level and pan ramps come by value, and the send is copied below, so stepping through them
// leaves the block's copies untouched for the next bus.
void LayerProcessor::mixPart (juce::AudioBuffer<float>& bus,
                              int start,
                              int numSamples,
                              juce::LinearSmoothedValue<float> level,
                              juce::LinearSmoothedValue<float> pan,
                              const juce::LinearSmoothedValue<float>* sendSnapshot) noexcept
{
    if (numSamples <= 0)
        return;

    // Without a send, a steady gain of 1 stands in, so the direct output and the sends share the
    // same code.
    juce::LinearSmoothedValue<float> send;
    send.setCurrentAndTargetValue (1.0f);

    if (sendSnapshot != nullptr)
        send = *sendSnapshot;

    const auto law = services.root.getPanLaw().getTypeIndex();

    if (! level.isSmoothing() && ! pan.isSmoothing() && ! send.isSmoothing())
    {
        float left = 0.0f, right = 0.0f;
        computePanGains (law, pan.getCurrentValue(), level.getCurrentValue() * send.getCurrentValue(), left, right);

        if (buffer.hasBeenCleared())
            return;

        // A side whose gain is exactly 0, as the far side of a hard linear pan, adds nothing and
        // is skipped.
        if (left != 0.0f)
            bus.addFrom (0, start, buffer, 0, start, numSamples, left);

        if (right != 0.0f)
            bus.addFrom (1, start, buffer, 1, start, numSamples, right);

        return;
    }

    auto* out0 = bus.getWritePointer (0) + start;
    auto* out1 = bus.getWritePointer (1) + start;
    const auto* in0 = buffer.getReadPointer (0) + start;
    const auto* in1 = buffer.getReadPointer (1) + start;

    // A pan that holds still (a knob moved the level alone) is looked up
    // once, not per sample.
    if (! pan.isSmoothing())
    {
        // A ramp that is not moving has its target as its current value, so the target can be read
        // for the whole part.
        float left = 0.0f, right = 0.0f;
        unitPanGains (law, pan.getTargetValue(), left, right);

        for (int i = 0; i < numSamples; ++i)
        {
            auto w = 2.0f * level.getNextValue() * send.getNextValue();
            out0[i] += left * w * in0[i];
            out1[i] += right * w * in1[i];
        }

        return;
    }

    // While pan ramps, each sample's gains are looked up under the law, which
    // is chosen once per call; the gains of a stretch of samples are worked
    // out first and then applied in a loop of plain multiplies and adds,
    // the same operations in the same order as one sample at a time.
    auto mixWith = [&] (auto gainsAt)
    {
        // The gains pass through small stack arrays, which needs no allocation: 150 samples are
        // done as 64, 64 and 22.
        constexpr int stretch = 64;
        float leftGains[stretch], rightGains[stretch];

        // This start counts from the beginning of the part and hides the parameter of the same
        // name. The four pointers already include the part's offset, so adding the parameter again
        // would land in the wrong place.
        for (int start = 0; start < numSamples; start += stretch)
        {
            const auto n = juce::jmin (stretch, numSamples - start);

            for (int i = 0; i < n; ++i)
            {
                const auto p = pan.getNextValue();
                const auto w = 2.0f * level.getNextValue() * send.getNextValue();
                float left = 0.0f, right = 0.0f;
                gainsAt (p, left, right);
                leftGains[i] = left * w;
                rightGains[i] = right * w;
            }

            for (int i = 0; i < n; ++i)
            {
                out0[start + i] += leftGains[i] * in0[start + i];
                out1[start + i] += rightGains[i] * in1[start + i];
            }
        }
    };

    // Each case names its law as a constant, so the inlined lookup can drop its own switch from
    // the sample loop.
    switch (law)
    {
        case PanLaw::linear:
            mixWith ([] (float p, float& left, float& right)
                     { unitPanGains (PanLaw::linear, p, left, right); });
            break;
        case PanLaw::sineCosine:
            mixWith ([] (float p, float& left, float& right)
                     { unitPanGains (PanLaw::sineCosine, p, left, right); });
            break;
        case PanLaw::squareRoot:
            mixWith ([] (float p, float& left, float& right)
                     { unitPanGains (PanLaw::squareRoot, p, left, right); });
            break;
        default:
            mixWith ([law] (float p, float& left, float& right)
                     { unitPanGains (law, p, left, right); });
            break;
    }
}

void LayerProcessor::addSendToBus (int sendIndex, juce::AudioBuffer<float>& bus, int numSamples) noexcept
{
    if (juce::isPositiveAndBelow (sendIndex, numSends))
        mixInto (bus, numSamples, sendIndex);
}

void LayerProcessor::addOutputToBus (juce::AudioBuffer<float>& bus, int numSamples) noexcept
{
    mixInto (bus, numSamples, -1);
}

// Adds to out, as the bus mixing does, but applies neither pan nor its factor 2: both channels get
// the same gain. gainA and gainB are the caller's own ramps and advance from part to part, so a
// second call goes on from where the first left them.
void LayerProcessor::writeMasterOutput (juce::AudioBuffer<float>& out,
                                        int numSamples,
                                        juce::LinearSmoothedValue<float>& gainA,
                                        juce::LinearSmoothedValue<float>& gainB) noexcept
{
    if (numSamples <= 0 || out.getNumChannels() < 2 || buffer.getNumChannels() < 2)
        return;

    numSamples = juce::jmin (numSamples, out.getNumSamples(), buffer.getNumSamples());
    const auto firstEnd = numLaterMixParts > 0 ? juce::jmin (numSamples, laterMixParts[0].start) : numSamples;
    writeMasterPart (out, 0, firstEnd, blockLevel, gainA, gainB);

    for (int i = 0; i < numLaterMixParts; ++i)
    {
        const auto& part = laterMixParts[(size_t) i];
        const auto end = juce::jmin (numSamples, i + 1 < numLaterMixParts ? laterMixParts[(size_t) i + 1].start : numSamples);

        if (part.start < end)
            writeMasterPart (out, part.start, end - part.start, part.level, gainA, gainB);
    }
}

void LayerProcessor::writeMasterPart (juce::AudioBuffer<float>& out,
                                      int start,
                                      int numSamples,
                                      juce::LinearSmoothedValue<float> level,
                                      juce::LinearSmoothedValue<float>& gainA,
                                      juce::LinearSmoothedValue<float>& gainB) noexcept
{
    // One moving ramp is enough to take this path; a steady one just repeats its target. With none
    // moving, gainA and gainB need no advance, so the block add below leaves them alone.
    if (level.isSmoothing() || gainA.isSmoothing() || gainB.isSmoothing())
    {
        auto* out0 = out.getWritePointer (0) + start;
        auto* out1 = out.getWritePointer (1) + start;
        const auto* in0 = buffer.getReadPointer (0) + start;
        const auto* in1 = buffer.getReadPointer (1) + start;

        for (int i = 0; i < numSamples; ++i)
        {
            auto g = gainA.getNextValue() * level.getNextValue() * gainB.getNextValue();
            out0[i] += g * in0[i];
            out1[i] += g * in1[i];
        }

        return;
    }

    auto g = gainA.getCurrentValue() * level.getCurrentValue() * gainB.getCurrentValue();

    if (g == 0.0f || buffer.hasBeenCleared())
        return;

    out.addFrom (0, start, buffer, 0, start, numSamples, g);
    out.addFrom (1, start, buffer, 1, start, numSamples, g);
}

namespace
{
// The meter jumps up to a higher peak at once and falls by 5 % of the distance per call: from 1
// with silence it goes to 0.95, then 0.9025. The fall is counted in calls, not in time, so it
// depends on how often blocks come.
void smoothMeter (std::atomic<float>& meter, float peak) noexcept
{
    auto previous = meter.load (std::memory_order_relaxed);
    meter.store (peak > previous ? peak : previous * 0.95f + peak * 0.05f, std::memory_order_relaxed);
}
} // namespace

void LayerProcessor::updateMeters() noexcept
{
    const auto numSamples = buffer.getNumSamples();

    if (buffer.getNumChannels() < 2)
        return;

    // These are peaks of the layer's buffer before level and pan, which getMeterLevelsDb applies
    // when the meters are read.
    smoothMeter (meterLeft, buffer.getMagnitude (0, 0, numSamples));
    smoothMeter (meterRight, buffer.getMagnitude (1, 0, numSamples));
}

// A silent peak lets the meters fall at their usual rate without scanning the buffer.
void LayerProcessor::updateMetersAtRest() noexcept
{
    if (buffer.getNumChannels() < 2)
        return;

    smoothMeter (meterLeft, 0.0f);
    smoothMeter (meterRight, 0.0f);
}

float LayerProcessor::getMeterLevelsDb (float& left, float& right) const noexcept
{
    float leftGain = 0.0f, rightGain = 0.0f;
    computePanGains (services.root.getPanLaw().getTypeIndex(), getCurrentPan(), getCurrentLevelGain(), leftGain, rightGain);
    // A stored peak of 0.5 at unity level and centre pan under the linear law reads about -6 dB. A
    // silent meter or a gain of 0 gives minus infinity, which the caller has to expect.
    left = 20.0f * std::log10 (leftGain * meterLeft.load (std::memory_order_relaxed));
    right = 20.0f * std::log10 (rightGain * meterRight.load (std::memory_order_relaxed));
    return right;
}

//==============================================================================
// Message thread.

void LayerProcessor::applyPendingMixGain()
{
    // A negative value means that no gain is waiting; the method puts it back to -1 at the end, so
    // a gain is applied once.
    if (pendingMixGain < 0.0f)
        return;

    auto gain = pendingMixGain;
    auto dB = gain > 0.0f ? juce::jmax (-40.0f, 20.0f * std::log10 (gain)) : -40.0f;

    // No ramp: the audio thread jumps to the gain at its next block.
    mixLevel.setValue (juce::jlimit (0.0f, 1.0f, (dB + 40.0f) / 50.0f), false);
    // The parameter is set first because its position decides whether the exact gain is kept. A
    // gain of 1 is 0 dB and position 0.8, so 1 is stored; a gain of 4 is about 12 dB, which is
    // held at position 1 and stored as the gain of the maximum.
    levelTarget.store (layerGainWithinRange (mixLevel, gain), std::memory_order_relaxed);
    levelSnapPending.store (true, std::memory_order_release);
    pendingMixGain = -1.0f;
}

float LayerProcessor::getSendGain (int index) const noexcept
{
    // This is the target, not the ramp's present value, so a gain just set reads back at once.
    return juce::isPositiveAndBelow (index, numSends) ? sendTargets[(size_t) index].load (std::memory_order_relaxed) : 0.0f;
}

void LayerProcessor::setSendGain (int index, float gain)
{
    auto* send = sendParameters[index];

    if (send == nullptr)
        return;

    // Gains of 0 or below, and those that are not finite, all go in as -100 dB.
    const auto dB = std::isfinite (gain) ? juce::Decibels::gainToDecibels (gain, -100.0f) : -100.0f;
    send->setValue (send->normalise (dB), true);

    // The parameter's own callback went through dB; the send keeps the gain
    // it was given, so saving it again writes the same number.
    sendTargets[(size_t) send->getIndex()].store (layerGainWithinRange (*send, gain), std::memory_order_relaxed);
}

void LayerProcessor::copyLevelsFrom (const LayerProcessor& other)
{
    // The values are carried over in their own units and set with the callbacks' path, so the
    // targets follow; the sends are left as they are.
    mixLevel.setValue (mixLevel.normalise (other.mixLevel.getDenormalisedValue()), true);
    panPos.setValue (panPos.normalise (other.panPos.getDenormalisedValue()), true);
}

void LayerProcessor::moveSend (int from, int to)
{
    if (from == to || ! juce::isPositiveAndBelow (from, sendParameters.size()))
        return;

    to = juce::jlimit (0, sendParameters.size() - 1, to);
    sendParameters.move (from, to);

    // The ramps and their targets follow their parameters.
    auto moveElement = [from, to] (auto& array)
    {
        // The sends between the two places shift by one and keep their order: moving 1 to 3 turns
        // a b c d into a c d b, and moving 3 to 1 turns it into a d b c.
        auto first = array.begin();

        if (from < to)
            std::rotate (first + from, first + from + 1, first + to + 1);
        else
            std::rotate (first + to, first + from, first + from + 1);
    };

    // Atomics cannot be moved, so the targets are rotated in a plain copy and stored back one by
    // one.
    std::array<float, numSends> targets;

    for (size_t i = 0; i < (size_t) numSends; ++i)
        targets[i] = sendTargets[i].load();

    moveElement (targets);
    moveElement (sendRamps);
    moveElement (blockSends);

    for (size_t i = 0; i < (size_t) numSends; ++i)
        sendTargets[i].store (targets[i]);

    for (int i = 1; i < numSends; ++i)
        sendParameters[i]->setIndex (i);
}

void LayerProcessor::removeSend (int index)
{
    if (! juce::isPositiveAndBelow (index, numSends))
        return;

    // The number of sends stays fixed: the removed one goes to the last place, those after it
    // close up, and its gain is then set to 0. The move has to come first, or the zero would land
    // on another send.
    moveSend (index, numSends - 1);
    setSendGain (numSends - 1, 0.0f);
}
