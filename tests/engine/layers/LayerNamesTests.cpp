// Layer names, titles, display names, plug-in kinds and the reset of a kept
// layer.
#include "LayerTestPlugins.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

using namespace ProcessorTestSupport;
using namespace LayerTestPlugins;

// Each setLayerNumber call is made directly, without moving a layer, so the test pins what the
// number alone does to the name and the title.
TEST (LayerNames, NumbersNamesAndGeneratedTitlesFollowPositions)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto* master = processor.getLayers().getMasterLayer();
    auto* aux = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
    auto* midiLayer = processor.getLayerCommands().createNewMidiLayer();
    // The test creates no instrument layer itself: it counts on the processor starting with one at
    // index 0.
    auto* instrument = processor.getLayers().getInstrumentLayers()[0];

    struct Case
    {
        LayerProcessor* layer;
        int number;
        const char* expectedName;
    };

    // The numbers differ from the layers' real positions, so a name built from anything but the
    // given number fails: the only AUX layer gets 2 and has to read "AUX 2". The master's name
    // carries no number at all.
    for (auto c : {Case{master, 0, "MASTER EFFECTS"}, Case{aux, 2, "AUX 2"}, Case{midiLayer, 3, "MIDI 3"}, Case{instrument, 7, "INST 7"}})
    {
        c.layer->setLayerNumber (c.number);
        EXPECT_EQ (c.layer->getName(), c.expectedName);
    }

    // A generated MIDI title follows the number; the user's own does not.
    midiLayer->title = "MIDI Effect layer 4";
    // The loop left this layer at number 3 while its title says 4, and the title still has to
    // become 2. A title counts as generated by its wording, not by agreeing with the layer's
    // present number.
    midiLayer->setLayerNumber (2);
    EXPECT_EQ (midiLayer->title, "MIDI Effect layer 2");
    midiLayer->setTitle ("Arpeggios");
    midiLayer->setLayerNumber (5);
    EXPECT_EQ (midiLayer->title, "Arpeggios");
}

TEST (LayerNames, DisplayNamesAndTitles)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto* instrument = processor.getLayers().getInstrumentLayers()[0];
    auto* master = processor.getLayers().getMasterLayer();
    auto* midiLayer = processor.getLayerCommands().createNewMidiLayer();
    // The untitled rows need an empty title, so whatever the new layer was given is removed first.
    midiLayer->title.clear();

    // The rows are steps of one sequence: set changes the shared layers, nothing is undone
    // afterwards, and later rows build on earlier ones. "The suffix needs a title" relies on the
    // row before it having switched the master effects off, so moving or removing a row changes
    // what the next ones test.
    struct Case
    {
        const char* what;
        std::function<void()> set;
        LayerProcessor* layer;
        const char* displayName;
        const char* titleWithPlaceholder;
        const char* title;
    };

    // The lambdas hold the locals by reference and run in the loop below, not while the table is
    // built. Each row's state therefore exists only from its own turn on.
    const Case cases[] = {
        {"an untitled instrument playing a program", [&]
         { instrument->programName = "Piano"; },
         instrument,
         "INST 1: Piano",
         "Piano",
         "Piano"},
        {"a title replaces the program name", [&]
         { instrument->setTitle ("Lead"); },
         instrument,
         "INST 1: Lead",
         "Lead",
         "Lead"},
        {"an untitled MIDI layer", [] {}, midiLayer, "MIDI 1", "[no title]", ""},
        {"a MIDI layer's program name does not count", [&]
         { midiLayer->programName = "Ignored"; },
         midiLayer,
         "MIDI 1",
         "[no title]",
         ""},
        {"the master with master effects off and a title", [&]
         { processor.getLayerCommands().setMasterEffectsDisabled (true); master->setTitle ("Bus"); },
         master,
         "MASTER EFFECTS (DISABLED): Bus",
         "Bus",
         "Bus"},
        {"the suffix needs a title", [&]
         { master->setTitle ({}); },
         master,
         "MASTER EFFECTS",
         "[no title]",
         ""},
        {"master effects on again", [&]
         { processor.getLayerCommands().setMasterEffectsDisabled (false); master->setTitle ("Bus"); },
         master,
         "MASTER EFFECTS: Bus",
         "Bus",
         "Bus"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.set();
        // The separator appears only between a name and a title: an untitled layer gives "MIDI 1",
        // not "MIDI 1: ".
        EXPECT_EQ (c.layer->getDisplayName (": "), c.displayName);
        EXPECT_EQ (c.layer->getTitle (true), c.titleWithPlaceholder);
        EXPECT_EQ (c.layer->getTitle (false), c.title);
    }

    // Setting a title on an instrument layer forgets the program name.
    instrument->programName = "Strings";
    // An empty title clears the program name too. If "Strings" were kept, the now untitled layer
    // would show "INST 1: Strings".
    instrument->setTitle ({});
    EXPECT_EQ (instrument->programName, "");
    EXPECT_EQ (instrument->getDisplayName (": "), "INST 1");
}

TEST (LayerNames, PluginInfosTellOrdinaryPluginsEmbeddedEnginesAndTheWrapper)
{
    auto described = [] (const juce::String& name, const juce::String& format)
    {
        juce::PluginDescription d;
        d.name = d.descriptiveName = name;
        d.pluginFormatName = format;
        return d;
    };

    // Its rows pair it with a description named "Anything", so the wrapper kind has to come from
    // the plug-in object and not from the description.
    struct Wrapper : public ArithmeticEffect
    {
        Wrapper()
            : ArithmeticEffect ("Plexshell", 1.0f, 0.0f)
        {
        }
    };

    ArithmeticEffect ordinary ("Echo", 1.0f, 0.0f);
    Wrapper wrapper;

    struct Case
    {
        // May be null, in which case the description alone decides the kind.
        const juce::AudioProcessor* plugin;
        juce::PluginDescription description;
        bool checkKind;
        int expectedKind;
    };

    // Name and format count together for the embedded engine: "Plexa" is one as "Built-In" but
    // ordinary as "VST3". With checkKind false the result is unchecked, even for the wrapper.
    const Case cases[] = {
        {&ordinary, described ("ZamComp", "VST3"), true, LayerPluginInfo::ordinary},
        {&ordinary, described ("ZamComp", "VST3"), false, LayerPluginInfo::unchecked},
        {nullptr, described ("Plexa", "Built-In"), true, LayerPluginInfo::embeddedEngine},
        {nullptr, described ("Plexa", "VST3"), true, LayerPluginInfo::ordinary},
        {&wrapper, described ("Anything", "VST"), true, LayerPluginInfo::wrapper},
        {&wrapper, described ("Anything", "VST"), false, LayerPluginInfo::unchecked},
        {nullptr, described ("Echo", "VST"), true, LayerPluginInfo::ordinary},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description.name + " " + c.description.pluginFormatName);
        LayerPluginInfo info (c.plugin, c.description, c.checkKind);
        EXPECT_EQ (info.kind, c.expectedKind);
        EXPECT_EQ (info.description.pluginFormatName, c.description.pluginFormatName);
    }

    // Infos are found by plug-in, across the main plug-in and both chains.
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& layer = *processor.getLayers().getInstrumentLayers()[0];
    auto midiInsert = std::make_unique<NoteShifter> ("Shift", 2);
    // Taken before std::move empties the unique_ptr; the layer owns the plug-in from then on, and
    // the address serves as the key for the lookups below.
    auto* midiRaw = midiInsert.get();
    auto audioInsert = std::make_unique<ArithmeticEffect> ("Gain", 1.0f, 0.0f);
    auto* audioRaw = audioInsert.get();
    // No description is passed, so the name found later, "Shift", has to come from the plug-in
    // itself. The last argument decides whether the kind is checked: true here, false for the
    // audio insert, which therefore stays unchecked.
    layer.addMidiInsert (std::move (midiInsert), nullptr, true);
    layer.addAudioInsert (std::move (audioInsert), nullptr, false);

    EXPECT_EQ (layer.getPluginInfo (layer.getMainPlugin()), layer.mainPluginInfo.get());
    EXPECT_EQ (layer.mainPluginInfo->description.name, "Sine Wave Synth");
    // An ASSERT, because the next lines dereference the result.
    ASSERT_NE (layer.getPluginInfo (midiRaw), nullptr);
    EXPECT_EQ (layer.getPluginInfo (midiRaw)->description.name, "Shift");
    EXPECT_EQ (layer.getPluginInfo (midiRaw)->kind, LayerPluginInfo::ordinary);
    EXPECT_EQ (layer.getPluginInfo (audioRaw)->kind, LayerPluginInfo::unchecked);
    // This plug-in was never added to the layer, so the lookup gives null instead of some other
    // insert's info.
    EXPECT_EQ (layer.getPluginInfo (&ordinary), nullptr);
}

TEST (LayerNames, AResetLayerIsSilentRoutedByDefaultAndEmpty)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& layer = *processor.getLayers().getInstrumentLayers()[0];
    prepare (processor, 48000.0, 256);

    layer.addMidiInsert (std::make_unique<NoteShifter> ("Shift", 2), nullptr, true);
    layer.addAudioInsert (std::make_unique<ArithmeticEffect> ("Gain", 1.0f, 0.0f), nullptr, true);
    layer.addAudioInsert (std::make_unique<ArithmeticEffect> ("Gain 2", 1.0f, 0.0f), nullptr, true);
    // The settings are moved away from their defaults so that the checks after the reset can't
    // pass by chance: channel 5 against 0, source 2 against -1, keys 40 to 50 against 0 to 127.
    layer.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                              {
                                  ms.midiChannel = 5;
                                  ms.midiSourceIndex = 2; });
    layer.setKeyRange (40, 50);
    layer.outputBusIndex.store (1);
    layer.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                              { ms.midiDisabled = true; });
    layer.muteState.store (LayerProcessor::muteStateSolo);
    layer.midiBank = 3;
    layer.title = "Kept";
    layer.colour = 0xff123456;
    layer.sendParameters[2]->setValue (0.9f, true);

    // The arguments are the gain and pan the layer is to end up with. The pan shows in its
    // parameter at once, while the gain waits in pendingMixGain with the level held at -40 dB.
    layer.resetToDefaults (0.5f, 0.25f);

    EXPECT_TRUE (layer.suspended.load());
    EXPECT_EQ (layer.getNumInserts (true), 0);
    EXPECT_EQ (layer.getNumInserts (false), 0);
    EXPECT_EQ (layer.getMidiSettings().midiChannel, 0);
    EXPECT_EQ (layer.getMidiSettings().midiSourceIndex, -1);
    EXPECT_EQ (layer.getMidiSettings().lokey, 0);
    EXPECT_EQ (layer.getMidiSettings().hikey, 127);
    EXPECT_EQ (layer.outputBusIndex.load(), -1);
    EXPECT_FALSE (layer.getMidiSettings().midiDisabled);
    EXPECT_EQ (layer.muteState.load(), LayerProcessor::muteStatePlaying);
    EXPECT_EQ (layer.midiBank, 0);
    EXPECT_FLOAT_EQ (layer.mixLevel.getDenormalisedValue(), -40.0f);
    EXPECT_FLOAT_EQ (layer.pendingMixGain, 0.5f);
    // A pan of 0.25 on a 0 to 1 scale reads as -50 on a -100 to 100 scale: -100 + 0.25 * 200.
    EXPECT_FLOAT_EQ (layer.panPos.getDenormalisedValue(), -50.0f);

    for (auto* send : layer.sendParameters)
        EXPECT_FLOAT_EQ (send->getDenormalisedValue(), -40.0f);

    // Name, title and colour are the loader's.
    EXPECT_EQ (layer.title, "Kept");
    EXPECT_EQ (layer.colour, 0xff123456u);
    EXPECT_EQ (layer.getName(), "INST 1");

    // Nothing is heard until the loader's gain is put in place, and then at
    // once, without a ramp from the old level.
    processor.getLayers().activate (layer);
    // The check is for exactly 0. Taken as an ordinary gain, -40 dB would still let 0.01 of a
    // sounding note through, so the bottom of the range has to mean silence.
    EXPECT_EQ (render (processor, 512, 256, notesOn ({69})).getMagnitude (0, 512), 0.0f);
    layer.applyPendingMixGain();
    // A single block of 256 samples has to be enough for the gain and pan in use to reach their
    // targets, 0.5 and 0.25.
    render (processor, 256, 256);
    EXPECT_FLOAT_EQ (layer.getCurrentLevelGain(), 0.5f);
    EXPECT_FLOAT_EQ (layer.getCurrentPan(), 0.25f);
}
