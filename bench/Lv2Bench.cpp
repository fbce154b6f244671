// LV2 hosting as a user pays for it:
//  - bmLv2Scan: the scanner program Veltrop scanning a folder of LV2
//    bundles from a fresh plug-in list (each plug-in described and made
//    once), in milliseconds per bundle and per plug-in. The folder is
//    Debian's /usr/lib/lv2 where it has plug-ins, else the tests' own.
//  - bmLspCompressorLayer: one layer of the engine (a Sine Wave Synth
//    playing a chord through LSP's stereo compressor as its audio insert),
//    with the compressor as LV2 and as VST2, in alternating rounds of 10 s of
//    audio in 256-frame blocks: the whole process's CPU time (every thread)
//    per second of audio for each, and their ratio (goal: LV2 at most 1.1
//    times VST2).
//  - bmLoadPatchWithEightLv2Inserts: a patch whose layer holds 8 LV2 inserts
//    (LSP's stereo compressor, else the test gain), loaded as a host hands
//    the engine its state.
//  - bmLv2StateCheck: the check every LV2 state from outside passes before
//    the framework's host reads it, on a state of 1 MB (ports, a long text
//    as a synth keeps its patch, and many small properties of every kind),
//    in milliseconds per state.
//  - bmLoadPatchWithLv2State: a patch whose LV2 plug-in has a large state,
//    loaded as a host hands the engine its state: /0 the test gain as an
//    insert with a hostile state of 1 MB (a prefix of 100 KB used 150,000
//    times: 15 GB once expanded, refused), /1 ZynAddSubFX as a layer's
//    instrument with its own state (the biggest of its programs', its patch
//    as text: about 450 KB).
//  - bmMakeLv2PluginBeside80Bundles: making the test gain through a fresh
//    LV2 format with 80 bundles on LV2_PATH (the gain's and 79 others, each
//    declaring a plug-in in a manifest of 40 KB): /0 with no record of the
//    scanner's (every manifest read), /1 with the scanner's record of the
//    bundles (the gain's manifest read alone).
//  - bmMakeDebianLv2Plugin: making one of Debian's LV2 plug-ins through a
//    fresh LV2 format, its bundles known from the scanner's record: /0
//    ZynAddSubFX (with its presets' bundle), /1 LSP's stereo compressor (a
//    bundle of 135 data files), /2 Calf's Monosynth, /3 MDA's Piano.
#include "common/TestFolders.h"
#include "common/TestPlugins.h"
#include "engine/layers/LayerCommands.h"
#include "engine/layers/LayerPlugins.h"
#include "engine/layers/LayerStack.h"
#include "engine/processor/PlexaProcessor.h"
#include "hosting/Lv2PluginFormat.h"
#include "hosting/PluginManager.h"
#include "hosting/PluginStateCheck.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <sys/resource.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

const juce::File debianLv2Folder ("/usr/lib/lv2");
const juce::File testLv2Folder = juce::File (PLEXA_TEST_PLUGIN_DIR).getChildFile ("lv2");
constexpr const char* lspCompressorUri = "http://lsp-plug.in/plugins/lv2/compressor_stereo";
const juce::File lspCompressorVst2 ("/usr/lib/vst/lsp-plugins/compressor-stereo.so");

std::int64_t processCpuNanoseconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    auto nanoseconds = [] (const timeval& t)
    { return (std::int64_t) t.tv_sec * 1000000000 + (std::int64_t) t.tv_usec * 1000; };
    return nanoseconds (usage.ru_utime) + nanoseconds (usage.ru_stime);
}

void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (10); }

juce::AudioPluginFormat* formatNamed (PlexaProcessor& processor, const juce::String& name)
{
    for (auto* format : processor.getLayerPlugins().getPluginManager().formatManager.getFormats())
        if (format->getName() == name)
            return format;

    return nullptr;
}

// Scans the plug-in (a file, or an LV2 URI found in the folder of bundles)
// into the processor's known list.
juce::PluginDescription scan (PlexaProcessor& processor, const juce::String& formatName, const juce::String& fileOrUri, const juce::File& lv2Folder = {})
{
    auto* format = formatNamed (processor, formatName);

    if (format == nullptr)
        return {};

    if (lv2Folder != juce::File())
        format->searchPathsForPlugins (juce::FileSearchPath (lv2Folder.getFullPathName()), false);

    juce::OwnedArray<juce::PluginDescription> found;
    processor.getLayerPlugins().getPluginManager().knownList.scanAndAddFile (fileOrUri, true, found, *format);
    pump();
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

//==============================================================================
void bmLv2Scan (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = debianLv2Folder.isDirectory() ? debianLv2Folder : testLv2Folder;
    const auto bundles = folder.findChildFiles (juce::File::findDirectories, false, "*.lv2").size();
    int plugins = 0;

    for (auto _ : state)
    {
        TemporaryFolder root{"plexa-bench-lv2-scan"};
        ScopedEnvironmentVariable settings ("PLEXA_SETTINGS_DIR", root.getFile().getFullPathName());
        juce::ChildProcess scanner;

        if (! scanner.start (juce::StringArray{PLEXA_SCANNER_PATH, "LV2", folder.getFullPathName()}, 0) || ! scanner.waitForProcessToFinish (600000))
        {
            state.SkipWithError ("the scanner did not finish");
            return;
        }

        state.PauseTiming();
        const auto list = root.getFile().getChildFile ("PluginList.xml").loadFileAsString();
        plugins = 0;

        for (auto at = list.indexOf ("<PLUGIN "); at >= 0; at = list.indexOf (at + 1, "<PLUGIN "))
            ++plugins;

        state.ResumeTiming();
    }

    state.counters["bundles"] = (double) bundles;
    state.counters["plugins"] = (double) plugins;
    state.counters["msPerBundle"] = benchmark::Counter ((double) state.iterations() * bundles * 1.0e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["msPerPlugin"] = benchmark::Counter ((double) state.iterations() * juce::jmax (1, plugins) * 1.0e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK (bmLv2Scan)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();

//==============================================================================
// A processor whose first layer (a Sine Wave Synth) has the compressor of
// that format as its insert, prepared; null when the compressor is missing.
std::unique_ptr<PlexaProcessor> makeCompressorLayer (const juce::String& formatName)
{
    auto processor = std::make_unique<PlexaProcessor> (PlexaProcessor::Mode::plugin);
    const auto type = formatName == "LV2" ? scan (*processor, "LV2", lspCompressorUri, debianLv2Folder)
                                          : scan (*processor, "VST", lspCompressorVst2.getFullPathName());

    if (type.name.isEmpty())
        return {};

    auto fromKnownList = false;
    auto compressor = processor->getLayerPlugins().loadPlugin (type, 2, 2, &fromKnownList);

    if (! fromKnownList)
        return {};

    processor->getLayers().getInstrumentLayers()[0]->addAudioInsert (std::move (compressor), &type, true);
    processor->setRateAndBufferSizeDetails (rate, block);
    processor->prepareToPlay (rate, block);
    return processor;
}

// Renders seconds of audio with a chord held; the process's CPU time spent.
double renderChord (PlexaProcessor& processor, double seconds)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    for (auto note : {48, 55, 60, 64, 67})
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);

    const auto start = processCpuNanoseconds();
    const auto blocks = (int) (seconds * rate / block);

    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        midi.clear();
    }

    return (double) (processCpuNanoseconds() - start) * 1.0e-9;
}

void bmLspCompressorLayer (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root{"plexa-bench-lsp"};
    setTestFolderEnvironment (root.getFile());

    auto lv2 = makeCompressorLayer ("LV2");
    auto vst2 = makeCompressorLayer ("VST");

    if (lv2 == nullptr || vst2 == nullptr)
    {
        state.SkipWithError (lv2 == nullptr ? "LSP's stereo compressor (lsp-plugins-lv2) cannot be made as LV2"
                                            : "LSP's stereo compressor (lsp-plugins-vst) cannot be made as VST2");
        return;
    }

    const auto seconds = juce::SystemStats::getEnvironmentVariable ("PLEXA_LSP_SECONDS", "10").getDoubleValue();
    double lv2Cpu = 0.0, vst2Cpu = 0.0, audio = 0.0;

    for (auto _ : state)
    {
        // Alternating, so both see the machine alike.
        lv2Cpu += renderChord (*lv2, seconds);
        vst2Cpu += renderChord (*vst2, seconds);
        audio += seconds;
    }

    state.counters["lv2CpuPercent"] = 100.0 * lv2Cpu / audio;
    state.counters["vst2CpuPercent"] = 100.0 * vst2Cpu / audio;
    state.counters["lv2ToVst2"] = vst2Cpu > 0.0 ? lv2Cpu / vst2Cpu : 0.0;
}

BENCHMARK (bmLspCompressorLayer)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();

//==============================================================================
// Times the processor's loads of the patch alone, one an iteration.
void loadEachIteration (benchmark::State& state, PlexaProcessor& processor, const juce::MemoryBlock& patch)
{
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        processor.setStateInformation (patch.getData(), (int) patch.getSize());
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
}

void bmLoadPatchWithEightLv2Inserts (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root{"plexa-bench-lv2-patch"};
    setTestFolderEnvironment (root.getFile());

    PlexaProcessor maker (PlexaProcessor::Mode::plugin);
    auto type = scan (maker, "LV2", lspCompressorUri, debianLv2Folder);

    if (type.name.isEmpty())
        type = scan (maker, "LV2", "urn:plexa:test:gain", testLv2Folder);

    if (type.name.isEmpty())
    {
        state.SkipWithError ("no LV2 plug-in to insert");
        return;
    }

    auto& layer = *maker.getLayers().getInstrumentLayers()[0];

    for (int i = 0; i < 8; ++i)
        layer.addAudioInsert (maker.getLayerPlugins().loadPlugin (type, 2, 2, nullptr), &type, true);

    juce::MemoryBlock patch;
    maker.getStateInformation (patch);

    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    processor.setRateAndBufferSizeDetails (rate, block);

    loadEachIteration (state, processor, patch);

    if (processor.getLayers().getInstrumentLayers()[0]->getNumInserts (false) != 8 || ! processor.getPatchState().getLoadErrors().isEmpty())
        state.SkipWithError (("the patch did not load whole: " + processor.getPatchState().getLoadErrors().joinIntoString ("; ")).toRawUTF8());

    state.SetLabel (type.name.toStdString());
}

BENCHMARK (bmLoadPatchWithEightLv2Inserts)->Unit (benchmark::kMillisecond)->Iterations (5)->UseManualTime();

//==============================================================================
void bmLv2StateCheck (benchmark::State& state)
{
    juce::MemoryOutputStream text;
    text << "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
            "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
            "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n"
            "<urn:plexa:bench/savedState>\n\ta pset:Preset ;\n\tlv2:appliesTo <urn:plexa:bench> ;\n";

    for (int i = 0; i < 200; ++i)
        text << "\tlv2:port [ lv2:symbol \"port" << i << "\" ; pset:value " << (i * 0.25) << " ] ;\n";

    text << "\tstate:state [\n\t\t<urn:plexa:bench#patch> \"\"\"" << juce::String::repeatedString ("<par name=\"volume\" value=\"96\"/>\n", 12000) << "\"\"\"";

    for (int i = 0; text.getDataSize() < 1000000; ++i)
        text << " ;\n\t\t<urn:plexa:bench#k" << i << "> " << (i % 4 == 0 ? juce::String ("\"text\"") : i % 4 == 1 ? juce::String (i) + ".5"
                                                                                                   : i % 4 == 2   ? juce::String ("[ a atom:Vector ; atom:childType atom:Int ; rdf:value ( 1 2 3 ) ]")
                                                                                                                  : juce::String ("\"AAECAw==\"^^xsd:base64Binary"));

    text << "\n\t] .\n";
    const auto bytes = text.getMemoryBlock();

    for (auto _ : state)
    {
        juce::String error;
        const auto safe = PluginStateCheck::makeSafe ("LV2", bytes, error, "urn:plexa:bench");

        if (! safe.has_value())
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }

        benchmark::DoNotOptimize (safe->getSize());
    }

    state.counters["bytes"] = (double) bytes.getSize();
}

BENCHMARK (bmLv2StateCheck)->Unit (benchmark::kMillisecond);

//==============================================================================
// The patch the processor made, with the first LV2 plug-in's state replaced
// by the text given when there is one.
juce::MemoryBlock patchWithState (PlexaProcessor& maker, const juce::String& replacement)
{
    juce::MemoryBlock patch;
    maker.getStateInformation (patch);

    if (replacement.isEmpty())
        return patch;

    auto xml = juce::AudioProcessor::getXmlFromBinary (patch.getData(), (int) patch.getSize());

    std::function<juce::XmlElement*(juce::XmlElement&)> findInsert = [&] (juce::XmlElement& e) -> juce::XmlElement*
    {
        if (e.hasTagName ("InsertEffect"))
            return &e;

        for (auto* child : e.getChildIterator())
            if (auto* found = findInsert (*child))
                return found;

        return nullptr;
    };

    if (auto* insert = findInsert (*xml))
        insert->setAttribute ("stateInformation", juce::MemoryBlock (replacement.toRawUTF8(), replacement.getNumBytesAsUTF8()).toBase64Encoding());

    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*xml, changed);
    return changed;
}

void bmLoadPatchWithLv2State (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root{"plexa-bench-lv2-state"};
    setTestFolderEnvironment (root.getFile());
    const auto hostile = state.range (0) == 0;

    PlexaProcessor maker (PlexaProcessor::Mode::plugin);
    juce::MemoryBlock patch;
    juce::int64 stateBytes = 0;

    if (hostile)
    {
        const auto type = scan (maker, "LV2", "urn:plexa:test:gain", testLv2Folder);
        maker.getLayers().getInstrumentLayers()[0]->addAudioInsert (maker.getLayerPlugins().loadPlugin (type, 2, 2, nullptr), &type, true);
        const auto text = "@prefix p: <urn:" + juce::String::repeatedString ("x", 100000) + "#> .\n"
                                                                                            "<urn:s> a <http://lv2plug.in/ns/ext/presets#Preset> ; <http://lv2plug.in/ns/lv2core#appliesTo> <urn:plexa:test:gain> ;\n"
                                                                                            "\t<http://lv2plug.in/ns/ext/state#state> [ <urn:k> p:a"
                          + juce::String::repeatedString (" , p:a", 150000) + " ] .\n";
        stateBytes = text.getNumBytesAsUTF8();
        patch = patchWithState (maker, text);
    }
    else
    {
        if (! SystemPlugins::isInstalled (SystemPlugins::zynAddSubFxLv2))
        {
            state.SkipWithError ("ZynAddSubFX (LV2) is not installed");
            return;
        }

        const auto type = scan (maker, "LV2", SystemPlugins::zynAddSubFxLv2.uri, debianLv2Folder);
        auto zyn = maker.getLayerPlugins().loadPlugin (type, 0, 2, nullptr);

        if (zyn == nullptr)
        {
            state.SkipWithError ("ZynAddSubFX cannot be made");
            return;
        }

        // The biggest of its programs.
        auto biggest = 0;
        juce::MemoryBlock zynState;

        for (int i = 0; i < zyn->getNumPrograms(); ++i)
        {
            zyn->setCurrentProgram (i);
            juce::MemoryBlock each;
            zyn->getStateInformation (each);

            if ((int) each.getSize() > (int) zynState.getSize())
            {
                zynState = each;
                biggest = i;
            }
        }

        zyn->setCurrentProgram (biggest);
        stateBytes = (juce::int64) zynState.getSize();
        maker.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (zyn), &type, true, 1.0f, 0.5f);
        patch = patchWithState (maker, {});
    }

    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    processor.setRateAndBufferSizeDetails (rate, block);

    loadEachIteration (state, processor, patch);

    const auto errors = processor.getPatchState().getLoadErrors();

    if (hostile != (errors.size() == 1))
        state.SkipWithError (("the patch did not load as expected: " + errors.joinIntoString ("; ")).toRawUTF8());

    state.counters["stateBytes"] = (double) stateBytes;
    state.SetLabel (hostile ? "hostile state, refused" : "ZynAddSubFX's own state");
}

BENCHMARK (bmLoadPatchWithLv2State)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (5)->UseManualTime();

// Lists every bundle of the folders into the scanner's record, as the
// scanner does.
void recordBundles (const juce::String& folders, const juce::File& record)
{
    Lv2PluginFormat scanner;
    scanner.setBundleRecord (record);

    for (const auto& bundle : Lv2PluginFormat::findBundles (juce::FileSearchPath (folders)))
    {
        juce::String refusal;
        scanner.listBundle (bundle, refusal);
        scanner.recordListing (bundle);
    }
}

// Makes the plug-in in a format of its own each iteration, with the
// scanner's record given, timing the making alone.
void timeMaking (benchmark::State& state, const juce::PluginDescription& description, const juce::File& record)
{
    for (auto _ : state)
    {
        Lv2PluginFormat format;
        format.setBundleRecord (record);
        const auto start = std::chrono::steady_clock::now();
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, rate, block, error);
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());

        if (instance == nullptr)
        {
            state.SkipWithError ((description.fileOrIdentifier + " was not made: " + error).toRawUTF8());
            return;
        }
    }
}

//==============================================================================
void bmMakeLv2PluginBeside80Bundles (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root{"plexa-bench-lv2-bundles"};
    const auto folder = root.getFile().getChildFile ("LV2");
    testLv2Folder.getChildFile ("PlexaTestGain.lv2").copyDirectoryTo (folder.getChildFile ("PlexaTestGain.lv2"));

    for (int i = 0; i < 79; ++i)
    {
        juce::MemoryOutputStream manifest;
        manifest << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                 << "<urn:plexa:bench:other" << i << "> a lv2:Plugin ; lv2:binary <none.so> ; rdfs:seeAlso <other.ttl> .\n";

        for (int line = 0; manifest.getDataSize() < 40000; ++line)
            manifest << "<urn:plexa:bench:other" << i << "#preset" << line << "> lv2:appliesTo <urn:plexa:bench:other" << i << "> .\n";

        folder.getChildFile ("other" + juce::String (i) + ".lv2").createDirectory();
        folder.getChildFile ("other" + juce::String (i) + ".lv2/manifest.ttl").replaceWithText (manifest.toString());
    }

    const ScopedEnvironmentVariable path ("LV2_PATH", folder.getFullPathName());
    const auto record = root.getFile().getChildFile ("record");

    if (state.range (0) == 1)
        recordBundles (folder.getFullPathName(), record);

    juce::PluginDescription gain;
    gain.pluginFormatName = "LV2";
    gain.fileOrIdentifier = "urn:plexa:test:gain";

    timeMaking (state, gain, record);
}

BENCHMARK (bmMakeLv2PluginBeside80Bundles)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (5)->UseManualTime();
} // namespace

// Making one of Debian's LV2 plug-ins, from its own bundle and those that
// name it (LV2_PATH holding Debian's folder, the bundles known from the
// scanner's record), in a format of its own each time: every Turtle file
// its world reads read and written anew first. 0: ZynAddSubFX (its presets'
// bundle beside it), 1: LSP's stereo compressor (135 data files in its
// bundle), 2: Calf's Monosynth, 3: MDA's Piano.
void bmMakeDebianLv2Plugin (benchmark::State& state)
{
    const SystemPlugins::Plugin plugins[] = {SystemPlugins::zynAddSubFxLv2, SystemPlugins::lspCompressorStereoLv2, SystemPlugins::calfMonosynthLv2, SystemPlugins::mdaPianoLv2};
    const auto& plugin = plugins[state.range (0)];

    if (! SystemPlugins::isInstalled (plugin))
    {
        state.SkipWithError ("not installed");
        return;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root{"plexa-bench-lv2-debian"};
    const ScopedEnvironmentVariable path ("LV2_PATH", "/usr/lib/lv2");
    const auto record = root.getFile().getChildFile ("record");

    recordBundles ("/usr/lib/lv2", record);

    juce::PluginDescription description;
    description.pluginFormatName = "LV2";
    description.fileOrIdentifier = plugin.uri;

    timeMaking (state, description, record);
}

BENCHMARK (bmMakeDebianLv2Plugin)->DenseRange (0, 3)->Unit (benchmark::kMillisecond)->Iterations (5)->UseManualTime();
