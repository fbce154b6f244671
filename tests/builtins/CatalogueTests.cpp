/*
 * Checks the built-ins along the path they take: a list of classes becomes a catalogue of rows, an
 * internal format lists and creates from that catalogue, and a format manager holds the format
 * beside hosted ones. A table of expected rows is held against both the descriptions and the live
 * instances. Creation goes by the exact name, and an unknown name or a row without a maker gives
 * null and an error text. Editor makers belong to one catalogue object and reach the instances
 * made after they were set.
 */
#include "builtins/framework/BuiltinCatalogue.h"
#include "builtins/framework/EmbeddedEngine.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "builtins/framework/PassthruProcessor.h"
#include "builtins/framework/SampleDelay.h"
#include "builtins/framework/SineWaveSynth.h"
#include "builtins/instruments/AudioFilePlayer.h"
#include "builtins/instruments/sampler/VeskSamplerProcessor.h"
#include "builtins/instruments/soundfont/SoundFontPlayer.h"
#include "builtins/registry/BuiltinList.h"
#include "builtins/registry/BuiltinRegistry.h"
#include "core/EngineEdition.h"
#include "engine/EngineRoot.h"
#include "engine/processor/PlexaProcessor.h"

#include "common/CommaLocale.h"
#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// The expected facts of one built-in. The table's order is part of the expectation, since the
// listing test compares it with the catalogue by index.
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
    const auto catalogue = makeBuiltinCatalogue();
    InternalPluginFormat format (catalogue);
    juce::Array<juce::PluginDescription> types;
    // One entry is there beforehand, so a listing that cleared or overwrote the array would be
    // caught by the size and by the shifted index.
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
        // The identifier is the name with a colon behind it, as in "Sample Delay:".
        EXPECT_EQ (d.fileOrIdentifier, juce::String (row.name) + ":");

        // The MIDI answers are not part of a JUCE plug-in description, so they are read from the
        // catalogue's own row.
        auto& info = catalogue.getEntries()[(size_t) i].info;
        EXPECT_EQ (info.acceptsMidi, row.acceptsMidi);
        EXPECT_EQ (info.producesMidi, row.producesMidi);
    }
}

// Creates each expected row through the format and compares the live instance with the table, not
// just with its description.
TEST (BuiltinCatalogue, EveryBuiltinIsCreatedOrRefusedWithAClearText)
{
    const auto catalogue = makeBuiltinCatalogue();
    InternalPluginFormat format (catalogue);

    for (auto& row : expectedRows)
    {
        SCOPED_TRACE (row.name);
        juce::String error;
        auto instance = format.createInstanceByName (row.name, error);
        auto* entry = catalogue.find (row.name);
        ASSERT_NE (entry, nullptr);

        // This catalogue was made without an engine root, so the "Plexa" row is listed but has no
        // maker. Such a row must give null and this exact text, which differs from the one for an
        // unknown name.
        if (entry->creator == nullptr)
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
        // isDuplicateOf compares the identifier and the IDs but not the category, which is why
        // that has a check of its own.
        EXPECT_TRUE (own.isDuplicateOf (entry->info.describe()));
        EXPECT_EQ (own.category, row.category);
    }

    // Without an engine only the engine's own row cannot be made.
    for (auto& entry : catalogue.getEntries())
        EXPECT_EQ (entry.creator == nullptr, &entry.info == &EmbeddedEngine::info) << entry.info.name;
}

// A host may switch the process's numbers to a locale whose decimal mark is
// a comma. Every built-in's parameters show the same texts then, and read a
// typed text as the same value: a host that writes a value as text and reads
// it back, or stores it, gets it back.
TEST (BuiltinCatalogue, EveryParametersTextIsTheSameWhateverTheHostsLocale)
{
    const auto catalogue = makeBuiltinCatalogue();
    InternalPluginFormat format (catalogue);
    const float values[] = {0.0f, 0.13f, 0.5f, 0.77f, 1.0f};

    // Per built-in, per parameter: the texts of the values and the values
    // those texts read as.
    auto sample = [&]
    {
        // Lines come in table order, then parameter order, then value order, so the same index in
        // two runs names the same reading.
        juce::StringArray seen;

        for (auto& row : expectedRows)
        {
            juce::String error;
            auto instance = format.createInstanceByName (row.name, error);

            // A row without a maker is left out of both runs alike, so their lengths still agree.
            if (instance == nullptr)
                continue;

            for (auto* parameter : instance->getParameters())
                for (const auto value : values)
                {
                    const auto text = parameter->getText (value, 100);
                    // Holds the text and the value read back from it, so one comparison covers
                    // writing and parsing. A text such as "0,50" for "0.50" would show here.
                    seen.add (juce::String (row.name) + " / " + parameter->getName (100) + " @ " + juce::String (value) + ": \"" + text
                              + "\" reads as " + juce::String (parameter->getValueForText (text), 6));
                }
        }

        return seen;
    };

    // Has to be taken before the locale object below exists, as it is the reference for the second
    // run.
    const auto inC = sample();
    // Two empty lists would compare equal; this makes sure there was something to compare.
    ASSERT_GT (inC.size(), 100);

    // The comma locale lasts as long as this object, so it has to stay in scope while the second
    // sample is taken.
    const ScopedCommaLocale comma;

    if (! comma.isActive())
        GTEST_SKIP() << "no comma locale can be made here";

    const auto inComma = sample();
    // An assertion, because the loop uses one index for both lists.
    ASSERT_EQ (inComma.size(), inC.size());

    for (int i = 0; i < inC.size(); ++i)
        EXPECT_EQ (inComma[i], inC[i]);
}

// The engine's composition root completes the catalogue: its "Plexa" row
// makes an embedded engine with that root, never a second top-level one.
TEST (BuiltinCatalogue, TheEnginesRootMakesThePlexaRowAnEmbeddedEngine)
{
    // Declared before the instance and so destroyed after it: the embedded engine refers to this
    // root.
    EngineRoot root;
    juce::String error;
    auto instance = root.getBuiltinFormat().createInstanceByName ("Plexa", error);
    auto* engine = dynamic_cast<PlexaProcessor*> (instance.get());
    ASSERT_NE (engine, nullptr) << error;
    EXPECT_TRUE (engine->isEmbeddedInstance());
    // Compares addresses: the embedded engine has to share this very root and not an equal one of
    // its own.
    EXPECT_EQ (&engine->getRoot(), &root);
    EXPECT_TRUE (engine->getPluginDescription().isDuplicateOf (PlexaProcessor::getDescription()));
}

// Letter case, a trailing space, a bare beginning and the empty name must all miss; there is no
// trimming and no search by prefix.
TEST (BuiltinCatalogue, NamesMatchExactly)
{
    const auto catalogue = makeBuiltinCatalogue();
    InternalPluginFormat format (catalogue);

    struct Case
    {
        const char* name;
        bool found;
    };

    const Case cases[] = {
        {"Sample Delay", true},
        {"sample delay", false},
        {"Sample Delay ", false},
        {"Sample", false},
        {"", false},
    };

    for (auto& c : cases)
    {
        juce::String error;
        auto instance = format.createInstanceByName (c.name, error);
        EXPECT_EQ (instance != nullptr, c.found) << c.name;

        if (! c.found)
            EXPECT_EQ (error, "Invalid internal plugin name") << c.name;
    }

    // The overload without an error text, used here to check the class as well as the success.
    EXPECT_NE (dynamic_cast<SampleDelay*> (format.createInstanceByName ("Sample Delay").get()), nullptr);
}

// A saved patch may carry another format, path or ID for a built-in. Those fields are set wrong on
// purpose, and the name alone still finds the class.
TEST (BuiltinCatalogue, OnlyTheNameOfADescriptionCounts)
{
    const auto catalogue = makeBuiltinCatalogue();
    InternalPluginFormat format (catalogue);

    auto description = PassthruProcessor::getDescription();
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = "/somewhere/else.vst3";
    description.uniqueId = 42;

    juce::String error;
    auto instance = format.createInstanceFromDescription (description, 44100.0, 512, error);
    EXPECT_NE (dynamic_cast<PassthruProcessor*> (instance.get()), nullptr) << error;

    // The other way round: with an unknown name, nothing else in the description helps.
    description.name = "Nothing";
    instance = format.createInstanceFromDescription (description, 44100.0, 512, error);
    EXPECT_EQ (instance, nullptr);
    EXPECT_EQ (error, "Invalid internal plugin name");
}

// These descriptions can be had without a catalogue or an instance, and must still identify the
// same built-ins.
TEST (BuiltinCatalogue, KeepsTheDescriptionsTheProcessorMakesDirectly)
{
    EXPECT_EQ (PlexaProcessor::getDescription().name, "Plexa");
    EXPECT_TRUE (PlexaProcessor::getDescription().isInstrument);
    EXPECT_EQ (PlexaProcessor::getDescription().numOutputChannels, 2);
    EXPECT_TRUE (InternalPluginFormat::getSineWaveSynthDescription().isDuplicateOf (SineWaveSynth::getDescription()));
    EXPECT_TRUE (InternalPluginFormat::getPassThruDescription().isDuplicateOf (PassthruProcessor::getDescription()));
    EXPECT_TRUE (InternalPluginFormat::getSampleDelayDescription().isDuplicateOf (SampleDelay::getDescription()));
}

// The plug-in manager's view: one format manager holding the hosted formats
// and "Built-In", one known-plug-in list holding a scanned VST3 and the
// built-ins, and every plug-in made through the same calls.
TEST (BuiltinCatalogue, BuiltinsAreListedAndCreatedBesideHostedPlugins)
{
    const auto catalogue = makeBuiltinCatalogue();
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    // addFormat takes ownership of this object, so the plain pointer is never deleted here and
    // stays good as long as the format manager lives.
    auto* builtins = new InternalPluginFormat (catalogue);
    formats.addFormat (builtins);

    juce::KnownPluginList known;

    juce::Array<juce::PluginDescription> builtinTypes;
    builtins->getAllTypes (builtinTypes);
    // addType returns false for a type already in the list, so this also shows that no two
    // built-ins count as the same plug-in.
    for (auto& d : builtinTypes)
        EXPECT_TRUE (known.addType (d)) << d.name;

    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> scanned;
    vst3.findAllTypesForFile (scanned, testPluginFolder.getChildFile ("vst3/PlexaTestTone.vst3").getFullPathName());
    // An assertion, because the first element is read on the next line.
    ASSERT_EQ (scanned.size(), 1);
    EXPECT_TRUE (known.addType (*scanned[0]));

    // The 35 built-ins and the one scanned VST3.
    EXPECT_EQ (known.getNumTypes(), 36);

    // Returns a copy, so a caller may change it without touching the list. A name that is not
    // listed fails the test and gives an empty description.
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
    // The format name is still "Built-In", so the manager passes the request to the internal
    // format, and that format's own error has to come back.
    retired.name = "Retired Reverb";
    auto missing = formats.createPluginInstance (retired, 48000.0, 512, error);
    EXPECT_EQ (missing, nullptr);
    EXPECT_EQ (error, InternalPluginFormat::invalidNameError);

    // The asynchronous path answers on the message thread.
    std::unique_ptr<juce::AudioPluginInstance> asyncInstance;
    // Starts out non-empty, so a callback that never ran would fail the check for an empty error
    // below.
    juce::String asyncError = "not called";
    // The callback writes to locals of this test by reference, so it has to run before the test
    // ends.
    formats.createPluginInstanceAsync (byName ("PassThru"), 48000.0, 512, [&] (std::unique_ptr<juce::AudioPluginInstance> p, const juce::String& e)
                                       {
                                           asyncInstance = std::move (p);
                                           asyncError = e; });
    // Delivers the waiting callback; without it the checks below would look too early.
    pumpMessages();
    EXPECT_NE (dynamic_cast<PassthruProcessor*> (asyncInstance.get()), nullptr);
    EXPECT_TRUE (asyncError.isEmpty());
}

namespace
{
// Written by recordingEditorMaker and compared by address afterwards. It is not cleared when the
// processor goes away, so it must not be dereferenced.
juce::AudioProcessor* lastEditedProcessor = nullptr;

// Stands in for an editor maker: it notes which processor it was called for and returns null, so
// no component is ever built.
juce::AudioProcessorEditor* recordingEditorMaker (juce::AudioProcessor& processor)
{
    lastEditedProcessor = &processor;
    return nullptr;
}
} // namespace

// Follows one catalogue before and after it is given an editor maker, with instances made at both
// times and one made by hand.
TEST (BuiltinCatalogue, ABuiltinHasTheEditorItsCataloguesRowWasHanded)
{
    auto catalogue = makeBuiltinCatalogue();

    // Without the GUI layer no built-in has an editor.
    auto delay = catalogue.create<SampleDelay>();
    // An assertion, since the pointer is used at once.
    ASSERT_NE (delay, nullptr);
    EXPECT_FALSE (delay->hasEditor());
    EXPECT_EQ (delay->createEditor(), nullptr);

    // True says that the row was found in this catalogue and took the maker.
    EXPECT_TRUE (catalogue.setEditorMaker (SampleDelay::info, &recordingEditorMaker));
    EXPECT_EQ (catalogue.find ("Sample Delay")->editorMaker, &recordingEditorMaker);
    EXPECT_EQ (catalogue.find ("sample delay"), nullptr);

    // The instance made before keeps what it was made with; one made now,
    // or one made elsewhere and handed its row's editor, has it.
    EXPECT_FALSE (delay->hasEditor());
    auto laterDelay = catalogue.create<SampleDelay>();
    auto passThru = catalogue.create<PassthruProcessor>();
    EXPECT_TRUE (laterDelay->hasEditor());
    // The maker was set for the Sample Delay row alone, so other rows stay without an editor.
    EXPECT_FALSE (passThru->hasEditor());
    // Called for its effect on lastEditedProcessor; the maker returns null, so there is no editor
    // to keep or delete.
    laterDelay->createEditor();
    EXPECT_EQ (lastEditedProcessor, laterDelay.get());

    // Built straight from the class, so it knows nothing of the catalogue until giveEditor looks
    // up its row.
    SampleDelay direct (SampleDelay::getDescription());
    EXPECT_FALSE (direct.hasEditor());
    catalogue.giveEditor (direct);
    EXPECT_TRUE (direct.hasEditor());

    // Another catalogue, another program: its built-ins are untouched.
    EXPECT_FALSE (makeBuiltinCatalogue().create<SampleDelay>()->hasEditor());
}

// Each row is its class's own description, read from the class through the
// one list: the row's name makes an instance of that class, which describes
// itself as the row does, and the kind agrees with the channels.
TEST (BuiltinCatalogue, EveryRowIsTheDescriptionBesideItsClass)
{
    const auto catalogue = makeBuiltinCatalogue();
    std::set<juce::String> names;
    size_t listed = 0;

    // The list calls the lambda once for each class, passing a small tag object whose Class names
    // the type. A return or a failed assertion inside leaves only that call, and the next class is
    // still checked.
    BuiltinList::forEach ([&] (auto type)
                          {
                              using Builtin = typename decltype (type)::Class;
                              const auto& info = Builtin::info;
                              SCOPED_TRACE (info.name);
                              ++listed;

                              // insert reports false in second when the name was already in the
                              // set.
                              EXPECT_TRUE (names.insert (info.name).second) << "two built-ins of one name";
                              // The kind has to agree with the channel counts in both directions:
                              // a MIDI effect has none at all, and an audio effect has inputs.
                              EXPECT_EQ (info.kind == BuiltinInfo::Kind::midiEffect, ! info.isInstrument() && info.numInputChannels == 0 && info.numOutputChannels == 0);
                              EXPECT_EQ (info.kind == BuiltinInfo::Kind::audioEffect, ! info.isInstrument() && info.numInputChannels > 0);

                              const auto* entry = catalogue.find (info);
                              // A row must be in the catalogue exactly when its description says
                              // it belongs to the edition being built.
                              ASSERT_EQ (entry != nullptr, info.isIn (EngineEdition::isAaxEngine));

                              if (entry == nullptr)
                                  return;

                              // Looking up by description and by name must lead to the same entry
                              // object, not just to equal ones.
                              EXPECT_EQ (entry, catalogue.find (info.name));

                              // Creating by class compiles only for real plug-in instances; other
                              // classes in the list have just their rows checked.
                              if constexpr (std::is_base_of_v<juce::AudioPluginInstance, Builtin>)
                              {
                                  auto instance = catalogue.template create<Builtin>();
                                  ASSERT_NE (instance, nullptr);
                                  EXPECT_TRUE (instance->getPluginDescription().isDuplicateOf (info.describe()));
                                  EXPECT_EQ (instance->acceptsMidi(), info.acceptsMidi);
                                  EXPECT_EQ (instance->producesMidi(), info.producesMidi);
                              } });

    EXPECT_EQ (listed, BuiltinList::size);
    // The AAX edition leaves out three of the listed classes, which are named in the next test.
    EXPECT_EQ (catalogue.getEntries().size(), EngineEdition::isAaxEngine ? listed - 3 : listed);
}

// The AAX build's older engine lacks three built-ins; a catalogue of either
// edition can be made in one program.
TEST (BuiltinCatalogue, EachEditionListsItsOwnBuiltins)
{
    // The edition is passed as a run-time argument here, so both catalogues can be checked
    // whichever edition this program was built for.
    for (auto aax : {false, true})
    {
        SCOPED_TRACE (aax ? "AAX engine" : "current engine");
        const auto catalogue = BuiltinCatalogue::fromList<BuiltinList> (aax);
        // 35 rows, less the three below for the AAX engine.
        EXPECT_EQ (catalogue.getEntries().size(), aax ? 32u : 35u);

        for (auto* name : {"CC Sender", "RiriRedu", "VazarEDOR"})
        {
            juce::String error;
            EXPECT_EQ (catalogue.find (name) != nullptr, ! aax) << name;
            EXPECT_EQ (catalogue.create (name, error) != nullptr, ! aax) << name;

            // A row outside the edition is reported like an unknown name, not as a built-in
            // without a maker.
            if (aax)
                EXPECT_EQ (error, BuiltinCatalogue::invalidNameError);
        }
    }
}

namespace
{
// Built-ins a larger program might add.
template <int number>
class ExtraBuiltin : public InternalPlugin
{
public:
    // The template argument picks the name, so ExtraBuiltin<0>, <1> and <2> are three classes,
    // each with a static info of its own.
    static constexpr const char* names[] = {"Extra One", "Extra Two", "Extra Three"};
    static constexpr BuiltinInfo info{names[number], BuiltinInfo::Kind::audioEffect, 2, 2, false, false};

    explicit ExtraBuiltin (const juce::PluginDescription& description)
        : InternalPlugin (description)
    {
    }

    // The overrides are empty because these classes are only listed and created here, never
    // played.
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
};

// Declared without a body, so using it with anything but a BuiltinTypeList does not compile.
template <typename List, typename... More>
struct Appended;

// Unpacks the list and puts the new classes behind its own: a list of A and B with C appended
// becomes a list of A, B and C.
template <typename... Builtins, typename... More>
struct Appended<BuiltinTypeList<Builtins...>, More...>
{
    using Type = BuiltinTypeList<Builtins..., More...>;
};
} // namespace

// A catalogue holds every row its list has: no table of a fixed size stands
// between a new built-in and its maker or its editor.
TEST (BuiltinCatalogue, HoldsEveryRowOfAListLongerThanToday)
{
    using LongerList = Appended<BuiltinList, ExtraBuiltin<0>, ExtraBuiltin<1>, ExtraBuiltin<2>>::Type;
    // The 35 rows of today and the three extra ones.
    auto catalogue = BuiltinCatalogue::fromList<LongerList> (false);
    ASSERT_EQ (catalogue.getEntries().size(), 38u);

    // Uses the very last row, where a table that was too short would fail first.
    EXPECT_TRUE (catalogue.setEditorMaker (ExtraBuiltin<2>::info, &recordingEditorMaker));

    juce::String error;
    auto last = catalogue.create ("Extra Three", error);
    ASSERT_NE (last, nullptr) << error;
    EXPECT_TRUE (last->hasEditor());
    EXPECT_NE (catalogue.create<ExtraBuiltin<0>>(), nullptr);
    // A class from the original list can still be made by type after the list has grown.
    EXPECT_NE (catalogue.create<VoduReverProcessor>(), nullptr);
}
