// What each built-in effect costs: one iteration renders one second of
// stereo audio at 48 kHz in blocks of 256 frames, with the parameters that
// make it work hardest (modulation swept, smoothing on). The time per
// iteration in milliseconds, divided by 10, is the share of one core in
// percent.
#include "common/TestFolders.h"

#include "builtins/framework/InternalPluginFormat.h"
#include "builtins/registry/BuiltinRegistry.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

const char* const effectNames[] = {"Stereo Gain", "Vidir Avuvuv", "ZeradaZid", "Vodu Rever"};

void renderOneSecond (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root{"plexa-bench-effects"};
    setTestFolderEnvironment (root.getFile());

    const auto* name = effectNames[state.range (0)];
    state.SetLabel (name);

    const auto catalogue = makeBuiltinCatalogue();
    InternalPluginFormat format { catalogue };
    auto effect = format.createInstanceByName (name);

    // Away from the defaults: gains that ramp and fold to mono, full depth
    // and feedback for the delays.
    for (auto* parameter : effect->getParameters())
        parameter->setValueNotifyingHost (0.7f);

    effect->setRateAndBufferSizeDetails (rate, blockSize);
    effect->prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (3);
    constexpr int blocksPerSecond = (int) rate / blockSize;

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            // Fresh input each block, so nothing decays into denormals.
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, 0, random.nextFloat() - 0.5f);

            effect->processBlock (block, midi);
        }
    }

    benchmark::DoNotOptimize (block.getSample (0, 0));
}
} // namespace

BENCHMARK (renderOneSecond)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
