/*
 * Compresses channel pairs in place: each pair's mean is turned into a smoothed reduction in
 * decibels, then into a per-sample gain that multiplies both channels alike, so the stereo balance
 * holds. prepareToPlay must run first, because it sizes the two work buffers that processBlock
 * fills piece by piece through computeGains. The smoothed reduction is the state that links
 * samples, pieces, pairs and blocks. Parameters are read from atomics, and the mean reduction goes
 * out through the meter.
 */
#include "builtins/effects/rezuvada/RezuvadaProcessor.h"

#include <cmath>

RezuvadaParameters::RezuvadaParameters (juce::AudioProcessorValueTreeState& t)
    : EffectParameterRecord (t, nullptr)
{
    useFields (parameterTable());
}

const EffectParameterTable& RezuvadaParameters::parameterTable()
{
    static const EffectParameterTable table{
        PLEXA_PARAMETER_ROWS (PLEXA_REZUVADA_PARAMETERS)};
    return table;
}

//==============================================================================
RezuvadaProcessor::RezuvadaProcessor (const juce::PluginDescription& description)
    : BuiltinEffectProcessor (description, RezuvadaParameters::parameterTable())
    , parameters (parameterTree)
{
    // Its change announcements serve its editor only.
    audioThreadEvents.setWatch ([this]
                                { return getActiveEditor() != nullptr; });
}

RezuvadaProcessor::~RezuvadaProcessor() = default;

void RezuvadaProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    sampleRate = (int) newSampleRate;
    // At least 1, so the piece loop in processBlock can advance; both work buffers share this
    // length.
    const auto length = juce::jmax (1, maximumBlockSize);
    sideChain.setSize (juce::jmax (1, getTotalNumInputChannels() / 2), length);
    gainCurve.assign ((size_t) length, 0.0f);
    smoothedReduction = 0.0f;
}

void RezuvadaProcessor::releaseResources()
{
    // An empty curve makes processBlock return early, leaving the audio as it is until the next
    // prepareToPlay.
    gainCurve = {};
    sideChain.setSize (1, 1);
}

float RezuvadaProcessor::staticCurve (float levelDb, float thresholdDb, float ratio) noexcept
{
    // Above the threshold each ratio dB in gives 1 dB out: -10 dB at threshold -20 and ratio 4
    // gives 10 / 4 - 20 = -17.5 dB.
    return levelDb >= thresholdDb ? (levelDb - thresholdDb) / ratio + thresholdDb : levelDb;
}

float RezuvadaProcessor::smoothingCoefficient (int rate, float milliseconds) noexcept
{
    // After the given time e^-1, about 37 %, of a step is still to go: 15 ms at 44100 Hz is 661.5
    // samples, a coefficient near 0.9985.
    return std::exp (-1.0f / ((float) rate * 0.001f * milliseconds));
}

float RezuvadaProcessor::computeGains (const float* side, int numSamples, float a, float b) noexcept
{
    const auto threshold = parameters.threshold.load (std::memory_order_relaxed);
    const auto ratio = juce::jmax (1.0f, parameters.ratio.load (std::memory_order_relaxed));
    const auto makeUp = parameters.gain.load (std::memory_order_relaxed);

    // Decibels through the natural logarithm and exponential, which cost
    // less than log10 and pow: 20 log10 x = (20 / ln 10) ln x, and
    // 10^(d / 20) = e^(d ln 10 / 20). Below the threshold (compared as an
    // amplitude) nothing is reduced and no logarithm is needed; silence,
    // counted as -120 dB, is always below it.
    constexpr float decibelsPerNeper = 8.6858896f;
    constexpr float nepersPerDecibel = 0.11512925f;
    const auto thresholdAmplitude = juce::jmax (0.000001f, std::exp (threshold * nepersPerDecibel));
    // The share of the overshoot taken away: at ratio 4 it is 0.75, so 10 dB over is reduced by
    // 7.5 dB, matching staticCurve; at ratio 1 it is 0.
    const auto slope = 1.0f - 1.0f / ratio;
    auto state = smoothedReduction;
    auto sum = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = std::abs (side[i]);
        const auto reduction = x >= thresholdAmplitude ? (decibelsPerNeper * std::log (x) - threshold) * slope : 0.0f;
        // A growing reduction moves at the attack coefficient a, a shrinking one at the release
        // coefficient b.
        const auto y = reduction > state ? (1.0f - a) * reduction + a * state
                                         : (1.0f - b) * reduction + b * state;

        // Make-up applies below the threshold too: 6 dB with a reduction of 7.5 dB gives -1.5 dB,
        // a gain near 0.84.
        gainCurve[(size_t) i] = std::exp ((makeUp - y) * nepersPerDecibel);
        state = y;
        sum += y;
    }

    smoothedReduction = state;
    return sum;
}

void RezuvadaProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    const juce::ScopedNoDenormals noDenormals;
    // Rounds down: an odd last channel passes unchanged, and a mono buffer has no pair to work on.
    const auto pairs = buffer.getNumChannels() / 2;
    const auto total = buffer.getNumSamples();
    const auto piece = (int) gainCurve.size();

    // At the top of its range the threshold switches the effect off.
    if (pairs == 0 || total == 0 || piece == 0 || ! (parameters.threshold.load (std::memory_order_relaxed) < 0.0f))
        return;

    const auto a = smoothingCoefficient (sampleRate, parameters.attack.load (std::memory_order_relaxed));
    const auto b = smoothingCoefficient (sampleRate, parameters.release.load (std::memory_order_relaxed));
    auto* side = sideChain.getWritePointer (0);
    auto lastPairSum = 0.0f;

    // All pairs share the one smoothing state, and the meter shows the last.
    for (int p = 0; p < pairs; ++p)
    {
        auto* left = buffer.getWritePointer (2 * p);
        auto* right = buffer.getWritePointer (2 * p + 1);
        lastPairSum = 0.0f;

        for (int start = 0; start < total; start += piece)
        {
            // With pieces of 512, a block of 1200 runs as 512, 512 and 176.
            const auto n = juce::jmin (piece, total - start);

            for (int i = 0; i < n; ++i)
                side[i] = 0.5f * left[start + i] + 0.5f * right[start + i];

            // The gains must be applied before the next piece, which overwrites the curve.
            lastPairSum += computeGains (side, n, a, b);

            for (int i = 0; i < n; ++i)
            {
                left[start + i] *= gainCurve[(size_t) i];
                right[start + i] *= gainCurve[(size_t) i];
            }
        }
    }

    // The mean reduction as a linear gain, without make-up: 6 dB gives about 0.5.
    meterValue.store (std::pow (10.0f, -(lastPairSum / (float) total) * 0.05f), std::memory_order_relaxed);
    blockProcessed.raise();
}
