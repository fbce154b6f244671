#include "builtins/effects/ruruviv/RurUvivProcessor.h"

#include "builtins/effects/common/TailLength.h"

#include <cmath>
#include <complex>

using Parameters = RurUvivParameters;

Parameters::RurUvivParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* processorListener)
    : EffectParameterRecord (t, processorListener)
{
    useTable (parameterTable());
}

const EffectParameterTable& Parameters::parameterTable()
{
    // Hosts, macro links and the generic editor see the IDs as the names.
    static const EffectParameterTable table{
        PLEXA_PARAMETER_ROWS (PLEXA_RURUVIV_PARAMETERS)};
    return table;
}

//==============================================================================
RurUvivProcessor::RurUvivProcessor (const juce::PluginDescription& description)
    : BuiltinEffectProcessor (description, RurUvivParameters::parameterTable(), "RurUviv")
    // Only the fields follow the parameters (the processor hears none), so a
    // setting from a real-time thread only stores.
    , parameters (parameterTree, nullptr)
{
    // At 44100 Hz until prepareToPlay.
    engine = RurUvivEngine::create (hostInfo, controls);
    applyParameters();
}

RurUvivProcessor::~RurUvivProcessor() = default;

void RurUvivProcessor::prepareToPlay (double sampleRate, int)
{
    hostInfo.setSampleRate (sampleRate);

    engine.reset();
    controls = {};
    engine = RurUvivEngine::create (hostInfo, controls);
    wetShareNow.store (0.0f, std::memory_order_relaxed);
    linesGlidingNow.store (false, std::memory_order_relaxed);
    applyParameters();
}

void RurUvivProcessor::reset()
{
    engine->clearState();
    wetShareNow.store (0.0f, std::memory_order_relaxed);
    linesGlidingNow.store (false, std::memory_order_relaxed);
}

double RurUvivProcessor::getTailLengthSeconds() const
{
    // After the pre-delay each line's allpass rings on its own, or the
    // network rings round its lines, whichever lasts longer. A round of a
    // line at frequency omega loses what its filters leave: the crossover
    // blend of the low and mid decay gains, then the damping low-pass, whose
    // pole follows from the mid gain, no slower than the engine lets it be
    // (a mid release far shorter than the low one puts that pole so close
    // to 1 that little below the crossover
    // rings either). Where an allpass delays most, a round of its line takes
    // 4 times the allpass's length instead of once; but each round passes
    // all eight lines through the Hadamard matrix, whose allpasses peak at
    // different frequencies, so the slowest rounds stretch far less: by an
    // eighth, which covers every tone and noise measured. The output
    // equalisers ring after it all. Heard through the wet share, lifted by
    // the loop's resonance.
    const auto& p = parameters;
    const auto wet = (double) p.dryWetMix.load (std::memory_order_relaxed) * 0.01;
    // The wet share glides to the mix: a mix just moved to dry still lets
    // the network out while it fades.
    const auto wetNow = (double) wetShareNow.load (std::memory_order_relaxed);

    if (! (wet > 0.0) && ! (wetNow > 0.0))
        return 0.0;

    // As the engine's controls give them, in double precision.
    const auto fs = (double) juce::jlimit (1, 192000, hostInfo.sampleRate);
    const auto w = juce::MathConstants<double>::twoPi / fs;
    const auto tc = std::tan (0.5 * w * (double) p.crossoverHz.load (std::memory_order_relaxed));
    const auto b0 = tc / (1.0 + tc), a1 = (1.0 - tc) / (1.0 + tc);
    const auto h = std::cos (w * (double) p.dampingHz.load (std::memory_order_relaxed));
    const auto midRelease = (double) p.midRelease.load (std::memory_order_relaxed);
    const auto lowRelease = (double) p.lowRelease.load (std::memory_order_relaxed);

    constexpr int numOmegas = 96;
    std::complex<double> zs[numOmegas], lows[numOmegas];

    for (int k = 0; k < numOmegas; ++k)
    {
        // 20 Hz up to just below half the rate, evenly on a log scale.
        const auto omega = w * 20.0 * std::pow (0.49 * fs / 20.0, k / (numOmegas - 1.0));
        zs[k] = std::polar (1.0, -omega);
        lows[k] = b0 * (1.0 + zs[k]) / (1.0 - a1 * zs[k]);
    }

    auto slowest = 0.0, loudest = 0.0, longestLoop = 0.0, longestAllpass = 0.0;

    for (int i = 0; i < RurUvivEngine::numLines; ++i)
    {
        const auto timing = RurUvivEngine::lineTiming (i);
        const auto T = std::floor (fs * timing.loopSeconds + 0.5), N = std::floor (fs * timing.allpassSeconds + 0.5);
        longestLoop = juce::jmax (longestLoop, T / fs);
        longestAllpass = juce::jmax (longestAllpass, TailLength::ofLoop (N / fs, timing.allpassCoefficient));

        const auto decayExp = -T * std::log (1000.0) / fs;
        const auto gMid = std::exp (decayExp / midRelease), gLow = std::exp (decayExp / lowRelease);
        const auto m = (1.0 - gMid * gMid * h) / (1.0 - gMid * gMid);
        const auto pole = juce::jmin ((double) RurUvivEngine::dampingPoleLimit ((float) fs, (float) midRelease), m - std::sqrt (juce::jmax (0.0, m * m - 1.0)));

        for (int k = 0; k < numOmegas; ++k)
        {
            const auto round = std::abs ((1.0 - pole) / (1.0 - pole * zs[k])) * std::abs (gMid + (gLow - gMid) * lows[k]);
            loudest = juce::jmax (loudest, round);
            slowest = juce::jmax (slowest, TailLength::ofLoop (T / fs, round) - T / fs);
        }

        // Below 20 Hz: a damping point far down lets only the band under the
        // damping low-pass's cutoff round the line, at the low release. The
        // band holds about (1 - pole) / (1 + pole) of what noise leaves in
        // the line (taken twice over), so it falls that much less far.
        const auto band = 2.0 * std::sqrt ((1.0 - pole) / (1.0 + pole));
        slowest = juce::jmax (slowest, TailLength::heardFor (TailLength::ofLoop (T / fs, gLow) - T / fs, band));
    }

    const auto equalisers = [&] (float hz, float decibels)
    {
        // A section's poles lie at the square root of its k2.
        const auto x = w * hz / std::sqrt (std::pow (10.0, decibels * 0.05));
        return TailLength::ofSections (std::sqrt (juce::jmax (0.0, (1.0 - x) / (1.0 + x))), 1, fs);
    };

    const auto tail = p.preDelay.load (std::memory_order_relaxed) * 0.001 + juce::jmax (longestAllpass, longestLoop + slowest * 1.125)
                      + equalisers (p.eqRange1Hz.load (std::memory_order_relaxed), p.eqLevel1.load (std::memory_order_relaxed))
                      + equalisers (p.eqRange2Hz.load (std::memory_order_relaxed), p.eqLevel2.load (std::memory_order_relaxed));
    const auto lift = 1.0 / juce::jmax (1.0e-3, 1.0 - loudest);
    // While the lines glide to new releases or damping, the network rings
    // as at the settings they pass, for up to the glide, before it rings as
    // at the new ones.
    const auto linesGliding = linesGlidingNow.load (std::memory_order_relaxed) ? RurUvivEngine::lineGlideSeconds : 0.0;
    return TailLength::whileGliding (tail, wetNow * lift, wet * lift, RurUvivEngine::glideSeconds) + linesGliding;
}

void RurUvivProcessor::applyParameters() noexcept
{
    const auto& p = parameters;
    *controls.inDelay = p.preDelay.load (std::memory_order_relaxed);
    *controls.lfX = p.crossoverHz.load (std::memory_order_relaxed);
    *controls.rt60Low = p.lowRelease.load (std::memory_order_relaxed);
    *controls.rt60Mid = p.midRelease.load (std::memory_order_relaxed);
    *controls.hfDamping = p.dampingHz.load (std::memory_order_relaxed);
    *controls.eq1Freq = p.eqRange1Hz.load (std::memory_order_relaxed);
    *controls.eq1Level = p.eqLevel1.load (std::memory_order_relaxed);
    *controls.eq2Freq = p.eqRange2Hz.load (std::memory_order_relaxed);
    *controls.eq2Level = p.eqLevel2.load (std::memory_order_relaxed);
    *controls.mix = p.dryWetMix.load (std::memory_order_relaxed) * 0.01f;
    *controls.level = 0.0f;
}

void RurUvivProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    applyParameters();

    float* channels[] = {buffer.getWritePointer (0), buffer.getWritePointer (1)};
    engine->compute (buffer.getNumSamples(), channels, channels);

    wetShareNow.store ((float) engine->M, std::memory_order_relaxed);
    linesGlidingNow.store (engine->linesGliding, std::memory_order_relaxed);
}
