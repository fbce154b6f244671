// RuvozEdod and ZeVove beside Debian's ZamVerb (zam-plugins, VST3; its run is
// in ReverbBench.cpp), all made through PluginManager's format manager: CPU time to process one second of
// stereo programme material at 48 kHz in blocks of 256 and 512, each at its default
// settings. The figure to read is each reverb's time over ZamVerb's.
//
// Then the cost of a tail: each reverb renders a second of noise, then
// silence until its tail has decayed far below the smallest normal float
// (where, without flush-to-zero, its lines would hold subnormal numbers);
// the timed seconds of that silence should cost no more than seconds of
// noise. The bare engines, run without the processors' flush-to-zero, show
// what the flush saves.
#include "HostedPluginRun.h"

#include "builtins/effects/ruvozedod/RuvozEdodEngine.h"
#include "builtins/effects/zevove/ZeVoveEngine.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
using HostedPluginBench::blockSize;
using HostedPluginBench::run;
using HostedPluginBench::sampleRate;

// One per benchmark (see HostedPluginBench::Host).
constexpr const char* hostFolder = "plexa-bench-reverb-rooms";

void ruvozEdod (benchmark::State& state)
{
    HostedPluginBench::Host host (hostFolder, (int) state.range (0));
    run (state, host.createBuiltIn ("RuvozEdod"), "RuvozEdod", {});
}

void zeVove (benchmark::State& state)
{
    HostedPluginBench::Host host (hostFolder, (int) state.range (0));
    run (state, host.createBuiltIn ("ZeVove"), "ZeVove", {});
}

//==============================================================================
// One second of full-scale white noise, stereo.
juce::AudioBuffer<float> noiseSecond()
{
    juce::AudioBuffer<float> buffer (2, (int) sampleRate);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, noise (random));

    return buffer;
}

// Renders source (one second) through render in blocks, as often as asked.
template <typename Render>
void renderSeconds (const juce::AudioBuffer<float>& source, int seconds, Render&& render)
{
    juce::AudioBuffer<float> block (2, blockSize);

    for (int s = 0; s < seconds; ++s)
    {
        for (int start = 0; start + blockSize <= source.getNumSamples(); start += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, source, ch, start, blockSize);

            render (block);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
    }
}

// Runs render on a second of noise, then either on noise throughout or on
// the silence after decaySeconds of silence have taken the tail into the
// subnormal range.
template <typename Render>
void runTailOrNoise (benchmark::State& state, int decaySeconds, bool tail, Render&& render, const juce::String& label)
{
    const auto noise = noiseSecond();
    juce::AudioBuffer<float> silence (2, (int) sampleRate);
    silence.clear();

    renderSeconds (noise, 1, render);

    if (tail)
        renderSeconds (silence, decaySeconds, render);

    for (auto _ : state)
        renderSeconds (tail ? silence : noise, 1, render);

    state.SetLabel ((label + (tail ? ", decayed tail" : ", noise")).toStdString());
}

// The effect, fully wet so that the tail is all that is heard.
void runEffectTailOrNoise (benchmark::State& state, const char* name, int decaySeconds, bool tail)
{
    HostedPluginBench::Host host (hostFolder);
    auto plugin = host.createBuiltIn (name);

    if (plugin == nullptr)
    {
        state.SkipWithError ((juce::String ("cannot load ") + name).toRawUTF8());
        return;
    }

    for (auto* p : plugin->getParameters())
        if (p->getName (100) == "dryWetMix")
            p->setValueNotifyingHost (1.0f);

    juce::MidiBuffer midi;
    runTailOrNoise (
        state, decaySeconds, tail, [&] (juce::AudioBuffer<float>& block)
        { plugin->processBlock (block, midi); },
        name);
}

// Two seconds are timed (the tail goes on decaying while it is measured,
// and leaves the subnormal range for zero within a few seconds).
// RuvozEdod's default feedback loses about 45 dB a second: 17 s after the
// noise about a third of its line samples would be subnormal without the
// flush. ZeVove's default decay loses about 15 dB a second, but the tiny
// offsets its filters add keep its tank at about 1e-25, never subnormal.
void ruvozEdodNoise (benchmark::State& state) { runEffectTailOrNoise (state, "RuvozEdod", 0, false); }
void ruvozEdodTail (benchmark::State& state) { runEffectTailOrNoise (state, "RuvozEdod", 17, true); }
void zeVoveNoise (benchmark::State& state) { runEffectTailOrNoise (state, "ZeVove", 0, false); }
void zeVoveTail (benchmark::State& state) { runEffectTailOrNoise (state, "ZeVove", 55, true); }

//==============================================================================
// The bare engines on the same material without flush-to-zero: what the
// processors' flush saves. The counter "subnormals" tells how many samples
// of the lines were subnormal numbers at the end.
double subnormalsIn (const float* values, size_t count)
{
    return (double) std::count_if (values, values + count, [] (float v)
                                   { return std::fpclassify (v) == FP_SUBNORMAL; });
}

void cVerbEngine (benchmark::State& state, bool tail)
{
    // A hosted plug-in run before on this thread may have left the flush on.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);

    auto host = createDspHostInfo();
    host.setSampleRate (sampleRate);
    auto engine = RuvozEdodEngine::create (host);
    engine->feedback = 0.7f;

    runTailOrNoise (
        state, 17, tail, [&] (juce::AudioBuffer<float>& block)
        {
                              auto* left = block.getWritePointer (0);
                              auto* right = block.getWritePointer (1);

                              for (int i = 0; i < block.getNumSamples(); ++i)
                                  engine->compute (left + i, right + i, left + i, right + i); },
        "RuvozEdodEngine without flush-to-zero");

    state.counters["subnormals"] = subnormalsIn (engine->block.get(), engine->blockBytes / sizeof (float));
}

void lVerbEngine (benchmark::State& state, bool tail)
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);

    auto engine = std::make_unique<ZeVoveEngine>();
    engine->sampleRate = (float) sampleRate;
    engine->filterUpdateInterval = 48;
    engine->setParameter (3, 0.75f);
    engine->setParameter (5, 0.8f);
    engine->setParameter (7, 1.0f);
    engine->reset();

    runTailOrNoise (
        state, 55, tail, [&] (juce::AudioBuffer<float>& block)
        {
                              float* channels[] = {block.getWritePointer (0), block.getWritePointer (1)};
                              engine->process (channels, channels, block.getNumSamples()); },
        "ZeVoveEngine without flush-to-zero");

    double subnormals = 0.0;

    for (auto& line : engine->tankDelays)
        subnormals += subnormalsIn (line.buffer, ZeVoveEngine::capacity);

    for (auto& line : engine->tankAllpasses)
        subnormals += subnormalsIn (line.buffer, ZeVoveEngine::capacity);

    state.counters["subnormals"] = subnormals;
}

void cVerbEngineNoise (benchmark::State& state) { cVerbEngine (state, false); }
void cVerbEngineTail (benchmark::State& state) { cVerbEngine (state, true); }
void lVerbEngineNoise (benchmark::State& state) { lVerbEngine (state, false); }
void lVerbEngineTail (benchmark::State& state) { lVerbEngine (state, true); }
} // namespace

BENCHMARK (ruvozEdod)->Arg (256)->Arg (512)->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
BENCHMARK (zeVove)->Arg (256)->Arg (512)->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
BENCHMARK (ruvozEdodNoise)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (ruvozEdodTail)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (zeVoveNoise)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (zeVoveTail)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (cVerbEngineNoise)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (cVerbEngineTail)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (lVerbEngineNoise)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (lVerbEngineTail)->Unit (benchmark::kMillisecond)->Iterations (2);
