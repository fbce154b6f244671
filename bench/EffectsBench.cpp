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

const char* const effectNames[] = {"Stereo Gain", "Vidir Avuvuv", "ZeradaZid", "Vodu Rever", "DizoVaz"};

void renderOneSecond (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root{"plexa-bench-effects"};
    setTestFolderEnvironment (root.getFile());

    const auto* name = effectNames[state.range (0)];
    state.SetLabel (name);

    const auto catalogue = makeBuiltinCatalogue();
    InternalPluginFormat format{catalogue};
    auto effect = format.createInstanceByName (name);

    // Away from the defaults: gains that ramp and fold to mono, full depth
    // and feedback for the delays, both of DizoVaz's filters in use.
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

BENCHMARK (renderOneSecond)->DenseRange (0, (int) std::size (effectNames) - 1)->Unit (benchmark::kMillisecond);

namespace
{
// What a host pays to ask an effect for its tail: every effect with a
// tail worth working out, at the settings that make it longest (its
// resonance, feedback and decay at their ends). The time per call.
const std::pair<const char*, std::vector<std::pair<const char*, float>>> tailSettings[] = {
    {"ZeradaZid", {{"feedback", 99.5f}, {"modDepth", 0.0f}}},
    {"Zozedarada", {{"highPassFreq", 20.0f}, {"highPassStages", 4.0f}, {"lowPassFreq", 20.0f}, {"lowPassStages", 4.0f}}},
    {"VoraVA", {{"lowPeakFreq", 20.0f}, {"lowPeakQ", 20.0f}, {"lowPeakGain", 12.0f}, {"highShelfFreq", 20.0f}, {"highShelfQ", 20.0f}, {"highShelfGain", 12.0f}}},
    {"ZavoroDuz", {{"filterType", 5.0f}, {"filterStages", 3.0f}, {"filterFreq", 20.0f}, {"filterQ", 20.0f}, {"filterGain", 12.0f}}},
    {"DizoVaz", {{"postFilterType", 1.0f}, {"postFilterStages", 3.0f}, {"postFilterFreq", 20.0f}, {"postFilterQ", 12.0f}}},
    {"Dudir Adiru", {{"fbLeft", 99.5f}, {"fbRight", 99.5f}, {"filterType", 6.0f}, {"filterGain", 12.0f}}},
    {"ViravIze", {{"feedback", 99.0f}, {"notchWidth", 10.0f}}},
    {"VazarEDOR", {{"numStages", 10.0f}, {"feedback", 99.0f}, {"resonance", 10.0f}}},
    {"VazarEDOR", {{"numStages", 10.0f}, {"feedback", 99.0f}, {"resonance", 10.0f}, {"lfoRate", 0.0f}, {"depth", 0.0f}}},
    {"RurUviv", {{"lowRelease", 10.0f}, {"midRelease", 10.0f}}},
    {"RiriRedu", {{"decay", 0.95f}}},
    {"ZeVove", {{"decay", 1.0f}, {"roomSize", 1.0f}}},
};

void tailLength (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root{"plexa-bench-effects"};
    setTestFolderEnvironment (root.getFile());

    const auto& [name, settings] = tailSettings[state.range (0)];
    state.SetLabel (name);

    const auto catalogue = makeBuiltinCatalogue();
    InternalPluginFormat format{catalogue};
    auto effect = format.createInstanceByName (name);

    for (const auto& [id, value] : settings)
        for (auto* parameter : effect->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
                ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));

    effect->setRateAndBufferSizeDetails (rate, blockSize);
    effect->prepareToPlay (rate, blockSize);

    for (auto _ : state)
        benchmark::DoNotOptimize (effect->getTailLengthSeconds());
}
} // namespace

BENCHMARK (tailLength)->DenseRange (0, (int) std::size (tailSettings) - 1)->Unit (benchmark::kMicrosecond);
