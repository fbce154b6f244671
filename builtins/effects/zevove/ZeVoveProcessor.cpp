#include "builtins/effects/zevove/ZeVoveProcessor.h"

#include "builtins/effects/common/TailLength.h"

ZeVoveParameters::ZeVoveParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* processorListener)
    : EffectParameterRecord (t, processorListener)
{
    useFields (parameterTable());
}

const EffectParameterTable& ZeVoveParameters::parameterTable()
{
    // Hosts, macro links and the generic editor see the IDs as the names.
    static const EffectParameterTable table{
        PLEXA_PARAMETER_ROWS (PLEXA_ZEVOVE_PARAMETERS)};
    return table;
}

//==============================================================================
ZeVoveProcessor::ZeVoveProcessor (const juce::PluginDescription& description)
    : BuiltinEffectProcessor (description, ZeVoveParameters::parameterTable())
    // Only the fields follow the parameters (the processor hears none), so a
    // setting from a real-time thread only stores.
    , parameters (parameterTree, nullptr)
{
    // At 44100 Hz, retuning every 44 samples, until prepareToPlay.
    engine.setParameter (5, appliedRoomSize);
    engine.outputGain = 1.0f;
    applyControls();
}

ZeVoveProcessor::~ZeVoveProcessor() = default;

void ZeVoveProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    resetPending.store (false);
    applyControls();

    if (maximumBlockSize == preparedBlockSize && (float) sampleRate == engine.sampleRate)
        return;

    engine.sampleRate = (float) sampleRate;
    engine.filterUpdateInterval = (int) ((float) sampleRate / 1000.0f);
    engine.restartGlides();
    engine.reset();
    preparedBlockSize = maximumBlockSize;
}

void ZeVoveProcessor::reset()
{
    resetPending.store (true);
}

double ZeVoveProcessor::getTailLengthSeconds() const
{
    const auto& p = parameters;

    // Each branch of the tank (allpass, delay, allpass, delay: 0.35 s for
    // the left, 0.369 s for the right at size 1) ends in the decay gain. An
    // allpass of coefficient g delays the frequencies at its poles by
    // (1 + g) / (1 - g) times its length, and sustained input fills those
    // too, so a round of the slowest of them is what the tail counts: the
    // first allpass of each branch has the density's coefficient, the second
    // the one the decay sets, and the damping filter (two poles at its
    // cutoff) adds its own delay.
    const auto size = p.roomSize.load (std::memory_order_relaxed) * 0.95 + 0.05;
    const auto decay = p.decay.load (std::memory_order_relaxed) * 0.7995 + 0.005;
    const auto slowest = [] (double g)
    { g = juce::jlimit (0.0, 0.999, std::abs (g)); return (1.0 + g) / (1.0 - g); };
    const auto density = slowest (p.density.load (std::memory_order_relaxed));
    const auto tankDensity = slowest (juce::jlimit (0.25, 0.5, decay + 0.15));
    const auto dampingHz = (1.0 - p.damping.load (std::memory_order_relaxed)) * 18400.0 + 100.0;
    const auto damping = 2.0 / (juce::MathConstants<double>::twoPi * dampingHz);
    const auto left = size * (0.020 * density + 0.15 + 0.060 * tankDensity + 0.12) + damping;
    const auto right = size * (0.030 * density + 0.14 + 0.089 * tankDensity + 0.11) + damping;
    const auto before = p.predelay.load (std::memory_order_relaxed) * 0.2 + ZeVoveEngine::inputDiffusersRinging() + 0.089 * size;
    const auto wet = (double) p.dryWetMix.load (std::memory_order_relaxed);
    const auto late = (double) p.earlyLateMix.load (std::memory_order_relaxed);

    // The tank is heard in the late share of the wet one, lifted by its
    // loop's resonance; the early reflections in the rest: taps up to 89 ms
    // on the input, without feedback, after its band-limiting filter (two
    // poles at its cutoff, which ring 60 dB down in 10.2 / omega).
    const auto tank = TailLength::heardFor (TailLength::ofLoop (juce::jmax (left, right), decay, before), wet * late / (1.0 - decay));
    const auto bandwidthHz = (double) p.bandwidth.load (std::memory_order_relaxed) * 18400.0 + 100.0;
    const auto early = TailLength::heardFor (0.089 + 10.2 / (juce::MathConstants<double>::twoPi * bandwidthHz), wet * (1.0 - late));
    return juce::jmax (tank, early);
}

void ZeVoveProcessor::applyControls() noexcept
{
    const auto& p = parameters;
    engine.setParameter (0, p.damping.load (std::memory_order_relaxed));
    engine.setParameter (1, p.density.load (std::memory_order_relaxed));
    engine.setParameter (2, p.bandwidth.load (std::memory_order_relaxed));
    engine.setParameter (3, p.decay.load (std::memory_order_relaxed));
    engine.setParameter (4, p.predelay.load (std::memory_order_relaxed));
    engine.setParameter (7, p.dryWetMix.load (std::memory_order_relaxed));
    engine.setParameter (8, p.earlyLateMix.load (std::memory_order_relaxed));

    const auto size = p.roomSize.load (std::memory_order_relaxed);

    if (size != appliedRoomSize)
    {
        appliedRoomSize = size;
        engine.setParameter (5, size);
    }
}

void ZeVoveProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    if (resetPending.exchange (false))
        engine.reset();

    applyControls();

    // Every input sample is read before its output is written, so the block
    // is processed in place.
    float* channels[] = {buffer.getWritePointer (0), buffer.getWritePointer (1)};
    engine.process (channels, channels, buffer.getNumSamples());
}
