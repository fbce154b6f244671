// Dudir Adiru beside Debian's ZamDelay (zam-plugins, VST3), the hosted one
// loaded through the program's plug-in manager as a layer would load it:
// CPU time to delay one second of stereo noise at 48 kHz in blocks of 256
// and 512.
// Both repeat at a quarter of a second with a fifth of feedback and half
// wet; the figure to read is the ratio of the two times (the time per
// iteration in milliseconds, divided by 10, is the share of one core in
// percent).
#include "common/TestFolders.h"

#include "HostedPluginBench.h"
#include "builtins/effects/dudiradiru/DudirAdiruProcessor.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "builtins/registry/BuiltinRegistry.h"
#include "hosting/PluginManager.h"

#include <benchmark/benchmark.h>

#include <tuple>

namespace
{
constexpr double rate = 48000.0;
const char* const zamDelayPath = "/usr/lib/vst3/ZamDelay.vst3";

void renderSeconds (benchmark::State& state, juce::AudioProcessor& effect)
{
    const auto blockSize = (int) state.range (0);
    effect.setRateAndBufferSizeDetails (rate, blockSize);
    effect.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> block (juce::jmax (2, effect.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    const int blocksPerSecond = (int) rate / blockSize;

    // The noise is made beforehand, so only the effects are timed.
    juce::AudioBuffer<float> noise (2, blocksPerSecond * blockSize);
    juce::Random random (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (ch, i, random.nextFloat() - 0.5f);

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            // Fresh input each block, so nothing decays into denormals.
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, noise, ch, b * blockSize, blockSize);

            effect.processBlock (block, midi);
        }
    }

    benchmark::DoNotOptimize (block.getSample (0, 0));
    effect.releaseResources();
}

void dudirAdiru (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root{"plexa-bench-delay"};
    setTestFolderEnvironment (root.getFile());

    const auto catalogue = makeBuiltinCatalogue();
    InternalPluginFormat format{catalogue};
    auto instance = format.createInstanceByName ("Dudir Adiru");
    auto& effect = dynamic_cast<DudirAdiruProcessor&> (*instance);
    auto& tree = effect.getParameterTree();
    auto set = [&tree] (const char* id, float value)
    {
        auto* parameter = tree.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    set (DudirAdiruParameters::syncModeId, 0.0f);
    set (DudirAdiruParameters::delayTimeLId, 0.125f);
    set (DudirAdiruParameters::delayTimeRId, 0.125f);
    set (DudirAdiruParameters::fbLeftId, 20.0f);
    set (DudirAdiruParameters::fbRightId, 20.0f);
    set (DudirAdiruParameters::dryWetMixId, 50.0f);

    renderSeconds (state, effect);
}

void zamDelay (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root{"plexa-bench-delay"};
    setTestFolderEnvironment (root.getFile());

    if (! juce::File (zamDelayPath).exists())
    {
        state.SkipWithError ("ZamDelay is not installed (Debian package zam-plugins)");
        return;
    }

    // What a scan would find, made known to the manager, which then creates
    // the instance the way a patch load does.
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> types;
    vst3.findAllTypesForFile (types, zamDelayPath);

    if (types.isEmpty())
    {
        state.SkipWithError ("ZamDelay.vst3 holds no plug-in JUCE can load");
        return;
    }

    juce::SharedResourcePointer<UserSettings> listSettings;
    const auto manager = PluginManager::shareFor (*listSettings);
    manager->knownList.addType (*types[0]);

    // The manager stores and re-reads its list when it hears of the change.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    bool created = false;
    juce::String error;
    auto plugin = manager->createMatchingPluginInstance (*types[0], created, error);

    if (plugin == nullptr)
    {
        state.SkipWithError (("ZamDelay did not load: " + error).toRawUTF8());
        return;
    }

    // Its own names and ranges: feedback and mix are fractions (0..1), the
    // time in milliseconds (the nearest step to 250 reads 249.0). A setting
    // it does not take stops the run rather than timing something else
    // (endless repeats, say).
    const std::tuple<const char*, float, float> settings[] = {
        {"Sync BPM", 0.0f, 0.01f},
        {"Time", 250.0f, 2.5f},
        {"Feedback", 0.2f, 0.005f},
        {"Dry/Wet", 0.5f, 0.005f},
    };

    for (const auto& [name, value, tolerance] : settings)
    {
        if (! HostedPluginBench::setByText (*plugin, name, value, tolerance))
        {
            juce::StringArray names;

            for (auto* parameter : plugin->getParameters())
                names.add (parameter->getName (64) + " = " + parameter->getCurrentValueAsText());

            state.SkipWithError (("ZamDelay has no setting " + juce::String (name) + " near " + juce::String (value) + "; it has: " + names.joinIntoString (", ")).toRawUTF8());
            return;
        }
    }

    // What it was set to, as it reads its settings itself.
    juce::String label = plugin->getName();

    for (auto* parameter : plugin->getParameters())
        for (const auto& setting : settings)
            if (parameter->getName (64).equalsIgnoreCase (std::get<0> (setting)))
                label << " " << parameter->getName (64) << "=" << parameter->getCurrentValueAsText();

    state.SetLabel (label.toStdString());
    renderSeconds (state, *plugin);
}
} // namespace

BENCHMARK (dudirAdiru)->Arg (256)->Arg (512)->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
BENCHMARK (zamDelay)->Arg (256)->Arg (512)->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
