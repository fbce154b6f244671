// The factory library as the build makes it: installed into a fresh data
// folder the way the first-run offer installs it, every patch loaded and
// played, the preset database listing each with its metadata, the sample
// sets checked for what a sampler instrument needs (velocity layers, keys
// covered, loops that join, samples in tune), and the generator shown to
// give the same bytes again.
#include "builtins/instruments/sampler/VeskSamplerProcessor.h"
#include "common/TestAudio.h"
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "engine/processor/PlexaProcessor.h"
#include "engine/layers/LayerKinds.h"
#include "gui/presets/DroppedFilesHandler.h"
#include "gui/TestEditorResources.h"
#include "gui/presets/FirstRunSetup.h"
#include "platform/ScriptedUiServices.h"
#include "presets/ContentPackage.h"
#include "presets/PresetDatabase.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>
#include <wavpack/wavpack.h>

#include <cmath>
#include <iostream>
#include <map>
#include <set>

namespace
{
const juce::File builtPackage (PLEXA_FACTORY_CONTENT_PACKAGE);
const juce::String libraryName (ContentPackage::standardLibraryName);

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// The editor's part of an installation, recorded.
struct InstallRecorder final : private TestServices
    , public DroppedFilesHandler
{
    InstallRecorder()
        : DroppedFilesHandler (*TestServices::settings, *TestServices::ui)
    {
    }

    bool patches = false;
    void patchesInstalled (bool installed) override { patches = installed; }
};

// A fresh data folder, into which the first-run offer installs the built
// package ("I have it", the package, "OK").
class FactoryContentTest : public ::testing::Test
{
protected:
    ScopedTestFolders folders{ScopedTestFolders::laterStart};
    ScriptedUiServices ui;
    UiServices::ScopedInstall install{ui};
    juce::SharedResourcePointer<UserSettings> settings;

    // A program started before (the data folder chosen), without the
    // factory content.
    FactoryContentTest() { library().deleteRecursively(); }

    // The installation's progress window opens on the display.
    void SetUp() override { ignoreHarmlessXErrors(); }

    juce::File library() const { return settings->getLibrariesFolder().getChildFile (libraryName); }

    juce::Array<juce::File> patchFiles() const
    {
        auto files = library().getChildFile ("Patches").findChildFiles (juce::File::findFiles, true, "*.plexa");
        files.sort();
        return files;
    }

    void installAsTheFirstRunDoes()
    {
        ASSERT_TRUE (builtPackage.existsAsFile()) << builtPackage.getFullPathName();
        ASSERT_TRUE (FirstRunSetup::isFactoryContentOfferDue (*settings));

        InstallRecorder editor;
        ui.choiceAnswers = {FirstRunSetup::haveFactoryContent};
        ui.fileAnswers = {builtPackage};
        ui.okCancelAnswers = {true};
        offerFactoryContentInstall (*settings, editor);

        const juce::StringArray asked{"Install Plexa Factory Content", FirstRunSetup::factoryContentChooserTitle(), "Install Plexa Content", "New content installed successfully"};
        ASSERT_EQ (ui.titles(), asked);
        EXPECT_TRUE (editor.patches);
        EXPECT_FALSE (FirstRunSetup::isFactoryContentMissing (*settings));
        ui.shown.clear();
    }
};

juce::AudioBuffer<float> renderNotes (PlexaProcessor& processor, const std::vector<int>& keys, int velocity, double seconds)
{
    const auto numSamples = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> output (2, numSamples);
    output.clear();
    juce::AudioBuffer<float> block (2, blockSize);

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, numSamples - start);
        block.setSize (2, n, false, false, true);
        block.clear();
        juce::MidiBuffer midi;

        if (start == 0)
            for (auto key : keys)
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) velocity), 0);

        processor.processBlock (block, midi);

        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, start, block, channel, 0, n);
    }

    return output;
}

// The samplers of the patch loaded now, with what they report.
std::vector<VeskSamplerProcessor*> samplersOf (PlexaProcessor& processor)
{
    std::vector<VeskSamplerProcessor*> samplers;
    for (auto* layer : processor.getLayers().getInstrumentLayers())
        if (auto* sampler = dynamic_cast<VeskSamplerProcessor*> (layer->getMainPlugin()))
            samplers.push_back (sampler);
    return samplers;
}

// A sample map's regions, as name/value pairs of their opcodes.
std::vector<std::map<juce::String, juce::String>> regionsOf (const juce::File& map)
{
    std::vector<std::map<juce::String, juce::String>> regions;
    juce::StringArray lines;
    lines.addLines (map.loadFileAsString());

    for (const auto& line : lines)
    {
        if (! line.startsWith ("<region>"))
            continue;

        std::map<juce::String, juce::String> region;
        auto rest = line.fromFirstOccurrenceOf ("<region>", false, false);
        // The sample's name takes the rest of the line.
        region["sample"] = rest.fromFirstOccurrenceOf ("sample=", false, false).trim();

        for (const auto& token : juce::StringArray::fromTokens (rest.upToFirstOccurrenceOf ("sample=", false, false), " ", ""))
            if (token.contains ("="))
                region[token.upToFirstOccurrenceOf ("=", false, false)] = token.fromFirstOccurrenceOf ("=", false, false);

        regions.push_back (region);
    }

    return regions;
}

std::vector<int> decodeWavPack (const juce::File& file)
{
    char error[80] = {};
    auto* context = WavpackOpenFileInput (file.getFullPathName().toRawUTF8(), error, OPEN_2CH_MAX, 0);
    if (context == nullptr)
        return {};

    std::vector<int> samples ((size_t) WavpackGetNumSamples64 (context) * (size_t) WavpackGetReducedChannels (context));
    const auto got = WavpackUnpackSamples (context, samples.data(), (uint32_t) WavpackGetNumSamples64 (context));
    WavpackCloseFile (context);
    samples.resize ((size_t) got * (size_t) juce::jmax (1, (int) (samples.size() / juce::jmax<size_t> (1, (size_t) got))));
    return samples;
}
} // namespace

TEST_F (FactoryContentTest, EveryPatchLoadsAndSoundsAndTheBrowserListsItWithItsMetadata)
{
    installAsTheFirstRunDoes();
    const auto files = patchFiles();
    ASSERT_GE (files.size(), 24);

    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getRelativePathFrom (library()).toStdString());
        ASSERT_TRUE (processor.getPatchFiles().loadPatchFile (file, 0, {}, false)) << processor.getPatchState().getLoadErrors().joinIntoString ("\n");
        pumpMessages();
        EXPECT_TRUE (processor.getPatchState().getLoadErrors().isEmpty()) << processor.getPatchState().getLoadErrors().joinIntoString ("\n");
        EXPECT_EQ (processor.getPatchState().getMetadata().name, file.getFileNameWithoutExtension());

        // The drum patches name the kit's key zones, which come with them.
        if (const auto& zonesFile = processor.getPatchState().getMetadata().keyZonesFilePath; zonesFile.isNotEmpty())
        {
            auto& zones = processor.getPatchState().getKeyZones();
            int low = 0, high = 0;
            EXPECT_EQ (zones.getNumZones(), 10) << zonesFile;
            EXPECT_EQ (zones.getZoneForKey (36, low, high), "Kick");
            EXPECT_EQ (zones.getZoneForKey (38, low, high), "Snare");
        }

        const auto samplers = samplersOf (processor);
        ASSERT_FALSE (samplers.empty());
        for (auto* sampler : samplers)
        {
            EXPECT_TRUE (sampler->lastError.isEmpty()) << sampler->lastError;
            EXPECT_GT (sampler->getNumSamples(), 1) << "a sample set of the library, not the default sample";
        }

        // Low keys for the drums and the bass, a triad above for the rest, as
        // hard as a keyboard plays.
        const auto output = renderNotes (processor, {36, 38, 42, 60, 64, 67}, 127, 2.0);
        EXPECT_TRUE (TestAudio::allFinite (output));
        const auto peak = juce::jmax (TestAudio::peak (output.getReadPointer (0), output.getNumSamples()), TestAudio::peak (output.getReadPointer (1), output.getNumSamples()));
        EXPECT_LT (peak, 1.0f) << "peaks under 0 dBFS";
        std::cout << "[ peak     ] " << file.getFileNameWithoutExtension() << ": " << TestAudio::toDecibels (peak) << " dBFS" << std::endl;
        EXPECT_GT (TestAudio::toDecibels (TestAudio::rms (output.getReadPointer (0), output.getNumSamples())), -45.0) << "sound, not silence";

        // The notes end: nothing hangs on once the keys are let go.
        processor.getPatchState().initPatch (false);
    }

    processor.releaseResources();
    ASSERT_TRUE (ui.shown.empty()) << ui.shown.front().title << ": " << ui.shown.front().text;

    // The rebuild the editor starts after an installation.
    auto database = PresetDatabase::shareFor (*settings);
    database->startThread();
    ASSERT_TRUE (database->waitForThreadToExit (60000));
    pumpMessages();

    juce::Array<juce::StringArray> rows;
    database->getAllPresetData (rows);
    std::map<juce::String, juce::StringArray> byFile;
    for (const auto& row : rows)
        byFile[row[1]] = row;

    std::set<juce::String> categoryFolders;
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        ASSERT_EQ (byFile.count (file.getFileName()), 1u);
        const auto& row = byFile[file.getFileName()];
        EXPECT_EQ (row[2], file.getFileNameWithoutExtension());
        EXPECT_EQ (row[3], libraryName);
        EXPECT_EQ (row[4], file.getParentDirectory().getFileName()) << "the category is the patch's folder";
        EXPECT_TRUE (row[5].isNotEmpty()) << "tags";
        EXPECT_EQ (row[7], "Plexa Factory");
        EXPECT_TRUE (row[8].isNotEmpty()) << "comment";
        EXPECT_TRUE (row[9].contains ("Vesk Sampler"));
        categoryFolders.insert (file.getParentDirectory().getFileName());
    }

    // What the browser's facets offer for the library.
    juce::StringArray categories, tags, authors, midiEffects;
    database->populateStringArrayFromColumn (categories, "category", ",;", {libraryName});
    database->populateStringArrayFromColumn (tags, "tags", ",;", {libraryName});
    database->populateStringArrayFromColumn (authors, "author", ",;", {libraryName});
    database->populateStringArrayFromColumn (midiEffects, "midiPlugins", ",", {libraryName});
    EXPECT_GE (categories.size(), 6);
    EXPECT_EQ ((size_t) categories.size(), categoryFolders.size());
    EXPECT_GE (tags.size(), 20);
    EXPECT_EQ (authors, juce::StringArray ("Plexa Factory"));
    for (const auto* effect : {"VERORid", "Doraruro Player", "MIDI Filter"})
        EXPECT_TRUE (midiEffects.contains (effect)) << effect;

    juce::StringArray libraries;
    database->populateStringArrayFromColumn (libraries, "library", nullptr, {});
    EXPECT_EQ (libraries, juce::StringArray (libraryName));
}

TEST_F (FactoryContentTest, ThePackageHoldsTheLibraryAlone)
{
    ContentPackage package (builtPackage);
    ASSERT_TRUE (package.isValid()) << package.getRefusal();
    EXPECT_TRUE (package.isStandardLibraryPackage());
    EXPECT_TRUE (package.hasPatches());
    EXPECT_LT (builtPackage.getSize(), 30 * 1024 * 1024);

    std::set<juce::String> kinds;
    for (const auto& name : package.getEntryNames())
    {
        ASSERT_TRUE (name.startsWith (libraryName + "/")) << name;
        kinds.insert (name.fromFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("/", false, false));
    }

    // Patches, samples, layer presets, a key-zone set and MIDI phrases.
    EXPECT_EQ (kinds, (std::set<juce::String>{"Key Zones", "MIDI Files", "Patches", "Presets", "Samples"}));
}

TEST_F (FactoryContentTest, SampleSetsHaveVelocityLayersKeysLoopsAndTune)
{
    installAsTheFirstRunDoes();
    const auto samples = library().getChildFile ("Samples");
    auto maps = samples.findChildFiles (juce::File::findFiles, true, "*.sfz");
    ASSERT_GE (maps.size(), 6);

    for (const auto& map : maps)
    {
        SCOPED_TRACE (map.getFileName().toStdString());
        const auto regions = regionsOf (map);
        ASSERT_FALSE (regions.empty());
        const auto isDrumKit = regions.front().count ("key") > 0;

        std::set<juce::String> layers;
        std::set<int> roots;
        std::vector<int> lowestLayerPerKey (128, 0);

        for (const auto& region : regions)
        {
            layers.insert (region.at ("lovel") + "-" + region.at ("hivel"));
            const auto sampleFile = map.getParentDirectory().getChildFile (region.at ("sample"));
            ASSERT_TRUE (sampleFile.existsAsFile()) << sampleFile.getFullPathName();

            if (isDrumKit)
                continue;

            roots.insert (region.at ("pitch_keycenter").getIntValue());
            for (int key = region.at ("lokey").getIntValue(); key <= region.at ("hikey").getIntValue(); ++key)
                ++lowestLayerPerKey[(size_t) key];

            // A loop that joins: the sample runs on past the loop's end
            // exactly as it ran from the loop's start.
            ASSERT_EQ (region.at ("loop_mode"), "loop_continuous");
            const auto decoded = decodeWavPack (sampleFile);
            const auto start = region.at ("loop_start").getIntValue();
            const auto end = region.at ("loop_end").getIntValue();
            ASSERT_GT (start, 0);
            ASSERT_LT ((size_t) end + 8, decoded.size());
            for (int i = 0; i < 8; ++i)
                EXPECT_NEAR (decoded[(size_t) (end + 1 + i)], decoded[(size_t) (start + i)], 2) << "at " << i;
        }

        EXPECT_GE (layers.size(), 2u) << "velocity layers";

        if (! isDrumKit)
        {
            // Every key plays, in every layer, with a sample at most six
            // keys from its root.
            for (int key = 0; key < 128; ++key)
                EXPECT_EQ (lowestLayerPerKey[(size_t) key], (int) layers.size()) << "key " << key;
            EXPECT_GE (roots.size(), 7u);
            for (auto it = std::next (roots.begin()); it != roots.end(); ++it)
                EXPECT_LE (*it - *std::prev (it), 6);
        }
    }

    // In tune: A4 (or A2 for the bass) of each single-instrument patch has its
    // energy at 440 Hz (110 Hz), not a semitone or a few cents off.
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    struct InTune
    {
        const char* patch;
        int key;
        double toleranceCents; // the pad's three voices beat a few cents apart
    };

    for (const auto& [patch, key, tolerance] : {InTune{"Piano/Felt Piano.plexa", 69, 5.0}, {"Keys/Tine Piano.plexa", 69, 5.0}, {"Bass/Round Bass.plexa", 45, 5.0}, {"Pads/Warm Pad.plexa", 69, 20.0}, {"Plucked/Plucked Strings.plexa", 69, 5.0}})
    {
        SCOPED_TRACE (patch);
        ASSERT_TRUE (processor.getPatchFiles().loadPatchFile (library().getChildFile ("Patches").getChildFile (patch), 0, {}, false));
        const auto output = renderNotes (processor, {key}, 100, 1.2);
        const auto frequency = 440.0 * std::pow (2.0, (key - 69) / 12.0);
        EXPECT_NEAR (TestAudio::strongestComponentCents (output.getReadPointer (0) + (int) (0.6 * sampleRate), (int) (0.5 * sampleRate), sampleRate, frequency), 0.0, tolerance);
        processor.getPatchState().initPatch (false);
    }

    processor.releaseResources();
}

TEST_F (FactoryContentTest, TheGeneratorGivesTheSameBytesAgain)
{
    const auto again = folders.getRoot().getChildFile ("again.vesk");
    juce::ChildProcess maker;
    const juce::StringArray command{juce::String (PLEXA_FACTORY_CONTENT_MAKER), again.getFullPathName(), folders.getRoot().getChildFile ("work").getFullPathName()};
    ASSERT_TRUE (maker.start (command));
    const auto output = maker.readAllProcessOutput();
    ASSERT_EQ (maker.getExitCode(), 0u) << output;

    juce::MemoryBlock first, second;
    ASSERT_TRUE (builtPackage.loadFileAsData (first));
    ASSERT_TRUE (again.loadFileAsData (second));
    EXPECT_TRUE (first == second) << "the package differs from the build's";
}
