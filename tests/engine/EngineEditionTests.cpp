// What the AAX build's older engine (1.9.1) does differently from the current
// one (1.10.2). This file is compiled into both EngineTests (the current
// engine) and AaxEngineTests (the AAX build's): each table holds both
// versions' expectations, and each binary checks those of the engine it
// links.
#include "ProcessorTestSupport.h"
#include "engine/EngineEvents.h"
#include "engine/EngineRoot.h"

#include "builtins/framework/ComboBoxProcessor.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "builtins/framework/SampleDelay.h"
#include "builtins/midi/MidiMonitor.h"
#include "builtins/registry/BuiltinRegistry.h"
#include "core/ColourPalettes.h"
#include "core/EngineEdition.h"
#include "engine/macros/MacroParameter.h"

#include "common/TestFolders.h"

#include <gtest/gtest.h>

using namespace ProcessorTestSupport;

namespace
{
// Takes the current engine's value first and the AAX one second, so forThisEngine (35, 32) is 32
// in the AAX binary. Both arguments are evaluated in either binary and must have one type, so an
// expression passed here must be valid for both engines.
template <typename T>
T forThisEngine (T current, T aax)
{
    return EngineEdition::isAaxEngine ? aax : current;
}

// The built-ins of the engine this binary links, as its root has them.
const BuiltinCatalogue& builtins()
{
    // Built on the first call and kept until the program ends, so the tests share one catalogue
    // and an entry found in one call is still there in the next.
    static const auto catalogue = makeBuiltinCatalogue();
    return catalogue;
}

std::unique_ptr<juce::AudioPluginInstance> createBuiltIn (const juce::String& name, juce::String& error)
{
    return builtins().create (name, error);
}

// For tests that don't report the error text. They cast the result and assert that it isn't null,
// which catches a failed creation too, as a dynamic_cast of null gives null.
std::unique_ptr<juce::AudioPluginInstance> createBuiltIn (const juce::String& name)
{
    juce::String ignored;
    return createBuiltIn (name, ignored);
}

// Records the ids a broadcaster sends, in the order they arrive. It listens from construction to
// destruction and holds the broadcaster by reference, so it must be destroyed before the
// broadcaster is.
struct SettingsEvents final : EventListener
{
    explicit SettingsEvents (EventBroadcaster& b)
        : broadcaster (b)
    {
        broadcaster.addListener (this);
    }
    ~SettingsEvents() override { broadcaster.removeListener (this); }
    void eventReceived (EventBroadcaster*, int id) override { ids.push_back (id); }

    EventBroadcaster& broadcaster;
    std::vector<int> ids;
};
} // namespace

// The macro is set by the build of the test binary, while the flag and the version come from the
// program's own header. The other tests choose their expectations by that flag, so their results
// mean something only if the two agree here.
TEST (EngineEdition, IsTheOneThisProgramWasLinkedWith)
{
#if PLEXA_TESTS_AAX_ENGINE
    EXPECT_TRUE (EngineEdition::isAaxEngine);
    EXPECT_STREQ (EngineEdition::engineVersion, "1.9.1");
#else
    EXPECT_FALSE (EngineEdition::isAaxEngine);
    EXPECT_STREQ (EngineEdition::engineVersion, "1.10.2");
#endif
}

TEST (EngineEdition, BuiltinCatalogue)
{
    juce::StringArray names;
    for (auto& entry : builtins().getEntries())
        names.add (entry.info.name);

    // The difference of three is CC Sender, RiriRedu and VazarEDOR, the entries given as -1 in the
    // table below.
    EXPECT_EQ (names.size(), forThisEngine (35, 32));

    struct Case
    {
        const char* name;
        int currentPosition, aaxPosition; // -1: not in the catalogue
    };

    // The rest keep their order.
    const Case cases[] = {
        {"ComboBox", 0, 0},
        {"RE Didav", 9, 9},
        {"CC Sender", 10, -1},
        {"Plexa", 11, 10},
        {"Stereo Gain", 16, 15},
        {"ZeVove", 21, 20},
        {"RiriRedu", 22, -1},
        {"ZavoroDuz", 23, 21},
        {"ViravIze", 30, 28},
        {"VazarEDOR", 31, -1},
        {"RuvozEdod", 32, 29},
        {"Vodu Rever", 34, 31},
    };

    // A missing entry moves those behind it up by one. Plexa follows one gap (11 to 10), ZavoroDuz
    // two (23 to 21) and RuvozEdod three (32 to 29), so a built-in added or removed in the middle
    // changes the later rows too.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto position = forThisEngine (c.currentPosition, c.aaxPosition);
        // indexOf gives -1 for a name that isn't in the list, so the same comparison checks both a
        // position and an absence.
        EXPECT_EQ (names.indexOf (c.name), position);
        EXPECT_EQ (builtins().find (c.name) != nullptr, position >= 0);
    }

    // A built-in this engine does not have is made as any unknown name is:
    // not at all.
    for (auto* name : {"CC Sender", "RiriRedu", "VazarEDOR"})
    {
        juce::String error;
        auto instance = createBuiltIn (name, error);

        if (EngineEdition::isAaxEngine)
        {
            EXPECT_EQ (instance, nullptr) << name;
            juce::String unknownError;
            createBuiltIn ("No Such Built-In", unknownError);
            // The expected message is the one given for a made-up name, with the name swapped. The
            // test therefore doesn't depend on the wording, only on both cases being reported
            // alike.
            EXPECT_EQ (error, unknownError.replace ("No Such Built-In", name)) << name;
        }
        else
        {
            // The current engine makes those of them that have been built.
            EXPECT_EQ (instance != nullptr, builtins().find (name)->creator != nullptr) << name;
        }
    }
}

TEST (EngineEdition, SettingsPositionsAndEvents)
{
    struct Case
    {
        UserSettings::SettingId id;
        int currentPosition, aaxPosition; // 0: no such key
    };

    using Id = UserSettings::SettingId;
    // Positions count from 1, as 0 stands for a missing key. The trigger mode's absence lowers the
    // later keys by one (21 to 20), and the layer colours' absence lowers those after it by two
    // (43 to 41).
    const Case cases[] = {
        {Id::audioSetup, 1, 1},
        {Id::loadHtmlInDefaultBrowser, 19, 19},
        {Id::defaultTransportTriggerMode, 20, 0},
        {Id::pluginWindowsUseNativeTitleBars, 21, 20},
        {Id::dataDirectoryPath, 24, 23},
        {Id::automationMode, 41, 40},
        {Id::forceStandardLayerColours, 42, 0},
        {Id::middleCOctave, 43, 41},
        {Id::macroMidiCcAssignments, 47, 45},
        {Id::lastMacroPegIconIndex, 65, 63},
    };

    for (auto& c : cases)
        EXPECT_EQ (UserSettings::getPosition (c.id), forThisEngine (c.currentPosition, c.aaxPosition)) << UserSettings::getKey (c.id);

    // A setter tells its listeners the key's position in this engine. The
    // settings written here live in folders of their own, so no later test
    // meets them.
    ScopedTestFolders folders (ScopedTestFolders::laterStart);
    // Declared after the folders, so this pointer is released before they are. The shared object
    // is made with the first pointer to it and deleted with the last.
    juce::SharedResourcePointer<UserSettings> settings;
    SettingsEvents events (*settings);
    settings->setMiddleCOctave (4);
    // The path is set to the value it already has, and its event is expected all the same.
    settings->setDataDirectoryPath (settings->getDataDirectoryPath());
    // The whole list is compared, so a missing, repeated or additional event fails, and so does a
    // changed order: 43 then 24 in the current engine, 41 then 23 in the older one.
    EXPECT_EQ (events.ids, (std::vector<int>{forThisEngine (43, 41), forThisEngine (24, 23)}));

    // The older engine has neither of the two settings: nothing is stored,
    // and the getters give what a new settings file gives.
    settings->setDefaultTransportTriggerMode (3);
    settings->setForceStandardLayerColours (true);
    // The values set above, 3 and true, differ from those of a new file, 1 and false, so a setter
    // that wrongly stored them in the older engine would show here.
    EXPECT_EQ (settings->getDefaultTransportTriggerMode(), forThisEngine (3, 1));
    EXPECT_EQ (settings->getForceStandardLayerColours(), forThisEngine (true, false));
    EXPECT_EQ (settings->getSettingsFile().containsKey ("defaultTransportTriggerMode"), ! EngineEdition::isAaxEngine);
}

TEST (EngineEdition, ProcessorEventNumbers)
{
    struct Case
    {
        const char* what;
        int value, current, aax;
    };

    // The older engine has no number for an assigned macro, so the events above 139 are one lower
    // there, such as 146 and 145, while 138 lies below the gap and is the same in both.
    const Case cases[] = {
        {"macro assigned", EngineEvents::macroAssigned, 139, -1},
        {"patch saved", EngineEvents::patchSaved, 142, 141},
        {"mute or solo", EngineEvents::muteSoloChanged, 143, 142},
        {"layer enable", EngineEvents::layerEnableChanged, 144, 143},
        {"insert bypass", EngineEvents::insertBypassChanged, 145, 144},
        {"track properties", EngineEvents::trackPropertiesChanged, 146, 145},
        {"macro link removed", EngineEvents::macroLinkRemoved, 138, 138},
    };

    for (auto& c : cases)
        EXPECT_EQ (c.value, forThisEngine (c.current, c.aax)) << c.what;

    // What the processor sends is this engine's number.
    ScriptedUi ui;
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    ProcessorEventLog events (processor.getBroadcasters().events);
    processor.updateTrackProperties ({});
    EXPECT_EQ (events.take(), std::vector<int>{forThisEngine (146, 145)});
}

TEST (EngineEdition, MacroLinksAndLearning)
{
    ScriptedUi ui;
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    // A link stored stepped by the current engine is smooth in the older
    // one, and saved again without "stepped".
    MacroLink link (nullptr, "inst 1 main 0");
    link.updateTable();
    juce::XmlElement stored ("link");
    stored.setAttribute ("paramPath", "inst 1 main 0");
    stored.setAttribute ("enabled", 1);
    stored.setAttribute ("stepped", 1);
    link.restoreFromXml (stored);

    EXPECT_EQ (link.stepped.load(), ! EngineEdition::isAaxEngine);
    // With a tolerance of 1 every result from 0 to 1 passes in the current engine, where the link
    // is stepped. The curve itself is checked only for the older engine, where 0.3 must come out
    // between 0.299 and 0.301.
    EXPECT_NEAR (link.evaluate (0.3f), 0.3f, forThisEngine (1.0f, 1.0e-3f)); // smooth: the line itself
    EXPECT_EQ (link.createXml ("link")->hasAttribute ("stepped"), ! EngineEdition::isAaxEngine);

    // The older engine keeps no pending learn: touching a parameter links nothing.
    processor.getMacroKnobs().setPendingMacroLearn (0);
    EXPECT_EQ (processor.getMacroKnobs().getPendingMacroLearn(), forThisEngine (0, -2));
}

TEST (EngineEdition, StereoGainFoldsToMonoOnlyInTheCurrentEngine)
{
    juce::String error;
    auto gain = createBuiltIn ("Stereo Gain", error);
    ASSERT_NE (gain, nullptr) << error;

    juce::StringArray ids;
    // The base parameter class has no paramID, so a parameter of another kind is left out of the
    // list.
    for (auto* parameter : gain->getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            ids.add (withId->paramID);

    // The type is named so that the two literals become strings, which are compared by their text
    // and not by address.
    EXPECT_EQ (ids.joinIntoString (" "), forThisEngine<juce::String> ("leftGain rightGain linkLR monoOut", "leftGain rightGain linkLR"));

    // A state the current engine saved with the fold on.
    juce::MemoryBlock state;
    gain->getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);

    auto* mono = xml->getChildByAttribute ("id", "monoOut");
    // An engine without the parameter may save no entry for it. Adding one gives both engines a
    // state that asks for the fold, so the difference in the output comes from the engine alone.
    if (mono == nullptr)
    {
        mono = xml->createNewChildElement ("PARAM");
        mono->setAttribute ("id", "monoOut");
    }
    mono->setAttribute ("value", 1.0);
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    gain->setStateInformation (state.getData(), (int) state.getSize());

    // prepareToPlay doesn't set the rate and block size that the processor's getters report, so
    // they are set first, as a host does.
    gain->setRateAndBufferSizeDetails (48000.0, 64);
    gain->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    // A new buffer's samples are undefined until it is cleared, and the right channel must be
    // silent for the values expected below.
    buffer.clear();
    buffer.setSample (0, 10, 1.0f);
    juce::MidiBuffer midi;
    gain->processBlock (buffer, midi);

    // One sample of 1.0 goes in on the left only. Folded, both sides get half the sum, (1 + 0) / 2
    // = 0.5. Without the fold, left stays 1 and right stays 0.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 10), forThisEngine (0.5f, 1.0f));
    EXPECT_FLOAT_EQ (buffer.getSample (1, 10), forThisEngine (0.5f, 0.0f));
}

TEST (EngineEdition, OfflineRenderingReachesTheLayersOnlyInTheCurrentEngine)
{
    ScriptedUi ui;
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto probe = std::make_unique<ProbePlugin> (true);
    // Taken before the move, since the layer owns the plug-in afterwards and the unique_ptr is
    // empty. The pointer is good as long as the processor keeps that layer.
    auto* plugin = probe.get();
    processor.getLayers().activate (*processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (probe), 1.0f, 0.5f));

    processor.setNonRealtime (true);
    EXPECT_TRUE (processor.isNonRealtime());
    // The processor itself reports offline rendering in both engines. What differs is whether the
    // flag is handed on to the plug-in.
    EXPECT_EQ (plugin->isNonRealtime(), ! EngineEdition::isAaxEngine);

    // Nor does a layer made afterwards hear of it.
    auto second = std::make_unique<ProbePlugin> (true);
    auto* secondPlugin = second.get();
    processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (second), 1.0f, 0.5f);
    EXPECT_EQ (secondPlugin->isNonRealtime(), ! EngineEdition::isAaxEngine);
}

TEST (EngineEdition, OfflineRenderingReachesAComboBoxGraphOnlyInTheCurrentEngine)
{
    juce::String error;
    auto instance = createBuiltIn ("ComboBox", error);
    auto* comboBox = dynamic_cast<ComboBoxProcessor*> (instance.get());
    // Null here means either that nothing was made or that it was of another type. The error text
    // tells of the first.
    ASSERT_NE (comboBox, nullptr) << error;

    auto& graph = comboBox->getPluginGraph();
    auto probe = std::make_unique<ProbePlugin> (false);
    auto* before = probe.get();
    // The graph takes the probe over. If no node was made, the assertion ends the test before the
    // raw pointer is read.
    ASSERT_NE (graph.addPluginCallback (std::move (probe), {}, {0.5, 0.5}), nullptr);

    comboBox->setNonRealtime (true);
    EXPECT_TRUE (comboBox->isNonRealtime());
    EXPECT_EQ (before->isNonRealtime(), ! EngineEdition::isAaxEngine);

    // Nor is a node added afterwards given the flag.
    auto second = std::make_unique<ProbePlugin> (false);
    auto* after = second.get();
    ASSERT_NE (graph.addPluginCallback (std::move (second), {}, {0.3, 0.3}), nullptr);
    EXPECT_EQ (after->isNonRealtime(), ! EngineEdition::isAaxEngine);
}

TEST (EngineEdition, ColourPaletteFilesAreReadOnlyByTheCurrentEngine)
{
    juce::SharedResourcePointer<UserSettings> settings;
    const auto folder = settings->getPresetsFolder().getChildFile ("Color Palettes");
    ASSERT_TRUE (folder.createDirectory());
    // Written before the processor is made, because the palettes are read from its root straight
    // after construction. The line holds a name and a colour as alpha, red, green and blue, so
    // ff08376f is expected back as 0xff08376f.
    ASSERT_TRUE (folder.getChildFile ("InstColors.txt").replaceWithText ("Deep blue #ff08376f\n"));

    // What a palette object made on its own gives, taken as the older engine's expectation, so no
    // built-in colour has to be repeated in this test.
    const auto builtIn = LayerColourPalettes().getStandardColour (LayerColourPalettes::inst);

    ScriptedUi ui;
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    EXPECT_EQ (processor.getRoot().getLayerPalettes().getStandardColour (LayerColourPalettes::inst), forThisEngine (juce::Colour (0xff08376f), builtIn));

    // The presets folder belongs to the shared settings, so a file left there could change the
    // colours a later test sees.
    folder.deleteRecursively();
}

TEST (EngineEdition, SlotPluginsAreSetUpForTheirSlot)
{
    ScriptedUi ui;
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    // A block size other than 512, so that the size checked below can't have come from the
    // processor.
    prepare (processor, 96000.0, 128);

    struct Case
    {
        juce::PluginDescription description;
        int numInputs, numOutputs;
        int expectedInputs, expectedOutputs;
    };

    // An instrument that lists a mono output still gets its stereo output.
    auto monoListed = InternalPluginFormat::getSineWaveSynthDescription();
    monoListed.numOutputChannels = 1;

    // The channels asked for are not always those expected: the pass-through is loaded with 0 in
    // and 0 out and must still have 2 and 2.
    const Case cases[] = {
        {InternalPluginFormat::getSineWaveSynthDescription(), 0, 2, 0, 2},
        {monoListed, 0, 2, 0, 2},
        {SampleDelay::getDescription(), 2, 2, 2, 2},
        {InternalPluginFormat::getPassThruDescription(), 0, 0, 2, 2},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.description.name);
        // Errors of an earlier row would otherwise still be in the list when this row checks that
        // it is empty.
        processor.getPatchState().clearLoadErrors();
        auto plugin = processor.getLayerPlugins().loadPlugin (c.description, c.numInputs, c.numOutputs, nullptr);

        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->getName(), c.description.name);
        EXPECT_TRUE (processor.getPatchState().getLoadErrors().isEmpty());
        // The processor's rate, and blocks of 512 whatever its block size.
        EXPECT_EQ (plugin->getSampleRate(), 96000.0);
        EXPECT_EQ (plugin->getBlockSize(), 512);
        EXPECT_EQ (plugin->getTotalNumInputChannels(), c.expectedInputs);
        EXPECT_EQ (plugin->getTotalNumOutputChannels(), c.expectedOutputs);
    }
}

TEST (EngineEdition, MidiMonitorKeepsItsFilterSettingsOnlyInTheCurrentEngine)
{
    auto instance = createBuiltIn ("MIDI Monitor");
    auto* monitor = dynamic_cast<MidiMonitor*> (instance.get());
    ASSERT_NE (monitor, nullptr);

    monitor->allowController = true;
    monitor->allowNoteOnOff = false;
    monitor->midiChannel = 7;

    juce::MemoryBlock state;
    monitor->getStateInformation (state);

    struct Case
    {
        const char* attribute;
        bool current, aax; // stored in the state
    };

    const Case cases[] = {
        {"allowSystemCommonRealTime", true, false},
        {"allowNoteOnOff", true, false},
        {"allowController", true, false},
        {"allowPitchBend", true, false},
        {"allowAfterTouch", true, false},
        {"midiChannel", true, false},
    };

    // The older engine writes nothing at all.
    EXPECT_EQ (state.isEmpty(), EngineEdition::isAaxEngine);
    // Null for an empty state, which is what the older engine gives. The loop below tests for that
    // before it looks for an attribute, so a missing state counts as a missing attribute.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

    for (auto& c : cases)
        EXPECT_EQ (xml != nullptr && xml->hasAttribute (c.attribute), forThisEngine (c.current, c.aax)) << c.attribute;

    // A state the current engine wrote: the older one ignores it.
    juce::XmlElement stored ("MIDIMonitor");
    // The stored values are the opposite of those set above (controller on to 0, notes off to 1)
    // or another channel (7 to 16). A state that was read can thus be told from one that was
    // ignored.
    stored.setAttribute ("allowController", 0);
    stored.setAttribute ("allowNoteOnOff", 1);
    stored.setAttribute ("allowPitchBend", 1);
    stored.setAttribute ("midiChannel", 16);
    juce::MemoryBlock storedState;
    juce::AudioProcessor::copyXmlToBinary (stored, storedState);
    monitor->setStateInformation (storedState.getData(), (int) storedState.getSize());

    EXPECT_EQ (monitor->allowController.load(), forThisEngine (false, true));
    EXPECT_EQ (monitor->allowNoteOnOff.load(), forThisEngine (true, false));
    EXPECT_EQ (monitor->allowPitchBend.load(), forThisEngine (true, false));
    EXPECT_EQ (monitor->midiChannel.load(), forThisEngine (16, 7));
}
