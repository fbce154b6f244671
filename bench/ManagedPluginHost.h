#pragma once

// What the benchmarks that set built-ins beside hosted VST3 plug-ins share:
// every plug-in made through PluginManager's format manager (the host code
// that puts plug-ins into layers), prepared at 48 kHz in blocks of 512, and
// one second of the programme material processed per iteration.
#include "HostedPluginBench.h"
#include "common/TestFolders.h"

#include "builtins/framework/InternalPluginFormat.h"
#include "hosting/PluginManager.h"

#include <benchmark/benchmark.h>

namespace ManagedPluginHost
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The process's settings and plug-in list live in a temporary folder. One
// per run: a VST3 module built with DPF must be unloaded (with JUCE's
// shutdown) before the process exits, while its own static objects still
// live; unloaded from an exit handler it crashes.
struct Host
{
    explicit Host (const char* folderName)
        : root (folderName)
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
    TemporaryFolder root;
    std::unique_ptr<PluginManager> manager;
};

using Settings = std::vector<std::pair<const char*, float>>;

// Sets the plug-in's parameters by their texts, prepares it again (so no
// glide is under way) and processes one second of the programme material
// per iteration.
inline void run (benchmark::State& state, std::unique_ptr<juce::AudioPluginInstance> plugin, const char* what, const Settings& settings)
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
} // namespace ManagedPluginHost
