// Layer management: creating, adding, deleting, renumbering and moving
// layers within the limits, with the events and bad-pointer notices they
// send; mute, solo and MIDI enable.
#include "ProcessorTestSupport.h"

#include "common/TestMessageLoop.h"
#include "hosting/PluginManager.h"
#include "platform/ScriptedUiServices.h"
#include "platform/Timeouts.h"

#include <gtest/gtest.h>

using namespace ProcessorTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// What the processor tells its listeners: its own event ids as delivered, and
// for each bad-pointer notice the layer's title (or name) and whether it was
// still in a list when the notice came.
struct Notices : EventListener, BadPointerListener
{
    // Registers itself by address with both broadcasters, so each test declares it after the
    // processor: it is then destroyed first and can still unregister.
    explicit Notices (PlexaProcessor& p)
        : processor (p)
    {
        processor.getBroadcasters().events.addListener (this);
        processor.getBroadcasters().badPointers.addListener (this);
    }

    ~Notices() override
    {
        processor.getBroadcasters().events.removeListener (this);
        processor.getBroadcasters().badPointers.removeListener (this);
    }

    void eventReceived (EventBroadcaster*, int eventId) override
    {
        // Ids below 128 are played notes.
        if (eventId >= 128)
            events.push_back (eventId);
    }

    void badPointerReceived (BadPointerBroadcaster*, void* pointer) override
    {
        // The notice carries an untyped pointer. The layer is read here, so it must still be alive
        // while its notice is delivered, whether or not it has left its list.
        auto* layer = static_cast<LayerProcessor*> (pointer);
        // An untitled layer is reported by its name. The suffix marks a layer that has already
        // left its list; the tests expect bare titles, so a notice sent after the removal makes
        // the comparison fail.
        badPointers.add ((layer->title.isNotEmpty() ? layer->title : layer->getName())
                         + (processor.getLayers().contains (layer) ? "" : " (already gone)"));
    }

    // Delivers what was posted and hands it over.
    std::vector<int> takeEvents()
    {
        // Events are posted, not delivered on the spot, so the message loop has to run before the
        // list is read.
        pumpMessages();
        // The exchange leaves an empty list behind, so each call returns just the events since the
        // one before.
        return std::exchange (events, {});
    }

    PlexaProcessor& processor;
    std::vector<int> events;
    // Unlike the events these are not handed over by takeEvents; the test empties them itself
    // between steps.
    juce::StringArray badPointers;
};

// "INST 1/a INST 2/b | MIDI 1/t | MASTER EFFECTS/ AUX 1/x": each layer's
// name and title, list by list.
juce::String describeLists (const PlexaProcessor& processor)
{
    // The lambda is generic because the three lists hold different layer types.
    auto describe = [] (const auto& list)
    {
        juce::StringArray items;

        for (auto* layer : list)
            items.add (layer->getName() + "/" + layer->title);

        return items.joinIntoString (" ");
    };

    // An empty list leaves nothing between its separators, which gives the double space in "INST
    // 1/a |  | MASTER EFFECTS/". The audio-effect list starts with the master layer, so AUX 1 is
    // at index 1 there.
    return describe (processor.getLayers().getInstrumentLayers()) + " | " + describe (processor.getLayers().getMidiLayers()) + " | " + describe (processor.getLayers().getAudioFxLayers());
}

// Holds one user setting for the length of a scope. At the end the key is removed, not put back to
// an earlier value, so later tests see the default. Settings read while a processor is made need
// this object declared before it.
struct ScopedSetting
{
    ScopedSetting (const char* keyToSet, int value)
        : key (keyToSet)
    {
        settings->getSettingsFile().setValue (key, value);
    }

    ~ScopedSetting() { settings->getSettingsFile().removeValue (key); }

    juce::SharedResourcePointer<UserSettings> settings;
    // The text is not copied, so the key has to outlive the object, as string literals do.
    const char* key;
};
} // namespace

TEST (LayerManagement, OperationsChangeTheListsAndTellTheirListeners)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, rate, block);
    Notices notices (processor);
    processor.getLayers().getInstrumentLayers()[0]->title = "a";

    // One operation with the lists, events and notices it must leave. The steps share a single
    // processor, so each expected list starts from the one before it and the order is fixed.
    struct Step
    {
        const char* what;
        std::function<void (PlexaProcessor&)> operation;
        const char* expectedLists;
        std::vector<int> expectedEvents;
        juce::StringArray expectedBadPointers;
    };

    // Ids 131, 132 and 133 come with changes to the instrument, MIDI and AUX lists. A plain move
    // brings one 136 before its list event, a plain deletion two. A batch deletion drops the list
    // event; for a MIDI layer, which is not renumbered then, it brings one 136 instead of two. The
    // leftover name "MIDI 2" becomes "MIDI 1" in the following step, so renumbering after an
    // instrument deletion reaches the other lists too.
    const Step steps[] = {
        {"add an instrument layer", [] (PlexaProcessor& p)
         { p.getLayerCommands().addInstrumentLayer()->title = "b"; },
         "INST 1/a INST 2/b |  | MASTER EFFECTS/",
         {131},
         {}},
        {"add a MIDI layer", [] (PlexaProcessor& p)
         { p.getLayerCommands().addMidiLayer(); },
         "INST 1/a INST 2/b | MIDI 1/MIDI Effect layer 1 | MASTER EFFECTS/",
         {132},
         {}},
        {"add two AUX layers", [] (PlexaProcessor& p)
         { p.getLayerCommands().addAuxLayer()->title = "x"; p.getLayerCommands().addAuxLayer()->title = "y"; },
         "INST 1/a INST 2/b | MIDI 1/MIDI Effect layer 1 | MASTER EFFECTS/ AUX 1/x AUX 2/y",
         {133, 133},
         {}},
        {"move the second instrument layer to the top", [] (PlexaProcessor& p)
         { p.getLayerCommands().moveInstrumentLayer (1, 0); },
         "INST 1/b INST 2/a | MIDI 1/MIDI Effect layer 1 | MASTER EFFECTS/ AUX 1/x AUX 2/y",
         {136, 131},
         {}},
        {"move the second AUX layer first", [] (PlexaProcessor& p)
         { p.getLayerCommands().moveAuxLayer (1, 0); },
         "INST 1/b INST 2/a | MIDI 1/MIDI Effect layer 1 | MASTER EFFECTS/ AUX 1/y AUX 2/x",
         {136, 133},
         {}},
        {"a move onto itself still renumbers and tells", [] (PlexaProcessor& p)
         { p.getLayerCommands().moveInstrumentLayer (0, 0); },
         "INST 1/b INST 2/a | MIDI 1/MIDI Effect layer 1 | MASTER EFFECTS/ AUX 1/y AUX 2/x",
         {136, 131},
         {}},
        {"delete the first instrument layer", [] (PlexaProcessor& p)
         { p.getLayerCommands().deleteInstrumentLayer (0); },
         "INST 1/a | MIDI 1/MIDI Effect layer 1 | MASTER EFFECTS/ AUX 1/y AUX 2/x",
         {136, 136, 131},
         {"b"}},
        {"delete the first AUX layer", [] (PlexaProcessor& p)
         { p.getLayerCommands().deleteAudioFxLayer (1); },
         "INST 1/a | MIDI 1/MIDI Effect layer 1 | MASTER EFFECTS/ AUX 1/x",
         {136, 136, 133},
         {"y"}},
        {"delete the MIDI layer", [] (PlexaProcessor& p)
         { p.getLayerCommands().deleteMidiLayer (0); },
         "INST 1/a |  | MASTER EFFECTS/ AUX 1/x",
         {136, 136, 132},
         {"MIDI Effect layer 1"}},
        {"a batch delete of a MIDI layer neither renumbers nor tells of its list", [] (PlexaProcessor& p)
         { p.getLayerCommands().addMidiLayer(); p.getLayerCommands().addMidiLayer(); p.getLayerCommands().deleteMidiLayer (0, true); },
         "INST 1/a | MIDI 2/MIDI Effect layer 2 | MASTER EFFECTS/ AUX 1/x",
         {132, 132, 136},
         {"MIDI Effect layer 1"}},
        {"a batch delete of an instrument layer renumbers without its event", [] (PlexaProcessor& p)
         { p.getLayerCommands().addInstrumentLayer()->title = "c"; p.getLayerCommands().deleteInstrumentLayer (0, true); },
         "INST 1/c | MIDI 1/MIDI Effect layer 1 | MASTER EFFECTS/ AUX 1/x",
         {131, 136, 136},
         {"a"}},
        {"positions outside the lists change nothing", [] (PlexaProcessor& p)
         {
             // At this point there is one instrument layer, one MIDI layer, the master layer and
             // one AUX layer, so each of these calls has at least one position out of range.
             EXPECT_FALSE (p.getLayerCommands().deleteInstrumentLayer (5));
             EXPECT_FALSE (p.getLayerCommands().deleteMidiLayer (-1));
             // Deletion counts positions in the whole audio-effect list, master layer included: 0
             // is the master layer, 1 the AUX layer, and 2 is beyond the end.
             EXPECT_FALSE (p.getLayerCommands().deleteAudioFxLayer (2));
             // A target beyond the end is refused here, whereas a move of an insert within a layer
             // clamps it to the last slot.
             EXPECT_FALSE (p.getLayerCommands().moveMidiLayer (0, 3));
             EXPECT_FALSE (p.getLayerCommands().moveAuxLayer (-1, 0));
             // Moves of AUX layers count without the master layer, so the single AUX layer is
             // position 0 and position 1 does not exist. This differs from deletion, where the
             // same layer is index 1.
             EXPECT_FALSE (p.getLayerCommands().moveAuxLayer (0, 1));
             EXPECT_FALSE (p.getLayerCommands().moveInstrumentLayer (1, 0));
         },
         "INST 1/c | MIDI 1/MIDI Effect layer 1 | MASTER EFFECTS/ AUX 1/x",
         {},
         {}},
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.operation (processor);
        EXPECT_EQ (describeLists (processor), step.expectedLists);
        // Comparing the full list in order catches an event that is missing, doubled or early.
        EXPECT_EQ (notices.takeEvents(), step.expectedEvents);
        EXPECT_EQ (notices.badPointers, step.expectedBadPointers);
        notices.badPointers.clear();

        // The patch keeps playing through every change.
        for (auto* layer : processor.getLayers().getInstrumentLayers())
            EXPECT_FALSE (layer->suspended.load());

        // A block is rendered after each step, so a layer that is left half linked or a stage that
        // is never signalled shows up as a missed wait below.
        render (processor, block, block, notesOn ({60}));
    }

    // A missed wait means that a render stage did not finish in time; over all the steps above
    // there must be none.
    EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 0);
}

TEST (LayerManagement, NewLayersTakeTheStandardColoursOfTheirKinds)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto* aux = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
    auto* midiLayer = processor.getLayerCommands().createNewMidiLayer();

    // The colours are 32-bit values with alpha in the top byte, so ff at the front means opaque.
    EXPECT_EQ (processor.getLayers().getInstrumentLayers()[0]->colour, 0xff0b362cu);
    EXPECT_EQ (processor.getLayers().getMasterLayer()->colour, 0xff360b30u);
    EXPECT_EQ (aux->colour, 0xff0b3236u);
    EXPECT_EQ (midiLayer->colour, 0xff362b0bu);
    EXPECT_EQ (midiLayer->title, "MIDI Effect layer 1");

    // A third MIDI layer after two.
    processor.getLayerCommands().createNewMidiLayer();
    // The number comes from the layer's place among the MIDI layers, and the generated title uses
    // the same number.
    auto* third = processor.getLayerCommands().createNewMidiLayer();
    EXPECT_EQ (third->getName(), "MIDI 3");
    EXPECT_EQ (third->title, "MIDI Effect layer 3");
}

TEST (LayerManagement, NewLayersTakeTheirColoursFromThePaletteFilesEveryProcessorReads)
{
    // Holding the shared settings keeps one instance alive through the whole test, the same one
    // the processors below use.
    juce::SharedResourcePointer<UserSettings> settings;
    const auto folder = settings->getPresetsFolder().getChildFile ("Color Palettes");
    ASSERT_TRUE (folder.createDirectory());
    // One file gives a colour for each of the four kinds, one name and colour per line.
    folder.getChildFile ("LayerColors.txt").replaceWithText ("Midi #ff101010\nInst #ff202020\nAux #ff303030\nMaster #ff404040\n");
    // A kind's own file takes precedence over its line in the common one: instrument layers get
    // ff212121, not ff202020, while the kinds without a file keep the common colours.
    folder.getChildFile ("InstColors.txt").replaceWithText ("Own instrument colour #ff212121\n");

    {
        // Each processor reads the files as it is made, before its default
        // patch: the first instrument layer already has the file's colour.
        PlexaProcessor processor (PlexaProcessor::Mode::plugin);
        EXPECT_EQ (processor.getLayers().getInstrumentLayers()[0]->colour, 0xff212121u);
        EXPECT_EQ (processor.getLayers().getMasterLayer()->colour, 0xff404040u);
        EXPECT_EQ (processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f)->colour, 0xff303030u);
        EXPECT_EQ (processor.getLayerCommands().createNewMidiLayer()->colour, 0xff101010u);
        EXPECT_EQ (processor.getLayerCommands().getStandardLayerColour (LayerCommands::instStandard), 0xff212121u);

        // A processor made later reads them again into the same palettes.
        folder.getChildFile ("MidiColors.txt").replaceWithText ("Second #ff515151\n");
        // Making this second processor is what loads the new file. The first processor is asked
        // afterwards and its next MIDI layer has ff515151 where the previous one had ff101010, so
        // both use one set of palettes.
        PlexaProcessor second (PlexaProcessor::Mode::plugin);
        EXPECT_EQ (processor.getLayerCommands().createNewMidiLayer()->colour, 0xff515151u);
    }

    // The folder belongs to the shared settings, so leaving it behind would change the colours
    // that later tests see.
    EXPECT_TRUE (folder.deleteRecursively());

    // With every processor gone the palettes go too: the next one starts
    // from the built-in colours.
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    EXPECT_EQ (processor.getLayers().getInstrumentLayers()[0]->colour, 0xff0b362cu);
}

TEST (LayerManagement, ThePluginWindowsOnTopFlagFollowsTheOuterProcessorMadeLast)
{
    juce::SharedResourcePointer<UserSettings> settings;
    // The flag lives in a plug-in manager shared by all processors on the same settings, so the
    // test can watch it from outside and across their lifetimes.
    const auto manager = PluginManager::shareFor (*settings);
    {
        PlexaProcessor plugin (PlexaProcessor::Mode::plugin);
        // Without a stored value the default depends on the mode: true for a plug-in here, false
        // for the standalone engine below.
        EXPECT_TRUE (manager->pluginWindowsAlwaysOnTop);
    }
    {
        // The setting is read when the processor is made, so it has to be in place before the next
        // line.
        ScopedSetting off ("pluginWindowsAlwaysOnTop", 0);
        PlexaProcessor plugin (PlexaProcessor::Mode::plugin);
        EXPECT_FALSE (manager->pluginWindowsAlwaysOnTop);
    }
    {
        // An engine embedded in a layer opens its windows as its outer
        // engine does: it leaves the flag to it, whichever way it is.
        PlexaProcessor standalone (PlexaProcessor::Mode::standalone);
        EXPECT_FALSE (manager->pluginWindowsAlwaysOnTop);
        // The embedded engine is made after the standalone one and still must not write the flag.
        // The same is repeated below with the flag on, since one direction alone could pass by
        // chance if it wrote a fixed value.
        PlexaProcessor embedded (PlexaProcessor::Mode::embedded);
        EXPECT_FALSE (manager->pluginWindowsAlwaysOnTop);

        // The standalone processor is still alive, yet the newer outer one decides: the flag is
        // not combined from the two.
        PlexaProcessor plugin (PlexaProcessor::Mode::plugin);
        EXPECT_TRUE (manager->pluginWindowsAlwaysOnTop);
        PlexaProcessor embeddedInPlugin (PlexaProcessor::Mode::embedded);
        EXPECT_TRUE (manager->pluginWindowsAlwaysOnTop);
    }
}

TEST (LayerManagement, NoLayerBeyondThePoolSize)
{
    // Stands in for the real dialogs and records what would have been shown, so the alerts can be
    // checked and do not wait for a user. It is installed before the processor is made and stays
    // until after it is gone.
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi (ui);

    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    // The counts below are written for this limit, so the test stops here if the default pool size
    // differs.
    ASSERT_EQ (processor.getLayers().getLayerLimit(), 24);

    // 23 layers, the master layer included: one more may come.
    while (processor.getLayers().getNumLayers() < 23)
        processor.getLayerCommands().createNewMidiLayer();

    // This is the 24th layer, exactly at the limit: the check must refuse a layer beyond the
    // limit, not the one that reaches it.
    ASSERT_NE (processor.getLayerCommands().addInstrumentLayer(), nullptr);
    EXPECT_TRUE (ui.shown.empty());

    // 24: every add command is refused with the alert.
    EXPECT_EQ (processor.getLayerCommands().addInstrumentLayer(), nullptr);
    EXPECT_EQ (processor.getLayerCommands().addMidiLayer(), nullptr);
    EXPECT_EQ (processor.getLayerCommands().addAuxLayer(), nullptr);
    EXPECT_EQ (processor.getLayers().getNumLayers(), 24);
    // One alert for each refused command, and none from the successful one above.
    ASSERT_EQ (ui.shown.size(), 3u);

    for (auto& shown : ui.shown)
    {
        EXPECT_EQ (shown.kind, "alert");
        EXPECT_EQ (shown.title, "Layer limit reached");
        EXPECT_EQ (shown.text, "To create more than 24 layers, you must increase the 'threadPoolSize' value in the Plexa.settings file."
                               " See \"How many layers can you have?\" in the Plexa manual.");
    }

    // A larger setting adds no render threads to a running processor: a
    // layer without a thread would hold up every block.
    ScopedSetting larger ("threadPoolSize", 30);
    // The limit is fixed when the processor is made; the new value would apply to a processor made
    // while it is set.
    EXPECT_EQ (processor.getLayers().getLayerLimit(), 24);
    EXPECT_EQ (processor.getLayerCommands().addMidiLayer(), nullptr);
}

TEST (LayerManagement, TheLimitFollowsASmallerPool)
{
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi (ui);
    // Set before the processor exists, because the limit is taken from the pool the processor is
    // made with.
    ScopedSetting smaller ("threadPoolSize", 4);

    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    // The default patch already has an instrument layer and the master layer, so these two
    // additions bring the count to 4 and the next one is refused.
    EXPECT_NE (processor.getLayerCommands().addMidiLayer(), nullptr);
    EXPECT_NE (processor.getLayerCommands().addAuxLayer(), nullptr);
    EXPECT_EQ (processor.getLayerCommands().addInstrumentLayer(), nullptr);
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_TRUE (ui.shown[0].text.startsWith ("To create more than 4 layers"));
}

TEST (LayerManagement, ADeletedLayerThatIsStillStuckCountsAgainstTheLimit)
{
    // Rendering waits for the stuck layer and deletion waits for it to become idle. Both waits run
    // out in this test, so they are cut to 50 ms for its duration.
    Timeouts::ScopedValue shortStageWait (Timeouts::stageWaitMs, 50);
    Timeouts::ScopedValue shortRemoval (Timeouts::layerRemovalMs, 50);
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi (ui);
    ScopedSetting small ("threadPoolSize", 3);

    // The default instrument layer, the master layer and one whose plug-in
    // hangs: deleted, it still holds a render thread.
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    // Adds an instrument layer behind the default one, which is why it is deleted by index 1
    // below.
    StuckLayer stuck (processor);
    prepare (processor, rate, block);
    ASSERT_TRUE (stuck.renderUntilHeld (block));
    // The deletion succeeds although the plug-in has not returned: the layer leaves its list after
    // the short wait and is counted as stuck from then on.
    ASSERT_TRUE (processor.getLayerCommands().deleteInstrumentLayer (1));
    EXPECT_EQ (processor.getLayers().getNumLayers(), 2);
    EXPECT_EQ (processor.getLayers().getNumStuckLayers(), 1);

    // Two listed layers plus one stuck one make 3, the limit. Counting just the lists would let
    // this layer in without a render thread to serve it.
    EXPECT_EQ (processor.getLayerCommands().addMidiLayer(), nullptr);
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].title, "Layer limit reached");
    EXPECT_TRUE (ui.shown[0].text.startsWith ("To create more than 3 layers"));

    // Once its plug-in returns, the thread is free again.
    stuck.release();
    // Releasing the plug-in does not end the render job at once, so the test waits until the layer
    // is really gone from the pool before it counts again or frees it.
    ASSERT_TRUE (stuck.waitUntilLayerGone());
    EXPECT_EQ (processor.getLayers().getNumStuckLayers(), 0);
    EXPECT_NE (processor.getLayerCommands().addMidiLayer(), nullptr);
    // A layer that was stuck when it was deleted is not freed by the processor, so the test has to
    // do it, and only after the wait above has confirmed that no job uses it.
    delete stuck.layer;
}

TEST (LayerManagement, AtMostFourAuxLayersAreAdded)
{
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi (ui);
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ (processor.getLayerCommands().addAuxLayer()->getName(), "AUX " + juce::String (i));

    EXPECT_EQ (processor.getLayerCommands().addAuxLayer(), nullptr);
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].title, "Unable to add AUX layer");
    EXPECT_EQ (ui.shown[0].text, "You can have up to four AUX layers");
    // The master layer and four AUX layers: the limit of four leaves the master layer out.
    EXPECT_EQ (processor.getLayers().getAudioFxLayers().size(), 5);

    // The creator itself does not count.
    EXPECT_EQ (processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f)->getName(), "AUX 5");

    // With no audio-effect layers at all the first one is the master layer,
    // writing the output.
    while (! processor.getLayers().getAudioFxLayers().isEmpty())
        processor.getLayerCommands().deleteAudioFxLayer (0, true);

    // The loop above deletes index 0 until the list is empty, starting with the master layer. What
    // counts is the empty list, not the command used: even a layer added as AUX takes over the
    // master's name, colour and output.
    auto* master = processor.getLayerCommands().addAuxLayer();
    ASSERT_NE (master, nullptr);
    EXPECT_EQ (master->getName(), "MASTER EFFECTS");
    EXPECT_EQ (master->colour, 0xff360b30u);
    // Without an output bus the instruments would feed a master layer that nobody hears.
    EXPECT_EQ (master->outputBusIndex.load(), 0);
}

// An instrument layer names its MIDI source by index, so each change in the order of the MIDI
// layers has to rewrite those indexes or the instruments would silently listen to another layer.
TEST (LayerManagement, MidiSourcesFollowDeletedAndMovedMidiLayers)
{
    struct Case
    {
        const char* what;
        std::function<void (PlexaProcessor&)> operation;
        // One entry for each instrument layer, in order. Values from 0 up are indexes of MIDI
        // layers; the negative ones are not, and no operation may shift them.
        std::vector<int> sourcesBefore, sourcesAfter;
        const char* midiNames;
    };

    // Deleting index 1 of three turns source 1 into -1 and 2 into 1, while 0 stays. Moving the
    // first layer to the end turns 0 into 2, 1 into 0 and 2 into 1. After a batch deletion neither
    // the sources nor the names are adjusted, so "MIDI 2 MIDI 3" remain.
    const Case cases[] = {
        {"delete the middle one of three", [] (PlexaProcessor& p)
         { p.getLayerCommands().deleteMidiLayer (1); },
         {1, 2, 0, -1},
         {-1, 1, 0, -1},
         "MIDI 1 MIDI 2"},
        {"delete the last", [] (PlexaProcessor& p)
         { p.getLayerCommands().deleteMidiLayer (2); },
         {2, 1, -2},
         {-1, 1, -2},
         "MIDI 1 MIDI 2"},
        {"a batch delete leaves the sources", [] (PlexaProcessor& p)
         { p.getLayerCommands().deleteMidiLayer (0, true); },
         {0, 2},
         {0, 2},
         "MIDI 2 MIDI 3"},
        {"move the first to the end", [] (PlexaProcessor& p)
         { p.getLayerCommands().moveMidiLayer (0, 2); },
         {0, 1, 2, -1},
         {2, 0, 1, -1},
         "MIDI 1 MIDI 2 MIDI 3"},
        {"move the last to the front", [] (PlexaProcessor& p)
         { p.getLayerCommands().moveMidiLayer (2, 0); },
         {0, 1, 2, -3},
         {1, 2, 0, -3},
         "MIDI 1 MIDI 2 MIDI 3"},
        {"move the middle one up", [] (PlexaProcessor& p)
         { p.getLayerCommands().moveMidiLayer (1, 0); },
         {0, 1, 2},
         {1, 0, 2},
         "MIDI 1 MIDI 2 MIDI 3"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PlexaProcessor processor (PlexaProcessor::Mode::plugin);

        for (int i = 0; i < 3; ++i)
            processor.getLayers().activate (*processor.getLayerCommands().createNewMidiLayer());

        // The default patch already has one instrument layer, so the list is filled up to the
        // number of sources the case needs. These layers need no plug-in, as nothing is rendered
        // here.
        while (processor.getLayers().getInstrumentLayers().size() < (int) c.sourcesBefore.size())
            processor.getLayerCommands().createNewInstrumentLayerWithPlugin (nullptr, 1.0f, 0.5f);

        // The sources are set only after all MIDI layers exist, so creating those cannot influence
        // the starting values.
        for (size_t i = 0; i < c.sourcesBefore.size(); ++i)
            processor.getLayers().getInstrumentLayers()[(int) i]->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                                                                      { ms.midiSourceIndex = c.sourcesBefore[i]; });

        c.operation (processor);

        std::vector<int> sources;
        juce::StringArray names;

        for (auto* layer : processor.getLayers().getInstrumentLayers())
            sources.push_back (layer->getMidiSettings().midiSourceIndex);

        for (auto* layer : processor.getLayers().getMidiLayers())
            names.add (layer->getName());

        // The sources are compared in list order; none of the operations touches the instrument
        // layers' own order, so entry i still belongs to the layer that was given
        // sourcesBefore[i].
        EXPECT_EQ (sources, c.sourcesAfter);
        EXPECT_EQ (names.joinIntoString (" "), c.midiNames);

        // Generated titles keep step with the names.
        for (auto* layer : processor.getLayers().getMidiLayers())
            EXPECT_EQ (layer->title, layer->getName().replace ("MIDI ", "MIDI Effect layer "));
    }
}

// Sends are addressed by the position of their AUX layer, so a move has to carry the levels along.
// Otherwise each instrument would suddenly feed its old levels into different effects.
TEST (LayerManagement, AuxSendsFollowTheirMovedAuxLayers)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    // A second instrument layer shows that the sends of all of them are carried along, not just
    // those of the first.
    processor.getLayers().activate (*processor.getLayerCommands().createNewInstrumentLayerWithPlugin (nullptr, 1.0f, 0.5f));

    for (auto title : {"x", "y", "z"})
        processor.getLayerCommands().addAuxLayer()->title = title;

    // Each instrument layer sends a level of its own to each AUX layer.
    for (int i = 0; i < processor.getLayers().getInstrumentLayers().size(); ++i)
        for (int aux = 1; aux <= 3; ++aux)
            processor.getLayers().getInstrumentLayers()[i]->sendParameters[aux]->setValue (0.1f * (float) aux + 0.01f * (float) i, true);

    // Positions count without the master layer, so this takes "x" behind "y" and "z".
    ASSERT_TRUE (processor.getLayerCommands().moveAuxLayer (0, 2));

    // Cuts the description down to what follows the last separator, which is the audio-effect
    // list.
    EXPECT_EQ (describeLists (processor).fromLastOccurrenceOf ("| ", false, false), "MASTER EFFECTS/ AUX 1/y AUX 2/z AUX 3/x");

    for (int i = 0; i < processor.getLayers().getInstrumentLayers().size(); ++i)
    {
        auto& sends = processor.getLayers().getInstrumentLayers()[i]->sendParameters;
        // Tells the layers apart: a level taken from the wrong instrument layer would be off by
        // 0.01.
        const auto offset = 0.01f * (float) i;
        // AUX 1 is now "y", which had 0.2 as the second one; "z" brings its 0.3 to slot 2 and "x"
        // its 0.1 to slot 3.
        EXPECT_FLOAT_EQ (sends[1]->getValue(), 0.2f + offset);
        EXPECT_FLOAT_EQ (sends[2]->getValue(), 0.3f + offset);
        EXPECT_FLOAT_EQ (sends[3]->getValue(), 0.1f + offset);

        // The levels travel but the parameter numbers do not: each slot must still hold the
        // parameter with its own index, or later changes would be filed under another send.
        for (int k = 0; k < LayerProcessor::numSends; ++k)
            EXPECT_EQ (sends[k]->getIndex(), k);
    }
}

TEST (LayerManagement, MuteSoloAndMidiEnable)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    Notices notices (processor);

    for (int i = 0; i < 3; ++i)
        processor.getLayerCommands().createNewInstrumentLayerWithPlugin (nullptr, 1.0f, 0.5f);

    auto* aux = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
    // A reference to the list itself. It holds the default layer and the three just created, so
    // the indexes 0 to 3 are valid.
    auto& layers = processor.getLayers().getInstrumentLayers();

    processor.getLayerCommands().setInstrumentLayerMute (0, true);
    processor.getLayerCommands().setInstrumentLayerSolo (1, true);
    processor.getLayerCommands().setInstrumentLayerSolo (7, true); // no such layer: ignored
    // Writing the state directly bypasses the commands and sends no event. Together with the
    // ignored call for layer 7 this leaves the two events expected next.
    aux->muteState.store (LayerProcessor::muteStateSolo);
    EXPECT_EQ (notices.takeEvents(), (std::vector<int>{143, 143}));

    EXPECT_TRUE (processor.getLayerCommands().isAnotherLayerSoloed (layers[2]));
    // The asked layer is itself on solo but does not count; the answer is true because of the AUX
    // layer, so solos are looked for beyond the instrument layers.
    EXPECT_TRUE (processor.getLayerCommands().isAnotherLayerSoloed (layers[1]));

    // Solo layers other than the kept one play; muted ones stay muted.
    processor.getLayerCommands().clearOtherSolos (layers[2]);
    EXPECT_EQ (layers[0]->muteState.load(), LayerProcessor::muteStateMuted);
    EXPECT_EQ (layers[1]->muteState.load(), LayerProcessor::muteStatePlaying);
    EXPECT_EQ (aux->muteState.load(), LayerProcessor::muteStatePlaying);
    EXPECT_FALSE (processor.getLayerCommands().isAnotherLayerSoloed (layers[2]));
    // Two solos were cleared by one call, and it sends a single event for both.
    EXPECT_EQ (notices.takeEvents(), (std::vector<int>{143}));

    processor.getLayerCommands().setInstrumentLayerSolo (3, true);
    // The layer passed in keeps its own solo, so this call finds nothing to clear.
    processor.getLayerCommands().clearOtherSolos (layers[3]);
    EXPECT_EQ (layers[3]->muteState.load(), LayerProcessor::muteStateSolo);

    // Toggling reports the value before.
    EXPECT_FALSE (processor.getLayerCommands().toggleLayerMidiDisabledAt (false, 1));
    EXPECT_TRUE (layers[1]->getMidiSettings().midiDisabled);
    EXPECT_TRUE (processor.getLayerCommands().toggleLayerMidiDisabledAt (false, 1));
    // The answer for a missing layer is the same false as for one whose MIDI was enabled, so a
    // caller cannot tell the two apart by it.
    EXPECT_FALSE (processor.getLayerCommands().toggleLayerMidiDisabledAt (true, 0)); // no MIDI layer

    // The argument says enabled while the stored flag says disabled, so false here sets
    // midiDisabled to true.
    processor.getLayerCommands().setLayerMidiEnabled (false, 2, false);
    EXPECT_TRUE (layers[2]->getMidiSettings().midiDisabled);
    processor.getLayerCommands().toggleLayerMidiDisabled (*layers[2]);
    EXPECT_FALSE (layers[2]->getMidiSettings().midiDisabled);

    processor.getLayerCommands().setMasterEffectsDisabled (true);
    EXPECT_TRUE (processor.getLayerCommands().areMasterEffectsDisabled());

    auto events = notices.takeEvents();
    // The count matches the five calls above that change a setting: two toggles by position,
    // setLayerMidiEnabled, the toggle of a given layer, and setMasterEffectsDisabled. Counting one
    // id leaves out the event that the solo of layer 3 sent in the meantime.
    EXPECT_EQ (std::count (events.begin(), events.end(), 144), 5);
}

TEST (LayerManagement, DeletingTheMasterLayerHandsTheMasterStageToTheNextAuxLayer)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    processor.getLayers().activate (*processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f));
    prepare (processor, rate, block);
    // One block is rendered with the old arrangement first, so the deletion has to change stages
    // that are already in use.
    render (processor, block, block);

    // The former AUX layer is now rendered as the master layer: its render
    // must follow the master stage, or every block waits out the time-out.
    ASSERT_TRUE (processor.getLayerCommands().deleteAudioFxLayer (0));
    // Looked up again after the deletion: this is now the former AUX layer, renamed for its new
    // role.
    auto* master = processor.getLayers().getMasterLayer();
    ASSERT_NE (master, nullptr);
    EXPECT_EQ (master->getName(), "MASTER EFFECTS");

    // Eight blocks together take less than one block that waited out the
    // stage's time-out would.
    const auto start = juce::Time::getMillisecondCounter();
    auto out = render (processor, 8 * block, block, notesOn ({69}));
    // The unsigned difference stays right even if the millisecond counter wraps around between the
    // two readings. A single missed stage would already cost the whole time-out, so the bound
    // separates the two outcomes without depending on exact speed.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, (juce::uint32) Timeouts::stageWaitMs.load());
    EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 0);

    // It writes the output now, so the instrument is heard through it.
    EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.01f);
}

// Follows one layer object out of the processor and back in, with its plug-in still alive. The
// order is detach, wait until idle, append, activate; the plug-in's call counter shows in which
// blocks it took part.
TEST (LayerManagement, AKeptLayerIsAppendedAndPlaysAgain)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto probe = std::make_unique<ProbePlugin> (true, 0.25f);
    // Taken before the move below; the plug-in stays with its layer both inside and outside the
    // list, so the reference holds throughout.
    auto& kept = *probe;
    auto* layer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (probe), 1.0f, 0.5f);
    processor.getLayers().activate (*layer);
    prepare (processor, rate, block);
    render (processor, block, block);
    // The plug-in is called once for the one block rendered, which is the base for the count at
    // the end.
    ASSERT_EQ (kept.calls.load(), 1);

    // As a patch load that keeps the layer does: out of the list, no thread
    // rendering it, the layer itself kept.
    auto detached = processor.getLayers().remove<InstrumentProcessor> (1);

    // Leaving the list does not stop a render job that has already started, so the layer may be
    // handled further only once it is idle.
    ASSERT_TRUE (detached->waitUntilIdle (1000));
    // Deletes the default layer, so the returning one becomes the sole instrument layer and the
    // output sample below is its alone.
    ASSERT_TRUE (processor.getLayerCommands().deleteInstrumentLayer (0));
    EXPECT_FALSE (processor.getLayers().isInUse (detached.get()));

    auto* appended = processor.getLayers().addExisting (std::move (detached));
    // The same object comes back, not a copy, so pointers to the layer held elsewhere stay good.
    ASSERT_EQ (appended, layer);
    EXPECT_EQ (processor.getLayers().getInstrumentLayers().size(), 1);
    // The layer counts as in use from the moment it is appended, before it is activated.
    EXPECT_TRUE (processor.getLayers().isInUse (appended));

    // It plays again once the loader activates it.
    processor.getLayers().activate (*appended);
    auto out = render (processor, block, block);
    // Exactly one call more than before: the layer was not rendered while it was away, and it is
    // not linked twice now that it is back.
    EXPECT_EQ (kept.calls.load(), 2);
    EXPECT_FLOAT_EQ (out.getSample (0, block - 1), 0.25f);
    EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 0);
}

// The layer must outlive the job that renders it. Deleting therefore takes it out of the patch at
// once but leaves its memory alone, and the test frees it after the job has ended.
TEST (LayerManagement, ALayerWhoseJobStillRendersIsDetachedButNotFreed)
{
    Timeouts::ScopedValue shortStageWait (Timeouts::stageWaitMs, 50);
    Timeouts::ScopedValue shortRemoval (Timeouts::layerRemovalMs, 50);

    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    StuckLayer stuck (processor);
    // Kept apart because the layer leaves the processor's list below but is still needed for the
    // checks and the final delete.
    auto* layer = stuck.layer;
    prepare (processor, rate, block);
    // Returns once a render job is held inside the plug-in; deleting earlier would test an
    // ordinary idle layer instead.
    ASSERT_TRUE (stuck.renderUntilHeld (block));

    ASSERT_TRUE (processor.getLayerCommands().deleteInstrumentLayer (1));
    EXPECT_EQ (processor.getLayers().getInstrumentLayers().size(), 1);
    EXPECT_FALSE (stuck.destroyed.load());
    // The job is still inside the layer even though the list no longer shows it, which is why it
    // may not be freed yet.
    EXPECT_FALSE (layer->isIdle());

    // The rest of the patch plays on.
    render (processor, block, block);

    // Gone from the pool too before it may be freed.
    stuck.release();
    // Waits for the render pool to let go of the layer as well, not just for the plug-in to
    // return.
    ASSERT_TRUE (stuck.waitUntilLayerGone());
    // The end of the job does not free the layer by itself; the delete below is what raises this
    // flag.
    EXPECT_FALSE (stuck.destroyed.load());
    delete layer;
    EXPECT_TRUE (stuck.destroyed.load());
}
