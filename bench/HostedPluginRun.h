#pragma once

// What the benchmarks that set built-ins beside plug-ins loaded from files
// share: a host that makes both through PluginManager's format manager (the
// host code that puts plug-ins into layers), and the timed run of one second
// of stereo programme material at 48 kHz in blocks of the benchmark's
// argument (256 and 512 for the comparisons).
#include "HostedPluginBench.h"
#include "common/TestFolders.h"

#include "builtins/framework/InternalPluginFormat.h"
#include "builtins/registry/BuiltinRegistry.h"
#include "hosting/PluginManager.h"

#include <benchmark/benchmark.h>

namespace HostedPluginBench
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The process's settings and plug-in list live in a temporary folder. One
// per run: a VST3 module built with DPF must be unloaded (with JUCE's
// shutdown) before the process exits, while its own static objects still
// live; unloaded from an exit handler it crashes.
struct Host
{
    // Plug-ins are made for blocks of hostBlockSize: some (convolvers) set
    // their partitions up when made and stay idle when prepared for smaller
    // blocks later.
    explicit Host (const char* folderName, int hostBlockSize = blockSize)
        : root (folderName)
        , block (hostBlockSize)
    {
        setTestFolderEnvironment (root.getFile());
        settings = std::make_unique<UserSettings>();
        manager = std::make_unique<PluginManager> (*settings);
        builtIns = std::make_unique<PluginManager::ScopedBuiltIns> (*manager, builtInFormat);
    }

    ~Host() { builtIns.reset(); }

    std::unique_ptr<juce::AudioPluginInstance> create (const juce::PluginDescription& description)
    {
        juce::String error;
        auto plugin = manager->formatManager.createPluginInstance (description, sampleRate, block, error);

        if (plugin != nullptr)
        {
            plugin->setRateAndBufferSizeDetails (sampleRate, block);
            plugin->prepareToPlay (sampleRate, block);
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
    TemporaryFolder root;
    const int block;
    std::unique_ptr<UserSettings> settings;
    std::unique_ptr<PluginManager> manager;
    BuiltinCatalogue catalogue = makeBuiltinCatalogue();
    InternalPluginFormat builtInFormat{catalogue};
    std::unique_ptr<PluginManager::ScopedBuiltIns> builtIns;
};

using Settings = std::vector<std::pair<const char*, float>>;

// Sets each parameter by its text and prepares the plug-in again for blocks
// of the size given, so no glide is under way; false (the benchmark skipped
// with the reason) when the plug-in is missing or a setting cannot be made.
inline bool applySettings (benchmark::State& state, juce::AudioPluginInstance* plugin, const char* what, const Settings& settings, int block = blockSize)
{
    if (plugin == nullptr)
    {
        state.SkipWithError ((juce::String ("cannot load ") + what).toRawUTF8());
        return false;
    }

    for (auto& [name, value] : settings)
    {
        if (! setByText (*plugin, name, value, 0.05f * juce::jmax (1.0f, std::abs (value))))
        {
            juce::StringArray names;

            for (auto* p : plugin->getParameters())
                names.add (p->getName (100));

            state.SkipWithError ((juce::String ("cannot set ") + name + " of " + what + "; it has " + names.joinIntoString (", ")).toRawUTF8());
            return false;
        }
    }

    plugin->setRateAndBufferSizeDetails (sampleRate, block);
    plugin->prepareToPlay (sampleRate, block);
    return true;
}

// Renders the programme material through the plug-in once per iteration, in
// blocks of the benchmark's argument.
inline void run (benchmark::State& state, std::unique_ptr<juce::AudioPluginInstance> plugin, const char* what, const Settings& settings)
{
    const auto size = (int) state.range (0);

    if (! applySettings (state, plugin.get(), what, settings, size))
        return;

    const auto stimulus = makeStimulus (sampleRate);
    juce::AudioBuffer<float> block (2, size);
    juce::MidiBuffer midi;

    double sumOfSquares = 0.0, count = 0.0;

    for (auto _ : state)
    {
        sumOfSquares = count = 0.0;

        for (int start = 0; start + size <= stimulus.getNumSamples(); start += size)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, stimulus, ch, start, size);

            plugin->processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            const auto rms = (double) block.getRMSLevel (0, 0, size);
            sumOfSquares += rms * rms;
            count += 1.0;
        }
    }

    // The level of the last second's output: a plug-in that put out nothing
    // (or passed nothing on at this block size) shows here, not as speed.
    state.counters["outDb"] = count > 0.0 ? juce::Decibels::gainToDecibels (std::sqrt (sumOfSquares / count), -200.0) : -200.0;

    state.SetLabel (what);
    plugin->releaseResources();
}
} // namespace HostedPluginBench
