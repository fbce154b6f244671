// The reverbs RurUviv, RiriRedu (plate) and DudiRevo beside Debian's ZamVerb
// (zam-plugins, VST3), all made through PluginManager's format manager: CPU
// time to process one second of stereo programme material at 48 kHz in
// blocks of 256 and 512, each at its default settings. The figure to read is each
// reverb's time over ZamVerb's.
//
// Then the denormal check: each built-in reverb on a second of noise, and on
// a second of its own tail long after its input stopped (far enough down
// that its state would be denormal numbers without the flush to zero its
// block runs under). The two times of a reverb should be alike. The plate's
// engine alone, without and with the flush, shows what the flush prevents.
#include "HostedPluginRun.h"

#include "builtins/effects/ririredu/RiriReduEngine.h"

#include <random>

namespace
{
using namespace HostedPluginBench;

void ruruviv (benchmark::State& state)
{
    Host host ("plexa-bench-reverb", (int) state.range (0));
    run (state, host.createBuiltIn ("RurUviv"), "RurUviv", {});
}

void ririredu (benchmark::State& state)
{
    Host host ("plexa-bench-reverb", (int) state.range (0));
    run (state, host.createBuiltIn ("RiriRedu"), "RiriRedu", {});
}

void dudirevo (benchmark::State& state)
{
    Host host ("plexa-bench-reverb", (int) state.range (0));
    run (state, host.createBuiltIn ("DudiRevo"), "DudiRevo", {});
}

void zamVerb (benchmark::State& state)
{
    Host host ("plexa-bench-reverb", (int) state.range (0));
    run (state, host.createVst3 ("/usr/lib/vst3/ZamVerb.vst3"), "ZamVerb", {});
}

//==============================================================================
juce::AudioBuffer<float> noiseSecond()
{
    juce::AudioBuffer<float> buffer (2, (int) sampleRate);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, noise (random));

    return buffer;
}

// Renders source (or silence) through the plug-in in blocks; the largest
// output magnitude.
float renderSecond (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>* source)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    auto peak = 0.0f;

    for (int start = 0; start + blockSize <= (int) sampleRate; start += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            if (source != nullptr)
                block.copyFrom (ch, 0, *source, ch, start, blockSize);
            else
                block.clear (ch, 0, blockSize);
        }

        plugin.processBlock (block, midi);
        peak = juce::jmax (peak, block.getMagnitude (0, blockSize));
    }

    return peak;
}

// A second of noise per iteration, or (tail) a second of silence per
// iteration after a second of noise and silentSeconds of silence more.
void noiseOrTail (benchmark::State& state, const char* name, const Settings& settings, bool tail, int silentSeconds)
{
    Host host ("plexa-bench-reverb");
    auto plugin = host.createBuiltIn (name);

    if (! applySettings (state, plugin.get(), name, settings))
        return;

    const auto noise = noiseSecond();
    renderSecond (*plugin, &noise);

    if (tail)
    {
        for (int second = 0; second < silentSeconds; ++second)
            renderSecond (*plugin, nullptr);
    }

    auto peak = 0.0f;

    for (auto _ : state)
        peak = renderSecond (*plugin, tail ? nullptr : &noise);

    state.counters["peak"] = peak;
    state.SetLabel ((juce::String (name) + (tail ? " tail" : " noise")).toStdString());
}

// The reverberation times are short so the tails fall below the smallest
// normal float (about -758 dB) within the silent seconds given.
const Settings ruruvivShort = {{"midRelease", 1.0f}, {"lowRelease", 1.0f}, {"dryWetMix", 100.0f}};
const Settings ririreduShort = {{"Decay", 0.1f}, {"Mix", 100.0f}};
const Settings dudirevoShort = {{"roomSize", 0.2f}, {"dryLevel", 0.0f}};

void ruruvivNoise (benchmark::State& state) { noiseOrTail (state, "RurUviv", ruruvivShort, false, 0); }
void ruruvivTail (benchmark::State& state) { noiseOrTail (state, "RurUviv", ruruvivShort, true, 20); }
void ririreduNoise (benchmark::State& state) { noiseOrTail (state, "RiriRedu", ririreduShort, false, 0); }
// The plate works in doubles, whose smallest normal is about -6150 dB: its
// slowest loop (the tank's allpasses) gets there after about 30 s.
void ririreduTail (benchmark::State& state) { noiseOrTail (state, "RiriRedu", ririreduShort, true, 40); }
void dudirevoNoise (benchmark::State& state) { noiseOrTail (state, "DudiRevo", dudirevoShort, false, 0); }
void dudirevoTail (benchmark::State& state) { noiseOrTail (state, "DudiRevo", dudirevoShort, true, 20); }

// The plate's engine on its own tail, with the processor's flush to zero
// or without it.
void plateEngineTail (benchmark::State& state)
{
    const auto flush = state.range (0) != 0;
    juce::ScopedNoDenormals noDenormals;

    if (! flush)
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);

    auto engine = std::make_unique<RiriReduEngine>();
    engine->setDecay (0.1);
    std::mt19937 random (3);
    std::uniform_real_distribution<double> noise (-0.5, 0.5);

    for (int i = 0; i < (int) sampleRate; ++i)
        engine->process (noise (random));

    for (int i = 0; i < 40 * (int) sampleRate; ++i)
        engine->process (0.0);

    for (auto _ : state)
    {
        auto sum = 0.0;

        for (int i = 0; i < (int) sampleRate; ++i)
        {
            engine->process (0.0);
            sum += engine->getLeft();
        }

        benchmark::DoNotOptimize (sum);
    }

    state.SetLabel (flush ? "flush to zero" : "denormals kept");
}
} // namespace

BENCHMARK (zamVerb)->Arg (256)->Arg (512)->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
BENCHMARK (ruruviv)->Arg (256)->Arg (512)->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
BENCHMARK (ririredu)->Arg (256)->Arg (512)->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
BENCHMARK (dudirevo)->Arg (256)->Arg (512)->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
BENCHMARK (ruruvivNoise)->Unit (benchmark::kMillisecond);
BENCHMARK (ruruvivTail)->Unit (benchmark::kMillisecond);
BENCHMARK (ririreduNoise)->Unit (benchmark::kMillisecond);
BENCHMARK (ririreduTail)->Unit (benchmark::kMillisecond);
BENCHMARK (dudirevoNoise)->Unit (benchmark::kMillisecond);
BENCHMARK (dudirevoTail)->Unit (benchmark::kMillisecond);
BENCHMARK (plateEngineTail)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
