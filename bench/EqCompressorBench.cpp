// VoraVA beside Debian's ZamEQ2, and Rezuvada beside ZamComp (zam-plugins,
// VST3), all four made through PluginManager's format manager, the host code
// that puts plug-ins into layers: CPU time to process one second of stereo
// programme material at 48 kHz in blocks of 512. Each pair runs the same
// stimulus with like settings (four bands cutting and boosting; 4:1 at
// -20 dB with 10 ms attack and 80 ms release, hard knee). The figure to
// read is the ratio of the two times in a pair.
#include "HostedPluginBench.h"
#include "common/TestFolders.h"

#include "builtins/framework/InternalPluginFormat.h"
#include "hosting/PluginManager.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The process's settings and plug-in list live in a temporary folder. One
// per run: a VST3 module built with DPF must be unloaded (with JUCE's
// shutdown) before the process exits, while its own static objects still
// live; unloaded from an exit handler it crashes.
struct Host
{
    Host()
    {
        // The built-in format hands itself to the plug-in manager from a
        // static initialiser in its own file, which a program links only
        // when it names something of that file.
        [[maybe_unused]] const auto& linked = InternalPluginFormat::getPassThruDescription();

        setTestFolderEnvironment (root.getFile());
        manager = std::make_unique<PluginManager>();
    }

    std::unique_ptr<juce::AudioPluginInstance> create (const juce::PluginDescription& description)
    {
        juce::String error;
        auto plugin = manager->formatManager.createPluginInstance (description, sampleRate, blockSize, error);

        if (plugin != nullptr)
        {
            plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
            plugin->prepareToPlay (sampleRate, blockSize);
        }

        return plugin;
    }

    std::unique_ptr<juce::AudioPluginInstance> createBuiltIn (const juce::String& name)
    {
        for (auto& type : manager->builtInTypes)
            if (type.name == name)
                return create (type);

        return nullptr;
    }

    std::unique_ptr<juce::AudioPluginInstance> createVst3 (const juce::String& path)
    {
        for (auto* format : manager->formatManager.getFormats())
        {
            if (format->getName() != "VST3")
                continue;

            juce::OwnedArray<juce::PluginDescription> types;
            format->findAllTypesForFile (types, path);

            if (! types.isEmpty())
                return create (*types[0]);
        }

        return nullptr;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root{"plexa-bench-eq-comp"};
    std::unique_ptr<PluginManager> manager;
};

using Settings = std::vector<std::pair<const char*, float>>;

void run (benchmark::State& state, std::unique_ptr<juce::AudioPluginInstance> plugin, const char* what, const Settings& settings)
{
    if (plugin == nullptr)
    {
        state.SkipWithError ((juce::String ("cannot load ") + what).toRawUTF8());
        return;
    }

    for (auto& [name, value] : settings)
    {
        if (! HostedPluginBench::setByText (*plugin, name, value, 0.05f * juce::jmax (1.0f, std::abs (value))))
        {
            juce::StringArray names;

            for (auto* p : plugin->getParameters())
                names.add (p->getName (100));

            state.SkipWithError ((juce::String ("cannot set ") + name + " of " + what + "; it has " + names.joinIntoString (", ")).toRawUTF8());
            return;
        }
    }

    // Settings made, then prepared again, so no glide is under way.
    plugin->prepareToPlay (sampleRate, blockSize);

    const auto stimulus = HostedPluginBench::makeStimulus (sampleRate);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int start = 0; start + blockSize <= stimulus.getNumSamples(); start += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, stimulus, ch, start, blockSize);

            plugin->processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
    }

    state.SetLabel (what);
    plugin->releaseResources();
}

void voraVA (benchmark::State& state)
{
    Host host;
    run (state, host.createBuiltIn ("VoraVA"), "VoraVA", {{"lowShelfFreq", 120.0f}, {"lowShelfGain", 4.0f}, {"lowPeakFreq", 400.0f}, {"lowPeakGain", -6.0f}, {"highPeakFreq", 2500.0f}, {"highPeakGain", 5.0f}, {"highShelfFreq", 8000.0f}, {"highShelfGain", -3.0f}});
}

void zamEQ2 (benchmark::State& state)
{
    Host host;
    run (state, host.createVst3 ("/usr/lib/vst3/ZamEQ2.vst3"), "ZamEQ2", {{"Boost/Cut L", 4.0f}, {"Frequency L", 120.0f}, {"Boost/Cut 1", -6.0f}, {"Frequency 1", 400.0f}, {"Boost/Cut 2", 5.0f}, {"Frequency 2", 2500.0f}, {"Boost/Cut H", -3.0f}, {"Frequency H", 8000.0f}, {"Peaks ON", 1.0f}});
}

void rezuvada (benchmark::State& state)
{
    Host host;
    run (state, host.createBuiltIn ("Rezuvada"), "Rezuvada", {{"threshold", -20.0f}, {"ratio", 4.0f}, {"attack", 10.0f}, {"release", 80.0f}});
}

void zamComp (benchmark::State& state)
{
    Host host;
    run (state, host.createVst3 ("/usr/lib/vst3/ZamComp.vst3"), "ZamComp", {{"Threshold", -20.0f}, {"Ratio", 4.0f}, {"Attack", 10.0f}, {"Release", 80.0f}, {"Knee", 0.0f}});
}
} // namespace

BENCHMARK (voraVA)->Unit (benchmark::kMillisecond);
BENCHMARK (zamEQ2)->Unit (benchmark::kMillisecond);
BENCHMARK (rezuvada)->Unit (benchmark::kMillisecond);
BENCHMARK (zamComp)->Unit (benchmark::kMillisecond);
