// Vendrix beside Debian's ZaMaximX2 (both VST2, loaded through the same JUCE
// hosting): CPU time to limit one second of stereo 48 kHz program material,
// processed in blocks of 512. Both run the same stimulus at the same
// threshold and ceiling; the figure to read is the ratio of the two times.
// (ZaMaximX2 has no inter-sample-peak detection; Vendrix with it on is shown
// for its own cost.)
#include "HostedPluginBench.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr float thresholdDb = -12.0f;
constexpr float ceilingDb = -0.3f;

std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& path)
{
    static juce::ScopedJuceInitialiser_GUI juce;
    juce::VSTPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, path);

    if (types.isEmpty())
        return nullptr;

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (plugin != nullptr)
        plugin->prepareToPlay (sampleRate, blockSize);

    return plugin;
}

void runLimiter (benchmark::State& state, const juce::String& path, const char* thresholdName, const char* ceilingName, int switchOn = -1)
{
    auto plugin = load (path);

    if (plugin == nullptr)
    {
        state.SkipWithError (("cannot load " + path).toRawUTF8());
        return;
    }

    // The two plug-ins scale their faders differently.
    if (! HostedPluginBench::setByText (*plugin, thresholdName, thresholdDb, 0.05f) || ! HostedPluginBench::setByText (*plugin, ceilingName, ceilingDb, 0.05f))
    {
        state.SkipWithError ("cannot set the threshold and ceiling");
        return;
    }

    if (switchOn >= 0)
        plugin->getParameters()[switchOn]->setValue (1.0f);

    const auto stimulus = HostedPluginBench::makeStimulus (sampleRate);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int start = 0; start + blockSize <= stimulus.getNumSamples(); start += blockSize)
        {
            block.copyFrom (0, 0, stimulus, 0, start, blockSize);
            block.copyFrom (1, 0, stimulus, 1, start, blockSize);
            plugin->processBlock (block, midi);
        }

        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.counters["x realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    plugin->releaseResources();
}

void bmVendrix (benchmark::State& state)
{
    runLimiter (state, VENDRIX_PLUGIN_FILE, "Thresh", "Output");
}

void bmVendrixWithIspDetection (benchmark::State& state)
{
    runLimiter (state, VENDRIX_PLUGIN_FILE, "Thresh", "Output", 3);
}

void bmZaMaximX2 (benchmark::State& state)
{
    runLimiter (state, "/usr/lib/vst/ZaMaximX2-vst.so", "Threshold", "Output Ceiling");
}
} // namespace

// One iteration is one second of stereo 48 kHz audio.
BENCHMARK (bmVendrix)->Unit (benchmark::kMillisecond);
BENCHMARK (bmVendrixWithIspDetection)->Unit (benchmark::kMillisecond);
BENCHMARK (bmZaMaximX2)->Unit (benchmark::kMillisecond);
