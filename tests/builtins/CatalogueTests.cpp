#include "builtins/framework/BuiltinCatalogue.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "builtins/framework/PassthruProcessor.h"
#include "builtins/framework/SampleDelay.h"
#include "builtins/framework/SineWaveSynth.h"
#include "builtins/instruments/AudioFilePlayer.h"
#include "builtins/instruments/sampler/VeskSamplerProcessor.h"
#include "builtins/instruments/soundfont/SoundFontPlayer.h"

#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

namespace
{
struct Row
{
    const char* name;
    bool instrument;
    int in, out;
    const char* category;
    bool acceptsMidi, producesMidi;
};

// The catalogue as users and stored patches know it: order, names, channel
// counts, categories and what the instances answer about MIDI.
// clang-format off
const Row expectedRows[] = {
    { "ComboBox",          true,  2, 2, "Synth",       true,  true },
    { "MIDI Filter",       false, 0, 0, "MidiEffects", true,  true },
    { "MIDI Monitor",      true,  2, 2, "Synth",       true,  true },
    { "Doraruro Player",   false, 0, 0, "MidiEffects", true,  true },
    { "VodeZaz",           false, 0, 0, "MidiEffects", true,  true },
    { "VERORid",           false, 0, 0, "MidiEffects", true,  true },
    { "VuravuDed",         false, 0, 0, "MidiEffects", true,  true },
    { "RudidurIva",        false, 0, 0, "MidiEffects", true,  true },
    { "CC Mapper",         false, 0, 0, "MidiEffects", true,  true },
    { "RE Didav",          false, 0, 0, "MidiEffects", true,  true },
    { "CC Sender",         false, 0, 0, "MidiEffects", true,  true },
    { "Plexa",             true,  0, 2, "Synth",       true,  false },
    { "Sine Wave Synth",   true,  0, 2, "Synth",       true,  false },
    { "Vesk Sampler",      true,  0, 2, "Synth",       true,  false },
    { "SoundFont Player",  true,  0, 2, "Synth",       true,  false },
    { "Audio File Player", true,  0, 2, "Synth",       true,  false },
    { "Stereo Gain",       false, 2, 2, "Effect",      false, false },
    { "Sample Delay",      false, 2, 2, "Effect",      false, false },
    { "PassThru",          false, 2, 2, "Effect",      true,  true },
    { "Rezuvada",          false, 2, 2, "Effect",      false, false },
    { "DudiRevo",          false, 2, 2, "Effect",      false, false },
    { "ZeVove",            false, 2, 2, "Effect",      false, false },
    { "RiriRedu",          false, 2, 2, "Effect",      false, false },
    { "ZavoroDuz",         false, 2, 2, "Effect",      false, false },
    { "VoraVA",            false, 2, 2, "Effect",      false, false },
    { "Zozedarada",        false, 2, 2, "Effect",      false, false },
    { "DizoVaz",           false, 2, 2, "Effect",      false, false },
    { "Dudir Adiru",       false, 2, 2, "Effect",      false, false },
    { "Vidir Avuvuv",      false, 2, 2, "Effect",      false, false },
    { "ZeradaZid",         false, 2, 2, "Effect",      false, false },
    { "ViravIze",          false, 2, 2, "Effect",      false, false },
    { "VazarEDOR",         false, 2, 2, "Effect",      false, false },
    { "RuvozEdod",         false, 2, 2, "Effect",      false, false },
    { "RurUviv",           false, 2, 2, "Effect",      false, false },
    { "Vodu Rever",        false, 2, 2, "Effect",      false, false },
};
// clang-format on

const juce::File testPluginFolder (PLEXA_TEST_PLUGIN_DIR);
} // namespace

TEST (BuiltinCatalogue, ListsAllThirtyFiveInOrderAfterWhatIsThere)
{
    InternalPluginFormat format;
    juce::Array<juce::PluginDescription> types;
    types.add (juce::PluginDescription());

    format.getAllTypes (types);

    ASSERT_EQ (types.size(), 1 + (int) std::size (expectedRows));

    for (int i = 0; i < (int) std::size (expectedRows); ++i)
    {
        auto& row = expectedRows[i];
        auto& d = types.getReference (i + 1);
        SCOPED_TRACE (row.name);

        EXPECT_EQ (d.name, row.name);
        EXPECT_EQ (d.isInstrument, row.instrument);
        EXPECT_EQ (d.numInputChannels, row.in);
        EXPECT_EQ (d.numOutputChannels, row.out);
        EXPECT_EQ (d.category, row.category);
        EXPECT_EQ (d.pluginFormatName, "Built-In");
        EXPECT_EQ (d.manufacturerName, "Built-In");
        EXPECT_EQ (d.fileOrIdentifier, juce::String (row.name) + ":");

        auto& entry = BuiltinCatalogue::getEntries()[(size_t) i];
        EXPECT_EQ (entry.acceptsMidi, row.acceptsMidi);
        EXPECT_EQ (entry.producesMidi, row.producesMidi);
    }
}

TEST (BuiltinCatalogue, EveryBuiltinIsCreatedOrRefusedWithAClearText)
{
    InternalPluginFormat format;

    for (auto& row : expectedRows)
    {
        SCOPED_TRACE (row.name);
        juce::String error;
        auto instance = format.createInstanceByName (row.name, error);
        auto* entry = BuiltinCatalogue::find (row.name);
        ASSERT_NE (entry, nullptr);

        if (BuiltinCatalogue::getCreator (*entry) == nullptr)
        {
            EXPECT_EQ (instance, nullptr);
            EXPECT_EQ (error, "The built-in plug-in \"" + juce::String (row.name) + "\" is not available in this version of Plexa");
            continue;
        }

        ASSERT_NE (instance, nullptr) << error;
        EXPECT_TRUE (error.isEmpty());

        EXPECT_EQ (instance->getName(), row.name);
        EXPECT_EQ (instance->acceptsMidi(), row.acceptsMidi);
        EXPECT_EQ (instance->producesMidi(), row.producesMidi);
        EXPECT_EQ (instance->getTotalNumInputChannels(), row.in);
        EXPECT_EQ (instance->getTotalNumOutputChannels(), row.out);

        // Its own description is its catalogue row: a saved patch finds it
        // again by name.
        auto own = instance->getPluginDescription();
        EXPECT_TRUE (own.isDuplicateOf (BuiltinCatalogue::describe (*entry)));
        EXPECT_EQ (own.category, row.category);
    }

    for (auto* name : { "Sine Wave Synth", "Sample Delay", "PassThru", "SoundFont Player", "Audio File Player" })
        EXPECT_NE (BuiltinCatalogue::getCreator (*BuiltinCatalogue::find (name)), nullptr) << name;
}

TEST (BuiltinCatalogue, NamesMatchExactly)
{
    InternalPluginFormat format;

    struct Case
    {
        const char* name;
        bool found;
    };

    const Case cases[] = {
        { "Sample Delay", true },
        { "sample delay", false },
        { "Sample Delay ", false },
        { "Sample", false },
        { "", false },
    };

    for (auto& c : cases)
    {
        juce::String error;
        auto instance = format.createInstanceByName (c.name, error);
        EXPECT_EQ (instance != nullptr, c.found) << c.name;

        if (! c.found)
            EXPECT_EQ (error, "Invalid internal plugin name") << c.name;
    }

    EXPECT_NE (dynamic_cast<SampleDelay*> (format.createInstanceByName ("Sample Delay").get()), nullptr);
}

TEST (BuiltinCatalogue, OnlyTheNameOfADescriptionCounts)
{
    InternalPluginFormat format;

    auto description = PassthruProcessor::getDescription();
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = "/somewhere/else.vst3";
    description.uniqueId = 42;

    juce::String error;
    auto instance = format.createInstanceFromDescription (description, 44100.0, 512, error);
    EXPECT_NE (dynamic_cast<PassthruProcessor*> (instance.get()), nullptr) << error;

    description.name = "Nothing";
    instance = format.createInstanceFromDescription (description, 44100.0, 512, error);
    EXPECT_EQ (instance, nullptr);
    EXPECT_EQ (error, "Invalid internal plugin name");
}

TEST (BuiltinCatalogue, KeepsTheDescriptionsTheProcessorMakesDirectly)
{
    InternalPluginFormat format;

    EXPECT_EQ (format.getPlexaDescription().name, "Plexa");
    EXPECT_TRUE (format.getPlexaDescription().isInstrument);
    EXPECT_EQ (format.getPlexaDescription().numOutputChannels, 2);
    EXPECT_TRUE (format.getSineWaveSynthDescription().isDuplicateOf (SineWaveSynth::getDescription()));
    EXPECT_TRUE (format.getPassThruDescription().isDuplicateOf (PassthruProcessor::getDescription()));
    EXPECT_TRUE (format.getSampleDelayDescription().isDuplicateOf (SampleDelay::getDescription()));
}

// The plug-in manager's view: one format manager holding the hosted formats
// and "Built-In", one known-plug-in list holding a scanned VST3 and the
// built-ins, and every plug-in made through the same calls.
TEST (BuiltinCatalogue, BuiltinsAreListedAndCreatedBesideHostedPlugins)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    auto* builtins = new InternalPluginFormat();
    formats.addFormat (builtins);

    juce::KnownPluginList known;

    juce::Array<juce::PluginDescription> builtinTypes;
    builtins->getAllTypes (builtinTypes);
    for (auto& d : builtinTypes)
        EXPECT_TRUE (known.addType (d)) << d.name;

    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> scanned;
    vst3.findAllTypesForFile (scanned, testPluginFolder.getChildFile ("vst3/PlexaTestTone.vst3").getFullPathName());
    ASSERT_EQ (scanned.size(), 1);
    EXPECT_TRUE (known.addType (*scanned[0]));

    EXPECT_EQ (known.getNumTypes(), 36);

    auto byName = [&known] (const juce::String& name)
    {
        for (auto& d : known.getTypes())
            if (d.name == name)
                return d;

        ADD_FAILURE() << name << " is not listed";
        return juce::PluginDescription();
    };

    juce::String error;
    auto synth = formats.createPluginInstance (byName ("Sine Wave Synth"), 48000.0, 512, error);
    ASSERT_NE (synth, nullptr) << error;
    EXPECT_NE (dynamic_cast<SineWaveSynth*> (synth.get()), nullptr);

    auto hosted = formats.createPluginInstance (byName ("Plexa Test Tone"), 48000.0, 512, error);
    EXPECT_NE (hosted, nullptr) << error;

    auto sampler = formats.createPluginInstance (byName ("Vesk Sampler"), 48000.0, 512, error);
    EXPECT_NE (dynamic_cast<VeskSamplerProcessor*> (sampler.get()), nullptr) << error;

    auto soundFontPlayer = formats.createPluginInstance (byName ("SoundFont Player"), 48000.0, 512, error);
    EXPECT_NE (dynamic_cast<SoundFontPlayer*> (soundFontPlayer.get()), nullptr) << error;

    auto audioFilePlayer = formats.createPluginInstance (byName ("Audio File Player"), 48000.0, 512, error);
    EXPECT_NE (dynamic_cast<AudioFilePlayer*> (audioFilePlayer.get()), nullptr) << error;

    // A built-in this version does not know.
    auto retired = byName ("PassThru");
    retired.name = "Retired Reverb";
    auto missing = formats.createPluginInstance (retired, 48000.0, 512, error);
    EXPECT_EQ (missing, nullptr);
    EXPECT_EQ (error, InternalPluginFormat::invalidNameError);

    // The asynchronous path answers on the message thread.
    std::unique_ptr<juce::AudioPluginInstance> asyncInstance;
    juce::String asyncError = "not called";
    formats.createPluginInstanceAsync (byName ("PassThru"), 48000.0, 512, [&] (std::unique_ptr<juce::AudioPluginInstance> p, const juce::String& e)
                                       {
                                           asyncInstance = std::move (p);
                                           asyncError = e;
                                       });
    pumpMessages();
    EXPECT_NE (dynamic_cast<PassthruProcessor*> (asyncInstance.get()), nullptr);
    EXPECT_TRUE (asyncError.isEmpty());
}

namespace
{
juce::AudioProcessor* lastEditedProcessor = nullptr;

juce::AudioProcessorEditor* recordingEditorMaker (juce::AudioProcessor& processor)
{
    lastEditedProcessor = &processor;
    return nullptr;
}
} // namespace

TEST (BuiltinCatalogue, ABuiltinHasTheEditorItsRowWasHanded)
{
    // Without the GUI layer no built-in has an editor.
    SampleDelay delay (SampleDelay::getDescription());
    PassthruProcessor passThru (BuiltinCatalogue::describe ("PassThru"));
    EXPECT_FALSE (delay.hasEditor());
    EXPECT_EQ (delay.createEditor(), nullptr);

    BuiltinCatalogue::setEditorMaker ("Sample Delay", &recordingEditorMaker);
    EXPECT_EQ (BuiltinCatalogue::getEditorMaker ("Sample Delay"), &recordingEditorMaker);
    EXPECT_EQ (BuiltinCatalogue::getEditorMaker ("sample delay"), nullptr);
    EXPECT_TRUE (delay.hasEditor());
    EXPECT_FALSE (passThru.hasEditor());
    delay.createEditor();
    EXPECT_EQ (lastEditedProcessor, &delay);

    BuiltinCatalogue::setEditorMaker ("Sample Delay", nullptr);
    EXPECT_FALSE (delay.hasEditor());
}
