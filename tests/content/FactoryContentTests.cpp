// The factory library as the build makes it: installed into a fresh data
// folder the way the first-run offer installs it, every patch loaded and
// played (its levels against velocity, its headroom and its loudness
// against the rest, and what its name promises), the preset database
// listing each with its metadata, the instruments checked for what a player
// needs (velocity layers that meet, keys covered, loops that join, samples
// in tune, headroom in a new layer), and the generator shown to give the
// same bytes again.
#include "builtins/instruments/sampler/VeskSamplerProcessor.h"
#include "builtins/instruments/soundfont/SoundFontPlayer.h"
#include "common/TestAudio.h"
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "engine/layers/LayerKinds.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/TestEditorResources.h"
#include "gui/presets/DroppedFilesHandler.h"
#include "gui/presets/FirstRunSetup.h"
#include "platform/ScriptedUiServices.h"
#include "presets/ContentPackage.h"
#include "presets/PresetDatabase.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>
#include <wavpack/wavpack.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <regex>
#include <set>

namespace
{
const juce::File builtPackage (PLEXA_FACTORY_CONTENT_PACKAGE);
const juce::String libraryName (ContentPackage::standardLibraryName);

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// The editor's part of an installation, recorded.
struct InstallRecorder final : private TestServices, public DroppedFilesHandler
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

// Waits for the patch's SoundFont Players to load their files.
void waitForInstruments (PlexaProcessor& processor)
{
    for (auto* layer : processor.getLayers().getInstrumentLayers())
        if (auto* player = dynamic_cast<SoundFontPlayer*> (layer->getMainPlugin()))
            ASSERT_TRUE (player->waitForLoad (60000));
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

// An engine prepared as a host prepares it, released when it goes.
struct PreparedProcessor
{
    PreparedProcessor()
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    ~PreparedProcessor() { processor.releaseResources(); }

    PlexaProcessor processor{PlexaProcessor::Mode::plugin};
};

// One note of what a test plays: key, start and length in seconds.
struct PlayedNote
{
    int key;
    double start, length;
};

// Renders seconds of the processor's output for notes at velocity, from a
// quiet start (no tail of what was played before).
juce::AudioBuffer<float> renderPlayed (PlexaProcessor& processor, const std::vector<PlayedNote>& notes, int velocity, double seconds)
{
    const auto numSamples = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> output (2, numSamples);
    output.clear();
    juce::AudioBuffer<float> block (2, blockSize);

    // The reset a host asks for: every layer's graph cleared at the next
    // block, which this one is.
    processor.reset();
    juce::MidiBuffer none;
    processor.processBlock (block, none);

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, numSamples - start);
        block.setSize (2, n, false, false, true);
        block.clear();
        juce::MidiBuffer midi;

        for (const auto& note : notes)
        {
            const auto on = (int) std::lround (note.start * sampleRate), off = (int) std::lround ((note.start + note.length) * sampleRate);
            if (on >= start && on < start + n)
                midi.addEvent (juce::MidiMessage::noteOn (1, note.key, (juce::uint8) velocity), on - start);
            if (off >= start && off < start + n)
                midi.addEvent (juce::MidiMessage::noteOff (1, note.key), off - start);
        }

        processor.processBlock (block, midi);

        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, start, block, channel, 0, n);
    }

    return output;
}

// What a patch's measurements play, by its category: a four-note chord held
// for two seconds and a melody of eight notes. A phrase patch plays its
// phrase: its key note held, for both.
struct Playing
{
    std::vector<PlayedNote> chord, melody;
    static constexpr double chordSeconds = 3.0, melodySeconds = 4.0;
};

std::vector<PlayedNote> chordOf (std::initializer_list<int> keys)
{
    std::vector<PlayedNote> notes;
    for (auto key : keys)
        notes.push_back ({key, 0.0, 2.0});
    return notes;
}

std::vector<PlayedNote> melodyOf (std::initializer_list<int> keys)
{
    std::vector<PlayedNote> notes;
    for (auto key : keys)
        notes.push_back ({key, 0.4 * (double) notes.size(), 0.38});
    return notes;
}

// The key note of the patch's phrase player, or -1 for a patch without one.
int phraseKeyOf (PlexaProcessor& processor)
{
    for (auto* layer : processor.getLayers().getInstrumentLayers())
        for (int i = 0; i < layer->getNumInserts (true); ++i)
            if (auto* plugin = layer->getInsertPlugin (true, i); plugin != nullptr && plugin->getName() == "VERORid")
                for (auto* parameter : plugin->getParameters())
                    if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == "keyNote")
                        return juce::roundToInt (ranged->convertFrom0to1 (ranged->getValue()));
    return -1;
}

Playing playingFor (const juce::String& category, int phraseKey)
{
    if (phraseKey >= 0)
        return {{{phraseKey, 0.0, 4.0}}, {{phraseKey, 0.0, 4.0}}};

    if (category == "Drums")
        return {chordOf ({36, 38, 42, 49}), melodyOf ({36, 42, 38, 42, 36, 36, 38, 46})};

    if (category == "Bass")
        return {chordOf ({36, 43, 48, 52}), melodyOf ({36, 38, 40, 43, 45, 43, 40, 38})};

    return {chordOf ({48, 55, 60, 64}), melodyOf ({60, 62, 64, 65, 67, 69, 67, 64})};
}

// The keys that patch descriptions name: the split, fade, MIDI filter and
// phrase keys the patches set.
const std::map<juce::String, std::vector<int>>& keysNamedInDescriptions()
{
    static const std::map<juce::String, std::vector<int>> keys{
        {"Bass and Piano Split", {54, 55}},
        {"Ensemble Stack", {60}},
        {"Piano with Octave Strings", {48, 84}},
        {"Octave Groove Bass", {36}},
    };
    return keys;
}

// Integrated loudness of two renders played one after the other.
double loudnessOfBoth (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    juce::AudioBuffer<float> both (2, a.getNumSamples() + b.getNumSamples());
    for (int channel = 0; channel < 2; ++channel)
    {
        both.copyFrom (channel, 0, a, channel, 0, a.getNumSamples());
        both.copyFrom (channel, a.getNumSamples(), b, channel, 0, b.getNumSamples());
    }
    return TestAudio::integratedLoudness (both, sampleRate);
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

TEST_F (FactoryContentTest, EveryPatchLoadsItsInstrumentsAndTheBrowserListsItWithItsMetadata)
{
    installAsTheFirstRunDoes();
    const auto files = patchFiles();
    ASSERT_GE (files.size(), 24);

    PreparedProcessor prepared;
    auto& processor = prepared.processor;

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getRelativePathFrom (library()).toStdString());
        ASSERT_TRUE (processor.getPatchFiles().loadPatchFile (file, 0, {}, false)) << processor.getPatchState().getLoadErrors().joinIntoString ("\n");
        pumpMessages();
        EXPECT_TRUE (processor.getPatchState().getLoadErrors().isEmpty()) << processor.getPatchState().getLoadErrors().joinIntoString ("\n");
        EXPECT_EQ (processor.getPatchState().getMetadata().name, file.getFileNameWithoutExtension());

        // Keys named in a description are named as the program shows them
        // (middle C is C3).
        {
            const auto comment = processor.getPatchState().getMetadata().comment.toStdString();
            static const std::regex noteName (R"((^|[^A-Za-z0-9#])([A-G]#?-?[0-9])(?![0-9]))");
            std::set<juce::String> named, expected;

            for (std::sregex_iterator it (comment.begin(), comment.end(), noteName), end; it != end; ++it)
                named.insert ((*it)[2].str());

            if (const auto keys = keysNamedInDescriptions().find (file.getFileNameWithoutExtension()); keys != keysNamedInDescriptions().end())
                for (auto key : keys->second)
                    expected.insert (juce::MidiMessage::getMidiNoteName (key, true, true, 3));

            EXPECT_EQ (named, expected) << comment;
        }

        // The drum patches name the kit's key zones, which come with them.
        if (const auto& zonesFile = processor.getPatchState().getMetadata().keyZonesFilePath; zonesFile.isNotEmpty())
        {
            auto& zones = processor.getPatchState().getKeyZones();
            int low = 0, high = 0;
            EXPECT_EQ (zones.getNumZones(), 10) << zonesFile;
            EXPECT_EQ (zones.getZoneForKey (36, low, high), "Kick");
            EXPECT_EQ (zones.getZoneForKey (38, low, high), "Snare");
        }

        // Every instrument plays what the library gives it: a sample set, a
        // SoundFont of the library, or the sine.
        ASSERT_FALSE (processor.getLayers().getInstrumentLayers().isEmpty());
        waitForInstruments (processor);
        for (auto* layer : processor.getLayers().getInstrumentLayers())
        {
            auto* plugin = layer->getMainPlugin();
            ASSERT_NE (plugin, nullptr);

            if (auto* sampler = dynamic_cast<VeskSamplerProcessor*> (plugin))
            {
                EXPECT_TRUE (sampler->lastError.isEmpty()) << sampler->lastError;
                EXPECT_GT (sampler->getNumSamples(), 1) << "a sample set of the library, not the default sample";
            }
            else if (auto* player = dynamic_cast<SoundFontPlayer*> (plugin))
            {
                ASSERT_NE (player->getSound(), nullptr);
                EXPECT_TRUE (player->getSoundFontPath().startsWith ("Libraries/" + libraryName + "/")) << player->getSoundFontPath();
                EXPECT_TRUE (player->getSound()->getErrors().isEmpty());
            }
            else
            {
                EXPECT_EQ (plugin->getName(), "Sine Wave Synth");
            }
        }

        // The notes end: nothing hangs on once the keys are let go.
        processor.getPatchState().initPatch (false);
    }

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
        EXPECT_TRUE (row[6].isNotEmpty()) << "genre";
        EXPECT_EQ (row[7], "Plexa Factory");
        EXPECT_TRUE (row[8].isNotEmpty()) << "comment";
        EXPECT_TRUE (row[9].isNotEmpty()) << "instruments";
        categoryFolders.insert (file.getParentDirectory().getFileName());
    }

    // What the browser's facets offer for the library.
    juce::StringArray categories, tags, genres, authors, instruments, midiEffects;
    database->populateStringArrayFromColumn (categories, "category", ",;", {libraryName});
    database->populateStringArrayFromColumn (tags, "tags", ",;", {libraryName});
    database->populateStringArrayFromColumn (genres, "genre", ",;", {libraryName});
    database->populateStringArrayFromColumn (instruments, "instPlugins", ",", {libraryName});
    database->populateStringArrayFromColumn (authors, "author", ",;", {libraryName});
    database->populateStringArrayFromColumn (midiEffects, "midiPlugins", ",", {libraryName});
    EXPECT_GE (categories.size(), 6);
    EXPECT_EQ ((size_t) categories.size(), categoryFolders.size());
    EXPECT_GE (tags.size(), 20);
    EXPECT_EQ (authors, juce::StringArray ("Plexa Factory"));
    // Genres in the genre field, not among the tags.
    EXPECT_GE (genres.size(), 8);
    for (const auto& genre : genres)
        EXPECT_FALSE (tags.contains (genre, true)) << genre << " is a tag as well as a genre";
    // The instruments facet tells the library's instruments apart.
    for (const auto* instrument : {"Vesk Sampler", "SoundFont Player", "Sine Wave Synth"})
        EXPECT_TRUE (instruments.contains (instrument)) << instrument;
    for (const auto* effect : {"VERORid", "Doraruro Player", "MIDI Filter"})
        EXPECT_TRUE (midiEffects.contains (effect)) << effect;

    juce::StringArray libraries;
    database->populateStringArrayFromColumn (libraries, "library", nullptr, {});
    EXPECT_EQ (libraries, juce::StringArray (libraryName));
}

// Levels a musician can play: every patch, each played as its category is,
// gets no quieter as velocity rises (1 dB allowed between the rows of the
// table) and at least 6 dB louder from the softest touch to the hardest; a
// loud chord at velocity 127 peaks at or under -1 dBFS; and at velocity 80
// the patches sit within 3 dB of the library's median loudness (a chord and
// a melody, K-weighted as a loudness meter measures).
TEST_F (FactoryContentTest, PatchesGetLouderWithVelocityLeaveHeadroomAndMatchInLoudness)
{
    installAsTheFirstRunDoes();
    const auto files = patchFiles();
    ASSERT_GE (files.size(), 24);

    PreparedProcessor prepared;
    auto& processor = prepared.processor;

    const int velocities[] = {1, 30, 60, 90, 127};
    std::map<juce::String, double> loudnessAt80;
    std::vector<double> loudPeaks;

    for (const auto& file : files)
    {
        const auto name = file.getFileNameWithoutExtension();
        SCOPED_TRACE (name.toStdString());
        ASSERT_TRUE (processor.getPatchFiles().loadPatchFile (file, 0, {}, false));
        pumpMessages();
        waitForInstruments (processor);

        const auto playing = playingFor (file.getParentDirectory().getFileName(), phraseKeyOf (processor));
        std::vector<double> loudness;
        juce::String row;

        for (auto velocity : velocities)
        {
            const auto chord = renderPlayed (processor, playing.chord, velocity, Playing::chordSeconds);
            ASSERT_TRUE (TestAudio::allFinite (chord));
            loudness.push_back (TestAudio::integratedLoudness (chord, sampleRate));
            row << juce::String (loudness.back(), 1) << " ";

            if (loudness.size() > 1)
                EXPECT_GE (loudness.back(), loudness[loudness.size() - 2] - 1.0) << "velocity " << velocity << " is quieter than " << velocities[loudness.size() - 2];

            if (velocity == 127)
            {
                const auto peak = TestAudio::toDecibels (TestAudio::peak (chord));
                EXPECT_LE (peak, -1.0) << "a loud chord";
                loudPeaks.push_back (peak);
                row << "| peak " << juce::String (peak, 1) << " ";
            }
        }

        EXPECT_GE (loudness.back() - loudness.front(), 6.0) << "velocity 127 against 1";

        const auto chord = renderPlayed (processor, playing.chord, 80, Playing::chordSeconds);
        const auto melody = renderPlayed (processor, playing.melody, 80, Playing::melodySeconds);
        loudnessAt80[name] = loudnessOfBoth (chord, melody);
        std::cout << "[ level    ] " << name << ": velocity 1 30 60 90 127: " << row << "| at 80 " << juce::String (loudnessAt80[name], 1) << " LUFS" << std::endl;

        processor.getPatchState().initPatch (false);
    }

    std::vector<double> sorted;
    for (const auto& [name, value] : loudnessAt80)
        sorted.push_back (value);
    std::sort (sorted.begin(), sorted.end());
    const auto median = sorted.size() % 2 == 1 ? sorted[sorted.size() / 2] : 0.5 * (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]);
    std::cout << "[ level    ] median at 80: " << median << " LUFS" << std::endl;

    for (const auto& [name, value] : loudnessAt80)
        EXPECT_NEAR (value, median, 3.0) << name;

    // The library uses its headroom: the middle patch's loud chord comes
    // within 3 dB of the ceiling.
    EXPECT_EQ (loudnessAt80.count ("Strummed Sevenths"), 1u);
    std::sort (loudPeaks.begin(), loudPeaks.end());
    ASSERT_FALSE (loudPeaks.empty());
    const auto medianPeak = loudPeaks.size() % 2 == 1 ? loudPeaks[loudPeaks.size() / 2] : 0.5 * (loudPeaks[loudPeaks.size() / 2 - 1] + loudPeaks[loudPeaks.size() / 2]);
    std::cout << "[ level    ] median peak of a loud chord: " << juce::String (medianPeak, 1) << " dBFS" << std::endl;
    EXPECT_GE (medianPeak, -3.0);
    EXPECT_LE (medianPeak, -1.0);
}

// A patch that plays at random (a humaniser moving each note on its own, a
// random arpeggio or chord player) leaves its headroom in every draw, not in
// the one the test above happened on: its loud chord at velocity 127, played
// 150 times, peaks at or under -1 dBFS each time.
TEST_F (FactoryContentTest, PatchesThatPlayAtRandomLeaveHeadroomInEveryDraw)
{
    installAsTheFirstRunDoes();
    const auto files = patchFiles();

    PreparedProcessor prepared;
    auto& processor = prepared.processor;
    constexpr int draws = 150;
    // Long enough for the latest hit and its attack.
    constexpr double seconds = 0.6;
    const juce::StringArray randomPlayers{"VuravuDed", "RudidurIva", "VodeZaz"};
    juce::StringArray found;

    for (const auto& file : files)
    {
        const auto name = file.getFileNameWithoutExtension();
        SCOPED_TRACE (name.toStdString());
        ASSERT_TRUE (processor.getPatchFiles().loadPatchFile (file, 0, {}, false));
        pumpMessages();

        auto random = false;

        for (auto* layer : processor.getLayers().getInstrumentLayers())
            for (int i = 0; i < layer->getNumInserts (true); ++i)
                if (auto* plugin = layer->getInsertPlugin (true, i); plugin != nullptr && randomPlayers.contains (plugin->getName()))
                    random = true;

        if (! random)
            continue;

        found.add (name);
        waitForInstruments (processor);
        const auto playing = playingFor (file.getParentDirectory().getFileName(), phraseKeyOf (processor));
        auto loudest = -200.0;

        for (int draw = 0; draw < draws; ++draw)
        {
            const auto chord = renderPlayed (processor, playing.chord, 127, seconds);
            const auto peak = TestAudio::toDecibels (TestAudio::peak (chord));
            loudest = juce::jmax (loudest, peak);
            ASSERT_LE (peak, -1.0) << "draw " << draw;
        }

        std::cout << "[ peak     ] " << name << ", loudest of " << draws << " loud chords: " << juce::String (loudest, 2) << " dBFS" << std::endl;
        processor.getPatchState().initPatch (false);
    }

    EXPECT_TRUE (found.contains ("Loose Kit")) << found.joinIntoString (", ");
}

// Each of the library's instruments, as a new layer plays it with the
// built-in's defaults: a sample set in a Vesk Sampler, the SoundFont in a
// SoundFont Player. A loud chord of four notes at velocity 127 peaks at or
// under -1 dBFS, and A4 (A2 for the bass) has its energy at 440 Hz (110 Hz)
// within 3 cents.
TEST_F (FactoryContentTest, EveryFactoryInstrumentInADefaultLayerIsInTuneAndLeavesHeadroom)
{
    installAsTheFirstRunDoes();

    PreparedProcessor prepared;
    auto& processor = prepared.processor;
    auto& format = processor.getRoot().getBuiltinFormat();

    auto maps = library().getChildFile ("Samples").findChildFiles (juce::File::findFiles, true, "*.sfz");
    auto soundFonts = library().findChildFiles (juce::File::findFiles, true, "*.sf2");
    ASSERT_GE (maps.size(), 6);
    EXPECT_GE (soundFonts.size(), 1);

    juce::Array<juce::File> instruments;
    instruments.addArray (maps);
    instruments.addArray (soundFonts);

    for (const auto& file : instruments)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        processor.getPatchState().initPatch (false);
        processor.getLayerCommands().deleteInstrumentLayer (0);

        juce::String why;
        std::unique_ptr<juce::AudioPluginInstance> plugin;

        if (file.hasFileExtension ("sfz"))
        {
            plugin = format.createInstanceByName ("Vesk Sampler", why);
            auto* sampler = dynamic_cast<VeskSamplerProcessor*> (plugin.get());
            ASSERT_NE (sampler, nullptr) << why;
            ASSERT_TRUE (sampler->loadSampleSet (file.getParentDirectory().getFullPathName(), libraryName, file.getFileNameWithoutExtension()) && sampler->waitForSampleSetLoad());
        }
        else
        {
            plugin = format.createInstanceByName ("SoundFont Player", why);
            auto* player = dynamic_cast<SoundFontPlayer*> (plugin.get());
            ASSERT_NE (player, nullptr) << why;
            player->openFile (file.getFullPathName());
            ASSERT_TRUE (player->waitForLoad (60000));
        }

        const auto description = plugin->getPluginDescription();
        auto* layer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (plugin), &description, true, 1.0f, 0.5f);
        ASSERT_NE (layer, nullptr);
        processor.getLayers().activate (*layer);

        const auto bank = file.getParentDirectory().getFileName();
        const auto chord = renderPlayed (processor, playingFor (bank, -1).chord, 127, Playing::chordSeconds);
        const auto peak = TestAudio::toDecibels (TestAudio::peak (chord));
        EXPECT_LE (peak, -1.0);
        std::cout << "[ peak     ] " << file.getFileNameWithoutExtension() << " in a default layer: " << juce::String (peak, 1) << " dBFS" << std::endl;

        // Both hands down hard: seven notes over three octaves.
        const auto twoHands = renderPlayed (processor, chordOf ({36, 43, 48, 55, 60, 64, 67}), 127, Playing::chordSeconds);
        const auto twoHandsPeak = TestAudio::toDecibels (TestAudio::peak (twoHands));
        EXPECT_LE (twoHandsPeak, -1.0) << "seven notes";
        std::cout << "[ peak     ] " << file.getFileNameWithoutExtension() << " in a default layer, seven notes: " << juce::String (twoHandsPeak, 1) << " dBFS" << std::endl;

        if (bank != "Drums")
        {
            const auto key = bank == "Bass" ? 45 : 69;
            const auto note = renderPlayed (processor, {{key, 0.0, 1.2}}, 100, 1.2);
            const auto frequency = 440.0 * std::pow (2.0, (key - 69) / 12.0);
            const auto cents = TestAudio::strongestComponentCents (note.getReadPointer (0) + (int) (0.6 * sampleRate), (int) (0.5 * sampleRate), sampleRate, frequency);
            EXPECT_NEAR (cents, 0.0, 3.0) << "in tune";
            std::cout << "[ measured ] " << file.getFileNameWithoutExtension() << " in a default layer: " << cents << " cents" << std::endl;
        }
    }

    processor.getPatchState().initPatch (false);
}

namespace
{
// The part of a window's energy above 2 kHz (a fourth-order high-pass), in
// dB against the whole.
double brightness (const juce::AudioBuffer<float>& buffer, double fromSeconds, double toSeconds)
{
    const auto from = (int) (fromSeconds * sampleRate), to = juce::jmin (buffer.getNumSamples(), (int) (toSeconds * sampleRate));
    double high = 0.0, whole = 0.0;

    for (int channel = 0; channel < 2; ++channel)
    {
        juce::IIRFilter stages[2];
        for (auto& stage : stages)
            stage.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 2000.0, 0.7071));

        const auto* x = buffer.getReadPointer (channel);
        for (int n = 0; n < to; ++n)
        {
            const auto y = stages[1].processSingleSampleRaw (stages[0].processSingleSampleRaw (x[n]));
            if (n >= from)
            {
                high += (double) y * y;
                whole += (double) x[n] * x[n];
            }
        }
    }

    return 10.0 * std::log10 (high / juce::jmax (whole, 1.0e-30));
}

double channelDecibels (const juce::AudioBuffer<float>& buffer, int channel, double fromSeconds, double toSeconds)
{
    const auto from = (int) (fromSeconds * sampleRate), to = juce::jmin (buffer.getNumSamples(), (int) (toSeconds * sampleRate));
    return TestAudio::toDecibels (TestAudio::rms (buffer.getReadPointer (channel, from), to - from));
}

double decibels (const juce::AudioBuffer<float>& buffer, double fromSeconds, double toSeconds)
{
    return 10.0 * std::log10 (0.5 * (std::pow (10.0, channelDecibels (buffer, 0, fromSeconds, toSeconds) / 10.0) + std::pow (10.0, channelDecibels (buffer, 1, fromSeconds, toSeconds) / 10.0)));
}
} // namespace

// Patches that live up to their names, measured: the kit stands in stereo
// (hi-hat right of centre, the low tom left, cymbals wide) and its room is
// heard; the bright piano is brighter than the felt one; a piano's tone goes
// on darkening for seconds into a note; the fifths sweep is centred.
TEST_F (FactoryContentTest, PatchesSoundAsTheirNamesSay)
{
    installAsTheFirstRunDoes();

    PreparedProcessor prepared;
    auto& processor = prepared.processor;

    auto load = [&] (const char* patch)
    {
        const auto loaded = processor.getPatchFiles().loadPatchFile (library().getChildFile ("Patches").getChildFile (patch), 0, {}, false);
        pumpMessages();
        waitForInstruments (processor);
        return loaded;
    };

    ASSERT_TRUE (load ("Drums/Studio Kit.plexa"));
    {
        const auto hat = renderPlayed (processor, {{42, 0.0, 0.1}}, 100, 0.4);
        const auto lowTom = renderPlayed (processor, {{45, 0.0, 0.1}}, 100, 0.6);
        const auto crash = renderPlayed (processor, {{49, 0.0, 0.1}}, 100, 1.0);
        const auto hatRight = channelDecibels (hat, 1, 0.0, 0.2) - channelDecibels (hat, 0, 0.0, 0.2);
        const auto tomLeft = channelDecibels (lowTom, 0, 0.0, 0.4) - channelDecibels (lowTom, 1, 0.0, 0.4);
        EXPECT_GE (hatRight, 3.0) << "the hi-hat right of centre";
        EXPECT_GE (tomLeft, 3.0) << "the low tom left of centre";
        std::cout << "[ measured ] hi-hat right by " << hatRight << " dB, low tom left by " << tomLeft << " dB" << std::endl;

        double lr = 0.0, ll = 0.0, rr = 0.0;
        for (int n = 0; n < crash.getNumSamples(); ++n)
        {
            const double l = crash.getSample (0, n), r = crash.getSample (1, n);
            lr += l * r;
            ll += l * l;
            rr += r * r;
        }
        EXPECT_LT (lr / std::sqrt (ll * rr), 0.9) << "the crash spreads wide";
        std::cout << "[ measured ] the crash's channels correlate by " << lr / std::sqrt (ll * rr) << std::endl;

        // The snare's sample is over by half a second.
        const auto dry = renderPlayed (processor, {{38, 0.0, 0.1}}, 100, 0.8);
        EXPECT_LT (decibels (dry, 0.5, 0.8) - decibels (dry, 0.0, 0.25), -60.0) << "without a room the snare ends with its sample";
    }

    ASSERT_TRUE (load ("Drums/Kit in the Room.plexa"));
    {
        const auto snare = renderPlayed (processor, {{38, 0.0, 0.1}}, 100, 0.8);
        const auto room = decibels (snare, 0.5, 0.8) - decibels (snare, 0.0, 0.25);
        EXPECT_GT (room, -30.0) << "the room rings on after the snare";
        std::cout << "[ measured ] the room after the snare: " << room << " dB" << std::endl;
    }

    // The pianos dry (the felt one's hall send closed), as the tone of the
    // instrument itself.
    const std::vector<PlayedNote> middleC{{60, 0.0, 3.0}};
    ASSERT_TRUE (load ("Piano/Felt Piano.plexa"));
    processor.getLayers().getInstrumentLayers()[0]->setSendGain (1, 0.0f);
    const auto felt = renderPlayed (processor, middleC, 80, 3.0);
    ASSERT_TRUE (load ("Piano/Bright Piano.plexa"));
    const auto bright = renderPlayed (processor, middleC, 80, 3.0);
    EXPECT_GE (brightness (bright, 0.0, 1.0) - brightness (felt, 0.0, 1.0), 4.0) << "above 2 kHz against the whole";
    std::cout << "[ measured ] the bright piano brighter by " << brightness (bright, 0.0, 1.0) - brightness (felt, 0.0, 1.0) << " dB" << std::endl;

    // Each window darker than the one before, a second and more apart.
    for (const auto* piano : {&felt, &bright})
    {
        const auto early = brightness (*piano, 0.2, 0.5), middle = brightness (*piano, 1.0, 1.3), late = brightness (*piano, 2.2, 2.5);
        EXPECT_LE (middle, early - 1.0);
        EXPECT_LE (late, middle - 1.0);
        std::cout << "[ measured ] a piano's brightness at 0.2, 1.0 and 2.2 s: " << early << ", " << middle << ", " << late << " dB" << std::endl;
    }

    ASSERT_TRUE (load ("Pads/Fifths Sweep.plexa"));
    {
        const auto pads = renderPlayed (processor, playingFor ("Pads", -1).chord, 80, Playing::chordSeconds);
        EXPECT_NEAR (channelDecibels (pads, 0, 0.5, 2.0), channelDecibels (pads, 1, 0.5, 2.0), 1.5) << "left against right";
        std::cout << "[ measured ] the sweep's left against its right: " << channelDecibels (pads, 0, 0.5, 2.0) - channelDecibels (pads, 1, 0.5, 2.0) << " dB" << std::endl;
    }

    processor.getPatchState().initPatch (false);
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

    // Patches, samples, a SoundFont, layer presets, a key-zone set and MIDI
    // phrases.
    EXPECT_EQ (kinds, (std::set<juce::String>{"Key Zones", "MIDI Files", "Patches", "Presets", "Samples", "SoundFonts"}));
}

// Every key and every velocity of a map plays exactly one sample: where two
// velocity layers overlap the sampler picks one of them at random, and where
// none reaches the key is silent. A pitched map covers the whole keyboard
// with at least two layers and a sample every few keys; the kit's map plays
// its ten pieces on their general MIDI keys and nothing else. Loops join.
TEST_F (FactoryContentTest, SampleSetsHaveVelocityLayersKeysLoopsAndTune)
{
    installAsTheFirstRunDoes();
    const auto samples = library().getChildFile ("Samples");
    auto maps = samples.findChildFiles (juce::File::findFiles, true, "*.sfz");
    ASSERT_GE (maps.size(), 6);
    const std::set<int> kitKeys{36, 38, 39, 42, 45, 46, 47, 49, 50, 51};

    for (const auto& map : maps)
    {
        SCOPED_TRACE (map.getFileName().toStdString());
        const auto regions = regionsOf (map);
        ASSERT_FALSE (regions.empty());
        const auto isDrumKit = regions.front().count ("key") > 0;

        std::set<juce::String> layers;
        std::set<int> roots;

        for (const auto& region : regions)
        {
            layers.insert (region.at ("lovel") + "-" + region.at ("hivel"));
            const auto sampleFile = map.getParentDirectory().getChildFile (region.at ("sample"));
            ASSERT_TRUE (sampleFile.existsAsFile()) << sampleFile.getFullPathName();

            if (isDrumKit)
                continue;

            roots.insert (region.at ("pitch_keycenter").getIntValue());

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

        juce::StringArray wrong;
        for (int key = 0; key < 128; ++key)
        {
            for (int velocity = 1; velocity < 128; ++velocity)
            {
                int hits = 0;
                for (const auto& region : regions)
                {
                    const auto single = region.count ("key") > 0;
                    const auto lokey = (single ? region.at ("key") : region.at ("lokey")).getIntValue();
                    const auto hikey = (single ? region.at ("key") : region.at ("hikey")).getIntValue();
                    hits += (lokey <= key && key <= hikey && region.at ("lovel").getIntValue() <= velocity && velocity <= region.at ("hivel").getIntValue()) ? 1 : 0;
                }

                const auto expected = ! isDrumKit || kitKeys.count (key) > 0 ? 1 : 0;
                if (hits != expected)
                    wrong.add ("key " + juce::String (key) + " velocity " + juce::String (velocity) + ": " + juce::String (hits) + " samples");
            }
        }

        EXPECT_TRUE (wrong.isEmpty()) << wrong.size() << " keys and velocities wrong, among them " << wrong.joinIntoString (", ", 0, 6);

        if (! isDrumKit)
        {
            EXPECT_GE (roots.size(), 7u);
            for (auto it = std::next (roots.begin()); it != roots.end(); ++it)
                EXPECT_LE (*it - *std::prev (it), 6);
        }
    }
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
