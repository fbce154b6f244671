#include "builtins/effects/ririredu/RiriReduProcessor.h"

#include "builtins/effects/common/TailLength.h"

using Parameters = RiriReduParameters;

namespace
{
// A dry copy of this many frames is there before the first preparation.
constexpr int initialDryFrames = 512;
} // namespace

Parameters::RiriReduParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* processorListener)
    : EffectParameterRecord (t, processorListener)
{
    useTable (parameterTable());
}

const EffectParameterTable& Parameters::parameterTable()
{
    // Hosts see the display names.
    static const EffectParameterTable table{
        PLEXA_PARAMETER_ROWS (PLEXA_RIRIREDU_PARAMETERS)};
    return table;
}

//==============================================================================
RiriReduProcessor::RiriReduProcessor (const juce::PluginDescription& description)
    : BuiltinEffectProcessor (description, RiriReduParameters::parameterTable(), "RiriRedu")
    // Only the fields follow the parameters (the processor hears none), so a
    // setting from a real-time thread only stores.
    , parameters (parameterTree, nullptr)
    , dry (2, initialDryFrames)
    , engine (std::make_unique<RiriReduEngine>())
{
}

RiriReduProcessor::~RiriReduProcessor() = default;

void RiriReduProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    dry.setSize (2, juce::jmax (initialDryFrames, maximumBlockSize), false, false, true);
    const auto scale = (sampleRate > 0.0 ? sampleRate : RiriReduEngine::designRate) / RiriReduEngine::designRate;

    if (scale != engine->scale)
        engine = std::make_unique<RiriReduEngine> (scale);

    engine->clear();
    holdsSound.store (false, std::memory_order_relaxed);
    applyParameters();
    engine->settle();
    gliding.store (false, std::memory_order_relaxed);
}

void RiriReduProcessor::reset()
{
    engine->clear();
    holdsSound.store (false, std::memory_order_relaxed);
    applyParameters();
    engine->settle();
    gliding.store (false, std::memory_order_relaxed);
}

double RiriReduProcessor::getTailLengthSeconds() const
{
    // The pre-delay and the four input diffusers ring first; then each half
    // of the figure of eight (10645 and 10944 steps at 48 kHz) ends in the
    // decay gain, and its two allpasses ring on each pass. Without its
    // bandwidth filter's coefficient nothing new enters the plate (it rings
    // on only with what it holds), and without its damping filters' nothing
    // goes round it. A low-pass below its least leak lets go of its state
    // at that leak's pace, once.
    // A low-pass still gliding to a new coefficient keeps the tank going
    // as it was for up to the glide before it rings as at the new one.
    const auto& p = parameters;
    const auto preFilter = p.preFilter.load (std::memory_order_relaxed), damping = p.damping.load (std::memory_order_relaxed);
    return tailAt (preFilter, damping) + (gliding.load (std::memory_order_relaxed) ? RiriReduEngine::glideSeconds : 0.0);
}

double RiriReduProcessor::tailAt (float preFilter, float damping) const noexcept
{
    const auto& p = parameters;
    constexpr auto rate = RiriReduEngine::designRate;
    const auto steps = [] (double n)
    { return n / rate; };
    // An allpass of coefficient 1 passes its input straight through (what
    // circles inside it never comes out), so it rings as one of 0.
    const auto allpass = [] (double seconds, double g)
    { return TailLength::ofLoop (seconds, g < 1.0 ? g : 0.0); };

    if (! (preFilter > 0.0f) && ! holdsSound.load (std::memory_order_relaxed))
        return 0.0;

    const auto leaking = [] (float coefficient)
    { return coefficient < 1.0e-3f ? TailLength::ofSections (1.0 - 1.0e-3, 1, rate) : 0.0; };

    const double input1 = p.inputDiffusion1.load (std::memory_order_relaxed), input2 = p.inputDiffusion2.load (std::memory_order_relaxed);
    const auto decay = (double) p.decay.load (std::memory_order_relaxed);
    const auto entry = steps (p.preDelay.load (std::memory_order_relaxed) * 4800.0) + allpass (steps (142), input1) + allpass (steps (107), input1)
                       + allpass (steps (379), input2) + allpass (steps (277), input2);
    const auto allpasses = allpass (steps (908), p.diffusion.load (std::memory_order_relaxed)) + allpass (steps (2656), juce::jlimit (0.25, 0.5, decay + 0.15));
    const auto roundGain = damping > 0.0f ? decay : 0.0;
    const auto leaks = leaking (preFilter) + leaking (damping);
    return TailLength::heardFor (entry + allpasses + leaks + TailLength::ofLoop (steps (10944), roundGain), p.dryWetMix.load (std::memory_order_relaxed));
}

void RiriReduProcessor::applyParameters() noexcept
{
    const auto& p = parameters;
    engine->setPreDelay (p.preDelay.load (std::memory_order_relaxed));
    engine->setPreFilter (p.preFilter.load (std::memory_order_relaxed));
    engine->setInputDiffusion1 (p.inputDiffusion1.load (std::memory_order_relaxed));
    engine->setInputDiffusion2 (p.inputDiffusion2.load (std::memory_order_relaxed));
    engine->setDecayDiffusion1 (p.diffusion.load (std::memory_order_relaxed));
    engine->setDecay (p.decay.load (std::memory_order_relaxed));
    engine->setDamping (p.damping.load (std::memory_order_relaxed));
}

void RiriReduProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    applyParameters();
    const auto mix = parameters.dryWetMix.load (std::memory_order_relaxed);
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    auto loudest = 0.0;

    for (int start = 0; start < buffer.getNumSamples();)
    {
        const auto count = juce::jmin (dry.getNumSamples(), buffer.getNumSamples() - start);
        dry.copyFrom (0, 0, left + start, count);
        dry.copyFrom (1, 0, right + start, count);

        for (int i = start; i < start + count; ++i)
        {
            engine->process ((double) ((right[i] + left[i]) * 0.25f));
            const auto l = engine->getLeft(), r = engine->getRight();
            loudest = juce::jmax (loudest, std::abs (l), std::abs (r));
            left[i] = (float) l;
            right[i] = (float) r;
        }

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.applyGain (ch, start, count, mix);

        buffer.addFrom (0, start, dry, 0, 0, count, 1.0f - mix);
        buffer.addFrom (1, start, dry, 1, 0, count, 1.0f - mix);
        start += count;
    }

    holdsSound.store (loudest > 1.0e-6, std::memory_order_relaxed);

    gliding.store (engine->isGliding(), std::memory_order_relaxed);
}
