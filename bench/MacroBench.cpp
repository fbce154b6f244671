// What the host's automation of the knobs costs the audio thread: 8 knobs
// with 16 links each (layer levels and pans, built-in effects' parameters),
// two points of each knob per block, which the VST 3 module renders as two
// pieces with the knobs' values taken before each; against the same patch
// without automation, rendered as whole blocks.
#include "EngineBenchSetup.h"
#include "core/ParameterAddressing.h"
#include "engine/EngineRoot.h"
#include "engine/PlexaProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int numKnobs = 8, linksPerKnob = 16;

// The default patch with two more Sine layers, each layer with RurUviv and
// Stereo Gain as inserts, and every knob linked to 16 parameters among
// them.
std::unique_ptr<PlexaProcessor> makeLinkedPatch()
{
    initialiseEngineBench();
    auto processor = std::make_unique<PlexaProcessor> (PlexaProcessor::Mode::plugin);
    auto& commands = processor->getLayerCommands();
    auto& builtins = processor->getRoot().getBuiltinFormat();

    for (int i = 0; i < 2; ++i)
        processor->getLayers().activate (*commands.createNewInstrumentLayerWithPlugin (builtins.createInstanceByName ("Sine Wave Synth"), 1.0f, 0.5f));

    juce::StringArray paths;

    for (int l = 0; l < processor->getLayers().getInstrumentLayers().size(); ++l)
    {
        auto& layer = *processor->getLayers().getInstrumentLayers()[l];
        const auto prefix = "inst/" + juce::String (l + 1) + "/";
        paths.add (prefix + "mixLevel");
        paths.add (prefix + "panPos");

        int slot = 1;

        for (auto* name : { "RurUviv", "Stereo Gain" })
        {
            auto effect = builtins.createInstanceByName (name);
            auto* raw = effect.get();
            layer.addAudioInsert (std::move (effect), nullptr, false);

            for (int p = 0; p < raw->getParameters().size(); ++p)
                paths.add (prefix + "effect/" + juce::String (slot) + "/" + getParameterPathName (raw, p));

            ++slot;
        }
    }

    auto& knobs = processor->getMacroKnobs();

    for (int k = 0; k < numKnobs; ++k)
        for (int l = 0; l < linksPerKnob; ++l)
        {
            const auto& path = paths[(k * linksPerKnob + l) % paths.size()];
            knobs.getMacroLinks (k)->add (std::make_unique<MacroLink> (processor->getParameterPaths().getLayerForPath (path), path));
        }

    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    processor->processBlock (buffer, midi);

    for (int i = 0; i < 100; ++i)
    {
        midi.clear();
        processor->processBlock (buffer, midi);
    }

    return processor;
}
} // namespace

// Arg 0: whole blocks, no automation; 1: every knob at two points a block.
static void bmKnobAutomation (benchmark::State& state)
{
    auto patch = makeLinkedPatch();
    auto& processor = *patch;
    auto& knobs = processor.getMacroKnobs();
    const auto automated = state.range (0) != 0;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int b = 0;

    for (auto _ : state)
    {
        midi.clear();

        if (! automated)
        {
            processor.processBlock (buffer, midi);
        }
        else
        {
            for (int piece = 0; piece < 2; ++piece)
            {
                for (int k = 0; k < numKnobs; ++k)
                    knobs.setFromHost (k, (float) ((b + 13 * k + 50 * piece) % 100) / 99.0f);

                juce::AudioBuffer<float> half (buffer.getArrayOfWritePointers(), 2, piece * blockSize / 2, blockSize / 2);
                processor.processBlock (half, midi);
            }
        }

        ++b;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["links"] = numKnobs * linksPerKnob;
}
BENCHMARK (bmKnobAutomation)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// The audio thread's own work for that automation alone, per block: the two
// points of every knob taken and their 128 links set (through the targets
// resolved ahead), without rendering.
static void bmKnobLinkDrive (benchmark::State& state)
{
    auto patch = makeLinkedPatch();
    auto& processor = *patch;
    auto& knobs = processor.getMacroKnobs();
    auto& paths = processor.getParameterPaths();
    int b = 0;

    for (auto _ : state)
    {
        for (int piece = 0; piece < 2; ++piece)
        {
            for (int k = 0; k < numKnobs; ++k)
                knobs.setFromHost (k, (float) ((b + 13 * k + 50 * piece) % 100) / 99.0f);

            paths.applyRealtimeChanges();
        }

        ++b;
    }

    state.counters["links"] = numKnobs * linksPerKnob;
}
BENCHMARK (bmKnobLinkDrive)->Unit (benchmark::kMicrosecond);
