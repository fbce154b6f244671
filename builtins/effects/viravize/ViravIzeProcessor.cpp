#include "builtins/effects/viravize/ViravIzeProcessor.h"

#include <limits>

#include "builtins/effects/common/TailLength.h"
#include "core/PatchXml.h"

using Parameters = ViravIzeParameters;

Parameters::ViravIzeParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* processorListener)
    : EffectParameterRecord (t, processorListener)
{
    useTable (parameterTable());
}

const EffectParameterTable& Parameters::parameterTable()
{
    // Hosts, macro links and the generic editor see the IDs as the names.
    static const EffectParameterTable table{
        PLEXA_PARAMETER_ROWS (PLEXA_VIRAVIZE_PARAMETERS)};
    return table;
}

//==============================================================================
ViravIzeProcessor::ViravIzeProcessor (const juce::PluginDescription& description)
    : BuiltinEffectProcessor (description, ViravIzeParameters::parameterTable(), "ViravIze")
    , parameters (parameterTree, this)
{
    // At 44100 Hz with the engine's own control values until prepareToPlay.
    engine = ViravIzeEngine::create (hostInfo, controls);
}

ViravIzeProcessor::~ViravIzeProcessor() = default;

void ViravIzeProcessor::prepareToPlay (double sampleRate, int)
{
    hostInfo.setSampleRate (sampleRate);

    engine.reset();
    controls = {};
    engine = ViravIzeEngine::create (hostInfo, controls);
    outgoing = std::make_unique<ViravIzeEngine> (*engine);
    fadeLength = juce::jmax (1, (int) (sampleRate * FilterRamps::ChainCrossfade::seconds));
    fadeRemaining = 0;
    crossfadeWatch.settle();
    chargedGain.store (0.0f, std::memory_order_relaxed);
    chargedSamplesAgo.store (0, std::memory_order_relaxed);
    applyControls();
}

void ViravIzeProcessor::reset()
{
    engine->clearState();
    fadeRemaining = 0;
    chargedGain.store (0.0f, std::memory_order_relaxed);
    chargedSamplesAgo.store (0, std::memory_order_relaxed);
}

float ViravIzeProcessor::engineLevel() const noexcept
{
    // At its floor the level silences the output, as every effect's gain
    // floor does.
    const auto level = parameters.level.load (std::memory_order_relaxed);
    return level > levelFloor ? level : -1000.0f;
}

bool ViravIzeProcessor::settingsDiffer() const noexcept
{
    const auto& p = parameters;
    const auto& e = *engine;
    return e.minNotch1Freq != p.minN1Hz.load (std::memory_order_relaxed) || e.maxNotch1Freq != p.maxN1Hz.load (std::memory_order_relaxed)
           || e.notchFreq != p.notchHz.load (std::memory_order_relaxed) || e.notchWidth != p.notchWidth.load (std::memory_order_relaxed)
           || e.depth != p.depth.load (std::memory_order_relaxed) * 0.01f || e.vibratoMode != (p.vibratoMode.load (std::memory_order_relaxed) ? 1.0f : 0.0f)
           || e.feedbackGain != p.feedback.load (std::memory_order_relaxed) * 0.01f || e.invert != (p.invertMode.load (std::memory_order_relaxed) ? 1.0f : 0.0f);
}

double ViravIzeProcessor::getTailLengthSeconds() const
{
    return juce::jmax (crossfadeWatch.remainingSeconds(), settledTail());
}

void ViravIzeProcessor::parameterChanged (const juce::String&, float)
{
    crossfadeWatch.changed();
}

double ViravIzeProcessor::settledTail() const
{
    // The cascade rings at its sections' pole radius and the loop around it
    // loses the feedback per round, a round as long as the cascade (and the
    // one sample of the loop) delays each frequency
    // (TailLength::ofDispersiveLoop); the sweep takes its slow bands along
    // with it, each frequency losing at the pace of each position in turn
    // (a mean of paces, not of delays: a frequency that meets a notch's
    // long delay once a cycle loses at the others' pace the rest of it). At
    // 100 % feedback the loop keeps what it holds for ever.
    // It is heard through the wet share and the level (silent at its
    // floor), lifted by the loop's resonance. The level scales what enters
    // the loop, not what the loop gives out: what the loop holds is heard
    // at the level that charged it, less what it has lost since.
    const auto& p = parameters;
    const auto feedback = p.feedback.load (std::memory_order_relaxed) * 0.01;
    const auto level = p.level.load (std::memory_order_relaxed);
    const auto wet = 0.5 * (p.vibratoMode.load (std::memory_order_relaxed) ? 2.0 : p.depth.load (std::memory_order_relaxed) * 0.01);
    const auto lift = wet / juce::jmax (1.0e-3, 1.0 - feedback);
    const auto heard = (level > levelFloor ? std::pow (10.0, level * 0.05) : 0.0) * lift;
    const auto charged = (double) chargedGain.load (std::memory_order_relaxed) * lift;
    const auto chargedAgo = chargedSamplesAgo.load (std::memory_order_relaxed) / (double) juce::jlimit (1, 192000, hostInfo.sampleRate);
    const auto held = [&] (double tail)
    {
        // What the loop holds, as long as it rings at the level that
        // charged it; the audio thread forgets that level once it has.
        const auto holding = TailLength::heardFor (tail, charged);

        if (std::isfinite (holding))
            chargedExpiresAfter.store (holding, std::memory_order_relaxed);

        return juce::jmax (TailLength::heardFor (tail, heard), holding - chargedAgo);
    };

    if (! (feedback < 1.0))
        return TailLength::heardFor (TailLength::endless, juce::jmax (heard, charged));

    const auto rate = juce::jlimit (1, 192000, hostInfo.sampleRate);
    const auto radius = juce::jmin (std::exp (-juce::MathConstants<double>::pi * p.notchWidth.load (std::memory_order_relaxed) / rate), 0.99999);
    const auto ratio = (double) p.notchHz.load (std::memory_order_relaxed);
    const auto low = (double) p.minN1Hz.load (std::memory_order_relaxed);
    const auto high = juce::jmax (low, (double) p.maxN1Hz.load (std::memory_order_relaxed));

    // Section i sits at the swept frequency times ratio^(i + 1); the LFO
    // always runs, so the sweep rests only where its two ends meet.
    const auto positions = high > low ? 8 : 1;
    double angles[8 * 4];

    for (int k = 0; k < positions; ++k)
    {
        // Where the sine LFO stands at equal steps of its phase.
        const auto hz = low + (high - low) * (positions > 1 ? 0.5 * (1.0 - std::sin (juce::MathConstants<double>::twoPi * (k + 0.5) / positions)) : 0.0);

        for (int section = 0; section < 4; ++section)
        {
            // The sections read only the cosine of their angle, so one past
            // half the rate folds back below it.
            const auto angle = std::fmod (juce::MathConstants<double>::twoPi * hz / rate * std::pow (ratio, section + 1), juce::MathConstants<double>::twoPi);
            angles[k * 4 + section] = angle > juce::MathConstants<double>::pi ? juce::MathConstants<double>::twoPi - angle : angle;
        }
    }

    double cosines[8 * 4], sines[8 * 4];

    for (int i = 0; i < positions * 4; ++i)
    {
        cosines[i] = std::cos (angles[i]);
        sines[i] = std::sin (angles[i]);
    }

    // A round's delay at omega with the sweep at position k.
    const auto roundAt = [&] (int k, double cosOmega, double sinOmega)
    {
        auto delay = 1.0;

        for (int section = 0; section < 4; ++section)
            delay += TailLength::allpassDelay (radius, cosines[k * 4 + section], sines[k * 4 + section], cosOmega, sinOmega);

        return delay;
    };

    const auto loop = TailLength::ofDispersiveLoop (
        feedback, radius, angles, positions * 4, [&] (double omega)
        {
                                                        const auto cosOmega = std::cos (omega), sinOmega = std::sin (omega);
                                                        auto pace = 0.0;

                                                        for (int k = 0; k < positions; ++k)
                                                            pace += 1.0 / roundAt (k, cosOmega, sinOmega);

                                                        return positions / pace; },
        rate);
    const auto ringing = TailLength::ofSections (radius, 4, rate);

    // Held still, the loop rings as its own modes let it
    // (TailLength::AllpassLoop): briefly where each notch's band holds one
    // mode, long where notches folded onto one angle crowd it.
    TailLength::AllpassLoop modes;
    const auto heldStillAt = [&] (double hz)
    {
        if (std::abs (feedback) > 1.0e-6)
        {
            double as[4], bs[4];

            for (int section = 0; section < 4; ++section)
            {
                as[section] = radius * radius;
                bs[section] = -2.0 * radius * std::cos (juce::MathConstants<double>::twoPi * hz / rate * std::pow (ratio, section + 1));
            }

            const auto samples = modes.tailSamples (as, bs, 4, feedback);

            if (samples >= 0.0)
                return samples / rate;
        }

        return -1.0;
    };

    if (positions == 1)
    {
        const auto still = heldStillAt (low);
        return held (still >= 0.0 ? still : ringing + loop);
    }

    // The sweep's pace is not followed within a cycle; a quarter more covers
    // it. Nor is the phase it stops at (TailLength::ofSweep): a band it
    // rests in as the input stops rings there until the sweep moves on, as
    // held still where it turns at either end, and its notches hand what
    // they hold on to the others they pass, so it keeps a share for two
    // cycles at most.
    const auto period = 60.0 / juce::jmax (1.0, (double) p.lfoBPM.load (std::memory_order_relaxed));
    const auto tail = TailLength::ofSweep ((ringing + loop) * 1.25, period, 2.0, positions + 2, [&] (int k)
                                           {
        if (k >= positions)
            return heldStillAt (k == positions ? low : high);

        return ringing + TailLength::ofDispersiveLoop (
                   feedback, radius, angles + k * 4, 4, [&] (double omega)
                   { return roundAt (k, std::cos (omega), std::sin (omega)); },
                   rate); });

    // A sweep that passes its notches' bands faster than they ring hands
    // what one holds on to the next it meets, more or less of it as they
    // crowd or part, and neither bound above follows that (the mean paces
    // take it for lost, a position held still for kept where it is): the
    // loop itself, run over a period of the sweep as the engine runs it,
    // tells the pace it keeps in the long run (TailLength::sweptLatticeDecay).
    // The period is run 85 ms long at most, so asking stays cheap: the same
    // sweep taken slower keeps about the same pace a second (within a tenth
    // up to 2.5 s periods where no notch folds at half the rate; where they
    // fold, slow sweeps ring within the bounds above), and a quarter more
    // covers it.
    if (std::abs (feedback) > 1.0e-6)
    {
        const auto periodSamples = juce::jlimit (16, juce::jmax (16, (int) (rate * 0.085)), (int) std::lround (period * rate));
        const auto from = juce::MathConstants<double>::twoPi * low, across = juce::MathConstants<double>::pi * (high - low);
        double scales[4];

        for (int section = 0; section < 4; ++section)
            scales[section] = std::pow (ratio, section + 1) / rate;

        const auto pace = TailLength::sweptLatticeDecay (radius, feedback, 4, periodSamples, [&] (int n, double* sectionAngles)
                                                         {
            const auto swept = from + across * (1.0 - std::sin (juce::MathConstants<double>::twoPi * n / periodSamples));

            for (int section = 0; section < 4; ++section)
                sectionAngles[section] = swept * scales[section]; });

        if (pace < 0.0)
            return held (juce::jmax (tail, 1.25 * std::log (1000.0) / -pace / rate));
    }

    return held (tail);
}

void ViravIzeProcessor::applyControls() noexcept
{
    const auto& p = parameters;
    *controls.minNotch1Freq = p.minN1Hz.load (std::memory_order_relaxed);
    *controls.maxNotch1Freq = p.maxN1Hz.load (std::memory_order_relaxed);
    *controls.notchFreq = p.notchHz.load (std::memory_order_relaxed);
    *controls.notchWidth = p.notchWidth.load (std::memory_order_relaxed);
    *controls.depth = p.depth.load (std::memory_order_relaxed) * 0.01f;
    *controls.vibratoMode = p.vibratoMode.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
    *controls.feedbackGain = p.feedback.load (std::memory_order_relaxed) * 0.01f;
    *controls.invert = p.invertMode.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
    *controls.level = engineLevel();
    *controls.lfobpm = p.lfoBPM.load (std::memory_order_relaxed);
}

void ViravIzeProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    crossfadeWatch.blockStarts();

    if (outgoing != nullptr && settingsDiffer())
    {
        if (fadeRemaining == 0)
        {
            // The old settings play on in the outgoing engine; the new ones
            // start silent, their LFO where it stands.
            *outgoing = *engine;
            engine->clearState();
            std::copy (std::begin (outgoing->oscSin), std::end (outgoing->oscSin), std::begin (engine->oscSin));
            std::copy (std::begin (outgoing->oscCos), std::end (outgoing->oscCos), std::begin (engine->oscCos));
            std::copy (std::begin (outgoing->started), std::end (outgoing->started), std::begin (engine->started));
            fadeRemaining = fadeLength;
            applyControls();
        }
        else
        {
            // A change during a fade waits for its end.
            *controls.level = engineLevel();
            *controls.lfobpm = parameters.lfoBPM.load (std::memory_order_relaxed);
        }
    }
    else
    {
        applyControls();
    }

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        float old[] = {left[i], right[i]};
        float* channels[] = {left + i, right + i};
        engine->compute (1, channels, channels);

        if (fadeRemaining > 0)
        {
            float* oldChannels[] = {old, old + 1};
            outgoing->compute (1, oldChannels, oldChannels);
            const auto share = 1.0f - (float) (fadeRemaining - 1) / (float) fadeLength;
            left[i] = old[0] + (left[i] - old[0]) * share;
            right[i] = old[1] + (right[i] - old[1]) * share;
            --fadeRemaining;
        }
    }

    crossfadeWatch.blockEnds (fadeRemaining > 0);

    // The loudest level the loop was charged at, until a level as loud
    // comes or the loop has rung out at it.
    const auto levelNow = engineLevel() > levelFloor ? (float) std::pow (10.0, engineLevel() * 0.05) : 0.0f;
    const auto ago = chargedSamplesAgo.load (std::memory_order_relaxed) + buffer.getNumSamples();

    if (levelNow >= chargedGain.load (std::memory_order_relaxed) || ago > chargedExpiresAfter.load (std::memory_order_relaxed) * juce::jmax (1, hostInfo.sampleRate))
    {
        chargedGain.store (levelNow, std::memory_order_relaxed);
        chargedSamplesAgo.store (0, std::memory_order_relaxed);
        chargedExpiresAfter.store (std::numeric_limits<double>::infinity(), std::memory_order_relaxed);
    }
    else
    {
        chargedSamplesAgo.store (ago, std::memory_order_relaxed);
    }
}

void ViravIzeProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = copyParameterState (parameterTree).createXml())
    {
        xml->setAttribute ("vibratoModeValid", "1");
        writeBinaryXml (*xml, destData);
    }
}

void ViravIzeProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = readOwnState (data, sizeInBytes);

    if (xml == nullptr)
        return;

    if (xml->hasAttribute ("vibratoModeValid"))
    {
        xml->removeAttribute ("vibratoModeValid");
    }
    else
    {
        for (auto* child : xml->getChildIterator())
            if (child->getStringAttribute ("id") == ViravIzeParameters::vibratoModeId)
                child->setAttribute ("value", 0);
    }

    replaceParameterState (*xml);
}
