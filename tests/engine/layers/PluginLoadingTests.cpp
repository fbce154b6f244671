// Plug-ins into layers: the loader with its stand-ins, the add-effect menus
// and their results, menu choices into slots and as instruments, and the
// choosers, whose picks arrive when their layer may be gone.
#include "EngineServicesKit.h"
#include "LayerTestPlugins.h"
#include "ProcessorTestSupport.h"
#include "engine/EngineEvents.h"

#include "builtins/framework/InternalPluginFormat.h"
#include "common/TestMessageLoop.h"
#include "engine/EngineRoot.h"
#include "engine/layers/PluginWindowHost.h"
#include "hosting/PluginChooser.h"
#include "hosting/PluginMatching.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ProcessorTestSupport;
using namespace LayerTestPlugins;

namespace
{
// Builds a description of a plug-in that is not installed: its file lies under a folder that
// should not exist, so a load by it fails unless the name is that of a known built-in. The name
// also serves as the descriptive name, and the format and name given here are the ones the loader
// quotes in its error.
juce::PluginDescription describedAs (const juce::String& name, const juce::String& format, bool isInstrument)
{
    juce::PluginDescription d;
    d.name = d.descriptiveName = name;
    d.pluginFormatName = format;
    d.manufacturerName = "Acme Audio";
    d.isInstrument = isInstrument;
    d.fileOrIdentifier = "/nonexistent/" + name;
    return d;
}

// Picks in place of a user: records each launch and keeps its callback.
struct ScriptedChooser : PluginChooser
{
    struct Launch
    {
        Kind kind;
        juce::Rectangle<int> area;
        PickCallback pick;
    };

    // Returns without picking, so the test decides when the pick comes, by calling the kept
    // callback. In between it can remove the slot, the layer or the whole processor that the
    // callback was made for.
    void launch (Kind kind, juce::Rectangle<int> area, PickCallback onPick) override
    {
        launches.push_back ({kind, area, std::move (onPick)});
    }

    // Oldest first, and not emptied here: a test that reads index 0 for a later launch has to
    // clear the list first, or take the last entry instead.
    std::vector<Launch> launches;
};

// The processor with scripted menus and choosers, and the menu ids of a few
// built-ins.
struct LoadingTest : testing::Test
{
    // The order of these members matters. makeProcessor() runs as the last initialiser and uses
    // the root and the chooser, so both must be built by then, and the scripted services must be
    // installed as well. Destruction goes the other way round, so the processor goes first, while
    // all that it was given still exists.
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi{ui};
    ScriptedChooser chooser;
    EngineRoot root;
    std::unique_ptr<PlexaProcessor> processor = makeProcessor();

    // The engine opens the chooser its root holds.
    std::unique_ptr<PlexaProcessor> makeProcessor()
    {
        root.setPluginChooser (&chooser);
        return std::make_unique<PlexaProcessor> (root, PlexaProcessor::Mode::plugin);
    }

    // An id is menuIdBase plus the type's index in the manager's list, so the third type has
    // menuIdBase + 2, and an id holds only as long as that list keeps its order. The format is
    // compared too, so that a plug-in of another format with the same name is not taken. An
    // unknown name fails the test but lets it run on with 0, the answer of a dismissed menu.
    int menuIdOf (const juce::String& builtinName) const
    {
        auto& types = processor->getLayerPlugins().getPluginManager().allTypes;

        for (int i = 0; i < types.size(); ++i)
            if (types.getReference (i).name == builtinName && types.getReference (i).pluginFormatName == "Built-In")
                return PluginManager::menuIdBase + i;

        ADD_FAILURE() << "no menu id for " << builtinName;
        return 0;
    }

    // Looks the description up by menu id, the way a menu choice is resolved. The name must be one
    // that menuIdOf() finds, because the result is dereferenced directly. The reference points at
    // the looked-up entry, so copy it if it is needed after the processor has gone.
    const juce::PluginDescription& builtin (const juce::String& name) const
    {
        return *processor->getLayerPlugins().getPluginChosenByMenu (menuIdOf (name));
    }

    juce::String chain (const LayerProcessor& layer, bool isMidi) const
    {
        juce::StringArray names;

        for (int i = 0; i < layer.getNumInserts (isMidi); ++i)
            names.add (layer.getInsertPlugin (isMidi, i)->getName());

        return names.joinIntoString (", ");
    }
};
} // namespace

// Loads plug-ins that cannot be made and built-ins that can. A missing one is replaced by its
// kind: an effect by PassThru, whatever its channel counts, and an instrument by the Sine Wave
// Synth, each with one load error that names the format and the plug-in.
TEST_F (LoadingTest, ThePluginLoaderNeverReturnsNothing)
{
    // A block size other than 512, so that the check at the end can tell the loader's own block
    // size from the processor's.
    prepare (*processor, 96000.0, 128);

    struct Case
    {
        juce::PluginDescription description;
        int numInputs, numOutputs;
        const char* expectedName;
        bool expectedFromKnownList;
        // Null where the load must leave the error list empty.
        const char* expectedError;
    };

    // A built-in this version does not know (one a later version saved).
    const auto unknownEffect = describedAs ("Retired Reverb", "Built-In", false);

    const Case cases[] = {
        {describedAs ("Missing Reverb", "VST3", false), 2, 2, "PassThru", false, "Unable to load VST3 plugin \"Missing Reverb\"."},
        {describedAs ("Gone Piano", "VST", true), 0, 2, "Sine Wave Synth", false, "Unable to load VST plugin \"Gone Piano\"."},
        {describedAs ("Lost Arpeggiator", "VST3", false), 0, 0, "PassThru", false, "Unable to load VST3 plugin \"Lost Arpeggiator\"."},
        {describedAs ("Missing Equaliser", "LV2", false), 2, 2, "PassThru", false, "Unable to load LV2 plugin \"Missing Equaliser\"."},
        {describedAs ("Gone Bass Synth", "LV2", true), 0, 2, "Sine Wave Synth", false, "Unable to load LV2 plugin \"Gone Bass Synth\"."},
        {unknownEffect, 2, 2, "PassThru", false, "Unable to load Built-In plugin \"Retired Reverb\"."},
        {builtin ("Sample Delay"), 2, 2, "Sample Delay", true, nullptr},
        {builtin ("Sine Wave Synth"), 0, 2, "Sine Wave Synth", true, nullptr},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description.name);
        // The errors add up from load to load. Cleared here, the joined list holds this case's
        // error alone and can be compared as a whole.
        processor->getPatchState().clearLoadErrors();
        // Starts as the opposite of what is expected, so a loader that left the flag unwritten
        // would fail the case.
        auto fromKnownList = ! c.expectedFromKnownList;
        auto plugin = processor->getLayerPlugins().loadPlugin (c.description, c.numInputs, c.numOutputs, &fromKnownList);

        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->getName(), c.expectedName);
        EXPECT_EQ (fromKnownList, c.expectedFromKnownList);

        if (c.expectedError != nullptr)
            EXPECT_EQ (processor->getPatchState().getLoadErrors().joinIntoString ("\n"), c.expectedError);
        else
            EXPECT_TRUE (processor->getPatchState().getLoadErrors().isEmpty());

        // Built-ins know their processor.
        ASSERT_NE (dynamic_cast<InternalPlugin*> (plugin.get()), nullptr);
        EXPECT_EQ (dynamic_cast<InternalPlugin*> (plugin.get())->ownerProcessor, processor.get());
    }

    // Made instances are set up for the processor's rate and 512-sample
    // blocks, whatever the processor's block size.
    auto plugin = processor->getLayerPlugins().loadPlugin (builtin ("Sample Delay"), 2, 2, nullptr);
    EXPECT_EQ (plugin->getSampleRate(), 96000.0);
    EXPECT_EQ (plugin->getBlockSize(), 512);
}

TEST_F (LoadingTest, AMissingPluginInAnAudioSlotBecomesPassThru)
{
    auto& layer = *processor->getLayers().getInstrumentLayers()[0];
    auto missing = describedAs ("Missing Reverb", "VST3", false);
    // Starts as true, so that only the loader can turn it false. The slot's kind depends on it:
    // false gives "unchecked" below, while a built-in chosen from the menu gives "ordinary".
    auto fromKnownList = true;
    auto plugin = processor->getLayerPlugins().loadPlugin (missing, 2, 2, &fromKnownList);
    layer.addAudioInsert (std::move (plugin), &missing, fromKnownList);

    EXPECT_EQ (chain (layer, false), "PassThru");
    EXPECT_EQ (processor->getPatchState().getLoadErrors()[processor->getPatchState().getLoadErrors().size() - 1], "Unable to load VST3 plugin \"Missing Reverb\".");

    // The slot keeps the description it was asked for, so a saved patch
    // still names the missing plug-in.
    EXPECT_EQ (layer.audioInsertInfos[0]->description.name, "Missing Reverb");
    EXPECT_EQ (layer.audioInsertInfos[0]->kind, LayerPluginInfo::unchecked);
}

TEST_F (LoadingTest, TheAddEffectMenusAndTheirChoices)
{
    auto& layer = *processor->getLayers().getInstrumentLayers()[0];
    const juce::Rectangle<int> area (10, 20, 30, 40);

    // The menus start with the quick-load item, then the plug-in manager's
    // sub-menus, the list of all effects last.
    for (auto menu : {toPopupMenu (processor->getLayerPlugins().createAudioEffectMenu()), toPopupMenu (processor->getLayerPlugins().createMidiEffectMenu())})
    {
        // The iterator stays on the top level and does not go into sub-menus, so the last text it
        // gives is the title of the last sub-menu, not of an effect inside it.
        juce::PopupMenu::MenuItemIterator it (menu);
        ASSERT_TRUE (it.next());
        EXPECT_EQ (it.getItem().itemID, LayerPlugins::quickLoadMenuId);
        EXPECT_EQ (it.getItem().text, "Quick Load/Search [Right/Ctrl click]");
        ASSERT_TRUE (it.next());
        EXPECT_TRUE (it.getItem().isSeparator);

        juce::String lastTitle;

        while (it.next())
            lastTitle = it.getItem().text;

        EXPECT_EQ (lastTitle, "Add: All Effects");
    }

    struct Case
    {
        const char* what;
        bool midiMenu;
        int answer;
        bool addsPlugin;
        const char* expectedChain;
        size_t expectedLaunches;
    };

    // The cases share one layer and one chooser and build on each other, so their order counts.
    // The chain and the number of launches are running totals: the launch of the third case is
    // still counted as 1 in the two after it, and becomes 2 with the MIDI menu's. The chain is the
    // audio one, which is why the last case leaves it as it was.
    const Case cases[] = {
        {"dismissed", false, 0, false, "", 0},
        {"an item that is no plug-in", false, 12345, false, "", 0},
        {"quick load opens the effect selector", false, LayerPlugins::quickLoadMenuId, false, "", 1},
        {"a plug-in", false, menuIdOf ("Sample Delay"), true, "Sample Delay", 1},
        {"a second one", false, menuIdOf ("PassThru"), true, "Sample Delay, PassThru", 1},
        {"quick load in the MIDI menu", true, LayerPlugins::quickLoadMenuId, false, "Sample Delay, PassThru", 2},
        {"a MIDI effect", true, menuIdOf ("PassThru"), true, "Sample Delay, PassThru", 2},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Queued before the menu is shown, since the scripted services give the answer while the
        // call that shows the menu is running.
        ui.menuAnswers.push_back (c.answer);
        auto* added = c.midiMenu ? processor->getLayerPlugins().showMidiEffectMenu (layer, area) : processor->getLayerPlugins().showAudioEffectMenu (layer, area);

        EXPECT_EQ (added != nullptr, c.addsPlugin);
        EXPECT_EQ (chain (layer, false), c.expectedChain);
        ASSERT_EQ (chooser.launches.size(), c.expectedLaunches);

        // What is returned must be the insert at the end of the chain the menu belongs to: a
        // choice from these menus appends and does not replace.
        if (c.addsPlugin)
            EXPECT_EQ (added, layer.getInsertPlugin (c.midiMenu, layer.getNumInserts (c.midiMenu) - 1));
    }

    // Only the last case adds to the MIDI chain, so one look at the end is enough.
    EXPECT_EQ (chain (layer, true), "PassThru");

    // Quick load asks for effects for the audio chain and for any plug-in
    // for the MIDI chain, at the same place.
    EXPECT_EQ (chooser.launches[0].kind, PluginChooser::effects);
    EXPECT_EQ (chooser.launches[1].kind, PluginChooser::anyPlugin);
    EXPECT_EQ (chooser.launches[0].area, area);
}

// Here a menu choice goes into a slot that is already filled. Both chains start with one insert
// and must still have one afterwards, with the chosen plug-in in its place.
TEST_F (LoadingTest, MenuChoicesReplaceSlotsAndInstruments)
{
    auto& layer = *processor->getLayers().getInstrumentLayers()[0];
    layer.addAudioInsert (std::make_unique<ArithmeticEffect> ("A", 1.0f, 0.0f), nullptr, true);
    layer.addMidiInsert (std::make_unique<NoteShifter> ("M", 0), nullptr, true);

    auto* loaded = processor->getLayerPlugins().loadAudioEffectIntoLayer (layer, 0, menuIdOf ("Sample Delay"));
    EXPECT_EQ (loaded, layer.getInsertPlugin (false, 0));
    EXPECT_EQ (chain (layer, false), "Sample Delay");
    EXPECT_EQ (layer.audioInsertInfos[0]->kind, LayerPluginInfo::ordinary);

    EXPECT_NE (processor->getLayerPlugins().loadMidiEffectIntoLayer (layer, 0, menuIdOf ("PassThru")), nullptr);
    EXPECT_EQ (chain (layer, true), "PassThru");

    // Ids that are no plug-in, and slots that do not exist, change nothing.
    EXPECT_EQ (processor->getLayerPlugins().loadAudioEffectIntoLayer (layer, 0, 7), nullptr);
    // Each chain has one insert, so slot 1 is just past the end and -1 just before the start. The
    // menu ids are good ones, so it is the slot alone that makes these calls return null.
    EXPECT_EQ (processor->getLayerPlugins().loadAudioEffectIntoLayer (layer, 1, menuIdOf ("PassThru")), nullptr);
    EXPECT_EQ (processor->getLayerPlugins().loadMidiEffectIntoLayer (layer, -1, menuIdOf ("PassThru")), nullptr);
    EXPECT_EQ (chain (layer, false), "Sample Delay");

    // Compared by address, because a refused choice must leave the very same instrument in place
    // and an accepted one must put in a new instance, even one of the same name.
    auto* before = layer.getMainPlugin();
    EXPECT_FALSE (processor->getLayerPlugins().loadInstrumentIntoLayer (layer, 7));
    EXPECT_EQ (layer.getMainPlugin(), before);
    EXPECT_TRUE (processor->getLayerPlugins().loadInstrumentIntoLayer (layer, menuIdOf ("Sine Wave Synth")));
    EXPECT_NE (layer.getMainPlugin(), before);
    EXPECT_EQ (layer.getMainPlugin()->getName(), "Sine Wave Synth");

    // Only instrument layers have an instrument.
    EXPECT_FALSE (processor->getLayerPlugins().loadInstrumentIntoLayer (*processor->getLayers().getMasterLayer(), menuIdOf ("Sine Wave Synth")));

    // The instrument still plays, through its inserts.
    prepare (*processor, 48000.0, 256);
    // The note passes the PassThru in the MIDI chain and the sound passes the Sample Delay, so a
    // broken connection after one of the replacements would leave this silent.
    auto out = render (*processor, 4096, 256, notesOn ({69}));
    EXPECT_GT (out.getMagnitude (0, 0, 4096), 0.05f);
}

TEST_F (LoadingTest, ChooserPicksLoadIntoTheirLayerWhileItExists)
{
    // A second layer, at index 1, so that it can be deleted further down while the processor still
    // has its first. It is made without a plug-in, and the expected names below show that it then
    // holds a Sine Wave Synth.
    auto* layer = processor->getLayerCommands().createNewInstrumentLayerWithPlugin (nullptr, 1.0f, 0.5f);
    processor->getLayers().activate (*layer);
    layer->addAudioInsert (std::make_unique<ArithmeticEffect> ("A", 1.0f, 0.0f), nullptr, true);
    layer->addMidiInsert (std::make_unique<NoteShifter> ("M", 0), nullptr, true);
    const juce::Rectangle<int> area (1, 2, 3, 4);

    struct Case
    {
        const char* what;
        std::function<void()> choose;
        PluginChooser::Kind expectedKind;
        const char* pick;
        const char* expectedAudioChain;
        const char* expectedMidiChain;
        const char* expectedInstrument;
    };

    const Case cases[] = {
        {"an audio slot", [&]
         { processor->getLayerPlugins().chooseAudioEffectForSlot (*layer, 0, area); },
         PluginChooser::effects,
         "Sample Delay",
         "Sample Delay",
         "M",
         "Sine Wave Synth"},
        {"a MIDI slot", [&]
         { processor->getLayerPlugins().chooseMidiEffectForSlot (*layer, 0, area); },
         PluginChooser::effects,
         "PassThru",
         "Sample Delay",
         "PassThru",
         "Sine Wave Synth"},
        {"an added audio effect", [&]
         { processor->getLayerPlugins().chooseAudioEffectToAdd (*layer, area); },
         PluginChooser::effects,
         "PassThru",
         "Sample Delay, PassThru",
         "PassThru",
         "Sine Wave Synth"},
        {"an added MIDI effect", [&]
         { processor->getLayerPlugins().chooseMidiEffectToAdd (*layer, area); },
         PluginChooser::anyPlugin,
         "PassThru",
         "Sample Delay, PassThru",
         "PassThru, PassThru",
         "Sine Wave Synth"},
        {"the instrument", [&]
         { processor->getLayerPlugins().chooseInstrument (*layer, area); },
         PluginChooser::instruments,
         "Gone Piano",
         "Sample Delay, PassThru",
         "PassThru, PassThru",
         "Sine Wave Synth"},
    };

    std::vector<int> events;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Emptied so that index 0 is the launch of this case.
        chooser.launches.clear();
        c.choose();
        ASSERT_EQ (chooser.launches.size(), 1u);
        EXPECT_EQ (chooser.launches[0].kind, c.expectedKind);
        EXPECT_EQ (chooser.launches[0].area, area);

        auto* before = layer->getMainPlugin();
        // "Gone Piano" is not in the plug-in list, so builtin() could not find it and its
        // description is made by hand.
        auto description = juce::String (c.pick) == "Gone Piano" ? describedAs ("Gone Piano", "VST", true) : builtin (c.pick);
        chooser.launches[0].pick (description);

        EXPECT_EQ (chain (*layer, false), c.expectedAudioChain);
        EXPECT_EQ (chain (*layer, true), c.expectedMidiChain);
        EXPECT_EQ (layer->getMainPlugin()->getName(), c.expectedInstrument);

        if (juce::String (c.what) == "the instrument")
            EXPECT_NE (layer->getMainPlugin(), before);
    }

    // Each pick told the layer stack (event 131), whatever the layer's kind.
    struct Counter : EventListener
    {
        int count = 0;
        void eventReceived (EventBroadcaster*, int id) override { count += id == EngineEvents::instrumentLayersChanged ? 1 : 0; }
    } counter;

    processor->getBroadcasters().events.addListener (&counter);
    processor->getLayerPlugins().chooseAudioEffectToAdd (*processor->getLayers().getMasterLayer(), area);
    chooser.launches.back().pick (builtin ("Sample Delay"));
    // Lets the message loop run while the counter is still listening, so that an event sent
    // through it is counted.
    pumpMessages();
    // The counter is a local of this test and was added by its address, so it has to be taken off
    // the broadcaster before it goes out of scope.
    processor->getBroadcasters().events.removeListener (&counter);
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (chain (*processor->getLayers().getMasterLayer(), false), "Sample Delay");

    // A pick for a slot that has gone, a layer that has gone or a processor
    // that has gone does nothing.
    chooser.launches.clear();
    // Slot 1 holds the PassThru of "Sample Delay, PassThru" when the chooser opens, and is removed
    // before the pick comes.
    processor->getLayerPlugins().chooseAudioEffectForSlot (*layer, 1, area);
    layer->removeInsert (false, 1);
    processor->getLayerPlugins().chooseAudioEffectToAdd (*layer, area);
    // The failed "Gone Piano" left an error behind. With the list emptied, and a plug-in picked
    // below that would add an error if the loader got as far as trying it, an empty list proves
    // that the picks stopped before loading.
    processor->getPatchState().clearLoadErrors();
    // From here on the layer pointer is no longer valid. The callbacks held by the chooser are all
    // that is left of the layer's two launches.
    ASSERT_TRUE (processor->getLayerCommands().deleteInstrumentLayer (1));

    for (auto& launch : chooser.launches)
        launch.pick (describedAs ("Missing Reverb", "VST3", false));

    EXPECT_TRUE (processor->getPatchState().getLoadErrors().isEmpty());

    // A copy, taken now because builtin() goes through the processor, which is gone by the time of
    // the pick.
    const auto sine = builtin ("Sine Wave Synth");
    processor->getLayerPlugins().chooseInstrument (*processor->getLayers().getInstrumentLayers()[0], area);
    processor.reset();
    // There is nothing left to compare: the test passes if the callback sees that its processor
    // has gone and returns without touching it.
    chooser.launches.back().pick (sine);
}

TEST_F (LoadingTest, AnEmbeddedEngineAsInstrumentPlaysWithItsMasterEffectsOn)
{
    auto& layer = *processor->getLayers().getInstrumentLayers()[0];
    auto embedded = std::make_unique<PlexaProcessor> (PlexaProcessor::Mode::embedded);
    // Ownership moves to the layer with the install, so the address is kept for the checks on the
    // inner engine.
    auto* engine = embedded.get();
    // An embedded engine starts with its master effects off. Without this the check after the
    // install could pass although the install had changed nothing.
    ASSERT_TRUE (engine->getLayerCommands().areMasterEffectsDisabled());

    processor->getLayerPlugins().installInstrument (layer, std::move (embedded), PlexaProcessor::getDescription(), true);

    EXPECT_EQ (layer.getMainPlugin(), engine);
    EXPECT_EQ (layer.mainPluginInfo->kind, LayerPluginInfo::embeddedEngine);
    EXPECT_FALSE (engine->getLayerCommands().areMasterEffectsDisabled());

    // The request to leave pitch alone reaches the inner engine.
    processor->getLayerPlugins().applyNoPitchShift (1);
    EXPECT_EQ (engine->getPatchState().getNumNoPitchShiftPatches(), 1);

    // The inner engine's default instrument is heard through the layer.
    prepare (*processor, 48000.0, 256);
    // Only the second half of the 4096 samples is measured, so a sound that died away right after
    // the note began would not be enough.
    auto out = render (*processor, 4096, 256, notesOn ({69}));
    EXPECT_GT (out.getMagnitude (0, 2048, 2048), 0.05f);
    EXPECT_EQ (processor->getLayers().getNumMissedStageWaits(), 0);
}

TEST_F (LoadingTest, SomeAudioUnitInstrumentsArePreparedTwiceAndAudioUnitsGetTheirStateAgain)
{
    struct Case
    {
        const char* format;
        const char* maker;
        juce::StringArray expectedFirstCalls;
        bool stateAppliedAgain;
    };

    // The double preparation needs both the AudioUnit format and the maker's name as in the first
    // row: "roland" in small letters does not bring it about, nor does the same maker under VST3.
    // Applying the state again depends on the format alone, so both audio units get it.
    const Case cases[] = {
        {"AudioUnit", "Roland Corporation", {"prepare 48000 512", "release", "prepare 44100 256", "prepare 44100 256"}, true},
        {"AudioUnit", "roland", {"prepare 44100 256"}, true},
        {"VST3", "Roland Corporation", {"prepare 44100 256"}, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.format) + " by " + c.maker);
        auto& layer = *processor->getLayers().getInstrumentLayers()[0];
        auto recorder = std::make_unique<StateRecorder>();
        // Stays valid after the move, since the layer then owns the recorder, until the next case
        // installs another instrument in the same layer.
        auto& recorded = *recorder;
        auto description = recorder->getPluginDescription();
        // The plug-in is the same recorder in each case. Only the description it is installed with
        // differs, so that is what the loader must be deciding by.
        description.pluginFormatName = c.format;
        description.manufacturerName = c.maker;

        processor->getLayerPlugins().installInstrument (layer, std::move (recorder), description, true);

        juce::StringArray firstCalls;

        // Only as many calls are compared as the case expects, so later ones do not matter here.
        // If fewer were recorded, the shorter list fails the comparison below instead of being
        // read past its end.
        for (int i = 0; i < juce::jmin (c.expectedFirstCalls.size(), recorded.calls.size()); ++i)
            firstCalls.add (recorded.calls[i]);

        EXPECT_EQ (firstCalls, c.expectedFirstCalls);

        // A moment later an audio unit's state is stored and applied again:
        // by the time a delayed call asked for after the load has come (the
        // delayed calls come in the order they were asked for).
        auto witnessed = std::make_shared<std::atomic<bool>> (false);
        // The callback holds its own share of the flag, so it still has something to write to if
        // the test has left this pass of the loop by then.
        juce::Timer::callAfterDelay (1, [witnessed]
                                     { witnessed->store (true); });
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return witnessed->load(); },
                                          20000));

        // The saved state is the text "saved", five letters and so five bytes. Both checks work in
        // both directions: for the VST3 case no such call may be recorded, and the layer's blob
        // must not hold that text.
        EXPECT_EQ (recorded.calls.contains ("state 5 bytes"), c.stateAppliedAgain);
        EXPECT_EQ (layer.stateBlob.toString() == "saved", c.stateAppliedAgain);
        // The next case uses the same layer, and the VST3 one would find the blob of the audio
        // unit before it.
        layer.stateBlob.reset();
    }

    // The layer is gone before the moment comes: nothing happens, to it or
    // to the layer that takes its place.
    auto description = InternalPluginFormat::getSineWaveSynthDescription();
    description.pluginFormatName = "AudioUnit";
    const auto& first = dynamic_cast<StateRecorder&> (*processor->getLayers().getInstrumentLayers()[0]->getMainPlugin());
    // A copy of the calls so far, taken from the recorder that the last case left in the first
    // layer. Compared again at the end, it shows that the deleted layer's delayed call did not
    // reach this layer instead.
    const auto firstCalls = first.calls;

    auto* gone = processor->getLayerCommands().createNewInstrumentLayerWithPlugin (nullptr, 1.0f, 0.5f);
    processor->getLayerPlugins().installInstrument (*gone, std::make_unique<StateRecorder>(), description, true);
    // Deleted before the message loop runs again, so the delayed call is still to come.
    processor->getLayerCommands().deleteInstrumentLayer (1);

    // The delayed calls come in the order they were asked for: once the new
    // layer has had its own, the gone layer's call has come and gone.
    auto* next = processor->getLayerCommands().createNewInstrumentLayerWithPlugin (nullptr, 1.0f, 0.5f);
    auto nextRecorder = std::make_unique<StateRecorder>();
    // Taken before the recorder is moved into the layer, which owns it from then on.
    const auto& nextCalls = nextRecorder->calls;
    processor->getLayerPlugins().installInstrument (*next, std::move (nextRecorder), description, true);

    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return nextCalls.contains ("state 5 bytes"); },
                                      5000));
    // The new layer sits where the deleted one was. If the old call had gone to it as well, there
    // would be two.
    EXPECT_EQ (std::count (nextCalls.begin(), nextCalls.end(), "state 5 bytes"), 1) << "its state was applied again once";
    EXPECT_EQ (first.calls, firstCalls);
}

//==============================================================================
// The loader as a service of its own: handed a layer stack, the macro knobs,
// the broadcasters, a root and a fake host (services with no processor), it
// puts plug-ins into that stack's layers and reaches its owner only through
// the host.
namespace
{
// One object in three parts: the loader's host, the owner of the built-ins it makes and the place
// where plug-in windows open. What reaches it is kept in its fields for the test to read.
struct FakeLayerPluginsHost : LayerPlugins::Host, InternalPlugin::Owner, PluginWindowHost
{
    // Errors of the loader go to one list and those reported through addLoadErrors() to another,
    // so the test can tell the two ways apart.
    void addLoadError (const juce::String& error) override { errors.add (error); }
    // Null stands for a closed editor, which has nowhere to show a window.
    PluginWindowHost* getPluginWindowHost() override { return editorOpen ? this : nullptr; }
    const juce::CriticalSection& getRenderLock() const noexcept override { return renderLock; }
    bool isRenderMuted() const noexcept override { return muted; }
    ParameterPathLock& getPathLock() noexcept override { return pathLock; }
    void noPitchShiftApplied (int on) override { noPitchShift = on; }

    void addLoadErrors (const juce::StringArray& more) override { builtinErrors.addArray (more); }

    void showPluginWindow (LayerProcessor*, juce::AudioProcessor* plugin) override { windows.push_back (plugin); }

    juce::StringArray errors, builtinErrors;
    juce::CriticalSection renderLock;
    ParameterPathLock pathLock;
    bool muted = false, editorOpen = true;
    // Starts at a value the test does not send, so that the 1 read at the end must have come from
    // the call.
    int noPitchShift = -1;
    std::vector<juce::AudioProcessor*> windows;
};
} // namespace

TEST_F (LoadingTest, AServiceOverTheLayerStackPutsBuiltinsIntoItsLayersThroughItsHost)
{
    FakeLayerPluginsHost host;
    ScriptedChooser ownChooser;
    EngineRoot ownRoot;
    ownRoot.setPluginChooser (&ownChooser);

    EngineServicesKit kit;
    // The host is handed in twice, once as the host and once as the owner of the built-ins. The
    // plug-in manager is the one of the fixture's processor, so the ids from menuIdOf() are good
    // for this service too. It is declared after the host, the root and the kit, and so is
    // destroyed before them.
    LayerPlugins plugins (host,
                          ownRoot,
                          processor->getLayerPlugins().getPluginManager(),
                          *kit.settings,
                          host,
                          kit.layers,
                          kit.macros,
                          kit.broadcasters);

    auto& layer = kit.addInstrumentLayer();

    // A plug-in that cannot be made: a stand-in from the root's built-ins,
    // owned by the owner it was handed, the error to its host.
    auto missing = describedAs ("Missing Reverb", "VST3", false);
    auto standIn = plugins.loadPlugin (missing, 2, 2, nullptr);
    ASSERT_NE (standIn, nullptr);
    EXPECT_EQ (standIn->getName(), "PassThru");
    EXPECT_EQ (dynamic_cast<InternalPlugin*> (standIn.get())->ownerProcessor, &host);
    EXPECT_EQ (host.errors, juce::StringArray ("Unable to load VST3 plugin \"Missing Reverb\"."));
    // The error went to the host alone, not to the list of the kit whose layers are used.
    EXPECT_TRUE (kit.loadErrors.isEmpty());

    // Menu choices into the layer, with the engine muted or not; the
    // chooser is the root's.
    for (auto muted : {false, true})
    {
        host.muted = muted;
        // Each pass adds one insert, so after both the chain has two Sample Delays: muting the
        // render must not keep a choice from being loaded.
        EXPECT_NE (plugins.audioEffectMenuChosen (layer, {}, menuIdOf ("Sample Delay")), nullptr);
    }

    EXPECT_EQ (chain (layer, false), "Sample Delay, Sample Delay");
    EXPECT_TRUE (plugins.loadInstrumentIntoLayer (layer, menuIdOf ("Sine Wave Synth")));
    EXPECT_EQ (dynamic_cast<InternalPlugin*> (layer.getMainPlugin())->ownerProcessor, &host);

    plugins.chooseAudioEffectToAdd (layer, {1, 2, 3, 4});
    EXPECT_TRUE (chooser.launches.empty());
    ASSERT_EQ (ownChooser.launches.size(), 1u);
    ownChooser.launches[0].pick (builtin ("PassThru"));
    EXPECT_EQ (chain (layer, false), "Sample Delay, Sample Delay, PassThru");
    // One window for the whole test so far: the pick from the chooser opened it, while the two
    // menu choices and the instrument before it opened none, although the editor counts as open.
    ASSERT_EQ (host.windows.size(), 1u);
    EXPECT_EQ (host.windows[0], layer.getInsertPlugin (false, 2));

    // A layer of another stack is refused.
    EngineServicesKit other;
    // From a second kit with its own stack. The menu ids are good ones, so the refusals are down
    // to the layer.
    auto& otherLayer = other.addInstrumentLayer();
    EXPECT_FALSE (plugins.loadInstrumentIntoLayer (otherLayer, menuIdOf ("Sine Wave Synth")));
    EXPECT_EQ (plugins.audioEffectMenuChosen (otherLayer, {}, menuIdOf ("PassThru")), nullptr);

    // "No Pitch Shift" goes to every layer of the stack, and the host keeps it.
    plugins.applyNoPitchShift (1);
    EXPECT_EQ (host.noPitchShift, 1);
}

TEST (PluginOrder, DescriptionsSortByDescriptiveNameInNaturalOrderThenByFormat)
{
    auto d = [] (const char* descriptiveName, const char* format)
    {
        juce::PluginDescription description;
        description.descriptiveName = descriptiveName;
        description.pluginFormatName = format;
        return description;
    };

    struct Case
    {
        juce::PluginDescription a, b;
        int expectedSign;
    };

    // Numbers count as numbers: "Synth 2" comes before "Synth 10", though character by character
    // the 1 would come first. Case is ignored, or "Bass" would come before "alto", as capitals
    // have lower codes. In the second row the formats alone would give the opposite sign, so the
    // name decides first and the format only between equal names.
    const Case cases[] = {
        {d ("Synth 2", "VST3"), d ("Synth 10", "VST3"), -1},
        {d ("synth 2", "VST3"), d ("Synth 10", "VST"), -1},
        {d ("Reverb", "VST"), d ("Reverb", "VST3"), -1},
        {d ("Reverb", "VST3"), d ("Reverb", "VST"), 1},
        {d ("Reverb", "VST3"), d ("Reverb", "VST3"), 0},
        {d ("Bass", "VST3"), d ("alto", "VST"), 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.a.descriptiveName + " " + c.a.pluginFormatName + " / " + c.b.descriptiveName + " " + c.b.pluginFormatName);
        auto result = comparePluginDescriptions (c.a, c.b);
        // Brings a result of whatever size down to -1, 0 or 1, since only its sign counts: 5 gives
        // 1 - 0 and -3 gives 0 - 1.
        EXPECT_EQ ((result > 0) - (result < 0), c.expectedSign);
    }
}
