// What the host's automation of the knobs costs the audio thread: 8 knobs
// with 16 links each (layer levels and pans, built-in effects' parameters),
// two points of each knob per block, which the plug-in builds hand the
// engine with the block (MacroKnobs::queueHostPoint) and the engine lands
// in its layers, the block rendered whole; against the same patch without
// automation, rendered as whole blocks. The builds render a block in pieces,
// with the knobs' values taken before each, where the host changes other
// parameters with it: that costs what the points cost before.
#include "EngineBenchSetup.h"
#include "core/ParameterAddressing.h"
#include "engine/EngineRoot.h"
#include "engine/processor/PlexaProcessor.h"
#include "platform/RealtimeThreads.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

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

        for (auto* name : {"RurUviv", "Stereo Gain"})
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

// Each knob's value at the point of host block b.
float pointValue (int b, int knob, int point)
{
    return (float) ((b + 13 * knob + 50 * point) % 100) / 99.0f;
}

// One host block of the patch with two points of every knob, at its first
// sample and its middle, handed over with the block, as the plug-in builds
// hand them.
void renderWithPoints (PlexaProcessor& processor, int b, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    auto& knobs = processor.getMacroKnobs();
    midi.clear();

    for (int point = 0; point < 2; ++point)
        for (int k = 0; k < numKnobs; ++k)
            knobs.queueHostPoint (k, pointValue (b, k, point), point * buffer.getNumSamples() / 2);

    processor.processBlock (buffer, midi);
}

// One host block of the patch: whole, or in pieces with every knob moved
// before each where moves (two points of each knob a block in two pieces).
void renderHostBlock (PlexaProcessor& processor, int pieces, bool moves, int b, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    auto& knobs = processor.getMacroKnobs();
    midi.clear();

    for (int piece = 0; piece < pieces; ++piece)
    {
        if (moves)
            for (int k = 0; k < numKnobs; ++k)
                knobs.setFromHost (k, pointValue (b, k, piece));

        juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), 2, piece * blockSize / pieces, blockSize / pieces);
        processor.processBlock (part, midi);
    }
}

double median (std::vector<double> values)
{
    std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) values.size() / 2, values.end());
    return values[values.size() / 2];
}
} // namespace

// Arg 0: whole blocks, no automation; 1: every knob at two points a block;
// 2: the blocks split in two halves with no knob moved; 3: whole blocks with
// every knob moved at one point before each; 4: every knob at two points a
// block, rendered in two pieces with the knobs' values taken before each.
// The blocks render on a thread of their own, as a host's audio thread
// calls them: on the message thread the layers' graphs would also commit
// their edits there, a cost no host's audio thread pays (and more of it the
// more pieces a block is cut into). "landed" counts the blocks whose points
// landed in the layers.
static void bmKnobAutomation (benchmark::State& state)
{
    auto patch = makeLinkedPatch();
    auto& processor = *patch;
    // What a split alone costs (arg 2) and what moves alone cost (arg 3) tell
    // apart the two halves of the pieces' extra time (arg 4).
    const auto arg = state.range (0);
    const auto pieces = arg == 4 || arg == 2 ? 2 : 1;
    const auto moves = arg == 4 || arg == 3;

    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;
                           int b = 0;

                           for (auto _ : state)
                           {
                               if (arg == 1)
                                   renderWithPoints (processor, b++, buffer, midi);
                               else
                                   renderHostBlock (processor, pieces, moves, b++, buffer, midi);

                               benchmark::DoNotOptimize (buffer.getReadPointer (0));
                           } });
    audio.join();

    state.counters["links"] = numKnobs * linksPerKnob;
    state.counters["landed"] = processor.getNumBlocksCutInLayers();
}
BENCHMARK (bmKnobAutomation)->Arg (0)->Arg (1)->Arg (2)->Arg (3)->Arg (4)->Unit (benchmark::kMicrosecond);

// bmKnobAutomation's two cases (arg 0 and arg 1) measured in the same
// moments: two instances of the patch in one process, one rendered in whole
// blocks without points, one with two points of every knob a block handed
// over with it (arg 0: as the builds hand them; 1: in two pieces), take
// turns on one thread in bursts of blocks, the first of each round's two
// bursts changing from round to round. A shared machine's speed swings by
// tens of percent within seconds, more than what the points cost, so cases
// measured one after the other compare different machines; each round's two
// bursts see the same one. Every block of a burst counts: between bursts the
// thread pauses until the other instance's render threads have stopped
// polling for blocks (which would take a core from this one), so each burst's
// first blocks pay the wake-up of its instance's threads and caches the other
// instance filled. Bursts are long enough (about 20 ms) for that to be a
// percent or two of them: in bursts of 48 blocks the blocks after the first
// ten still took a third longer than blocks back to back.
// The time is the median round's block with points; "without_us" and
// "with_us" the median rounds' mean blocks, "ratio" the median of the rounds'
// ratios.
static void bmKnobAutomationInterleaved (benchmark::State& state)
{
    auto plainPatch = makeLinkedPatch();
    auto automatedPatch = makeLinkedPatch();
    const auto inPieces = state.range (0) != 0;
    constexpr int rounds = 40, blocksPerBurst = 256;
    // Longer than a render thread polls for the next block.
    constexpr auto pause = std::chrono::milliseconds (3);

    for (auto _ : state)
    {
        std::vector<double> without, with, ratios;

        std::thread audio ([&]
                           {
                               juce::AudioBuffer<float> buffer (2, blockSize);
                               juce::MidiBuffer midi;
                               int b = 0;

                               auto burst = [&] (bool automated)
                               {
                                   std::this_thread::sleep_for (pause);
                                   const auto start = std::chrono::steady_clock::now();

                                   for (int i = 0; i < blocksPerBurst; ++i)
                                   {
                                       if (automated && ! inPieces)
                                           renderWithPoints (*automatedPatch, b + i, buffer, midi);
                                       else
                                           renderHostBlock (automated ? *automatedPatch : *plainPatch, automated ? 2 : 1, automated, b + i, buffer, midi);
                                   }

                                   benchmark::DoNotOptimize (buffer.getReadPointer (0));
                                   return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / blocksPerBurst;
                               };

                               for (int round = 0; round < rounds; ++round, b += blocksPerBurst)
                               {
                                   const auto automatedFirst = round % 2 == 1;
                                   const auto first = burst (automatedFirst);
                                   const auto second = burst (! automatedFirst);
                                   without.push_back (automatedFirst ? second : first);
                                   with.push_back (automatedFirst ? first : second);
                                   ratios.push_back (with.back() / without.back());
                               } });
        audio.join();

        state.SetIterationTime (median (with));
        state.counters["without_us"] = median (without) * 1.0e6;
        state.counters["with_us"] = median (with) * 1.0e6;
        state.counters["ratio"] = median (ratios);
    }

    state.counters["links"] = numKnobs * linksPerKnob;
}
BENCHMARK (bmKnobAutomationInterleaved)->Arg (0)->Arg (1)->Iterations (1)->UseManualTime()->Unit (benchmark::kMicrosecond);

// bmKnobAutomation's patch played live: cycles of a block at their real-time
// pace on a real-time thread, as a host's audio thread plays them, whole with
// no automation (arg 0), with two points of every knob handed over with it
// (arg 2), or in two pieces with every knob moved before each (arg 1). The
// time is the audio thread's median per cycle (all its pieces; a loaded
// machine holds up a few cycles by milliseconds), once the pace is learnt:
// between the pieces of a cycle the render threads must not fall asleep and
// be woken again.
static void bmKnobAutomationPaced (benchmark::State& state)
{
    auto patch = makeLinkedPatch();
    auto& processor = *patch;
    auto& knobs = processor.getMacroKnobs();
    const auto withPoints = state.range (0) == 2;
    const auto moves = state.range (0) == 1;
    const auto pieces = moves ? 2 : 1;
    // PLEXA_PACED_BLOCKS overrides the cycles (the smoke run renders a few).
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("PLEXA_PACED_BLOCKS", {}).getIntValue();
    const auto cyclesPerRound = fromEnvironment > 0 ? fromEnvironment : 400;
    const auto learnt = cyclesPerRound / 4;
    int b = 0;

    for (auto _ : state)
    {
        std::vector<double> took;
        took.reserve (cyclesPerRound);
        auto realtime = false;
        // The wake-ups of the render threads in the cycles timed.
        auto wakeUps = 0;

        std::thread audio ([&]
                           {
                               realtime = RealtimeThreads::makeCurrentThreadRealtime();
                               juce::AudioBuffer<float> buffer (2, blockSize);
                               juce::MidiBuffer midi;
                               const auto period = std::chrono::microseconds ((int) std::lround (1.0e6 * blockSize / rate));
                               auto due = std::chrono::steady_clock::now();

                               for (int c = 0; c < cyclesPerRound; ++c, ++b)
                               {
                                   due += period;
                                   std::this_thread::sleep_until (due);
                                   const auto start = std::chrono::steady_clock::now();

                                   if (withPoints)
                                       renderWithPoints (processor, b, buffer, midi);

                                   for (int piece = 0; piece < pieces && ! withPoints; ++piece)
                                   {
                                       if (moves)
                                           for (int k = 0; k < numKnobs; ++k)
                                               knobs.setFromHost (k, pointValue (b, k, piece));

                                       juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), 2, piece * blockSize / pieces, blockSize / pieces);
                                       midi.clear();
                                       processor.processBlock (part, midi);
                                   }

                                   if (c == learnt)
                                       wakeUps = processor.getLayers().getNumRenderWakeUps();

                                   if (c >= learnt)
                                       took.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
                               }

                               wakeUps = processor.getLayers().getNumRenderWakeUps() - wakeUps;
                               RealtimeThreads::setCurrentThreadScheduling (0); });
        audio.join();
        state.counters["wakes_per_cycle"] = (double) wakeUps / (cyclesPerRound - learnt);

        if (! realtime)
        {
            state.SkipWithError ("no real-time scheduling here");
            break;
        }

        std::nth_element (took.begin(), took.begin() + (std::ptrdiff_t) took.size() / 2, took.end());
        state.SetIterationTime (took[took.size() / 2]);
    }

    state.counters["links"] = numKnobs * linksPerKnob;
}
BENCHMARK (bmKnobAutomationPaced)->Arg (0)->Arg (1)->Arg (2)->Iterations (1)->UseManualTime()->Unit (benchmark::kMicrosecond);

// The automated instance of bmKnobAutomation (two points of every knob a
// block, all knobs at one value) rendered on a thread of its own, alone
// (arg 0) or while a second instance in the process loads a patch over and
// over on the message thread (arg 1): the time is the automated instance's
// mean block (its rendering thread's wall time per block); "landed_pct" the
// share of its knob moves whose link held the knob's value right after the
// move's piece, "loads" the second instance's loads per second meanwhile.
static void bmKnobAutomationBesideLoads (benchmark::State& state)
{
    auto patch = makeLinkedPatch();
    auto& processor = *patch;
    auto& knobs = processor.getMacroKnobs();
    const auto withLoads = state.range (0) != 0;

    auto loading = makeLinkedPatch();
    juce::MemoryBlock loadingPatch;
    loading->getStateInformation (loadingPatch);

    const auto links = knobs.getMacroLinks (0)->getSnapshot();
    auto& link = *links->front();
    const auto target = resolveParameterTarget (processor, link.getParamPath());
    auto heldValue = [&target]
    {
        return target.myParameter != nullptr ? target.myParameter->getValue() : target.pluginParameter->getValue();
    };

    constexpr int blocksPerRound = 1000;
    int b = 0;

    for (auto _ : state)
    {
        std::atomic<bool> done{false};
        double blockSeconds = 0.0;
        int moves = 0, landed = 0, loads = 0;
        const auto start = std::chrono::steady_clock::now();

        std::thread audio ([&]
                           {
                               juce::AudioBuffer<float> buffer (2, blockSize);
                               juce::MidiBuffer midi;

                               for (int round = 0; round < blocksPerRound; ++round, ++b)
                               {
                                   for (int piece = 0; piece < 2; ++piece)
                                   {
                                       const auto blockStart = std::chrono::steady_clock::now();
                                       // Every knob to one value: links of several knobs share
                                       // targets, and with one value (and one curve) whichever
                                       // lands last leaves what knob 0's link gives.
                                       const auto knob0 = (float) ((b + 50 * piece) % 100) / 99.0f;

                                       for (int k = 0; k < numKnobs; ++k)
                                           knobs.setFromHost (k, knob0);

                                       juce::AudioBuffer<float> half (buffer.getArrayOfWritePointers(), 2, piece * blockSize / 2, blockSize / 2);
                                       midi.clear();
                                       processor.processBlock (half, midi);
                                       blockSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - blockStart).count();

                                       ++moves;

                                       if (std::abs (heldValue() - link.evaluate (knob0)) < 1.0e-6f)
                                           ++landed;
                                   }
                               }

                               done.store (true); });

        while (! done.load())
        {
            if (withLoads)
            {
                loading->setStateInformation (loadingPatch.getData(), (int) loadingPatch.getSize());
                ++loads;
            }
            else
            {
                std::this_thread::yield();
            }
        }

        audio.join();
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (blockSeconds / blocksPerRound);
        state.counters["landed_pct"] = 100.0 * landed / juce::jmax (1, moves);
        state.counters["loads"] = benchmark::Counter (loads / seconds);
    }

    state.counters["links"] = numKnobs * linksPerKnob;
}
BENCHMARK (bmKnobAutomationBesideLoads)->Arg (0)->Arg (1)->Iterations (3)->UseManualTime()->Unit (benchmark::kMicrosecond);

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
