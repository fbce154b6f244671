// Vendrix beside Debian's ZaMaximX2 (both VST2, loaded through the same JUCE
// hosting): CPU time to limit one second of stereo 48 kHz program material,
// processed in blocks of 512. Both run the same stimulus at the same
// threshold and ceiling; the figure to read is the ratio of the two times.
// (ZaMaximX2 has no inter-sample-peak detection; Vendrix with it on is shown
// for its own cost.)
#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <random>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr float thresholdDb = -12.0f;
constexpr float ceilingDb = -0.3f;

// Program material: a bass line and chords swelling in level, with noise
// bursts like drum hits on top, peaking well above the threshold.
juce::AudioBuffer<float> makeStimulus()
{
    juce::AudioBuffer<float> buffer (2, (int) sampleRate);
    std::mt19937 random (42);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double twoPi = juce::MathConstants<double>::twoPi;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        auto t = i / sampleRate;
        auto swell = 0.5 + 0.3 * std::sin (twoPi * 0.7 * t);
        auto hit = std::exp (-30.0 * std::fmod (t, 0.25)) * 0.8;

        for (int ch = 0; ch < 2; ++ch)
        {
            auto tone = 0.6 * std::sin (twoPi * 55.0 * t + ch) + 0.3 * std::sin (twoPi * (440.0 + 3.0 * ch) * t)
                        + 0.2 * std::sin (twoPi * 659.3 * t);
            buffer.setSample (ch, i, (float) (swell * tone + hit * noise (random)));
        }
    }

    return buffer;
}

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

// Sets a parameter by name to the normalised value whose text shows the
// decibel value asked for (the two plug-ins scale their faders differently).
bool setDecibels (juce::AudioPluginInstance& plugin, const juce::String& name, float decibels)
{
    for (auto* p : plugin.getParameters())
    {
        if (! p->getName (100).equalsIgnoreCase (name))
            continue;

        auto best = 0.0f, bestError = 1.0e9f;

        for (int step = 0; step <= 3000; ++step)
        {
            p->setValue ((float) step / 3000.0f);
            auto error = std::abs (p->getCurrentValueAsText().getFloatValue() - decibels);

            if (error < bestError)
            {
                bestError = error;
                best = (float) step / 3000.0f;
            }
        }

        p->setValue (best);
        return bestError < 0.05f;
    }

    return false;
}

void runLimiter (benchmark::State& state, const juce::String& path, const char* thresholdName, const char* ceilingName, int switchOn = -1)
{
    auto plugin = load (path);

    if (plugin == nullptr)
    {
        state.SkipWithError (("cannot load " + path).toRawUTF8());
        return;
    }

    if (! setDecibels (*plugin, thresholdName, thresholdDb) || ! setDecibels (*plugin, ceilingName, ceilingDb))
    {
        state.SkipWithError ("cannot set the threshold and ceiling");
        return;
    }

    if (switchOn >= 0)
        plugin->getParameters()[switchOn]->setValue (1.0f);

    const auto stimulus = makeStimulus();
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
